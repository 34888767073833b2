#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <stop_token>

// Waits d, never less (see LimitTimer), or until stop is requested, whichever
// comes first.
QCoro::Task<void> sleepUnlessStopped(std::chrono::milliseconds d, std::stop_token stop);
