/*
 * Checks a request field by field and stops at the first one that fails, naming it in the reply,
 * as in "invalid params: log_type". The integer fields are all checked for their type first, so
 * the later steps can read them directly. The domain has no reboot step, so kept tasks outlast a
 * reboot.
 */
#include "SimReportTask.h"

#include <regex>

namespace simreporttask {

namespace {

SimSettingsReply refused(const std::string& why) { return SimSettingsReply{3, "invalid params: " + why, Json::object()}; }

bool isInt(const Json& data, const char* key) { return data.contains(key) && data[key].is_number_integer(); }

SimSettingsReply control(Json& state, const Json& data) {
    if (!data.is_object()) return refused("data");
    for (const char* key : {"op_type", "log_type", "duration_min", "start_time", "end_time"})
        if (!isInt(data, key)) return refused(key);
    if (data["op_type"] != 1) return refused("op_type");
    // A mask of three bits, hence 1 to 7. Bit 4 admits adv_custom_paths below: they may come with
    // 5 (4 + 1) but not with 3.
    const qint64 types = data["log_type"].get<qint64>();
    if (types < 1 || types > 7) return refused("log_type");
    static const std::regex hex("^[0-9a-f]{32}$");
    if (!data.contains("task_id") || !data["task_id"].is_string() ||
        !std::regex_match(data["task_id"].get<std::string>(), hex))
        return refused("task_id");
    // The duration is in minutes and the times are in seconds: 30 needs an end_time exactly 1800
    // after start_time.
    if (data["end_time"].get<qint64>() - data["start_time"].get<qint64>() != data["duration_min"].get<qint64>() * 60)
        return refused("start_time");
    if (data.contains("adv_custom_paths")) {
        const Json& paths = data["adv_custom_paths"];
        if (!(types & 4) || !paths.is_array() || paths.empty()) return refused("adv_custom_paths");
        for (const Json& p : paths)
            if (!p.is_string()) return refused("adv_custom_paths");
    }
    // Nothing compares the task_id with those already kept, so a request sent twice is kept twice.
    state["tasks"].push_back(data);
    return {};
}

} // namespace

SimSettingsDomain domain() {
    SimSettingsDomain d;
    d.name = "report_task";
    d.initial = [] { return Json{{"tasks", Json::array()}}; };
    d.commands["control_report_task"] = control;
    return d;
}

} // namespace simreporttask
