/*
 * Packs the log lines of a fault window into one zip. buildLogArchive sorts the files newest
 * first, has each one trimmed, then runs writeLogZip on a worker until the archive fits the limit,
 * dropping the last entry after each oversized attempt. That order is what makes the last entry
 * the oldest file, so nothing between the sort and the attempts may reorder the list. The trimmed
 * copies have to stay on disk through all attempts, because each attempt reads them again.
 */
#include "diagnostics/PcLogArchive.h"

#include "core/Clock.h"
#include "core/LogFileTimes.h"
#include "core/SimpleLogger.h"
#include "diagnostics/LogWindow.h"
#include "diagnostics/PcLogFiles.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <vector>

#include <openssl/crypto.h>
#include <zip.h>

namespace {

constexpr double mib = 1048576.0;

QString megabytes(qint64 bytes, int decimals) { return QString::number(double(bytes) / mib, 'f', decimals); }

// libzip takes UTF-8 names on Windows, the local encoding elsewhere.
QByteArray zipPath(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

QString zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a QString before zip_error_fini, which frees the text the error struct owns.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

void removeCopies(const QList<LogFileEntry>& entries) {
    for (const auto& e : entries) {
        // An entry can also point at the logger's own file, which must survive; only the flagged
        // copies are deleted.
        if (e.isTemporary) QFile::remove(e.file);
    }
}

} // namespace

ZipWriteResult writeLogZip(const QString& path, const QList<LogFileEntry>& entries) {
    ZipWriteResult result;
    int code = 0;
    zip_t* archive = zip_open(zipPath(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        result.error = QStringLiteral("无法创建压缩包: ") + path + QStringLiteral(" (") + zipErrorText(code) +
                       QLatin1Char(')');
        return result;
    }
    auto fail = [&](const QString& what) {
        // The text is read before zip_discard frees the archive it comes from. A failed zip_close
        // leaves the archive open, so that case can end here as well.
        result.error = what + QStringLiteral(" (") + QString::fromUtf8(zip_strerror(archive)) + QLatin1Char(')');
        zip_discard(archive);
        QFile::remove(path);
        return result;
    };
    for (const auto& entry : entries) {
        const QFileInfo info(entry.file);
        if (!info.exists()) continue;
        // The length now: a file the logger appends to is read only this far.
        const qint64 length = info.size();
        zip_source_t* source =
            zip_source_file(archive, zipPath(entry.file).constData(), 0, length > 0 ? length : -1);
        if (!source) return fail(QStringLiteral("无法读取日志文件: ") + entry.name);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // has to be freed here.
            zip_source_free(source);
            return fail(QStringLiteral("无法加入压缩包: ") + entry.name);
        }
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) < 0)
            return fail(QStringLiteral("无法设置压缩方式: ") + entry.name);
    }
    // libzip reads the sources and writes the data during the close, so the entries' files must
    // still exist at this point and the size is known only afterwards.
    if (zip_close(archive) < 0) return fail(QStringLiteral("压缩包写入失败: ") + path);
    result.size = QFileInfo(path).size();
    result.ok = true;
    return result;
}

QCoro::Task<QString> buildLogArchive(QStringList files, QDateTime faultDateTime, int beforeHours,
                                     QString temporaryFolder, PcLogOptions options) {
    // Read once, so the archive's name and the cap on the window's end come from the same moment.
    const qint64 now = options.clockRef().nowMicros();
    const QString archivePath =
        temporaryFolder + QStringLiteral("/dealer_logs_") + QString::number(now / 1000) + QStringLiteral(".zip");
    const LogWindow window = LogWindow::ofFault(faultDateTime, beforeHours, now);

    // Newest first; a file that vanished sorts last and is skipped below.
    std::vector<std::pair<QString, qint64>> byAge;
    for (const QString& f : files) byAge.emplace_back(f, logfiles::modifiedMicrosIfAny(f).value_or(std::numeric_limits<qint64>::min()));
    // Stable, so files with equal modification times keep the order the caller gave them.
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList ordered;
    for (const auto& [f, t] : byAge) ordered << f;

    // One file at a time: memory stays that of one file's lines whatever the
    // folder holds, and the worker is not what limits the time (the zip is).
    QList<LogFileEntry> entries;
    for (const QString& f : ordered) {
        if (!QFileInfo::exists(f)) continue;
        const std::optional<LogFileEntry> entry = co_await trimLogFileToWindow(f, window, temporaryFolder, options);
        if (entry) entries << *entry;
    }

    // Reached only when no file gave an entry, so no trimmed copy exists; the originals go in with
    // isTemporary false, which keeps removeCopies away from them.
    if (entries.isEmpty()) {
        SimpleLogger::warn(QStringLiteral("[LogReport] 时间窗口内无匹配日志行，回退使用原始文件"));
        for (const QString& f : ordered) {
            if (QFileInfo::exists(f)) entries << LogFileEntry{f, false, QFileInfo(f).fileName()};
        }
    }

    // The list entries shrinks as files are dropped; this copy still names them all, so the copies
    // of dropped files are deleted too.
    const QList<LogFileEntry> collected = entries;
    try {
        // Stays -1 when no attempt fits. With a 50 MB limit and three files whose zips come to 70,
        // 55 and 40 MB as the oldest go, the third attempt sets it, with one entry left.
        qint64 size = -1;
        for (int attempt = 0; attempt < options.maxAttempts; ++attempt) {
            const auto write = [archivePath, entries] {
                ZipWriteResult r = writeLogZip(archivePath, entries);
                // libzip draws its random names through OpenSSL, whose state for
                // this pool thread would otherwise outlive the task.
                OPENSSL_thread_stop();
                return r;
            };
            QFuture<ZipWriteResult> writing = QtConcurrent::run(write);
            const ZipWriteResult written = co_await writing;
            // Only an oversized archive is tried again; a write error ends the run of attempts at
            // once.
            if (!written.ok) throw PcLogError(written.error);
            if (written.size <= options.maxArchiveBytes) {
                size = written.size;
                break;
            }
            SimpleLogger::warn(QStringLiteral("[LogReport] 压缩包过大 (") + megabytes(written.size, 2) +
                               QStringLiteral(" MB > 50 MB), 移除最旧文件后重试..."));
            // Removed before the size check on the list, so neither the throw nor the next attempt
            // finds the oversized archive.
            QFile::remove(archivePath);
            if (entries.size() <= 1)
                throw PcLogError(QStringLiteral("单个日志文件过大 (") + megabytes(written.size, 1) +
                                 QStringLiteral(" MB)，无法上传"));
            const LogFileEntry oldest = entries.takeLast();
            SimpleLogger::info(QStringLiteral("[LogReport] 移除旧日志文件: ") + oldest.name);
        }
        if (size < 0) throw PcLogError(QStringLiteral("日志文件优化失败，请联系技术支持"));
        SimpleLogger::info(QStringLiteral("[LogReport] 日志压缩完成: ") + megabytes(size, 2) + QStringLiteral(" MB, 包含 ") +
                           QString::number(entries.size()) + QStringLiteral(" 个文件"));
    } catch (...) {
        removeCopies(collected);
        throw;
    }
    removeCopies(collected);
    co_return archivePath;
}
