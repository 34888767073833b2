/*
 * Turns the faults of a finished diagnosis into two outputs, one cloud record per fault and a set
 * of usage events. reportDiagnosisToCloud reads serial, token, host and environment once, then
 * starts a postFaultDiagnosis for each fault, which builds its body with recordText and ends in a
 * log line. trackDiagnosisResult is a separate path that checks neither serial nor token, so
 * events are queued even when the upload is skipped.
 */
#include "diagnostics/FaultDiagnosisReporter.h"

#include "core/ErrorText.h"
#include "cloud/AuthService.h"
#include "cloud/EventTracker.h"
#include "cloud/HttpClient.h"
#include "cloud/RequestUtils.h"
#include "core/GuardedTask.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "vehicle/ConnectionNotifier.h"


FaultDiagnosisReporter::FaultDiagnosisReporter() = default;
FaultDiagnosisReporter::~FaultDiagnosisReporter() = default;

FaultDiagnosisReporter& faultDiagnosisReporter() {
    return ProviderScope::current().obtain<FaultDiagnosisReporter>(QStringLiteral("faultDiagnosisReporter"));
}

// The time is converted to UTC before formatting, because the "Z" is appended as plain text and
// would be false on a local time: 09:05:02 at UTC+8 becomes 01:05:02.000Z.
QString FaultDiagnosisReporter::occurredAtText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QByteArray FaultDiagnosisReporter::recordText(const QString& vehicleSn, const DetectedFault& fault) {
    Json record = Json::object();
    record["vehicle_sn"] = vehicleSn.toStdString();
    // The code goes out as a string here, while the usage event in faultDetectedEventProps carries
    // it as a number.
    record["fault_code"] = std::to_string(fault.code);
    record["fault_diagnosis"] =
        (faultChineseTitle(fault.code, fault.info) + QStringLiteral("：") + faultChineseDescription(fault.info)).toStdString();
    record["occurred_at"] = occurredAtText(fault.time).toStdString();
    return json::dump(record);
}

// All parameters are taken by value, so the coroutine owns them while it is suspended; the caller
// does not wait, and its list and locals may be gone by then.
QCoro::Task<void> FaultDiagnosisReporter::postFaultDiagnosis(QString host, QString vehicleSn, DetectedFault fault,
                                                              bool isTest, QString accessToken) {
    const QString code = QString::number(fault.code);
    try {
        const Reply reply = co_await postRecord(std::move(host), QString::fromLatin1(path), recordText(vehicleSn, fault),
                                                std::move(accessToken), isTest);
        if (reply.accepted()) {
            SimpleLogger::info(QStringLiteral("[FaultDetection] 上报成功: 故障码 ") + code);
            co_return;
        }
        // The reply's code is dumped as JSON, whatever its type. A string msg is logged through
        // jsonText, and another value is dumped, so a null msg still shows up in the line.
        SimpleLogger::warn(QStringLiteral("[FaultDetection] 上报失败: code=") + QString::fromUtf8(json::dump(reply.code)) +
                           QStringLiteral(" msg=") +
                           (reply.msg.is_string() ? jsonText(reply.msg) : QString::fromUtf8(json::dump(reply.msg))) +
                           QStringLiteral(" fault=") + code);
    } catch (const HttpError& e) {
        SimpleLogger::warn(QStringLiteral("[FaultDetection] 上报异常（已忽略）: 故障码 ") + code + QStringLiteral(" - ") +
                           e.describe());
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[FaultDetection] 上报异常（已忽略）: 故障码 ") + code +
                           QStringLiteral(" - ") + errortext::what(e));
    }
}

void reportDiagnosisToCloud(const QList<DetectedFault>& faults) {
    if (faults.isEmpty()) return;
    const QString sn = currentDeviceProvider().state().sn;
    if (sn.isEmpty()) {
        SimpleLogger::warn(QStringLiteral("[FaultDetection] 上报跳过：未获取到设备 SN"));
        return;
    }
    AuthService& auth = authService();
    // A missing token and an empty one both count as not logged in. The check has to come before
    // the dereference in the loop below.
    const std::optional<QString> token = auth.accessToken();
    if (!token || token->isEmpty()) {
        SimpleLogger::warn(QStringLiteral("[FaultDetection] 上报跳过：未登录"));
        return;
    }
    const QString host = auth.dealerBaseUrl();
    const bool isTest = auth.env() == DealerEnvType::test;
    SimpleLogger::info(QStringLiteral("[FaultDetection] 上报故障诊断记录, sn=") + sn + QStringLiteral(", faults=") +
                       QString::number(faults.size()));
    FaultDiagnosisReporter& reporter = faultDiagnosisReporter();
    // The tasks are started one after another and none is awaited. Each handles its own failure,
    // so one rejected record does not hold back the others.
    for (const DetectedFault& f : faults)
        startGuarded(QStringLiteral("FaultDiagnosisReporter::postFaultDiagnosis"),
                     reporter.postFaultDiagnosis(host, sn, f, isTest, *token));
}

// Alerts are taken out of the critical and warning counts but not out of the info count, the same
// split that faultcategory::contains uses. One alert of critical level, two other critical faults
// and one info fault give fault_count 4, hardware_fault_count 3, risk_alert_count 1,
// critical_count 2 and info_count 1.
Json faultCheckEventProps(const QList<DetectedFault>& faults) {
    qint64 alerts = 0, critical = 0, warning = 0, info = 0;
    for (const DetectedFault& f : faults) {
        const FaultLevel level = faultLevelOf(f.info);
        const bool alert = faultIsAlert(f.info);
        if (alert) ++alerts;
        if (level == FaultLevel::critical && !alert) ++critical;
        if (level == FaultLevel::warning && !alert) ++warning;
        if (level == FaultLevel::info) ++info;
    }
    const qint64 count = faults.size();
    Json p = Json::object();
    p["has_fault"] = count > 0 ? 1 : 0;
    p["fault_count"] = count;
    p["hardware_fault_count"] = count - alerts;
    p["risk_alert_count"] = alerts;
    p["critical_count"] = critical;
    p["warning_count"] = warning;
    p["info_count"] = info;
    return p;
}

Json faultDetectedEventProps(const DetectedFault& fault) {
    Json p = Json::object();
    p["fault_code"] = fault.code;
    p["fault_level"] = faultLevelName(faultLevelOf(fault.info));
    p["is_alert"] = faultIsAlert(fault.info);
    // A time at or before the epoch is reported as not valid even if QDateTime accepts it; 1 ms
    // after the epoch is the first that passes.
    p["occurred_time_valid"] = fault.time.isValid() && fault.time.toMSecsSinceEpoch() >= 1;
    return p;
}

void trackDiagnosisResult(const QList<DetectedFault>& faults) {
    // The summary event is queued for an empty list too, with has_fault 0, so a healthy check also
    // leaves a trace.
    EventTracker& tracker = eventTracker();
    tracker.track(QStringLiteral("vehicle_fault_check"), faultCheckEventProps(faults));
    for (const DetectedFault& f : faults) tracker.track(QStringLiteral("vehicle_fault_detected"), faultDetectedEventProps(f));
    SimpleLogger::info(QStringLiteral("[埋点] 故障诊断已入队 fault_count=") + QString::number(faults.size()));
}
