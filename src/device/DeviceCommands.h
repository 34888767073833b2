#pragma once

#include "vehicle/VehicleTarget.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

class AdbClient;

// How long a failed run watches the device list before it counts as not sent.
struct DeviceCommandTimings {
    // A vehicle going down can stay listed for a moment after its shell is cut.
    std::chrono::milliseconds leaveWait{5000};
    std::chrono::milliseconds listPause{250};
};

// The Detail tab's two commands to a vehicle over adb, to the link's
// connection (its transport id) only. A connection that is not listed online
// gets no command, whatever is listed under its serial. A run that fails because the reboot cut its
// own shell counts as sent once the vehicle leaves the list; one after which
// it stays listed for the whole watch did not reach it.
class DeviceCommands {
public:
    explicit DeviceCommands(AdbClient& adb);

    static DeviceCommandTimings& timings();

    // True when the command was sent.
    QCoro::Task<bool> reboot(DeviceInstance vehicle);
    QCoro::Task<bool> factoryReset(DeviceInstance vehicle);

    static const QString eraseScript;

private:
    QCoro::Task<bool> send(DeviceInstance vehicle, QStringList arguments);
    QCoro::Task<bool> online(DeviceInstance vehicle);
    // True once the connection has left the list (or is no longer usable) within the watch.
    QCoro::Task<bool> leavesTheList(DeviceInstance vehicle);
    AdbClient& _adb;
};
