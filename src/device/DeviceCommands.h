#pragma once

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

// The Detail tab's two commands to a vehicle over adb. A vehicle that is not
// listed online gets no command. A run that fails because the reboot cut its
// own shell counts as sent once the vehicle leaves the list; one after which
// it stays listed for the whole watch did not reach it.
class DeviceCommands {
public:
    explicit DeviceCommands(AdbClient& adb);

    static DeviceCommandTimings& timings();

    // True when the command was sent.
    QCoro::Task<bool> reboot(QString serial);
    QCoro::Task<bool> factoryReset(QString serial);

    static const QString eraseScript;

private:
    QCoro::Task<bool> send(QString serial, QStringList arguments);
    // True once serial has left the list (or is no longer usable) within the watch.
    QCoro::Task<bool> leavesTheList(QString serial);
    AdbClient& _adb;
};
