// The one child runner: each way a run ends, against the adb stand-in.
#include "SimVehicle.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <stop_token>

using namespace std::chrono_literals;

namespace {

// Picks the case in both switches of endsOfARun: the first sets the run up, the second checks what
// is particular to that end. A new value needs a case in each and a data row.
enum class End {
    byItselfWithoutLimit,
    atTheLimit,
    ownerGoes,
    stopRequested,
    stoppedBeforeInput,
    checkSaysNo,
    piecesToHook
};

// The keepGoing hook has to return a task, so this wraps a ready answer in one.
QCoro::Task<bool> answerWith(bool keepGoing) { co_return keepGoing; }

} // namespace

// Lets QTest carry End in a data column. The macro specialises a Qt template, so it must stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(End)

class TestProcessRunner : public QObject {
    Q_OBJECT
private slots:
    void endsOfARun_data() {
        QTest::addColumn<End>("end");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("endCode");
        QTest::newRow("no limit: a slow answer ends by itself") << End::byItselfWithoutLimit << false << false << 3;
        QTest::newRow("at its limit") << End::atTheLimit << true << false << -1;
        QTest::newRow("its owner goes") << End::ownerGoes << false << true << -1;
        QTest::newRow("a stop request") << End::stopRequested << false << true << -1;
        QTest::newRow("a stop before the input is written") << End::stoppedBeforeInput << false << true << -1;
        QTest::newRow("the check says no") << End::checkSaysNo << false << true << -1;
        QTest::newRow("pieces to the hook") << End::piecesToHook << false << false << 0;
    }
    void endsOfARun() {
        QFETCH(End, end);
        QFETCH(bool, timedOut);
        QFETCH(bool, stopped);
        QFETCH(int, endCode);
        SimVehicle sim;
        sim.plug();
        // Most cases keep this answer, which does not end by itself, so the run can end only
        // through the option under test. Two cases below replace it.
        SimAdbAnswer answer = SimAdbAnswer::hanging();
        answer.out = {"started\n"};
        process::RunOptions options;
        auto owner = std::make_unique<QObject>();
        std::stop_source stop;
        int checks = 0;
        QByteArray out;
        QByteArray err;
        // A moment after the stand-in has taken the call, so that the call is there to look at.
        const auto once = [&sim](std::function<void()> act) {
            // Connected before the run starts and delivered while waitFor spins the event loop.
            // The key check keeps other adb calls from setting off act, and sim as context drops
            // the connection and a pending timer with it.
            connect(&sim, &SimVehicle::callStarted, &sim, [&sim, act] {
                if (sim.calls().last().key() == QLatin1String("shell job")) QTimer::singleShot(100, &sim, act);
            });
        };
        switch (end) {
        case End::byItselfWithoutLimit:
            // Beyond a wait of the default checks: "no limit" is no zero and no overflow.
            answer = SimAdbAnswer::text("late\n", 3);
            answer.delayMs = 1200;
            break;
        case End::atTheLimit: options.limit = 2s; break;
        case End::ownerGoes:
            options.owner = owner.get();
            once([&owner] { owner.reset(); });
            break;
        case End::stopRequested:
            options.stop = stop.get_token();
            once([&stop] { stop.request_stop(); });
            break;
        case End::stoppedBeforeInput:
            options.stop = stop.get_token();
            options.stdinData = QByteArray("secret\n");
            // Far longer than the roughly 100 ms until the stop, so the stop falls into the wait
            // before the write.
            options.stdinDelay = 30s;
            once([&stop] { stop.request_stop(); });
            break;
        case End::checkSaysNo:
            options.checkEvery = 50ms;
            // Counted once the stand-in has the call: the second look says no.
            options.keepGoing = [&sim, &checks] {
                if (!sim.callsWithKey("shell job").isEmpty()) ++checks;
                return answerWith(checks < 2);
            };
            break;
        case End::piecesToHook:
            answer = SimAdbAnswer::text("one ");
            answer.out.append("two\n");
            answer.chunkGapMs = 50;
            answer.err = "warn\n";
            options.onOutput = [&out, &err](process::Stream stream, const QByteArray& bytes) {
                (stream == process::Stream::err ? err : out) += bytes;
            };
            break;
        }
        sim.setAnswer("shell job", answer);
        QElapsedTimer clock;
        // Started before the run, so the child's start-up can only lengthen the time and the lower
        // bounds below hold.
        clock.start();
        const QStringList arguments{"-s", "ZUV-SIM0001", "shell", "job"};
        // options is moved away here; the checks below read the locals its hooks captured by
        // reference.
        const ProcessResult r = QCoro::waitFor(process::run(SimVehicle::adbPath(), arguments, std::move(options)));
        QCOMPARE(r.timedOut, timedOut);
        QCOMPARE(r.stopped, stopped);
        QCOMPARE(r.endCode(), endCode);
        const SimAdbCall call = sim.callsWithKey("shell job").last();
        QVERIFY(!SimVehicle::processAlive(call.pid));
        QTRY_COMPARE(sim.runningCalls(), 0);
        switch (end) {
        case End::byItselfWithoutLimit:
            QVERIFY(clock.elapsed() >= 1200);
            QCOMPARE(r.standardOutput, QByteArray("late\n"));
            break;
        case End::atTheLimit:
            QVERIFY(clock.elapsed() >= 2000);
            QCOMPARE(r.standardOutput, QByteArray("started\n")); // what came before the kill is kept
            break;
        case End::ownerGoes:
            QVERIFY(!owner);
            QCOMPARE(call.exitCode, std::nullopt); // killed, not ended
            break;
        case End::stopRequested:
        case End::checkSaysNo:
            QCOMPARE(call.exitCode, std::nullopt);
            // Exactly 2 also shows that nothing was asked again after the no.
            if (end == End::checkSaysNo) QCOMPARE(checks, 2);
            break;
        case End::stoppedBeforeInput:
            // Well under the 30 s input delay: the stop cut the wait short, and the empty input
            // shows that nothing was written on the way out.
            QVERIFY(clock.elapsed() < 10000);
            QCOMPARE(call.stdinData, QByteArray());
            break;
        case End::piecesToHook:
            QCOMPARE(out, QByteArray("one two\n"));
            QCOMPARE(err, QByteArray("warn\n"));
            // Pieces handed to the hook are not collected in the result as well.
            QVERIFY(r.standardOutput.isEmpty() && r.standardError.isEmpty());
            break;
        }
    }
};

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_ProcessRunner.moc"
