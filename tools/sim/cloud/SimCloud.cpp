/*
 * Plays the cloud for a client over a local HTTP server. Each request passes through dispatch to
 * answer, which records it and takes the reply from a script, a route or the final 404; dispatch
 * then decides whether that reply is held back. Login and refresh issue the tokens that the
 * vehicle and package routes demand, and some of those routes also check a signature. Account,
 * vehicles, tokens, scripts and records live in the object, so each SimCloud starts from the same
 * demo data.
 */
#include "SimCloud.h"

#include "BuildConfig.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

using SimJson = nlohmann::ordered_json;

namespace {

// A static inside a function is built on first use, so a registration made during another source
// file's static initialisation finds the list ready, whatever the order.
std::vector<std::function<void(SimCloud&)>>& extensions() {
    static std::vector<std::function<void(SimCloud&)>> list;
    return list;
}

// With exceptions turned off, malformed text gives a discarded value. It is neither object nor
// array, so the callers' type checks and str() cover bad input without a try block.
SimJson parseBody(const QByteArray& body) {
    return SimJson::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

QByteArray dump(const SimJson& j) { return QByteArray::fromStdString(j.dump()); }

// A body that is no object, a missing key and a value that is not text all give an empty string,
// so callers cannot tell them from a field sent empty.
QString str(const SimJson& obj, const char* key) {
    if (obj.is_object() && obj.contains(key) && obj[key].is_string())
        return QString::fromStdString(obj[key].get<std::string>());
    return {};
}

SimReply detailReply(int status, const char* detail) {
    SimJson j;
    j["detail"] = detail;
    return SimReply::json(dump(j), status);
}

// The code in the body and the HTTP status are independent: code 40404 without a status argument
// still travels as HTTP 200, so a client has to read the body to see the failure.
SimReply businessReply(int code, const QString& msg, int status = 200) {
    SimJson j;
    j["code"] = code;
    j["msg"] = msg.toStdString();
    return SimReply::json(dump(j), status);
}

// Gives two digits per byte, so randomHex(8) is 16 characters long. The bound 256 is exclusive,
// which covers the byte values 0 to 255.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (auto& c : raw) c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The vehicle cloud's success envelope: {"code":0,"msg":"ok","data":{field: value}}.
SimReply okReply(const char* field, const SimJson& value) {
    SimJson reply;
    reply["code"] = 0;
    reply["msg"] = "ok";
    reply["data"][field] = value;
    return SimReply::json(dump(reply));
}

} // namespace

SimCloud::SimCloud(QObject* parent)
    : QObject(parent),
      _server([this](const SimRequest& r) { return dispatch(r); }, this),
      _testKey(QString::fromUtf8(buildconfig::signKeyTest)),
      _releaseKey(QString::fromUtf8(buildconfig::signKeyProd)) {
    connect(&_server, &SimHttpServer::requestReceived, this, &SimCloud::requestReceived);
    connect(&_server, &SimHttpServer::replyHeld, this, &SimCloud::replyHeld);
    _account = SimAccount{QStringLiteral("demo@dravenly.test"), QStringLiteral("demo1234"), QStringLiteral("10001"),
                          QStringLiteral("Demo Dealer"), QStringLiteral("Dravenly Demo Dealer")};
    addVehicle({QStringLiteral("ZUV-DEMO000001A1B2"), QStringLiteral("demo-adb-a1b2"), QStringLiteral("EUR"), 1,
                QStringLiteral("Demo A1B2"), QStringLiteral("ZUV-S1"), QStringLiteral("1.2.0")});
    addVehicle({QStringLiteral("ZUV-DEMO000002C3D4"), QStringLiteral("demo-adb-c3d4"), QStringLiteral("CHN"), 1,
                QStringLiteral("Demo C3D4"), QStringLiteral("ZUV-S1"), QStringLiteral("1.1.5")});
    addVehicle({QStringLiteral("ZUV-TEST000003E5F6"), QStringLiteral("demo-adb-e5f6"), QStringLiteral("T1"), 0,
                QStringLiteral("Test E5F6"), QStringLiteral("ZUV-S1"), QStringLiteral("1.3.0-beta")});
    _otaPackages = R"([{"ota_pkg":{"otapkg_id":"pkg-130","otamodel_id":"model-s1","pkg_version":"1.3.0",)"
                   R"("pkg_url":"/files/ota/update_1.3.0.zip","pkg_size":1048576,"pkg_md5":"","update_time":1767225600}}])";
    installDefaultRoutes();
    // Runs after the default routes are in place, so an extension can replace one of them. An
    // extension registered later reaches only clouds constructed after that.
    for (const auto& extension : extensions()) extension(*this);
}

SimCloud::~SimCloud() = default;

bool SimCloud::start(quint16 port) { return _server.listen(port); }
quint16 SimCloud::port() const { return _server.port(); }
// The port is asked from the server at each call, so build URLs only after start() has succeeded.
QString SimCloud::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
QString SimCloud::regionBaseUrl(const QString& code) const { return regionBaseUrl(baseUrl(), code); }
QString SimCloud::regionBaseUrl(const QString& base, const QString& code) { return base + QStringLiteral("/region/") + code; }
QStringList SimCloud::regionCodes() {
    return {QStringLiteral("T1"), QStringLiteral("CHN"), QStringLiteral("EUR"), QStringLiteral("USA")};
}

void SimCloud::registerExtension(std::function<void(SimCloud&)> extension) {
    extensions().push_back(std::move(extension));
}

void SimCloud::addHandler(const QByteArray& method, const QString& path, Handler handler) {
    // Keeps one route per method and path. A second registration swaps the handler in place, which
    // is how a test or an extension overrides a default route.
    for (auto& route : _routes) {
        if (route.method == method && route.path == path) {
            route.handler = std::move(handler);
            return;
        }
    }
    _routes.append({method, path, std::move(handler)});
}

void SimCloud::addRegionHandler(const QByteArray& method, const QString& subPath, Handler handler) {
    // Each region gets its own copy of the handler under its own path, such as "/region/EUR" +
    // subPath. What the handler reaches through a captured pointer is shared by them all.
    for (const QString& code : regionCodes()) addHandler(method, QStringLiteral("/region/") + code + subPath, handler);
}

void SimCloud::scriptReply(const QByteArray& method, const QString& path, SimReply reply, int times) {
    auto& queue = _scripts[QString::fromLatin1(method) + QLatin1Char(' ') + path];
    for (int i = 0; i < times; ++i) queue.append(reply);
}

void SimCloud::clearScripts() {
    // Also forgets holds that no request has used yet; both maps are set up by the test and reset
    // together.
    _scripts.clear();
    _holds.clear();
}

void SimCloud::holdNext(const QByteArray& method, const QString& path, int count) {
    // Counts add up: calls with 1 and then 2 hold the next three replies. A new key starts from
    // zero.
    _holds[QString::fromLatin1(method) + QLatin1Char(' ') + path] += count;
}

QList<SimRequest> SimCloud::requestsTo(const QString& path) const {
    // Returns copies in order of arrival, whatever the method, including requests that a script or
    // the 404 answered.
    QList<SimRequest> out;
    for (const auto& r : _journal) {
        if (r.path == path) out << r;
    }
    return out;
}

SimCloud::Tokens SimCloud::issueTokens() {
    // The serial keeps tokens distinct even if the random part repeats. The first pair starts with
    // "sim-at-1-" and "sim-rt-1-". Earlier tokens stay valid, so several sessions can exist at
    // once.
    ++_tokenSerial;
    Tokens t{QStringLiteral("sim-at-%1-%2").arg(_tokenSerial).arg(randomHex(8)),
             QStringLiteral("sim-rt-%1-%2").arg(_tokenSerial).arg(randomHex(8))};
    _accessTokens.insert(t.accessToken);
    _refreshTokens.insert(t.refreshToken);
    return t;
}

// Adds a pair made elsewhere to the valid ones, as if this cloud had issued it.
void SimCloud::acceptTokens(const Tokens& tokens) {
    _accessTokens.insert(tokens.accessToken);
    _refreshTokens.insert(tokens.refreshToken);
}

// Afterwards bearer checks answer 401 and a refresh answers "token_revoked", until a new login or
// acceptTokens adds tokens. The serial runs on, so old token texts do not come back.
void SimCloud::revokeAllTokens() {
    _accessTokens.clear();
    _refreshTokens.clear();
}

void SimCloud::addVehicle(const SimCloudVehicle& vehicle) {
    // The serial number is the identity: adding a known one replaces the whole entry and keeps its
    // place in the list, so findVehicle never has two candidates.
    for (auto& v : _vehicles) {
        if (v.sn == vehicle.sn) {
            v = vehicle;
            return;
        }
    }
    _vehicles.append(vehicle);
}

void SimCloud::setOtaPackages(const QByteArray& listJson) { _otaPackages = listJson; }

void SimCloud::setSigningKeys(const QString& testKey, const QString& releaseKey) {
    _testKey = testKey;
    _releaseKey = releaseKey;
}

// The signature is the lower-case hex HMAC-SHA256 of the timestamp header's bytes directly
// followed by the body: timestamp 1700000000 with body {} signs the text 1700000000{}. The test
// key is tried first, so equal keys report as test.
SimCloud::SignatureKey SimCloud::signatureOf(const SimRequest& request) const {
    const QByteArray ts = request.header("X-Timestamp").value_or(QByteArray());
    const QByteArray sig = request.header("X-Signature").value_or(QByteArray());
    bool ok = false;
    const qint64 seconds = ts.toLongLong(&ok);
    // A missing timestamp header arrives as empty text, which fails the number conversion, so
    // absent and malformed headers end the same way.
    if (!ok || sig.isEmpty()) return SignatureKey::none;
    // The clocks may differ by five minutes in either direction: 300 seconds still pass, 301 do
    // not.
    if (std::llabs(QDateTime::currentSecsSinceEpoch() - seconds) > 300) return SignatureKey::none;
    const QByteArray message = ts + request.body;
    auto mac = [&](const QString& key) {
        return QMessageAuthenticationCode::hash(message, key.toUtf8(), QCryptographicHash::Sha256).toHex();
    };
    if (sig == mac(_testKey)) return SignatureKey::test;
    if (sig == mac(_releaseKey)) return SignatureKey::release;
    return SignatureKey::none;
}

SimReply SimCloud::dispatch(const SimRequest& request) {
    const QString key = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    SimReply reply = answer(request, key);
    // Looked up after the reply exists, so a hold works on scripted replies and the 404 too. It
    // only ever sets the flag, so a reply that a handler or script already marked as held stays
    // held.
    auto hold = _holds.find(key);
    if (hold != _holds.end() && *hold > 0) {
        --*hold;
        reply.hold = true;
    }
    return reply;
}

SimReply SimCloud::answer(const SimRequest& request, const QString& key) {
    // Recording and counting come before the reply is chosen, so scripted and refused requests
    // show up as well.
    _journal.append(request);
    if (request.method == "POST" && request.path == QLatin1String(refreshPath)) ++_refreshCount;

    auto script = _scripts.find(key);
    // A scripted reply bypasses the route's handler and its effects: a scripted login issues no
    // token. Once the queue is empty, requests fall through to the routes again.
    if (script != _scripts.end() && !script->isEmpty()) return script->takeFirst();

    const Route* best = nullptr;
    for (const auto& route : _routes) {
        if (route.method != request.method) continue;
        if (route.path == request.path) {
            best = &route;
            break;
        }
        if (route.path.endsWith(QLatin1String("/*")) && request.path.startsWith(route.path.chopped(1)) &&
            (!best || best->path.size() < route.path.size()))
            best = &route;
    }
    if (best) {
        const Handler handler = best->handler; // a handler may add routes
        return handler(request);
    }
    return detailReply(404, "not_found");
}

QByteArray SimCloud::userJson() const {
    SimJson u;
    u["id"] = _account.id.toStdString();
    u["email"] = _account.email.toStdString();
    u["name"] = _account.name.toStdString();
    u["company"] = _account.company.toStdString();
    return dump(u);
}

// The order of the checks decides the error a client sees: a disabled account is reported only to
// someone with the right password. The email ignores case, the password does not. Tokens are
// issued only after all checks pass.
SimReply SimCloud::login(const SimRequest& r) {
    const SimJson body = parseBody(r.body);
    if (!body.is_object()) return detailReply(400, "bad_request");
    const QString email = str(body, "email");
    const QString password = str(body, "password");
    if (email.compare(_account.email, Qt::CaseInsensitive) != 0) return detailReply(401, "user_not_found");
    if (password != _account.password) return detailReply(401, "wrong_password");
    if (_account.disabled) return detailReply(403, "account_disabled");
    const Tokens t = issueTokens();
    SimJson reply;
    reply["access_token"] = t.accessToken.toStdString();
    reply["refresh_token"] = t.refreshToken.toStdString();
    // userJson gives text, so it is parsed again to nest as an object; assigned directly it would
    // become a quoted string.
    reply["user"] = SimJson::parse(userJson().toStdString());
    return SimReply::json(dump(reply));
}

SimReply SimCloud::refresh(const SimRequest& r) {
    const SimJson body = parseBody(r.body);
    const QString token = str(body, "refresh_token");
    if (!_refreshTokens.contains(token)) return detailReply(401, "token_revoked");
    if (_account.disabled) return detailReply(403, "account_disabled");
    // A refresh token works once: the same one sent again gets "token_revoked". It is removed only
    // after the disabled check, so a refusal there leaves it usable. The old access token is not
    // withdrawn.
    _refreshTokens.remove(token);
    const Tokens t = issueTokens();
    SimJson reply;
    reply["access_token"] = t.accessToken.toStdString();
    reply["refresh_token"] = t.refreshToken.toStdString();
    reply["user"] = SimJson::parse(userJson().toStdString());
    return SimReply::json(dump(reply));
}

// Gives the refusal to send, or nothing when the request may go on, so a handler returns the value
// if there is one. The prefix "Bearer " has 7 characters, hence mid(7), and must match in case.
std::optional<SimReply> SimCloud::requireBearer(const SimRequest& r) const {
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer ") || !_accessTokens.contains(QString::fromUtf8(auth.mid(7))))
        return detailReply(401, "unauthorized");
    return std::nullopt;
}

// Either key passes here; a route that treats them differently asks signatureOf itself.
std::optional<SimReply> SimCloud::requireSignature(const SimRequest& r) const {
    if (signatureOf(r) == SignatureKey::none) return businessReply(40001, QStringLiteral("signature mismatch"), 400);
    return std::nullopt;
}

// The pointer leads into the vehicle list, so use it before the next addVehicle, which may move
// the entries.
const SimCloudVehicle* SimCloud::findVehicle(const QString& sn) const {
    for (const auto& v : _vehicles) {
        if (v.sn == sn) return &v;
    }
    return nullptr;
}

void SimCloud::installDefaultRoutes() {
    addHandler("POST", QLatin1String(loginPath), [this](const SimRequest& r) { return login(r); });
    addHandler("POST", QLatin1String(refreshPath), [this](const SimRequest& r) { return refresh(r); });

    const QString proxy = QLatin1String(proxyPath);
    addHandler("GET", proxy + QStringLiteral("/sapi/v1/trevim/trevim_info"), [this](const SimRequest& r) {
        if (auto denied = requireBearer(r)) return *denied;
        const SimCloudVehicle* v = findVehicle(r.queryValue(QStringLiteral("trevim_sn")).value_or(QString()));
        // This route reports an unknown vehicle with HTTP status 404, unlike the guard data route,
        // which answers HTTP 200 with code 40404.
        if (!v) return businessReply(404, QStringLiteral("trevim not found"), 404);
        SimJson trevim;
        trevim["trevim_sn"] = v->sn.toStdString();
        trevim["trevim_name"] = v->name.toStdString();
        trevim["trevim_model"] = v->model.toStdString();
        trevim["trevim_version"] = v->version.toStdString();
        trevim["adb_token"] = v->adbToken.toStdString();
        return okReply("trevim", trevim);
    });
    addHandler("GET", proxy + QStringLiteral("/sapi/v1/trevim/trevim_sn_list"), [this](const SimRequest& r) {
        if (auto denied = requireBearer(r)) return *denied;
        const QString suffix = r.queryValue(QStringLiteral("postfix_trevim_sn")).value_or(QString());
        const int rows = r.queryValue(QStringLiteral("page_rows")).value_or(QStringLiteral("20")).toInt();
        SimJson list = SimJson::array();
        for (const auto& v : _vehicles) {
            // No suffix finds nothing rather than everything. The row limit is tested before
            // adding, so page_rows=0, or text that is no number and converts to 0, gives an empty
            // list.
            if (suffix.isEmpty() || !v.sn.endsWith(suffix, Qt::CaseInsensitive)) continue;
            if (int(list.size()) >= rows) break;
            SimJson item;
            item["trevim_sn"] = v.sn.toStdString();
            item["trevim"]["trevim_sn"] = v.sn.toStdString();
            item["trevim"]["bind_status"] = v.bindStatus;
            list.push_back(item);
        }
        return okReply("trevim_list", list);
    });
    addHandler("POST", proxy + QStringLiteral("/sapi/v1/trevim/trevim_guard_data"), [this](const SimRequest& r) {
        if (auto denied = requireBearer(r)) return *denied;
        if (auto bad = requireSignature(r)) return *bad;
        const SimJson body = parseBody(r.body);
        // Static, so the pattern is compiled once. Upper-case digits do not match, and a missing
        // or non-text token arrives as an empty string and is refused as well.
        static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        if (!hex32.match(str(body, "bt_token")).hasMatch()) return businessReply(40002, QStringLiteral("bad bt_token"));
        const SimCloudVehicle* v = findVehicle(str(body, "trevim_sn"));
        if (!v) return businessReply(40404, QStringLiteral("trevim not found"));
        return okReply("trevim_region", v->region.toStdString());
    });
    addHandler("GET", proxy + QStringLiteral("/sapi/v1/dapp/ota_pkg_list"), [this](const SimRequest& r) {
        if (auto denied = requireBearer(r)) return *denied;
        // Parsed anew for each request, so setOtaPackages takes effect at once and the cut below
        // shortens only this copy: of 7 packages with 5 rows asked, the last two go.
        SimJson list = parseBody(_otaPackages);
        const int rows = r.queryValue(QStringLiteral("page_rows")).value_or(QStringLiteral("5")).toInt();
        if (list.is_array() && int(list.size()) > rows) list.erase(list.begin() + rows, list.end());
        return okReply("ota_pkg_list", list);
    });
    addHandler("GET", proxy + QStringLiteral("/sapi/v1/dapp/ota_pkg_info"), [this](const SimRequest& r) {
        if (auto denied = requireBearer(r)) return *denied;
        const std::string id = r.queryValue(QStringLiteral("otapkg_id")).value_or(QString()).toStdString();
        const SimJson list = parseBody(_otaPackages);
        if (list.is_array()) {
            for (const auto& entry : list) {
                if (!entry.contains("ota_pkg") || entry["ota_pkg"].value("otapkg_id", std::string()) != id) continue;
                SimJson pkg = entry["ota_pkg"];
                // Fills in a change log on the copy, so a package set without one still answers
                // with both languages and the stored list stays as it was given.
                if (!pkg.contains("change_log"))
                    pkg["change_log"] = {{"zh_CN", "性能优化"}, {"en_US", "Performance improvements"}};
                return okReply("ota_pkg", pkg);
            }
        }
        return businessReply(40404, QStringLiteral("ota pkg not found"));
    });
    addHandler("POST", proxy + QStringLiteral("/sapi/v1/dapp/ota_report"), [this](const SimRequest& r) {
        if (auto denied = requireBearer(r)) return *denied;
        if (auto bad = requireSignature(r)) return *bad;
        // Only a report signed with the release key must name a known region; one signed with the
        // test key passes without the header.
        if (signatureOf(r) == SignatureKey::release) {
            const QString region = QString::fromUtf8(r.header("X-Vehicle-Region").value_or(QByteArray()));
            if (!regionCodes().contains(region)) return businessReply(40003, QStringLiteral("missing region"), 400);
        }
        // Reached only when every check has passed, so refused reports are not kept. The body is
        // stored as received, without being parsed.
        _otaReports.append(r.body);
        return businessReply(0, QStringLiteral("ok"));
    });
}
