/*
 * Answers the two fault queries from the lists in the vehicle's spec and builds sample lists for
 * them. handle() only reads the spec and keeps no state between calls, so a client walks the
 * history by raising the index until it reaches total_count. Active faults carry milliseconds,
 * history records seconds.
 */
#include "SimDiagnostics.h"

#include "SimVehicle.h"
#include <iterator>

namespace simdiagnostics {

std::optional<SimSettingsReply> handle(const SimVehicleSpec& vehicle, const std::string& cmd, const Json& data) {
    if (cmd == "get_fault_data") {
        const Json list = vehicle.activeFaults.is_array() ? vehicle.activeFaults : Json::array();
        return SimSettingsReply{0, "success", Json{{"fault_list", list}}};
    }
    if (cmd == "get_fault_history") {
        // Read in place: a long history is asked record by record.
        static const Json none = Json::array();
        // Both branches are const lvalues, so the reference binds without copying the list; a
        // temporary Json::array() here would copy the whole history on each query.
        const Json& history = vehicle.faultHistory.is_array() ? vehicle.faultHistory : none;
        // A missing or non-integer index asks for record 0.
        const qint64 index = data.is_object() && data.contains("index") && data["index"].is_number_integer()
                                 ? data["index"].get<qint64>()
                                 : 0;
        Json reply = Json::object();
        reply["total_count"] = history.size();
        reply["current_index"] = index;
        // The sign is tested before the cast, since a negative index would become a huge
        // std::size_t. An index out of range is still echoed in the reply.
        if (index >= 0 && index < qint64(history.size())) reply["fault"] = history[std::size_t(index)];
        return SimSettingsReply{0, "success", reply};
    }
    return std::nullopt;
}

// Fault 24 starts 12 minutes back, which matches the 720 seconds of its open record in
// demoFaultHistory() when both get the same moment.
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

Json generatedFaultHistory(int count, qint64 nowSeconds) {
    static const int codes[] = {10, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 40, 50, 60, 70, 81, 100, 201};
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
        // Index 99 is the first without a start; as 99 % 7 is 1, it still has an end time.
        const qint64 start = i % 100 == 99 ? 0 : nowSeconds - 3600 * qint64(i + 1);
        const qint64 end = i % 7 == 0 ? 0 : nowSeconds - 3600 * qint64(i + 1) + 600;
        // The 21 codes repeat from index 21 on. As 21 is a multiple of 7, the records still active
        // carry only the codes 10, 26 and 40.
        out.push_back(Json{{"error_code", codes[std::size_t(i) % std::size(codes)]},
                           {"start_time", start},
                           {"end_time", end},
                           {"count", i % 5 == 0 ? 3 : 1}});
    }
    return out;
}

} // namespace simdiagnostics
