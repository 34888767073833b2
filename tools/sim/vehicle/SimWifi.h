#pragma once

#include "SimSettingsStore.h"

// The vehicle's Wi-Fi world: the networks around it ({ssid, bssid, auth_type,
// rssi, freq, password}, keys may be left out), its saved networks
// ([{ssid}]), the one it is connected to (none: null), whether it has cellular
// data, and how its commands behave:
// - "scan_wifi" answers after "scan_delay_ms" (1500), with an empty list while
//   "empty_scans" (0) counts down;
// - "start_config_network" with the right password answers 0, leaves the
//   network the vehicle is on at once and "join_delay_ms" (2000) later moves
//   it to that network (the same one too) and saves it; a wrong password answers "wrong_password_code" (0, or -3) and changes
//   nothing; auth 5 is -5 "not supported"; an SSID it cannot see answers 0 and
//   never joins;
// - "delete_saved_wifi" of an SSID not saved is 1 "not found"; removing the
//   connected network drops Wi-Fi "drop_delay_ms" (1000) later.
// "network_type" of the pushed status is Wi-Fi 1 plus cellular 2. A preset
// replaces the keys it names. Passwords never leave the state.
namespace simwifi {
SimSettingsDomain domain();
Json defaultWorld();
} // namespace simwifi
