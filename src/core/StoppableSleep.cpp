/*
 * Suspends on a timer that a stop request can cut short.
 */
#include "core/StoppableSleep.h"

#include "core/LimitTimer.h"

#include <QCoro/QCoroSignal>

QCoro::Task<void> sleepUnlessStopped(std::chrono::milliseconds d, std::stop_token stop) {
    if (stop.stop_requested()) co_return;
    LimitTimer timer;
    timer.start(d);
    // Declared after timer, so it is unregistered before timer is destroyed.
    std::stop_callback onStop(stop, [&timer] { timer.expireSoon(); });
    co_await qCoro(&timer, &LimitTimer::expired);
}
