#pragma once

#include <QDateTime>

// The time span of a fault whose log lines are sent, in microseconds since
// the epoch, both ends included.
struct LogWindow {
    qint64 startMicros = 0;
    qint64 endMicros = 0;

    bool contains(qint64 micros) const { return micros >= startMicros && micros <= endMicros; }

    // From beforeHours before the fault to 30 minutes after it, or to now
    // when that is earlier.
    static LogWindow ofFault(const QDateTime& faultDateTime, int beforeHours, qint64 nowMicros);
};
