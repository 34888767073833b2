/*
 * Checks the lines FlowTracer logs for a flow and how it writes times and durations. A ManualClock
 * holds the time of day still, and a console sink gathers the lines in _console, both set up
 * afresh before each test. The flow test then compares the console line by line and looks up the
 * failure in the log file. Durations don't follow the manual clock, so they are matched by form
 * alone.
 */
#include "core/Clock.h"
#include "core/FlowTracer.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestFlowTracer : public QObject {
    Q_OBJECT

    std::shared_ptr<ManualClock> _clock;
    QStringList _console;

private slots:
    void init() {
        // The final 7 comes back as the last digits of the log time, .042007.
        _clock = std::make_shared<ManualClock>(Clock::fromLocal(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3, 42)), 7));
        Clock::setInstance(_clock);
        _console.clear();
        SimpleLogger::resetForTest();
        // The logger gets a bare pointer, so the clock has to outlive its use. The member _clock
        // owns it until the next init() replaces it.
        SimpleLogger::setClock(_clock.get());
        SimpleLogger::setConsoleSink([this](const QString& line) { _console << line; });
    }

    void cleanup() {
        SimpleLogger::resetForTest();
        Clock::setInstance(nullptr);
    }

    // Below 1000 ms the text stays in milliseconds, below 60000 it is seconds with two decimals,
    // and from there minutes and seconds with one. There is no hour step: 3723456 is 62 * 60000
    // with 3456 left, hence "62m 3.5s".
    void formatDuration_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0ms";
        QTest::newRow("999") << qint64(999) << "999ms";
        QTest::newRow("1000") << qint64(1000) << "1.00s";
        QTest::newRow("12345") << qint64(12345) << "12.35s";
        QTest::newRow("59994") << qint64(59994) << "59.99s";
        QTest::newRow("60000") << qint64(60000) << "1m 0.0s";
        QTest::newRow("125300") << qint64(125300) << "2m 5.3s";
        QTest::newRow("3723456") << qint64(3723456) << "62m 3.5s";
    }
    void formatDuration() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(FlowTracer::formatDuration(ms), text);
    }

    void timeOfDay() {
        QCOMPARE(FlowTracer::timeOfDay(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3, 42))), "09:05:03.042");
    }

    void flowTexts() {
        QTemporaryDir tmp;
        RootedPaths paths(tmp.path());
        SimpleLogger::setPaths(&paths);
        QCoro::waitFor(SimpleLogger::init());
        // Drops whatever init() may have logged, so that index 0 is the first line of the flow.
        _console.clear();

        FlowTracer flow("OtaDownload");
        // The start line keeps 09:05:03 and the steps after it read 09:05:04, which shows that
        // each line takes the time anew.
        _clock->advance(std::chrono::milliseconds(1000));
        flow.step("fetch list");
        flow.done("fetch list", QStringLiteral("3 packages"));
        flow.step("download");
        flow.done("download");
        flow.step("verify");
        flow.fail("verify", "md5 mismatch");
        flow.finish("FAILED  md5 mismatch");

        // Durations are real elapsed time; only their form is fixed here.
        const QString d = QStringLiteral("(\\d+ms|\\d+\\.\\d\\ds|\\d+m \\d+\\.\\ds)");
        // These are patterns, so brackets, dots and parentheses are escaped. A done() without
        // detail ends right after its duration, and the failed step shows no reason on the
        // console.
        const QStringList expected{
            "\\[OtaDownload\\] ▶ 流程开始  09:05:03\\.042",
            "\\[OtaDownload\\] ┌ fetch list  开始于 09:05:04\\.042",
            "\\[OtaDownload\\] └ fetch list  完成  耗时 " + d + "  \\(3 packages\\)",
            "\\[OtaDownload\\] ┌ download  开始于 09:05:04\\.042",
            "\\[OtaDownload\\] └ download  完成  耗时 " + d,
            "\\[OtaDownload\\] ┌ verify  开始于 09:05:04\\.042",
            "\\[OtaDownload\\] ✗ verify  失败  耗时 " + d,
            "\\[OtaDownload\\] ■ 流程结束  总耗时 " + d + "  结果: FAILED  md5 mismatch",
        };
        // The count comes first, because the loop indexes _console by the size of the expected
        // list.
        QCOMPARE(_console.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // Index 6 is the failed "verify" step, the one line logged as an error.
            const QString level = i == 6 ? "ERROR" : "INFO";
            const QRegularExpression re("^\\[2026-03-07T09:05:0\\d\\.042007\\] \\[" + level + "\\] " + expected[i] + "$");
            QVERIFY2(re.match(_console[i]).hasMatch(), qPrintable(_console[i]));
        }

        QFile f(SimpleLogger::currentFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList fileLines = QString::fromUtf8(f.readAll()).split('\n');
        // indexOf() wants the pattern to match a whole line, hence the ".*" on both sides. It
        // gives -1 when no line matches.
        const int failAt = int(fileLines.indexOf(QRegularExpression(".*✗ verify.*")));
        QVERIFY(failAt > 0);
        // The reason given to fail() stands in the file on a line of its own, right below the
        // failed step.
        QCOMPARE(fileLines[failAt + 1], "  Error details: md5 mismatch");
    }
};

QTEST_GUILESS_MAIN(TestFlowTracer)
#include "tst_FlowTracer.moc"
