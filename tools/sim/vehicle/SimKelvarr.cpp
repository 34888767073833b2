/*
 * Fills in a settings domain whose handlers all work on the one Json state passed to them. A
 * setter checks its input before it writes, so a refused request leaves the state as it was, while
 * a preset writes what it is given unchecked. The getters therefore have to cope with missing keys
 * and odd types, which they do by copying raw Json.
 */
#include "SimKelvarr.h"

namespace simkelvarr {

namespace {

SimSettingsReply refused() { return SimSettingsReply{3, "invalid params", Json::object()}; }

// An integer within lo..hi under key, else nothing.
std::optional<qint64> integerIn(const Json& data, const char* key, qint64 lo, qint64 hi) {
    // The type is tested before the value is read, so 12.5 or "12" gives nothing instead of being
    // converted.
    if (!data.is_object() || !data.contains(key) || !data[key].is_number_integer()) return std::nullopt;
    const qint64 v = data[key].get<qint64>();
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Only the keys the state holds, raw as a preset left them.
Json pick(const Json& state, const char* stateKey, const char* replyKey) {
    Json data = Json::object();
    if (state.contains(stateKey)) data[replyKey] = state[stateKey];
    return data;
}

} // namespace

SimSettingsDomain domain() {
    SimSettingsDomain d;
    d.name = "kelvarr";
    d.initial = [] { return Json{{"configured_distance_cm", 10}, {"active_distance_cm", 10}, {"mode", 0}}; };
    // Answers the active distance: after a set of 15 on the factory state this still says 10 until
    // a reboot.
    d.commands["get_foot_extension_distance"] = [](Json& state, const Json&) {
        return SimSettingsReply{0, "success", pick(state, "active_distance_cm", "distance_cm")};
    };
    d.commands["set_foot_extension_distance"] = [](Json& state, const Json& data) {
        const std::optional<qint64> v = integerIn(data, "distance_cm", 0, 20);
        if (!v) return refused();
        state["configured_distance_cm"] = *v;
        return SimSettingsReply{};
    };
    d.commands["get_safety_mode"] = [](Json& state, const Json&) {
        return SimSettingsReply{0, "success", pick(state, "mode", "mode")};
    };
    d.commands["set_safety_mode"] = [](Json& state, const Json& data) {
        const std::optional<qint64> v = integerIn(data, "mode", 0, 2);
        if (!v) return refused();
        state["mode"] = *v;
        return SimSettingsReply{};
    };
    d.onReboot = [](Json& state) {
        // A configured 15 over an active 10 makes both 15. With no configured distance the active
        // one is dropped too, so the getter leaves its key out.
        if (state.contains("configured_distance_cm"))
            state["active_distance_cm"] = state["configured_distance_cm"];
        else
            state.erase("active_distance_cm");
    };
    // Raw values as a vehicle might report them ({"distance_cm": 25 | -3 |
    // "12" | 12.5, "mode": 7}); a key left out is absent from the reply.
    d.preset = [](Json& state, const Json& values) {
        // Starting from an empty object keeps earlier values from showing through for keys the
        // preset leaves out.
        state = Json::object();
        if (values.contains("distance_cm")) {
            state["configured_distance_cm"] = values["distance_cm"];
            state["active_distance_cm"] = values["distance_cm"];
        }
        if (values.contains("mode")) state["mode"] = values["mode"];
    };
    return d;
}

} // namespace simkelvarr
