#include "SimDiagnostics.h"

#include "SimVehicle.h"

namespace simdiagnostics {

std::optional<SimSettingsReply> handle(const SimVehicleSpec& vehicle, const std::string& cmd, const Json& data) {
    if (cmd == "get_fault_data") {
        const Json list = vehicle.activeFaults.is_array() ? vehicle.activeFaults : Json::array();
        return SimSettingsReply{0, "success", Json{{"fault_list", list}}};
    }
    if (cmd == "get_fault_history") {
        const Json history = vehicle.faultHistory.is_array() ? vehicle.faultHistory : Json::array();
        const qint64 index = data.is_object() && data.contains("index") && data["index"].is_number_integer()
                                 ? data["index"].get<qint64>()
                                 : 0;
        Json reply = Json::object();
        reply["total_count"] = history.size();
        reply["current_index"] = index;
        if (index >= 0 && index < qint64(history.size())) reply["fault"] = history[std::size_t(index)];
        return SimSettingsReply{0, "success", reply};
    }
    return std::nullopt;
}

Json demoActiveFaults(qint64 nowMs) {
    return Json::array({Json{{"code", 24}, {"timestamp", nowMs - 12 * 60 * 1000}},
                        Json{{"code", 30}, {"timestamp", nowMs - 3 * 3600 * 1000}}});
}

Json demoFaultHistory(qint64 nowSeconds) {
    const qint64 day = 86400;
    const auto record = [](qint64 code, qint64 start, qint64 end, qint64 count) {
        return Json{{"error_code", code}, {"start_time", start}, {"end_time", end}, {"count", count}};
    };
    return Json::array({
        record(24, nowSeconds - 720, 0, 1),                          // still active
        record(30, nowSeconds - 2 * day, nowSeconds - 2 * day + 900, 3),
        record(60, nowSeconds - 5 * day, nowSeconds - 5 * day + 3600, 1),
        record(10, nowSeconds - 9 * day, nowSeconds - 9 * day + 120, 1),
        record(81, nowSeconds - 20 * day, nowSeconds - 20 * day + 1800, 2),
    });
}

} // namespace simdiagnostics
