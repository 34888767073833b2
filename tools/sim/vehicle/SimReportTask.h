#pragma once

#include "SimSettingsStore.h"

// The vehicle's side of an issue report: "control_report_task" asks it to
// pack and upload its logs for a cloud task. A well-formed request is
// accepted with code 0 and kept, as sent, under "tasks"; anything else is
// refused with code 3 and nothing kept.
namespace simreporttask {
SimSettingsDomain domain();
} // namespace simreporttask
