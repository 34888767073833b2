/*
 * Serves a version answer and an installer download from two byte arrays kept for each cloud. The
 * file-scope extension creates or finds the object through of() and registers both GET routes on
 * the cloud. The handlers read the arrays when a request arrives, so a later offer(),
 * setLatestJson() or setInstaller() shows in the next reply. The version route checks the token
 * first and the signature second, while the download route does not look at its request.
 */
#include "SimSelfUpdate.h"

#include "BuildConfig.h"
#include "core/Crypto.h"
#include "core/Json.h"

namespace {
SimReply detail(int status, const char* word) {
    return SimReply::json(json::dump(Json{{"detail", word}}), status);
}

const SimCloudExtension selfUpdateRoutes([](SimCloud& cloud) {
    // The handlers keep this reference; it stays valid because the object is a child of the cloud.
    SimSelfUpdate& updates = SimSelfUpdate::of(cloud);
    cloud.addHandler("GET", QString::fromLatin1(SimSelfUpdate::latestPath), [&cloud, &updates](const SimRequest& r) {
        const QByteArray auth = r.header("Authorization").value_or(QByteArray());
        if (!auth.startsWith("Bearer ") || !cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
            return detail(401, "unauthorized");
        if (cloud.signatureOf(r) == SimCloud::SignatureKey::none) return detail(400, "signature mismatch");
        return SimReply::json(updates.latestJson());
    });
    cloud.addHandler("GET", QString::fromLatin1(SimSelfUpdate::installerPath), [&updates](const SimRequest&) {
        SimReply reply;
        reply.contentType = "application/octet-stream";
        reply.body = updates.installer();
        return reply;
    });
});
} // namespace

SimSelfUpdate::SimSelfUpdate(SimCloud& cloud) : QObject(&cloud), _cloud(cloud) {
    setObjectName(QStringLiteral("simSelfUpdate"));
    // Until offer() or setLatestJson() is called, the answer names the running build's own version
    // with an empty download path and has no win_file fields.
    _latest = json::dump(Json{{"version", buildconfig::appVersion},
                              {"download_path", ""},
                              {"name", "Dravenly"},
                              {"description", ""},
                              {"changelog", ""}});
}

SimSelfUpdate& SimSelfUpdate::of(SimCloud& cloud) {
    // The name must match the one set in the constructor, or a later call would miss the object
    // and create a second one.
    if (auto* found = cloud.findChild<SimSelfUpdate*>(QStringLiteral("simSelfUpdate"), Qt::FindDirectChildrenOnly))
        return *found;
    return *new SimSelfUpdate(cloud);
}

QString SimSelfUpdate::installerUrl() const { return _cloud.baseUrl() + QString::fromLatin1(installerPath); }

void SimSelfUpdate::offer(const QString& version, QByteArray installer, const QString& changelog) {
    // This passes a copy. Moving installer here would leave the size and MD5 below describing an
    // empty array.
    setInstaller(installer);
    _latest = json::dump(Json{{"version", version.toStdString()},
                              {"download_path", installerUrl().toStdString()},
                              {"name", "Dravenly"},
                              {"description", ""},
                              {"changelog", changelog.toStdString()},
                              {"win_file_name", ("Dravenly_" + version + ".exe").toStdString()},
                              {"win_file_size", installer.size()},
                              {"win_file_md5", crypto::md5Hex(installer).toStdString()}});
}
