#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>

// Refreshes the access token periodically while the tool runs; a refresh that
// shows the session is over logs the dealer out. Held by the application root.
class TokenHeartbeat : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPeriod{600000};

    explicit TokenHeartbeat(std::chrono::milliseconds period = defaultPeriod, QObject* parent = nullptr);
    ~TokenHeartbeat() override;

    // Restarts the periodic timer; the first tick comes one period later.
    void start();
    void stop();
    bool isActive() const { return _timer.isActive(); }

    // One tick; never throws.
    QCoro::Task<void> heartbeatTick();

signals:
    void tickFinished();

private:
    QCoro::Task<void> runTick();
    QTimer _timer;
};
