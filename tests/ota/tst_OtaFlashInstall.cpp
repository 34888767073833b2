// The vehicle's installer and the USB cable: every installer outcome, and a
// vehicle that leaves during the extraction, the copy and the installer.
#include "FlashRig.h"

namespace {
const QString kEngine =
    QStringLiteral("shell updateEngine --image_url=/userdata/update.img --misc=update --savepath=/userdata/update.img");

// Where failureAtEachStep breaks the flash.
enum class Break { corruptArchive, goneBeforeController, controllerCopy, imageCopy, imageMissing, installer };
} // namespace

Q_DECLARE_METATYPE(Break)

class TestOtaFlashInstall : public QObject {
    Q_OBJECT
private slots:
    // One failure per step of the sequence: its own last line and error, one
    // failure event, and the folders kept only for a failure before anything
    // reached the vehicle.
    void failureAtEachStep_data() {
        QTest::addColumn<Break>("at");
        QTest::addColumn<QString>("lastLog");
        QTest::addColumn<QString>("error"); // a trailing "|": followed by the installer's output
        QTest::addColumn<bool>("foldersKept");
        QTest::newRow("corrupt archive") << Break::corruptArchive << "__ota_log_zip_corrupted__"
                                         << "__ota_err_zip_corrupted__" << true;
        QTest::newRow("target gone before the controller step")
            << Break::goneBeforeController << "__ota_log_device_offline__" << "__ota_err_usb_disconnected__" << true;
        QTest::newRow("controller push exit 1") << Break::controllerCopy << "__ota_log_ecu_push_failed__|1"
                                                << "__ota_err_ecu__|push failed: exit 1" << false;
        QTest::newRow("image push exit 1") << Break::imageCopy << "__ota_log_push_failed__|1"
                                           << "__ota_err_push_failed__|1" << false;
        QTest::newRow("image missing after the push") << Break::imageMissing << "__ota_log_verify_failed__"
                                                      << "__ota_err_file_not_on_device__" << false;
        QTest::newRow("installer m_status = 2") << Break::installer << "__ota_log_engine_failed__"
                                                << "__ota_err_engine_failed__|" << false;
    }
    void failureAtEachStep() {
        QFETCH(Break, at);
        QFETCH(QString, lastLog);
        QFETCH(QString, error);
        QFETCH(bool, foldersKept);
        FlashRig rig;
        ValueOverride<std::chrono::milliseconds> watch(otaTimings().usbWatchPeriod, 10ms);
        rig.plug(QStringLiteral("ZUV-AB1"));
        QList<ZipEntry> entries{{"update.img", imageBytes(6000)}};
        if (at == Break::controllerCopy) entries.append({"zuv_mcu.img", imageBytes(3000)});
        const QString path = rig.putZip(QStringLiteral("p.zip"), entries);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        QObject context;
        switch (at) {
        case Break::corruptArchive:
            // Its central directory cut short.
            writeBytes(path, readBytes(path).chopped(30));
            break;
        case Break::goneBeforeController:
            // Gone while the archive is read: the watch has seen it before the extraction ends.
            QObject::connect(&n, &NotifierBase::changed, &context, [&] {
                if (n.state().status != OTAStatus::extracting || !rig.sim->isPlugged(QStringLiteral("ZUV-AB1"))) return;
                rig.sim->unplug(QStringLiteral("ZUV-AB1"));
                CHECK_WAITED(QTest::qWaitFor([&] { return n.usbDisconnected(); }, 10000));
            });
            break;
        case Break::controllerCopy:
            rig.sim->answerHook = [](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
                if (call.args.contains(QStringLiteral("/tmp/zuv_mcu.img")))
                    return SimAdbAnswer::error("adb: error: failed to copy\n", 1);
                return std::nullopt;
            };
            break;
        case Break::imageCopy: rig.sim->flash().push.failAtPercent = 0; break;
        case Break::imageMissing: rig.sim->flash().push.exitZeroWithoutStoring = true; break;
        case Break::installer: rig.sim->flash().engine.mode = SimEngineBehaviour::Mode::status2; break;
        }
        rig.run(n, path);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().logs.last().message, lastLog);
        QCOMPARE(n.state().logs.last().level, OtaLogLevel::error);
        if (error.endsWith(QLatin1Char('|')))
            QVERIFY2(n.state().error->startsWith(error) && n.state().error->size() > error.size(),
                     qPrintable(*n.state().error));
        else QCOMPARE(n.state().error, error);
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 1);
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_success")).size(), 0);
        QCOMPARE(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty(), !foldersKept);
        QCOMPARE(n.tempDir().has_value(), foldersKept);
        QVERIFY(!n.isBusy());
        n.reset();
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }

    void installerOutcomes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error"); // empty: success; a trailing "|": followed by the output
        QTest::addColumn<QString>("screenLog");
        using M = SimEngineBehaviour::Mode;
        QTest::newRow("ends well") << int(M::normal) << QString() << "__ota_log_upgrade_done_reboot__";
        QTest::newRow("m_status = 2") << int(M::status2) << "__ota_err_engine_failed__|" << "__ota_log_engine_failed__";
        QTest::newRow("partition failed") << int(M::partitionFailed) << "__ota_err_engine_failed__|" << "__ota_log_engine_failed__";
        QTest::newRow("output with |") << int(M::pipeOutput) << "__ota_err_engine_failed__|" << "__ota_log_engine_failed__";
        QTest::newRow("not found, 127") << int(M::notFound) << "__ota_err_engine_failed__|" << "__ota_log_engine_failed__";
        QTest::newRow("hangs to the limit") << int(M::hang) << "__ota_err_upgrade_timeout__" << "__ota_log_upgrade_timeout__";
        QTest::newRow("vehicle leaves") << int(M::vanish) << "__ota_err_usb_disconnected__" << "__ota_log_device_offline__";
        QTest::newRow("exit 1 without marker") << int(M::exit1) << QString() << "__ota_log_upgrade_done_reboot__";
        QTest::newRow("1 MB of output") << int(M::bigOutput) << QString() << "__ota_log_upgrade_done_reboot__";
    }
    void installerOutcomes() {
        QFETCH(int, mode);
        QFETCH(QString, error);
        QFETCH(QString, screenLog);
        FlashRig rig;
        // Only the installer that never answers meets a shortened limit: the
        // rest, slow under load (a megabyte of output), must not run into it.
        std::optional<ValueOverride<std::chrono::milliseconds>> limit;
        if (SimEngineBehaviour::Mode(mode) == SimEngineBehaviour::Mode::hang)
            limit.emplace(otaTimings().updateEngineTimeout, 1500ms);
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().engine.mode = SimEngineBehaviour::Mode(mode);
        const QString path = rig.putZip(QStringLiteral("p.zip"), {{"update.img", imageBytes(6000, "4.5.6")}});
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, path);
        const bool success = error.isEmpty();
        QCOMPARE(n.state().status, success ? OTAStatus::success : OTAStatus::failed);
        QVERIFY(rig.hasLog(n, screenLog, success ? OtaLogLevel::success : OtaLogLevel::error));
        if (error.endsWith(QLatin1Char('|'))) {
            QVERIFY(n.state().error->startsWith(error));
            QVERIFY(n.state().error->size() > error.size()); // the installer's whole output
            QCOMPARE(translateOtaMessage(*n.state().error).contains(QLatin1Char('|')), false);
        } else if (!success) {
            QCOMPARE(n.state().error, error);
        }
        if (!success) QCOMPARE(n.state().message, QStringLiteral("__ota_installing__"));
        QCOMPARE(n.state().progress, 1.0);
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
        QCOMPARE(rig.queued(success ? QStringLiteral("ota_flash_success") : QStringLiteral("ota_flash_failed")).size(), 1);
        QCOMPARE(rig.sim->vehicleSpec(QStringLiteral("ZUV-AB1"))->pendingFirmwareVersion.has_value(),
                 SimEngineBehaviour::Mode(mode) == SimEngineBehaviour::Mode::normal ||
                     SimEngineBehaviour::Mode(mode) == SimEngineBehaviour::Mode::bigOutput);
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }

    // The installer's verdict is read from its whole output, not from the
    // 16 MiB kept of it: a failure line after 17 MiB fails the flash, and a
    // cut output without any verdict is never a success.
    void verdictBeyondTheKeptOutput_data() {
        QTest::addColumn<int>("mode");
        using M = SimEngineBehaviour::Mode;
        QTest::newRow("17 MiB, then m_status = 2") << int(M::status2);
        QTest::newRow("17 MiB, then RK_ota_set_partition failed") << int(M::partitionFailed);
        QTest::newRow("17 MiB, exit 0, no marker") << int(M::normal);
    }
    void verdictBeyondTheKeptOutput() {
        QFETCH(int, mode);
        FlashRig rig;
        ValueOverride<std::chrono::milliseconds> limit(otaTimings().updateEngineTimeout, 60s);
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().engine.mode = SimEngineBehaviour::Mode(mode);
        rig.sim->flash().engine.floodBytes = 17 << 20;
        const QString img = rig.putImage(QStringLiteral("a.img"), 6000);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, img);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_engine_failed__"), OtaLogLevel::error));
        QVERIFY(!rig.hasLog(n, QStringLiteral("__ota_log_upgrade_done_reboot__"), OtaLogLevel::success));
        const QString error = n.state().error.value_or(QString());
        QVERIFY(error.startsWith(QStringLiteral("__ota_err_engine_failed__|")));
        // The screen gets the end of what was kept, never megabytes.
        QVERIFY2(error.size() < 17000, qPrintable(QString::number(error.size())));
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 1);
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_success")).size(), 0);
        QTRY_COMPARE(rig.sim->runningCalls(), 0);
    }

    // adb ends the installer's child at once with its own error when the
    // cable goes, before the watch loop looks at the device list again.
    void pulledCableDuringTheInstallerIsAFailureEveryTime() {
        FlashRig rig;
        QVERIFY(loginDemoDealer(authService(), *rig.cloud));
        const QString serial = QStringLiteral("ZUV-AB1");
        rig.plug(serial);
        rig.sim->flash().engine.runMs = 400;
        const QString img = rig.putImage(QStringLiteral("a.img"), 8000);
        OtaFlashNotifier& n = rig.flash(serial);
        bool succeeded = false;
        QObject context;
        QObject::connect(&n, &NotifierBase::changed, &context, [&] { succeeded = succeeded || n.state().status == OTAStatus::success; });
        int run = 0;
        QObject::connect(rig.sim.get(), &SimVehicle::callStarted, &context, [&](int id) {
            for (const SimAdbCall& c : rig.sim->calls())
                if (c.id == id && c.key() == kEngine)
                    QTimer::singleShot(20 + 15 * run, Qt::PreciseTimer, rig.sim.get(), [&] { rig.sim->unplug(serial); });
        });
        for (run = 0; run < 20; ++run) {
            if (!rig.sim->isPlugged(serial)) rig.plug(serial);
            rig.run(n, img);
            QCOMPARE(n.state().status, OTAStatus::failed);
            QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
            QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_device_offline__"), OtaLogLevel::error));
            QVERIFY(!rig.hasLog(n, QStringLiteral("__ota_log_upgrade_done_reboot__"), OtaLogLevel::success));
        }
        QCOMPARE(rig.sim->callsWithKey(kEngine).size(), 20);
        for (const SimAdbCall& c : rig.sim->callsWithKey(kEngine)) QCOMPARE(c.exitCode, 255); // ended by adb, not by the tool
        QVERIFY(!succeeded);
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_success")).size(), 0);
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 20);
        QTest::qWait(100);
        QVERIFY(rig.cloud->otaReports().isEmpty());
    }

    void vehicleLeavesDuringTheCopy() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().push.bytesPerSecond = 256 * 1024;
        const QString path = rig.putZip(QStringLiteral("p.zip"), {{"update.img", imageBytes(300 * 1024)}});
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        // Once the vehicle took up the copy.
        QObject::connect(rig.sim.get(), &SimVehicle::callStarted, rig.sim.get(), [&](int id) {
            for (const SimAdbCall& c : rig.sim->calls())
                if (c.id == id && c.key().startsWith(QLatin1String("push ")))
                    QTimer::singleShot(100, rig.sim.get(), [&] { rig.sim->vanish(QStringLiteral("ZUV-AB1"), 700); });
        });
        rig.run(n, path);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_device_offline__"), OtaLogLevel::error));
        // adb cuts the copy with its own error; that is the cable, not a failed copy.
        QCOMPARE(rig.logCodes(n).filter(QStringLiteral("__ota_log_push_done__|")).size(), 0);
        QCOMPARE(rig.logCodes(n).filter(QStringLiteral("__ota_log_push_failed__|")).size(), 0);
        QVERIFY(rig.sim->callsWithKey(kEngine).isEmpty());
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 1);
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }

    void vehicleLeavesDuringTheExtraction() {
        FlashRig rig;
        ValueOverride<std::chrono::milliseconds> watch(otaTimings().usbWatchPeriod, 10ms);
        rig.plug(QStringLiteral("ZUV-AB1"));
        QByteArray big(8 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
        QList<ZipEntry> entries{{"update.img", big, true}};
        for (int i = 0; i < 400; ++i) entries.append({QStringLiteral("parts/p%1.bin").arg(i), "x", true});
        const QString path = rig.putZip(QStringLiteral("p.zip"), entries);
        big.clear();
        entries.clear();
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        QObject context;
        bool unplugged = false;
        QObject::connect(&n, &NotifierBase::changed, &context, [&] {
            if (unplugged || n.state().status != OTAStatus::extracting) return;
            unplugged = true;
            rig.sim->unplug(QStringLiteral("ZUV-AB1"));
            // The watch notices before the extraction starts: on a loaded
            // machine one device listing can outlast the whole extraction.
            CHECK_WAITED(QTest::qWaitFor([&] { return n.usbDisconnected(); }, 10000));
        });
        rig.run(n, path);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QCOMPARE(n.state().message, QStringLiteral("__ota_extracting__"));
        QVERIFY(rig.logged(QStringLiteral("[OTA] 升级中途检测到 USB 断线（阶段=OTAStatus.extracting），将中止升级")));
        // The extraction finished first; its folder stays until the reset.
        QVERIFY(rig.logCodes(n).filter(QStringLiteral("__ota_log_using_img__|")).size() == 1);
        QCOMPARE(rig.tempFolders(QStringLiteral("zuv_ota_zip_")).size(), 1);
        QVERIFY(rig.sim->flash().journal().isEmpty());
        n.reset();
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
        QVERIFY(!n.usbWatchRunning());
    }

    // The flash ends while a watch tick still waits for its device list: the
    // late answer finds the flash over and changes nothing.
    void watchTickAnsweredAfterTheFlashEndedChangesNothing() {
        // Before the rig: its vehicle's hook reads them until the rig is gone.
        bool pushing = false;
        bool delayed = false;
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        const QString img = rig.putImage(QStringLiteral("a.img"));
        SimAdbAnswer refused = SimAdbAnswer::error("adb: error: failed to copy: remote No space left on device\n");
        refused.delayMs = 500;
        rig.sim->setAnswer(QStringLiteral("push ") + img + QStringLiteral(" /userdata/update.img"), refused);
        rig.sim->answerHook = [&](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (call.key().startsWith(QLatin1String("push "))) pushing = true;
            if (!pushing || delayed || call.key() != QLatin1String("devices -l")) return std::nullopt;
            delayed = true; // the first tick during the copy: an empty list, held until the flash ended
            SimAdbAnswer late = SimAdbAnswer::text("List of devices attached\n\n");
            late.hang = true;
            return late;
        };
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, img);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_push_failed__|1"));
        QVERIFY(delayed);
        rig.sim->release(QStringLiteral("devices -l"));
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // the late list has come back
        // and, read by the tool, marks nothing.
        QVERIFY(!QTest::qWaitFor([&n] { return n.usbDisconnected(); }, 500));
        QVERIFY(!rig.logged(QStringLiteral("升级中途检测到 USB 断线")));
    }

    void watchKeepsTickingAfterAFailureButChangesNothing() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().engine.mode = SimEngineBehaviour::Mode::status2;
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, rig.putImage(QStringLiteral("a.img")));
        QCOMPARE(n.state().status, OTAStatus::failed);
        QVERIFY(n.usbWatchRunning());
        const OtaFlashState failed = n.state();
        rig.sim->clearJournal();
        rig.sim->unplug(QStringLiteral("ZUV-AB1"));
        QTest::qWait(350);
        QCOMPARE(n.state(), failed);
        QVERIFY(!n.usbDisconnected());
        QVERIFY(rig.sim->calls().isEmpty()); // no device list while failed
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashInstall)
#include "tst_OtaFlashInstall.moc"
