#pragma once

#include "SimSettingsStore.h"

// The smart-passage settings: a configured and an active foot extension
// distance (10 cm from the factory) and the sensor safety mode (0). A new
// distance goes into the configured one and becomes active on a reboot; the
// mode applies at once.
namespace simkelvarr {
SimSettingsDomain domain();
} // namespace simkelvarr
