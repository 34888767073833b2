#pragma once

#include <QString>

// Stage of one firmware flash; the order is part of the interface.
enum class OTAStatus {
    idle,
    extracting,
    pushing,
    installing,
    pushingEcu,
    installingEcu,
    success,
    failed,
};

// "OTAStatus." + the value's name.
QString otaStatusText(OTAStatus status);
// extracting to installingEcu: a flash is under way.
bool isRunningOtaStatus(OTAStatus status);
