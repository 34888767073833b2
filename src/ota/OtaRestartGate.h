#pragma once

#include "core/StateNotifier.h"
#include "vehicle/VehicleTarget.h"

#include <QString>
#include <optional>

// Set from the reboot after a successful flash until the vehicle is back, the
// wait ends or the firmware page closes; while set no authentication prompt opens.
ValueNotifier<bool>& otaRestartGate();
// The business SN to reconnect to after that reboot; read once and cleared by
// the vehicle authentication.
ValueNotifier<std::optional<QString>>& otaReconnectSnProvider();
// The flashed vehicle handed back at the end of the wait: the connection it
// came back as (with that SN), or after a time-out its serial alone (the
// connection the reboot went to when a twin stayed beside it), so that the
// flow takes the flashed vehicle when several are plugged in and treats any
// other as a vehicle of its own; read once and cleared with the SN.
ValueNotifier<std::optional<DeviceInstance>>& otaReconnectInstanceProvider();
