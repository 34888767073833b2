#pragma once

#include <QString>
#include <optional>

// Why the vehicle refused an APN request, as its "detail_code" or
// "operation_detail_code" tells it.
enum class ApnDetailCode {
    ok = 0,
    invalidMessage = 1,
    unsupported = 2,
    invalidParams = 3,
    epochMismatch = 4,
    revisionConflict = 5,
    instanceMismatch = 6,
    simGenMismatch = 7,
    simNotReady = 8,
    notFound = 9,
    limitExceeded = 10,
    duplicate = 11,
    noPresetMatch = 12,
    modemApplyFailed = 13,
    verifyFailed = 14,
    persistenceFailed = 15,
    busy = 16,
    hwUnavailable = 17,
    resultUnknown = 18,
    internal = 19,
    unknown = -1,
};

namespace apndetail {
// unknown for a code outside the table and for no code.
ApnDetailCode fromCode(std::optional<qint64> code);
inline int code(ApnDetailCode detail) { return static_cast<int>(detail); }
// The value's own name: "revisionConflict".
QString name(ApnDetailCode detail);
} // namespace apndetail
