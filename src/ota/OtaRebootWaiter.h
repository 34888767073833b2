#pragma once

#include "vehicle/VehicleTarget.h"

#include <QObject>
#include <QCoro/QCoroTask>
#include <QString>
#include <QTimer>
#include <optional>

class AdbClient;
struct AdbDevice;

// The reboot after a successful flash and the wait for the vehicle to come
// back on USB. It runs to its end once started, even when the success dialog
// or the firmware page goes: the flashed vehicle's notifier is always reset,
// the restart gate cleared and the connect trigger raised. The page and the
// dialog only hear about it through the signals.
//
// Ownership: made with new and without a parent (a parent that dies would end
// the wait half-way); it deletes itself (deleteLater) after handedBack, or
// right after rebootAfterFlash declined. Whoever shows it holds a QPointer.
// A started wait is never cancelled.
class OtaRebootWaiter : public QObject {
    Q_OBJECT
public:
    // dialogSerial: the serial D of the success dialog (the page's pending
    // reconnect SN when set, else the page serial). pendingReconnectSn: the
    // page's value when the wait starts.
    OtaRebootWaiter(QString dialogSerial, std::optional<QString> pendingReconnectSn, QObject* parent = nullptr);
    ~OtaRebootWaiter() override;

    // Sends the reboot and starts the wait. false: no safe target was found,
    // nothing was sent and no wait runs (the dialog leaves its rebooting state).
    // Runs once; a second call sends nothing and answers false.
    QCoro::Task<bool> rebootAfterFlash();
    // One tick of the wait; a tick while the previous device query runs is skipped.
    QCoro::Task<void> waitForVehicleTick();

    const QString& dialogSerial() const { return _dialogSerial; }
    std::optional<QString> target() const { return _target ? std::optional<QString>(_target->serial) : std::nullopt; }
    // The connection the reboot went to; the vehicle comes back under a new one.
    const std::optional<DeviceInstance>& targetInstance() const { return _target; }
    // The connection it came back as, once the wait saw it.
    const std::optional<DeviceInstance>& returnedInstance() const { return _returned; }
    int ticks() const { return _ticks; }
    bool waiting() const { return _timer.isActive(); }
    bool ended() const { return _ended; }

signals:
    // The vehicle is back (timedOut false) or the wait gave up; the dialog
    // closes and the page clears its selected package (and, when back, its
    // pending reconnect SN). Emitted once, before the gate clears.
    void finished(bool timedOut);
    // After the gate cleared and the connect trigger was raised.
    void handedBack();

private:
    QCoro::Task<void> finish(bool timedOut);

    QString _dialogSerial;
    std::optional<QString> _pendingReconnectSn;
    std::optional<DeviceInstance> _target;
    // Listed under the target's serial beside it when the reboot went out:
    // its twins, which staying plugged is no return of the flashed vehicle.
    QList<DeviceInstance> _twins;
    std::optional<DeviceInstance> _returned;
    void onTimer();

    QTimer _timer;
    int _ticks = 0;
    bool _tickRunning = false;
    bool _started = false;
    bool _ended = false;
};
