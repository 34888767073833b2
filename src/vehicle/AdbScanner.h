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
// a new list, changed or not; a tick that comes while a read runs is dropped.
class AdbScanner : public StateNotifier<QList<AdbDevice>> {
public:
    explicit AdbScanner(AdbClient& adb, std::chrono::milliseconds interval = std::chrono::seconds(3),
                        QObject* parent = nullptr);

    // Reads the list once unless a read runs; never throws.
    QCoro::Task<void> refresh();
    bool isBusy() const { return _busy; }

private:
    AdbClient& _adb;
    QTimer _timer;
    bool _busy = false;
    Subscription _startWait;
};

// The scanner of the current scope, made (and started) at first use.
AdbScanner& adbScannerProvider();
// The adb serial of the vehicle being authenticated or connected.
ValueNotifier<std::optional<QString>>& selectedDeviceSerialProvider();
// Raised by one to ask the frame to authenticate again; only changes matter.
ValueNotifier<int>& manualConnectTriggerProvider();
