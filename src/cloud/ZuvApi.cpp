/*
 * Calls the vehicle cloud through the dealer proxy and turns replies into typed results or
 * fallbacks. A public call builds a Call with the session's common parameters and awaits
 * request(), which checks the session, makes a client, logs, sends, and folds an HttpError into an
 * Outcome. The caller then decides: vehicle info, serial search and package list throw
 * ZuvApiError, while region, package info and status report log a warning and give an empty or
 * false answer. Reading the typed replies is left to zuvreplies, outside that failure handling, so
 * its exceptions reach the caller.
 */
#include "cloud/ZuvApi.h"

#include "cloud/AuthErrorInterceptor.h"
#include "cloud/AuthService.h"
#include "cloud/RequestUtils.h"
#include "cloud/SessionGuard.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"

namespace {

const QString kTrevimInfo = QStringLiteral("/sapi/v1/trevim/trevim_info");
const QString kTrevimSnList = QStringLiteral("/sapi/v1/trevim/trevim_sn_list");
const QString kGuardData = QStringLiteral("/sapi/v1/trevim/trevim_guard_data");
const QString kOtaPkgList = QStringLiteral("/sapi/v1/dapp/ota_pkg_list");
const QString kOtaPkgInfo = QStringLiteral("/sapi/v1/dapp/ota_pkg_info");
const QString kOtaReport = QStringLiteral("/sapi/v1/dapp/ota_report");

// A gateway page in place of the service's reply fails like a transport error.
void rejectGatewayPage(const HttpResponse& response, bool lenient) {
    // A JSON content type is taken at its word without looking at the text; other bodies are
    // tested for a page.
    if (response.isJson() || !isGatewayPage(response.text(), lenient)) return;
    HttpRequest none;
    // The response goes along so that describeError() can recognise the page even under status
    // 200; the request stays blank because it is not at hand here.
    throw HttpError(HttpErrorKind::badResponse, QStringLiteral("网关返回了 HTML 页面 (HTTP %1)").arg(response.status),
                    none, response);
}

QString statusText(const HttpError& e) {
    if (auto s = e.status()) return QString::number(*s);
    return QStringLiteral("null");
}

QString bodyText(const HttpError& e) {
    if (!e.response()) return QStringLiteral("null");
    // Lenient, since this runs while a failure is being logged, and malformed JSON must not
    // replace that failure with a new exception.
    return jsonText(decodeResponseBodyLenient(*e.response()));
}

// Zero-padded hex of at least 16 digits, which a 64-bit value never exceeds: 255 becomes
// 00000000000000ff. btToken() relies on this width for its 32 characters.
QString pad16(quint64 value) { return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0')); }

} // namespace

ZuvApi::ZuvApi(AuthService* auth, QObject* parent) : QObject(parent), _auth(auth) {}

ZuvApi::~ZuvApi() = default;

ZuvApi& zuvApi() { return ProviderScope::current().obtain<ZuvApi>(QStringLiteral("zuvApi")); }

AuthService& ZuvApi::auth() const { return _auth ? *_auth : authService(); }

std::unique_ptr<HttpClient> ZuvApi::createClient() {
    AuthService& a = auth();
    HttpOptions o;
    o.baseUrl = a.proxyBaseUrl();
    o.connectTimeout = _connectTimeout;
    o.receiveTimeout = _receiveTimeout;
    // Without a token the header is left out rather than sent as a bare "Bearer ".
    if (a.accessToken() && !a.accessToken()->isEmpty())
        o.headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *a.accessToken()});
    o.headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    o.headers.append({QStringLiteral("Accept-Encoding"), QStringLiteral("identity")});
    // The client is new for each call but borrows _nam, so it must not outlive this object.
    auto client = std::make_unique<HttpClient>(std::move(o), &_nam);
    client->addErrorInterceptor(std::make_shared<AuthErrorInterceptor>(a));
    return client;
}

QueryParams ZuvApi::proxyParams() const {
    const AuthService& a = auth();
    const QueryParams common = a.commonParams();
    const std::optional<QString>& token = a.accessToken();
    const QString sid = (token && !token->isEmpty()) ? crypto::md5Hex(token->toUtf8()) : QString();
    // commonParams() must yield at least three entries in a fixed order, as sid is slotted in
    // before the third. Without a token sid is sent empty rather than left out.
    return {common[0], common[1], {QStringLiteral("sid"), sid}, common[2]};
}

QString ZuvApi::describeError(const HttpError& error) {
    const std::optional<int> status = error.status();
    // Comparing an empty optional with a number gives false, so a failure without a status falls
    // through to the texts below.
    if (status == 401 || status == 403) return QStringLiteral("未授权，请重新登录");
    if (status == 404) return QStringLiteral("车辆不存在");
    // Also catches a page that came with a success status, such as a 200 that rejectGatewayPage()
    // turned into a failure.
    if (error.response() && !error.response()->isJson() && isGatewayPage(error.response()->text()))
        return QStringLiteral("网关错误 (HTTP %1)。请检查 dealer_admin 的路由或 Proxy 配置是否匹配当前请求。")
            .arg(status ? QString::number(*status) : QStringLiteral("null"));
    return QStringLiteral("网络错误（") + error.message() + QStringLiteral("）");
}

QString ZuvApi::btToken() {
    const qint64 millis = Clock::instance().nowMicros() / 1000;
    // Just the part below a millisecond, 0 to 999: a clock standing at 1234567 microseconds gives
    // 1234 and 567, so the halves end in 4d2 and 237.
    const qint64 microPart = Clock::instance().nowMicros() % 1000;
    return pad16(quint64(millis)) + pad16(quint64(microPart));
}

void ZuvApi::logRequest(const Call& call, const HttpClient& client) const {
    // The presence of a body, not its length, makes a POST; request() decides in the same way.
    const QByteArray method = call.body ? "POST" : "GET";
    QStringList lines{QStringLiteral("[ZuvApi] >>> ") + QString::fromLatin1(method) + QLatin1Char(' ') + call.path};
    if (call.briefLog) {
        lines << QStringLiteral("  params  : ") + http::formatPairs(call.params);
    } else if (call.body) {
        lines << QStringLiteral("  baseUrl : ") + client.options().baseUrl;
        lines << QStringLiteral("  params  : ") + http::formatPairs(call.params);
        lines << QStringLiteral("  body    : ") + QString::fromUtf8(*call.body);
    } else {
        lines << QStringLiteral("  baseUrl : ") + client.options().baseUrl;
        // Works on a copy: the bearer token must stay out of this log line but remain in the
        // client's own headers.
        HttpHeaders shown = client.options().headers;
        http::removeHeader(shown, QStringLiteral("Authorization"));
        lines << QStringLiteral("  headers : ") + http::formatPairs(shown);
        lines << QStringLiteral("  params  : ") + http::formatPairs(call.params);
    }
    SimpleLogger::infoLines(lines);
}

QCoro::Task<ZuvApi::Outcome> ZuvApi::request(Call call) {
    // Every call goes out under a session: without one it would carry an
    // empty uid and sid, and its refusal would log the dealer out again.
    // Each call fails as it would without an answer, so its own rule applies.
    Outcome out;
    if (!auth().holdsSession()) {
        SimpleLogger::info(QStringLiteral("[ZuvApi] 未持有登录会话，不发送 ") + call.path);
        HttpRequest unsent;
        unsent.path = call.path;
        // SessionEndedError lends its text here and is not thrown. With the kind cancel,
        // isNetworkFailure() answers false for this failure.
        out.failure = HttpError(HttpErrorKind::cancel, QString::fromUtf8(SessionEndedError(call.path).what()), unsent);
        co_return out;
    }
    auto client = createClient();
    logRequest(call, *client);
    try {
        HttpResponse response;
        if (call.body) response = co_await client->post(call.path, *call.body, call.params, call.headers);
        else response = co_await client->get(call.path, call.params, call.headers);
        // Inside the try, so the HttpError it throws becomes out.failure and the page never
        // reaches out.response.
        rejectGatewayPage(response, call.lenientGatewayCheck);
        out.response = std::move(response);
    } catch (const HttpError& e) {
        // Other exception types are not folded in and pass through to whoever awaits the call.
        out.failure = e;
    }
    co_return out;
}

QCoro::Task<TrevimInfo> ZuvApi::fetchTrevimInfo(QString trevimSn) {
    Call call(kTrevimInfo, proxyParams());
    call.params.append({QStringLiteral("trevim_sn"), trevimSn});
    const Outcome out = co_await request(std::move(call));
    if (out.failure) {
        SimpleLogger::error(QStringLiteral("[ZuvApi] 获取车信息失败"), out.failure->describe());
        throw ZuvApiError(describeError(*out.failure));
    }
    // request() sets response whenever it leaves failure unset, so the dereference is valid here
    // and in the calls below.
    const TrevimInfo info = zuvreplies::readTrevimInfo(*out.response);
    SimpleLogger::info(QStringLiteral("[ZuvApi] 获取车信息成功: SN=") + info.trevimSn);
    co_return info;
}

QCoro::Task<QList<TrevimSnEntry>> ZuvApi::searchTrevimSn(QString suffix) {
    Call call(kTrevimSnList, proxyParams());
    call.params.append({QStringLiteral("postfix_trevim_sn"), suffix});
    // Asks for one page of 20 rows; no further page is fetched, so a common suffix may have more
    // matches than are returned.
    call.params.append({QStringLiteral("page"), QStringLiteral("1")});
    call.params.append({QStringLiteral("page_rows"), QStringLiteral("20")});
    call.lenientGatewayCheck = true;
    const Outcome out = co_await request(std::move(call));
    if (out.failure) {
        SimpleLogger::error(QStringLiteral("[ZuvApi] 搜索车SN 失败 | status=") + statusText(*out.failure) +
                                QStringLiteral(" | body=") + bodyText(*out.failure),
                            out.failure->describe());
        throw ZuvApiError(describeError(*out.failure));
    }
    co_return zuvreplies::readTrevimSnList(*out.response);
}

QCoro::Task<std::optional<QString>> ZuvApi::fetchTrevimRegion(QString trevimSn) {
    // With no serial number there is nothing to look up, so this answers none without a request or
    // a log line.
    if (trevimSn.isEmpty()) co_return std::nullopt;
    AuthService& a = auth();
    Json bodyJson = Json::object();
    bodyJson["trevim_sn"] = trevimSn.toStdString();
    bodyJson["bt_token"] = btToken().toStdString();
    // Dumped once and used both for the signature and as the body; the signature holds for exactly
    // these bytes.
    const QByteArray body = json::dump(bodyJson);
    Call call(kGuardData, proxyParams(), body, signRequest(body, a.env() == DealerEnvType::test));
    const Outcome out = co_await request(std::move(call));
    if (out.failure) {
        SimpleLogger::warn(QStringLiteral("[ZuvApi] 获取 trevim_guard_data 失败（降级到本地 region） | status=") +
                           statusText(*out.failure) + QStringLiteral(" | body=") + bodyText(*out.failure));
        co_return std::nullopt;
    }
    co_return zuvreplies::readTrevimRegion(*out.response);
}

QCoro::Task<Json> ZuvApi::fetchOtaPkgList() {
    Call call(kOtaPkgList, proxyParams());
    call.params.append({QStringLiteral("page"), QStringLiteral("1")});
    // Asks for the first page of five packages and fetches no more.
    call.params.append({QStringLiteral("page_rows"), QStringLiteral("5")});
    const Outcome out = co_await request(std::move(call));
    if (out.failure) {
        SimpleLogger::error(QStringLiteral("[ZuvApi] 获取 OTA 版本包列表失败"), out.failure->describe());
        throw ZuvApiError(describeError(*out.failure));
    }
    co_return zuvreplies::readReplyObject(*out.response);
}

QCoro::Task<std::optional<Json>> ZuvApi::getOtaPkgInfo(QString otapkgId) {
    if (otapkgId.isEmpty()) co_return std::nullopt;
    Call call(kOtaPkgInfo, proxyParams());
    call.params.append({QStringLiteral("otapkg_id"), otapkgId});
    call.briefLog = true;
    const Outcome out = co_await request(std::move(call));
    if (out.failure) {
        SimpleLogger::warn(QStringLiteral("[ZuvApi] getOtaPkgInfo 失败（非致命） | status=") + statusText(*out.failure) +
                           QStringLiteral(" | body=") + bodyText(*out.failure));
        co_return std::nullopt;
    }
    co_return zuvreplies::readOtaPkgInfo(*out.response);
}

QCoro::Task<bool> ZuvApi::reportOtaStatus(QString pkgVersion, QString trevimSn, QString vehicleRegion) {
    AuthService& a = auth();
    QString opUserName;
    // The email is preferred and the id stands in when it is empty; with no user the name is sent
    // as an empty string.
    if (a.user()) opUserName = a.user()->email.isEmpty() ? a.user()->id : a.user()->email;
    Json bodyJson = Json::object();
    bodyJson["trevim_sn"] = trevimSn.toStdString();
    bodyJson["pkg_version"] = pkgVersion.toStdString();
    bodyJson["op_user"] = Json::object();
    bodyJson["op_user"]["op_user_name"] = opUserName.toStdString();
    const QByteArray body = json::dump(bodyJson);
    // One flag drives both the key choice and the region check, so the two cannot disagree about
    // the environment.
    const bool isTest = a.env() == DealerEnvType::test;
    HttpHeaders headers = signRequest(body, isTest);
    // The signature covers the timestamp and the body, so adding this header afterwards leaves it
    // valid.
    headers.append(AuthService::vehicleRegionHeader(!isTest, vehicleRegion)); // throws before anything is sent
    Call call(kOtaReport, proxyParams(), body, std::move(headers));
    const Outcome out = co_await request(std::move(call));
    // Decoded leniently, since a malformed body must not turn an answered report into an
    // exception.
    if (out.response)
        SimpleLogger::info(QStringLiteral("[ZuvApi] OTA 状态上报成功: ") +
                           jsonText(decodeResponseBodyLenient(*out.response)));
    if (out.failure) {
        SimpleLogger::warn(QStringLiteral("[ZuvApi] OTA 状态上报失败 (非致命) | status=") + statusText(*out.failure) +
                           QStringLiteral(" | body=") + bodyText(*out.failure));
    }
    co_return out.response.has_value() && !out.failure;
}
