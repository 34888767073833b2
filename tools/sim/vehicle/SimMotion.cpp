/*
 * Moves whole copies of one parameter set between two places in the domain state, so a scale set
 * to 800 without a save is gone after a reboot. The key list drives both the factory values and
 * the check of a set request: a key added to it becomes required in each request and starts at
 * 1000.
 */
#include "SimMotion.h"

namespace simmotion {

const std::vector<std::string>& keys() {
    static const std::vector<std::string> k = {
        "motion_mode",
        "sport_max_acc_linear_scale",   "sport_min_acc_linear_scale",
        "sport_max_acc_angular_scale",  "sport_min_acc_angular_scale",
        "comfort_max_acc_linear_scale", "comfort_min_acc_linear_scale",
        "comfort_max_acc_angular_scale", "comfort_min_acc_angular_scale",
    };
    return k;
}

Json factoryValues() {
    Json v = Json::object();
    for (const std::string& k : keys()) v[k] = k == "motion_mode" ? 0 : 1000;
    return v;
}

namespace {

SimSettingsReply refused() { return SimSettingsReply{3, "invalid params", Json::object()}; }

// All nine integers, keys 200 to 1200, the mode 0, 1 or the one it holds;
// anything else is refused with nothing applied.
SimSettingsReply set(Json& state, const Json& data) {
    if (!data.is_object()) return refused();
    // Still the values from before the request, since the first loop writes nothing; the mode
    // check below relies on that.
    const Json& active = state["active"];
    for (const std::string& k : keys()) {
        if (!data.contains(k) || !data[k].is_number_integer()) return refused();
        const qint64 v = data[k].get<qint64>();
        if (k == "motion_mode") {
            // A mode the vehicle already holds may be sent back: after a preset of mode 2, a
            // request with 2 passes and one with 3 is refused.
            const bool held = active.contains(k) && active[k].is_number_integer() && active[k].get<qint64>() == v;
            if (v != 0 && v != 1 && !held) return refused();
        } else if (v < 200 || v > 1200) {
            return refused();
        }
    }
    // Reached only once the whole list has passed, so a bad last key cannot leave half a request
    // applied. Keys outside the list are not copied.
    for (const std::string& k : keys()) state["active"][k] = data[k];
    return {};
}

} // namespace

SimSettingsDomain domain() {
    SimSettingsDomain d;
    d.name = "motion";
    d.initial = [] { return Json{{"active", factoryValues()}, {"persisted", factoryValues()}}; };
    d.commands["get_motion_params"] = [](Json& state, const Json&) {
        return SimSettingsReply{0, "success", state["active"]};
    };
    d.commands["set_motion_params"] = set;
    d.commands["save_motion_params"] = [](Json& state, const Json&) {
        state["persisted"] = state["active"];
        return SimSettingsReply{};
    };
    d.onReboot = [](Json& state) { state["active"] = state["persisted"]; };
    // Raw values as a vehicle might hold them (150, 1500, 1050, mode 2, keys
    // left out), in both copies.
    d.preset = [](Json& state, const Json& values) {
        // With both copies written, a reboot does not undo the preset.
        state["active"] = values;
        state["persisted"] = values;
    };
    return d;
}

} // namespace simmotion
