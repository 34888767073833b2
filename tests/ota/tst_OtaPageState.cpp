/*
 * Checks what the OTA page's state object does when flashes end, links drop, serials change and
 * packages are picked, plus the text and version rules it relies on. Flash outcomes are written
 * straight into the per-serial flash providers, so no flash runs here; link changes go through a
 * simulated vehicle. The page shares the process-wide providers with the tests and reacts to them
 * without being called, while noteBuild stands in for a rebuild of the screen and has to run for a
 * success to count as shown.
 */
#include "VehicleLinkFixture.h"
#include "InstanceOverride.h"
#include "SimFirmware.h"
#include "core/GuardedTask.h"
#include "core/Paths.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaManager.h"
#include "ota/OtaPageState.h"
#include "ota/OtaRestartGate.h"
#include "ota/OtaStorage.h"
#include "ota/OtaTimings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// Lets the state travel through QVariant, which the addColumn and QFETCH calls on this type need.
Q_DECLARE_METATYPE(OtaFlashState)

namespace {
// The vehicle link against the simulated vehicle, a store folder of its own,
// and short page timings.
struct PageRig : VehicleLinkFixture {
    // Declared before the paths override because that member's initialiser reads dir.path().
    // Destruction runs the other way, so the override goes before the folder is removed.
    QTemporaryDir dir;
    InstanceOverride<Paths> paths{std::make_shared<RootedPaths>(dir.path())};
    // The tests count on this value: one expects at least 400 ms before a reset, another waits 600
    // ms to show that none came.
    ValueOverride<std::chrono::milliseconds> resetDelay{otaTimings().pageResetDelay, 400ms};

    QString store() const { return dir.path() + QStringLiteral("/support/.zuv_ota"); }
    // Writes a one-byte file and returns its full path. The folder is made on first use, and
    // mkpath also succeeds when it is already there.
    QString put(const QString& name) {
        QDir().mkpath(store());
        QFile f(store() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return f.fileName();
    }
    // The vehicle has to be plugged into the simulator before relink() tries to reach it. The
    // result is false when no link came up, so callers wrap it in QVERIFY.
    bool linkDemo() {
        SimVehicleSpec v = vehicle();
        v.notifyIntervalMs = 0;
        sim->plug(v);
        return relink();
    }
    // Waits for the connect to end, then selects the serial and reports the link state. The
    // identity takes another way: the callback writes it to the current device provider. It can be
    // called again after a disconnect without plugging the vehicle anew.
    bool relink() {
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        selectedDeviceSerialProvider().set(kDemoSerial);
        return connectionProvider().state() == DeviceTcpState::connected;
    }
    // What a technician pulling the cable leaves behind: no identity, no link.
    void unplug() {
        // The identity goes first, so when the link drops the page can no longer learn from it
        // which vehicle was attached.
        currentDeviceProvider().set(DeviceIdentity{});
        connectionProvider().disconnect();
    }
    // Replaces the state for this one serial and leaves the finish time unset, whatever the
    // status.
    static void setFlash(const QString& serial, OTAStatus status) {
        OtaFlashState s;
        s.status = status;
        s.startedAt = QDateTime::currentDateTime();
        otaFlashProvider(serial).setStateForTest(s);
    }
};

// Offsets are in milliseconds from 10:00, the same base elapsedText() uses for its clock. An empty
// optional leaves that time unset, which differs from an offset of 0.
OtaFlashState timed(std::optional<qint64> startMs, std::optional<qint64> endMs) {
    const QDateTime base(QDate(2026, 5, 1), QTime(10, 0));
    OtaFlashState s;
    if (startMs) s.startedAt = base.addMSecs(*startMs);
    if (endMs) s.finishedAt = base.addMSecs(*endMs);
    return s;
}

// The package version stays at its default, so the version rules have only the file name to go by:
// pkg_v2.3.1.a.zip must still be seen as V2.3.1.A.
OtaLocalPackage package(const QString& path) {
    OtaLocalPackage p;
    p.path = path;
    p.fileName = QFileInfo(path).fileName();
    return p;
}
} // namespace

// Each page test creates the rig before the page, so the page is destroyed first, while the rig's
// overrides and log capture are still in place.
class TestOtaPageState : public QObject {
    Q_OBJECT
private slots:
    void elapsedText_data() {
        QTest::addColumn<OtaFlashState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("850 ms") << timed(0, 850) << "850ms";
        // Last value shown in milliseconds; one more and the text changes to seconds with one
        // decimal.
        QTest::newRow("999 ms") << timed(0, 999) << "999ms";
        QTest::newRow("1000 ms") << timed(0, 1000) << "1.0s";
        QTest::newRow("12345 ms") << timed(0, 12345) << "12.3s";
        QTest::newRow("60000 ms") << timed(0, 60000) << "1m 0s";
        // 125400 ms is 2 x 60000 plus 5400; the remaining 400 ms are dropped, since whole seconds
        // are shown from one minute on.
        QTest::newRow("125400 ms") << timed(0, 125400) << "2m 5s";
        // 3723 s is 62 x 60 plus 3.
        QTest::newRow("minutes not carried into hours") << timed(0, 3723000) << "62m 3s";
        // A finish alone gives an empty text, because there is nothing to measure from.
        QTest::newRow("no start time") << timed(std::nullopt, 5000) << "";
        // Without a finish the clock runs to now (the base plus 2.5 s below).
        QTest::newRow("no finish time") << timed(0, std::nullopt) << "2.5s";
    }
    void elapsedText() {
        QFETCH(OtaFlashState, state);
        QFETCH(QString, text);
        // A fixed clock keeps the result repeatable. Rows with a finish time must ignore it, or
        // the 850 ms row would read 2.5s.
        const QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(10, 0)).addMSecs(2500);
        QCOMPARE(formatOtaElapsed(state, now), text);
    }

    void versionRules_data() {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QString>("pkg");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("downgrade");
        QTest::newRow("V prefix ignored") << "V1.8.26052700.01AUEU" << "1.8.26052700.01AUEU" << true << false;
        // Blanks around the text, the case and the leading V all drop out, leaving 2.3.1 on both
        // sides.
        QTest::newRow("case and blanks") << " v2.3.1 " << "V2.3.1" << true << false;
        // An unknown version answers no to both questions, so it neither blocks a package nor
        // marks it as older.
        QTest::newRow("unknown vehicle ?") << "?" << "1.0.0" << false << false;
        QTest::newRow("empty vehicle") << "" << "1.0.0" << false << false;
        QTest::newRow("empty package") << "2.3.1" << "" << false << false;
        // The second part decides, 8 against 9; the larger last part, 9 against 5, no longer
        // matters.
        QTest::newRow("older package") << "1.9.5" << "1.8.9" << false << true;
        QTest::newRow("newer package") << "1.8.9" << "1.9.0" << false << false;
        // The texts differ in the last part, so this is not the present version, and the package
        // is not lower, so it is no downgrade either.
        QTest::newRow("letters count 0") << "V1.8.26052700.01AUEU" << "V1.8.26052700.02AUEU" << false << false;
        // Nothing is left once the prefix is gone, so the row expects the same answers as an empty
        // version.
        QTest::newRow("only V") << "V" << "1.0" << false << false;
    }
    void versionRules() {
        QFETCH(QString, vehicle);
        QFETCH(QString, pkg);
        QFETCH(bool, present);
        QFETCH(bool, downgrade);
        QCOMPARE(otaversion::isPresentVersion(vehicle, pkg), present);
        QCOMPARE(otaversion::isDowngrade(vehicle, pkg), downgrade);
    }

    void successDialogOpensOncePerSuccess() {
        PageRig rig;
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-A"));
        OtaPageState page;
        QVERIFY(!page.noteBuild());
        PageRig::setFlash("ZUV-A", OTAStatus::success);
        QVERIFY(page.noteBuild());
        QVERIFY(page.successDialogShown());
        // A rebuild with the same success still on screen must not ask for the dialog again.
        QVERIFY(!page.noteBuild());
        otaFlashProvider("ZUV-A").reset();
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-A"));
        // The flash is idle again and the shown flag is down, which is what lets the second
        // success open the dialog.
        QVERIFY(!page.noteBuild());
        QVERIFY(!page.successDialogShown());
        PageRig::setFlash("ZUV-A", OTAStatus::success);
        QVERIFY(page.noteBuild());
    }

    // The reset goes to the vehicle whose success was on screen, even though
    // the identity is empty by the time the timer fires.
    void unpluggedSuccessResetsAfterDelay() {
        PageRig rig;
        QVERIFY(rig.linkDemo());
        OtaPageState page;
        QCOMPARE(page.pageSerial(), kDemoSn);
        PageRig::setFlash(kDemoSn, OTAStatus::success);
        page.noteBuild();
        page.selectPackage(package(rig.put("update_V2.4.0.zip")));
        // Started before the cable is pulled, so the measured time covers the whole delay and
        // cannot come out short.
        QElapsedTimer clock;
        clock.start();
        rig.unplug();
        // No event loop has run since unplug(), so the timer start and the dropped selection are
        // direct reactions to it; only the flash reset waits.
        QVERIFY(page.resetTimerActive());
        QCOMPARE(page.resetSerial(), kDemoSn);
        QVERIFY(!page.selectedPackage());
        QVERIFY(QTest::qWaitFor([] { return otaFlashProvider(kDemoSn).state().status == OTAStatus::idle; },
                                outcomewait::kMs));
        QVERIFY(clock.elapsed() >= 400);
        // The wording is fixed: it speaks of 3 seconds although the delay here is 400 ms.
        QVERIFY(rig.capture.has("[OtaPage] 检测到升级成功后设备已拔除超过 3 秒，全自动重置面板恢复清爽状态"));
    }

    void linkBackInTimeKeepsSuccess() {
        PageRig rig;
        // Never reached: what counts is that the relink stops the timer, not how fast it comes.
        ValueOverride<std::chrono::milliseconds> longer{otaTimings().pageResetDelay, std::chrono::minutes(10)};
        QVERIFY(rig.login()); // the cloud's region look-up would otherwise end the session and the link
        QVERIFY(rig.linkDemo());
        OtaPageState page;
        PageRig::setFlash(kDemoSn, OTAStatus::success);
        page.noteBuild();
        // Only the link drops here and the identity is not cleared by hand, yet that is enough to
        // start the timer.
        connectionProvider().disconnect();
        QVERIFY(page.resetTimerActive());
        QTest::qWait(300); // the old dealer socket closes first
        QVERIFY(rig.relink());
        QVERIFY(!page.resetTimerActive());
        QCOMPARE(otaFlashProvider(kDemoSn).state().status, OTAStatus::success);
    }

    void gateKeepsSuccessWhenTimerFires() {
        PageRig rig;
        QVERIFY(rig.linkDemo());
        OtaPageState page;
        PageRig::setFlash(kDemoSn, OTAStatus::success);
        page.noteBuild();
        otaRestartGate().set(true);
        rig.unplug();
        // Waiting for this message proves the timer has fired; checking the status earlier would
        // pass without testing the gate.
        QVERIFY(QTest::qWaitFor([&] { return rig.capture.has("3秒定时器触发但处于 OTA 重启保护期，跳过自动重置"); },
                                outcomewait::kMs));
        QCOMPARE(otaFlashProvider(kDemoSn).state().status, OTAStatus::success);
        // The gate is shared, and a page destroyed while it is set clears it and logs a warning.
        otaRestartGate().set(false);
    }

    void failedFlashSurvivesLostLinkAndOtherSerial() {
        PageRig rig;
        QVERIFY(rig.linkDemo());
        OtaPageState page;
        PageRig::setFlash(kDemoSn, OTAStatus::failed);
        page.noteBuild();
        rig.unplug();
        // Only a success arms the timer; a failure has to stay readable until the user acts.
        QVERIFY(!page.resetTimerActive());
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-OTHER"));
        // Longer than the 400 ms delay, so a reset that was wrongly scheduled would show up below.
        QTest::qWait(600);
        QCOMPARE(otaFlashProvider(kDemoSn).state().status, OTAStatus::failed);
    }

    void otherSerialResetsTheFlashedVehicle() {
        PageRig rig;
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-A"));
        OtaPageState page;
        PageRig::setFlash("ZUV-A", OTAStatus::success);
        page.selectPackage(package(rig.put("a_V1.0.zip")));
        page.noteBuild();
        // Setting the same serial again is no change of vehicle and must leave flash and selection
        // alone.
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-A"));
        QCOMPARE(otaFlashProvider("ZUV-A").state().status, OTAStatus::success);
        QVERIFY(page.selectedPackage());
        // By now the provider names ZUV-B, so the page has to remember ZUV-A to reset the right
        // flash. It does so at once, without the timer.
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-B"));
        QCOMPARE(otaFlashProvider("ZUV-A").state().status, OTAStatus::idle);
        QVERIFY(!page.selectedPackage());
    }

    void leavingWithGateSetClearsIt() {
        PageRig rig;
        {
            // The inner scope ends the page's life while the rig lives on to show the gate and the
            // log.
            OtaPageState page;
            otaRestartGate().set(true);
        }
        QVERIFY(!otaRestartGate().state());
        QVERIFY(rig.capture.has("[OtaPage] dispose 时大闸仍处于开启状态，已自动关闭（用户离开页面未手动重启）"));
    }

    void deleteAndRetryClearTheSelection() {
        PageRig rig;
        const OtaLocalPackage a = package(rig.put("a_V1.0.zip"));
        const OtaLocalPackage b = package(rig.put("b_V2.0.zip"));
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-A"));
        OtaPageState page;
        page.selectPackage(a);
        // Deleting a package that is not selected leaves the selection on a.
        page.deleteConfirmed(b);
        QCOMPARE(page.selectedPackage()->path, a.path);
        page.deleteConfirmed(a);
        QVERIFY(!page.selectedPackage());
        // The files go in the background, after deleteConfirmed has returned, hence the wait.
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(a.path) && !QFile::exists(b.path); }, outcomewait::kMs));

        PageRig::setFlash("ZUV-A", OTAStatus::failed);
        page.selectPackage(b);
        page.retry();
        QCOMPARE(otaFlashProvider("ZUV-A").state().status, OTAStatus::idle);
        QVERIFY(!page.selectedPackage());
    }

    void startNeedsAPackageOtherThanThePresentVersion() {
        PageRig rig;
        currentDeviceProvider().set(DeviceIdentity{QStringLiteral("ZUV-A"), QStringLiteral("KT"), QStringLiteral("V2.3.1.A"), {}});
        OtaPageState page;
        QVERIFY(!page.startEnabled());
        page.selectPackage(package(rig.put("pkg_v2.3.1.a.zip")));
        QVERIFY(page.isPresentVersion(*page.selectedPackage()));
        QVERIFY(!page.startEnabled());
        page.selectPackage(package(rig.put("pkg_v2.4.0.a.zip")));
        QVERIFY(page.startEnabled());
        // With the vehicle's version unknown, the package refused above as already present can be
        // started.
        currentDeviceProvider().set(DeviceIdentity{QStringLiteral("ZUV-A"), {}, QStringLiteral("?"), {}});
        page.selectPackage(package(rig.put("pkg_v2.3.1.a.zip")));
        QVERIFY(page.startEnabled());
    }

    // A stored copy of the package being downloaded shows the download, also
    // when the cloud's version has no "V" and the stored label has one.
    void storedCopyOfTheDownloadShowsIt() {
        PageRig rig;
        QVERIFY(rig.login());
        SimFirmwareFile slow;
        // 4 MiB at 1 MiB per second takes about four seconds, long enough to catch the download
        // while it runs.
        slow.patternSize = 4 * 1048576;
        slow.bytesPerSecond = 1048576;
        SimFirmware::of(*rig.cloud).addFile("ota/a.zip", slow);
        rig.cloud->setOtaPackages("[" + SimFirmware::listEntry("pkg-13", "KT_V_Q07E", "1.3.0", "/files/ota/a.zip", slow.patternSize,
                                                               SimFirmware::md5Of(slow), 1760000000) + "]");
        QCoro::waitFor(otaManagerProvider().checkForUpdates());
        OtaLocalPackage copy;
        copy.fileName = QStringLiteral("KT_V_Q07E_1.3.0_update_1767225600000.zip");
        copy.pkgVersion = QStringLiteral("1.3.0");
        OtaPageState page;
        QVERIFY(!page.localCardState(copy).downloading);
        // Started without waiting for its end, since the card has to be read while the transfer is
        // under way.
        startGuarded("download", otaManagerProvider().download(otaManagerProvider().state().latestPackage));
        QVERIFY(QTest::qWaitFor([] { return otaManagerProvider().state().status == OtaDownloadStatus::downloading; },
                                outcomewait::kMs));
        QVERIFY(page.localCardState(copy).downloading);
        otaManagerProvider().cancelDownload();
        // The card follows the cancel at once, before the transfer itself has wound down.
        QVERIFY(!page.localCardState(copy).downloading);
        QTest::qWait(200); // the cancelled transfer winds down
    }

    // Opening steps: folded only when the latest package is stored by its id.
    void openingStepsFoldByPackageIdOnly_data() {
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("storedMd5");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("nothing stored") << "" << "" << true;
        QTest::newRow("stored by id") << "pkg-13" << "" << false;
        // The md5 marks the package as downloaded but does not fold the list. It is stored in
        // lower case and listed in upper case, so the match must ignore case.
        QTest::newRow("stored by md5 only") << "" << "0123456789abcdef0123456789abcdef" << true;
    }
    void openingStepsFoldByPackageIdOnly() {
        QFETCH(QString, storedId);
        QFETCH(QString, storedMd5);
        QFETCH(bool, expanded);
        PageRig rig;
        QVERIFY(rig.login());
        rig.cloud->setOtaPackages("[" + SimFirmware::listEntry("pkg-13", "KT_V_Q07E", "1.3.0", "/files/ota/a.zip", 1048576,
                                                               "0123456789ABCDEF0123456789ABCDEF", 1760000000) + "]");
        if (!storedId.isEmpty() || !storedMd5.isEmpty()) {
            rig.put("update_1.3.0.zip");
            QCoro::waitFor(otaStorage().savePackageMeta("update_1.3.0.zip", {}, storedMd5, storedId, 1760000000));
        }
        OtaPageState page;
        QCoro::waitFor(page.runOpeningSteps());
        QVERIFY(otaManagerProvider().state().latestPackage);
        QCOMPARE(page.remoteListExpanded(), expanded);
        const OtaRemoteCardState card = page.remoteCardState(otaManagerProvider().state().latestPackage);
        QVERIFY(card.latest);
        QCOMPARE(card.downloaded, !storedId.isEmpty() || !storedMd5.isEmpty());
        // A check from the button unfolds the list even where the opening steps had folded it, as
        // in the row stored by id.
        QCoro::waitFor(page.checkFromButton());
        QVERIFY(page.remoteListExpanded());
    }
};

// No GUI is needed, but the core application supplies the event loop that the timers and waits
// depend on.
QTEST_GUILESS_MAIN(TestOtaPageState)
#include "tst_OtaPageState.moc"
