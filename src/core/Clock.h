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
    // Time since an arbitrary start that only moves forward: a wall clock set
    // back or forward does not move it. For waits and their deadlines.
    virtual std::chrono::microseconds steadyNow() const;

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

// A clock that stands still until told to move. advance() moves both times,
// set() only the wall clock (as a user or a time service setting it does).
class ManualClock : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : _now(start) {}
    TimePoint now() const override { return _now; }
    std::chrono::microseconds steadyNow() const override { return _steady; }
    void set(TimePoint t) { _now = t; }
    void advance(std::chrono::microseconds d) {
        _now += d;
        _steady += d;
    }

private:
    TimePoint _now;
    std::chrono::microseconds _steady{0};
};
