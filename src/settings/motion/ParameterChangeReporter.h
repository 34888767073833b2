#pragma once

#include "cloud/SignedRecordPoster.h"
#include "core/Json.h"
#include "settings/motion/MotionModeParams.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class HttpClient;

// Hands every saved motion change to the usage events and, with a dealer
// logged in, to the dealer cloud as one signed record. Nothing here ever
// reaches the technician: every outcome is one log line.
class ParameterChangeReporter : public SignedRecordPoster {
public:
    static constexpr const char* path = "/api/v1/app/parameter-changes";
    static constexpr const char* eventName = "driving_parameter_change";

    ParameterChangeReporter();
    ~ParameterChangeReporter();

    // Completes when the report is done; never throws.
    QCoro::Task<void> report(QString mode, MotionModeParams next, std::optional<MotionModeParams> previous,
                             QString vehicleSn);
    static Json buildEventProps(const QString& mode, const MotionModeParams& next,
                                const std::optional<MotionModeParams>& previous);
    static void trackChange(const Json& props);
    // A fresh client on the current environment's dealer host, our own manager,
    // 10 s to connect and 10 s of silence, no interceptor.
    std::unique_ptr<HttpClient> createClient();
    // {"vehicle_sn", "driving_mode", "old_value", "new_value"} as compact text.
    static QByteArray recordText(const QString& mode, const MotionModeParams& next,
                                 const std::optional<MotionModeParams>& previous, const QString& vehicleSn);
};

// The process-wide reporter of the current provider scope.
ParameterChangeReporter& parameterChangeReporter();
