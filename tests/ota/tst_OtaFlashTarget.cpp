// The flash against the simulated vehicle, the vehicle's adb journal as the
// witness: which device it addresses, what it refuses, and that no adb child
// outlives it.
#include "FlashRig.h"

#include "ota/OtaFlashStatusBoard.h"

#include <QScopeGuard>

namespace {
const QString kEngine =
    QStringLiteral("shell updateEngine --image_url=/userdata/update.img --misc=update --savepath=/userdata/update.img");
}

class TestOtaFlashTarget : public QObject {
    Q_OBJECT
private slots:
    void exactMatchRunsTheWholeSequence() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        const QString img = rig.putImage(QStringLiteral("ZUV-S1_V9.9.9.img"), 64 * 1024, "9.9.9");
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, img);

        QCOMPARE(n.state().status, OTAStatus::success);
        QCOMPARE(n.state().message, QStringLiteral("__ota_success_reauth__"));
        QCOMPARE(n.targetSerial(), QStringLiteral("ZUV-AB1"));
        const QString t = rig.option(QStringLiteral("ZUV-AB1")) + QLatin1Char(' ');
        const QStringList expected{t + QStringLiteral("push ") + img + QStringLiteral(" /userdata/update.img"),
                                   t + QStringLiteral("shell sync"),
                                   t + QStringLiteral("shell ls -l /userdata/update.img"), t + kEngine};
        QCOMPARE(rig.adbCalls(), expected);
        const std::optional<SimStoredFile> stored = rig.sim->flash().file(QStringLiteral("ZUV-AB1"), QStringLiteral("/userdata/update.img"));
        QVERIFY(stored);
        QCOMPARE(stored->size, 64 * 1024);
        QCOMPARE(rig.sim->vehicleSpec(QStringLiteral("ZUV-AB1"))->pendingFirmwareVersion, QStringLiteral("9.9.9"));
        // A raw image goes straight to the push: no extraction, no folder.
        QVERIFY(!rig.logCodes(n).join(',').contains(QLatin1String("extract")));
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
        QVERIFY(!n.isBusy());
        QVERIFY(!n.usbWatchRunning());
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_success")).size(), 1);
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 0);
    }

    void fuzzyMatchPicksTheVehicleBesideAPhone() {
        FlashRig rig;
        rig.plug(QStringLiteral("zuv-xyz"));
        rig.plug(QStringLiteral("R58M1234"), QStringLiteral("SM_G991B"));
        OtaFlashNotifier& n = rig.flash(QStringLiteral("P10000XYZ"));
        rig.run(n, rig.putImage(QStringLiteral("a.img")));
        QCOMPARE(n.state().status, OTAStatus::success);
        QCOMPARE(n.targetSerial(), QStringLiteral("zuv-xyz"));
        for (const QString& call : rig.adbCalls())
            QVERIFY2(call.startsWith(rig.option(QStringLiteral("zuv-xyz")) + QLatin1Char(' ')), qPrintable(call));
        QVERIFY(rig.logged(QStringLiteral("[OTA] __ota_log_sn_zuv_fuzzy_match__|P10000XYZ|zuv-xyz")));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("screenLog");
        QTest::newRow("one device that is not a vehicle")
            << QStringList{QStringLiteral("R58M1234")}
            << QStringLiteral("检测到非 ZUV 设备 (R58M1234)，已拒绝操作以防误重启") << QStringList{};
        QTest::newRow("two devices, neither matching")
            << QStringList{QStringLiteral("ZUV-AAA"), QStringLiteral("ZUV-BBB")} << QStringLiteral("__ota_err_push_failed__|-1")
            << QStringList{QStringLiteral("__ota_log_sn_mismatch_multi__")};
    }
    void refusals() {
        QFETCH(QStringList, devices);
        QFETCH(QString, error);
        QFETCH(QStringList, screenLog);
        FlashRig rig;
        for (const QString& d : devices) rig.plug(d);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("P10000XYZ"));
        rig.run(n, rig.putImage(QStringLiteral("a.img")));
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, error);
        QVERIFY(n.state().finishedAt);
        QCOMPARE(rig.logCodes(n).mid(2), screenLog);
        QVERIFY(rig.adbCalls().isEmpty()); // nothing was sent to any device
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 1);
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }

    // Nothing listed at the start (or only another vehicle): the flash never
    // goes on without a target, nor takes the only vehicle there is.
    void noTargetAtTheStart_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("nothing listed") << QStringList{};
        QTest::newRow("only another vehicle") << QStringList{QStringLiteral("ZUV-CD2")};
    }
    void noTargetAtTheStart() {
        QFETCH(QStringList, devices);
        FlashRig rig;
        for (const QString& d : devices) rig.plug(d);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, rig.putImage(QStringLiteral("a.img")));
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_device_offline__"), OtaLogLevel::error));
        QVERIFY(!n.targetSerial());
        QVERIFY(rig.adbCalls().isEmpty());
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 1);
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }

    // Two vehicles attached and the target briefly unlisted just as a step
    // sends its command: the command never reaches the other vehicle, and
    // the flash fails as a lost device.
    void targetUnlistedNeverReachesTheOtherVehicle_data() {
        QTest::addColumn<QString>("before"); // the call after which the target leaves for a moment
        QTest::addColumn<QString>("reached"); // what the target got before it left
        QTest::newRow("installer") << QStringLiteral("shell ls -l /userdata/update.img") << QStringLiteral("push_done");
        QTest::newRow("controller start") << QStringLiteral("/tmp/zuv_mcu_v2.img") << QString();
        QTest::newRow("controller status") << QStringLiteral("shell zuv_hardware_client start-ota") << QString();
    }
    void targetUnlistedNeverReachesTheOtherVehicle() {
        QFETCH(QString, before);
        QFETCH(QString, reached);
        FlashRig rig;
        // Only the steps' own checks may see the gap, not the watch.
        ValueOverride<std::chrono::milliseconds> watch(otaTimings().usbWatchPeriod, 1h);
        ValueOverride<std::chrono::milliseconds> poll(otaTimings().ecuPollDelay, 50ms);
        const QString target = QStringLiteral("ZUV-AB1");
        const QString other = QStringLiteral("ZUV-CD2");
        rig.plug(target);
        rig.plug(other);
        const QString firstOption = rig.option(target);
        rig.sim->ecu(target)->updateMs = 100;
        const QString path = rig.putZip(QStringLiteral("p.zip"), {{"update.img", imageBytes(6000)}, {"zuv_mcu_v2.img", imageBytes(3000)}});
        bool gone = false;
        rig.sim->answerHook = [&](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (!gone && call.key().contains(before)) {
                gone = true;
                // Away only once this call has ended, back well after the step.
                QTimer::singleShot(0, rig.sim.get(), [&] { rig.sim->vanish(target, 1500); });
            }
            return std::nullopt;
        };
        // The hook reads this function's locals: it goes with them, however the function ends.
        const auto unhook = qScopeGuard([&] { rig.sim->answerHook = nullptr; });
        OtaFlashNotifier& n = rig.flash(target);
        rig.run(n, path);
        QVERIFY(gone);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_device_offline__"), OtaLogLevel::error));
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_success")).size(), 0);
        // The other vehicle's journals: nothing of the flash.
        for (const SimFlashEvent& e : rig.sim->flash().journal()) QVERIFY2(e.serial == target, qPrintable(e.what));
        for (const SimShellCommand& c : rig.sim->shellCommands()) QVERIFY2(c.serial == target, qPrintable(c.text));
        QCOMPARE(rig.sim->ecu(other)->startRuns, 0);
        QCOMPARE(rig.sim->ecu(other)->statusRuns, 0);
        // The target's connection before it left: the one that came back is another.
        for (const QString& call : rig.adbCalls()) QVERIFY2(call.startsWith(firstOption + " "), qPrintable(call));
        if (!reached.isEmpty()) {
            bool found = false;
            for (const SimFlashEvent& e : rig.sim->flash().journal()) found = found || e.what == reached;
            QVERIFY(found);
        }
        QTRY_COMPARE(rig.sim->runningCalls(), 0);
    }

    void secondStartDuringTargetChoiceIsRefused() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        const QString img = rig.putImage(QStringLiteral("a.img"));
        SimAdbAnswer slowList = SimAdbAnswer::text("List of devices attached\nZUV-AB1\tdevice\n\n");
        slowList.delayMs = 300;
        slowList.times = 1;
        rig.sim->setAnswer(QStringLiteral("devices -l"), slowList);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        // The first flash is held, not left to run: it reaches the test's
        // locals, so it must end before they do, however the test ends.
        QCoro::Task<void> first = n.startFlash(img, QStringLiteral("V1"));
        auto finishFirst = qScopeGuard([&] { QCoro::waitFor(std::move(first)); });
        QVERIFY(n.isBusy());
        QCOMPARE(n.state().status, OTAStatus::idle); // the moment the page would offer Start again
        const OtaFlashState during = n.state();
        rig.run(n, img, QStringLiteral("V2"));
        QCOMPARE(n.state(), during);
        QVERIFY(rig.logged(QStringLiteral("[WARN] [OTA] 升级进行中，忽略重复启动")));
        finishFirst.dismiss();
        QCoro::waitFor(std::move(first));
        QCOMPARE(n.state().status, OTAStatus::success);
        QCOMPARE(n.packageVersion(), QStringLiteral("V1"));
        QCOMPARE(rig.sim->callsWithKey(QStringLiteral("push ") + img + QStringLiteral(" /userdata/update.img")).size(), 1);
    }

    void runningFlashIsFoundByTheAdbSerialOfAVehicleWithAnotherSn() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-1B2"));
        rig.sim->flash().push.bytesPerSecond = 256 * 1024;
        const QString img = rig.putImage(QStringLiteral("a.img"), 256 * 1024);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-DEMO000001A1B2"));
        QList<OTAStatus> seen;
        QObject context;
        QObject::connect(&otaFlashStatusBoard(), &NotifierBase::changed, &context,
                         [&] { seen << flashStatusForAdbSerial(QStringLiteral("ZUV-1B2")); });
        rig.run(n, img);
        QCOMPARE(n.state().status, OTAStatus::success);
        QVERIFY(seen.contains(OTAStatus::pushing));
        QVERIFY(seen.contains(OTAStatus::installing));
        QCOMPARE(flashStatusForAdbSerial(QStringLiteral("ZUV-1B2")), OTAStatus::success);
        QCOMPARE(flashStatusForAdbSerial(QStringLiteral("ZUV-OTHER")), OTAStatus::idle);
        QVERIFY(!findOtaFlashNotifier(QStringLiteral("ZUV-1B2"))); // looking never makes one
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashTarget)
#include "tst_OtaFlashTarget.moc"
