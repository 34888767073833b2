/*
 * Reduces one history reply to its total, the index it answers for and at most one record.
 */
#include "diagnostics/FaultHistoryViewStateReading.h"

namespace faulthistoryreading {

FaultHistoryReply readReply(const Json& data) {
    FaultHistoryReply reply;
    reply.total = json::optInt(data, "total_count").value_or(0);
    reply.currentIndex = json::optInt(data, "current_index");
    // A count of 0 ends the fetch before any record is looked at.
    if (reply.total == 0) return reply;
    if (const std::optional<Json> fault = json::optObject(data, "fault")) {
        const qint64 code = json::optInt(*fault, "error_code").value_or(0);
        const qint64 start = json::optInt(*fault, "start_time").value_or(0);
        const qint64 end = json::optInt(*fault, "end_time").value_or(0);
        const qint64 count = json::optInt(*fault, "count").value_or(1);
        // A code without a table row leaves the record empty, but total and currentIndex are still
        // returned, so the caller's loop can step past it.
        if (const FaultCodeInfo* info = faultCodeInfo(code))
            reply.record = FaultHistoryRecord{code, faultTimeFromSeconds(start), faultTimeFromSeconds(end), count, info};
    }
    return reply;
}

} // namespace faulthistoryreading
