/*
 * Serves the analytics upload in two ways that share openPayload. Through the cloud extension,
 * each SimCloud gets a stateless standing route that answers 200 or 400. A SimAnalytics attached
 * to a cloud registers its own handler for the same method and paths, which takes the standing
 * route's place, and from then on uploads are recorded and answered as scripted. The destructor
 * puts the standing route back.
 */
#include "SimAnalytics.h"

#include "BuildConfig.h"
#include "core/Crypto.h"

#include <stdexcept>

namespace {

// The leading slash yields no part, so "/region/EUR/tapi/v1/dapp/event" splits into "region",
// "EUR", ... and gives "EUR". A path of another form gives an empty string.
QString regionOf(const QString& path) {
    // "/region/<CODE>/tapi/v1/dapp/event"
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.size() >= 2 && parts[0] == QLatin1String("region") ? parts[1] : QString();
}

// The standing endpoint of every simulated cloud: opens the upload and answers 200.
void installStandingRoute(SimCloud& cloud) {
    cloud.addRegionHandler("POST", QString::fromLatin1(SimAnalytics::subPath), [](const SimRequest& r) {
        try {
            SimAnalytics::openPayload(r.body, QByteArray(buildconfig::eventUploadKey));
        } catch (const std::exception&) {
            return SimReply::json(QByteArray(R"({"code":400,"msg":"bad payload"})"), 400);
        }
        return SimReply::json(QByteArray(R"({"code":0,"msg":"ok"})"), 200);
    });
}

SimCloudExtension g_analyticsRoute(installStandingRoute);

} // namespace

SimAnalytics::SimAnalytics(SimCloud& cloud, QByteArray key, QObject* parent)
    : QObject(parent), _cloud(&cloud), _key(key.isEmpty() ? QByteArray(buildconfig::eventUploadKey) : std::move(key)) {
    cloud.addRegionHandler("POST", QString::fromLatin1(subPath), [this](const SimRequest& r) { return handle(r); });
}

SimAnalytics::~SimAnalytics() {
    // The installed handlers hold this object's pointer, so they must be replaced before it is
    // gone. The pointer to the cloud is null when the cloud was destroyed first, and then there is
    // no route left to restore.
    if (_cloud) installStandingRoute(*_cloud);
}

Json SimAnalytics::openPayload(const QByteArray& body, const QByteArray& key) {
    QByteArray raw;
    try {
        raw = crypto::base64Decode(body.trimmed());
    } catch (const std::exception&) {
        throw std::runtime_error("payload is not Base64");
    }
    // At least one cipher block must follow the IV: 16 bytes fail, 32 pass, 40 fail.
    if (raw.size() <= 16 || (raw.size() - 16) % 16 != 0) throw std::runtime_error("payload is not IV + whole AES blocks");
    QByteArray gz;
    try {
        gz = crypto::aes256CbcDecrypt(key, raw.left(16), raw.mid(16));
    } catch (const std::exception&) {
        throw std::runtime_error("payload does not decrypt");
    }
    QByteArray plain;
    try {
        plain = crypto::gunzip(gz);
    } catch (const std::exception&) {
        throw std::runtime_error("payload is not gzip");
    }
    std::optional<Json> batch = json::tryParse(plain);
    if (!batch || !batch->is_object()) throw std::runtime_error("batch is not a JSON object");
    return *batch;
}

SimReply SimAnalytics::handle(const SimRequest& request) {
    Upload u;
    u.region = regionOf(request.path);
    u.contentType = request.header("Content-Type").value_or(QByteArray());
    u.hadAuthorization = request.header("Authorization").has_value();
    u.body = request.body;
    SimReply reply;
    try {
        u.batch = openPayload(request.body, _key);
        // Taken only once the payload has opened, so a bad upload uses up no scripted status.
        const int status = _scripted.isEmpty() ? _status : _scripted.takeFirst();
        reply = SimReply::json(QByteArray(R"({"code":0,"msg":"ok"})"), status);
        reply.delayMs = _delayMs;
        reply.hold = _hold;
    } catch (const std::exception& e) {
        u.error = QString::fromUtf8(e.what());
        reply = SimReply::json(QByteArray(R"({"code":400,"msg":"bad payload"})"), 400);
    }
    // Overrides the good and the bad answer alike, while the record still keeps the batch or the
    // error.
    if (_drop) {
        reply = SimReply{};
        reply.refuse = true;
    }
    u.status = reply.refuse ? 0 : reply.status;
    _uploads.push_back(std::move(u));
    emit uploadReceived(int(_uploads.size() - 1));
    return reply;
}
