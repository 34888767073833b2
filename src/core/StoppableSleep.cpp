#include "core/StoppableSleep.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

QCoro::Task<void> sleepUnlessStopped(std::chrono::milliseconds d, std::stop_token stop) {
    if (stop.stop_requested()) co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(d);
    std::stop_callback onStop(stop, [&timer] { timer.start(0); });
    co_await timer;
}
