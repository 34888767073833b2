#pragma once
// Shared by the cloud tests: a fresh provider scope, an in-process simulated
// cloud on a run-time port, memory preferences and secret store, and an
// AuthService pointed at the simulated cloud with short time limits.

#include "SimCloud.h"
#include "cloud/AuthService.h"
#include "cloud/HttpClient.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "core/RegionBaseUrls.h"

#include <QCoro/QCoroTask>
#include <QtTest>
#include <memory>

struct CloudFixture {
    ProviderScope scope;
    SimCloud cloud;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    AuthService& auth;

    explicit CloudFixture(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) : auth(authService()) {
        if (!cloud.start(0)) qFatal("simulated cloud did not start");
        AuthServiceConfig config = AuthServiceConfig::allHosts(cloud.baseUrl());
        config.connectTimeout = limit;
        config.receiveTimeout = limit;
        auth.setConfig(config);
        auth.setPreferences(prefs);
        auth.setSecretStore(secrets);
        RegionTable regions;
        for (const QString& code : SimCloud::regionCodes()) regions.append({code, cloud.regionBaseUrl(code)});
        setRegionBaseUrls(regions);
    }
    ~CloudFixture() { setRegionBaseUrls({}); }

    // Logs in with a scripted reply: the given token and user object.
    bool loginAs(DealerEnvType env, const QByteArray& userJson, const QString& accessToken,
                 const QString& refreshToken = QStringLiteral("rt-seeded")) {
        QByteArray reply = "{\"access_token\":\"" + accessToken.toUtf8() + "\",\"refresh_token\":\"" +
                           refreshToken.toUtf8() + "\"";
        if (!userJson.isEmpty()) reply += ",\"user\":" + userJson;
        reply += "}";
        cloud.scriptReply("POST", SimCloud::loginPath, SimReply::json(reply));
        return !QCoro::waitFor(auth.login(QStringLiteral("typed@dealer.test"), env, QStringLiteral("pw"))).has_value();
    }
    // Sets only the environment (a refused login keeps it in memory).
    void setEnvOnly(DealerEnvType env) {
        cloud.scriptReply("POST", SimCloud::loginPath, SimReply::json(R"({"detail":"wrong_password"})", 401));
        QCoro::waitFor(auth.login(QStringLiteral("typed@dealer.test"), env, QStringLiteral("pw")));
    }

    // Logs the demo dealer in to env; the session is then in auth.
    bool loginDemo(DealerEnvType env = DealerEnvType::prod) {
        auto key = QCoro::waitFor(auth.login(cloud.account().email, env, cloud.account().password));
        return !key.has_value();
    }
};

template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Runs a task that may throw and hands back its exception (or nothing).
template <typename E, typename T>
std::optional<E> awaitError(QCoro::Task<T>&& task) {
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<std::optional<E>> {
        try {
            co_await std::move(t);
        } catch (const E& e) {
            co_return e;
        } catch (...) {
            qWarning("an exception of another type than expected");
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}
