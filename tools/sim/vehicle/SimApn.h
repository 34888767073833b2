#pragma once

#include "SimSettingsStore.h"

// The APN configuration of the vehicle's modem: a config epoch (new on every
// boot), a revision (+1 per change), up to max_custom_count custom entries
// with ids from a counter that never reuses one, the selected APN and the
// effective one (which follows the selection after effective_delay_ms), the
// system preset's status and APN, the modem's hardware instance id and the
// SIM (generation, inserted, ready, valid). Every change is checked in a
// fixed order and refused with code 0 and a "detail_code".
//
// Control ops: "apn_sim_swap" (generation +1), "apn_modem_reset" (a new
// hardware instance id), "apn_change_elsewhere" (revision +1), "apn_sim"
// (inserted, ready, valid: the keys given), "apn_effective_delay" (ms).
namespace simapn {
SimSettingsDomain domain();
} // namespace simapn
