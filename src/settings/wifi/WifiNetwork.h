#pragma once

#include "core/Json.h"

#include <QList>
#include <QString>
#include <exception>
#include <optional>

// One network of the vehicle's scan, as "scan_wifi" lists it.
struct WifiNetwork {
    QString ssid;
    qint64 authType = 255; // 0: no password
    qint64 rssi = -100;    // dBm
    qint64 freq = 0;       // MHz

    // Throws json::TypeError for a present value of another type (a "bssid"
    // that is no text included) and for an entry that is no object.
    static WifiNetwork fromJson(const Json& entry);

    // The vehicle joins only 2.4 GHz networks with a password of a kind it
    // accepts; the signal does not count here.
    bool isUsable() const;
    // 3 from -55 dBm, 2 from -70, 1 from -80, else 0.
    int signalLevel() const;
    // Shown grey and never joined: not usable, or too weak.
    bool isGreyed() const;
    bool isFiveGhz() const { return freq >= 5000; }
    bool hasLock() const { return authType != 0; }

    bool operator==(const WifiNetwork&) const = default;
};

namespace wifinetworks {
// The scan's networks: those without an SSID dropped, usable ones first, each
// group strongest first. A "wifi_list" that is absent or null is empty; one that
// is no list, or a wrong-typed entry, throws json::TypeError.
QList<WifiNetwork> fromScan(const Json& data);
// Usable before the others, then by rssi, strongest first.
void sort(QList<WifiNetwork>& networks);
// The SSID of the first saved network marked connected, none without one;
// json::TypeError for a wrong-typed "is_connected" or "ssid" on the way.
std::optional<QString> connectedSsid(const Json& data);
// The technician's text for a join the vehicle refused (or that never got to Wi-Fi).
QString describeWifiConfigError(qint64 code, const QString& message);
// How a failure is shown on this tab: its text form without a leading "Exception: ".
QString stripExceptionPrefix(const std::exception& error);
} // namespace wifinetworks
