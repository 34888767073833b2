#pragma once

#include <QString>

// Who the connected vehicle is; each text empty when unknown. sn is the serial
// the dealer service reports, or the adb serial on firmware without it.
struct DeviceIdentity {
    QString sn;
    QString model;
    QString version;
    QString region;

    bool operator==(const DeviceIdentity&) const = default;
};
