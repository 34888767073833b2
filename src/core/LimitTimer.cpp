/*
 * Runs a single-shot timer against a steady-clock deadline and re-arms it until that deadline has
 * passed, unless an early end was asked for.
 */
#include "core/LimitTimer.h"

#include <algorithm>

LimitTimer::LimitTimer(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &LimitTimer::onTimeout);
}

void LimitTimer::start(std::chrono::milliseconds limit) {
    // Clears an earlier expireSoon(), which would otherwise let the new limit skip the deadline
    // check.
    _early = false;
    _deadline = std::chrono::steady_clock::now() + limit;
    _timer.start(std::max(limit, std::chrono::milliseconds(0)));
}

void LimitTimer::stop() { _timer.stop(); }

void LimitTimer::expireSoon() {
    _early = true;
    _timer.start(0);
}

void LimitTimer::onTimeout() {
    const auto now = std::chrono::steady_clock::now();
    if (!_early && now < _deadline) {
        // Rounded up: 0.3 ms left waits 1 ms, where truncation would give 0.
        _timer.start(std::chrono::ceil<std::chrono::milliseconds>(_deadline - now));
        return;
    }
    emit expired();
}
