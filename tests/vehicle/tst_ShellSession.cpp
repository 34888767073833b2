#include "SimVehicle.h"
#include "core/SimpleLogger.h"
#include "vehicle/LineSplitter.h"
#include "vehicle/ShellSession.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Runs exec and gives its result or the failure text.
QCoro::Task<std::pair<bool, QString>> tryExec(std::shared_ptr<ShellSession> session, QString command) {
    try {
        co_return std::pair<bool, QString>{true, co_await session->exec(command)};
    } catch (const std::exception& e) {
        co_return std::pair<bool, QString>{false, QString::fromUtf8(e.what())};
    }
}

// With a wait far above the 5 s default, so a loaded machine never hits it;
// the tests of the wait shorten it.
std::shared_ptr<ShellSession> openOn(const QString& serial) {
    auto session = QCoro::waitFor(ShellSession::open(SimVehicle::adbPath(), serial));
    session->setLineTimeout(30s);
    return session;
}

} // namespace

class TestShellSession : public QObject {
    Q_OBJECT
private slots:
    void init() {
        _log.clear();
        SimpleLogger::setConsoleSink([this](const QString& line) { _log.append(line); });
    }
    void cleanup() { SimpleLogger::resetForTest(); }

    void splitsLinesAcrossChunks() {
        LineSplitter s;
        QCOMPARE(s.feed("a\nb\r\nc\rd"), (QStringList{"a", "b", "c"}));
        QCOMPARE(s.feed("e\r"), (QStringList{"de"}));
        QCOMPARE(s.feed("\nf\n\n"), (QStringList{"f", ""}));
        QCOMPARE(s.finish(), std::nullopt);
        QCOMPARE(s.feed("tail"), QStringList{});
        QCOMPARE(s.finish(), std::optional<QString>("tail"));
    }

    void execAgainstSimulatedShell_data() {
        QTest::addColumn<bool>("ptyEcho");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << false << "uname -r" << "5.10.110-zuv";
        QTest::newRow("echoed command line, CRLF") << true << "uname -r" << "5.10.110-zuv";
        QTest::newRow("empty output") << false << "true" << "";
        QTest::newRow("empty output, echoed") << true << "true" << "";
        QTest::newRow("two commands, echo prefix up to ';'") << false << "echo one; echo two" << "one\ntwo";
        QTest::newRow("a line starting with the command is dropped") << false << "echo x; echo echo x again" << "x";
    }
    void execAgainstSimulatedShell() {
        QFETCH(bool, ptyEcho);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        SimVehicle sim;
        SimVehicleSpec vehicleSpec;
        vehicleSpec.ptyEcho = ptyEcho;
        sim.plug(vehicleSpec);
        auto session = openOn(vehicleSpec.serial);
        const auto [ok, text] = QCoro::waitFor(tryExec(session, command));
        QCOMPARE(sim.calls().last().args, (QStringList{"-s", vehicleSpec.serial, "shell"}));
        QVERIFY2(ok, qPrintable(text));
        QCOMPARE(text, expected);
        // The session stays usable for the next command.
        const auto [ok2, again] = QCoro::waitFor(tryExec(session, "uname -r"));
        QVERIFY(ok2);
        QCOMPARE(again, QStringLiteral("5.10.110-zuv"));
        session->close();
    }

    void crlfSplitOverTwoChunks() {
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer a;
        a.out = {"alpha\r", "\nbeta\r\n"};
        a.chunkGapMs = 40;
        sim.setAnswer("shell show-split", a);
        auto session = openOn("ZUV-SIM0001");
        QStringList lines;
        connect(session.get(), &ShellSession::lineStream, this, [&lines](const QString& l) { lines.append(l); });
        const auto [ok, text] = QCoro::waitFor(tryExec(session, "show-split"));
        QVERIFY2(ok, qPrintable(text));
        QCOMPARE(text, QStringLiteral("alpha\nbeta"));
        QCOMPARE(lines.mid(0, 2), (QStringList{"alpha", "beta"}));
    }

    void openWithoutSerialOption() {
        SimVehicle sim;
        sim.plug();
        for (const QString& serial : {QString("?"), QString("")}) {
            auto session = openOn(serial);
            QCOMPARE(QCoro::waitFor(tryExec(session, "echo ok")).second, QStringLiteral("ok"));
            QCOMPARE(sim.calls().last().args, QStringList{"shell"});
        }
    }

    void closedSessionFailsAtOnce() {
        SimVehicle sim;
        sim.plug();
        auto session = openOn("ZUV-SIM0001");
        QTRY_COMPARE(sim.calls().size(), 1);
        const qint64 pid = sim.calls().last().pid;
        session->close();
        session->close();
        QCOMPARE(_log.filter("[ShellSession] 关闭 shell session").size(), 1);
        QVERIFY(session->isClosed());
        const auto [ok, text] = QCoro::waitFor(tryExec(session, "uname -r"));
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("Shell session 已关闭，无法执行命令"));
        QTRY_VERIFY(!SimVehicle::processAlive(pid));
        bool threw = false;
        try {
            session->writeLine("x");
        } catch (const ShellSessionError& e) {
            threw = QString::fromUtf8(e.what()) == QStringLiteral("Shell session 已关闭");
        }
        QVERIFY(threw);
    }

    void endedChildClosesTheSession() {
        SimVehicle sim;
        sim.plug();
        auto session = openOn("ZUV-SIM0001");
        QCOMPARE(QCoro::waitFor(tryExec(session, "echo up")).second, QStringLiteral("up"));
        sim.unplug("ZUV-SIM0001");
        QTRY_VERIFY(session->isClosed());
        const QByteArray stdinBefore = sim.calls().last().stdinData;
        const auto [ok, text] = QCoro::waitFor(tryExec(session, "uname -r"));
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("Shell session 已关闭，无法执行命令"));
        QCOMPARE(sim.calls().last().stdinData, stdinBefore); // nothing written
        QVERIFY(_log.join('\n').contains("[ShellSession] 进程退出，退出码: 1"));
        session->close(); // does nothing on a session that closed by itself
        QCOMPARE(_log.filter("[ShellSession] 关闭 shell session").size(), 0);
    }

    void outputEndingBeforeSentinelFails() {
        SimVehicle sim;
        sim.plug();
        sim.setAnswer("shell wait-forever", SimAdbAnswer::hanging());
        auto session = openOn("ZUV-SIM0001");
        QTimer::singleShot(200, &sim, [&sim] { sim.unplug("ZUV-SIM0001"); });
        const auto [ok, text] = QCoro::waitFor(tryExec(session, "wait-forever"));
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("命令超时: wait-forever"));
        // The end of the output, not the wait, ended it.
        QVERIFY(_log.join('\n').contains("[ShellSession] 执行命令失败: wait-forever, 错误类型: ShellSessionError"));
        QVERIFY(session->isClosed());
    }

    void sentinelTimeoutLeavesSessionOpen() {
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer slow = SimAdbAnswer::hanging();
        slow.out = {"partial\n"};
        sim.setAnswer("shell slow-cmd", slow);
        auto session = openOn("ZUV-SIM0001");
        session->setLineTimeout(300ms);
        const auto [ok, text] = QCoro::waitFor(tryExec(session, "slow-cmd"));
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("命令超时: slow-cmd"));
        QVERIFY(_log.join('\n').contains("[ShellSession] 执行命令失败: slow-cmd, 错误类型: TimeoutException"));
        QVERIFY(!session->isClosed());
        // The shell hangs on the command once it has read it.
        QTRY_VERIFY(!sim.calls().isEmpty() && sim.calls().last().stdinData.contains("slow-cmd\n"));
        // Once the shell goes on, the next command still ends on its own
        // sentinel; the late sentinel line of the first one stays in its output.
        sim.release();
        session->setLineTimeout(30s);
        const auto [ok2, next] = QCoro::waitFor(tryExec(session, "echo next"));
        QVERIFY2(ok2, qPrintable(next));
        // (So does "partial" when it came only after the first wait had ended.)
        static const QRegularExpression lateSentinelThenNext(QStringLiteral("(^|\n)__CMD_END_\\d+__\nnext$"));
        QVERIFY2(lateSentinelThenNext.match(next).hasMatch(), qPrintable(next));
    }

private:
    QStringList _log;
};

QTEST_GUILESS_MAIN(TestShellSession)
#include "tst_ShellSession.moc"
