#pragma once

#include "SimSettingsStore.h"

// The reverse speed scale "cur_scale" (1.0 from the factory), a number 0.5 to
// 1.0 that applies at once.
namespace simreversespeed {
SimSettingsDomain domain();
} // namespace simreversespeed
