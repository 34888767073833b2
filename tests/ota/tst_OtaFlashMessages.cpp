// Message codes as the page shows them, the flash state's copies, the reset,
// and the two checks before a flash starts.
#include "VehicleLinkFixture.h"
#include "FlashRig.h"

#include "core/Clock.h"
#include "ota/OtaFlashState.h"

// Checks the flash's text and state away from a running copy: codes written as name|argument
// turned into Chinese and English, the times and error a copied state carries, what a reset does
// to the link, and a flash refused before it starts. Slots ending in _data supply the rows that
// the slot of the same name then runs once for each. The reset tests put a finished state into the
// notifier with setStateForTest instead of flashing; only the last test calls the rig's run, and
// it must stop before adb is used.
class TestOtaFlashMessages : public QObject {
    Q_OBJECT
private slots:
    void translatesEveryTable_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // download and check codes
        QTest::newRow("checking") << "__checking__" << "检查中..." << "Checking...";
        // The closing | passes a second argument that is empty. It still counts as given, so the
        // row matches and the size reads as unknown.
        QTest::newRow("new version, empty size")
            << "__new_version__|V1.2.3.AB|" << "发现新版本 V1.2.3.AB（未知大小）" << "New version found: V1.2.3.AB (Unknown size)";
        // One argument only: the missing total becomes a question mark, and the code is still
        // translated.
        QTest::newRow("progress without total") << "__progress__|12.5" << "下载中 12.5 MB / ? MB" << "Downloading 12.5 MB / ? MB";
        QTest::newRow("done") << "__done__|V2" << "V2 下载完成" << "V2 download complete";
        // stage messages
        QTest::newRow("pushing") << "__ota_pushing__" << "正在推送固件至设备..." << "Pushing firmware to device...";
        QTest::newRow("success") << "__ota_success_reauth__" << "升级完成！请手动重启设备以应用更新。"
                                 << "Upgrade complete! Please reboot the device manually to apply.";
        // error codes
        QTest::newRow("push failed") << "__ota_err_push_failed__|-1" << "ADB Push 失败（退出码: -1），请检查 USB 连接"
                                     << "ADB Push failed (exit code: -1). Please check USB connection.";
        // Arguments are split at every |, so of "a|b" only "a" is shown. Device output that holds
        // a | loses the rest on the page.
        QTest::newRow("engine output cut at |")
            << "__ota_err_engine_failed__|a|b" << "固件升级失败：设备报告 m_status=2，请检查固件包是否与设备型号匹配。\n\na"
            << "Firmware upgrade failed: device reported m_status=2. Check if firmware matches device model.\n\na";
        // The argument is accepted, so the row matches, but neither language shows it.
        QTest::newRow("ecu detail not shown") << "__ota_err_ecu__|start-ota failed after 3 retries"
                                              << "电控升级失败，请重试或联系技术支持"
                                              << "ECU firmware upgrade failed. Please retry or contact technical support.";
        QTest::newRow("upgrade timeout") << "__ota_err_upgrade_timeout__" << "升级超时，请检查设备状态后重试"
                                         << "Upgrade timed out. Please check the device and try again.";
        // log codes
        QTest::newRow("using img") << "__ota_log_using_img__|update.img|812.4" << "使用固件: update.img (812.4 MB)"
                                   << "Using firmware: update.img (812.4 MB)";
        QTest::newRow("push progress") << "__ota_log_push_progress__|40" << "Push 进度 40%" << "Push progress 40%";
        QTest::newRow("log timeout") << "__ota_log_upgrade_timeout__" << "升级超时" << "Upgrade timed out";
        // the controller's log lines
        QTest::newRow("ecu found") << "__ota_log_ecu_found__|zuv_mcu_v2.img|0.02" << "发现电控固件: zuv_mcu_v2.img (0.02 MB)"
                                   << "ECU firmware found: zuv_mcu_v2.img (0.02 MB)";
        QTest::newRow("ecu pushed") << "__ota_log_ecu_push_done__|1.4" << "电控固件推送完成  耗时 1.4s" << "ECU firmware pushed  (1.4s)";
        QTest::newRow("ecu push failed") << "__ota_log_ecu_push_failed__|1" << "电控固件推送失败（退出码: 1）"
                                         << "ECU firmware push failed (exit code: 1)";
        // Only the sentence around the argument is translated; the vehicle's own words stay as
        // they came, also in English.
        QTest::newRow("ecu failed") << "__ota_log_ecu_failed__|ota-status: 失败原因=3" << "电控升级失败: ota-status: 失败原因=3"
                                    << "ECU upgrade failed: ota-status: 失败原因=3";
        QTest::newRow("ecu done") << "__ota_log_ecu_done__" << "电控固件升级完成" << "ECU firmware upgrade complete";
        // shown as stored
        QTest::newRow("no row") << "__ota_log_ecu_status__|12" << "__ota_log_ecu_status__|12" << "__ota_log_ecu_status__|12";
        // Text that is no code passes through unchanged in both languages, so plain messages can
        // share the same field.
        QTest::newRow("plain text") << "检测到非 ZUV 设备 (R58M1234)" << "检测到非 ZUV 设备 (R58M1234)" << "检测到非 ZUV 设备 (R58M1234)";
        // An argument the row has no place for makes the whole code come back as stored; it is not
        // dropped.
        QTest::newRow("row without arguments given one") << "__ota_pushing__|x" << "__ota_pushing__|x" << "__ota_pushing__|x";
        // The reverse case: without its argument the code is shown raw, not as a sentence with a
        // gap.
        QTest::newRow("row with arguments given none") << "__ota_err_push_failed__" << "__ota_err_push_failed__"
                                                       << "__ota_err_push_failed__";
    }
    void translatesEveryTable() {
        QFETCH(QString, code);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        TestInstances instances;
        ProviderScope scope;
        translatorProvider().set(Translator(QStringLiteral("zh")));
        QCOMPARE(translateOtaMessage(code), zh);
        // The same code is translated again after the switch: the language is taken at the call,
        // so stored messages follow a later change of language.
        translatorProvider().set(Translator(QStringLiteral("en")));
        QCOMPARE(translateOtaMessage(code), en);
    }

    void copyKeepsTheFirstFinish() {
        // The time stands still until advance is called, so finish times can be compared for
        // equality.
        auto clock = std::make_shared<ManualClock>(Clock::TimePoint{std::chrono::seconds(1'800'000'000)});
        InstanceOverride<Clock> clockOverride(clock);
        OtaFlashState s;
        s.startedAt = clock->localNow();
        // The state had no finish time, so the copy into failed takes the clock's present time.
        const OtaFlashState failed = s.copyWith({.status = OTAStatus::failed, .error = QStringLiteral("a")});
        QCOMPARE(failed.finishedAt, clock->localNow());
        clock->advance(std::chrono::seconds(5));
        // Five seconds later a second failure replaces the error but keeps the first finish time,
        // so the measured duration does not grow.
        const OtaFlashState again = failed.copyWith({.status = OTAStatus::failed, .error = QStringLiteral("b")});
        QCOMPARE(again.finishedAt, failed.finishedAt);
        QCOMPARE(again.startedAt, s.startedAt);
        QCOMPARE(again.error, QStringLiteral("b"));
        // Nothing is cleared by a copy.
        QCOMPARE(again.copyWith({.progress = 0.5}).error, QStringLiteral("b"));
        // Pushing is not an end, so no finish time is set. The state s has none to pass on either:
        // copyWith left it untouched.
        QVERIFY(!s.copyWith({.status = OTAStatus::pushing}).finishedAt);
    }

    // After a success, reset drops the selected serial and the connection as well as the flash
    // state.
    void resetAfterSuccessLetsTheVehicleGo() {
        VehicleLinkFixture rig;
        QVERIFY(rig.linkLegacy(QStringLiteral("ZUV-3D4"), QStringLiteral("demo-adb-c3d4")));
        OtaFlashNotifier& n = otaFlashProvider(QStringLiteral("ZUV-3D4"));
        // The notifier is fetched by the serial that the selection holds, not by the adb serial.
        OtaFlashState done;
        done.status = OTAStatus::success;
        n.setStateForTest(done);
        n.reset();
        QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
        QCOMPARE(connectionProvider().state(), DeviceTcpState::disconnected);
        QCOMPARE(n.state(), OtaFlashState{});
    }

    void resetAfterFailureKeepsTheLink() {
        VehicleLinkFixture rig;
        QVERIFY(rig.linkLegacy(QStringLiteral("ZUV-3D4"), QStringLiteral("demo-adb-c3d4")));
        OtaFlashNotifier& n = otaFlashProvider(QStringLiteral("ZUV-3D4"));
        OtaFlashState failed;
        failed.status = OTAStatus::failed;
        // The entry gives reset something to clear; without it the empty log checked at the end
        // would prove nothing.
        failed.logs = {OtaLogEntry{QDateTime::currentDateTime(), QStringLiteral("__ota_log_start__|x"), OtaLogLevel::info}};
        n.setStateForTest(failed);
        n.reset();
        QCOMPARE(selectedDeviceSerialProvider().state(), QStringLiteral("ZUV-3D4"));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::shellOnly);
        QVERIFY(n.state().logs.isEmpty());
    }

    void firstChecksKeepTheOldLogAndSendNothing_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("missingFile");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty serial") << QString() << false << QStringLiteral("__ota_err_sn_empty__");
        // The code ends in | because the test appends the path that was asked for.
        QTest::newRow("missing file") << QStringLiteral("ZUV-AB1") << true << QStringLiteral("__ota_err_file_not_found__|");
    }
    void firstChecksKeepTheOldLogAndSendNothing() {
        QFETCH(QString, serial);
        QFETCH(bool, missingFile);
        QFETCH(QString, error);
        FlashRig rig;
        // A vehicle is present in both rows, so the refusal cannot come from a missing device.
        rig.plug(QStringLiteral("ZUV-AB1"));
        OtaFlashNotifier& n = rig.flash(serial);
        const QList<OtaLogEntry> old{
            OtaLogEntry{QDateTime::currentDateTime(), QStringLiteral("__ota_log_start__|before"), OtaLogLevel::info}};
        OtaFlashState previous;
        previous.status = OTAStatus::failed;
        previous.logs = old;
        n.setStateForTest(previous);
        const QString path = missingFile ? rig.package(QStringLiteral("gone.img")) : rig.putImage(QStringLiteral("a.img"));
        rig.run(n, path);
        // The state was failed beforehand, so this alone proves little; the error below is what
        // shows that the new attempt was refused.
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, missingFile ? error + path : error);
        // The earlier log survives, so these checks must come before a flash clears it and writes
        // its start line.
        QCOMPARE(n.state().logs, old);
        // A refusal queues no failure event, since no flash began.
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 0);
        QVERIFY(rig.adbCalls().isEmpty());
        // The refusal must leave the notifier free, or the next attempt would be blocked.
        QVERIFY(!n.isBusy());
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashMessages)
#include "tst_OtaFlashMessages.moc"
