#pragma once

#include "core/StateNotifier.h"

#include <QString>
#include <optional>

// Set from the reboot after a successful flash until the vehicle is back, the
// wait ends or the firmware page closes; while set no authentication prompt opens.
ValueNotifier<bool>& otaRestartGate();
// The business SN to reconnect to after that reboot; read once and cleared by
// the vehicle authentication.
ValueNotifier<std::optional<QString>>& otaReconnectSnProvider();
// The adb serial the flash addressed, handed back at the end of the wait
// (with that SN when the vehicle came back, alone after a time-out) so that
// the flow takes the flashed vehicle when several are plugged in and treats
// any other as a vehicle of its own; read once and cleared with the SN.
ValueNotifier<std::optional<QString>>& otaReconnectSerialProvider();
