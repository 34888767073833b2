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

// "DeviceTcpState." + the value's name.
QString deviceTcpStateText(DeviceTcpState state);
