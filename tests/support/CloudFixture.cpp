/*
 * Wires an AuthService to a simulated cloud and logs dealers in to it, blocking on each login with
 * QCoro::waitFor. The fixture starts the cloud before anything else, since the session and the
 * region table both need its base URL; scripted login replies then steer what the session ends up
 * holding.
 */
#include "CloudFixture.h"

void pointSessionAt(AuthService& auth, const SimCloud& cloud, std::shared_ptr<Preferences> prefs,
                    std::shared_ptr<SecretStore> secrets, std::optional<std::chrono::milliseconds> limit) {
    pointSessionAt(auth, cloud.baseUrl(), std::move(prefs), std::move(secrets), limit);
}

void pointSessionAt(AuthService& auth, const QString& baseUrl, std::shared_ptr<Preferences> prefs,
                    std::shared_ptr<SecretStore> secrets, std::optional<std::chrono::milliseconds> limit) {
    AuthServiceConfig config = AuthServiceConfig::allHosts(baseUrl);
    // Without a limit both timeouts stay as allHosts() set them.
    if (limit) {
        config.connectTimeout = *limit;
        config.receiveTimeout = *limit;
    }
    auth.setConfig(config);
    auth.setPreferences(std::move(prefs));
    auth.setSecretStore(std::move(secrets));
}

bool loginDemoDealer(AuthService& auth, const SimCloud& cloud, DealerEnvType env) {
    const auto key = QCoro::waitFor(auth.login(cloud.account().email, env, cloud.account().password));
    // login() hands back a value only when it failed, so an empty result counts as success.
    return !key.has_value();
}

// The table in force is copied here, before the body replaces it.
SimRegionsOverride::SimRegionsOverride(const QString& baseUrl) : _previous(regionBaseUrls()) {
    RegionTable regions;
    for (const QString& code : SimCloud::regionCodes()) regions.append({code, SimCloud::regionBaseUrl(baseUrl, code)});
    setRegionBaseUrls(regions);
}

SimRegionsOverride::~SimRegionsOverride() { setRegionBaseUrls(_previous); }

CloudFixture::CloudFixture(std::chrono::milliseconds limit) : auth(authService()) {
    if (!cloud.start(0)) qFatal("simulated cloud did not start");
    pointSessionAt(auth, cloud, prefs, secrets, limit);
    regions = std::make_unique<SimRegionsOverride>(cloud.baseUrl());
}

bool CloudFixture::loginAs(DealerEnvType env, const QByteArray& userJson, const QString& accessToken,
                           const QString& refreshToken) {
    // Tokens and user object go in unescaped, so they must already be valid JSON content; an empty
    // userJson leaves the user key out.
    QByteArray reply = "{\"access_token\":\"" + accessToken.toUtf8() + "\",\"refresh_token\":\"" +
                       refreshToken.toUtf8() + "\"";
    if (!userJson.isEmpty()) reply += ",\"user\":" + userJson;
    reply += "}";
    cloud.scriptReply("POST", SimCloud::loginPath, SimReply::json(reply));
    return !QCoro::waitFor(auth.login(QStringLiteral("typed@dealer.test"), env, QStringLiteral("pw"))).has_value();
}

void CloudFixture::setEnvOnly(DealerEnvType env) {
    // The 401 refuses the login, so its result is dropped below.
    cloud.scriptReply("POST", SimCloud::loginPath, SimReply::json(R"({"detail":"wrong_password"})", 401));
    QCoro::waitFor(auth.login(QStringLiteral("typed@dealer.test"), env, QStringLiteral("pw")));
}
