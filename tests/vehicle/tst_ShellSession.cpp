#include "SimVehicle.h"
#include "core/Clock.h"
#include "core/SimpleLogger.h"
#include "vehicle/LineSplitter.h"
#include "vehicle/ShellSession.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QtTest>
#include <numeric>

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

// Runs "echo n<i>" and notes its output and the moment it finished.
QCoro::Task<void> execInto(std::shared_ptr<ShellSession> session, int i, QStringList* outputs, QList<int>* finished) {
    const auto [ok, text] = co_await tryExec(session, "echo n" + QString::number(i));
    (*outputs)[i] = ok ? text : "failed: " + text;
    finished->append(i);
}

// Every sentinel the shell was asked to print, in the order it read them.
QStringList sentinelsWritten(const SimVehicle& sim) {
    static const QRegularExpression sentinel(QStringLiteral("__CMD_END_\\d+_\\d+__"));
    QStringList found;
    for (const SimShellLine& l : sim.shellLines()) {
        const auto m = sentinel.match(l.line);
        if (l.line.startsWith("printf") && m.hasMatch()) found.append(m.captured());
    }
    return found;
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
    void cleanup() {
        Clock::setInstance(nullptr);
        SimpleLogger::resetForTest();
    }

    void splitsLinesAcrossChunks() {
        LineSplitter s;
        QCOMPARE(s.feed("a\nb\r\nc\rd"), (QStringList{"a", "b", "c"}));
        QCOMPARE(s.feed("e\r"), (QStringList{"de"}));
        QCOMPARE(s.feed("\nf\n\n"), (QStringList{"f", ""}));
        QCOMPARE(s.finish(), std::nullopt);
        QCOMPARE(s.feed("tail"), QStringList{});
        QCOMPARE(s.finish(), std::optional<QString>("tail"));
    }

    // A stream without line ends cannot fill the memory: each line keeps its
    // first characters, the rest up to its end is dropped and counted.
    void cutsLinesBeyondTheCap() {
        LineSplitter s(4);
        QCOMPARE(s.feed("abcdefg\nhi"), QStringList{"abcd"});
        QCOMPARE(s.cutLines(), 1);
        QCOMPARE(s.feed("jklm\r"), QStringList{"hijk"}); // cut across feeds
        QCOMPARE(s.feed("\nabcd\n"), QStringList{"abcd"}); // exactly the cap is whole
        QCOMPARE(s.cutLines(), 2);
        QCOMPARE(s.feed("nopqrs"), QStringList{});
        QCOMPARE(s.finish(), std::optional<QString>("nopq"));
        QCOMPARE(s.cutLines(), 3);
        // A surrogate pair is kept whole or not at all.
        LineSplitter pair(2);
        QCOMPARE(pair.feed(QStringLiteral("a\U0001F600\n\U0001F600\n")), (QStringList{"a", QStringLiteral("\U0001F600")}));
        QCOMPARE(pair.cutLines(), 1);
        QCOMPARE(LineSplitter().maxLine(), 1 << 20);
    }

    void commandOutputBeyondTheLimitFails() {
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer flood;
        for (int i = 0; i < 10; ++i) flood.out.append(QByteArray(19, char('a' + i)) + "\n");
        flood.chunkGapMs = 10;
        sim.setAnswer("shell flood", flood);
        auto session = openOn("ZUV-SIM0001");
        session->setOutputLimit(100);
        const auto [ok, text] = QCoro::waitFor(tryExec(session, "flood"));
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("命令输出超过 100 字符，已放弃"));
        QVERIFY(_log.join('\n').contains(
            "[ShellSession] 执行命令失败: flood, 错误类型: ShellSessionError, 错误: 命令输出超过 100 字符，已放弃"));
        QVERIFY(!session->isClosed());
        // Below the limit the same output is whole.
        session->setOutputLimit(1000);
        const auto [ok2, whole] = QCoro::waitFor(tryExec(session, "flood"));
        QVERIFY2(ok2, qPrintable(whole));
        QStringList expected;
        for (int i = 0; i < 10; ++i) expected.append(QString(19, QChar('a' + i)));
        QCOMPARE(whole, expected.join('\n')); // nothing of the first run's rest
    }

    // The sentinel line ends its wait even when it is the line that goes
    // beyond the limit; the next command is not taken for its leftover.
    void sentinelCrossingTheLimitEndsTheWait() {
        SimVehicle sim;
        sim.plug();
        auto session = openOn("ZUV-SIM0001");
        session->setOutputLimit(10); // below a sentinel's length
        const auto [ok, text] = QCoro::waitFor(tryExec(session, "true"));
        QVERIFY2(ok, qPrintable(text));
        QCOMPARE(text, QString());
        const auto [ok2, next] = QCoro::waitFor(tryExec(session, "echo next"));
        QVERIFY2(ok2, qPrintable(next));
        QCOMPARE(next, QStringLiteral("next"));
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
        QVERIFY(_log.join('\n').contains("[ShellSession] 进程退出，退出码: 255"));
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
        // Once the shell goes on, the next command ends on its own sentinel
        // with its own output alone: the rest of the first is dropped.
        sim.release();
        session->setLineTimeout(30s);
        const auto [ok2, next] = QCoro::waitFor(tryExec(session, "echo next"));
        QVERIFY2(ok2, qPrintable(next));
        QCOMPARE(next, QStringLiteral("next"));
    }

    // What a command given up at its time limit or over the output limit
    // still prints belongs to nobody: the next command gets its own output
    // alone, and the log gets counts and excerpts, never the flood.
    void givenUpCommandsLeaveNothingForTheNext_data() {
        QTest::addColumn<bool>("ptyEcho");
        QTest::newRow("plain") << false;
        QTest::newRow("echoed command lines, CRLF") << true;
    }
    void givenUpCommandsLeaveNothingForTheNext() {
        QFETCH(bool, ptyEcho);
        SimVehicle sim;
        SimVehicleSpec vehicleSpec;
        vehicleSpec.ptyEcho = ptyEcho;
        sim.plug(vehicleSpec);
        SimAdbAnswer flood;
        const QByteArray line = QByteArray(99, 'f') + "\n";
        for (int i = 0; i < 17; ++i) flood.out.append(line.repeated(10600)); // 17 x 1 MiB
        flood.out.append("flood-end\n");
        sim.setAnswer("shell flood", flood);
        auto session = openOn(vehicleSpec.serial);
        session->setLineTimeout(5s); // the session's own wait

        const auto [late, lateText] = QCoro::waitFor(tryExec(session, "sleep 6; echo late-answer"));
        QVERIFY(!late);
        QCOMPARE(lateText, QStringLiteral("命令超时: sleep 6; echo late-answer"));
        // The flood is written only once the sleeping command is done. Its
        // cap must end it, never the wait: reading 17 MiB under the
        // sanitizers on a loaded machine took longer than 30 s.
        session->setLineTimeout(10min);
        const auto [flooded, floodText] = QCoro::waitFor(tryExec(session, "flood"));
        QVERIFY(!flooded);
        QCOMPARE(floodText, QStringLiteral("命令输出超过 16777216 字符，已放弃"));
        const auto [ok, kernel] = QCoro::waitFor(tryExec(session, "uname -r"));
        QVERIFY2(ok, qPrintable(kernel));
        QCOMPARE(kernel, QStringLiteral("5.10.110-zuv"));
        QVERIFY(!session->isClosed());

        const QString log = _log.join('\n');
        QVERIFY(!log.contains("stdout: late-answer"));
        QVERIFY(log.contains("[ShellSession] 已丢弃已放弃命令的剩余输出: "));
        QVERIFY(log.contains("[ShellSession] 收到哨兵，共 "));
        qsizetype longest = 0;
        for (const QString& l : std::as_const(_log)) longest = std::max(longest, l.size());
        QVERIFY2(longest < 2000, qPrintable(QString::number(longest)));
        QVERIFY2(log.size() < 200000, qPrintable(QString::number(log.size())));
        session->close();
    }

    // A given-up command that reads the shell's input takes its own sentinel
    // line: the next command's lines cannot be told from its own, so that
    // command fails rather than answer with them; the one after is whole.
    void givenUpCommandThatReadsItsSentinelLine() {
        SimVehicle sim;
        sim.plug();
        auto session = openOn("ZUV-SIM0001");
        session->setLineTimeout(300ms);
        QCOMPARE(QCoro::waitFor(tryExec(session, "sleep 0.6; read x")).second, QStringLiteral("命令超时: sleep 0.6; read x"));
        session->setLineTimeout(30s);
        const auto [mixed, mixedText] = QCoro::waitFor(tryExec(session, "uname -r"));
        QVERIFY(!mixed);
        QCOMPARE(mixedText, QStringLiteral("命令输出无法与此前放弃的命令区分"));
        QVERIFY(_log.join('\n').contains("[ShellSession] 已放弃命令的哨兵未出现，已丢弃 "));
        const auto [ok, kernel] = QCoro::waitFor(tryExec(session, "uname -r"));
        QVERIFY2(ok, qPrintable(kernel));
        QCOMPARE(kernel, QStringLiteral("5.10.110-zuv"));
    }

    // Commands run one at a time, so each gets exactly its own output, also
    // when the vehicle is slow with the first.
    void overlappingCallsGetTheirOwnOutput_data() {
        QTest::addColumn<int>("firstDelayMs");
        QTest::newRow("prompt vehicle") << 0;
        QTest::newRow("first answered slowly") << 400;
    }
    void overlappingCallsGetTheirOwnOutput() {
        QFETCH(int, firstDelayMs);
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer slow = SimAdbAnswer::text("one\n");
        slow.delayMs = firstDelayMs;
        sim.setAnswer("shell echo one", slow);
        auto session = openOn("ZUV-SIM0001");
        auto first = tryExec(session, "echo one");
        auto second = tryExec(session, "echo two");
        const auto [ok1, one] = QCoro::waitFor(std::move(first));
        const auto [ok2, two] = QCoro::waitFor(std::move(second));
        QVERIFY2(ok1 && ok2, qPrintable(one + " / " + two));
        QCOMPARE(one, QStringLiteral("one"));
        QCOMPARE(two, QStringLiteral("two"));
        // The second command was written only after the first's sentinel went out.
        const QList<SimShellLine> lines = sim.shellLines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[2].line, QStringLiteral("echo two"));
        QVERIFY(lines[1].answeredMs);
        std::optional<qint64> twoArrived;
        for (const auto& [ms, bytes] : sim.calls().last().stdinChunks)
            if (!twoArrived && bytes.contains("echo two")) twoArrived = ms;
        QVERIFY(twoArrived && *twoArrived >= *lines[1].answeredMs);
    }

    void hundredOverlappingCallsCompleteInOrder() {
        SimVehicle sim;
        sim.plug();
        auto session = openOn("ZUV-SIM0001");
        QList<int> finished;
        QStringList outputs(100);
        std::vector<QCoro::Task<void>> calls;
        for (int i = 0; i < 100; ++i) calls.push_back(execInto(session, i, &outputs, &finished));
        for (auto& c : calls) QCoro::waitFor(std::move(c));
        for (int i = 0; i < 100; ++i) QCOMPARE(outputs[i], "n" + QString::number(i));
        QList<int> inOrder(100);
        std::iota(inOrder.begin(), inOrder.end(), 0);
        QCOMPARE(finished, inOrder);
        const QStringList sentinels = sentinelsWritten(sim);
        QCOMPARE(QSet<QString>(sentinels.begin(), sentinels.end()).size(), 100);
    }

    // With the clock standing still, two commands share a millisecond; a
    // shared sentinel would let the late sentinel of a timed-out command end
    // the next one before its own output.
    void sameMillisecondCommandsGetTheirOwnSentinels() {
        Clock::setInstance(std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::microseconds(1760000000123456))));
        SimVehicle sim;
        sim.plug();
        sim.setAnswer("shell slow-cmd", SimAdbAnswer::hanging());
        auto session = openOn("ZUV-SIM0001");
        session->setLineTimeout(300ms);
        QCOMPARE(QCoro::waitFor(tryExec(session, "slow-cmd")).second, QStringLiteral("命令超时: slow-cmd"));
        QTRY_VERIFY(!sim.shellLines().isEmpty());
        sim.release();
        session->setLineTimeout(30s);
        const auto [ok, next] = QCoro::waitFor(tryExec(session, "echo next"));
        QVERIFY2(ok, qPrintable(next));
        QCOMPARE(next, QStringLiteral("next"));
        QCOMPARE(sentinelsWritten(sim),
                 (QStringList{"__CMD_END_1760000000123_1__", "__CMD_END_1760000000123_2__"}));
    }

    void closingFailsEveryWaitingCall() {
        SimVehicle sim;
        sim.plug();
        sim.setAnswer("shell stuck", SimAdbAnswer::hanging());
        auto session = openOn("ZUV-SIM0001");
        auto running = tryExec(session, "stuck");
        auto waiting1 = tryExec(session, "echo a");
        auto waiting2 = tryExec(session, "echo b");
        QTRY_VERIFY(!sim.shellLines().isEmpty());
        session->close();
        QCOMPARE(QCoro::waitFor(std::move(running)).second, QStringLiteral("命令超时: stuck"));
        for (auto* w : {&waiting1, &waiting2})
            QCOMPARE(QCoro::waitFor(std::move(*w)).second, QStringLiteral("Shell session 已关闭，无法执行命令"));
        // The waiting commands never reached the shell.
        for (const SimShellLine& l : sim.shellLines()) QVERIFY2(!l.line.startsWith("echo"), qPrintable(l.line));
    }

    // The shell stops reading: the next write breaks the pipe, which fails
    // that command at once rather than at its time limit, and the session
    // closes for the ones behind it.
    void failedWriteFailsTheCommand() {
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer deaf = SimAdbAnswer::hanging();
        deaf.closeInput = true;
        sim.setAnswer("shell go-deaf", deaf);
        auto session = openOn("ZUV-SIM0001");
        session->setLineTimeout(300ms);
        auto first = tryExec(session, "go-deaf");
        QTRY_VERIFY(!sim.shellLines().isEmpty());
        QCOMPARE(QCoro::waitFor(std::move(first)).second, QStringLiteral("命令超时: go-deaf"));
        session->setLineTimeout(30s);
        QElapsedTimer t;
        t.start();
        auto written = tryExec(session, "echo lost");
        auto behind = tryExec(session, "echo behind");
        const auto [ok, text] = QCoro::waitFor(std::move(written));
        QVERIFY(!ok);
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(session->isClosed());
        QVERIFY(_log.join('\n').contains("[ERROR] [ShellSession] 写入失败"));
        QVERIFY(_log.join('\n').contains("[ShellSession] 执行命令失败: echo lost, 错误类型: ShellSessionError, 错误: " + text));
        QCOMPARE(QCoro::waitFor(std::move(behind)).second, QStringLiteral("Shell session 已关闭，无法执行命令"));
        session->close();
    }

    // A wait never ends before its time, counted from its own command on
    // shells started at staggered moments: an answer inside it arrives, and
    // one beyond it is given up no sooner than the 5 s (a coarse timer fires
    // up to 5 % early; one counted from an earlier moment, sooner still).
    void aWaitEndsNoSoonerThanItsTime_data() {
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<bool>("received");
        QTest::newRow("answer inside the wait") << 4000 << true;
        QTest::newRow("answer beyond the wait") << 6500 << false;
    }
    void aWaitEndsNoSoonerThanItsTime() {
        QFETCH(int, answerAfterMs);
        QFETCH(bool, received);
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer late = SimAdbAnswer::text("late\n");
        late.delayMs = answerAfterMs;
        sim.setAnswer("shell echo late", late);
        struct Outcome {
            bool ok = false;
            QString text;
            qint64 endedAfterMs = -1;
        };
        const auto timedExec = [](std::shared_ptr<ShellSession> session, Outcome* into) -> QCoro::Task<void> {
            QElapsedTimer t;
            t.start();
            const auto [ok, text] = co_await tryExec(session, "echo late");
            *into = {ok, text, t.elapsed()};
        };
        std::vector<std::shared_ptr<ShellSession>> sessions;
        std::vector<Outcome> outcomes(6);
        std::vector<QCoro::Task<void>> calls;
        for (int i = 0; i < 6; ++i) {
            sessions.push_back(QCoro::waitFor(ShellSession::open(SimVehicle::adbPath(), "ZUV-SIM0001")));
            // The stand-in has reached the vehicle, so the time counted is the vehicle's.
            QCOMPARE(QCoro::waitFor(tryExec(sessions.back(), "echo ready")).second, QStringLiteral("ready"));
            calls.push_back(timedExec(sessions.back(), &outcomes[i]));
            QTest::qWait(41);
        }
        for (auto& c : calls) QCoro::waitFor(std::move(c));
        for (const Outcome& o : outcomes) {
            if (received) {
                QVERIFY2(o.ok, qPrintable(o.text));
                QCOMPARE(o.text, QStringLiteral("late"));
            } else {
                QVERIFY(!o.ok);
                QCOMPARE(o.text, QStringLiteral("命令超时: echo late"));
                QVERIFY2(o.endedAfterMs >= 5000, qPrintable(QString::number(o.endedAfterMs)));
            }
        }
        for (auto& s : sessions) s->close();
    }

private:
    QStringList _log;
};

QTEST_GUILESS_MAIN(TestShellSession)
#include "tst_ShellSession.moc"
