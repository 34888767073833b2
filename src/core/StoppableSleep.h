#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <stop_token>

// Waits d on a precise timer (a coarse one may fire up to 5 % early), or
// until stop is requested, whichever comes first.
QCoro::Task<void> sleepUnlessStopped(std::chrono::milliseconds d, std::stop_token stop);
