#include "device/DeviceCommands.h"

#include "core/StoppableSleep.h"
#include "vehicle/AdbClient.h"

const QString DeviceCommands::eraseScript = QStringLiteral("/usr/bin/brantivox_erase_userdata.sh");

DeviceCommands::DeviceCommands(AdbClient& adb) : _adb(adb) {}

DeviceCommandTimings& DeviceCommands::timings() {
    static DeviceCommandTimings t;
    return t;
}

QCoro::Task<bool> DeviceCommands::reboot(QString serial) {
    const QStringList arguments{QStringLiteral("shell"), QStringLiteral("reboot")};
    const bool sent = co_await send(std::move(serial), arguments);
    co_return sent;
}

QCoro::Task<bool> DeviceCommands::factoryReset(QString serial) {
    const QStringList arguments{QStringLiteral("shell"), eraseScript};
    const bool sent = co_await send(std::move(serial), arguments);
    co_return sent;
}

QCoro::Task<bool> DeviceCommands::send(QString serial, QStringList arguments) {
    const bool online = co_await _adb.isDeviceOnline(serial);
    if (!online) co_return false;
    const std::optional<QString> output = co_await _adb.run(std::move(arguments), serial);
    if (output) co_return true;
    const bool left = co_await leavesTheList(std::move(serial));
    co_return left;
}

QCoro::Task<bool> DeviceCommands::leavesTheList(QString serial) {
    const DeviceCommandTimings t = timings();
    const auto deadline = std::chrono::steady_clock::now() + t.leaveWait;
    for (;;) {
        const bool listed = co_await _adb.isDeviceOnline(serial);
        if (!listed) co_return true;
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        co_await sleepUnlessStopped(t.listPause, {});
    }
}
