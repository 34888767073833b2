// Collecting, trimming and packing the tool's own logs for an issue report,
// against a reference doing the same work with stock tools: mawk applying the
// same window and continuation rule, then "zip -6 -j" on its output. A
// generated, deterministic folder of realistic lines (files of at most 10 MiB
// in the logger's form, a 24 h window keeping about a third) is packed
// without upload; each side runs in a fresh child process for its peak RSS.
// Reports both wall times, their ratio, the peaks, the longest event-loop
// stall of the packing, and checks the archive's lines against mawk's output.
// Targets: ratio <= 1.2, peak < 64 MiB (also for --mib 400).
//
//   bench_log_pack [--mib N] [--keep]
#include "core/Clock.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"
#include "diagnostics/PcLogArchive.h"
#include "diagnostics/PcLogFiles.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

namespace {

constexpr qint64 mib = 1048576;
// Size at which generate() starts the next file of a day.
constexpr qint64 rotateAbove = 10 * mib;

QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime); }

// Three days in May (no clock change), the fault late on the middle one:
// the window is most of that day and the last 40 minutes of the one before.
const QDateTime kFault = local(2026, 5, 12, 23, 20);
constexpr int kBeforeHours = 24;
// Fixed like the fault time, so the window does not depend on the day the benchmark runs.
const QDateTime kNow = local(2026, 5, 14, 12, 0);
// generate() fills three days from here, 11 to 13 May, which puts a full day on either side of the
// fault's day.
const QDate kFirstDay(2026, 5, 11);

// Writes three fraction digits, or six if microseconds are wanted and not zero: a fraction of
// 123456 us ends in ".123456", one of 123000 us in ".123". The logs thus mix two stamp lengths,
// which the awk script has to bring to one width.
QString stampText(qint64 micros, bool withMicros) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
    QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (withMicros && micros % 1000 != 0) s += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
    return s;
}

// Lines of the kinds the tool writes: tags, Chinese texts, numbers, error
// details and stack traces, the odd long JSON body.
class LineMaker {
public:
    QByteArray next(qint64 micros) {
        // One draw from 0 to 99 picks the level: 70 in 100 INFO, 18 DEBUG, 8 WARN and 4 ERROR.
        const int kind = int(_rng() % 100);
        const bool withMicros = _rng() % 2 == 0;
        QByteArray level = kind < 70 ? "INFO" : kind < 88 ? "DEBUG" : kind < 96 ? "WARN" : "ERROR";
        QByteArray out = "[" + stampText(micros, withMicros).toUtf8() + "] [" + level + "] ";
        static const char* tags[] = {"[Auth]", "[ZuvApi]", "[Connection]", "[Dealer]", "[AdbClient]", "[ShellSession]",
                                     "[OTA]", "[LogReport]", "[埋点]"};
        static const char* texts[] = {"请求完成, status=200, cost=", "设备状态推送 battery=", "心跳刷新成功，耗时 ",
                                      "下发命令 get_speed seq=", "扫描到设备 ZUV-DEMO0000", "上传队列长度 "};
        out += tags[_rng() % 9];
        out += ' ';
        out += texts[_rng() % 6];
        out += QByteArray::number(quint64(_rng() % 100000));
        // Holds for 15 of the 100 values (0, 7, ... 98), so about one line in seven carries a long
        // body.
        if (kind % 7 == 0) {
            out += " body={\"cmd\":\"notify_status\",\"seq\":" + QByteArray::number(quint64(_rng() % 9999)) +
                   ",\"data\":{\"speed\":0.0,\"battery\":" + QByteArray::number(quint64(_rng() % 100)) +
                   ",\"network_type\":3,\"ble_connected\":false,\"total_mileage\":" +
                   QByteArray::number(quint64(_rng() % 10000000)) + "}}";
        }
        out += '\n';
        // The detail and stack lines have no stamp of their own. They exercise the continuation
        // rule: such a line is kept or dropped with the stamped line above it.
        if (level == "ERROR") {
            out += "  Error details: SocketException: Connection reset by peer (errno=" +
                   QByteArray::number(quint64(_rng() % 200)) + ")\n";
            if (_rng() % 2 == 0) out += "#0 DealerClient.request\n#1 ConnectionNotifier._probe\n#2 <async>\n";
        }
        return out;
    }

private:
    // The fixed seed gives each new LineMaker the same sequence of draws, in generate()'s sample
    // as well as in its real lines.
    std::mt19937_64 _rng{20260512};
};

// Call this only after the file's writer has closed it, as a later write would set the time anew.
// ReadWrite opens the file without truncating it.
void setModified(const QString& path, qint64 micros) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime), QFileDevice::FileModificationTime);
}

// About totalBytes over three days, in the logger's files and rotations.
void generate(const QString& folder, qint64 totalBytes) {
    LineMaker maker;
    const qint64 perDay = totalBytes / 3;
    // The spacing of the lines that fills each day with its share.
    qint64 sampled = 0;
    {
        LineMaker sample;
        for (int i = 0; i < 5000; ++i) sampled += sample.next(0).size();
    }
    const double averageLine = double(sampled) / 5000;
    for (int d = 0; d < 3; ++d) {
        const QDate day = kFirstDay.addDays(d);
        const qint64 dayStart = day.startOfDay().toMSecsSinceEpoch() * 1000;
        const qint64 dayMicros = 86400LL * 1000000;
        // Microseconds between lines that spread the day's bytes over 24 hours. With 200 MiB in
        // all, a day gets 69905066 bytes; at an average of 100 bytes a line, the gap is
        // 86400000000 * 100 / 69905066, about 123596 us.
        const qint64 gap = qint64(double(dayMicros) * averageLine / double(perDay));
        QString name = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
        QFile file(folder + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray buffer = "=== App Started at " + stampText(dayStart, false).toUtf8() + " ===\n";
        qint64 size = 0, written = 0, last = dayStart;
        int seq = 0;
        std::mt19937 jitter(uint32_t(d + 1));
        // Each step is gap / 2 plus a random part below gap, so it averages about one gap and time
        // moves forward: a gap of 1000 gives steps of 500 to 1499. The day ends at midnight or
        // once its share of bytes is written, whichever comes first.
        for (qint64 t = dayStart; t < dayStart + dayMicros && written < perDay; t += gap / 2 + qint64(jitter() % uint32_t(gap))) {
            // size counts bytes already written and buffer those still pending, so both are
            // needed. The check runs before a line is added, hence a file can pass the limit by at
            // most one record.
            if (size + buffer.size() > rotateAbove) {
                file.write(buffer);
                buffer.clear();
                file.close();
                // The closed file gets the time of its last line, not the time at which the
                // benchmark generated it.
                setModified(file.fileName(), last);
                // The first file of a day has no suffix; later ones are named like
                // 2026-05-11_1.log and 2026-05-11_2.log.
                name = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_%1.log").arg(++seq);
                file.setFileName(folder + QLatin1Char('/') + name);
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                size = 0;
                buffer = "=== Log Rotated at " + stampText(t, false).toUtf8() + " (seq=" + QByteArray::number(seq) +
                         ", previous file exceeded 10 MB) ===\n";
            }
            const QByteArray l = maker.next(t);
            buffer += l;
            written += l.size();
            last = t;
            // Writes in pieces of about 1 MiB, which keeps memory flat whatever the total size.
            if (buffer.size() > 1 << 20) {
                size += buffer.size();
                file.write(buffer);
                buffer.clear();
            }
        }
        file.write(buffer);
        file.close();
        setModified(file.fileName(), last);
    }
}

// peakKiB is ru_maxrss, which Linux gives in KiB. status is the exit code, or -1 if the child did
// not exit normally.
struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Forks, runs the command and waits for it. wait4 reports the usage of this child and the
// descendants it waited for, so neither the parent nor the other side enters the peak. For the
// shell command the peak is that of its largest single process, not a sum over mawk and zip.
ChildRun runChild(const QStringList& args) {
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<QByteArray> bytes;
        for (const auto& a : args) bytes.push_back(a.toLocal8Bit());
        // execvp wants a null-terminated array of writable strings. The pointers lead into bytes,
        // which therefore has to stay alive and unchanged until the exec.
        std::vector<char*> argv;
        for (auto& b : bytes) argv.push_back(b.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips exit handlers and stdio flushing, which would
        // otherwise print the parent's buffered output a second time; 127 is the shell's code for
        // a command not found.
        _exit(127);
    }
    ChildRun r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The arguments are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<QString> collectAndPack(QString tempDir, PcLogOptions options) {
    const QStringList files = co_await collectPcLogFiles(kFault, kBeforeHours, options);
    co_return co_await buildLogArchive(files, kFault, kBeforeHours, tempDir, options);
}

// The child that packs: the tool's own collect and build, an event loop
// watched for stalls. Prints the stall in ms and the archive's path.
int packChild(const QString& folder, const QString& tempDir) {
    SimpleLogger::setConsoleSink([](const QString&) {});
    PcLogOptions options;
    // The packing sees the benchmark's fixed "now" in place of today's date, matching the
    // generated logs.
    options.clock = std::make_shared<ManualClock>(Clock::fromLocal(kNow));
    options.logDirectory = folder;
    QElapsedTimer beat;
    qint64 longest = 0;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(2);
    beat.start();
    // Each tick measures the time since the one before. A blocked loop delays the tick, so the
    // longest gap shows the stall; it includes the 2 ms interval itself, and an idle loop reads
    // about 2 ms, not 0.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.nsecsElapsed());
        beat.restart();
    });
    watch.start();
    const QString archive = QCoro::waitFor(collectAndPack(tempDir, options));
    watch.stop();
    // Goes beside tempDir, not into it: for root/ours the file is root/stall_ms.txt, where
    // stallText() looks for it after the child has ended.
    QFile stall(QFileInfo(tempDir).absolutePath() + QStringLiteral("/stall_ms.txt"));
    if (!stall.open(QIODevice::WriteOnly)) return 1;
    stall.write(QByteArray::number(double(longest) / 1e6, 'f', 1));
    return archive.isEmpty() ? 1 : 0;
}

// Filters each log into a file of the same name under OUT. The first bracketed stamp in a line
// decides whether it lies within S and E; a line without one inherits the decision above it, and
// FNR == 1 resets that per file, so the unbracketed header line is dropped. Fractions are padded
// to six digits (".123" becomes ".123000"), which makes plain string comparison follow time order.
// The script must hold no single quote, because main wraps it in single quotes for the shell.
const char* kAwk = R"AWK(
FNR == 1 { inw = 0; n = split(FILENAME, parts, "/"); out = OUT "/" parts[n] }
{
    if (match($0, /\[[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9](\.[0-9]+)?\]/)) {
        t = substr($0, RSTART + 1, RLENGTH - 2)
        f = (length(t) > 19) ? substr(t, 21) : ""
        t = substr(t, 1, 19) "." substr(f "000000", 1, 6)
        inw = (t >= S && t <= E)
    }
    if (inw) print > out
}
)AWK";

// Formats a window bound with exactly six fraction digits, the width the awk script pads to; 42 us
// past the second ends in ".000042". Another width would break the string comparison.
QString windowText(qint64 micros) {
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral(".%1").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

// An unreadable file reads as empty. main also calls this just to pull the logs into the page
// cache.
QByteArray readFile(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child's longest event-loop stall.
QByteArray stallText(const QString& root) {
    QFile f(root + QStringLiteral("/stall_ms.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
}

// Each archive entry against mawk's file of the same name (ours has no line end after the last line).
bool sameLines(const QString& archive, const QString& refDir, int* compared) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
    if (!z) return false;
    bool same = true;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    const QStringList refs = QDir(refDir).entryList(QDir::Files);
    // The number of files has to agree as well, since the loop walks only the archive's entries
    // and would not notice a file that mawk alone produced.
    if (refs.size() != n) same = false;
    for (zip_int64_t i = 0; i < n && same; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // Holds a whole unpacked entry in memory. That does not disturb the measured peaks, which
        // come from the children.
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        same = data + "\n" == readFile(refDir + QLatin1Char('/') + QString::fromUtf8(st.name));
        // Counts a differing entry too, after which the loop stops.
        ++*compared;
    }
    zip_close(z);
    return same;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The benchmark starts its own executable again with --pack, the log folder and the output
    // folder. This branch has to come before the generating and measuring below, or the child
    // would run the whole benchmark itself.
    if (args.size() == 4 && args[1] == QLatin1String("--pack")) return packChild(args[2], args[3]);

    qint64 totalMiB = 200;
    if (const qsizetype i = args.indexOf(QStringLiteral("--mib")); i >= 0 && i + 1 < args.size()) totalMiB = args[i + 1].toLongLong();
    QTemporaryDir root(QStringLiteral("/tmp/bench_log_pack_XXXXXX"));
    if (!root.isValid()) return 1;
    if (args.contains(QStringLiteral("--keep"))) root.setAutoRemove(false);
    const QString logs = root.filePath(QStringLiteral("logs"));
    const QString ours = root.filePath(QStringLiteral("ours"));
    const QString ref = root.filePath(QStringLiteral("ref"));
    for (const QString& d : {logs, ours, ref}) QDir().mkpath(d);

    generate(logs, totalMiB * mib);
    qint64 bytes = 0;
    const QStringList names = QDir(logs).entryList(QDir::Files);
    for (const QString& n : names) bytes += QFileInfo(logs + QLatin1Char('/') + n).size();
    std::printf("folder: %d files, %.1f MiB\n", int(names.size()), double(bytes) / mib);

    // mawk gets its bounds from the tool's own window computation, with the same fault, hours and
    // "now" that the packing child uses.
    const LogWindow window = LogWindow::ofFault(kFault, kBeforeHours, Clock::fromLocal(kNow).time_since_epoch().count());
    // The && skips zip if mawk fails and passes the failure on as the exit status, so a broken
    // filter shows up as a failed reference.
    const QString script = QStringLiteral("mawk -v S=%1 -v E=%2 -v OUT=%3 '%4' %5/*.log && zip -6 -j -q %6/ref.zip %3/*")
                               .arg(windowText(window.startMicros), windowText(window.endMicros), ref,
                                    QString::fromLatin1(kAwk), logs, root.path());

    // Warm the page cache for both alike.
    for (const QString& n : names) readFile(logs + QLatin1Char('/') + n);

    // The two sides run one after the other, so they do not compete for the processor or the disk.
    const ChildRun mine = runChild({QCoreApplication::applicationFilePath(), QStringLiteral("--pack"), logs, ours});
    const ChildRun theirs = runChild({QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (mine.status != 0 || theirs.status != 0) {
        std::printf("a side failed: ours %d, reference %d\n", mine.status, theirs.status);
        return 1;
    }
    const QStringList archives = QDir(ours).entryList({QStringLiteral("dealer_logs_*.zip")}, QDir::Files);
    if (archives.size() != 1) {
        std::printf("no archive\n");
        return 1;
    }
    const QString archive = ours + QLatin1Char('/') + archives.first();
    int compared = 0;
    const bool same = sameLines(archive, ref, &compared);
    qint64 kept = 0;
    for (const QString& n : QDir(ref).entryList(QDir::Files)) kept += QFileInfo(ref + QLatin1Char('/') + n).size();

    std::printf("kept: %.1f MiB in %d files; archive %.2f MiB, reference zip %.2f MiB\n", double(kept) / mib, compared,
                double(QFileInfo(archive).size()) / mib, double(QFileInfo(root.filePath("ref.zip")).size()) / mib);
    std::printf("ours:      %.3f s, peak RSS %.1f MiB\n", mine.seconds, double(mine.peakKiB) / 1024);
    std::printf("reference: %.3f s, peak RSS %.1f MiB (mawk + zip -6 -j)\n", theirs.seconds, double(theirs.peakKiB) / 1024);
    std::printf("longest event-loop stall while packing: %s ms\n", stallText(root.path()).constData());
    std::printf("ratio ours/reference: %.2f (target <= 1.2), peak target < 64 MiB\n", mine.seconds / theirs.seconds);
    std::printf("lines match mawk: %s\n", same ? "yes" : "NO");
    // The exit code reflects the line comparison only: 2 for a difference, while 1 above means
    // that a side failed or left no single archive. The ratio and peak targets are printed for the
    // reader and do not change it.
    return same ? 0 : 2;
}
