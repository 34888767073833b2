// The reading rule of the tab's reply, apart from the page so that it builds
// on its own.
#include "settings/reverse/ReverseSpeedLimitTabState.h"

#include <algorithm>

double ReverseSpeedLimitTabState::readScale(const Json& data) {
    return std::clamp(json::optDouble(data, "cur_scale").value_or(1.0), 0.0, 1.0);
}
