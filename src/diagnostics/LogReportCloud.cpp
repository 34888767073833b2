/*
 * Makes the two cloud requests behind an issue report and turns their replies into typed results.
 * Both calls read the host and credentials from the auth service when they start, build a
 * short-lived client over the shared network manager, suspend until the reply is there and hand it
 * to a parser. They part on failure: the path list is optional, so its errors end in the log and
 * an empty list, while a failed report task throws to the caller, which has no task to go on with.
 */
#include "diagnostics/LogReportCloud.h"

#include "core/ErrorText.h"
#include "cloud/AbortingNetworkManager.h"
#include "cloud/AuthService.h"
#include "cloud/RequestUtils.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/VehicleSession.h"

namespace {

QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

QString listText(const QStringList& items) { return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'); }

// A fresh client of its own limits, without interceptors, over the long-lived manager.
HttpOptions clientOptions(QString base, std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
    HttpOptions o;
    o.baseUrl = std::move(base);
    // The limits come from the object's public fields at each call, so a changed value holds from
    // the next request on.
    o.connectTimeout = connect;
    o.receiveTimeout = receive;
    return o;
}

} // namespace

// The manager is a child of this object and outlives the clients that borrow it; Qt deletes it
// together with the object.
LogReportCloud::LogReportCloud(QObject* parent) : QObject(parent), _nam(new AbortingNetworkManager(this)) {}

LogReportCloud& logReportCloud() {
    return ProviderScope::current().obtain<LogReportCloud>(QStringLiteral("logReportCloud"));
}

// The whole exchange, parsing included, runs inside the try, so a malformed reply ends like a
// network error: logged, then an empty list. A caller therefore can't tell a failure from a list
// that is really empty.
QCoro::Task<QList<DeviceLogPath>> LogReportCloud::fetchDeviceLogPaths() {
    AuthService& auth = authService();
    const QString base = auth.dealerBaseUrl();
    SimpleLogger::info(QStringLiteral("[LogReport] 获取设备日志路径列表: ") + base + QString::fromLatin1(pathsPath));
    HttpClient client(clientOptions(base, pathsConnectTimeout, pathsReceiveTimeout), _nam);
    HttpHeaders headers;
    // Without a token the request still goes out, only without the Authorization header.
    if (const auto& token = auth.accessToken(); token && !token->isEmpty())
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token});
    // Asks the host for a body without content compression.
    headers.append({QStringLiteral("Accept-Encoding"), QStringLiteral("identity")});
    // The signature is made over an empty body, as this is a GET; the flag tells the signer
    // whether the test environment is in use.
    headers += signRequest(QByteArray(), auth.env() == DealerEnvType::test);
    const QString path = QString::fromLatin1(pathsPath);
    try {
        const HttpResponse response = co_await client.get(path, {}, headers);
        SimpleLogger::info(QStringLiteral("[LogReport] 路径列表响应: status=") + QString::number(response.status) +
                           QStringLiteral(", data=") + SimpleLogger::excerpt(response.text()));
        QList<DeviceLogPath> paths = devicelogpaths::parseReply(response.body);
        SimpleLogger::info(QStringLiteral("[LogReport] 获取到 ") + QString::number(paths.size()) +
                           QStringLiteral(" 条日志路径"));
        co_return paths;
    } catch (const HttpError& e) {
        // An error may carry no response; status and data are then logged as "null", and so is an
        // empty message.
        const std::optional<HttpResponse>& r = e.response();
        SimpleLogger::error(QStringLiteral("[LogReport] 路径列表请求失败: status=") +
                                (r ? QString::number(r->status) : QStringLiteral("null")) + QStringLiteral(", data=") +
                                (r ? r->text() : QStringLiteral("null")) + QStringLiteral(", msg=") +
                                orNull(e.message().isEmpty() ? std::nullopt : std::optional<QString>(e.message())),
                            e.describe());
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] 路径列表加载失败"), errortext::what(e));
        SimpleLogger::error(QStringLiteral("[LogReport] StackTrace"), QStringLiteral("fetchDeviceLogPaths"));
    }
    co_return QList<DeviceLogPath>{};
}

// The parameters are taken by value because the coroutine suspends: its frame keeps its own
// copies, whatever becomes of the caller's variables. Nothing is caught here, so the caller has to
// handle failures.
QCoro::Task<FaultReportTask> LogReportCloud::createFaultReportTask(QDateTime faultDateTime, QString description,
                                                                   qint64 logBeforeSeconds, int logTypeFlags,
                                                                   bool requestDeviceLogs, QString serialNumber,
                                                                   QString region) {
    AuthService& auth = authService();
    const QString base = auth.proxyBaseUrl();
    SimpleLogger::info(QStringLiteral("[LogReport] 环境: region=") + region + QStringLiteral(", isTest=") +
                       (VehicleSession::instance().isTestEnv() ? QStringLiteral("true") : QStringLiteral("false")) +
                       QStringLiteral(", baseUrl=") + base);
    const Json body = faultreport::requestBody(serialNumber, description, faultDateTime, logBeforeSeconds, logTypeFlags,
                                               requestDeviceLogs);
    SimpleLogger::info(QStringLiteral("[LogReport] POST /sapi/v1/dapp/fault_report, sn=") + serialNumber +
                       QStringLiteral(", trevim_log_types=") + listText(logTypeNames(logTypeFlags)));
    // The region travels in the headers only; the request body does not contain it.
    const HttpHeaders headers = auth.buildHeaders(region, true);
    HttpClient client(clientOptions(base, reportConnectTimeout, reportReceiveTimeout), _nam);
    HttpRequest request;
    request.method = "POST";
    request.path = QString::fromLatin1(reportPath);
    request.query = auth.commonParams();
    request.headers = headers;
    request.body = json::dump(body);
    const HttpResponse response = co_await client.send(request);
    // The parser gets the request as well as the response; what it throws reaches the caller
    // unchanged.
    co_return faultreport::parseReply(response, request);
}
