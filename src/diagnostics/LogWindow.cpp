/*
 * Turns a fault time in milliseconds into a microsecond span whose end, unlike its start, is
 * capped at nowMicros.
 */
#include "diagnostics/LogWindow.h"

#include <algorithm>

LogWindow LogWindow::ofFault(const QDateTime& faultDateTime, int beforeHours, qint64 nowMicros) {
    constexpr qint64 hour = 3600LL * 1000000;
    const qint64 fault = faultDateTime.toMSecsSinceEpoch() * 1000;
    return LogWindow{fault - qint64(beforeHours) * hour, std::min(fault + hour / 2, nowMicros)};
}
