/*
 * Sends a reboot or the erase script to one vehicle over adb and reports whether the command
 * counts as sent. Both go through send, which runs nothing unless the vehicle is listed online,
 * and falls back on leavesTheList when the run returns no output.
 */
#include "device/DeviceCommands.h"

#include "core/StoppableSleep.h"
#include "vehicle/AdbClient.h"

const QString DeviceCommands::eraseScript = QStringLiteral("/usr/bin/brantivox_erase_userdata.sh");

DeviceCommands::DeviceCommands(AdbClient& adb) : _adb(adb) {}

// Returned by reference, so a caller can change the waits for later commands.
DeviceCommandTimings& DeviceCommands::timings() {
    static DeviceCommandTimings t;
    return t;
}

QCoro::Task<bool> DeviceCommands::reboot(DeviceInstance vehicle) {
    const QStringList arguments{QStringLiteral("shell"), QStringLiteral("reboot")};
    const bool sent = co_await send(std::move(vehicle), arguments);
    co_return sent;
}

QCoro::Task<bool> DeviceCommands::factoryReset(DeviceInstance vehicle) {
    const QStringList arguments{QStringLiteral("shell"), eraseScript};
    const bool sent = co_await send(std::move(vehicle), arguments);
    co_return sent;
}

QCoro::Task<bool> DeviceCommands::online(DeviceInstance vehicle) {
    const QList<AdbDevice> devices = co_await _adb.listDevices();
    co_return VehicleTarget::present(devices, vehicle, VehicleTarget::Presence::online);
}

QCoro::Task<bool> DeviceCommands::send(DeviceInstance vehicle, QStringList arguments) {
    if (!vehicle.addressable()) co_return false;
    const bool there = co_await online(vehicle);
    if (!there) co_return false;
    const std::optional<QString> output = co_await _adb.run(std::move(arguments), vehicle);
    // An empty string is still a result; only nullopt leads to the wait below.
    if (output) co_return true;
    const bool left = co_await leavesTheList(std::move(vehicle));
    co_return left;
}

QCoro::Task<bool> DeviceCommands::leavesTheList(DeviceInstance vehicle) {
    const DeviceCommandTimings t = timings();
    const auto deadline = std::chrono::steady_clock::now() + t.leaveWait;
    for (;;) {
        const bool listed = co_await online(vehicle);
        if (!listed) co_return true;
        // Tested after the listing, so even a zero leaveWait gets one look at the list.
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        co_await sleepUnlessStopped(t.listPause, {});
    }
}
