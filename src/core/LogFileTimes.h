#pragma once

#include <QString>
#include <filesystem>
#include <optional>

// Native paths and modification times of log files, for the logger's own
// cleanup and for the log report alike.
namespace logfiles {

std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);
// Modification time in microseconds since the epoch; throws std::filesystem::filesystem_error.
qint64 modifiedMicros(const std::filesystem::path& path);
// The same, none when it cannot be read.
std::optional<qint64> modifiedMicrosIfAny(const QString& path);

} // namespace logfiles
