#pragma once
// A wait for an outcome guards against a hang; it does not measure speed. A
// sanitizer build on a machine under full load takes over 10 s for one vehicle
// link (some twenty adb calls, the cloud's replies and the flow's own delays),
// so such waits are bounded near the flows' own limits instead of at Qt's 5 s.
// A test that asserts a time does so with a bound of its own.

#include "cloud/EventTracker.h"
#include "core/GuardedTask.h"

#include <QTest>

namespace outcomewait {
inline constexpr int kMs = 40000;

// Every task nobody awaits has ended: before a rig's peers go, a reply
// deleted unanswered would never resume its frame.
inline bool tasksEnded() {
    return QTest::qWaitFor([] { return guardedTasksRunning() == 0; }, kMs);
}
// The tracker holds no record being built or queued: the queue can be read.
inline bool recordsQueued(const EventTracker& tracker) {
    return QTest::qWaitFor([&tracker] { return tracker.tracksPending() == 0; }, kMs);
}
} // namespace outcomewait

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, outcomewait::kMs)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, outcomewait::kMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, outcomewait::kMs)
