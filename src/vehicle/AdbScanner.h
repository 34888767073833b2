#pragma once

#include "core/StateNotifier.h"
#include "vehicle/AdbDevice.h"

#include <QList>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

class AdbClient;

// Keeps the list of attached devices up to date: one read when made (once the
// start-up's first frames are drawn), then one every 3 s. Every read publishes
// a new list, changed or not, except one that adb did not answer within its
// time limit: that is no news, and the list stays; a tick that comes while a
// read runs is dropped.
class AdbScanner : public StateNotifier<QList<AdbDevice>> {
public:
    explicit AdbScanner(AdbClient& adb, std::chrono::milliseconds interval = std::chrono::seconds(3),
                        QObject* parent = nullptr);

    // Reads the list once unless a read runs; never throws.
    QCoro::Task<void> refresh();
    // Reads the list now, also while a tick's read runs, publishes it and
    // hands it back (empty on a failure, the list held when adb did not
    // answer in time); never throws. For a decision that must not rest on a
    // list up to one period old.
    QCoro::Task<QList<AdbDevice>> listNow();
    bool isBusy() const { return _busy; }

private:
    // Publishes a read unless one that started later was published first.
    void publish(quint64 read, QList<AdbDevice> devices);
    void noteUnanswered();

    AdbClient& _adb;
    QTimer _timer;
    bool _busy = false;
    quint64 _reads = 0;     // reads started
    quint64 _published = 0; // the read whose list is the state
    Subscription _startWait;
};

// The scanner of the current scope, made (and started) at first use.
AdbScanner& adbScannerProvider();
// The adb serial of the vehicle being authenticated or connected.
ValueNotifier<std::optional<QString>>& selectedDeviceSerialProvider();
// Raised by one to ask the frame to authenticate again; only changes matter.
ValueNotifier<int>& manualConnectTriggerProvider();
