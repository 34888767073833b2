/*
 * Simulates a vehicle's Wi-Fi on one Json state, which the command handlers read and change. Each
 * handler answers with a reply, and changes that take time travel in the reply's later list as
 * functions that get the state again when they run. In between, the state shows the halfway stage,
 * such as no connection while joining. Values are read through helpers with fallbacks, because a
 * preset can replace any key with any type. domain() ties the start state, handlers, preset and
 * status together.
 */
#include "SimWifi.h"

namespace simwifi {

Json defaultWorld() {
    // auth is a Json so that null can leave auth_type out altogether, which differs from 0.
    const auto net = [](const char* ssid, const char* bssid, Json auth, int rssi, int freq, const char* password) {
        Json n = Json{{"ssid", ssid}, {"bssid", bssid}};
        if (!auth.is_null()) n["auth_type"] = auth;
        n["rssi"] = rssi;
        n["freq"] = freq;
        n["password"] = password;
        return n;
    };
    // The list holds the odd cases on purpose-built entries: one SSID on two access points, an
    // empty SSID, and a network without auth_type.
    Json networks = Json::array({
        net("Workshop-2G", "a4:2b:b0:11:22:01", 3, -52, 2412, "workshop-2g-key"),
        net("Dravenly-Demo", "a4:2b:b0:11:22:02", 3, -61, 2462, "demo-wifi-2024"),
        net("Workshop-5G", "a4:2b:b0:11:22:03", 3, -30, 5180, "workshop-5g-key"),
        net("Guest-Open", "a4:2b:b0:11:22:04", 0, -45, 2437, ""),
        net("Office-WPA", "a4:2b:b0:11:22:05", 2, -70, 2422, "office-wpa-key"),
        net("Warehouse-WPA3", "a4:2b:b0:11:22:06", 8, -80, 2452, "warehouse-key"),
        net("Corp-Enterprise", "a4:2b:b0:11:22:07", 5, -58, 2417, ""),
        net("Far-Router", "a4:2b:b0:11:22:08", 4, -81, 2472, "far-router-key"),
        net("Mystery-AP", "a4:2b:b0:11:22:09", Json(), -66, 2447, ""),
        net("", "a4:2b:b0:11:22:0a", 3, -75, 2412, ""),
        net("Basement", "a4:2b:b0:11:22:0b", 4, -90, 2427, "basement-key"),
        net("Office-WPA", "a4:2b:b0:11:22:0c", 2, -77, 2412, "office-wpa-key"),
    });
    return Json{{"networks", networks},
                {"saved", Json::array({Json{{"ssid", "Office-WPA"}}, Json{{"ssid", "Workshop-2G"}}})},
                {"connected", "Workshop-2G"},
                {"cellular", true},
                {"scan_delay_ms", 1500},
                {"join_delay_ms", 2000},
                {"drop_delay_ms", 1000},
                {"wrong_password_code", 0},
                {"empty_scans", 0}};
}

namespace {

// A fraction such as 1500.0 is not an integer to Json and gives the fallback, as a missing key
// does.
int intOf(const Json& state, const char* key, int fallback) {
    return state.contains(key) && state[key].is_number_integer() ? state[key].get<int>() : fallback;
}

// Null, a missing key and another type all read as empty text, so a "connected" of null means no
// network.
std::string textOf(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) && obj[key].is_string() ? obj[key].get<std::string>() : std::string();
}

// A list of the state; empty when a preset left it out or gave another type.
const Json& listOf(const Json& state, const char* key) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json empty = Json::array();
    return state.contains(key) && state[key].is_array() ? state[key] : empty;
}

// The first match wins when an SSID is listed twice. The pointer leads into state and holds until
// "networks" is changed.
const Json* findNetwork(const Json& state, const std::string& ssid) {
    for (const Json& n : listOf(state, "networks"))
        if (textOf(n, "ssid") == ssid) return &n;
    return nullptr;
}

bool isSaved(const Json& state, const std::string& ssid) {
    for (const Json& s : listOf(state, "saved"))
        if (textOf(s, "ssid") == ssid) return true;
    return false;
}

SimSettingsReply scan(Json& state, const Json&) {
    SimSettingsReply r;
    r.delayMs = intOf(state, "scan_delay_ms", 1500);
    Json list = Json::array();
    if (intOf(state, "empty_scans", 0) > 0) {
        // Counts down once per scan: with 2, two scans come back empty and the third has the list.
        // The delay is the same either way.
        state["empty_scans"] = intOf(state, "empty_scans", 0) - 1;
    } else {
        // Copies each entry, so erasing the password leaves the state's own intact for join to
        // compare. Entries that are not objects are skipped first, since erasing by key throws on
        // them.
        for (Json n : listOf(state, "networks")) {
            if (!n.is_object()) continue;
            n.erase("password");
            list.push_back(std::move(n));
        }
    }
    r.data = Json{{"wifi_list", list}};
    return r;
}

SimSettingsReply savedList(Json& state, const Json&) {
    const std::string connected = textOf(state, "connected");
    Json list = Json::array();
    for (const Json& s : listOf(state, "saved")) {
        const std::string ssid = textOf(s, "ssid");
        // The check for empty keeps a saved entry without an SSID from showing as connected while
        // there is no connection.
        list.push_back(Json{{"ssid", ssid}, {"is_connected", !connected.empty() && ssid == connected ? 1 : 0}});
    }
    return SimSettingsReply{0, "success", Json{{"wifi_list", list}}};
}

// Checks run from unseen network to unsupported auth to password, and each failure returns before
// the state is touched, so the present connection survives it.
SimSettingsReply join(Json& state, const Json& data) {
    const std::string ssid = textOf(data, "ssid");
    const Json* network = findNetwork(state, ssid);
    if (!network) return {}; // the vehicle tries, and never gets there
    if (network->contains("auth_type") && (*network)["auth_type"] == 5) return SimSettingsReply{-5, "not supported", Json::object()};
    // A missing password reads as empty, which is what an open network expects.
    if (textOf(data, "password") != textOf(*network, "password")) {
        const int code = intOf(state, "wrong_password_code", 0);
        // With the default code 0 a wrong password is answered as success; that nothing joins
        // shows in the status alone.
        return SimSettingsReply{code, code == 0 ? "success" : "wifi config failed", Json::object()};
    }
    // The vehicle leaves the network it is on to try the new one (the same
    // one included) and is on it join_delay_ms later.
    state["connected"] = nullptr;
    SimSettingsReply r;
    // ssid is captured by value because the function runs after join has returned.
    r.later.push_back({intOf(state, "join_delay_ms", 2000), [ssid](Json& s) {
                           s["connected"] = ssid;
                           if (isSaved(s, ssid)) return;
                           // A copy, since listOf gives a constant reference, possibly to the
                           // shared empty list.
                           Json saved = listOf(s, "saved");
                           saved.push_back(Json{{"ssid", ssid}});
                           s["saved"] = saved;
                       }});
    return r;
}

// Takes out every saved entry with this SSID at once; the connection itself ends later, if it was
// to this network.
SimSettingsReply remove(Json& state, const Json& data) {
    const std::string ssid = textOf(data, "ssid");
    if (!isSaved(state, ssid)) return SimSettingsReply{1, "not found", Json::object()};
    Json kept = Json::array();
    for (const Json& s : listOf(state, "saved"))
        if (textOf(s, "ssid") != ssid) kept.push_back(s);
    state["saved"] = kept;
    SimSettingsReply r;
    if (textOf(state, "connected") == ssid)
        r.later.push_back({intOf(state, "drop_delay_ms", 1000), [ssid](Json& s) {
                               // Tested again because the vehicle may have moved to another
                               // network during the delay, and that one must stay connected.
                               if (textOf(s, "connected") == ssid) s["connected"] = nullptr;
                           }});
    return r;
}

} // namespace

SimSettingsDomain domain() {
    SimSettingsDomain d;
    d.name = "wifi";
    d.initial = defaultWorld;
    d.commands["scan_wifi"] = scan;
    d.commands["get_saved_wifi_list"] = savedList;
    d.commands["start_config_network"] = join;
    d.commands["delete_saved_wifi"] = remove;
    d.preset = [](Json& state, const Json& values) {
        // Replaces whole top-level values without merging: a preset of "saved" swaps the entire
        // list, and keys it does not name stay.
        for (const auto& [k, v] : values.items()) state[k] = v;
    };
    d.status = [](const Json& state) {
        const bool wifi = !textOf(state, "connected").empty();
        // Anything but a plain true, a missing key included, counts as no cellular.
        const bool cellular = state.contains("cellular") && state["cellular"] == true;
        return Json{{"network_type", (wifi ? 1 : 0) + (cellular ? 2 : 0)}};
    };
    return d;
}

} // namespace simwifi
