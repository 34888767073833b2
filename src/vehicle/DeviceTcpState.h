#pragma once

#include <QString>

// State of the link to a vehicle; the order is part of the interface.
enum class DeviceTcpState {
    disconnected,
    authenticating,
    connecting,
    connected,
    shellOnly,
    failed,
    unauthorized,
};

// A vehicle is linked: through its dealer service, or through its shell only.
constexpr bool isLinkUp(DeviceTcpState state) {
    return state == DeviceTcpState::connected || state == DeviceTcpState::shellOnly;
}

// "DeviceTcpState." + the value's name.
QString deviceTcpStateText(DeviceTcpState state);
