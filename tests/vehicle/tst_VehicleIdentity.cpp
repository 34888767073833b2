// A vehicle's identity is checked when it is used: the flow with the product's
// 3 s scanner, each change made just after a scan, when the scanner's list is
// at its stalest; the reboot wait counted as the product counts it (shorter
// ticks, the same numbers of them). Each vehicle's own journal of what it
// received is the witness.
#include "AuthFlowRig.h"

#include "device/DeviceCommands.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaRebootWaiter.h"
#include "ota/OtaRestartGate.h"
#include "ota/OtaTimings.h"

#include <QScopeGuard>

char* toString(DeviceTcpState s) { return qstrdup(qPrintable(deviceTcpStateText(s))); }

namespace {

// The second vehicle on the bench: the record "ZUV-DEMO000002C3D4", firmware
// without the dealer service.
const QString kOtherSerial = QStringLiteral("ZUV-3D4");
const QString kOtherCode = QStringLiteral("demo-adb-c3d4");
const QStringList kCodes = {kDemoCode, kOtherCode};

// The reboot wait at a quarter of its tick: 5 ticks before a vehicle may
// count as back, 26 before the wait gives up, as in the product.
struct QuarterTicks {
    OtaTimings& t = otaTimings();
    ValueOverride<std::chrono::milliseconds> tick{t.rebootTickPeriod, std::chrono::milliseconds(500)};
};

OtaFlashNotifier& succeeded(const QString& key, const QString& target) {
    OtaFlashNotifier& n = otaFlashProvider(key);
    n.setFieldsForTest({.targetSerial = target, .packageVersion = QStringLiteral("2.4.0")});
    n.setStateForTest(OtaFlashState{}.copyWith({.status = OTAStatus::success, .progress = 1.0}));
    return n;
}

} // namespace

class TestVehicleIdentity : public QObject {
    Q_OBJECT
    std::unique_ptr<AuthFlowRig> r;

    // A linked through its characters; B plugged beside it and listed.
    void aLinkedBesideB() {
        r->scripted.suffixes = {QStringLiteral("A1B2")};
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        r->bench.sim->plug(r->bench.otherVehicle(kOtherSerial, kOtherCode));
        QVERIFY(r->bench.scanned({kDemoSerial, kOtherSerial}));
        QCOMPARE(r->scripted.names(), QStringList{"suffix"});
    }
    // A plugged and listed, its question open, and the next scan just run:
    // where the scanner's list is freshest and goes stale from then on.
    void askedAboutAJustAfterAScan() {
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
        QVERIFY(r->bench.nextScan());
    }
    static bool listed(const QList<AdbDevice>& devices, const QString& serial) {
        return std::any_of(devices.begin(), devices.end(), [&serial](const AdbDevice& d) { return d.serial == serial; });
    }
    // A's twin (its adb serial, another SN and code) plugged beside the
    // linked A and listed with it; its transport id.
    qint64 twinBesideTheLink() {
        aLinkedBesideB();
        SimVehicleSpec twin = r->bench.otherVehicle(kDemoSerial, QStringLiteral("twin-code"));
        twin.deviceInfo = Json{{"sn", "ZUV-DEMO000009Z1B2"}};
        const qint64 tid = r->bench.sim->plugTwin(twin);
        const bool scanned = QTest::qWaitFor(
            [] {
                int under = 0;
                for (const AdbDevice& d : adbScannerProvider().state()) under += d.serial == kDemoSerial;
                return under == 2;
            },
            10000);
        if (!scanned) QTest::qFail("the twin was not listed", __FILE__, __LINE__);
        return tid;
    }
    static bool flashStep(const SimAdbCall& c) {
        const QString k = c.key();
        return k.startsWith(QLatin1String("push")) || k.contains(QLatin1String("updateEngine")) ||
               k.contains(QLatin1String("brantivox")) || k.contains(QLatin1String("zuv_hardware_client"));
    }
    static QString writeImage(QTemporaryDir& dir) {
        QFile image(dir.filePath(QStringLiteral("update.img")));
        if (!image.open(QIODevice::WriteOnly) || image.write(QByteArray(4096, 'i')) != 4096) return {};
        return image.fileName();
    }
    // Adb calls from msSince on that name serial.
    QList<SimAdbCall> callsNaming(const QString& serial, qint64 msSince) const {
        QList<SimAdbCall> out;
        for (const SimAdbCall& c : r->bench.sim->calls())
            if (c.startedMs >= msSince && c.args.contains(serial)) out << c;
        return out;
    }

private slots:
    void init() {
        r = std::make_unique<AuthFlowRig>(std::chrono::seconds(3));
        QVERIFY(r->bench.login());
    }
    void cleanup() {
        if (r) {
            const QString leak = r->bench.leakedSecret(kCodes);
            QVERIFY2(leak.isEmpty(), qPrintable(leak));
        }
        r.reset();
    }

    // A swapped for B just after a scan while A's question is open, the
    // characters typed 0.3 s later: nothing reaches B but its own code, and
    // B is asked about.
    void swapJustAfterAScan_data() {
        QTest::addColumn<QString>("typed");    // on A's question
        QTest::addColumn<QString>("answerB");  // on B's; empty: dismissed
        QTest::addColumn<QStringList>("codesB");
        QTest::addColumn<QString>("stored");
        QTest::newRow("A's characters") << "A1B2" << "" << QStringList{} << "A1B2";
        QTest::newRow("B's characters") << "C3D4" << "C3D4" << QStringList{kOtherCode} << "C3D4";
    }
    void swapJustAfterAScan() {
        QFETCH(QString, typed);
        QFETCH(QString, answerB);
        QFETCH(QStringList, codesB);
        QFETCH(QString, stored);
        r->scripted.holdOn = {"suffix"};
        r->scripted.suffixes = {typed, answerB.isEmpty() ? std::nullopt : std::optional<QString>(answerB)};
        askedAboutAJustAfterAScan();
        if (QTest::currentTestFailed()) return;
        r->bench.sim->unplug(kDemoSerial);
        r->bench.sim->plug(r->bench.otherVehicle(kOtherSerial, kOtherCode));
        const qint64 swappedAt = r->bench.sim->nowMs();
        QTest::qWait(300);
        r->scripted.release();

        if (codesB.isEmpty()) {
            QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
            QTRY_VERIFY(!r->dialogShown);
        } else {
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::shellOnly));
            QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kOtherSerial));
        }
        // Past the scanner's next look, which sees B as new.
        QVERIFY(r->bench.nextScan());
        QTest::qWait(300);
        QCOMPARE(r->bench.codesReceivedBy(kOtherSerial), codesB);
        QVERIFY(r->bench.codesReceivedBy(kDemoSerial).isEmpty());
        QVERIFY(callsNaming(kDemoSerial, swappedAt).isEmpty());
        QVERIFY(!r->bench.logged("[ADB] 使用唯一 ZUV 设备"));
        QVERIFY(!r->scripted.names().contains("authFailed"));
        QCOMPARE(r->scripted.names().count("suffix"), 2); // A's, then B's, once
        QVERIFY(r->bench.logged("[Auth] 设备 ZUV-1B2 已不在列表中，放弃本次认证"));
        QCOMPARE(r->storedSuffix(), std::optional<QString>(stored));
    }

    // A swapped for B right after the flow's own look found A: the
    // authentication's list no longer has A, so nothing is sent; the link
    // ends as a vehicle leaving, not as a refusal, and B is asked about.
    void swapBetweenTheLookAndTheCode() {
        r->scripted.holdOn = {"suffix"};
        r->scripted.suffixes = {QStringLiteral("A1B2"), std::nullopt};
        askedAboutAJustAfterAScan();
        if (QTest::currentTestFailed()) return;
        // The flow's own look is the first device list once it holds A's
        // code; a scanner's look may come before it on a slow machine.
        bool armed = true;
        r->bench.sim->answerHook = [&](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (armed && call.key() == QLatin1String("devices -l") && r->bench.logged("[Auth] 获取 adb_token 成功")) {
                armed = false;
                QTimer::singleShot(0, r->bench.sim.get(), [&] {
                    r->bench.sim->unplug(kDemoSerial);
                    r->bench.sim->plug(r->bench.otherVehicle(kOtherSerial, kOtherCode));
                });
            }
            return std::nullopt;
        };
        // The hook reads this function's locals: it goes with them, however the function ends.
        const auto unhook = qScopeGuard([&] { r->bench.sim->answerHook = nullptr; });
        QList<DeviceTcpState> states;
        Subscription watch = connectionProvider().listen([&](DeviceTcpState, DeviceTcpState next) { states << next; });
        r->scripted.release();
        QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
        QTRY_VERIFY(!r->dialogShown);
        r->bench.sim->answerHook = {};
        QCOMPARE(states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::disconnected}));
        // Seen as a leave by whichever looks first: the connection's own list
        // or the scanner's next one (due any time in its 3 s).
        QVERIFY(r->bench.logged("[Connection] 设备 ZUV-1B2 已不在设备列表中，取消连接") ||
                r->bench.logged("[Auth] 设备 ZUV-1B2 已不在列表中，放弃本次认证"));
        QVERIFY(r->bench.codesSent().isEmpty());
        QVERIFY(!r->scripted.names().contains("authFailed"));
        QCOMPARE(authFailureReasonProvider().state(), std::nullopt);
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
        QVERIFY(r->bench.nextScan());
        QTest::qWait(300);
        QCOMPARE(r->scripted.names().count("suffix"), 2);
        QVERIFY(r->bench.codesReceivedBy(kOtherSerial).isEmpty());
    }

    // A unplugged just after a scan, its characters typed 0.3 s later: no adb
    // call names it, and its characters are kept for its return.
    void unplugJustAfterAScan() {
        r->scripted.holdOn = {"suffix"};
        r->scripted.suffixes = {QStringLiteral("A1B2")};
        askedAboutAJustAfterAScan();
        if (QTest::currentTestFailed()) return;
        r->bench.sim->unplug(kDemoSerial);
        const qint64 unpluggedAt = r->bench.sim->nowMs();
        QTest::qWait(300);
        r->scripted.release();
        QTRY_VERIFY(!r->dialogShown);
        QVERIFY(r->bench.nextScan());
        QVERIFY(callsNaming(kDemoSerial, unpluggedAt).isEmpty());
        QVERIFY(r->bench.codesSent().isEmpty());
        QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
        QVERIFY(!r->scripted.names().contains("authFailed"));
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
        QCOMPARE(r->flow->lastSnSuffix(), std::optional<QString>("A1B2"));

        // Back: linked with those characters, without a question.
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected, 15000));
        QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        QCOMPARE(r->bench.codesSent(), QStringList{kDemoCode});
    }

    // A linked, B plugged: A away 1.5 s is reconnected by its SN and keeps
    // its characters; gone for good, B is asked about after two scans, and
    // what is remembered of A stays, also when the connect button asks about
    // B again; back while B's question is open, A is taken up once that
    // question ends, by its SN.
    void linkedVehicleThatDrops_data() {
        QTest::addColumn<QString>("a");
        QTest::newRow("away 1.5 s") << "blip";
        QTest::newRow("gone") << "gone";
        QTest::newRow("back during B's question") << "backDuringB";
    }
    void linkedVehicleThatDrops() {
        QFETCH(QString, a);
        aLinkedBesideB();
        r->scripted.suffixes = {std::nullopt, std::nullopt};
        r->scripted.holdOn = {"suffix"};
        int scansWithoutA = 0;
        Subscription scans = adbScannerProvider().listen([&](const QList<AdbDevice>&, const QList<AdbDevice>& next) {
            if (!listed(next, kDemoSerial)) ++scansWithoutA;
        });
        QVERIFY(r->bench.nextScan());
        if (a == "blip") r->bench.sim->vanish(kDemoSerial, 1500);
        else r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::disconnected));

        if (a == "blip") {
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected, 15000));
            QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
            QVERIFY(r->bench.logged("[Auth] 完整SN精确重连成功，直接连接"));
            QVERIFY(r->bench.nextScan());
            QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(r->scripted.names(), (QStringList{"suffix", "suffix"}), 15000);
            // The list that showed it gone, then two more.
            QVERIFY2(scansWithoutA >= 3, qPrintable(QString::number(scansWithoutA)));
            QVERIFY(r->bench.logged("[Scan] 设备 ZUV-1B2 两次扫描内未重新上线，询问其他设备"));
            QCOMPARE(r->flow->lastFullSn(), std::optional<QString>(kDemoSn));
            QCOMPARE(r->flow->lastSerial(), std::optional<QString>(kDemoSerial));
        }
        if (a == "gone") {
            r->scripted.release();
            QTRY_VERIFY(!r->dialogShown);
            // The connect button: B stood beside A, so it is asked about and
            // nothing of A is tried on it or forgotten.
            manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
            QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "suffix", "suffix"}));
            QTRY_VERIFY(!r->dialogShown);
            QCOMPARE(r->flow->lastFullSn(), std::optional<QString>(kDemoSn));
        }
        if (a == "backDuringB") {
            r->bench.sim->plug(r->bench.vehicle());
            QTRY_VERIFY_WITH_TIMEOUT(listed(adbScannerProvider().state(), kDemoSerial), 10000);
            QVERIFY(r->bench.nextScan());
            QCOMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"})); // B's question stays open
            QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
            r->scripted.release(); // dismissed
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected, 15000));
            QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
            QVERIFY(r->bench.logged("[Auth] 完整SN精确重连成功，直接连接"));
            QCOMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
            QCOMPARE(r->bench.codesReceivedBy(kDemoSerial), (QStringList{kDemoCode, kDemoCode}));
        }
        QVERIFY(!r->bench.logged("[Auth] 无法确认设备身份"));
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
        QVERIFY(r->bench.codesReceivedBy(kOtherSerial).isEmpty());
    }

    // A linked and its twin plugged beside it: the two are listed under one
    // serial, the link stays, and a flash and a factory reset reach A's
    // connection only.
    void twinBesideTheLinkedVehicle() {
        const qint64 twin = twinBesideTheLink();
        if (QTest::currentTestFailed()) return;
        const std::optional<DeviceInstance> linked = connectionProvider().instance();
        QVERIFY(linked && linked->transportId && *linked->transportId != twin);
        QCOMPARE(r->bench.link(), DeviceTcpState::connected);
        const QString keyA = r->bench.sim->vehicleAt(*linked->transportId);

        QTemporaryDir packages;
        const QString image = writeImage(packages);
        QVERIFY(!image.isEmpty());
        OtaFlashNotifier& flash = otaFlashProvider(kDemoSn);
        QCoro::waitFor(flash.startFlash(image, QStringLiteral("2.4.0")));
        QTRY_COMPARE_WITH_TIMEOUT(flash.state().status, OTAStatus::success, 15000);
        DeviceCommands commands(AdbClient::instance());
        QVERIFY(QCoro::waitFor(commands.factoryReset(*connectionProvider().instance())));

        int steps = 0;
        for (const SimAdbCall& c : r->bench.sim->calls()) {
            if (!flashStep(c)) continue;
            ++steps;
            QVERIFY2(c.transportId == linked->transportId, qPrintable(c.key()));
        }
        QVERIFY(steps >= 3); // the push, the installer, the reset
        QStringList toTwin;
        for (const SimAdbCall& c : r->bench.sim->callsToTransport(twin)) toTwin << c.key();
        QVERIFY2(toTwin.isEmpty(), qPrintable(toTwin.join(QLatin1String(", "))));
        for (const SimFlashEvent& e : r->bench.sim->flash().journal()) QCOMPARE(e.vehicle, keyA);
        QCOMPARE(r->bench.sim->shellCommandsNamed(QStringLiteral("/usr/bin/brantivox_erase_userdata.sh")).size(), 1);
        QCOMPARE(r->bench.sim->shellCommandsNamed(QStringLiteral("/usr/bin/brantivox_erase_userdata.sh"))
                     .first()
                     .transportId,
                 *linked->transportId);
    }

    // A swapped for its twin (the same adb serial, another SN and code, a new
    // transport id) just after a scan, with the link up: a factory reset and
    // a flash before the next scan reach nothing; that scan ends the link.
    // The flash is made before that scan or, on a slow machine, after it.
    // Or A unplugged while its twin, plugged beside it before, stays.
    void twinSwapWithTheLinkUp_data() {
        QTest::addColumn<bool>("flashAfterTheEnd");
        QTest::addColumn<bool>("twinBeside");
        QTest::newRow("flash made with the link up") << false << false;
        QTest::newRow("flash made once the link ended") << true << false;
        QTest::newRow("twin beside, A unplugged, flash with the link up") << false << true;
        QTest::newRow("twin beside, A unplugged, flash once the link ended") << true << true;
    }
    void twinSwapWithTheLinkUp() {
        QFETCH(bool, flashAfterTheEnd);
        QFETCH(bool, twinBeside);
        if (twinBeside)
            twinBesideTheLink();
        else
            aLinkedBesideB();
        if (QTest::currentTestFailed()) return;
        const std::optional<DeviceInstance> linked = connectionProvider().instance();
        QVERIFY(linked && linked->transportId);
        QVERIFY(r->bench.nextScan());
        const QString keyA = r->bench.sim->vehicleAt(*linked->transportId);
        r->bench.sim->unplug(keyA);
        if (!twinBeside) {
            SimVehicleSpec twin = r->bench.otherVehicle(kDemoSerial, QStringLiteral("twin-code"));
            twin.deviceInfo = Json{{"sn", "ZUV-DEMO000009Z1B2"}};
            r->bench.sim->plugTwin(twin);
        }
        const qint64 swapped = r->bench.sim->nowMs();
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
        // The flow takes the twin up at once, so the end is seen as it passes.
        QList<DeviceTcpState> states;
        Subscription watch = connectionProvider().listen([&](DeviceTcpState, DeviceTcpState next) { states << next; });

        DeviceCommands commands(AdbClient::instance());
        QVERIFY(!QCoro::waitFor(commands.factoryReset(*linked)));
        if (flashAfterTheEnd)
            QVERIFY(QTest::qWaitFor([&] { return states.contains(DeviceTcpState::disconnected); }, 10000));
        QTemporaryDir packages;
        const QString image = writeImage(packages);
        QVERIFY(!image.isEmpty());
        OtaFlashNotifier& flash = otaFlashProvider(kDemoSn);
        QCoro::waitFor(flash.startFlash(image, QStringLiteral("2.4.0")));
        QCOMPARE(flash.state().error, QStringLiteral("__ota_err_usb_disconnected__"));

        QVERIFY(QTest::qWaitFor([&] { return states.contains(DeviceTcpState::disconnected); }, 10000));
        QVERIFY(r->bench.logged("（重新插入或同序列号的另一台车），断开连接"));
        for (const SimAdbCall& c : r->bench.sim->calls()) {
            if (c.startedMs < swapped || c.vehicle.isEmpty()) continue;
            // The twin is asked for its own code by the flow, nothing else
            // of the link's reaches it.
            QVERIFY2(!flashStep(c), qPrintable(c.key()));
        }
        QVERIFY(r->bench.sim->flash().journal().isEmpty());
        QVERIFY(r->bench.sim->shellCommandsNamed(QStringLiteral("/usr/bin/brantivox_erase_userdata.sh")).isEmpty());
    }


    // reaches B, and A is reconnected by its SN; when A does not come back
    // within the wait, B is asked about with nothing of A's, and A, back
    // later, is linked with its remembered characters.
    // With A's twin beside it instead, the wait ends on A's return, not on
    // the twin that stayed under its serial, and hands back A's new connection.
    void rebootWithTwoVehicles_data() {
        QTest::addColumn<int>("awayMs");
        QTest::addColumn<bool>("backInTime");
        QTest::addColumn<bool>("twin");
        // The reboot's answer comes after a scan has seen A gone with its
        // link still up (the wait's own disconnect comes first otherwise).
        QTest::addColumn<bool>("seenGoneFirst");
        // 20 s at the product's 2 s tick; then beyond its 52 s.
        QTest::newRow("away 10 ticks") << 5000 << true << false << false;
        QTest::newRow("away beyond the wait") << 16000 << false << false << false;
        QTest::newRow("away beyond the wait, seen gone first") << 20000 << false << false << true;
        QTest::newRow("twin beside, away 10 ticks") << 5000 << true << true << false;
    }
    void rebootWithTwoVehicles() {
        QFETCH(int, awayMs);
        QFETCH(bool, backInTime);
        QFETCH(bool, twin);
        QFETCH(bool, seenGoneFirst);
        QuarterTicks ticks;
        const qint64 twinTid = twin ? twinBesideTheLink() : 0;
        if (!twin) aLinkedBesideB();
        if (QTest::currentTestFailed()) return;
        const QString keyA = r->bench.sim->vehicleAt(*connectionProvider().instance()->transportId);
        r->bench.sim->vehicleSpec(keyA)->rebootMs = awayMs;
        r->scripted.suffixes = {std::nullopt};
        succeeded(kDemoSn, kDemoSerial);
        bool armed = seenGoneFirst;
        r->bench.sim->answerHook = [&](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (!armed || call.key() != QLatin1String("shell reboot")) return std::nullopt;
            armed = false;
            r->bench.sim->reboot(keyA, awayMs);
            // adb notices the closed connection a scan later.
            SimAdbAnswer closed = SimAdbAnswer::error("error: closed\n", 255);
            closed.delayMs = 3500;
            return closed;
        };
        // The hook reads this function's locals: it goes with them, however the function ends.
        const auto unhook = qScopeGuard([&] { r->bench.sim->answerHook = nullptr; });
        QPointer<OtaRebootWaiter> waiter = new OtaRebootWaiter(kDemoSn, kDemoSn);
        int ticksAtEnd = -1;
        bool handedBack = false;
        std::optional<DeviceInstance> returned;
        QObject::connect(waiter, &OtaRebootWaiter::finished, waiter, [&] {
            ticksAtEnd = waiter->ticks();
            returned = waiter->returnedInstance();
        });
        QObject::connect(waiter, &OtaRebootWaiter::handedBack, waiter, [&handedBack] { handedBack = true; });
        QVERIFY(QCoro::waitFor(waiter->rebootAfterFlash()));
        QTRY_VERIFY_WITH_TIMEOUT(handedBack, 25000);
        if (seenGoneFirst) QVERIFY(r->bench.logged("[Scan] 设备 ZUV-1B2 已从列表消失，触发断开"));

        if (backInTime) {
            // Not at the first tick that may count, on B, but on A's return:
            // what is handed back is the connection A came back as (the
            // ticks that takes depend on how fast the reboot command went).
            QVERIFY2(ticksAtEnd > 5, qPrintable(QString::number(ticksAtEnd)));
            QVERIFY(returned);
            QCOMPARE(returned->transportId, r->bench.sim->transportId(keyA));
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
            QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
            QCOMPARE(connectionProvider().instance(), returned);
            QVERIFY(r->bench.logged("[Auth] OTA重启精确重连成功，直接连接"));
            QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        } else {
            QCOMPARE(ticksAtEnd, 26);
            QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
            QVERIFY(r->bench.logged("[Auth] OTA重启后精确重连跳过：设备 ZUV-3D4 不是升级的设备 ZUV-1B2"));
            QTRY_VERIFY(!r->dialogShown);
            QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected, 15000));
            QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
            QCOMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
        }
        QVERIFY(r->bench.codesReceivedBy(kOtherSerial).isEmpty());
        QCOMPARE(r->bench.codesReceivedBy(keyA), (QStringList{kDemoCode, kDemoCode}));
        if (twin) QVERIFY(r->bench.sim->callsToTransport(twinTid).isEmpty());
        QVERIFY(!r->scripted.names().contains("authFailed"));
    }
};

QTEST_GUILESS_MAIN(TestVehicleIdentity)
#include "tst_VehicleIdentity.moc"
