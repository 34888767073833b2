#pragma once

#include "vehicle/AdbDevice.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// Memory use and processor load of a vehicle, in the order they were found.
using SystemInfo = QList<std::pair<QString, QString>>;

// The readers of adb's outputs: the device list and the two commands of the
// system information.
namespace adboutputs {

// The parser of `adb devices -l` output.
QList<AdbDevice> parseDeviceList(const QString& output);
// The entries of the system information from the outputs of
// "cat /proc/meminfo" and top (none: the command failed).
SystemInfo parseSystemInfo(const std::optional<QString>& meminfo, const std::optional<QString>& top);
// "{key: value, ...}" for the log.
QString systemInfoText(const SystemInfo& info);

} // namespace adboutputs
