#pragma once

#include <optional>

class DealerClient;

namespace settingscommon {
// The last pushed speed when it is above 0 (no status yet counts as 0): the
// settings tabs change nothing while the vehicle moves.
std::optional<double> movingSpeed(const DealerClient& dealer);
} // namespace settingscommon
