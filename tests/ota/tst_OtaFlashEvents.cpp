// The two flash events: the values captured at the start, the start's vehicle
// block even after the link changed, and an untracked region.
#include "FlashRig.h"

// Runs whole flashes against a simulated vehicle and reads the queued events back as JSON, to pin
// down which values an event takes and when it takes them. A test builds its own FlashRig, plugs
// the vehicle in, gets the notifier from flash and lets run carry it to its end state. After that
// it checks the state, the log and the queue. The region and the current device provider stay open
// to change during a flash, which is how the first test tells start values from later ones.
class TestOtaFlashEvents : public QObject {
    Q_OBJECT
private slots:
    void eventsCarryTheStartSnapshot() {
        FlashRig rig;
        QVERIFY(loginDemoDealer(authService(), *rig.cloud));
        rig.plug(QStringLiteral("ZUV-AB1"));
        currentDeviceProvider().set(DeviceIdentity{QStringLiteral("ZUV-AB1"), QStringLiteral("ZUV S1 Pro"),
                                                   QStringLiteral("2.3.1"), QStringLiteral("EUR")});
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        // Declared after the rig, so it is destroyed first and takes the connection with it while
        // everything the lambda refers to still exists.
        QObject context;
        // Another vehicle, of another region, is linked while the flash runs.
        QObject::connect(&n, &NotifierBase::changed, &context, [&] {
            // By the copy the start values must already be captured. The signal can come several
            // times in this status, and setting the same values again changes nothing.
            if (n.state().status == OTAStatus::pushing) {
                rig.region = QStringLiteral("USA");
                currentDeviceProvider().set(DeviceIdentity{QStringLiteral("ZUV-OTHER"), QStringLiteral("X"),
                                                           QStringLiteral("1.0"), QStringLiteral("USA")});
            }
        });
        rig.run(n, rig.putImage(QStringLiteral("a.img")), QStringLiteral("V9.9.9"));
        QCOMPARE(n.state().status, OTAStatus::success);
        const QList<Json> events = rig.queued(QStringLiteral("ota_flash_success"));
        QCOMPARE(events.size(), 1);
        const Json& props = events.first()["props"];
        QCOMPARE(QString::fromStdString(props["device_model"].get<std::string>()), QStringLiteral("ZUV S1 Pro"));
        QCOMPARE(QString::fromStdString(props["old_firmware_version"].get<std::string>()), QStringLiteral("2.3.1"));
        QCOMPARE(QString::fromStdString(props["new_firmware_version"].get<std::string>()), QStringLiteral("V9.9.9"));
        QCOMPARE(QString::fromStdString(props["operator_email"].get<std::string>()), authService().user()->email);
        // Two empty strings would also pass the comparison above.
        QVERIFY(!authService().user()->email.isEmpty());
        QCOMPARE(props["start_time"].get<qint64>(), n.state().startedAt->toMSecsSinceEpoch());
        // The rig and the provider both say USA by now, so EUR has to come from the start of the
        // flash.
        QCOMPARE(events.first()["trevim"]["region"].get<std::string>(), std::string("EUR"));
    }

    void modelFallsBackToThePackageName() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().push.failAtPercent = 0;
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        // No device identity is set here, so the model comes from the file name:
        // ZUV-S1-PRO_V2.0.0.img gives ZUV-S1-PRO, the part before _V2.0.0.
        rig.run(n, rig.putImage(QStringLiteral("ZUV-S1-PRO_V2.0.0.img")), QString());
        QVERIFY(rig.logged(QStringLiteral("[OTA] device_model 从包文件名兜底解析: ZUV-S1-PRO (file=ZUV-S1-PRO_V2.0.0.img)")));
        QVERIFY(rig.logged(QStringLiteral("[WARN] [OTA] 新增埋点版本号为空: sn=ZUV-AB1")));
        QVERIFY(rig.logged(QStringLiteral("[WARN] [OTA] old_firmware_version 为空")));
        // An empty version names the file on screen.
        QCOMPARE(rig.logCodes(n).value(1), QStringLiteral("__ota_log_firmware__|ZUV-S1-PRO_V2.0.0.img"));
        const QList<Json> events = rig.queued(QStringLiteral("ota_flash_failed"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first()["props"]["device_model"].get<std::string>(), std::string("ZUV-S1-PRO"));
    }

    void untrackedRegionQueuesNothing() {
        FlashRig rig;
        // Cleared before the flash begins, because the region that counts is the one at the start.
        rig.region.clear();
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().push.failAtPercent = 0;
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, rig.putImage(QStringLiteral("a.img")));
        QCOMPARE(n.state().status, OTAStatus::failed);
        QVERIFY(rig.logged(QStringLiteral("[ERROR] [OTA] 跳过埋点：升级开始时的车辆区域缺失或不支持 event=ota_flash_failed region=missing")));
        QVERIFY(rig.queued(QStringLiteral("ota_flash_failed")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashEvents)
#include "tst_OtaFlashEvents.moc"
