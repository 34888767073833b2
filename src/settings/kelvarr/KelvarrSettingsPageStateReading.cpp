// The reading rules of the tab's two replies, apart from the page so that
// they build on their own.
#include "settings/kelvarr/KelvarrSettingsPageState.h"

#include "settings/kelvarr/SensitivityLevel.h"

#include <algorithm>

qint64 KelvarrSettingsPageState::readDistance(const Json& data) {
    return std::clamp<qint64>(json::optInt(data, "distance_cm").value_or(defaultDistance), 0, 20);
}

qint64 KelvarrSettingsPageState::readLevelIndex(const Json& data, qint64* mode) {
    const qint64 code = json::optInt(data, "mode").value_or(0);
    if (mode) *mode = code;
    return sensitivity::indexOf(sensitivity::fromWireCode(code));
}
