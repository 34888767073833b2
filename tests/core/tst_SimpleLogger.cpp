/*
 * Checks the file logger from start to failure: line format and escaping, rotation by size and by
 * day, clean-up of old files, and what is left when files cannot be written. Each test has a
 * temporary folder, a clock it moves by hand and a list that collects the console lines, so stamps
 * and file names can be compared literally. The setters must come before the logger's own init,
 * which picks the file, writes the start banner and cleans up. Fixture files are put in place
 * before that init.
 */
#include "core/Clock.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {
// Builds a point in time from local date and time, as the logger's stamps and file names are
// local. QTime ends at milliseconds, so the microseconds are passed separately.
Clock::TimePoint at(int y, int mo, int d, int h, int mi, int s, int ms, int us = 0) {
    return Clock::fromLocal(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)), us);
}

QDateTime localOf(Clock::TimePoint t) { return Clock::toLocal(t); }

// The fixed end of the banner that opens a continuation file; the tests put stamp and sequence
// number in front.
const QString kRotated = QStringLiteral("previous file exceeded 10 MB) ===");
} // namespace

class TestSimpleLogger : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _tmp;
    // The logger is given plain pointers to this and to the clock, so both must live until it is
    // reset.
    std::unique_ptr<RootedPaths> _paths;
    ManualClock _clock;
    QStringList _console;

    QString logDir() const { return _paths->applicationSupportDir() + "/dealer_app_logs"; }
    QString file(const QString& name) const { return logDir() + "/" + name; }

    // A file that cannot be opened reads as a marker text, so a comparison fails with a readable
    // difference instead of looking like an empty file.
    static QString read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }
    static QStringList lines(const QString& path) {
        QString text = read(path);
        // Removes just the one newline that ends the last entry; an unwanted blank line after it
        // would still show up.
        if (text.endsWith('\n')) text.chop(1);
        return text.split('\n');
    }
    // The checks in here leave only this helper when they fail; the test is marked as failed but
    // goes on.
    static void makeFile(const QString& path, qint64 size, const QDateTime& modified = {}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size)); // sparse: costs no disk
        f.close();
        if (modified.isValid()) {
            // Setting the time needs an open file, and ReadWrite keeps the length where WriteOnly
            // would cut it to zero. It comes last because the resize itself changes the
            // modification time.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }
    void makeLogDir() const { QVERIFY(QDir().mkpath(logDir())); }
    // The trailing underscore keeps it apart from init(), the slot Qt Test calls before each test;
    // this one starts the logger itself, after a test has laid out its files.
    void init_() { QCoro::waitFor(SimpleLogger::init()); }
    QStringList consoleMatching(const QString& prefix) const {
        QStringList out;
        for (const auto& l : _console)
            if (l.startsWith(prefix)) out << l;
        return out;
    }

private slots:
    // Runs before every test and data row. The logger keeps its state for the whole process, so it
    // is reset before it gets this test's clock, paths and sink.
    void init() {
        _tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(_tmp->isValid());
        _paths = std::make_unique<RootedPaths>(_tmp->path());
        _clock.set(at(2026, 3, 7, 14, 5, 9, 123));
        _console.clear();
        SimpleLogger::resetForTest();
        SimpleLogger::setClock(&_clock);
        SimpleLogger::setPaths(_paths.get());
        SimpleLogger::setConsoleSink([this](const QString& line) { _console << line; });
    }

    // Runs after failed tests too, so the logger does not hold on to the sink and pointers of a
    // finished test.
    void cleanup() { SimpleLogger::resetForTest(); }

    void lineFormat_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("us");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("stamp");
        // Microseconds are written only when there are any: 123 ms and 456 us give .123456, 123 ms
        // alone gives .123, and 5 us alone gives .000005 with its leading zeros.
        QTest::newRow("micros") << 123 << 456 << "INFO" << "2026-03-07T14:05:09.123456";
        QTest::newRow("whole millisecond") << 123 << 0 << "DEBUG" << "2026-03-07T14:05:09.123";
        QTest::newRow("micros only") << 0 << 5 << "WARN" << "2026-03-07T14:05:09.000005";
    }
    void lineFormat() {
        QFETCH(int, ms);
        QFETCH(int, us);
        QFETCH(QString, level);
        QFETCH(QString, stamp);
        init_();
        // Moved only after the start, so the banner has the same stamp in every row and just the
        // tested line varies.
        _clock.set(at(2026, 3, 7, 14, 5, 9, ms, us));
        const QString message = QStringLiteral("[Router] redirect: status=AuthStatus.loggedIn, matchedLocation=/");
        if (level == "INFO") SimpleLogger::info(message);
        if (level == "DEBUG") SimpleLogger::debug(message);
        if (level == "WARN") SimpleLogger::warn(message);
        const QString expected = "[" + stamp + "] [" + level + "] " + message;
        QCOMPARE(lines(file("2026-03-07.log")),
                 (QStringList{"=== App Started at 2026-03-07T14:05:09.123 ===", expected}));
        QCOMPARE(_console.last(), expected);
        // formatLine returns the entry as the file gets it, with the newline that the console line
        // lacks.
        QCOMPARE(SimpleLogger::formatLine(level, "x"), "[" + stamp + "] [" + level + "] x\n");
    }

    void initWritesBannerAndReportsFile() {
        // The folder can be asked for before the logger has started.
        QCOMPARE(SimpleLogger::logDirectorySync(), logDir());
        QCOMPARE(QCoro::waitFor(SimpleLogger::logDirectory()), logDir());
        QVERIFY(!QDir(logDir()).exists()); // asking does not create it
        // Without a file the line goes to the console only; it is not kept for later, as the
        // file's single banner line shows.
        SimpleLogger::info("before init");
        QCOMPARE(SimpleLogger::currentFile(), QString());
        init_();
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07.log"));
        QCOMPARE(_console, (QStringList{"[2026-03-07T14:05:09.123] [INFO] before init",
                                        "✅ SimpleLogger initialized: " + file("2026-03-07.log")}));
        QCOMPARE(lines(file("2026-03-07.log")), QStringList{"=== App Started at 2026-03-07T14:05:09.123 ==="});
        QVERIFY(!SimpleLogger::fileProblem().has_value());
    }

    // One entry is one line, whatever its message holds: no call can forget.
    void messageIsOneLineWhateverItHolds() {
        init_();
        SimpleLogger::info("  first\n  second  \n");
        // The message imitates a second entry, and carries a terminal colour sequence and a
        // character that reverses the reading direction. All must end up as visible text within
        // one line.
        SimpleLogger::warn("[Auth] x\n[2026-01-01T00:00:00.000] [INFO] forged\x1b[31m\u202Eevil");
        // The first line of the file is the start banner, so the comparison begins after it.
        QCOMPARE(lines(file("2026-03-07.log")).mid(1),
                 (QStringList{"[2026-03-07T14:05:09.123] [INFO]   first\\n  second  \\n",
                              "[2026-03-07T14:05:09.123] [WARN] [Auth] x\\n[2026-01-01T00:00:00.000] [INFO] "
                              "forged\\u001b[31m\\u202eevil"}));
        QCOMPARE(_console.mid(1), (QStringList{"[2026-03-07T14:05:09.123] [INFO]   first\\n  second  \\n",
                                               lines(file("2026-03-07.log")).last()}));
        QCOMPARE(SimpleLogger::formatLine("INFO", "a\nb"), QString("[2026-03-07T14:05:09.123] [INFO] a\\nb\n"));
    }

    // An entry of the tool's own that needs several lines asks for them: one
    // stamp, each line still made fit on its own.
    void severalLinesOnlyWhenAskedFor() {
        init_();
        // The line break inside "params" is escaped while the breaks between list items are real:
        // the caller decides on lines, never the content.
        SimpleLogger::infoLines({"[ZuvApi] >>> GET /x", "  params  : a\nb", "  body    : \u2067c"});
        SimpleLogger::warnLines({"[AppUpdate] boom", "(no stack trace)"});
        QCOMPARE(lines(file("2026-03-07.log")).mid(1),
                 (QStringList{"[2026-03-07T14:05:09.123] [INFO] [ZuvApi] >>> GET /x", "  params  : a\\nb",
                              "  body    : \\u2067c", "[2026-03-07T14:05:09.123] [WARN] [AppUpdate] boom",
                              "(no stack trace)"}));
    }

    void oneLineEscapesControlCharacters_data() {
        QTest::addColumn<QString>("outside");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "update.img" << "update.img";
        QTest::newRow("line breaks") << "a\nb\r\nc" << "a\\nb\\r\\nc";
        // The length is given because the text holds a NUL, at which fromUtf8 would otherwise
        // stop: a, tab, b, NUL and c are 5 bytes.
        QTest::newRow("tab and nul") << QString::fromUtf8("a\tb\0c", 5) << "a\\tb\\u0000c";
        QTest::newRow("escape and del") << "\x1b[2J\x7f" << "\\u001b[2J\\u007f";
        QTest::newRow("unicode separators") << QString::fromUtf8("x\u2028y\u0085z") << "x\\u2028y\\u0085z";
        QTest::newRow("overrides") << QString::fromUtf8("\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee")
                                   << "\\u202aa\\u202bb\\u202cc\\u202dd\\u202ee";
        QTest::newRow("isolates") << QString::fromUtf8("\u2066a\u2067b\u2068c\u2069") << "\\u2066a\\u2067b\\u2068c\\u2069";
        // Probes the edges of the escaped ranges: U+2029 is still escaped, while U+202F, U+2065
        // and U+206A lie just outside the overrides and isolates and stay as they are.
        QTest::newRow("neighbours kept") << QString::fromUtf8("\u2029\u202F\u2065\u206A") << QString::fromUtf8("\\u2029\u202F\u2065\u206A");
        // A backslash already in the text is not doubled. A logged \n can therefore stand for a
        // line break or for those two characters, which is the price of a second pass changing
        // nothing.
        QTest::newRow("other text kept") << QString::fromUtf8("Caf\u00e9 %1 <b> \\n") << QString::fromUtf8("Caf\u00e9 %1 <b> \\n");
    }
    void oneLineEscapesControlCharacters() {
        QFETCH(QString, outside);
        QFETCH(QString, logged);
        QCOMPARE(SimpleLogger::oneLine(outside), logged);
        // Text may pass through oneLine before the logger escapes it again, so escaping must not
        // add up.
        QCOMPARE(SimpleLogger::oneLine(logged), logged); // a second pass changes nothing
        init_();
        SimpleLogger::info("[OTA] " + outside); // the logger itself escapes
        QCOMPARE(lines(file("2026-03-07.log")).mid(1), QStringList{"[2026-03-07T14:05:09.123] [INFO] [OTA] " + logged});
    }

    // A child's output in the log: its start, one line, and its length when cut.
    void excerptKeepsTheStartAndTheLength_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<qsizetype>("maxChars");
        QTest::addColumn<QString>("logged");
        // The limit is 5 and the text has 3 characters, so only the break is escaped and no length
        // is added.
        QTest::newRow("short, one line") << "a\nb" << qsizetype(5) << "a\\nb";
        QTest::newRow("exactly the limit") << "abcde" << qsizetype(5) << "abcde";
        // The first 5 of 8 characters stay, and the note gives the full length of 8.
        QTest::newRow("cut") << "abcdefgh" << qsizetype(5) << QString::fromUtf8("abcde …(共 8 字符)");
        // The emoji takes two UTF-16 units, so the text has 7 and a cut after 5 would split it.
        // The cut moves back to 4, while the note still says 7.
        QTest::newRow("no half character") << QString::fromUtf8("abcd\U0001F600x") << qsizetype(5)
                                           << QString::fromUtf8("abcd …(共 7 字符)");
    }
    void excerptKeepsTheStartAndTheLength() {
        QFETCH(QString, output);
        QFETCH(qsizetype, maxChars);
        QFETCH(QString, logged);
        QCOMPARE(SimpleLogger::excerpt(output, maxChars), logged);
        // Without a limit of its own the call uses excerptChars, and the note is added on top of
        // that number.
        QCOMPARE(SimpleLogger::excerpt(QString(100000, QLatin1Char('x'))).size(),
                 SimpleLogger::excerptChars + QString::fromUtf8(" …(共 100000 字符)").size());
    }

    void errorLines_data() {
        QTest::addColumn<bool>("withError");
        QTest::addColumn<bool>("withTrace");
        QTest::addColumn<QStringList>("fileLines");
        // The console gets the stamped lines only, so the details in the file do not count: error
        // and trace give four lines in the file but two on the console.
        QTest::addColumn<int>("consoleLines");
        const QString x = "[2026-03-07T14:05:09.123] [ERROR] [OTA] boom";
        const QString st = "[2026-03-07T14:05:09.123] [ERROR] Stack trace:";
        QTest::newRow("error and trace")
            << true << true << QStringList{x, "  Error details: e-text", st, "  Error details: #0 main\\n#1 start"} << 2;
        QTest::newRow("error only") << true << false << QStringList{x, "  Error details: e-text"} << 1;
        QTest::newRow("trace only") << false << true << QStringList{x, st, "  Error details: #0 main\\n#1 start"} << 2;
        QTest::newRow("message only") << false << false << QStringList{x} << 1;
    }
    void errorLines() {
        QFETCH(bool, withError);
        QFETCH(bool, withTrace);
        QFETCH(QStringList, fileLines);
        QFETCH(int, consoleLines);
        init_();
        // Drops the line that reports the start, so only the error's own lines are counted.
        _console.clear();
        SimpleLogger::error("[OTA] boom", withError ? std::optional<QString>("e-text") : std::nullopt,
                            withTrace ? std::optional<QString>("#0 main\n#1 start") : std::nullopt);
        // Compares the whole file, so a missing final newline would be noticed as well.
        QCOMPARE(read(file("2026-03-07.log")),
                 "=== App Started at 2026-03-07T14:05:09.123 ===\n" + fileLines.join('\n') + "\n");
        QCOMPARE(_console.size(), consoleLines);
        for (const auto& l : _console) QVERIFY2(l.contains("] [ERROR] "), qPrintable(l));
    }

    // The size is checked before a line: a file exactly at the limit takes one
    // more line and ends above it; only the line after that moves on.
    void rotationAboveLimitOnly() {
        makeLogDir();
        // Exactly at the limit, which is not above it: the start banner still goes into this file
        // and takes it over.
        makeFile(file("2026-03-07.log"), SimpleLogger::rotateAboveBytes);
        init_();
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07.log"));
        QVERIFY(QFileInfo(file("2026-03-07.log")).size() > SimpleLogger::rotateAboveBytes);
        QVERIFY(!QFile::exists(file("2026-03-07_1.log")));

        // One millisecond later, so that the banner of the new file can be seen to carry the time
        // of the rotation and not that of the start.
        _clock.advance(1ms);
        SimpleLogger::info("next");
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07_1.log"));
        QCOMPARE(lines(file("2026-03-07_1.log")),
                 (QStringList{"=== Log Rotated at 2026-03-07T14:05:09.124 (seq=1, " + kRotated,
                              "[2026-03-07T14:05:09.124] [INFO] next"}));
        QCOMPARE(consoleMatching("🔄"), QStringList{"🔄 日志文件已轮转: 2026-03-07_1.log"});

        // A continuation file of the same day is today's file: no day change.
        _clock.set(at(2026, 3, 7, 23, 59, 59, 999, 999));
        SimpleLogger::info("late");
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07_1.log"));
        // The rotation banner, "next" and "late".
        QCOMPARE(lines(file("2026-03-07_1.log")).size(), 3);
        QVERIFY(consoleMatching("📅").isEmpty());
    }

    // An error's lines are one append: the group that takes a file past the
    // limit stays in it whole, and only the next line moves on.
    void errorGroupNeverSplitByRotation() {
        makeLogDir();
        // The banner takes 47 of the 60 bytes left, so 13 remain and the first line of the error
        // already crosses the limit.
        makeFile(file("2026-03-07.log"), SimpleLogger::rotateAboveBytes - 60);
        init_();
        SimpleLogger::error("[LogReport] boom", QStringLiteral("e-text"), QStringLiteral("#0 main"));
        // The zero bytes of the fixture hold no newline and form one line with the banner, which
        // is skipped here.
        QCOMPARE(lines(file("2026-03-07.log")).mid(1),
                 (QStringList{"[2026-03-07T14:05:09.123] [ERROR] [LogReport] boom", "  Error details: e-text",
                              "[2026-03-07T14:05:09.123] [ERROR] Stack trace:", "  Error details: #0 main"}));
        QVERIFY(!QFile::exists(file("2026-03-07_1.log")));
        SimpleLogger::info("next");
        QCOMPARE(lines(file("2026-03-07_1.log")).last(), QStringLiteral("[2026-03-07T14:05:09.123] [INFO] next"));
    }

    // Another writer's growth is seen within a second; a file shrunk behind
    // the logger's back is never rotated on a stale length.
    void lengthChangedByOthers() {
        makeLogDir();
        makeFile(file("2026-03-07.log"), SimpleLogger::rotateAboveBytes);
        init_();
        // After the start the logger has seen a length above the limit. Relying on it would rotate
        // a file that is now empty, so the length has to be looked up again before rotating.
        QVERIFY(QFile::resize(file("2026-03-07.log"), 0));
        SimpleLogger::info("after truncation");
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07.log"));
        QCOMPARE(lines(file("2026-03-07.log")), QStringList{"[2026-03-07T14:05:09.123] [INFO] after truncation"});

        QVERIFY(QFile::resize(file("2026-03-07.log"), SimpleLogger::rotateAboveBytes + 1));
        // A length that looks small enough may be up to a second old before it is checked again,
        // so the clock has to move for the growth to be noticed.
        _clock.advance(1s);
        SimpleLogger::info("after growth");
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07_1.log"));
        QCOMPARE(lines(file("2026-03-07_1.log")).last(), QStringLiteral("[2026-03-07T14:05:10.123] [INFO] after growth"));
    }

    void startOverLimitUsesNextFreeContinuation() {
        makeLogDir();
        makeFile(file("2026-03-07.log"), SimpleLogger::rotateAboveBytes + 1);
        // Small enough to take more lines, yet it is passed over: the start looks for a name not
        // in use and arrives at sequence number 2.
        makeFile(file("2026-03-07_1.log"), 10);
        init_();
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07_2.log"));
        // The rotation banner comes first because the file is changed before the start banner is
        // written.
        QCOMPARE(lines(file("2026-03-07_2.log")),
                 (QStringList{"=== Log Rotated at 2026-03-07T14:05:09.123 (seq=2, " + kRotated,
                              "=== App Started at 2026-03-07T14:05:09.123 ==="}));
        // Neither of the earlier files may grow.
        QCOMPARE(QFileInfo(file("2026-03-07_1.log")).size(), 10);
        QCOMPARE(QFileInfo(file("2026-03-07.log")).size(), SimpleLogger::rotateAboveBytes + 1);
        QCOMPARE(consoleMatching("✅"), QStringList{"✅ SimpleLogger initialized: " + file("2026-03-07_2.log")});
    }

    void firstLineAfterMidnightGoesToNewDay() {
        _clock.set(at(2026, 3, 7, 23, 59, 59, 999, 999));
        init_();
        // From 23:59:59.999999 this single microsecond reaches midnight exactly, the earliest
        // moment that belongs to the new day.
        _clock.advance(1us);
        SimpleLogger::info("[Scan] tick");
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-08.log"));
        QCOMPARE(lines(file("2026-03-08.log")),
                 (QStringList{"=== Day Rollover at 2026-03-08T00:00:00.000 ===",
                              "[2026-03-08T00:00:00.000] [INFO] [Scan] tick"}));
        // The old file gets no closing line; it ends with what was written on its day.
        QCOMPARE(lines(file("2026-03-07.log")), QStringList{"=== App Started at 2026-03-07T23:59:59.999999 ==="});
        QCOMPARE(consoleMatching("📅"), QStringList{"📅 日志跨天切换: 2026-03-08.log"});
    }

    void cleanupByAge_data() {
        QTest::addColumn<int>("clockExtraMicros");
        // Seven days is still within the limit; only a file older than that goes.
        QTest::addColumn<bool>("kept");
        QTest::newRow("exactly 7 days old") << 0 << true;
        QTest::newRow("1 us older") << 1 << false;
    }
    void cleanupByAge() {
        QFETCH(int, clockExtraMicros);
        QFETCH(bool, kept);
        makeLogDir();
        // Computed before the clock moves on. The clock stands on a whole millisecond, which
        // QDateTime can hold exactly, so the extra microsecond alone decides between the two rows.
        const QDateTime sevenDaysAgo = localOf(_clock.now() - std::chrono::days(7));
        const QDateTime longAgo = localOf(_clock.now() - std::chrono::days(30));
        makeFile(file("2026-02-28.log"), 2048, sevenDaysAgo);
        // These are far too old but do not count as log files: the ending in capitals, a further
        // ending after .log, and another name altogether. They must survive in both rows.
        makeFile(file("2026-01-01.LOG"), 10, longAgo);
        makeFile(file("2026-01-01.log.txt"), 10, longAgo);
        makeFile(file("notes.txt"), 10, longAgo);
        // A folder is left alone even though its name ends in .log.
        QVERIFY(QDir().mkpath(file("old.log")));
        _clock.advance(std::chrono::microseconds(clockExtraMicros));
        init_();
        QCOMPARE(QFile::exists(file("2026-02-28.log")), kept);
        QVERIFY(QFile::exists(file("2026-01-01.LOG")));
        QVERIFY(QFile::exists(file("2026-01-01.log.txt")));
        QVERIFY(QFile::exists(file("notes.txt")));
        QVERIFY(QFileInfo(file("old.log")).isDir());
        // The removed file has 2048 bytes, about 0.002 MB, hence 0.00; without a removal nothing
        // is reported.
        QCOMPARE(consoleMatching("🗑️"),
                 kept ? QStringList{} : QStringList{"🗑️ 清理了 1 个旧日志文件，释放 0.00 MB"});
    }

    // The start banner of today's file counts towards the total, so the
    // fixture sizes the largest file around it.
    void cleanupByTotal_data() {
        QTest::addColumn<qint64>("overBy");
        QTest::addColumn<bool>("oldestKept");
        QTest::newRow("exactly at limit") << qint64(0) << true;
        QTest::newRow("one byte over") << qint64(1) << false;
    }
    void cleanupByTotal() {
        QFETCH(qint64, overBy);
        QFETCH(bool, oldestKept);
        makeLogDir();
        const QDateTime now = localOf(_clock.now());
        // Measured from the literal text, which the start is going to write into today's file
        // before the total is taken.
        const qint64 banner = QByteArray("=== App Started at 2026-03-07T14:05:09.123 ===\n").size();
        // By modification time, not by name, the oldest is 2026-03-06.log.
        makeFile(file("2026-03-06.log"), 3 * 1048576, now.addDays(-5));
        makeFile(file("2026-03-01.log"), 100, now.addDays(-4));
        // The sizes add up to the limit plus overBy: 3 MiB and 100 bytes cancel out with the files
        // above, and the banner with today's file. Every file is younger than seven days, so the
        // rule on age removes none of them.
        makeFile(file("2026-03-05_1.log"),
                 SimpleLogger::totalLimitBytes - 3 * 1048576 - 100 - banner + overBy, now.addDays(-2));
        // Alone twice the limit; counting it would get the other files deleted.
        makeFile(file("huge.LOG"), 2 * SimpleLogger::totalLimitBytes, now.addDays(-3)); // not a log file
        init_();
        QCOMPARE(QFile::exists(file("2026-03-06.log")), oldestKept);
        QVERIFY(QFile::exists(file("2026-03-01.log")));
        QVERIFY(QFile::exists(file("2026-03-05_1.log")));
        QVERIFY(QFile::exists(file("huge.LOG")));
        QVERIFY(QFile::exists(file("2026-03-07.log")));
        // Removing the oldest file of 3 MiB is enough, so clean-up stops there and keeps the rest,
        // the second oldest included.
        QCOMPARE(consoleMatching("🗑️"),
                 oldestKept ? QStringList{} : QStringList{"🗑️ 清理了 1 个旧日志文件，释放 3.00 MB"});
    }

    void unusableSupportFolderLeavesConsoleOnly() {
        // A regular file blocks the creation of the log folder whatever rights the user running
        // the test has.
        makeFile(_paths->applicationSupportDir(), 0); // a file where the folder should be
        init_();
        QCOMPARE(SimpleLogger::currentFile(), QString());
        QCOMPARE(_console.size(), 1);
        QVERIFY2(_console.first().startsWith("❌ SimpleLogger init failed: "), qPrintable(_console.first()));
        // Logging goes on without a file and without repeating the complaint for each line.
        SimpleLogger::warn("[Auth] still here");
        QCOMPARE(_console.last(), QStringLiteral("[2026-03-07T14:05:09.123] [WARN] [Auth] still here"));
        // Only the planted file is there, so the logger did not fall back to writing somewhere
        // else.
        QCOMPARE(QDir(_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"support"});
        // Start-up reads this to tell the technician.
        const auto problem = SimpleLogger::fileProblem();
        QVERIFY(problem.has_value());
        QCOMPARE(problem->folder, logDir());
        QVERIFY2(problem->reason.startsWith("cannot create " + logDir()), qPrintable(problem->reason));
    }

    void failedWriteLosesOnlyTheFileLine() {
        // A folder cannot be opened for writing, so each append fails while the log folder itself
        // is fine.
        QVERIFY(QDir().mkpath(file("2026-03-07.log"))); // a folder in the file's place
        init_();
        QCOMPARE(SimpleLogger::currentFile(), file("2026-03-07.log"));
        _console.clear();
        SimpleLogger::info("kept on console");
        // The entry itself and then the reason its file line was lost.
        QCOMPARE(_console.size(), 2);
        QCOMPARE(_console[0], QStringLiteral("[2026-03-07T14:05:09.123] [INFO] kept on console"));
        QVERIFY2(_console[1].startsWith("❌ Log write failed: "), qPrintable(_console[1]));
        // The start banner could not be written either: said, and the file stays chosen.
        QVERIFY(SimpleLogger::fileProblem().has_value());
        QCOMPARE(SimpleLogger::fileProblem()->folder, logDir());
    }

    // A disk that fills during a write takes part of the line and then fails,
    // as a file-size limit does: the part is taken back, so the next line
    // starts on a line of its own and every line starts with its stamp.
    void diskFullDuringAWriteLeavesWholeLines() {
        init_();
        SimpleLogger::info("before");
        const qint64 before = QFileInfo(file("2026-03-07.log")).size();
        qint64 during = 0;
        {
            // Put back however the block is left.
            struct FileSizeLimit {
                rlimit saved{};
                // By default SIGXFSZ ends the process when a write goes beyond the limit. Ignored,
                // it lets the write fail with an error the logger can handle. The previous handler
                // is kept for the destructor.
                void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
                bool set = false;
                explicit FileSizeLimit(qint64 bytes) {
                    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
                    rlimit tight = saved;
                    // Lowers only the soft limit, since an ordinary process may raise that again
                    // up to the hard one but could not get a lowered hard limit back.
                    tight.rlim_cur = rlim_t(bytes);
                    set = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
                }
                ~FileSizeLimit() {
                    ::setrlimit(RLIMIT_FSIZE, &saved);
                    std::signal(SIGXFSZ, handler);
                }
            } limit(before + 60);
            // Without the limit in force every write would succeed, and the test would fail
            // further down for a misleading reason.
            QVERIFY(limit.set);
            SimpleLogger::info("fits");                                       // 38 bytes
            // Of the 60 bytes allowed, 38 are used, so the write stops after 22. Those must be
            // removed again, or the next entry would be glued to them.
            SimpleLogger::info("cut off: " + QString(200, QLatin1Char('x'))); // 22 of its bytes fit
            // Even its first line does not fit into the 22 bytes, and as a group is one append,
            // none of it may stay.
            SimpleLogger::error("group cut off", QString(100, QLatin1Char('e')));
            // Read while the limit still holds, to show that the partial line was taken back at
            // once and not only by the next successful write.
            during = QFileInfo(file("2026-03-07.log")).size();
        }
        // Written with the limit lifted: the earlier failures must not stop the logger from using
        // the file.
        SimpleLogger::info("after");

        QCOMPARE(during, before + 38);
        QCOMPARE(lines(file("2026-03-07.log")),
                 (QStringList{"=== App Started at 2026-03-07T14:05:09.123 ===", "[2026-03-07T14:05:09.123] [INFO] before",
                              "[2026-03-07T14:05:09.123] [INFO] fits", "[2026-03-07T14:05:09.123] [INFO] after"}));
        // One report for the cut line and one for the whole error group, not one for each of its
        // lines.
        QCOMPARE(consoleMatching("❌ Log write failed: ").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSimpleLogger)
#include "tst_SimpleLogger.moc"
