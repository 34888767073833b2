#pragma once

#include "diagnostics/DeviceLogPath.h"
#include "diagnostics/FaultReportTask.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <chrono>

class QNetworkAccessManager;

// The issue report's two cloud calls, each on a fresh client over this
// object's long-lived network manager: the vehicle log paths on the dealer
// host (bearer and signature) and the fault-report task through the dealer
// proxy (session headers and common query, no signature).
class LogReportCloud : public QObject {
    Q_OBJECT
public:
    static constexpr const char* pathsPath = "/api/v1/app/device-log-paths";
    static constexpr const char* reportPath = "/sapi/v1/dapp/fault_report";

    explicit LogReportCloud(QObject* parent = nullptr);

    // Never throws: every failure is logged and gives an empty list.
    QCoro::Task<QList<DeviceLogPath>> fetchDeviceLogPaths();
    // Throws ServerBusinessError, HttpError, InvalidArgumentError (region),
    // LogReportError or json::TypeError.
    QCoro::Task<FaultReportTask> createFaultReportTask(QDateTime faultDateTime, QString description,
                                                       qint64 logBeforeSeconds, int logTypeFlags,
                                                       bool requestDeviceLogs, QString serialNumber, QString region);

    // Tests shrink them.
    std::chrono::milliseconds pathsConnectTimeout{15000};
    std::chrono::milliseconds pathsReceiveTimeout{15000};
    std::chrono::milliseconds reportConnectTimeout{15000};
    std::chrono::milliseconds reportReceiveTimeout{15000};

private:
    QNetworkAccessManager* _nam;
};

// The process-wide instance of the current provider scope.
LogReportCloud& logReportCloud();

inline QCoro::Task<QList<DeviceLogPath>> fetchDeviceLogPaths() { return logReportCloud().fetchDeviceLogPaths(); }
inline QCoro::Task<FaultReportTask> createFaultReportTask(QDateTime faultDateTime, QString description,
                                                          qint64 logBeforeSeconds, int logTypeFlags,
                                                          bool requestDeviceLogs, QString serialNumber,
                                                          QString region) {
    return logReportCloud().createFaultReportTask(std::move(faultDateTime), std::move(description), logBeforeSeconds,
                                                  logTypeFlags, requestDeviceLogs, std::move(serialNumber),
                                                  std::move(region));
}
