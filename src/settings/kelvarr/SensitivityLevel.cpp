/*
 * Translates a sensitivity level between its list index, its event name and the vehicle's wire
 * code. Input from outside always yields a valid level: indexes are clamped and unknown codes
 * become standard.
 */
#include "settings/kelvarr/SensitivityLevel.h"

#include <algorithm>

namespace sensitivity {

// Index 7 gives the level at 2, and -1 the level at 0. The cast relies on the enumerators having
// the values 0 to 2.
SensitivityLevel levelAt(qint64 index) { return SensitivityLevel(std::clamp<qint64>(index, 0, 2)); }

QString eventName(SensitivityLevel level) {
    switch (level) {
    case SensitivityLevel::aggressive: return QStringLiteral("aggressive");
    case SensitivityLevel::conservative: return QStringLiteral("conservative");
    case SensitivityLevel::standard: break;
    }
    return QStringLiteral("standard");
}

// The two orders meet by name, not by number.
qint64 wireCode(SensitivityLevel level) {
    switch (level) {
    case SensitivityLevel::aggressive: return qint64(SensorSensitivity::aggressive);
    case SensitivityLevel::conservative: return qint64(SensorSensitivity::conservative);
    case SensitivityLevel::standard: break;
    }
    return qint64(SensorSensitivity::standard);
}

SensitivityLevel fromWireCode(qint64 code) {
    switch (code) {
    case qint64(SensorSensitivity::aggressive): return SensitivityLevel::aggressive;
    case qint64(SensorSensitivity::conservative): return SensitivityLevel::conservative;
    // Covers the standard code as well as unknown ones. A level read from an unknown code
    // therefore goes back as the standard code if it is saved.
    default: return SensitivityLevel::standard;
    }
}

} // namespace sensitivity
