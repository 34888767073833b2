#pragma once

#include "SimSettingsStore.h"

// The motion parameters: an active copy that "get_motion_params" answers and
// "set_motion_params" changes, and a persisted copy that "save_motion_params"
// writes and a reboot restores. Each copy holds "motion_mode" and the eight
// "<mode>_<param>_scale" keys, 0 and 1000 from the factory.
namespace simmotion {
SimSettingsDomain domain();
Json factoryValues();
// The nine keys in the order the tool sends them.
const std::vector<std::string>& keys();
} // namespace simmotion
