#include "core/SimpleLogger.h"

#include "core/Clock.h"
#include "core/LogFileTimes.h"
#include "core/Paths.h"
#include "core/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The file lines go to, with the forms every append needs kept ready, so a
// line costs no path conversion.
struct Target {
    QString path;
    QString name;   // last path component: the day check compares its prefix
    QString folder;
    QByteArray native;
    // Length as last read from the file plus what was appended since; -1 when
    // not known. Re-read at least once a second and before every rotation.
    qint64 knownSize = -1;
    qint64 sizeReadAt = 0;

    bool empty() const { return path.isEmpty(); }
    void set(const QString& p) {
        path = p;
        knownSize = -1;
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        name = p.mid(slash + 1);
        folder = slash < 0 ? QString() : p.left(slash);
        native = QFile::encodeName(p);
    }
    void clear() { *this = Target{}; }
};

struct State {
    // Lines may also come from worker threads; the lock keeps each line (and
    // an error's group of lines) whole and in call order.
    std::recursive_mutex mutex;
    Clock* clock = nullptr;
    Paths* paths = nullptr;
    std::function<void(const QString&)> sink;
    Target current;
    std::optional<SimpleLogger::FileProblem> fileProblem;

    // Local-time conversions are cached: the date text for the local day the
    // last reading fell in, the "yyyy-MM-ddTHH:mm:ss" text for its second.
    qint64 dayStart = 0;
    qint64 dayEnd = 0; // exclusive; dayStart == dayEnd means nothing cached
    QString dayText;
    qint64 second = std::numeric_limits<qint64>::min();
    QString secondText;
};

State& state() {
    static State s;
    return s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

Clock& clock() {
    auto& s = state();
    return s.clock ? *s.clock : Clock::instance();
}

Paths& paths() {
    auto& s = state();
    return s.paths ? *s.paths : Paths::instance();
}

qint64 nowMicros() { return clock().nowMicros(); }

qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

QDateTime localAt(qint64 micros) { return Clock::toLocal(Clock::TimePoint(std::chrono::microseconds(micros))); }

// Local time in ISO-8601 without a zone: milliseconds always, the further
// three digits only when the sub-millisecond part is not zero.
void appendIso(QString& out, qint64 micros) {
    auto& s = state();
    const qint64 sec = floorDiv(micros, 1000000);
    if (sec != s.second) {
        const QDateTime local = localAt(sec * 1000000);
        const QDate d = local.date();
        const QTime t = local.time();
        QString text;
        text.reserve(19);
        timetext::appendDate(text, d);
        text += QLatin1Char('T');
        timetext::appendTime(text, t);
        s.secondText = text;
        s.second = sec;
    }
    const int rest = int(micros - sec * 1000000);
    out += s.secondText;
    out += QLatin1Char('.');
    timetext::appendDigits(out, rest / 1000, 3);
    if (rest % 1000 != 0) timetext::appendDigits(out, rest % 1000, 3);
}

QString isoText(qint64 micros) {
    QString out;
    out.reserve(26);
    appendIso(out, micros);
    return out;
}

// Date text of the local day: plain year, two-digit month and day.
const QString& dayText(qint64 micros) {
    auto& s = state();
    if (micros >= s.dayStart && micros < s.dayEnd) return s.dayText;
    const QDate d = localAt(micros).date();
    QString text;
    timetext::appendDate(text, d, 1);
    s.dayText = text;
    s.dayStart = d.startOfDay().toMSecsSinceEpoch() * 1000;
    s.dayEnd = d.addDays(1).startOfDay().toMSecsSinceEpoch() * 1000;
    if (micros < s.dayStart || micros >= s.dayEnd) s.dayStart = s.dayEnd = 0; // odd zone: do not cache
    return s.dayText;
}

void echo(const QString& text) {
    auto& s = state();
    if (s.sink) {
        s.sink(text);
        return;
    }
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The stamped line without its line end; message is already one line.
QString lineAt(const QString& level, const QString& message, qint64 micros) {
    QString line;
    line.reserve(32 + level.size() + message.size()); // "[" stamp "] [" level "] "
    line += QLatin1Char('[');
    appendIso(line, micros);
    line += QLatin1String("] [");
    line += level;
    line += QLatin1String("] ");
    line += message;
    return line;
}

// The console takes the line trimmed; it starts with its stamp, so only its
// end can hold white space.
void echoLine(const QString& line) {
    if (!line.isEmpty() && line.back().isSpace()) echo(line.trimmed());
    else echo(line);
}

bool needsEscape(char16_t u) {
    if (u >= 0x20 && u < 0x7f) return false;
    return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029 || (u >= 0x202a && u <= 0x202e) ||
           (u >= 0x2066 && u <= 0x2069);
}

// --- raw file access: open, (size), write, close, nothing buffered ---

QString osError(const char* what, const QString& path, int err) {
    return QString::fromLatin1(what) + QLatin1Char(' ') + path + QLatin1String(": ") + qt_error_string(err);
}

int openAppend(const Target& t) {
#ifdef Q_OS_WIN
    return ::_wopen(reinterpret_cast<const wchar_t*>(t.path.utf16()),
                    _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    int fd;
    do {
        fd = ::open(t.native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
#endif
}

int closeFile(int fd) {
#ifdef Q_OS_WIN
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

// The end offset is the length; cheaper than fstat, which newer C libraries
// route through a path lookup.
bool fileSize(int fd, qint64* size) {
#ifdef Q_OS_WIN
    const qint64 end = ::_lseeki64(fd, 0, SEEK_END);
#else
    const qint64 end = qint64(::lseek(fd, 0, SEEK_END));
#endif
    if (end < 0) return false;
    *size = end;
    return true;
}

// A full disk writes part of the bytes and then fails; *written says how many went.
bool writeAll(int fd, const QByteArray& bytes, qsizetype* written) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    *written = 0;
    while (left > 0) {
#ifdef Q_OS_WIN
        const int n = ::_write(fd, p, unsigned(std::min<qsizetype>(left, 1 << 30)));
#else
        const ssize_t n = ::write(fd, p, size_t(left));
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
        *written += n;
    }
    return true;
}

// Takes back what a failed write left of its bytes, so the next line starts
// on a line of its own rather than on half of this one.
void cutBack(int fd, qsizetype written) {
    if (written <= 0) return;
#ifdef Q_OS_WIN
    const qint64 end = ::_lseeki64(fd, 0, SEEK_END);
    if (end >= written) ::_chsize_s(fd, end - written);
#else
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end >= written) {
        int r;
        do {
            r = ::ftruncate(fd, end - off_t(written));
        } while (r < 0 && errno == EINTR);
    }
#endif
}

// Appends to an already opened file and closes it; the first failure wins.
// A failed append leaves the file as it was.
bool finishAppend(int fd, const Target& t, const QByteArray& bytes, QString* error) {
    qsizetype count = 0;
    const bool written = writeAll(fd, bytes, &count);
    const int writeErr = errno;
    if (!written) cutBack(fd, count);
    const bool closed = closeFile(fd) == 0;
    if (!written) {
        *error = osError("write", t.path, writeErr);
        return false;
    }
    if (!closed) {
        *error = osError("close", t.path, errno);
        return false;
    }
    return true;
}

bool appendBytes(const Target& t, const QByteArray& bytes, QString* error) {
    const int fd = openAppend(t);
    if (fd < 0) {
        *error = osError("open", t.path, errno);
        return false;
    }
    return finishAppend(fd, t, bytes, error);
}

// --- the log's own steps; all run with the lock held ---

// Takes the reading the day check of the same line used, so a rotation can
// never name a day the day check has not switched to.
void rotate(qint64 now) {
    auto& s = state();
    if (s.current.empty()) return;
    const QString folder = s.current.folder;
    const QString day = dayText(now);
    int n = 1;
    QString next;
    for (;; ++n) {
        next = folder + QLatin1Char('/') + day + QLatin1Char('_') + QString::number(n) + QLatin1String(".log");
        if (!QFileInfo::exists(next)) break;
    }
    s.current.set(next);
    const QString banner = QLatin1String("=== Log Rotated at ") + isoText(now) + QLatin1String(" (seq=") +
                           QString::number(n) + QLatin1String(", previous file exceeded ") + QString::number(10) +
                           QLatin1String(" MB) ===\n");
    QString error;
    if (appendBytes(s.current, banner.toUtf8(), &error))
        echo(QStringLiteral("🔄 日志文件已轮转: ") + s.current.name);
    else
        echo(QStringLiteral("⚠️ 日志轮转失败: ") + error);
}

void checkDayRollover(qint64 now) {
    auto& s = state();
    if (s.current.empty()) return;
    const QString& day = dayText(now);
    if (s.current.name.startsWith(day)) return; // continuation files of the day count as today's
    const QString fileName = day + QLatin1String(".log");
    s.current.set(s.current.folder + QLatin1Char('/') + fileName);
    const QString banner = QLatin1String("=== Day Rollover at ") + isoText(now) + QLatin1String(" ===\n");
    QString error;
    if (appendBytes(s.current, banner.toUtf8(), &error))
        echo(QStringLiteral("📅 日志跨天切换: ") + fileName);
    else
        echo(QStringLiteral("⚠️ 日志跨天切换写入失败: ") + error);
}

constexpr qint64 sizeRereadMicros = 1000000;

// Appends bytes (whole lines, each with its line end) at the reading now,
// which the line's stamp used too. Returns the failure, empty when written.
QString appendLine(const QByteArray& bytes, qint64 now) {
    auto& s = state();
    if (s.current.empty()) return {};
    checkDayRollover(now);
    QString error;
    // A length query per line would be one system call more than the append
    // itself; the length is tracked instead and read from the file when it is
    // unknown, a second old, or says the limit is passed (so another writer
    // or a truncation is seen within a second and never causes a rotation).
    int fd = openAppend(s.current);
    if (fd < 0) {
        error = osError("open", s.current.path, errno);
        echo(QStringLiteral("❌ Log write failed: ") + error);
        return error;
    }
    Target& t = s.current;
    if (t.knownSize < 0 || t.knownSize > SimpleLogger::rotateAboveBytes || now - t.sizeReadAt >= sizeRereadMicros ||
        now < t.sizeReadAt) {
        qint64 size = 0;
        if (!fileSize(fd, &size)) {
            const int err = errno;
            closeFile(fd);
            t.knownSize = -1;
            error = osError("seek", t.path, err);
            echo(QStringLiteral("❌ Log write failed: ") + error);
            return error;
        }
        t.knownSize = size;
        t.sizeReadAt = now;
    }
    if (t.knownSize > SimpleLogger::rotateAboveBytes) {
        closeFile(fd);
        rotate(now);
        if (!appendBytes(s.current, bytes, &error)) echo(QStringLiteral("❌ Log write failed: ") + error);
        return error;
    }
    if (finishAppend(fd, t, bytes, &error)) {
        t.knownSize += bytes.size();
    } else {
        t.knownSize = -1;
        echo(QStringLiteral("❌ Log write failed: ") + error);
    }
    return error;
}

// The line in UTF-8 with its line end, converted straight into one buffer of
// the largest size it can need (a line costs no second copy).
QByteArray fileBytes(QStringView text) {
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes(utf8.requiredSpace(text.size()) + 1, Qt::Uninitialized);
    char* end = utf8.appendToBuffer(bytes.data(), text);
    *end++ = '\n';
    bytes.truncate(end - bytes.constData());
    return bytes;
}

// To the console and the file; the standard output takes the file's bytes
// when trimming would change nothing.
void emitLine(const QString& line, qint64 now) {
    const QByteArray bytes = fileBytes(line);
    if (!state().sink && !(!line.isEmpty() && line.back().isSpace())) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    } else {
        echoLine(line);
    }
    appendLine(bytes, now);
}

// One clock reading per line: the stamp and the day check share it.
void write(const QString& level, const QString& message) {
    const qint64 now = nowMicros();
    emitLine(lineAt(level, SimpleLogger::oneLine(message), now), now);
}

// The first line stamped, the others as they are; each made one line.
void writeLines(const QString& level, const QStringList& lines) {
    QString message;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) message += QLatin1Char('\n');
        message += SimpleLogger::oneLine(lines[i]);
    }
    const qint64 now = nowMicros();
    emitLine(lineAt(level, message, now), now);
}

QString detailsLine(const QString& text) {
    return QLatin1String("  Error details: ") + SimpleLogger::oneLine(text) + QLatin1Char('\n');
}

QString logDirectoryOf(Paths& p) { return p.applicationSupportDir() + QLatin1String("/dealer_app_logs"); }

QString fromFsError(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

bool hasLogEnding(const fs::path& p) {
    const auto& native = p.native();
    static const fs::path::string_type ending = fs::path(".log").native();
    return native.size() >= ending.size() && native.compare(native.size() - ending.size(), ending.size(), ending) == 0;
}

struct LogFile {
    fs::path path;
    qint64 size;
    qint64 modified;
};

std::vector<LogFile> listLogFiles(const fs::path& folder) {
    std::vector<LogFile> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || !hasLogEnding(entry.path())) continue;
        files.push_back(LogFile{entry.path(), qint64(fs::file_size(entry.path())), logfiles::modifiedMicros(entry.path())});
    }
    // Listing order is the file system's; fix it so equal ages delete predictably.
    std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return a.path < b.path; });
    return files;
}

void cleanupOldLogs() {
    try {
        const fs::path folder = logfiles::toFsPath(logDirectoryOf(paths()));
        if (!fs::exists(folder)) return;
        const qint64 cutoff = nowMicros() - SimpleLogger::maxAgeMicros;
        int count = 0;
        qint64 freed = 0;
        for (const auto& f : listLogFiles(folder)) {
            if (f.modified < cutoff) {
                fs::remove(f.path);
                ++count;
                freed += f.size;
            }
        }
        auto files = listLogFiles(folder);
        qint64 total = 0;
        for (const auto& f : files) total += f.size;
        if (total > SimpleLogger::totalLimitBytes) {
            std::stable_sort(files.begin(), files.end(),
                             [](const LogFile& a, const LogFile& b) { return a.modified < b.modified; });
            for (const auto& f : files) {
                if (total <= SimpleLogger::totalLimitBytes) break;
                fs::remove(f.path);
                total -= f.size;
                ++count;
                freed += f.size;
            }
        }
        if (count > 0)
            echo(QStringLiteral("🗑️ 清理了 ") + QString::number(count) + QStringLiteral(" 个旧日志文件，释放 ") +
                 QString::number(double(freed) / 1024 / 1024, 'f', 2) + QStringLiteral(" MB"));
    } catch (const std::exception& e) {
        echo(QStringLiteral("⚠️ 日志清理失败: ") + fromFsError(e));
    } catch (...) {
        echo(QStringLiteral("⚠️ 日志清理失败: unknown error"));
    }
}

} // namespace

QCoro::Task<void> SimpleLogger::init() {
    Lock lock(state().mutex);
    QString folder;
    try {
        const QString support = paths().applicationSupportDir();
        // An empty answer would put the folder at the file-system root.
        if (support.isEmpty()) throw std::runtime_error("no application-support folder");
        folder = logDirectoryOf(paths());
        std::error_code ec;
        const fs::path native = logfiles::toFsPath(folder);
        fs::create_directories(native, ec);
        if (ec || !fs::is_directory(native)) {
            const QString reason = ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("not a folder");
            throw std::runtime_error(QStringLiteral("cannot create %1: %2").arg(folder, reason).toStdString());
        }
        const qint64 now = nowMicros();
        state().current.set(folder + QLatin1Char('/') + dayText(now) + QLatin1String(".log"));
        const QString failed =
            appendLine(fileBytes(QString(QLatin1String("=== App Started at ") + isoText(now) + QLatin1String(" ==="))), now);
        // The file stays chosen: a disk that frees up takes the later lines.
        if (!failed.isEmpty()) state().fileProblem = FileProblem{folder, failed};
        echo(QStringLiteral("✅ SimpleLogger initialized: ") + state().current.path);
        cleanupOldLogs();
    } catch (const std::exception& e) {
        const QString reason = QString::fromLocal8Bit(e.what());
        echo(QStringLiteral("❌ SimpleLogger init failed: ") + reason);
        if (state().current.empty())
            state().fileProblem = FileProblem{folder.isEmpty() ? paths().applicationSupportDir() : folder, reason};
    } catch (...) {
        echo(QStringLiteral("❌ SimpleLogger init failed: unknown error"));
        if (state().current.empty()) state().fileProblem = FileProblem{folder, QStringLiteral("unknown error")};
    }
    co_return;
}

void SimpleLogger::info(const QString& message) {
    Lock lock(state().mutex);
    write(QStringLiteral("INFO"), message);
}

void SimpleLogger::debug(const QString& message) {
    Lock lock(state().mutex);
    write(QStringLiteral("DEBUG"), message);
}

void SimpleLogger::warn(const QString& message) {
    Lock lock(state().mutex);
    write(QStringLiteral("WARN"), message);
}

void SimpleLogger::error(const QString& message, const std::optional<QString>& error,
                         const std::optional<QString>& stackTrace) {
    Lock lock(state().mutex);
    // One append for the whole group: a rotation or a day change between its
    // lines would put the details at the top of the next file, cut off from
    // the stamped line they belong to.
    const QString level = QStringLiteral("ERROR");
    const qint64 now = nowMicros();
    const QString first = lineAt(level, oneLine(message), now);
    echoLine(first);
    QString group = first + QLatin1Char('\n');
    if (error) group += detailsLine(*error);
    if (stackTrace) {
        const QString traceLine = lineAt(level, QStringLiteral("Stack trace:"), now);
        echoLine(traceLine);
        group += traceLine + QLatin1Char('\n');
        group += detailsLine(*stackTrace);
    }
    appendLine(group.toUtf8(), now);
}

void SimpleLogger::infoLines(const QStringList& lines) {
    Lock lock(state().mutex);
    writeLines(QStringLiteral("INFO"), lines);
}

void SimpleLogger::warnLines(const QStringList& lines) {
    Lock lock(state().mutex);
    writeLines(QStringLiteral("WARN"), lines);
}

QCoro::Task<QString> SimpleLogger::logDirectory() { co_return logDirectorySync(); }

QString SimpleLogger::logDirectorySync() {
    Lock lock(state().mutex);
    return logDirectoryOf(paths());
}

QString SimpleLogger::currentFile() {
    Lock lock(state().mutex);
    return state().current.path;
}

std::optional<SimpleLogger::FileProblem> SimpleLogger::fileProblem() {
    Lock lock(state().mutex);
    return state().fileProblem;
}

void SimpleLogger::setClock(Clock* c) {
    Lock lock(state().mutex);
    state().clock = c;
}

void SimpleLogger::setPaths(Paths* p) {
    Lock lock(state().mutex);
    state().paths = p;
}

void SimpleLogger::setConsoleSink(std::function<void(const QString&)> sink) {
    Lock lock(state().mutex);
    state().sink = std::move(sink);
}

std::function<void(const QString&)> SimpleLogger::consoleSink() {
    Lock lock(state().mutex);
    return state().sink;
}

// Back to a fresh process: no file, the real clock, folders and console.
void SimpleLogger::resetForTest() {
    auto& s = state();
    Lock lock(s.mutex);
    s.current.clear();
    s.fileProblem.reset();
    s.clock = nullptr;
    s.paths = nullptr;
    s.sink = nullptr;
    s.dayStart = s.dayEnd = 0;
    s.dayText.clear();
    s.second = std::numeric_limits<qint64>::min();
    s.secondText.clear();
}

QString SimpleLogger::formatLine(const QString& level, const QString& message) {
    Lock lock(state().mutex);
    return lineAt(level, oneLine(message), nowMicros()) + QLatin1Char('\n');
}

QString SimpleLogger::oneLine(const QString& outside) {
    // constData, not utf16: that one copies a literal's static data.
    const char16_t* const begin = reinterpret_cast<const char16_t*>(outside.constData());
    const char16_t* const end = begin + outside.size();
    const char16_t* p = begin;
    while (p != end && !needsEscape(*p)) ++p;
    if (p == end) return outside; // the usual case: shared, not copied
    QString out;
    out.reserve(outside.size() + 16);
    out.append(QStringView(begin, p));
    for (; p != end; ++p) {
        const char16_t u = *p;
        if (!needsEscape(u)) out += QChar(u);
        else if (u == '\n') out += QLatin1String("\\n");
        else if (u == '\r') out += QLatin1String("\\r");
        else if (u == '\t') out += QLatin1String("\\t");
        else out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

QString SimpleLogger::excerpt(const QString& outside, qsizetype maxChars) {
    if (outside.size() <= maxChars) return oneLine(outside);
    qsizetype cut = std::max<qsizetype>(maxChars, 0);
    if (cut > 0 && outside.at(cut - 1).isHighSurrogate()) --cut; // a character is kept whole or not at all
    return oneLine(outside.left(cut)) + QStringLiteral(" …(共 ") + QString::number(outside.size()) +
           QStringLiteral(" 字符)");
}

std::string SimpleLogger::excerpt(const std::string& outsideUtf8, qsizetype maxChars) {
    return excerpt(QString::fromStdString(outsideUtf8), maxChars).toStdString();
}
