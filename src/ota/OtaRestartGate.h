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
