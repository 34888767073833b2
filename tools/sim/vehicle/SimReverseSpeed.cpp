/*
 * Keeps one number in the domain state, taken from "scale" in a set request and answered as
 * "cur_scale". There is no reboot step, so a set value outlasts a reboot.
 */
#include "SimReverseSpeed.h"

namespace simreversespeed {

SimSettingsDomain domain() {
    SimSettingsDomain d;
    d.name = "reverse_speed";
    d.initial = [] { return Json{{"cur_scale", 1.0}}; };
    d.commands["get_reverse_vel_scale"] = [](Json& state, const Json&) {
        Json data = Json::object();
        if (state.contains("cur_scale")) data["cur_scale"] = state["cur_scale"];
        return SimSettingsReply{0, "success", data};
    };
    d.commands["set_reverse_vel_scale"] = [](Json& state, const Json& data) {
        if (!data.is_object() || !data.contains("scale") || !data["scale"].is_number())
            return SimSettingsReply{3, "invalid params", Json::object()};
        const double v = data["scale"].get<double>();
        // The negated range also refuses NaN, for which both comparisons are false.
        if (!(v >= 0.5 && v <= 1.0)) return SimSettingsReply{3, "invalid params", Json::object()};
        // Stores the Json value as sent, so an integer 1 is answered as 1 and not as 1.0.
        state["cur_scale"] = data["scale"];
        return SimSettingsReply{};
    };
    // Raw values ({"cur_scale": 0.3 | 1.3 | 1 | "x"}); left out: absent.
    d.preset = [](Json& state, const Json& values) {
        state = Json::object();
        if (values.contains("cur_scale")) state["cur_scale"] = values["cur_scale"];
    };
    return d;
}

} // namespace simreversespeed
