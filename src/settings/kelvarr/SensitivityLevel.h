#pragma once

#include <QString>
#include <QtGlobal>

// The smart-passage sensor sensitivity in the order of the screen; the index
// is what the tab and its page pass between them, the name what the usage
// event carries.
enum class SensitivityLevel { aggressive = 0, standard = 1, conservative = 2 };

// The same level as the vehicle's dealer service codes it ("mode").
enum class SensorSensitivity { standard = 0, conservative = 1, aggressive = 2 };

namespace sensitivity {
inline constexpr SensitivityLevel defaultLevel = SensitivityLevel::standard;

// The index clamped to 0..2.
SensitivityLevel levelAt(qint64 index);
inline int indexOf(SensitivityLevel level) { return int(level); }
// "aggressive", "standard", "conservative".
QString eventName(SensitivityLevel level);
// The wire code of a level, and the level of a wire code (standard for a code
// the vehicle should not send).
qint64 wireCode(SensitivityLevel level);
SensitivityLevel fromWireCode(qint64 code);
} // namespace sensitivity
