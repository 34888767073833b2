#pragma once

#include "ota/OTAStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Level of an on-screen flash log line; the order is part of the interface.
enum class OtaLogLevel { info, success, warning, error };

// One line of the on-screen flash log: a message code or a plain text.
struct OtaLogEntry {
    QDateTime time;
    QString message;
    OtaLogLevel level = OtaLogLevel::info;

    bool operator==(const OtaLogEntry&) const = default;
};

// The state of one flash, replaced as a whole on every change.
struct OtaFlashState {
    OTAStatus status = OTAStatus::idle;
    double progress = 0.0;
    std::optional<QString> message;
    std::optional<QString> error;
    QList<OtaLogEntry> logs;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;

    // A given value replaces the old one, an omitted one keeps it; no field
    // can be cleared. startedAt is kept; finishedAt is kept once set and
    // becomes now when the resulting status is success or failed.
    struct Changes {
        std::optional<OTAStatus> status = std::nullopt;
        std::optional<double> progress = std::nullopt;
        std::optional<QString> message = std::nullopt;
        std::optional<QString> error = std::nullopt;
        std::optional<QList<OtaLogEntry>> logs = std::nullopt;
    };
    OtaFlashState copyWith(const Changes& changes) const;

    bool isRunning() const { return isRunningOtaStatus(status); }
    bool operator==(const OtaFlashState&) const = default;
};
