/*
 * Turns a link state into its fixed text through a switch without a default, so compilers that
 * check enum switches can point out a state added later.
 */
#include "vehicle/DeviceTcpState.h"

QString deviceTcpStateText(DeviceTcpState state) {
    switch (state) {
    case DeviceTcpState::disconnected: return QStringLiteral("DeviceTcpState.disconnected");
    case DeviceTcpState::authenticating: return QStringLiteral("DeviceTcpState.authenticating");
    case DeviceTcpState::connecting: return QStringLiteral("DeviceTcpState.connecting");
    case DeviceTcpState::connected: return QStringLiteral("DeviceTcpState.connected");
    case DeviceTcpState::shellOnly: return QStringLiteral("DeviceTcpState.shellOnly");
    case DeviceTcpState::failed: return QStringLiteral("DeviceTcpState.failed");
    case DeviceTcpState::unauthorized: return QStringLiteral("DeviceTcpState.unauthorized");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return QStringLiteral("DeviceTcpState.unknown");
}
