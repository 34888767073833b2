#pragma once
// The longest stall of the event loop while a benchmark runs: a precise
// ticker that notes the largest time between two of its ticks, from start()
// to stop(), on the wall clock and in the thread's own CPU time (which a
// machine busy with other work does not stretch).

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>

class LoopStallMeter {
public:
    explicit LoopStallMeter(int intervalMs) {
        _ticker.setTimerType(Qt::PreciseTimer);
        _ticker.setInterval(intervalMs);
        QObject::connect(&_ticker, &QTimer::timeout, [this] { note(); });
    }
    void start() {
        _longestMs = 0;
        _longestCpuMs = 0;
        _sinceTick.start();
        _cpuAtTick = threadCpuMs();
        _ticker.start();
    }
    // Counts the gap up to now as well.
    void stop() {
        note();
        _ticker.stop();
    }
    qint64 longestMs() const { return _longestMs; }
    double longestCpuMs() const { return _longestCpuMs; }

private:
    static double threadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }
    void note() {
        _longestMs = std::max(_longestMs, _sinceTick.elapsed());
        _sinceTick.start();
        const double cpu = threadCpuMs();
        _longestCpuMs = std::max(_longestCpuMs, cpu - _cpuAtTick);
        _cpuAtTick = cpu;
    }

    QTimer _ticker;
    QElapsedTimer _sinceTick;
    qint64 _longestMs = 0;
    double _cpuAtTick = 0;
    double _longestCpuMs = 0;
};
