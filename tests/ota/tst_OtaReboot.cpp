// The reboot after a successful flash and the wait for the vehicle, with the
// simulated vehicle's journal as the witness and the ticks shrunk.
#include "OtaVehicleRig.h"
#include "ota/OtaRebootWaiter.h"
#include "ota/OtaRestartGate.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QtTest>

namespace {

// What the wait did, in order, with times.
struct WaitWatch {
    QElapsedTimer clock;
    QStringList events;
    qint64 gateClearedMs = -1;
    qint64 triggerMs = -1;
    int ticksAtEnd = -1;
    int finishedCount = 0;
    bool timedOut = false;
    bool handedBack = false;
    Subscription gateSub;
    Subscription triggerSub;
    QPointer<OtaRebootWaiter> waiter;

    WaitWatch(const QString& dialogSerial, std::optional<QString> pending) {
        clock.start();
        waiter = new OtaRebootWaiter(dialogSerial, std::move(pending));
        gateSub = otaRestartGate().listen([this](bool, bool next) {
            events.append(next ? "gate set" : "gate cleared");
            if (!next) gateClearedMs = clock.elapsed();
        });
        triggerSub = manualConnectTriggerProvider().listen([this](int, int) {
            events.append("trigger");
            triggerMs = clock.elapsed();
        });
        QObject::connect(waiter, &OtaRebootWaiter::finished, waiter, [this](bool t) {
            ++finishedCount;
            timedOut = t;
            ticksAtEnd = waiter->ticks();
            events.append("finished");
        });
        QObject::connect(waiter, &OtaRebootWaiter::handedBack, waiter, [this] { handedBack = true; });
    }
};

// The flashed vehicle's notifier as a success leaves it.
OtaFlashNotifier& succeeded(const QString& serial, std::optional<QString> target) {
    OtaFlashNotifier& n = otaFlashProvider(serial);
    n.setFieldsForTest({.targetSerial = std::move(target), .packageVersion = QStringLiteral("1.4.0")});
    n.setStateForTest(OtaFlashState{}.copyWith({.status = OTAStatus::success, .progress = 1.0}));
    return n;
}

QList<SimAdbCall> reboots(const SimVehicle& sim) {
    QList<SimAdbCall> out;
    for (const SimAdbCall& c : sim.calls())
        if (c.key() == QLatin1String("shell reboot")) out.append(c);
    return out;
}

} // namespace

class TestOtaReboot : public QObject {
    Q_OBJECT
private slots:
    // Back on USB: the flashed vehicle's notifier is reset, the reconnect SN set,
    // the gate cleared and, a moment later, the connect trigger raised.
    void backHandsTheVehicleBack_data() {
        QTest::addColumn<QString>("dialogSerial");
        QTest::addColumn<QString>("flashTarget"); // empty: none
        QTest::addColumn<QString>("pending");     // empty: none
        QTest::addColumn<QString>("reconnect");
        QTest::addColumn<QString>("warn");
        QTest::newRow("target of the flash") << "ZUV-DEMO000001A1B2" << "ZUV-ECU01" << "" << "ZUV-DEMO000001A1B2" << "";
        QTest::newRow("dialog serial listed, pending SN wins")
            << "ZUV-ECU01" << "" << "ZUV-DEMO000009Z9Z9" << "ZUV-DEMO000009Z9Z9" << "";
    }
    void backHandsTheVehicleBack() {
        QFETCH(QString, dialogSerial);
        QFETCH(QString, flashTarget);
        QFETCH(QString, pending);
        QFETCH(QString, reconnect);
        QFETCH(QString, warn);
        OtaVehicleRig rig(false);
        // The test runs the ticks itself, so that their count does not hang on
        // how loaded the machine is.
        ValueOverride<std::chrono::milliseconds> tick(otaTimings().rebootTickPeriod, std::chrono::hours(1));
        // Away long enough for the test's own looks to see it gone on a loaded machine.
        rig.plugVehicle(rig.serial, 1500);
        OtaFlashNotifier& n = succeeded(dialogSerial, flashTarget.isEmpty() ? std::nullopt : std::optional(flashTarget));
        selectedDeviceSerialProvider().set(rig.serial);
        currentDeviceProvider().set(DeviceIdentity{dialogSerial, "ZUV S1 Pro", "2.3.1", "EUR"});
        WaitWatch w(dialogSerial, pending.isEmpty() ? std::nullopt : std::optional(pending));

        // The connection as listed when the reboot was sent.
        const QString tid = QString::number(*rig.sim.transportId(rig.serial));
        QVERIFY(QCoro::waitFor(w.waiter->rebootAfterFlash()));
        QCOMPARE(reboots(rig.sim).size(), 1);
        QCOMPARE(reboots(rig.sim)[0].args.mid(0, 2), (QStringList{"-t", tid}));
        QVERIFY(rig.capture.has("[INFO] [OTA] 执行重启命令: adb -t " + tid +
                                " shell reboot  (resolvedSerial=ZUV-ECU01)"));
        if (!warn.isEmpty()) QVERIFY(rig.capture.has(warn));
        QVERIFY(otaRestartGate().state());
        QCOMPARE(currentDeviceProvider().state(), DeviceIdentity{});
        QVERIFY(w.waiter->waiting());

        // Away, then listed again before the third tick...
        QTRY_VERIFY(!rig.sim.isPlugged(rig.serial));
        QTRY_VERIFY(rig.sim.isPlugged(rig.serial));
        for (int i = 1; i <= 4; ++i) {
            QCoro::waitFor(w.waiter->waitForVehicleTick());
            QVERIFY(!w.waiter->ended());
        }
        // ...yet back only at the fifth.
        QCoro::waitFor(w.waiter->waitForVehicleTick());
        QVERIFY(w.waiter->ended());
        QTRY_VERIFY_WITH_TIMEOUT(w.handedBack, 5000);
        QCOMPARE(w.finishedCount, 1);
        QVERIFY(!w.timedOut);
        QCOMPARE(w.ticksAtEnd, 5);
        QVERIFY(rig.capture.has("[INFO] [OTA] 设备重启检测成功，已上线并完成重新链接，关闭等待弹窗。"));
        QCOMPARE(otaReconnectSnProvider().state(), std::optional(reconnect));
        // The vehicle rebooted: handed back as the connection it came back as.
        const std::optional<DeviceInstance> handed = otaReconnectInstanceProvider().state();
        QVERIFY(handed);
        QCOMPARE(handed->serial, rig.serial);
        QCOMPARE(handed->transportId, rig.sim.transportId(rig.serial));
        QCOMPARE(n.state().status, OTAStatus::idle);
        QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
        QCOMPARE(w.events, (QStringList{"gate set", "finished", "gate cleared", "trigger"}));
        QVERIFY(w.triggerMs - w.gateClearedMs >= 150);
        QCOMPARE(manualConnectTriggerProvider().state(), 1);
        QTRY_VERIFY(!w.waiter); // gone by itself
    }

    // No target and only other vehicles (one, or two): nothing is sent and
    // nothing is changed; the only vehicle there is is never taken for it.
    void noSafeTargetSendsNothing_data() {
        QTest::addColumn<bool>("two");
        QTest::newRow("the single Zuv device is another") << false;
        QTest::newRow("two devices") << true;
    }
    void noSafeTargetSendsNothing() {
        QFETCH(bool, two);
        OtaVehicleRig rig(two);
        rig.plugVehicle(QStringLiteral("ZUV-ECU02"));
        const DeviceIdentity shown{"ZUV-DEMO000001A1B2", "ZUV S1 Pro", "2.3.1", "EUR"};
        currentDeviceProvider().set(shown);
        OtaFlashNotifier& n = succeeded(QStringLiteral("ZUV-DEMO000001A1B2"), std::nullopt);
        WaitWatch w(QStringLiteral("ZUV-DEMO000001A1B2"), std::nullopt);
        QVERIFY(!QCoro::waitFor(w.waiter->rebootAfterFlash()));
        QVERIFY(reboots(rig.sim).isEmpty());
        QVERIFY(rig.capture.has("[ERROR] [OTA] 无法安全确定目标 ZUV 设备，拒绝下发 reboot，请手动重启设备"));
        QVERIFY(!otaRestartGate().state());
        QVERIFY(w.events.isEmpty());
        QCOMPARE(currentDeviceProvider().state(), shown);
        QCOMPARE(n.state().status, OTAStatus::success);
        QTRY_VERIFY(!w.waiter);
        QCOMPARE(manualConnectTriggerProvider().state(), 0);
    }

    // Never back: the 26th tick ends the wait without a reconnect SN, and the
    // ordinary connection logic takes over through the trigger.
    void neverBackTimesOut() {
        OtaVehicleRig rig(false);
        rig.plugVehicle(rig.serial, -1);
        OtaFlashNotifier& n = succeeded(rig.serial, rig.serial);
        WaitWatch w(rig.serial, QStringLiteral("ZUV-DEMO000001A1B2"));
        QVERIFY(QCoro::waitFor(w.waiter->rebootAfterFlash()));
        QTRY_VERIFY_WITH_TIMEOUT(w.handedBack, 8000);
        QVERIFY(w.timedOut);
        QCOMPARE(w.ticksAtEnd, 26);
        QVERIFY(rig.capture.has("[WARN] [OTA] 等待设备重新上线超时。"));
        QCOMPARE(otaReconnectSnProvider().state(), std::nullopt);
        QCOMPARE(n.state().status, OTAStatus::idle);
        QCOMPARE(w.events, (QStringList{"gate set", "finished", "gate cleared", "trigger"}));
        QVERIFY(!rig.sim.isPlugged(rig.serial));
    }

    // A device query slower than a tick: ticks go on counting, the ending runs
    // once and the late answers change nothing.
    void slowDeviceQueryEndsOnce() {
        OtaVehicleRig rig(false);
        rig.plugVehicle(rig.serial, -1);
        succeeded(rig.serial, rig.serial);
        WaitWatch w(rig.serial, std::nullopt);
        QVERIFY(QCoro::waitFor(w.waiter->rebootAfterFlash()));
        SimAdbAnswer slow = SimAdbAnswer::text("List of devices attached\n\n");
        slow.delayMs = 400;
        rig.sim.setAnswer("devices -l", slow);
        QTRY_VERIFY_WITH_TIMEOUT(w.handedBack, 8000);
        QCOMPARE(w.ticksAtEnd, 26);
        QTest::qWait(600); // the query in flight at the end answers now
        QCOMPARE(w.finishedCount, 1);
        QCOMPARE(rig.capture.count("[OTA] 等待设备重新上线超时。"), 1);
        QCOMPARE(manualConnectTriggerProvider().state(), 1);
        // Fewer queries than ticks: a tick never starts a second one.
        QVERIFY(rig.sim.callsWithKey("devices -l").size() < 26);
    }
};

QTEST_GUILESS_MAIN(TestOtaReboot)
#include "tst_OtaReboot.moc"
