#pragma once

#include "cloud/HttpClient.h"
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>

// The fault-report task the cloud made for an issue report. The id is kept
// as the cloud sent it; the vehicle and the upload get normalizeTaskId of it.
struct FaultReportTask {
    QString taskId;
};

// A fault_report reply whose "code" is not 0.
class ServerBusinessError : public std::runtime_error {
public:
    ServerBusinessError(qint64 code, QString msg);
    qint64 code() const { return _code; }
    const QString& msg() const { return _msg; }

private:
    qint64 _code;
    QString _msg;
};

// A failure of the report with a message of its own; shown as "Exception: " + the text.
class LogReportError : public std::runtime_error {
public:
    explicit LogReportError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

namespace faultreport {
constexpr int logSystem = 1;
constexpr int logNavStd = 2;
constexpr int logNavAdv = 4;
constexpr qint64 notBoundCode = 116093;
} // namespace faultreport

// Without "-", in lower case.
QString normalizeTaskId(const QString& raw);
// "system", "nav_std", "nav_adv" for the bits 1, 2, 4, in this order.
QStringList logTypeNames(int flags);
// Whole seconds since the epoch, rounded down.
qint64 epochSeconds(const QDateTime& local);

namespace faultreport {
// The body of "/sapi/v1/dapp/fault_report", members in the cloud's order.
Json requestBody(const QString& serialNumber, const QString& description, const QDateTime& faultDateTime,
                 qint64 logBeforeSeconds, int logTypeFlags, bool requestDeviceLogs);
// The reply checks: throws HttpError (the gateway page), ServerBusinessError,
// LogReportError (no task id) or json::TypeError (a value of another shape).
FaultReportTask parseReply(const HttpResponse& response, const HttpRequest& request);
// What "上报失败：" is followed by for an HTTP error: the reply's "msg", else
// the error's message, else the gateway text with the status.
QString httpErrorText(const HttpError& error);
} // namespace faultreport
