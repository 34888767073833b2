#pragma once

#include "core/Json.h"

#include <QString>
#include <optional>

// What a flash captures when it starts, for both flash events and the cloud
// report: the vehicle as it was then, even after the link changed.
struct OtaTrackingInfo {
    QString deviceModel;
    QString oldFirmwareVersion;
    QString newFirmwareVersion;
    QString operatorEmail;
    qint64 startTimeMs = 0;
    std::optional<Json> trevimBlock;

    // The five properties under their event property names.
    Json properties() const;
};
