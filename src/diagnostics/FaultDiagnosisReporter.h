#pragma once

#include "cloud/SignedRecordPoster.h"
#include "core/Json.h"
#include "diagnostics/FaultCodeTable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// Hands the faults of a successful diagnosis to the dealer cloud, one signed
// record per fault, and to the usage events. Side tasks only: every outcome is
// a log line, nothing reaches the technician.
class FaultDiagnosisReporter : public SignedRecordPoster {
public:
    static constexpr const char* path = "/api/v1/app/fault-diagnosis";

    FaultDiagnosisReporter();
    ~FaultDiagnosisReporter();

    // Sends one record; never throws.
    QCoro::Task<void> postFaultDiagnosis(QString host, QString vehicleSn, DetectedFault fault, bool isTest,
                                         QString accessToken);
    // {"vehicle_sn", "fault_code", "fault_diagnosis", "occurred_at"} as compact text.
    static QByteArray recordText(const QString& vehicleSn, const DetectedFault& fault);
    // "2025-03-07T01:05:02.000Z"
    static QString occurredAtText(const QDateTime& time);

};

// The process-wide reporter of the current provider scope.
FaultDiagnosisReporter& faultDiagnosisReporter();

// Starts one record per fault without waiting for them; skips with a warning
// when no vehicle serial or no dealer session is at hand.
void reportDiagnosisToCloud(const QList<DetectedFault>& faults);
// Queues "vehicle_fault_check" and one "vehicle_fault_detected" per fault.
void trackDiagnosisResult(const QList<DetectedFault>& faults);
Json faultCheckEventProps(const QList<DetectedFault>& faults);
Json faultDetectedEventProps(const DetectedFault& fault);
