// The flash against the simulated vehicle, the vehicle's adb journal as the
// witness: which device it addresses, what it refuses, and that no adb child
// outlives it.
#include "FlashRig.h"

#include "core/GuardedTask.h"
#include "ota/OtaFlashStatusBoard.h"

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
        const QStringList expected{QStringLiteral("-s ZUV-AB1 push ") + img + QStringLiteral(" /userdata/update.img"),
                                   QStringLiteral("-s ZUV-AB1 shell sync"),
                                   QStringLiteral("-s ZUV-AB1 shell ls -l /userdata/update.img"),
                                   QStringLiteral("-s ZUV-AB1 ") + kEngine};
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
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim->runningCalls(), 0, 2000); // a watch tick may still be reading the list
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
        for (const QString& call : rig.adbCalls()) QVERIFY2(call.startsWith(QLatin1String("-s zuv-xyz ")), qPrintable(call));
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
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim->runningCalls(), 0, 2000); // a watch tick may still be reading the list
    }

    void noDeviceGoesOnWithoutSerialUntilTheWatchSeesNothing() {
        FlashRig rig;
        const QString img = rig.putImage(QStringLiteral("a.img"));
        // The copy outlasts a watch tick (100 ms); its answer stands in for a device still enumerating.
        SimAdbAnswer slow = SimAdbAnswer::text("[100%] /userdata/update.img\r");
        slow.delayMs = 400;
        rig.sim->setAnswer(QStringLiteral("push ") + img + QStringLiteral(" /userdata/update.img"), slow);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, img);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_device_offline__"), OtaLogLevel::error));
        QVERIFY(!n.targetSerial());
        // The verification belongs to the copy; the check after it stops the flash.
        const QStringList expected{QStringLiteral("push ") + img + QStringLiteral(" /userdata/update.img"),
                                   QStringLiteral("shell sync"), QStringLiteral("shell ls -l /userdata/update.img")};
        QCOMPARE(rig.adbCalls(), expected);
        QVERIFY(rig.sim->callsWithKey(kEngine).isEmpty());
        QVERIFY(rig.logged(QStringLiteral("[OTA] 升级中途检测到 USB 断线（阶段=OTAStatus.pushing），将中止升级")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim->runningCalls(), 0, 2000); // a watch tick may still be reading the list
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
        bool done = false;
        const QString v1 = QStringLiteral("V1");
        const auto first = [&]() -> QCoro::Task<void> {
            co_await n.startFlash(img, v1);
            done = true;
        };
        startGuarded(QStringLiteral("first flash"), first());
        QVERIFY(n.isBusy());
        QCOMPARE(n.state().status, OTAStatus::idle); // the moment the page would offer Start again
        const OtaFlashState during = n.state();
        rig.run(n, img, QStringLiteral("V2"));
        QCOMPARE(n.state(), during);
        QVERIFY(rig.logged(QStringLiteral("[WARN] [OTA] 升级进行中，忽略重复启动")));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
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
