/*
 * Fetches the three values of the restart sequence from the current ProviderScope, each under its
 * own key, so that their users meet through the scope and need no reference to each other.
 */
#include "ota/OtaRestartGate.h"

#include "core/ProviderScope.h"

// Starts as false: no restart is under way until a caller sets it.
ValueNotifier<bool>& otaRestartGate() {
    return ProviderScope::current().obtain<ValueNotifier<bool>>(
        QStringLiteral("otaRestartGate"), [] { return std::make_unique<ValueNotifier<bool>>(false); });
}

ValueNotifier<std::optional<QString>>& otaReconnectSnProvider() {
    return ProviderScope::current().obtain<ValueNotifier<std::optional<QString>>>(QStringLiteral("otaReconnectSn"));
}

ValueNotifier<std::optional<DeviceInstance>>& otaReconnectInstanceProvider() {
    return ProviderScope::current().obtain<ValueNotifier<std::optional<DeviceInstance>>>(
        QStringLiteral("otaReconnectInstance"));
}
