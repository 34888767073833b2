// After a successful flash the reboot hands the vehicle back to the vehicle
// authentication, which connects again to exactly that vehicle without a
// question: the real flow against the simulated vehicle and cloud.
#include "AuthFlowRig.h"
#include "FlashArchives.h"
#include "core/Paths.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaRebootWaiter.h"
#include "ota/OtaRestartGate.h"
#include "ota/OtaTimings.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

// The test runs the wait's ticks itself (see Reboot), so that its ceiling
// does not hang on how long a device listing takes on a loaded machine.
struct ShortWait {
    OtaTimings& t = otaTimings();
    ValueOverride<std::chrono::milliseconds> tick{t.rebootTickPeriod, std::chrono::hours(1)};
    ValueOverride<std::chrono::milliseconds> trigger{t.reconnectTriggerDelay, std::chrono::milliseconds(100)};
};

// The reboot wait of one flashed vehicle, as the dialog starts it.
struct Reboot {
    QPointer<OtaRebootWaiter> waiter;
    bool handedBack = false;
    std::optional<bool> timedOut;

    Reboot(const QString& dialogSerial, const std::optional<QString>& pendingSn)
        : waiter(new OtaRebootWaiter(dialogSerial, pendingSn)) {
        QObject::connect(waiter, &OtaRebootWaiter::handedBack, waiter, [this] { handedBack = true; });
        QObject::connect(waiter, &OtaRebootWaiter::finished, waiter, [this](bool t) { timedOut = t; });
    }

    // Once the vehicle is listed again under a new connection, ticks until
    // the wait ends; true when it ended with the vehicle back and handed it on.
    bool backAfterReboot(SimVehicle& sim, const QString& serial, std::optional<qint64> before) {
        if (!QTest::qWaitFor([&] { return sim.isPlugged(serial) && sim.transportId(serial) != before; },
                             outcomewait::kMs))
            return false;
        // Bounded: the wait ends at its last tick at the latest.
        while (waiter && !waiter->ended()) QCoro::waitFor(waiter->waitForVehicleTick());
        return QTest::qWaitFor([this] { return handedBack; }, outcomewait::kMs) && timedOut == false;
    }
};

// The flashed vehicle's notifier as a success leaves it.
OtaFlashNotifier& succeeded(const QString& key, const QString& target) {
    OtaFlashNotifier& n = otaFlashProvider(key);
    n.setFieldsForTest({.targetSerial = target, .packageVersion = QStringLiteral("2.4.0")});
    n.setStateForTest(OtaFlashState{}.copyWith({.status = OTAStatus::success, .progress = 1.0}));
    return n;
}

// The demo vehicle, quick to reboot, connected through its suffix.
bool demoVehicleConnected(AuthFlowRig& r) {
    SimVehicleSpec v = r.bench.vehicle();
    v.rebootMs = 300;
    r.bench.sim->plug(v);
    r.scripted.suffixes = {QStringLiteral("A1B2")};
    if (!r.bench.login()) return false;
    r.startFlow();
    return r.bench.linkBecomes(DeviceTcpState::connected);
}

} // namespace

class TestOtaReconnect : public QObject {
    Q_OBJECT
private slots:
    // SN and adb serial differ; the vehicle comes back with the new version.
    void backWithTheNewVersionWithoutAQuestion() {
        ShortWait wait;
        AuthFlowRig r;
        QVERIFY(demoVehicleConnected(r));
        QCOMPARE(currentDeviceProvider().state().version, QStringLiteral("2.3.1"));
        const int asked = int(r.scripted.asked.size());
        r.bench.cloud->clearJournal();
        const int linksBefore = int(r.bench.sim->dealerFramesWithCmd("get_device_info").size());

        // What the flash left: the installed image waits for the reboot.
        r.bench.sim->vehicleSpec(kDemoSerial)->pendingFirmwareVersion = QStringLiteral("2.4.0");
        OtaFlashNotifier& n = succeeded(kDemoSn, kDemoSerial);
        const std::optional<qint64> tid = r.bench.sim->transportId(kDemoSerial);
        Reboot reboot(kDemoSn, kDemoSn);
        // No prompt may open while the gate is set.
        int askedWhileGated = 0;
        Subscription gateWatch = otaRestartGate().listen([&](bool, bool next) {
            if (!next) askedWhileGated = int(r.scripted.asked.size()) - asked;
        });
        QVERIFY(QCoro::waitFor(reboot.waiter->rebootAfterFlash()));
        QVERIFY(otaRestartGate().state());
        QVERIFY(r.bench.linkBecomes(DeviceTcpState::disconnected));
        QVERIFY(reboot.backAfterReboot(*r.bench.sim, kDemoSerial, tid));
        QCOMPARE(askedWhileGated, 0);
        QVERIFY(r.bench.linkBecomes(DeviceTcpState::connected));

        QCOMPARE(int(r.scripted.asked.size()), asked);
        QVERIFY(r.bench.logged("[Auth] OTA重启后精确重连，业务SN=ZUV-DEMO000001A1B2 (serial=ZUV-1B2)"));
        QVERIFY(r.bench.logged("[Auth] OTA重启精确重连成功，直接连接"));
        QCOMPARE(r.bench.cloudCalls(), QStringList{"info:" + kDemoSn});
        QCOMPARE(r.bench.codesSent(), (QStringList{kDemoCode, kDemoCode}));
        QCOMPARE(int(r.bench.sim->dealerFramesWithCmd("get_device_info").size()), linksBefore + 1);
        QCOMPARE(currentDeviceProvider().state().version, QStringLiteral("2.4.0"));
        QCOMPARE(n.state().status, OTAStatus::idle);
        QCOMPARE(otaReconnectSnProvider().state(), std::nullopt);
        QVERIFY(!otaRestartGate().state());
    }

    // A second vehicle plugged in, listed before the flashed one when it comes
    // back: the hand-back still authenticates the flashed vehicle, and the
    // other one is never sent its code.
    void withASecondVehicleTheFlashedOneIsReconnected() {
        ShortWait wait;
        AuthFlowRig r;
        QVERIFY(demoVehicleConnected(r));
        r.bench.sim->plug(r.bench.otherVehicle(QStringLiteral("ZUV-7Q7"), QStringLiteral("other-code")));
        QVERIFY(r.bench.scanned({kDemoSerial, "ZUV-7Q7"}));
        const int asked = int(r.scripted.asked.size());

        succeeded(kDemoSn, kDemoSerial);
        const std::optional<qint64> tid = r.bench.sim->transportId(kDemoSerial);
        Reboot reboot(kDemoSn, kDemoSn);
        QVERIFY(QCoro::waitFor(reboot.waiter->rebootAfterFlash()));
        QVERIFY(r.bench.scanned({"ZUV-7Q7", kDemoSerial}));
        QVERIFY(reboot.backAfterReboot(*r.bench.sim, kDemoSerial, tid));
        QVERIFY(r.bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
        QCOMPARE(r.bench.codesSent(), (QStringList{kDemoCode, kDemoCode}));
        QCOMPARE(int(r.scripted.asked.size()), asked);
    }

    // The whole way: a package with a controller image flashed to the
    // connected vehicle, the report at the cloud, the reboot, and the vehicle
    // back with the package's version, connected without a question.
    void flashRebootAndReconnect() {
        ShortWait wait;
        QTemporaryDir dir;
        // Every folder of the flash inside the test's own tree.
        InstanceOverride<Paths> paths{std::make_shared<RootedPaths>(dir.path())};
        QDir().mkpath(Paths::instance().tempDir());
        ValueOverride<std::chrono::milliseconds> poll(otaTimings().ecuPollDelay, std::chrono::milliseconds(20));
        AuthFlowRig r;
        SimVehicleSpec v = r.bench.vehicle();
        v.rebootMs = 300;
        r.bench.sim->plug(v);
        r.bench.sim->ecu(kDemoSerial)->updateMs = 100;
        r.scripted.suffixes = {QStringLiteral("A1B2")};
        QVERIFY(r.bench.login());
        r.startFlow();
        QVERIFY(r.bench.linkBecomes(DeviceTcpState::connected));
        const int asked = int(r.scripted.asked.size());

        QByteArray image = "SIMFW 2.4.0\n";
        image.append(QByteArray(64 * 1024, 'i'));
        const QString pkg = dir.path() + QStringLiteral("/ZUV-S1_V2.4.0.zip");
        QVERIFY(writeZip(pkg, {{"update.img", image}, {"zuv_mcu_v2.img", QByteArray(2 * 1048576, 'm')}}));
        OtaFlashNotifier& n = otaFlashProvider(kDemoSn);
        QCoro::waitFor(n.startFlash(pkg, QStringLiteral("V2.4.0")));
        QCOMPARE(n.state().status, OTAStatus::success);
        QCOMPARE(n.targetSerial(), std::optional<QString>(kDemoSerial));
        QCOMPARE(r.bench.sim->ecu(kDemoSerial)->startedPaths, QStringList{"/tmp/zuv_mcu_v2.img"});
        QCOMPARE(r.bench.link(), DeviceTcpState::connected);
        QTRY_COMPARE(r.bench.cloud->otaReports().size(), 1);
        QVERIFY(r.bench.cloud->otaReports()[0].contains("\"pkg_version\":\"V2.4.0\""));
        QTRY_VERIFY(r.bench.logged("[OTA] OTA 成功上报完成: sn=ZUV-DEMO000001A1B2, version=V2.4.0"));

        r.bench.cloud->clearJournal();
        const std::optional<qint64> tid = r.bench.sim->transportId(kDemoSerial);
        Reboot reboot(kDemoSn, kDemoSn);
        QVERIFY(QCoro::waitFor(reboot.waiter->rebootAfterFlash()));
        QVERIFY(reboot.backAfterReboot(*r.bench.sim, kDemoSerial, tid));
        QVERIFY(r.bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(int(r.scripted.asked.size()), asked);
        QCOMPARE(r.bench.cloudCalls(), QStringList{"info:" + kDemoSn});
        QCOMPARE(r.bench.codesSent().size(), 2);
        QCOMPARE(currentDeviceProvider().state().version, QStringLiteral("2.4.0"));
        QCOMPARE(n.state().status, OTAStatus::idle);
    }

    // A vehicle without the dealer service, whose SN in the cloud is its adb
    // serial, comes back with the service and is connected.
    void shellOnlyVehicleComesBackConnected() {
        ShortWait wait;
        AuthFlowRig r;
        const QString serial = QStringLiteral("ZUV-7K8M");
        r.bench.cloud->addVehicle({serial, QStringLiteral("demo-adb-7k8m"), QStringLiteral("EUR"), 1,
                                   QStringLiteral("S1"), QStringLiteral("ZUV S1 Pro"), QStringLiteral("1.9.0")});
        SimVehicleSpec v = r.bench.otherVehicle(serial, QStringLiteral("demo-adb-7k8m"));
        v.dealerPort = r.bench.dealerPort;
        v.rebootMs = 300;
        v.rebootGainsDealerService = true;
        v.deviceInfo = Json{{"sn", serial.toStdString()}, {"model", "ZUV S1 Pro"}, {"version", "2.4.0"}, {"region", "EUR"}};
        r.bench.sim->plug(v);
        r.scripted.suffixes = {QStringLiteral("7K8M")};
        QVERIFY(r.bench.login());
        r.startFlow();
        QVERIFY(r.bench.linkBecomes(DeviceTcpState::shellOnly));
        const int asked = int(r.scripted.asked.size());

        succeeded(serial, serial);
        const std::optional<qint64> tid = r.bench.sim->transportId(serial);
        Reboot reboot(serial, std::nullopt);
        QVERIFY(QCoro::waitFor(reboot.waiter->rebootAfterFlash()));
        QVERIFY(reboot.backAfterReboot(*r.bench.sim, serial, tid));
        QVERIFY(r.bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(int(r.scripted.asked.size()), asked);
        QVERIFY(r.bench.logged("[Auth] OTA重启精确重连成功，直接连接"));
        QCOMPARE(currentDeviceProvider().state().sn, serial);
    }
};

QTEST_GUILESS_MAIN(TestOtaReconnect)
#include "tst_OtaReconnect.moc"
