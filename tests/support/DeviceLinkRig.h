#pragma once
// The vehicle pages' rig: AuthFlowRig's simulators, scanner and connection
// manager, linked the way the frame links a vehicle (selected serial, then
// ConnectionNotifier.connect, the identity stored) without the frame's flow.

#include "AuthFlowRig.h"
#include "core/Locale.h"

struct DeviceLinkRig : AuthFlowRig {
    // Plugs the demo vehicle (dealer service, a push every 100 ms) and links it.
    bool linkDemo() {
        sim->plug(vehicle());
        return linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected);
    }
    // Plugs a vehicle without dealer service and links it.
    bool linkLegacy(const QString& serial, const QString& code) {
        sim->plug(otherVehicle(serial, code));
        return linkVehicle(serial, code, DeviceTcpState::shellOnly);
    }
    bool linkVehicle(const QString& serial, const QString& code, DeviceTcpState expected) {
        if (!scannedWith(serial)) return false;
        selectedDeviceSerialProvider().set(serial);
        ConnectionNotifier::ConfirmBleTakeover confirm = []() -> QCoro::Task<bool> { co_return true; };
        ConnectionNotifier::OnDeviceInfo store = [](const DeviceIdentity& identity) { currentDeviceProvider().set(identity); };
        QCoro::waitFor(connectionProvider().connect(serial, code, confirm, store));
        return connectionProvider().state() == expected;
    }
    // What the frame does when the link goes.
    void unlink() {
        connectionProvider().disconnect();
        selectedDeviceSerialProvider().set(std::nullopt);
        currentDeviceProvider().set(DeviceIdentity{});
    }
    bool scannedWith(const QString& serial) {
        return QTest::qWaitFor(
            [&] {
                for (const AdbDevice& d : adbScannerProvider().state())
                    if (d.serial == serial) return true;
                return false;
            },
            5000);
    }
    void setLanguage(const QString& language, const QString& country) {
        QCoro::waitFor(localeProvider().setLocale(AppLocale{language, country}));
    }
};
