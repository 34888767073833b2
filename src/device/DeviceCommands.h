#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class AdbClient;

// The Detail tab's two commands to a vehicle over adb. A vehicle that is not
// listed online gets no command. A run that fails while the vehicle is still
// listed did not reach it; one after which it has left the list counts as
// sent, since the reboot cuts its own shell.
class DeviceCommands {
public:
    explicit DeviceCommands(AdbClient& adb);

    // True when the command was sent.
    QCoro::Task<bool> reboot(QString serial);
    QCoro::Task<bool> factoryReset(QString serial);

    static const QString eraseScript;

private:
    QCoro::Task<bool> send(QString serial, QStringList arguments);
    AdbClient& _adb;
};
