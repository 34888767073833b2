#pragma once

#include "core/Json.h"
#include "diagnostics/FaultCodeTable.h"

#include <QDateTime>
#include <optional>

// One kept record of the vehicle's fault history.
struct FaultHistoryRecord {
    qint64 code = 0;
    std::optional<QDateTime> startTime;
    std::optional<QDateTime> endTime; // none: still active
    qint64 count = 1;
    const FaultCodeInfo* info = nullptr;
};

// One "get_fault_history" reply's data: the count, the index the vehicle
// answered for, and its record when it has one of a known code.
struct FaultHistoryReply {
    qint64 total = 0;
    std::optional<qint64> currentIndex;
    std::optional<FaultHistoryRecord> record;
};

// The reading rule of one "get_fault_history" reply.
namespace faulthistoryreading {

// json::TypeError for a value of another type.
FaultHistoryReply readReply(const Json& data);

} // namespace faulthistoryreading
