#pragma once

#include "core/ReplaceableInstance.h"

#include <QDateTime>
#include <chrono>
#include <memory>

// Wall-clock time with microseconds. Injected wherever a test must drive
// time (day changes, file ages) without waiting; the process-wide clock is
// the real one unless replaced.
class Clock : public ReplaceableInstance<Clock> {
public:
    using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

    virtual ~Clock() = default;
    virtual TimePoint now() const;

    // Local date-time of now(), millisecond precision (QDateTime's limit).
    QDateTime localNow() const;
    // Microseconds since the epoch.
    qint64 nowMicros() const;

    static QDateTime toLocal(TimePoint t);
    static TimePoint fromLocal(const QDateTime& local, int extraMicros = 0);

private:
    friend class ReplaceableInstance<Clock>;
    static std::shared_ptr<Clock> makeDefaultInstance();
};

// A clock that stands still until told to move.
class ManualClock : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : _now(start) {}
    TimePoint now() const override { return _now; }
    void set(TimePoint t) { _now = t; }
    void advance(std::chrono::microseconds d) { _now += d; }

private:
    TimePoint _now;
};
