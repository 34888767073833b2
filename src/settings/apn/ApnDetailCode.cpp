/*
 * Turns the detail numbers of the vehicle's replies into enum values, and enum values into their
 * names, both by walking one constant table. A number normally goes through fromCode first, and
 * the value it gives can then go to name for an exception or log text. Neither function keeps
 * state or fails: what the table lacks comes out as unknown.
 */
#include "settings/apn/ApnDetailCode.h"

#include <array>

namespace apndetail {

namespace {
struct Row {
    ApnDetailCode detail;
    const char* name;
};
// A new enum value needs a row here and a larger count; without the row, fromCode reads its number
// as unknown and name prints "unknown" for it.
constexpr std::array<Row, 21> rows{{
    {ApnDetailCode::ok, "ok"},
    {ApnDetailCode::invalidMessage, "invalidMessage"},
    {ApnDetailCode::unsupported, "unsupported"},
    {ApnDetailCode::invalidParams, "invalidParams"},
    {ApnDetailCode::epochMismatch, "epochMismatch"},
    {ApnDetailCode::revisionConflict, "revisionConflict"},
    {ApnDetailCode::instanceMismatch, "instanceMismatch"},
    {ApnDetailCode::simGenMismatch, "simGenMismatch"},
    {ApnDetailCode::simNotReady, "simNotReady"},
    {ApnDetailCode::notFound, "notFound"},
    {ApnDetailCode::limitExceeded, "limitExceeded"},
    {ApnDetailCode::duplicate, "duplicate"},
    {ApnDetailCode::noPresetMatch, "noPresetMatch"},
    {ApnDetailCode::modemApplyFailed, "modemApplyFailed"},
    {ApnDetailCode::verifyFailed, "verifyFailed"},
    {ApnDetailCode::persistenceFailed, "persistenceFailed"},
    {ApnDetailCode::busy, "busy"},
    {ApnDetailCode::hwUnavailable, "hwUnavailable"},
    {ApnDetailCode::resultUnknown, "resultUnknown"},
    {ApnDetailCode::internal, "internal"},
    {ApnDetailCode::unknown, "unknown"},
}};
} // namespace

ApnDetailCode fromCode(std::optional<qint64> value) {
    if (!value) return ApnDetailCode::unknown;
    // 5 stops at revisionConflict; 20 and -1 match no row and reach the fallback below.
    for (const Row& r : rows)
        if (r.detail != ApnDetailCode::unknown && code(r.detail) == *value) return r.detail;
    return ApnDetailCode::unknown;
}

QString name(ApnDetailCode detail) {
    for (const Row& r : rows)
        if (r.detail == detail) return QString::fromLatin1(r.name);
    return QStringLiteral("unknown");
}

} // namespace apndetail
