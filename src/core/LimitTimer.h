#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

// A single-shot time limit that never ends a wait before its time. It runs on
// a precise timer (a coarse one may fire up to 5 % early) and, when that fires,
// still looks at the monotonic clock and waits out whatever is left.
class LimitTimer : public QObject {
    Q_OBJECT
public:
    explicit LimitTimer(QObject* parent = nullptr);

    // (Re)starts the limit, counted from now.
    void start(std::chrono::milliseconds limit);
    void stop();
    bool isActive() const { return _timer.isActive(); }
    // Ends the wait on the next turn of the event loop, whatever is left (the
    // awaited event came, or the caller gave up).
    void expireSoon();

signals:
    void expired();

private:
    void onTimeout();

    QTimer _timer;
    std::chrono::steady_clock::time_point _deadline;
    bool _early = false;
};
