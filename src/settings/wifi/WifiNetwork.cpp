/*
 * Turns the vehicle's Wi-Fi replies into values the tab can list, and rates which networks it may
 * offer. fromScan reads the entries through fromJson and sorts them; connectedSsid searches the
 * saved list, which comes under the same key.
 */
#include "settings/wifi/WifiNetwork.h"

#include <algorithm>

WifiNetwork WifiNetwork::fromJson(const Json& entry) {
    if (!entry.is_object()) throw json::TypeError("wifi_list: expected object entries");
    WifiNetwork n;
    n.ssid = json::optString(entry, "ssid").value_or(QString());
    // Not kept, but a bssid of another type means the entry is not what we think.
    static_cast<void>(json::optString(entry, "bssid"));
    // Without "auth_type" the 255 fails isUsable, and without "rssi" the -100 gives level 0, so an
    // incomplete entry is greyed.
    n.authType = json::optInt(entry, "auth_type").value_or(255);
    n.rssi = json::optInt(entry, "rssi").value_or(-100);
    n.freq = json::optInt(entry, "freq").value_or(0);
    return n;
}

bool WifiNetwork::isUsable() const {
    return freq < 5000 && (authType == 2 || authType == 3 || authType == 4 || authType == 8);
}

int WifiNetwork::signalLevel() const {
    if (rssi >= -55) return 3;
    if (rssi >= -70) return 2;
    if (rssi >= -80) return 1;
    return 0;
}

bool WifiNetwork::isGreyed() const { return !isUsable() || signalLevel() == 0; }

namespace wifinetworks {

void sort(QList<WifiNetwork>& networks) {
    // Stable, so networks of equal rssi keep the vehicle's order.
    std::stable_sort(networks.begin(), networks.end(), [](const WifiNetwork& a, const WifiNetwork& b) {
        if (a.isUsable() != b.isUsable()) return a.isUsable();
        return a.rssi > b.rssi;
    });
}

QList<WifiNetwork> fromScan(const Json& data) {
    QList<WifiNetwork> out;
    const std::optional<Json> list = json::optArray(data, "wifi_list");
    if (list) {
        for (const Json& entry : *list) {
            WifiNetwork n = WifiNetwork::fromJson(entry);
            if (!n.ssid.isEmpty()) out.append(std::move(n));
        }
    }
    sort(out);
    return out;
}

std::optional<QString> connectedSsid(const Json& data) {
    const std::optional<Json> list = json::optArray(data, "wifi_list");
    if (!list) return std::nullopt;
    for (const Json& entry : *list) {
        // The first match ends the search, even if it carries no SSID; an entry without
        // "is_connected" does not match.
        if (json::optInt(entry, "is_connected") == 1) return json::optString(entry, "ssid");
    }
    return std::nullopt;
}

} // namespace wifinetworks
