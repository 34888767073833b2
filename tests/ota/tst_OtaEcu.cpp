// The controller image: which file counts, its copy to the vehicle, the start
// of its update with retries and the status poll, against the simulated
// vehicle's controller client.
#include "FlashRig.h"
#include "ota/OtaFlashSteps.h"
#include "OtaVehicleRig.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;

// QFETCH and addColumn pass values through QVariant, which needs the list known as a metatype. The
// macro specialises a Qt template, so it must stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(QList<SimEcuReply>)

namespace {

// One file to create for an image choice row. The size is in bytes, and an empty sub puts the file
// directly into the searched folder.
struct Sizes {
    QString name;
    qint64 size;
    QString sub;
};

// Flattens the log to its message texts, oldest first, so a test can compare by position. A
// message is a code with its arguments after bars, as in
// "__ota_log_ecu_found__|zuv_mcu_v2.img|3.00".
QStringList logMessages(const OtaFlashState& s) {
    QStringList out;
    for (const OtaLogEntry& e : s.logs) out.append(e.message);
    return out;
}

// Every status and progress the notifier showed, in order.
struct Recorder {
    QList<OTAStatus> statuses;
    QList<double> progress;
    // Declared after the lists, so it is destroyed before them: members go in reverse order, and
    // the listener writes into those lists.
    Subscription sub;
    explicit Recorder(OtaFlashNotifier& n) {
        // The listener captures this, so a Recorder must stay at its address while it listens.
        // Changes made before its construction are not recorded, so tests set the starting state
        // first.
        sub = n.listen([this](const OtaFlashState& before, const OtaFlashState& next) {
            if (next.status != before.status) statuses.append(next.status);
            // A new message alone also records the progress, so a value can appear again
            // unchanged. That is how a round that stays at 0.0 still leaves an entry 0.0 in the
            // poll tests.
            if (next.progress != before.progress || next.message != before.message) progress.append(next.progress);
        });
    }
};

// Only a row with an answer slower than the limit is about the limit: the
// others keep the real one, which no answer of a loaded machine reaches.
// The short limit still gives a loaded machine the time to bring the call to
// the vehicle (and a prompt answer back); the slow answer comes far later,
// so the limit ends the call however slow the machine.
constexpr auto kShortLimit = std::chrono::milliseconds(5000);
// Six times the short limit, so a test that waited for this answer instead of the limit shows
// clearly in the elapsed time.
constexpr int kSlowAnswerMs = 30000;
bool hasSlowAnswer(const QList<SimEcuReply>& script) {
    return std::any_of(script.begin(), script.end(), [](const SimEcuReply& r) { return r.delayMs > 0; });
}

} // namespace

Q_DECLARE_METATYPE(QList<Sizes>)

class TestOtaEcu : public QObject {
    Q_OBJECT
private slots:
    // An empty expected name means that no file qualifies. Together the rows fix the rule:
    // directly in the folder, name beginning with zuv and ending in .img in either case, and
    // smaller than 10 MB.
    void choosesTheControllerImage_data() {
        QTest::addColumn<QList<Sizes>>("files");
        QTest::addColumn<QString>("expected");
        const qint64 mb = 1048576;
        QTest::newRow("beside update.img") << QList<Sizes>{{"update.img", 20 * mb, {}}, {"zuv_mcu_v2.img", 3 * mb, {}}}
                                           << "zuv_mcu_v2.img";
        QTest::newRow("in a subfolder: ignored") << QList<Sizes>{{"zuv_mcu_v2.img", 3 * mb, "nested"}} << "";
        QTest::newRow("upper case counts") << QList<Sizes>{{"ZUV_MCU.IMG", 2 * mb, {}}} << "ZUV_MCU.IMG";
        // 10 * 1048576 = 10485760, so the bound itself is already too large and the next row, one
        // byte below, is the largest size that counts.
        QTest::newRow("exactly 10 MB does not") << QList<Sizes>{{"zuv_big.img", 10485760, {}}} << "";
        QTest::newRow("one byte less does") << QList<Sizes>{{"zuv_big.img", 10485759, {}}} << "zuv_big.img";
        // Each name breaks one part of the pattern: mcu_zuv.img has zuv in the wrong place,
        // zuv_mcu.bin the wrong ending, and update.img no zuv at all.
        QTest::newRow("update.img never, nor other names")
            << QList<Sizes>{{"update.img", 1024, {}}, {"mcu_zuv.img", 1024, {}}, {"zuv_mcu.bin", 1024, {}}} << "";
        // zuv_b.img is created first, yet zuv_a.img is expected: the order goes by name, not by
        // creation.
        QTest::newRow("first in listing order") << QList<Sizes>{{"zuv_b.img", 1024, {}}, {"zuv_a.img", 1024, {}}}
                                                << "zuv_a.img";
    }
    void choosesTheControllerImage() {
        QFETCH(QList<Sizes>, files);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const Sizes& f : files) {
            const QString folder = f.sub.isEmpty() ? dir.path() : dir.path() + "/" + f.sub;
            QDir().mkpath(folder);
            QFile file(folder + "/" + f.name);
            // Resizing sets the length without writing any content, since the choice depends on
            // name, place and size alone.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(f.size));
        }
        const std::optional<QString> got = OtaFlashSteps::findEcuImage(dir.path());
        // No result becomes a null QString, which compares equal to the empty expected text, so
        // the same line covers both outcomes.
        QCOMPARE(got ? QFileInfo(*got).fileName() : QString(), expected);
    }

    // No image (or a raw image package without a folder) passes the step untouched.
    void noImagePassesTheStep() {
        OtaVehicleRig rig;
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        rig.makeFile("update.img", 4096);
        // The first pass has a folder holding only update.img, the second has no folder at all.
        // Both must end the same way.
        for (const std::optional<QString>& root : {std::optional<QString>(rig.dir.path()), std::optional<QString>()}) {
            n.setFieldsForTest({.targetSerial = rig.serial, .extractRoot = root});
            // Without this, the line captured in the first pass would satisfy the check of the
            // second.
            rig.capture.clear();
            QVERIFY(QCoro::waitFor(OtaFlashSteps::updateEcu(n)));
            QCOMPARE(n.state().status, OTAStatus::idle);
            // The missing image goes to the captured application log only; the flash's own log
            // list stays empty and the status idle.
            QVERIFY(n.state().logs.isEmpty());
            QVERIFY(rig.capture.has("[INFO] [OTA] __ota_log_ecu_not_found__"));
        }
        QVERIFY(rig.sim.calls().isEmpty());
    }

    // The whole step against the vehicle: copy, start, poll; then the main image may go.
    void updatesTheController() {
        OtaVehicleRig rig;
        rig.acceptPushes();
        // The simulated controller takes this long to finish, so the step has to go through the
        // status poll before it can return true.
        rig.ecu().updateMs = 150;
        const QString image = rig.makeFile("zuv_mcu_v2.img", 3 * 1048576);
        rig.makeFile("update.img", 8192);
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        n.setFieldsForTest({.targetSerial = rig.serial, .extractRoot = rig.dir.path()});
        // Created after the fields are set and before the step starts, so it holds just the
        // changes the step makes.
        Recorder rec(n);
        QVERIFY(QCoro::waitFor(OtaFlashSteps::updateEcu(n)));
        // The step leaves the status at installingEcu even when it succeeds. Success belongs to
        // the whole flash, which still has the main image to send.
        QCOMPARE(rec.statuses, (QList<OTAStatus>{OTAStatus::pushingEcu, OTAStatus::installingEcu}));
        const QStringList logs = logMessages(n.state());
        // The log gives the size in MB with two decimals: 3 * 1048576 bytes become 3.00.
        QCOMPARE(logs.value(0), QStringLiteral("__ota_log_ecu_found__|zuv_mcu_v2.img|3.00"));
        QVERIFY(logs.value(1).startsWith(QLatin1String("__ota_log_ecu_push_done__|")));
        QCOMPARE(logs.last(), QStringLiteral("__ota_log_ecu_done__"));
        // The copy gets the path unchanged as its own argument, to the chosen device.
        const QList<SimAdbCall> pushes = rig.sim.callsWithKey("push " + image + " /tmp/zuv_mcu_v2.img");
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(pushes[0].args.mid(0, 2), (QStringList{"-s", rig.serial}));
        // The start command goes through the device's shell, so its path stands in single quotes.
        // The push line below has none, because its paths are separate arguments.
        QVERIFY(rig.capture.has("[OTA] [adb cmd] adb -s ZUV-ECU01 shell zuv_hardware_client start-ota -f "
                                "'/tmp/zuv_mcu_v2.img'"));
        QVERIFY(rig.capture.has("[OTA] __ota_log_adb_cmd__|adb -s ZUV-ECU01 push " + image + " /tmp/zuv_mcu_v2.img"));
        QCOMPARE(rig.ecu().startedPaths, QStringList{"/tmp/zuv_mcu_v2.img"});
        QVERIFY(rig.ecu().statusRuns >= 1);
        QCOMPARE(rig.sim.runningCalls(), 0);
    }

    void failedCopyFailsTheStep() {
        OtaVehicleRig rig;
        // The hook answers just the push with exit code 1 and returns nullopt for other calls. The
        // 1 comes back in both the error and the last log entry.
        rig.sim.answerHook = [](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (call.args.contains(QStringLiteral("push"))) return SimAdbAnswer::error("adb: error: failed to copy\n", 1);
            return std::nullopt;
        };
        rig.makeFile("zuv_mcu.img", 1024);
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        n.setFieldsForTest({.targetSerial = rig.serial, .extractRoot = rig.dir.path()});
        QVERIFY(!QCoro::waitFor(OtaFlashSteps::updateEcu(n)));
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_ecu__|push failed: exit 1"));
        QCOMPARE(logMessages(n.state()).last(), QStringLiteral("__ota_log_ecu_push_failed__|1"));
        // After a failed copy the client must not be called at all, or it could start an update
        // from a missing or partial file.
        QVERIFY(rig.commandsOf("zuv_hardware_client").isEmpty());
    }

    // Each script lists the answers to successive start attempts. Replies after the expected
    // number of runs are there to be left over: they show that no further attempt was made.
    void startAttempts_data() {
        QTest::addColumn<QList<SimEcuReply>>("script");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("error");
        SimEcuReply slow = SimEcuReply::accepted();
        slow.delayMs = kSlowAnswerMs;
        QTest::newRow("accepted") << QList<SimEcuReply>{SimEcuReply::accepted()} << true << 1 << "";
        // The second reply would be accepted, so a wrong retry would turn this row into a success
        // with 2 runs.
        QTest::newRow("plain refusal fails at once")
            << QList<SimEcuReply>{SimEcuReply::refused(), SimEcuReply::accepted()} << false << 1
            << "__ota_err_ecu__|start-ota failed: 启动OTA失败";
        // The refusal text alone does not decide; the line it stands in does. Matching it anywhere
        // in the output would fail a start that was accepted.
        QTest::newRow("refusal only in a debug line is accepted") << QList<SimEcuReply>{SimEcuReply::debugRefusal()}
                                                                  << true << 1 << "";
        QTest::newRow("frame-length error is retried")
            << QList<SimEcuReply>{SimEcuReply::frameLengthError(), SimEcuReply::accepted()} << true << 2 << "";
        // The count of 3 includes the first attempt. The fourth reply would be accepted, so one
        // attempt too many changes the result.
        QTest::newRow("three retryable attempts fail")
            << QList<SimEcuReply>{SimEcuReply::genericError(), SimEcuReply::genericError(),
                                  SimEcuReply::frameLengthError(), SimEcuReply::accepted()}
            << false << 3 << "__ota_err_ecu__|start-ota failed after 3 retries";
        // A start that gives no answer in time is not a failure: the step goes on to installingEcu
        // and leaves the outcome to the status poll.
        QTest::newRow("slower than its limit is accepted") << QList<SimEcuReply>{slow} << true << 1 << "";
    }
    void startAttempts() {
        QFETCH(QList<SimEcuReply>, script);
        QFETCH(bool, accepted);
        QFETCH(int, runs);
        QFETCH(QString, error);
        OtaVehicleRig rig;
        // Declared at function level so that the override outlives the if below and still holds
        // while the start runs. It stays empty for rows without a slow answer.
        std::optional<ValueOverride<std::chrono::milliseconds>> limit;
        if (hasSlowAnswer(script)) limit.emplace(otaTimings().ecuStartTimeout, kShortLimit);
        rig.ecu().hasFile = nullptr; // no copy in this test
        rig.ecu().startScript = script;
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        n.setFieldsForTest({.targetSerial = rig.serial});
        QElapsedTimer clock;
        clock.start();
        // Called directly with a path on the vehicle, so neither the image search nor the copy
        // takes part, and no extract folder has to be set.
        QCOMPARE(QCoro::waitFor(OtaFlashSteps::startEcuOta(n, "/tmp/zuv_mcu.img")), accepted);
        QCOMPARE(rig.ecu().startRuns, runs);
        QCOMPARE(n.state().status, accepted ? OTAStatus::installingEcu : OTAStatus::failed);
        QCOMPARE(n.state().error.value_or(QString()), error);
        // Retries wait their delay after the attempt before.
        const QList<SimShellCommand> starts = rig.commandsOf("zuv_hardware_client");
        // Compares each start with the one before. With a single start the loop body does not run,
        // so rows without a retry pass it untouched.
        for (qsizetype i = 1; i < starts.size(); ++i) QVERIFY(starts[i].timeMs - starts[i - 1].timeMs >= 60);
        // The first attempt prints no retry line, so the numbers begin at 2: three runs must give
        // the lines for 2 and 3.
        for (int i = 2; i <= runs; ++i)
            QVERIFY(rig.capture.has("[INFO] [OTA] start-ota 第 " + QString::number(i) + " 次重试..."));
        // The final log entry carries the output of the last attempt, here the two lines of the
        // frame-length error, not that of the generic errors before it.
        if (runs == 3 && !accepted)
            QCOMPARE(logMessages(n.state()).last(), QStringLiteral("__ota_log_ecu_failed__|start-ota 重试 3 次仍失败: 启动OTA失败\n接收帧长失败"));
        // The slow start ends at its limit, not at the vehicle's answer.
        if (QTest::currentDataTag() == QByteArray("slower than its limit is accepted")) {
            QVERIFY(clock.elapsed() < kSlowAnswerMs);
            QVERIFY(rig.capture.has("[OTA] __ota_log_ecu_status__|(no output)"));
        }
        // The call that was cut off may take a moment to end, so this waits for the count to reach
        // zero instead of checking once.
        QTRY_COMPARE(rig.sim.runningCalls(), 0);
    }

    // The shown column is what a Recorder collects during the poll. The final, successful round
    // adds nothing to it, so a row that finishes in its first round expects an empty list.
    void statusPoll_data() {
        QTest::addColumn<QList<SimEcuReply>>("script");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("lastLog");
        QTest::addColumn<QList<double>>("shown");
        using R = SimEcuReply;
        // 40 percent is shown as 0.4. The second reply ends the poll and its 100 does not appear
        // as 1.0.
        QTest::newRow("0.4, then done with full-width colons")
            << QList<R>{R::status(3, 40), R::status(5, 100, true)} << true << "" << "__ota_log_ecu_done__"
            << QList<double>{0.4};
        // The text mixes a plain colon after the state with a full-width one before the 7, and
        // both must be read. A nonzero reason ends the poll although the state is still 3, as in
        // the round before.
        QTest::newRow("failure reason 7") << QList<R>{R::status(3, 10), R::text("状态: 3 失败原因：7\n")} << false
                                          << "__ota_err_ecu__|ECU OTA 失败，失败原因=7"
                                          << "__ota_log_ecu_failed__|ota-status: 失败原因=7" << QList<double>{0.1};
        // The reason comes first here and the state after it, so the reading must not depend on
        // the order of the fields.
        QTest::newRow("failure reason 0 is none") << QList<R>{R::text("失败原因: 0 状态: 5 进度: 100\n")} << true << ""
                                                  << "__ota_log_ecu_done__" << QList<double>{};
        // 250 would give 2.5. It is dropped, and the round count takes its place: 0 rounds done
        // gives 0.0.
        QTest::newRow("a progress beyond 100 is none")
            << QList<R>{R::status(3, 250), R::status(5, 100)} << true << "" << "__ota_log_ecu_done__" << QList<double>{0.0};
        QTest::newRow("free text Done") << QList<R>{R::text("ota Done\n")} << true << "" << "__ota_log_ecu_done__"
                                        << QList<double>{};
        SimEcuReply slow = R::status(5, 100);
        slow.delayMs = kSlowAnswerMs;
        // The cut-off round counts as one without a status, not as a failure. It shows 0.0, and
        // the second reply then finishes the poll.
        QTest::newRow("slower than its limit, polled again") << QList<R>{slow, R::status(5, 100)} << true << ""
                                                             << "__ota_log_ecu_done__" << QList<double>{0.0};
        // A text without a known word keeps the poll going; Abort ends it. The reply appears in
        // the error without its line break.
        QTest::newRow("free text Abort") << QList<R>{R::text("waiting\n"), R::text("Abort by MCU\n")} << false
                                         << "__ota_err_ecu__|ota-status: Abort by MCU"
                                         << "__ota_log_ecu_failed__|ota-status: Abort by MCU"
                                         << QList<double>{0.0};
    }
    void statusPoll() {
        QFETCH(QList<SimEcuReply>, script);
        QFETCH(bool, done);
        QFETCH(QString, error);
        QFETCH(QString, lastLog);
        QFETCH(QList<double>, shown);
        OtaVehicleRig rig;
        std::optional<ValueOverride<std::chrono::milliseconds>> limit;
        if (hasSlowAnswer(script)) limit.emplace(otaTimings().ecuStatusTimeout, kShortLimit);
        rig.ecu().statusScript = script;
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        n.setFieldsForTest({.targetSerial = rig.serial});
        // The poll is entered without a start before it, so the state a start would leave is set
        // by hand. This comes before the Recorder, which would otherwise record it.
        n.setStateForTest(OtaFlashState{}.copyWith({.status = OTAStatus::installingEcu, .progress = 0.0}));
        Recorder rec(n);
        QCOMPARE(QCoro::waitFor(OtaFlashSteps::pollEcuStatus(n)), done);
        QCOMPARE(n.state().error.value_or(QString()), error);
        QCOMPARE(logMessages(n.state()).last(), lastLog);
        QCOMPARE(rec.progress, shown);
        // One run for each scripted reply: the poll neither stops early nor asks again once it has
        // its result.
        QCOMPARE(rig.ecu().statusRuns, int(script.size()));
    }

    // Neither a status nor a known word: the round count makes the progress,
    // and after the last round the poll gives up.
    void pollTimesOut() {
        OtaVehicleRig rig;
        // Only the pause between rounds is shortened. The number of rounds stays as it is, so the
        // test can run through all of them quickly.
        ValueOverride<std::chrono::milliseconds> fast(otaTimings().ecuPollDelay, 1ms);
        // The single reply serves all 60 rounds.
        rig.ecu().statusScript = {SimEcuReply::text("busy\n")};
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        n.setFieldsForTest({.targetSerial = rig.serial});
        Recorder rec(n);
        QVERIFY(!QCoro::waitFor(OtaFlashSteps::pollEcuStatus(n)));
        QCOMPARE(rig.ecu().statusRuns, 60);
        // Each round leaves one entry, counted from 0, so entry 30 is 30 / 60 = 0.5.
        QCOMPARE(rec.progress.value(30), 0.5);
        // The last round would give 59 / 60, about 0.98, but the estimate is capped at 0.95 so
        // that it does not look finished.
        QCOMPARE(rec.progress.last(), 0.95);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_ecu__|ECU OTA 超时"));
        // The 180s is part of the expected text, not a measured time: it appears here although the
        // shortened pauses make the poll end far sooner.
        QCOMPARE(logMessages(n.state()).last(), QStringLiteral("__ota_log_ecu_failed__|ota-status polling timeout (180s)"));
    }

    // The USB watch's flag is read before every round.
    void usbLossStopsTheNextRound() {
        OtaVehicleRig rig;
        rig.ecu().statusScript = {SimEcuReply::status(3, 20)};
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        n.setFieldsForTest({.targetSerial = rig.serial});
        // The first round shows 0.2, which passes 0.1 and sets the flag from inside the
        // notification. The round under way still completes; the next one must find the flag and
        // stop, which leaves exactly one status run.
        Subscription sub = n.listen([&n](const OtaFlashState&, const OtaFlashState& next) {
            if (next.progress > 0.1) n.setUsbDisconnectedForTest(true);
        });
        QVERIFY(!QCoro::waitFor(OtaFlashSteps::pollEcuStatus(n)));
        QCOMPARE(rig.ecu().statusRuns, 1);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QCOMPARE(logMessages(n.state()).last(), QStringLiteral("__ota_log_device_offline__"));
    }

    // In the whole flash the controller goes first, then the main image.
    void flashUpdatesTheControllerFirst() {
        FlashRig rig;
        ValueOverride<std::chrono::milliseconds> poll(otaTimings().ecuPollDelay, 5ms);
        rig.plug("ZUV-ECU01");
        rig.sim->ecu("ZUV-ECU01")->updateMs = 100;
        // The package holds both images, so the flash has to unpack it, find the controller image
        // beside update.img and treat the two separately.
        const QString pkg = rig.putZip("ZUV-S1_V2.4.0.zip", {{"update.img", imageBytes(8192, "2.4.0")},
                                                            {"zuv_mcu_v2.img", QByteArray(3 * 1048576, 'm')}});
        OtaFlashNotifier& n = rig.flash("ZUV-ECU01");
        Recorder rec(n);
        rig.run(n, pkg, "V2.4.0");
        QCOMPARE(n.state().status, OTAStatus::success);
        // The order is the point: the controller's two states must be over before pushing begins,
        // and success appears once, at the very end.
        QCOMPARE(rec.statuses, (QList<OTAStatus>{OTAStatus::extracting, OTAStatus::pushingEcu, OTAStatus::installingEcu,
                                                 OTAStatus::pushing, OTAStatus::installing, OTAStatus::success}));
        QCOMPARE(rig.sim->ecu("ZUV-ECU01")->startedPaths, QStringList{"/tmp/zuv_mcu_v2.img"});
        QStringList pushed;
        // The last argument of a push is its target on the vehicle, so the list gives the order in
        // which the two images were sent.
        for (const SimAdbCall& c : rig.sim->calls())
            if (c.key().startsWith("push ")) pushed << c.args.last();
        QCOMPARE(pushed, (QStringList{"/tmp/zuv_mcu_v2.img", "/userdata/update.img"}));
        QVERIFY(rig.tempFolders("zuv_ota_").isEmpty());
    }

    // A controller failure ends the flash before the main image, with the
    // temporary folders deleted and the failure event queued.
    void controllerFailureEndsTheFlash() {
        FlashRig rig;
        rig.plug("ZUV-ECU01");
        // A plain refusal is not retried, so one reply is enough to end the flash at the
        // controller.
        rig.sim->ecu("ZUV-ECU01")->startScript = {SimEcuReply::refused()};
        const QString pkg = rig.putZip("ZUV-S1_V2.4.0.zip", {{"update.img", imageBytes(8192, "2.4.0")},
                                                            {"zuv_mcu_v2.img", QByteArray(4096, 'm')}});
        OtaFlashNotifier& n = rig.flash("ZUV-ECU01");
        rig.run(n, pkg, "V2.4.0");
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_ecu__|start-ota failed: 启动OTA失败"));
        QCOMPARE(rig.logCodes(n).last(), QStringLiteral("__ota_log_ecu_failed__|start-ota: 启动OTA失败"));
        QVERIFY(rig.tempFolders("zuv_ota_").isEmpty());
        QCOMPARE(rig.queued("ota_flash_failed").size(), 1);
        // Neither the listing of the main image on the vehicle nor, in the loop below, any other
        // call naming its path may have been made.
        QVERIFY(rig.sim->callsWithKey("shell ls -l /userdata/update.img").isEmpty());
        for (const SimAdbCall& c : rig.sim->calls()) QVERIFY(!c.args.contains("/userdata/update.img"));
    }

    // A name from the archive that sh would read as several commands stays one.
    void hostileNamesStayOneCommand_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("semicolons") << "zuv;reboot;.img";
        QTest::newRow("substitution") << "zuv$(reboot).img";
        QTest::newRow("single quote") << "zuv'x.img";
        QTest::newRow("blank") << "zuv x.img";
    }
    void hostileNamesStayOneCommand() {
        QFETCH(QString, name);
        OtaVehicleRig rig;
        rig.acceptPushes();
        rig.ecu().updateMs = 50;
        rig.makeFile(name, 2048);
        OtaFlashNotifier& n = otaFlashProvider(rig.serial);
        n.setFieldsForTest({.targetSerial = rig.serial, .extractRoot = rig.dir.path()});
        QVERIFY(QCoro::waitFor(OtaFlashSteps::updateEcu(n)));
        const QList<SimShellCommand> starts = rig.commandsOf("zuv_hardware_client");
        QVERIFY(!starts.isEmpty());
        // Four words exactly: the whole name must arrive as the one word after -f, with the
        // quoting gone and no character changed.
        QCOMPARE(starts[0].words, (QStringList{"zuv_hardware_client", "start-ota", "-f", "/tmp/" + name}));
        QCOMPARE(rig.ecu().startRuns, 1);
        QCOMPARE(rig.ecu().startedPaths, QStringList{"/tmp/" + name});
        // Checks every shell command of the run, not just the first start: each must be the
        // client's, and reboot must not stand as a word of its own.
        for (const SimShellCommand& c : rig.sim.shellCommands()) {
            QCOMPARE(c.words.value(0), QStringLiteral("zuv_hardware_client"));
            QVERIFY(!c.words.contains(QStringLiteral("reboot")));
        }
        QVERIFY(rig.sim.isPlugged(rig.serial));
        // The push took the name as it is, as one argument.
        bool pushedWhole = false;
        for (const SimAdbCall& c : rig.sim.calls())
            if (c.args.contains("push")) pushedWhole = c.args.last() == "/tmp/" + name;
        QVERIFY(pushedWhole);
    }
};

// Needs no display, but still creates a QCoreApplication, whose event loop the coroutines and
// timers rely on. The moc include must follow the class, because Q_OBJECT is used in a source file
// rather than a header.
QTEST_GUILESS_MAIN(TestOtaEcu)
#include "tst_OtaEcu.moc"
