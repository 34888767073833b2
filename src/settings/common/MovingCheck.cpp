#include "settings/common/MovingCheck.h"

#include "vehicle/DealerClient.h"

namespace settingscommon {
std::optional<double> movingSpeed(const DealerClient& dealer) {
    const double speed = dealer.latestStatus() ? dealer.latestStatus()->speed : 0.0;
    if (speed > 0) return speed; // false for a NaN too
    return std::nullopt;
}
} // namespace settingscommon
