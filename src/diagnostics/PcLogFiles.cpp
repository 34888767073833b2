/*
 * Picks the log files that may matter for a fault and cuts each to the window. collectPcLogFilesIn
 * judges by name and modification time alone, so it can let through a file in which trimLogFile
 * then finds no line to keep. trimLogFile reads in blocks, splits them into lines, decides on each
 * line by its stamp or the last one before it, and writes the kept lines through CopyWriter. The
 * two coroutines run this blocking work through QtConcurrent on values copied into their lambdas.
 */
#include "diagnostics/PcLogFiles.h"

#include "core/ErrorText.h"
#include "core/Clock.h"
#include "core/LogFileTimes.h"
#include "core/SimpleLogger.h"
#include "diagnostics/LogStampReader.h"
#include "diagnostics/Utf8Check.h"

#include <QCoro/QCoroFuture>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr qint64 dayMicros = 24LL * 3600 * 1000000;

// Local midnight of the "yyyy-MM-dd" a name begins with, when it is a real date.
std::optional<qint64> dayOfName(const QString& name) {
    if (name.size() < 10) return std::nullopt;
    for (int i = 0; i < 10; ++i) {
        const QChar c = name[i];
        const bool dash = i == 4 || i == 7;
        if (dash ? c != QLatin1Char('-') : (c < QLatin1Char('0') || c > QLatin1Char('9'))) return std::nullopt;
    }
    // Digits and dashes in the right places are not enough: "2024-02-31.log" gets this far, is
    // refused by isValid, and is then judged as an undated name.
    const QDate date(name.left(4).toInt(), name.mid(5, 2).toInt(), name.mid(8, 2).toInt());
    if (!date.isValid()) return std::nullopt;
    return date.startOfDay().toMSecsSinceEpoch() * 1000;
}

// A dated file counts when its day overlaps the window, or when it was modified after the window's
// start although its day ended earlier. For a window from 00:10 to 02:00 on May 2, the file of May
// 1 fails the first test, as its day ends at 00:00, but passes the second if modified at 00:30. A
// day that begins at or after the window's end fails both.
bool mayHoldWindow(const QString& name, qint64 modified, LogWindow w) {
    if (const auto day = dayOfName(name)) {
        return (*day + dayMicros > w.startMicros && *day < w.endMicros) ||
               (modified > w.startMicros && *day < w.endMicros);
    }
    return modified > w.startMicros;
}

} // namespace

QStringList collectPcLogFilesIn(const QString& folder, LogWindow window) {
    QStringList files;
    try {
        const fs::path dir = logfiles::toFsPath(folder);
        if (!fs::is_directory(dir)) return {};
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const QString path = logfiles::fromFsPath(entry.path());
            // The comparison is case-sensitive, so a name ending in ".LOG" is passed over.
            if (!path.endsWith(QLatin1String(".log"))) continue;
            const QString name = logfiles::fromFsPath(entry.path().filename());
            if (mayHoldWindow(name, logfiles::modifiedMicros(entry.path()), window)) files << path;
        }
    } catch (...) {
        // An exception at one entry drops the names gathered so far: the caller gets an empty
        // list, not a partial one.
        return {};
    }
    return files;
}

QCoro::Task<QStringList> collectPcLogFiles(QDateTime faultDateTime, int beforeHours, PcLogOptions options) {
    const QString folder = options.logFolder();
    // Worked out before the worker starts, so the lambda carries plain values and uses neither the
    // options nor the clock on the other thread.
    const LogWindow window = LogWindow::ofFault(faultDateTime, beforeHours, options.clockRef().nowMicros());
    const auto list = [folder, window] { return collectPcLogFilesIn(folder, window); };
    QFuture<QStringList> listed = QtConcurrent::run(list);
    co_return co_await listed;
}

namespace {

// The copy, buffered here and written in large blocks; opened at the first kept line.
class CopyWriter {
public:
    explicit CopyWriter(QString path) : _file(std::move(path)) {}
    // Does not flush: when trimming throws, buffered bytes are dropped. A complete copy needs
    // close().
    ~CopyWriter() {
        if (_file.isOpen()) _file.close();
    }
    bool isOpen() const { return _file.isOpen(); }
    QString path() const { return _file.fileName(); }
    void open() {
        if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw PcLogError(QStringLiteral("无法写入裁剪文件: ") + _file.fileName() + QStringLiteral(" (") +
                             _file.errorString() + QLatin1Char(')'));
    }
    void append(const char* data, qsizetype n) {
        _buffer.append(data, n);
        if (_buffer.size() >= blockSize) flush();
    }
    void flush() {
        if (_buffer.isEmpty()) return;
        // A short write counts as a failure too, so a cut-off copy is not taken for a whole one.
        if (_file.write(_buffer) != _buffer.size())
            throw PcLogError(QStringLiteral("写入裁剪文件失败: ") + _file.fileName() + QStringLiteral(" (") +
                             _file.errorString() + QLatin1Char(')'));
        _buffer.clear();
    }
    void close() {
        flush();
        _file.close();
    }

private:
    static constexpr qsizetype blockSize = 1 << 20;
    QFile _file;
    QByteArray _buffer;
};

} // namespace

TrimResult trimLogFile(const QString& file, LogWindow window, const QString& temporaryFolder, qint64 copyMicros,
                       const std::function<void()>& sizeTaken) {
    const QString name = QFileInfo(file).fileName();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw PcLogError(QStringLiteral("无法读取日志文件: ") + file + QStringLiteral(" (") + in.errorString() +
                         QLatin1Char(')'));
    // The logger may append meanwhile: what lies beyond this length is not read.
    qint64 left = in.size();
    if (sizeTaken) sizeTaken();

    TrimResult result;
    CopyWriter copy(temporaryFolder + QStringLiteral("/trimmed_") + QString::number(copyMicros) +
                    QLatin1Char('_') + name);
    LogStampReader stamps;
    // Carried from line to line, so unstamped lines share the fate of the stamped line before
    // them.
    std::optional<qint64> lastStamp;
    bool anyStamp = false;

    auto takeLine = [&](const char* p, qsizetype n, bool terminated) {
        // Checked before the window test, so invalid text fails the file even on a line that would
        // not be kept.
        switch (utf8check::check(p, std::size_t(n))) {
        case utf8check::Result::valid: break;
        case utf8check::Result::incompleteAtEnd:
            // Without a newline, a character cut off after two of its three bytes drops the line
            // quietly; in a finished line the same bytes are an error.
            if (!terminated) return; // a line still being written
            [[fallthrough]];
        case utf8check::Result::invalid:
            throw PcLogError(QStringLiteral("日志文件不是有效的 UTF-8 文本: ") + name);
        }
        ++result.linesRead;
        bool keep;
        // For a window of 100 to 200 and lines stamped 50, none, 150, none, 250, none, the third
        // and fourth are kept. Unstamped lines ahead of the first stamp are dropped, as lastStamp
        // is still empty.
        if (const auto stamp = stamps.read(p, std::size_t(n))) {
            anyStamp = true;
            keep = window.contains(*stamp);
            lastStamp = stamp;
        } else {
            keep = lastStamp && window.contains(*lastStamp);
        }
        if (!keep) return;
        // Opened only for a line to keep, so a file without one leaves neither a copy nor a new
        // folder.
        if (!copy.isOpen()) {
            if (!QFileInfo::exists(temporaryFolder)) {
                if (!QDir().mkpath(temporaryFolder))
                    throw PcLogError(QStringLiteral("无法创建临时目录: ") + temporaryFolder);
                result.createdFolder = true;
            }
            copy.open();
        } else {
            // The newline goes between lines: three kept lines get two, and the copy ends without
            // one.
            copy.append("\n", 1);
        }
        copy.append(p, n);
        ++result.linesKept;
    };

    constexpr qsizetype chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    qsizetype filled = 0; // bytes of buffer in use: an unfinished line, then what was read
    while (left > 0) {
        // Also grows for a short carried-over line: with 300 KiB in use, a 1 MiB buffer becomes 1
        // MiB + 300 KiB, so a read always has room for a full chunk.
        if (buffer.size() - filled < chunk) buffer.resize(filled + chunk); // a line longer than the buffer
        const qint64 want = std::min<qint64>(left, buffer.size() - filled);
        const qint64 got = in.read(buffer.data() + filled, want);
        if (got < 0)
            throw PcLogError(QStringLiteral("读取日志文件失败: ") + file + QStringLiteral(" (") + in.errorString() +
                             QLatin1Char(')'));
        if (got == 0) break; // shrank meanwhile: take what there is
        left -= got;
        // Fetched anew in each round, because the resize above can move the bytes.
        const char* data = buffer.constData();
        // Bytes before this point were searched in an earlier round and hold no newline.
        const qsizetype scanFrom = filled;
        filled += got;
        qsizetype start = 0;
        const char* nl = static_cast<const char*>(std::memchr(data + scanFrom, '\n', std::size_t(filled - scanFrom)));
        while (nl) {
            const qsizetype at = nl - data;
            takeLine(data + start, at - start, true);
            start = at + 1;
            nl = static_cast<const char*>(std::memchr(data + start, '\n', std::size_t(filled - start)));
        }
        if (start > 0) {
            // The ranges can overlap, hence memmove. With 1000 bytes in use and the last line
            // starting at 900, 100 bytes move to the front and filled becomes 100.
            std::memmove(buffer.data(), buffer.constData() + start, std::size_t(filled - start));
            filled -= start;
        }
    }
    // Text after the last newline. A file that ends in a newline leaves nothing here, so no extra
    // empty line is counted.
    if (filled > 0) takeLine(buffer.constData(), filled, false);

    // With no stamp lastStamp was never set, so no line was kept and no copy opened; an empty file
    // ends here too.
    if (!anyStamp) {
        result.entry = LogFileEntry{file, false, name};
        return result;
    }
    if (result.linesKept == 0) return result;
    // Writes out what is still buffered and can throw, so the entry is made only after it.
    copy.close();
    result.entry = LogFileEntry{copy.path(), true, name};
    return result;
}

void logTrimResult(const QString& file, const QString& temporaryFolder, const TrimResult& result) {
    if (result.createdFolder) SimpleLogger::info(QStringLiteral("[LogReport] 创建临时目录: ") + temporaryFolder);
    if (!result.entry || !result.entry->isTemporary) return;
    SimpleLogger::info(QStringLiteral("[LogReport] 裁剪日志 ") + QFileInfo(file).fileName() + QStringLiteral(": ") +
                       QString::number(result.linesRead) + QStringLiteral(" 行 → ") +
                       QString::number(result.linesKept) + QStringLiteral(" 行"));
}

QCoro::Task<std::optional<LogFileEntry>> trimLogFileToWindow(QString file, LogWindow window, QString temporaryFolder,
                                                             PcLogOptions options) {
    const qint64 copyMicros = options.clockRef().nowMicros();
    // Exceptions do not cross QtConcurrent::run unless they are QExceptions: carried back as text.
    struct Outcome {
        TrimResult result;
        std::optional<QString> error;
    };
    const auto work = [file, window, temporaryFolder, copyMicros] {
        Outcome o;
        try {
            o.result = trimLogFile(file, window, temporaryFolder, copyMicros);
        } catch (const PcLogError& e) {
            o.error = e.message();
        } catch (const std::exception& e) {
            o.error = errortext::what(e);
        }
        return o;
    };
    QFuture<Outcome> running = QtConcurrent::run(work);
    const Outcome outcome = co_await running;
    // Thrown again on the awaiting side as PcLogError, whichever std::exception the worker caught.
    if (outcome.error) throw PcLogError(*outcome.error);
    logTrimResult(file, temporaryFolder, outcome.result);
    co_return outcome.result.entry;
}
