/*
 * Checks that a failing coroutine started with startGuarded, which the test never awaits, ends up
 * as one ERROR line in the log and leaves the event loop running. failAfter makes the failures,
 * and a console sink collects the lines. The QTRY checks spin the event loop, which is what lets a
 * suspended task resume.
 */
#include "core/GuardedTask.h"
#include "core/SimpleLogger.h"

#include <QCoro/QCoroTimer>
#include <QtTest>
#include <stdexcept>

namespace {
// Has no std::exception base, so a handler for that type can't catch it and no what() text exists.
struct NotAnException {
    int code;
};

// With a wait of 0 it never suspends and throws during its first run; kinds other than 0 to 2 end
// normally. It writes through "reached", a local of the test, so the test must wait for that flag
// before it returns.
QCoro::Task<void> failAfter(std::chrono::milliseconds wait, int kind, bool* reached) {
    if (wait.count() > 0) co_await QCoro::sleepFor(wait);
    *reached = true;
    if (kind == 0) throw std::runtime_error("boom");
    if (kind == 1) throw NotAnException{7};
    if (kind == 2) throw 42;
}
} // namespace

class TestGuardedTask : public QObject {
    Q_OBJECT

    QStringList _console;

private slots:
    void init() {
        _console.clear();
        SimpleLogger::resetForTest();
        SimpleLogger::setConsoleSink([this](const QString& line) { _console << line; });
    }
    void cleanup() { SimpleLogger::resetForTest(); }

    // Thrown before and after the first suspension, standard or not: one ERROR
    // line with the task's name, and the event loop goes on.
    void throwingTaskIsLogged_data() {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::newRow("std, at once") << 0 << 0 << "boom";
        QTest::newRow("std, after a wait") << 20 << 0 << "boom";
        QTest::newRow("struct, at once") << 0 << 1 << "未知异常";
        QTest::newRow("int, after a wait") << 20 << 2 << "未知异常";
    }
    void throwingTaskIsLogged() {
        QFETCH(int, waitMs);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        bool reached = false;
        startGuarded(QStringLiteral("probe"), failAfter(std::chrono::milliseconds(waitMs), kind, &reached));
        QTRY_VERIFY(reached);
        QTRY_COMPARE(_console.filter(QStringLiteral("[ERROR]")).size(), 1);
        const QString line = _console.filter(QStringLiteral("[ERROR]")).first();
        QVERIFY2(line.contains(QStringLiteral("probe")), qPrintable(line));
        // The detail is looked for in all lines, since only the task's name is required on the
        // ERROR line itself.
        QVERIFY2(_console.join('\n').contains(detail), qPrintable(_console.join('\n')));

        // Still running: a timer fires after the failure.
        bool later = false;
        QTimer::singleShot(1, [&later] { later = true; });
        QTRY_VERIFY(later);
    }

    void quietTaskLogsNothing() {
        bool reached = false;
        startGuarded(QStringLiteral("quiet"), failAfter(std::chrono::milliseconds(5), 3, &reached));
        QTRY_VERIFY(reached);
        // The flag is set just before the coroutine ends, so a short wait gives a wrongly logged
        // line time to arrive.
        QTest::qWait(10);
        QVERIFY(_console.filter(QStringLiteral("[ERROR]")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGuardedTask)
#include "tst_GuardedTask.moc"
