// Choosing, trimming and packing the tool's own log files for an issue report.
#include "LogFolderFixture.h"
#include "LogCapture.h"

#include "core/Clock.h"
#include "diagnostics/PcLogArchive.h"
#include "diagnostics/PcLogFiles.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using namespace logfixture;

namespace {

// Exercises the log files' way into an archive on real files: collectPcLogFiles chooses them,
// trimLogFile cuts each to the fault's time window, and buildLogArchive trims, orders and zips
// them within a size limit. The window runs from a number of hours before the fault to 30 minutes
// after it, or to the present if that comes sooner. A manual clock supplies the present, so it has
// to be set before a call that takes options; it also provides the number in the names of copies
// and archives. Asynchronous calls are run to their end with QCoro::waitFor.
Clock::TimePoint at(const QDateTime& t, int us = 0) { return Clock::fromLocal(t, us); }

// A file that cannot be opened reads as "<missing>", so a comparison tells it apart from an empty
// file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Qt Test runs all slots on one object, so the clock keeps its time from one test to the next. A
// test that passes options() has to set the clock first rather than rely on the order of the
// slots.
class TestPcLogFiles : public QObject {
    Q_OBJECT

    std::shared_ptr<ManualClock> _clock = std::make_shared<ManualClock>();

    // The options share the clock by pointer, so moving it later also affects options already
    // built. The fields not set here keep their defaults; packSizeLimit changes the size limit on
    // its own copy.
    PcLogOptions options(const LogFolder& logs) const {
        PcLogOptions o;
        o.clock = _clock;
        o.paths = logs.paths();
        o.logDirectory = logs.folder();
        return o;
    }
    // Sorting makes the comparison independent of the order in which the files were collected.
    static QStringList names(const QStringList& paths) {
        QStringList out;
        for (const auto& p : paths) out << QFileInfo(p).fileName();
        out.sort();
        return out;
    }

private slots:
    // Which files can hold lines of the window: by the day in the name, else
    // by modification time, strictly at both ends.
    void collectRules_data() {
        // A dated file is taken if its day begins before the window's end and either the day ends
        // after the window's start or the file was modified after that start. A name without a
        // real date is judged by the modification time alone.
        QTest::addColumn<QDateTime>("fault");
        QTest::addColumn<int>("before");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<bool>("taken");
        const QDateTime fault = local(2026, 3, 7, 10, 0);
        const QDateTime later = local(2026, 3, 7, 11, 0);
        // Fault at 10:00 minus 2 hours. The rows shift this by one millisecond either way to show
        // that a modification time equal to the start is not enough.
        const QDateTime start = local(2026, 3, 7, 8, 0);
        // The day in the name is enough here: the file is taken although it was last modified on 1
        // March.
        QTest::newRow("fault's day, old mtime") << fault << 2 << later << "2026-03-07.log" << local(2026, 3, 1, 0, 0) << true;
        QTest::newRow("its rotation") << fault << 2 << later << "2026-03-07_1.log" << local(2026, 3, 1, 0, 0) << true;
        // The name's day was over at midnight, eight hours before the window starts, so only a
        // later write can bring the file in. That covers a file still being written to after its
        // day has ended.
        QTest::newRow("day before, written before the start") << fault << 2 << later << "2026-03-06.log" << start.addMSecs(-1) << false;
        QTest::newRow("day before, mtime at the start") << fault << 2 << later << "2026-03-06.log" << start << false;
        QTest::newRow("day before, mtime after the start") << fault << 2 << later << "2026-03-06.log" << start.addMSecs(1) << true;
        // A day that begins after the window's end rules the file out, even with a modification
        // time inside the window.
        QTest::newRow("day after the window, fresh mtime") << fault << 2 << later << "2026-03-08.log" << fault << false;
        // Window 2026-03-08 00:00 to 00:30: the day before ends exactly at its start.
        QTest::newRow("day ends at the start") << local(2026, 3, 8, 2, 0) << 2 << local(2026, 3, 8, 3, 0) << "2026-03-07.log" << local(2026, 3, 7, 23, 0) << false;
        // Packed at midnight: the window ends where the new day begins.
        QTest::newRow("day begins at the end") << local(2026, 3, 7, 23, 45) << 1 << local(2026, 3, 8, 0, 0) << "2026-03-08.log" << local(2026, 3, 7, 23, 50) << false;
        // 30 February has the shape of a date but names no day, so the file is treated like a
        // foreign one: 09:00 is after the 08:00 start, while 07:00 in the next row is not.
        QTest::newRow("no real date, fresh mtime") << fault << 2 << later << "2025-02-30.log" << local(2026, 3, 7, 9, 0) << true;
        QTest::newRow("no real date, old mtime") << fault << 2 << later << "2025-02-30.log" << local(2026, 3, 7, 7, 0) << false;
        QTest::newRow("foreign, fresh") << fault << 2 << later << "notes.log" << start.addMSecs(1) << true;
        QTest::newRow("foreign, at the start") << fault << 2 << later << "notes.log" << start << false;
        QTest::newRow("not .log") << fault << 2 << later << "2026-03-07.txt" << fault << false;
        QTest::newRow(".log inside a sub-folder") << fault << 2 << later << "archive/2026-03-07.log" << fault << false;
    }
    void collectRules() {
        QFETCH(QDateTime, fault);
        QFETCH(int, before);
        QFETCH(QDateTime, now);
        QFETCH(QString, name);
        QFETCH(QDateTime, modified);
        QFETCH(bool, taken);
        LogFolder logs;
        logs.write(name, "x\n", modified);
        // The clock has to be set before collecting, because the present can cut the window's end.
        _clock->set(at(now));
        const QStringList files = QCoro::waitFor(collectPcLogFiles(fault, before, options(logs)));
        // The file holds just "x" and no time stamp, so the choice rests on name and modification
        // time and not on the content.
        QCOMPARE(files, taken ? QStringList{logs.path(name)} : QStringList{});
    }

    void collectStandardFolderAndMissingFolder() {
        LogFolder logs;
        logs.writeStandard();
        _clock->set(at(local(2026, 3, 7, 11, 0)));
        const QStringList files = QCoro::waitFor(collectPcLogFiles(local(2026, 3, 7, 10, 0), 2, options(logs)));
        QCOMPARE(names(files), (QStringList{"2026-03-07.log", "2026-03-07_1.log", "notes.log"}));

        // A log folder that does not exist gives an empty list, not an exception.
        PcLogOptions missing = options(logs);
        missing.logDirectory = logs.root() + "/nowhere";
        QVERIFY(QCoro::waitFor(collectPcLogFiles(local(2026, 3, 7, 10, 0), 2, missing)).isEmpty());
    }

    // One file cut to the window. expected: the copy's bytes; "<self>" for the
    // file itself, "<none>" for a file left out.
    void trim_data() {
        // The kept lines are joined by line ends with none after the last, so most expected values
        // drop the final one with chopped(1).
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        const QDateTime late = local(2026, 3, 7, 11, 0);
        const auto t = [](int h, int mi, int s, int ms) { return local(2026, 3, 7, h, mi, s, ms); };
        // Both edges belong to the window: 08:00:00.000 and 10:30:00.000 stay, while a line one
        // millisecond outside either edge goes.
        QTest::newRow("window edges")
            << late
            << line(t(7, 59, 59, 999), "a") + line(t(8, 0, 0, 0), "b") + line(t(10, 30, 0, 0), "c") +
                   line(t(10, 30, 0, 1), "d") + line(t(10, 30, 0, 0), "e", 1)
            << line(t(8, 0, 0, 0), "b") + line(t(10, 30, 0, 0), "c").chopped(1);
        // At 10:10 the usual end of 10:30 still lies ahead, so the window stops at the present,
        // again with that instant included.
        QTest::newRow("packed at 10:10 ends then")
            << local(2026, 3, 7, 10, 10) << line(t(10, 10, 0, 0), "now") + line(t(10, 10, 0, 1), "after")
            << line(t(10, 10, 0, 0), "now").chopped(1);
        // A line without a stamp shares the fate of the last stamped line above it. The empty line
        // after "#0 frame" is kept as well: it shows only as the line end closing the expected
        // text, because nothing follows the last kept line.
        QTest::newRow("continuations follow their stamp")
            << late
            << line(t(7, 0, 0, 0), "out") + "  Error details: out\n" + line(t(9, 0, 0, 0), "in") +
                   "  Error details: in\n#0 frame\n\n" + line(t(11, 0, 0, 0), "out again") + "  Error details: out\n"
            << line(t(9, 0, 0, 0), "in") + "  Error details: in\n#0 frame\n";
        // The time in the banner does not stand at the start of its line, so it is no stamp. Lines
        // before the first stamp have no time to be judged by and are dropped.
        QTest::newRow("lines before the first stamp dropped")
            << late << "=== App Started at 2026-03-07T08:30:00.000 ===\nloose\n" + line(t(8, 30, 0, 0), "x")
            << line(t(8, 30, 0, 0), "x").chopped(1);
        // Without any stamp there is nothing to cut by, so the entry names the original file and
        // no copy is written. In the next row stamps exist but none falls in the window, which
        // gives no entry at all.
        QTest::newRow("no stamp at all: the file itself") << late << QByteArray("just text\nno stamps\n") << QByteArray("<self>");
        QTest::newRow("stamps, none kept: left out") << late << line(t(7, 0, 0, 0), "early") + "more\n" << QByteArray("<none>");
        QTest::newRow("no final line end")
            << late << line(t(9, 0, 0, 0), "a") + "[2026-03-07T09:00:01.000] [INFO] b"
            << line(t(9, 0, 0, 0), "a") + "[2026-03-07T09:00:01.000] [INFO] b";
        // Only the line feed separates lines. The carriage return counts as part of the text, so
        // it remains at the very end of the copy.
        QTest::newRow("CRLF kept") << late << QByteArray("[2026-03-07T09:00:00.000] [INFO] a\r\n  more\r\n")
                                   << QByteArray("[2026-03-07T09:00:00.000] [INFO] a\r\n  more\r");
        // The fraction is cut after six digits, not rounded: .0000009 becomes 0 microseconds and
        // lies on the edge, whereas rounding would make it 1 and drop the line. .0000011 becomes 1
        // microsecond and is outside.
        QTest::newRow("digits past microseconds cut")
            << late << QByteArray("[2026-03-07T10:30:00.0000009] [INFO] in\n[2026-03-07T10:30:00.0000011] [INFO] out\n")
            << QByteArray("[2026-03-07T10:30:00.0000009] [INFO] in");
        QTest::newRow("seconds without fraction")
            << late << QByteArray("[2026-03-07T09:00:00] started\n[2026-03-07T07:00:00] old\n")
            << QByteArray("[2026-03-07T09:00:00] started");
        // Only the leading stamp is a line's time: outside text in the message
        // (a vehicle's auth answer, a cloud version) neither drops nor keeps a line.
        QTest::newRow("stamp-shaped outside text")
            << late
            << line(t(9, 0, 0, 0), "[Auth] 认证结果: [2026-03-07T07:00:00.000] ok") +
                   "  Error details: [2026-03-07T07:00:00.000] auth answer\n  pkg_version [2099-01-01T00:00:00]\n" +
                   line(t(7, 0, 0, 0), "[OTA] early") + "  Error details: [2026-03-07T09:00:00.000] dropped\n" +
                   line(t(9, 0, 2, 0), "last")
            << line(t(9, 0, 0, 0), "[Auth] 认证结果: [2026-03-07T07:00:00.000] ok") +
                   "  Error details: [2026-03-07T07:00:00.000] auth answer\n  pkg_version [2099-01-01T00:00:00]\n" +
                   line(t(9, 0, 2, 0), "last").chopped(1);
        // A leading stamp that is no real date-time is no stamp: the line continues the last one.
        QTest::newRow("unreal stamp continues the last one")
            << late << line(t(9, 0, 0, 0), "in") + "[2026-02-30T07:00:00.000] [INFO] x\n[2026-03-07T24:00:00.000] y\n" +
                           line(t(7, 0, 0, 0), "out") + "[2026-02-30T09:00:00.000] z [2026-03-07T09:00:00.000]\n"
            << line(t(9, 0, 0, 0), "in") + "[2026-02-30T07:00:00.000] [INFO] x\n[2026-03-07T24:00:00.000] y";
        // The last two bytes begin a three-byte UTF-8 character. At the very end of the file this
        // is taken as a write in progress and costs only that line; trimCountsAndFailures shows
        // the same bytes failing when a line end follows them.
        QTest::newRow("a half-written last character: that line left out")
            << late << line(t(9, 0, 0, 0), "a") + "[2026-03-07T09:00:01.000] [INFO] \xe6\x97"
            << line(t(9, 0, 0, 0), "a").chopped(1);
    }
    void trim() {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        LogFolder logs;
        const QString file = logs.write("2026-03-07.log", content, local(2026, 3, 7, 10, 0));
        // The window is built from the fault, the hours before it and the present in microseconds
        // since the epoch, so this test needs no clock object.
        const LogWindow window = LogWindow::ofFault(local(2026, 3, 7, 10, 0), 2, at(now).time_since_epoch().count());
        // The last argument becomes the number in the copy's name, here trimmed_42_, which keeps
        // that name predictable.
        const TrimResult r = trimLogFile(file, window, logs.tempDir(), 42);
        if (expected == "<none>") {
            QVERIFY(!r.entry);
            // A file left out must leave no empty copy behind either.
            QVERIFY(logs.tempEntries().isEmpty());
        } else if (expected == "<self>") {
            // The flag in the middle is false for the original and true for a temporary copy, so
            // the two can be told apart later. The last field keeps the original name, without the
            // trimmed_ prefix.
            QCOMPARE(*r.entry, (LogFileEntry{file, false, "2026-03-07.log"}));
        } else {
            QVERIFY(r.entry);
            QCOMPARE(*r.entry, (LogFileEntry{logs.tempDir() + "/trimmed_42_2026-03-07.log", true, "2026-03-07.log"}));
            QCOMPARE(readAll(r.entry->file), expected);
        }
        // Checked in all three cases: trimming must leave the source file as it was.
        QCOMPARE(readAll(file), content);
    }

    void trimCountsAndFailures() {
        LogFolder logs;
        LogCapture log;
        const QString file = logs.write("2026-03-07.log", line(local(2026, 3, 7, 7, 0), "a") + line(local(2026, 3, 7, 9, 0), "b") + "c\n",
                                        local(2026, 3, 7, 10, 0));
        // The extra 5 microseconds show that the copy's name carries the full microsecond count.
        _clock->set(at(local(2026, 3, 7, 11, 0), 5));
        const LogWindow window = LogWindow::ofFault(local(2026, 3, 7, 10, 0), 2, _clock->nowMicros());
        // Neither level of this folder is made here, so the call has to create the whole path, and
        // it logs having done so.
        const QString folder = logs.tempDir() + "/made/here";
        const auto entry = QCoro::waitFor(trimLogFileToWindow(file, window, folder, options(logs)));
        QVERIFY(entry);
        QCOMPARE(entry->file, folder + "/trimmed_" + QString::number(_clock->nowMicros()) + "_2026-03-07.log");
        QVERIFY(log.has("[LogReport] 创建临时目录: " + folder));
        // Three lines are read and two kept: 07:00 is before the window, 09:00 is inside it, and
        // "c" continues the 09:00 line.
        QVERIFY(log.has("[LogReport] 裁剪日志 2026-03-07.log: 3 行 → 2 行"));

        // Invalid UTF-8 anywhere but a cut-off last character fails.
        for (const QByteArray& bad : {QByteArray("[2026-03-07T09:00:00.000] \xff\n"), QByteArray("ok\n\xe6\x97\n"),
                                      QByteArray("\xed\xa0\x80 surrogate\n"), QByteArray("\xc0\xaf overlong")}) {
            // In order: a byte that never occurs in UTF-8, a cut character followed by a line end,
            // an encoded surrogate, and an overlong form. The last one stands at the very end of
            // the file and still fails, because it is invalid rather than incomplete.
            const QString badFile = logs.write("bad.log", bad, local(2026, 3, 7, 10, 0));
            QVERIFY_THROWS_EXCEPTION(PcLogError, trimLogFile(badFile, window, logs.tempDir(), 1));
        }
    }

    // The logger goes on appending while a file is trimmed: only what the
    // file held when trimming began is read, a line being written included.
    void appendedMeanwhile() {
        LogFolder logs;
        const QByteArray content = line(local(2026, 3, 7, 9, 0), "before") + "  Error details: x\n";
        const QString file = logs.write("2026-03-07.log", content, local(2026, 3, 7, 10, 0));
        const LogWindow window = LogWindow::ofFault(local(2026, 3, 7, 10, 0), 2, at(local(2026, 3, 7, 11, 0)).time_since_epoch().count());
        // Both appended stamps fall inside the window, so their lines would appear in the copy if
        // they were read. Only the point at which reading stops can keep them out.
        const QByteArray appended = line(local(2026, 3, 7, 9, 30), "after") + "[2026-03-07T09:31:00.000] [INFO] half";
        // The callback runs inside trimLogFile once the amount to read is settled, which makes the
        // race repeatable. QVERIFY in it leaves only the lambda, so the next check confirms that
        // the append really happened.
        const TrimResult r = trimLogFile(file, window, logs.tempDir(), 1, [&] {
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append) && f.write(appended) == appended.size());
        });
        QCOMPARE(readAll(file), content + appended);
        QCOMPARE(r.linesRead, 2);
        QVERIFY(r.entry);
        QCOMPARE(readAll(r.entry->file), content.chopped(1));
    }

    // A line longer than the read buffer is still one line.
    void longLine() {
        LogFolder logs;
        // A little over 3 MiB, and the odd 17 bytes keep the length off a round block size. If the
        // line were broken up at a buffer's end, linesRead would exceed 2.
        const QByteArray tail(3 * 1024 * 1024 + 17, 'x');
        const QByteArray content = line(local(2026, 3, 7, 9, 0), tail) + "next\n";
        const QString file = logs.write("2026-03-07.log", content, local(2026, 3, 7, 10, 0));
        const LogWindow window = LogWindow::ofFault(local(2026, 3, 7, 10, 0), 2, at(local(2026, 3, 7, 11, 0)).time_since_epoch().count());
        const TrimResult r = trimLogFile(file, window, logs.tempDir(), 1);
        QCOMPARE(r.linesRead, 2);
        QCOMPARE(readAll(r.entry->file), content.chopped(1));
    }

    // A source that cannot be read at close fails the archive and leaves no file.
    void zipFailsWhole() {
        LogFolder logs;
        const QString good = logs.write("a.log", "text\n", local(2026, 3, 7, 9, 0));
        // A folder with a log file's name exists but cannot be read as a file, which makes the
        // archive fail after a good entry has already been added.
        const QString unreadable = logs.root() + "/folder.log";
        QVERIFY(QDir().mkpath(unreadable));
        const QString path = logs.tempDir() + "/dealer_logs_1.zip";
        const ZipWriteResult r = writeLogZip(path, {{good, false, "a.log"}, {unreadable, false, "folder.log"}});
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!QFile::exists(path));
        // A source that has vanished is skipped, unlike one that exists but cannot be read: the
        // archive succeeds with the remaining entry.
        const ZipWriteResult ok = writeLogZip(path, {{good, false, "a.log"}, {logs.root() + "/gone.log", false, "gone.log"}});
        QVERIFY(ok.ok);
        // The reported size has to equal the finished file's size, since the size limit is judged
        // on the finished archive.
        QCOMPARE(ok.size, QFileInfo(path).size());
        QCOMPARE(readZip(path).size(), 1);
    }

    void packNewestFirstWithFallback() {
        LogFolder logs;
        const LogFolder::Standard st = logs.writeStandard();
        LogCapture log;
        _clock->set(at(local(2026, 3, 7, 11, 0)));
        const QDateTime fault = local(2026, 3, 7, 10, 0);
        const QStringList files = QCoro::waitFor(collectPcLogFiles(fault, 2, options(logs)));
        const QString archive = QCoro::waitFor(buildLogArchive(files, fault, 2, logs.tempDir(), options(logs)));
        // The archive's name uses milliseconds, while the clock counts microseconds, hence the
        // division by 1000.
        QCOMPARE(archive, logs.tempDir() + "/dealer_logs_" + QString::number(_clock->nowMicros() / 1000) + ".zip");
        const QList<ZipEntry> entries = readZip(archive);
        QCOMPARE(entries.size(), 3);
        // Entries are ordered by time with the newest first, which is also what lets packSizeLimit
        // lose the oldest one first.
        QCOMPARE(entries[0].name, "2026-03-07_1.log"); // 10:50
        QCOMPARE(entries[0].data, st.rotatedKept);
        QCOMPARE(entries[1].name, "2026-03-07.log"); // 09:20
        QCOMPARE(entries[1].data, st.todayKept);
        QCOMPARE(entries[2].name, "notes.log"); // 09:00
        QCOMPARE(entries[2].data, st.notes);
        QCOMPARE(logs.tempEntries(), QStringList{archive}); // the copies are gone
        QVERIFY(log.has("[LogReport] 日志压缩完成: 0.00 MB, 包含 3 个文件"));

        // Stamps everywhere, none in the window: the files as they are.
        const QString early = logs.write("2026-03-07.log", line(local(2026, 3, 7, 6, 0), "early"), local(2026, 3, 7, 6, 0));
        // This overwrites the rotated file, so both files now hold only stamps from before the
        // 08:00 start and trimming leaves nothing of either.
        const QString earlier = logs.write("2026-03-07_1.log", line(local(2026, 3, 7, 5, 0), "earlier"), local(2026, 3, 7, 5, 0));
        QFile::remove(archive);
        // One millisecond is the smallest step that gives the next archive a different name.
        _clock->advance(std::chrono::milliseconds(1));
        // The older file is passed first, yet the newer one comes first in the archive, so the
        // order comes from the files' times and not from the argument.
        const QString fallback = QCoro::waitFor(buildLogArchive({earlier, early}, fault, 2, logs.tempDir(), options(logs)));
        QVERIFY(log.has("[LogReport] 时间窗口内无匹配日志行，回退使用原始文件"));
        const QList<ZipEntry> untrimmed = readZip(fallback);
        QCOMPARE(untrimmed.size(), 2);
        QCOMPARE(untrimmed[0].name, "2026-03-07.log");
        // The fallback packs the files whole, including the lines outside the window.
        QCOMPARE(untrimmed[0].data, readAll(early));
        QCOMPARE(untrimmed[1].data, readAll(earlier));
    }

    // The limit: an archive of exactly the limit passes, one byte more drops
    // the oldest entry; one entry left too large, or no fit within the
    // attempts, fails and leaves no copy.
    void packSizeLimit() {
        LogFolder logs;
        LogCapture log;
        _clock->set(at(local(2026, 3, 7, 11, 0)));
        const QDateTime fault = local(2026, 3, 7, 10, 0);
        QStringList files;
        // Twelve files are needed so that the attempts run out first: ten removals still leave
        // two, and the single-file failure is not reached.
        for (int i = 0; i < 12; ++i) {
            QByteArray content;
            for (int n = 0; n < 50; ++n) content += line(local(2026, 3, 7, 9, i, n), "entry " + QByteArray::number(i * 1000 + n * 7919));
            // Minute i serves as both stamp and modification time, so f00 is the oldest file. The
            // changing numbers make the lines differ from each other.
            files << logs.write(QStringLiteral("f%1.log").arg(i, 2, 10, QLatin1Char('0')), content, local(2026, 3, 7, 9, i));
        }
        PcLogOptions o = options(logs);
        // A first run under the default limit measures the archive. The same three files pack to
        // the same size again, so s can serve as an exact limit below.
        const QString whole = QCoro::waitFor(buildLogArchive(files.mid(0, 3), fault, 2, logs.tempDir(), o));
        const qint64 s = QFileInfo(whole).size();
        QFile::remove(whole);

        o.maxArchiveBytes = s;
        _clock->advance(std::chrono::milliseconds(1));
        const QString fits = QCoro::waitFor(buildLogArchive(files.mid(0, 3), fault, 2, logs.tempDir(), o));
        QCOMPARE(readZip(fits).size(), 3);
        QVERIFY(!log.has("压缩包过大"));
        QFile::remove(fits);

        // One byte under the measured size. Dropping f00, modified at 09:00, is enough, and f02
        // and f01 remain with the newest first.
        o.maxArchiveBytes = s - 1;
        _clock->advance(std::chrono::milliseconds(1));
        const QString dropped = QCoro::waitFor(buildLogArchive(files.mid(0, 3), fault, 2, logs.tempDir(), o));
        const QList<ZipEntry> kept = readZip(dropped);
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0].name, "f02.log");
        QCOMPARE(kept[1].name, "f01.log");
        QVERIFY(log.has(QStringLiteral("[LogReport] 压缩包过大 (0.00 MB > 50 MB), 移除最旧文件后重试...")));
        QVERIFY(log.has("[LogReport] 移除旧日志文件: f00.log"));
        QFile::remove(dropped);
        // Once the result is removed the folder is empty, so neither the trimmed copies nor the
        // rejected first archive stayed behind.
        QVERIFY(logs.tempEntries().isEmpty());

        // Runs the packing under a given limit and returns the failure's message. If nothing is
        // thrown, it returns a marker text, so a missing failure shows up as a readable mismatch.
        const auto failure = [&](QStringList input, qint64 limit) -> QString {
            PcLogOptions tight = options(logs);
            tight.maxArchiveBytes = limit;
            _clock->advance(std::chrono::milliseconds(1));
            // waitFor on a task that throws never returns: the failure is caught inside.
            const auto caught = [](QCoro::Task<QString> task) -> QCoro::Task<QString> {
                try {
                    // The task is a by-value parameter and the lambda captures nothing, so all
                    // that the coroutine needs lives in its own frame until it ends.
                    co_await std::move(task);
                } catch (const PcLogError& e) {
                    co_return e.message();
                }
                co_return QStringLiteral("<no failure>");
            };
            return QCoro::waitFor(caught(buildLogArchive(input, fault, 2, logs.tempDir(), tight)));
        };
        // With one file there is nothing left to drop, so a 10-byte limit fails at once with the
        // single-file message.
        QCOMPARE(failure(files.mid(0, 1), 10), QStringLiteral("单个日志文件过大 (0.0 MB)，无法上传"));
        QVERIFY(logs.tempEntries().isEmpty());
        // Cleared so that the counts below cover only the next run and not the earlier messages
        // about the size.
        log.clear();
        QCOMPARE(failure(files, 10), QStringLiteral("日志文件优化失败，请联系技术支持"));
        // Each of the ten attempts logs one archive that is too large and one removal, so both
        // counts equal the number of attempts.
        QCOMPARE(log.count("[LogReport] 压缩包过大"), 10);
        QCOMPARE(log.count("[LogReport] 移除旧日志文件"), 10);
        QVERIFY(logs.tempEntries().isEmpty());
    }
};

// QCoro::waitFor spins an event loop, which relies on the application object that this main
// creates.
QTEST_GUILESS_MAIN(TestPcLogFiles)
#include "tst_PcLogFiles.moc"
