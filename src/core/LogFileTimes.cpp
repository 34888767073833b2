/*
 * Converts between Qt strings and native file system paths, and reads modification times as whole
 * microseconds.
 */
#include "core/LogFileTimes.h"

#include <QFile>
#include <chrono>

namespace fs = std::filesystem;

namespace logfiles {

fs::path toFsPath(const QString& path) {
#ifdef Q_OS_WIN
    // Native paths are wide strings on Windows and bytes elsewhere; each branch uses the native
    // form, so no character passes through a narrower encoding.
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFsPath(const fs::path& p) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(p.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
#endif
}

qint64 modifiedMicros(const fs::path& p) {
    const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
    // Converted to the system clock first, because the file clock's epoch is left to the
    // implementation. floor rounds down before 1970 too.
    return std::chrono::floor<std::chrono::microseconds>(sys).time_since_epoch().count();
}

std::optional<qint64> modifiedMicrosIfAny(const QString& path) {
    try {
        return modifiedMicros(toFsPath(path));
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

} // namespace logfiles
