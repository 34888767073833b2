/*
 * Reads the system's wall and steady clocks in microseconds and converts to and from Qt's local
 * date-times. localNow() and nowMicros() build on the virtual now(), so a subclass that overrides
 * it drives them too.
 */
#include "core/Clock.h"

namespace {
using std::chrono::microseconds;
using std::chrono::milliseconds;

} // namespace

Clock::TimePoint Clock::now() const {
    return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

std::chrono::microseconds Clock::steadyNow() const {
    return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

QDateTime Clock::localNow() const { return toLocal(now()); }

qint64 Clock::nowMicros() const { return now().time_since_epoch().count(); }

// One microsecond before the epoch becomes -1 ms, not 0.
QDateTime Clock::toLocal(TimePoint t) {
    // Round towards the past so that instants before 1970 keep their millisecond.
    const auto ms = std::chrono::floor<milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

// extraMicros restores what QDateTime cannot hold: 1500 ms and 250 give 1,500,250 microseconds.
Clock::TimePoint Clock::fromLocal(const QDateTime& local, int extraMicros) {
    return TimePoint(microseconds(local.toMSecsSinceEpoch() * 1000 + extraMicros));
}

std::shared_ptr<Clock> Clock::makeDefaultInstance() { return std::make_shared<Clock>(); }
