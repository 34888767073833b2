// The vehicle authentication flow and its code resolution against the
// simulated vehicle and cloud, the questions answered by a script. The
// vehicle's adb journal (the code on "shell auth"), the cloud's request
// journal and the log are the witnesses.
#include "AuthFlowRig.h"

#include "app/Router.h"
#include "ota/OtaRestartGate.h"

#include <QScopeGuard>

#include <stdexcept>

char* toString(DeviceTcpState s) { return qstrdup(qPrintable(deviceTcpStateText(s))); }

namespace {
const QString kNotFoundZzzz = QStringLiteral(
    "未找到 SN 末尾为 ZZZZ 的设备。\n\n可能原因：\n• SN 后4位输入有误\n• 该设备尚未在云端备案");
// The simulated cloud's second record and the adb serial it is listed under.
const QString kOtherSn = QStringLiteral("ZUV-DEMO000002C3D4");
const QString kOtherSerial = QStringLiteral("ZUV-3D4");
const QString kOtherCode = QStringLiteral("demo-adb-c3d4");
const QString kSearchPath = QStringLiteral("/api/v1/app/zuv_proxy/sapi/v1/trevim/trevim_sn_list");
const QString kInfoPath = QStringLiteral("/api/v1/app/zuv_proxy/sapi/v1/trevim/trevim_info");
const QStringList kAllCodes = {kDemoCode, QStringLiteral("demo-adb-k7m8-a"), QStringLiteral("demo-adb-k7m8-b"),
                               QStringLiteral("demo-adb-c3d4"), QStringLiteral("other-adb-q5r6"),
                               QStringLiteral("typed+&%code")};
// The vehicle as the mobile app's Bluetooth link leaves it: the takeover is asked.
SimVehicleSpec withAppOnBluetooth(SimVehicleSpec v) {
    Json status = SimVehicle::defaultStatus();
    status["ble_connected"] = 1;
    v.status = status;
    return v;
}
} // namespace

class TestVehicleAuthFlow : public QObject {
    Q_OBJECT
    std::unique_ptr<AuthFlowRig> r;

    // Plugged, flow started, suffix answered: the vehicle ends connected.
    void connectThroughSuffix(const QString& typed = QStringLiteral("A1B2")) {
        r->scripted.suffixes = {typed};
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
    }

private slots:
    void init() {
        r = std::make_unique<AuthFlowRig>();
        QVERIFY(r->bench.login());
    }
    void cleanup() {
        if (r) {
            const QString leak = r->bench.leakedSecret(kAllCodes);
            QVERIFY2(leak.isEmpty(), qPrintable(leak));
        }
        r.reset();
    }

    void suffixDialogConnectsAndTheNextFrameNeedsNoQuestion() {
        std::optional<QString> storedWhenUp;
        Subscription watch = connectionProvider().listen([&](DeviceTcpState, DeviceTcpState next) {
            if (next == DeviceTcpState::connected) storedWhenUp = r->storedSuffix();
        });
        connectThroughSuffix();
        QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        QCOMPARE(r->bench.cloudCalls(), (QStringList{"search:A1B2", "info:" + kDemoSn}));
        QCOMPARE(r->bench.codesSent(), QStringList{kDemoCode});
        QCOMPARE(storedWhenUp, std::optional<QString>("A1B2")); // written before the link was up
        QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
        QCOMPARE(currentDeviceProvider().state().sn, kDemoSn);
        QVERIFY(r->dialogShown); // held through the established link
        QCOMPARE(r->dialogShownWrites, QList<bool>{true});
        QVERIFY(r->bench.logged("[Auth] 已保存 SN 后4位: A1B2"));

        // The next login's frame: the link is down, the suffix is remembered.
        r->flow.reset();
        connectionProvider().disconnect();
        r->dialogShown = false;
        r->scripted.asked.clear();
        r->bench.cloud->clearJournal();
        r->startFlow();
        QCOMPARE(r->flow->lastSnSuffix(), std::optional<QString>("A1B2"));
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QVERIFY(r->scripted.asked.isEmpty());
        QCOMPARE(r->bench.cloudCalls(), (QStringList{"search:A1B2", "info:" + kDemoSn}));
        QVERIFY(r->bench.logged("[Auth] 自动认证成功，直接连接"));
    }

    void vehiclePluggedAfterLoginIsAskedFor() {
        r->scripted.suffixes = {QStringLiteral("A1B2")};
        r->startFlow();
        QVERIFY(r->scripted.asked.isEmpty());
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        QCOMPARE(r->bench.codesSent(), QStringList{kDemoCode});
    }

    void replugReconnectsByTheFullSn() {
        connectThroughSuffix();
        r->scripted.asked.clear();
        r->bench.cloud->clearJournal();
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::disconnected));
        QCOMPARE(r->flow->lastFullSn(), std::optional<QString>(kDemoSn));
        QCOMPARE(r->flow->lastSerial(), std::optional<QString>(kDemoSerial));
        QVERIFY(!r->dialogShown);

        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QVERIFY(r->scripted.asked.isEmpty());
        QCOMPARE(r->bench.cloudCalls(), QStringList{"info:" + kDemoSn}); // a record, no search
        QCOMPARE(r->bench.codesSent().last(), kDemoCode);
        QVERIFY(!r->flow->lastFullSn() && !r->flow->lastSerial());
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
    }

    void anotherAdbSerialForgetsEverythingAndAsks_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("why");
        QTest::newRow("other serial") << "ZUV-9X9" << "serial不一致(上次=ZUV-1B2, 当前=ZUV-9X9)";
        QTest::newRow("unknown serial") << "?" << "serial含?(老固件，无法确认设备身份)";
    }
    void anotherAdbSerialForgetsEverythingAndAsks() {
        QFETCH(QString, serial);
        QFETCH(QString, why);
        connectThroughSuffix();
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::disconnected));
        r->scripted.asked.clear();
        r->scripted.suffixes = {std::nullopt};
        r->bench.sim->plug(r->bench.otherVehicle(serial, QStringLiteral("x")));
        QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
        QVERIFY(r->bench.logged("[Auth] 无法确认设备身份，清除所有缓存，直接弹授权框：" + why));
        QVERIFY(!r->flow->lastFullSn() && !r->flow->lastSerial() && !r->flow->lastSnSuffix());
        QCOMPARE(r->storedSuffix(), std::nullopt);
        QTRY_VERIFY(!r->dialogShown);
    }

    // Each branch of the code resolution after the technician typed characters.
    void resolutionBranches_data() {
        QTest::addColumn<QStringList>("typed");      // the first answer, then re-entries
        QTest::addColumn<QString>("choice");         // answer of the selection
        QTest::addColumn<QString>("manual");         // answer of the manual entry
        QTest::addColumn<int>("retries");            // "retry" answers of the not-found notice
        QTest::addColumn<QString>("scriptedSearch"); // a reply the search gives once
        QTest::addColumn<QString>("scriptedInfo");   // a status the record fetch gives once
        QTest::addColumn<QStringList>("asked");      // dialog|detail
        QTest::addColumn<QString>("codeSent");       // empty: no connection
        QTest::addColumn<QString>("stored");         // the remembered characters afterwards
        const QString mismatch = QStringLiteral(
            "当前账号所属的代理商信息与车辆绑定信息不一致，无法执行此操作。\n若您认为此信息有误，请核对设备序列号重新输入或联系上级管理部门。");
        QTest::newRow("one match") << QStringList{"A1B2"} << "" << "" << 0 << "" << ""
                                   << QStringList{"suffix"} << kDemoCode << "A1B2";
        QTest::newRow("several, one chosen")
            << QStringList{"K7M8"} << "ZUV-DEMO000005K7M8" << "" << 0 << "" << ""
            << QStringList{"suffix", "select|ZUV-DEMO000004K7M8/1,ZUV-DEMO000005K7M8/0"} << "demo-adb-k7m8-b" << "K7M8";
        QTest::newRow("several, cancelled")
            << QStringList{"K7M8"} << "" << "" << 0 << "" << ""
            << QStringList{"suffix", "select|ZUV-DEMO000004K7M8/1,ZUV-DEMO000005K7M8/0"} << "" << "";
        QTest::newRow("record without code") << QStringList{"N9P0"} << "" << "typed+&%code" << 0 << "" << ""
                                             << QStringList{"suffix", "manual|adb_token 为空，请手动输入"}
                                             << "typed+&%code" << "N9P0";
        QTest::newRow("unreadable record")
            << QStringList{"A1B2"} << "" << "typed+&%code" << 0 << "" << "500"
            << QStringList{"suffix", "manual|获取车信息失败（网络错误（HTTP 状态码 500）），请手动输入"} << "typed+&%code"
            << "A1B2";
        QTest::newRow("manual entry cancelled") << QStringList{"N9P0"} << "" << "" << 0 << "" << ""
                                                << QStringList{"suffix", "manual|adb_token 为空，请手动输入"} << ""
                                                << "";
        QTest::newRow("another dealer's vehicle")
            << QStringList{"Q5R6"} << "" << "" << 0 << "" << ""
            << QStringList{"suffix", "refusal|authDealerMismatchTitle|" + mismatch} << "" << "";
        QTest::newRow("refusal, then re-entered")
            << QStringList{"Q5R6", "A1B2"} << "" << "" << 1 << "" << ""
            << QStringList{"suffix", "refusal|authDealerMismatchTitle|" + mismatch, "suffix"} << kDemoCode << "A1B2";
        QTest::newRow("not found, re-entered twice")
            << QStringList{"ZZZZ", "ZZZZ", "A1B2"} << "" << "" << 2 << "" << ""
            << QStringList{"suffix", "notFound|authNotFoundTitle|" + kNotFoundZzzz, "suffix",
                           "notFound|authNotFoundTitle|" + kNotFoundZzzz, "suffix"}
            << kDemoCode << "A1B2";
        // The cloud's own error is shown as it says it, and its retry asks
        // for the characters again.
        QTest::newRow("cloud's error, one of the two words alone")
            << QStringList{"A1B2", "A1B2"} << "" << "" << 1 << R"({"code":9,"msg":"在企业 A 中查询超时"})" << ""
            << QStringList{"suffix", "notFound|authNotFoundTitle|在企业 A 中查询超时", "suffix"} << kDemoCode
            << "A1B2";
        QTest::newRow("cloud's error saying not found, re-entered")
            << QStringList{"ZZZZ", "A1B2"} << "" << "" << 1 << R"({"code":40004,"msg":"在企业 1001 中未找到车辆"})"
            << "" << QStringList{"suffix", "notFound|authNotFoundTitle|" + kNotFoundZzzz, "suffix"} << kDemoCode
            << "A1B2";
    }
    void resolutionBranches() {
        QFETCH(QStringList, typed);
        QFETCH(QString, choice);
        QFETCH(QString, manual);
        QFETCH(int, retries);
        QFETCH(QString, scriptedSearch);
        QFETCH(QString, scriptedInfo);
        QFETCH(QStringList, asked);
        QFETCH(QString, codeSent);
        QFETCH(QString, stored);
        for (const QString& t : typed) r->scripted.suffixes << t;
        if (!choice.isEmpty()) r->scripted.choice = choice;
        if (!manual.isEmpty()) r->scripted.manualCode = manual;
        for (int i = 0; i < retries; ++i) r->scripted.notFound << NotFoundAction::retry;
        if (!scriptedSearch.isEmpty())
            r->bench.cloud->scriptReply("GET", kSearchPath, SimReply::json(scriptedSearch.toUtf8()));
        if (!scriptedInfo.isEmpty())
            r->bench.cloud->scriptReply("GET", kInfoPath, SimReply::json(R"({"detail":"x"})", scriptedInfo.toInt()));
        // The vehicle takes whatever code the case ends with, and its dealer
        // service names the record that code was found with.
        const QString recordSn = codeSent == QLatin1String("demo-adb-k7m8-b") ? QStringLiteral("ZUV-DEMO000005K7M8")
                                 : typed.last() == QLatin1String("N9P0")      ? QStringLiteral("ZUV-DEMO000006N9P0")
                                                                              : kDemoSn;
        r->bench.sim->plug(
            r->bench.vehicle(kDemoSerial, recordSn, codeSent.isEmpty() ? QStringLiteral("unused") : codeSent));
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();

        if (codeSent.isEmpty()) {
            QTRY_VERIFY(!r->dialogShown);
            QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
            QVERIFY(r->bench.codesSent().isEmpty());
        } else {
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
            QCOMPARE(r->bench.codesSent(), QStringList{codeSent});
        }
        QStringList got;
        for (const auto& a : r->scripted.asked) got << (a.detail.isEmpty() ? a.dialog : a.dialog + "|" + a.detail);
        QCOMPARE(got, asked);
        QCOMPARE(r->storedSuffix(), stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
    }

    void typedCharactersReachTheCloudAsTyped() {
        r->scripted.suffixes = {QStringLiteral("+&%1")};
        r->bench.sim->plug(r->bench.vehicle());
        r->startFlow();
        QTRY_VERIFY(!r->dialogShown && !r->scripted.asked.isEmpty());
        QTRY_VERIFY(r->bench.cloudCalls().contains("search:+&%1"));
    }

    // A remembered suffix that no longer names one vehicle with a code is
    // forgotten, and the technician is asked.
    void rememberedSuffixThatFailsIsForgotten_data() {
        QTest::addColumn<QString>("remembered");
        QTest::newRow("matches none") << "ZZZZ";
        QTest::newRow("matches several") << "K7M8";
        QTest::newRow("record without code") << "N9P0";
    }
    void rememberedSuffixThatFailsIsForgotten() {
        QFETCH(QString, remembered);
        r->bench.prefs->setString(VehicleAuthFlow::suffixPreferenceKey, remembered);
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
        QVERIFY(!r->scripted.asked.isEmpty());
        QCOMPARE(r->storedSuffix(), std::nullopt);
        QCOMPARE(r->flow->lastSnSuffix(), std::nullopt);
        QVERIFY(r->bench.logged("[Auth] 自动认证失败，清除缓存，回退到手动输入"));
        QVERIFY(r->bench.codesSent().isEmpty());
    }

    void automaticConnectWithoutSuffixStoresTheEmptyText() {
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        otaReconnectSnProvider().set(kDemoSn);
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QVERIFY(r->scripted.asked.isEmpty());
        QCOMPARE(otaReconnectSnProvider().state(), std::nullopt);
        QTRY_COMPARE(r->storedSuffix(), std::optional<QString>(""));
        QCOMPARE(r->flow->lastFullSn(), std::optional<QString>(kDemoSn));

        // The empty text counts as no suffix at the next try.
        r->flow.reset();
        connectionProvider().disconnect();
        r->dialogShown = false;
        r->scripted.suffixes = {std::nullopt};
        r->startFlow();
        QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
    }

    void automaticCodeTheVehicleRefusesForgetsEverything() {
        r->bench.prefs->setString(VehicleAuthFlow::suffixPreferenceKey, QStringLiteral("A1B2"));
        r->bench.sim->plug(r->bench.vehicle(kDemoSerial, kDemoSn, QStringLiteral("another-code")));
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::unauthorized));
        QTRY_COMPARE(r->scripted.names(), QStringList{"authFailed"});
        QVERIFY(r->bench.logged("[Auth] 自动认证后连接失败，清除 SN 后4位缓存"));
        QCOMPARE(r->storedSuffix(), std::nullopt);
        QVERIFY(!r->flow->lastSnSuffix());
        QTRY_VERIFY(!r->dialogShown);
    }

    // Typed characters whose code is refused are forgotten at once: each
    // mistake costs one refused code and one notice, and "Re-enter SN" asks
    // again. Five mistakes stay within the vehicle's five tries; the flag is
    // held from the first question to the last.
    void refusedCodeIsSentOnce() {
        r->scripted.suffixes = {"C3D4", "C3D4", "C3D4", "C3D4", "C3D4", std::nullopt};
        r->scripted.retryAfterFailure = true;
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QStringList expected;
        for (int i = 0; i < 5; ++i) expected << "suffix" << "authFailed";
        expected << "suffix";
        QTRY_COMPARE_WITH_TIMEOUT(r->scripted.names(), expected, 30000);
        QTRY_VERIFY(!r->dialogShown);
        QCOMPARE(r->bench.codesSent(), QStringList(5, "demo-adb-c3d4"));
        QVERIFY(!r->bench.logged("too many failures"));
        QCOMPARE(r->dialogShownWrites.indexOf(false), r->dialogShownWrites.size() - 1);
        QCOMPARE(r->storedSuffix(), std::nullopt);
        QVERIFY(!r->bench.logged("[Auth] 尝试用上次 SN 后4位自动认证"));
    }

    // The failure notice belongs to the flow: no second flow starts while it
    // is open, and the update check stays held back.
    void flagHeldThroughTheFailureNotice() {
        r->bench.prefs->setString(VehicleAuthFlow::suffixPreferenceKey, QStringLiteral("C3D4"));
        r->scripted.retryAfterFailure = true;
        r->scripted.holdOn = {"authFailed"};
        // The remembered record's vehicle, which no longer takes its code.
        r->bench.sim->plug(r->bench.vehicle(kOtherSerial, kOtherSn, QStringLiteral("another-code")));
        QVERIFY(r->bench.scanned({kOtherSerial}));
        r->startFlow();
        QTRY_COMPARE(r->scripted.names(), (QStringList{"authFailed"}));
        QVERIFY(r->dialogShown);
        r->bench.sim->plug(r->bench.otherVehicle(QStringLiteral("ZUV-7Q7"), QStringLiteral("x")));
        QVERIFY(r->bench.scanned({kOtherSerial, "ZUV-7Q7"}));
        QTest::qWait(300);
        QCOMPARE(r->scripted.names(), (QStringList{"authFailed"}));
        r->scripted.release(); // retry: the first ready vehicle is asked for
        QTRY_COMPARE(r->scripted.names(), (QStringList{"authFailed", "suffix"}));
        QTRY_VERIFY(!r->dialogShown);
        QCOMPARE(r->dialogShownWrites.indexOf(false), r->dialogShownWrites.size() - 1);
        QCOMPARE(r->bench.codesSent(), QStringList{"demo-adb-c3d4"});
    }

    void lockOutOpensNothingButATriggerStillStartsAFlow() {
        r->bench.sim->plug(r->bench.vehicle());
        r->bench.sim->setAnswer(QStringLiteral("shell auth"),
                                SimAdbAnswer::text("auth: too many failures, please wait 60s\n"));
        r->scripted.suffixes = {QStringLiteral("A1B2"), std::nullopt};
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::unauthorized));
        QTest::qWait(200);
        QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        QCOMPARE(authFailureReasonProvider().state(), std::optional<QString>("too_many_failures"));
        QVERIFY(r->bench.logged("[Scan] 车端认证锁定（too_many_failures），阻断自动弹出认证框"));
        manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        // The characters of the locked-out try were forgotten: asked again, nothing sent.
        QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
        QTRY_VERIFY(!r->dialogShown);
        QCOMPARE(r->bench.codesSent().size(), 1);
        QVERIFY(!r->bench.logged("[Auth] 尝试用上次 SN 后4位自动认证: A1B2"));
    }

    void offlineDeviceShowsTheCableNotice() {
        r->bench.sim->plug(r->bench.vehicle());
        r->bench.sim->setAnswer(QStringLiteral("shell auth"), SimAdbAnswer::error("error: device offline\n"));
        r->scripted.suffixes = {QStringLiteral("A1B2")};
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "offline"}));
        QCOMPARE(authFailureReasonProvider().state(), std::nullopt);
        QTest::qWait(200);
        QCOMPARE(r->scripted.names().size(), 2); // no new flow
    }

    void decliningTheBluetoothTakeoverStartsANewFlow() {
        const SimVehicleSpec v = withAppOnBluetooth(r->bench.vehicle());
        r->bench.sim->plug(v);
        r->scripted.suffixes = {QStringLiteral("A1B2"), std::nullopt};
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        // Declined once, the characters are forgotten and asked for again.
        QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "ble", "suffix"}));
        QTRY_VERIFY(!r->dialogShown);
        QCOMPARE(r->bench.codesSent(), (QStringList{kDemoCode}));
        QVERIFY(r->bench.logged("[Connection] 用户取消，断开 ADB 连接"));
        QCOMPARE(authFailureReasonProvider().state(), std::nullopt);
        // The code was taken: not a refusal.
        QVERIFY(r->bench.logged("[Auth] 输入的 SN 后4位未完成认证连接，清除缓存: A1B2"));
        QVERIFY(!r->bench.logged("认证未通过"));
    }

    void gateKeepsPromptsClosedUntilTheReconnect() {
        connectThroughSuffix();
        RecordedFlash flash;
        flash.serial = kDemoSn;
        flash.target = kDemoSerial;
        otaFlashStatusBoard().attach(&flash);
        flash.set(OTAStatus::success);
        // The firmware update's reboot: identity cleared, link dropped, gate set.
        otaRestartGate().set(true);
        currentDeviceProvider().set(DeviceIdentity{});
        connectionProvider().disconnect();
        QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial)); // kept after success
        r->scripted.asked.clear();
        r->bench.cloud->clearJournal();
        // Long enough for a scan to see it gone on a loaded machine.
        r->bench.sim->reboot(kDemoSerial, 2000);
        QVERIFY(r->bench.scanned({}));
        QVERIFY(r->bench.scanned({kDemoSerial}));
        QTest::qWait(300);
        QVERIFY(r->scripted.asked.isEmpty());
        QVERIFY(r->bench.logged("[Scan] 设备重新上线，但在 OTA 全局大闸保护内，阻止自动弹出认证"));

        // The wait ends: the flash is reset, the SN handed over, the gate cleared, the trigger raised.
        flash.set(OTAStatus::idle);
        otaFlashStatusBoard().detach(&flash);
        selectedDeviceSerialProvider().set(std::nullopt);
        otaReconnectSnProvider().set(kDemoSn);
        otaRestartGate().set(false);
        manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QVERIFY(r->scripted.asked.isEmpty());
        QCOMPARE(r->bench.cloudCalls(), QStringList{"info:" + kDemoSn});
        QVERIFY(r->bench.logged("[Auth] OTA重启精确重连成功，直接连接"));
    }

    void flashSuccessKeepsPromptsClosed() {
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        selectedDeviceSerialProvider().set(kDemoSerial);
        RecordedFlash flash;
        flash.serial = QStringLiteral("ZUV-ELSE");
        flash.target = kDemoSerial; // found by its target
        otaFlashStatusBoard().attach(&flash);
        flash.set(OTAStatus::success);
        r->startFlow();
        QTRY_VERIFY(r->bench.logged("[Auth] 检测到处于 OTA 重启保护内，强行熔断安全认证输入弹窗的显示。"));
        QVERIFY(!r->dialogShown);
        QVERIFY(r->scripted.asked.isEmpty());
        otaFlashStatusBoard().detach(&flash);
    }

    void runningFlashKeepsAVanishedVehicleLinked() {
        connectThroughSuffix();
        RecordedFlash flash;
        flash.serial = kDemoSn; // keyed by the business SN, addressing the adb serial
        flash.target = kDemoSerial;
        otaFlashStatusBoard().attach(&flash);
        flash.set(OTAStatus::installing);
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.scanned({}));
        QTest::qWait(300);
        QCOMPARE(r->bench.link(), DeviceTcpState::connected);
        QVERIFY(!r->bench.logged("已从列表消失，触发断开"));
        flash.set(OTAStatus::failed);
        r->bench.sim->plug(r->bench.vehicle());
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::disconnected));
        otaFlashStatusBoard().detach(&flash);
    }

    // The vehicle leaves while its remembered characters' code waits at its
    // "auth": adb ends the child with its own error and the scanner sees the
    // vehicle gone, in either order; the one outcome is a leave.
    void staleAutoListenerStoresNothing() {
        r->bench.prefs->setString(VehicleAuthFlow::suffixPreferenceKey, QStringLiteral("A1B2"));
        r->bench.sim->plug(r->bench.vehicle());
        r->bench.sim->setAnswer(QStringLiteral("shell auth"), SimAdbAnswer::hanging());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        QList<DeviceTcpState> states;
        Subscription watch = connectionProvider().listen([&](DeviceTcpState, DeviceTcpState next) { states << next; });
        r->startFlow();
        QTRY_VERIFY(!r->bench.codesSent().isEmpty()); // the automatic try runs
        r->bench.sim->unplug(kDemoSerial);
        QTRY_COMPARE(states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::disconnected}));
        QTRY_VERIFY(!r->dialogShown);
        QTest::qWait(300);
        QCOMPARE(states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::disconnected}));
        QVERIFY(r->scripted.asked.isEmpty()); // neither the cable notice nor a refusal
        QCOMPARE(authFailureReasonProvider().state(), std::nullopt);
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
        QCOMPARE(r->flow->lastSnSuffix(), std::optional<QString>("A1B2"));
        QVERIFY(!r->bench.logged("[Auth] 自动认证后连接失败"));
        r->bench.sim->clearAnswers();

        // Another vehicle: A's code is not sent to it, it is asked about, and
        // its characters are the ones kept.
        r->scripted.suffixes = {QStringLiteral("K7M8")};
        r->scripted.choice = QStringLiteral("ZUV-DEMO000005K7M8");
        r->bench.sim->plug(r->bench.otherVehicle(QStringLiteral("ZUV-5M8"), QStringLiteral("demo-adb-k7m8-b")));
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::shellOnly));
        QCOMPARE(r->scripted.names(), (QStringList{"suffix", "select"}));
        QCOMPARE(r->bench.codesReceivedBy(QStringLiteral("ZUV-5M8")), QStringList{"demo-adb-k7m8-b"});
        QTRY_COMPARE(r->storedSuffix(), std::optional<QString>("K7M8"));
    }

    // The vehicle is unplugged, or swapped for B, the moment the probe or
    // the "auth" child starts, with the product's 800 ms before the code:
    // the child's error and the scanner's list come in either order, and
    // each is a leave. Nothing is refused, the typed characters stay, B is
    // asked about and sent nothing, and A, back, is linked without a question.
    void leaveAsTheProbeOrAuthStarts_data() {
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("swap");
        QTest::addColumn<int>("scanMs");
        const QString probe = QStringLiteral("shell echo __probe__");
        const QString auth = QStringLiteral("shell auth");
        QTest::newRow("unplug at the probe") << probe << false << 3000;
        QTest::newRow("swap at the probe") << probe << true << 3000;
        QTest::newRow("unplug at auth") << auth << false << 3000;
        QTest::newRow("swap at auth") << auth << true << 3000;
        QTest::newRow("unplug at auth, 150 ms scans") << auth << false << 150;
        QTest::newRow("swap at auth, 150 ms scans") << auth << true << 150;
    }
    void leaveAsTheProbeOrAuthStarts() {
        QFETCH(QString, child);
        QFETCH(bool, swap);
        QFETCH(int, scanMs);
        if (scanMs != 150) {
            r.reset();
            r = std::make_unique<AuthFlowRig>(std::chrono::milliseconds(scanMs));
            QVERIFY(r->bench.login());
        }
        AdbAuthTimings timings = adbAuthenticator().timings();
        timings.codeDelay = AdbAuthTimings{}.codeDelay;
        adbAuthenticator().setTimings(timings);
        r->scripted.suffixes = {QStringLiteral("A1B2"), std::nullopt};
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        bool armed = true;
        r->bench.sim->answerHook = [&](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (!armed || call.key() != child) return std::nullopt;
            armed = false;
            QTimer::singleShot(0, r->bench.sim.get(), [&] {
                r->bench.sim->unplug(kDemoSerial);
                if (swap) r->bench.sim->plug(r->bench.otherVehicle(kOtherSerial, kOtherCode));
            });
            return SimAdbAnswer::hanging(); // until adb ends it with the vehicle
        };
        // The hook reads this function's locals: it goes with them, however the function ends.
        const auto unhook = qScopeGuard([&] { r->bench.sim->answerHook = nullptr; });
        QList<DeviceTcpState> states;
        Subscription watch = connectionProvider().listen([&](DeviceTcpState, DeviceTcpState next) { states << next; });
        r->startFlow();
        QTRY_COMPARE(states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::disconnected}));
        r->bench.sim->answerHook = {};
        const QStringList asked = swap ? QStringList{"suffix", "suffix"} : QStringList{"suffix"};
        QTRY_COMPARE(r->scripted.names(), asked);
        QTRY_VERIFY(!r->dialogShown);
        QTest::qWait(300);
        QCOMPARE(states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::disconnected}));
        QCOMPARE(authFailureReasonProvider().state(), std::nullopt);
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
        QVERIFY(!r->bench.logged("[Auth] 输入的 SN 后4位"));
        QVERIFY(r->bench.codesReceivedBy(kOtherSerial).isEmpty());
        if (child.contains("__probe__")) QVERIFY(r->bench.codesSent().isEmpty());
        if (swap) return;

        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected, 15000));
        QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        QCOMPARE(r->bench.codesReceivedBy(kDemoSerial).last(), kDemoCode);
    }

    // Remembered characters name another vehicle's record: its code is not
    // sent to the vehicle plugged in, which is asked about; the characters
    // stay for their own vehicle. A device that reads "?" cannot be told and
    // is tried.
    void rememberedSuffixOfAnotherVehicleSendsNothing_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("tried");
        QTest::newRow("another vehicle's characters") << kDemoSerial << false;
        QTest::newRow("serial unknown") << "?" << true;
    }
    void rememberedSuffixOfAnotherVehicleSendsNothing() {
        QFETCH(QString, serial);
        QFETCH(bool, tried);
        r->bench.prefs->setString(VehicleAuthFlow::suffixPreferenceKey, QStringLiteral("C3D4"));
        r->scripted.suffixes = {std::nullopt};
        r->bench.sim->plug(serial == kDemoSerial ? r->bench.vehicle() : r->bench.otherVehicle(serial, kOtherCode));
        QVERIFY(r->bench.scanned({serial}));
        r->startFlow();
        if (tried) {
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::shellOnly));
            QCOMPARE(r->bench.codesSent(), QStringList{kOtherCode});
            QVERIFY(r->scripted.asked.isEmpty());
            return;
        }
        QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
        QTRY_VERIFY(!r->dialogShown);
        QVERIFY(r->bench.codesSent().isEmpty());
        QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
        QVERIFY(r->bench.logged("[Auth] 记录 ZUV-DEMO000002C3D4 的车辆不是设备 ZUV-1B2，不发送其认证码，直接询问"));
        QCOMPARE(r->storedSuffix(), std::optional<QString>("C3D4"));
    }

    // The code is accepted, but the dealer service behind the forward
    // reports another SN than the record whose code was sent (a twin under
    // the same adb serial): the link ends refused and nothing of it is kept.
    void dealerServiceOfAnotherVehicleEndsTheLink_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed characters") << true;
        QTest::newRow("remembered characters") << false;
    }
    void dealerServiceOfAnotherVehicleEndsTheLink() {
        QFETCH(bool, typed);
        if (typed)
            r->scripted.suffixes = {QStringLiteral("A1B2")};
        else r->bench.prefs->setString(VehicleAuthFlow::suffixPreferenceKey, QStringLiteral("A1B2"));
        r->bench.sim->plug(r->bench.vehicle(kDemoSerial, QStringLiteral("ZUV-DEMO000009Z1B2"), kDemoCode));
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::unauthorized));
        QTRY_VERIFY(r->scripted.names().contains("authFailed"));
        QTRY_VERIFY(!r->dialogShown);
        QVERIFY(r->bench.logged("[Connection] 车端报告的 SN 与认证所用的车辆记录不一致，断开连接"));
        QCOMPARE(currentDeviceProvider().state(), DeviceIdentity{});
        QVERIFY(!VehicleSession::instance().region());
        QVERIFY(!r->bench.sim->dealerFramesWithCmd(QStringLiteral("get_device_info")).isEmpty());
        QCOMPARE(r->bench.sim->dealerConnectionCount(kDemoSerial), 0);
        QCOMPARE(r->storedSuffix(), std::nullopt);
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.scanned({}));
        QTRY_COMPARE(r->bench.link(), DeviceTcpState::disconnected);
        QVERIFY(!r->flow->lastFullSn() && !r->flow->lastSerial() && !r->flow->lastSnSuffix());
    }

    void loggedOutFrameLeadsToLogin() {
        r->startFlow();
        QCoro::waitFor(authProvider().logout());
        // Only the flow navigates here.
        routerProvider().redirect = [](const QString&) { return std::optional<QString>(); };
        routerProvider().go(QStringLiteral("/"));
        r->bench.sim->plug(r->bench.vehicle());
        QTRY_COMPARE(routerProvider().location(), QString("/login"));
        QVERIFY(r->bench.logged("[Scan] 检测到新设备，但用户未登录，导航到登录页面"));
        routerProvider().go(QStringLiteral("/"));
        manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        QTRY_COMPARE(routerProvider().location(), QString("/login"));
        QVERIFY(r->bench.logged("[Trigger] 手动连接触发，但用户未登录，导航到登录页面"));
        QVERIFY(r->scripted.asked.isEmpty());
        QVERIFY(!r->dialogShown);
    }

    // The frame goes (a logout) while the flow waits; afterwards it touches nothing.
    void disposedWhileWaitingTouchesNothing_data() {
        QTest::addColumn<QString>("waitingOn");
        QTest::newRow("held search reply") << "search";
        QTest::newRow("open suffix dialog") << "suffix";
        QTest::newRow("open selection") << "select";
        QTest::newRow("held record reply") << "record";
    }
    void disposedWhileWaitingTouchesNothing() {
        QFETCH(QString, waitingOn);
        r->scripted.suffixes = {waitingOn == "select" ? QStringLiteral("K7M8") : QStringLiteral("A1B2")};
        r->scripted.choice = QStringLiteral("ZUV-DEMO000004K7M8");
        if (waitingOn == "search") r->bench.cloud->holdNext("GET", kSearchPath);
        if (waitingOn == "record") r->bench.cloud->holdNext("GET", kInfoPath);
        if (waitingOn == "suffix" || waitingOn == "select") r->scripted.holdOn = {waitingOn};
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        if (waitingOn == "search" || waitingOn == "record") QTRY_COMPARE(r->bench.cloud->heldCount(), 1);
        if (waitingOn == "select") QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "select"}));
        QTRY_VERIFY(!r->scripted.asked.isEmpty());
        routerProvider().redirect = [](const QString&) { return std::optional<QString>(); };
        const QString before = routerProvider().location();
        r->flow.reset();
        r->dialogShownWrites.clear();
        QCoro::waitFor(authProvider().logout());
        r->bench.cloud->releaseHeld();
        r->scripted.release();
        QTest::qWait(400);
        QVERIFY(r->bench.codesSent().isEmpty());
        QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
        QCOMPARE(r->storedSuffix(), std::nullopt);
        QVERIFY(r->dialogShownWrites.isEmpty());
        QCOMPARE(routerProvider().location(), before);
        QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
    }

    // Every way a flow stops without connecting lets go of the flag.
    void flagReleasedOnEveryExit_data() {
        QTest::addColumn<QString>("exit");
        QTest::newRow("gate") << "gate";
        QTest::newRow("flash success") << "success";
        QTest::newRow("suffix cancelled") << "cancel";
        QTest::newRow("no code") << "noCode";
    }
    void flagReleasedOnEveryExit() {
        QFETCH(QString, exit);
        RecordedFlash flash;
        flash.serial = kDemoSerial;
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        if (exit == "gate") otaRestartGate().set(true);
        if (exit == "success") {
            selectedDeviceSerialProvider().set(kDemoSerial);
            otaFlashStatusBoard().attach(&flash);
            flash.set(OTAStatus::success);
        }
        r->scripted.suffixes = {exit == "noCode" ? std::optional<QString>("Q5R6") : std::nullopt};
        r->startFlow();
        if (exit == "gate") {
            QVERIFY(r->dialogShownWrites.isEmpty()); // the first frame's check stops at the gate itself
            manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        }
        QTRY_COMPARE(r->dialogShownWrites, (QList<bool>{true, false}));
        otaFlashStatusBoard().detach(&flash);
    }

    // A question about a vehicle closes when it is unplugged: nothing more is
    // sent, no connection is tried, and the flow lets go.
    void questionClosesWhenItsVehicleLeaves_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("codesBefore"); // sent before the question opened
        QTest::newRow("suffix") << "suffix" << "A1B2" << 0;
        QTest::newRow("manual code") << "manual" << "N9P0" << 0;
        QTest::newRow("selection") << "select" << "K7M8" << 0;
        QTest::newRow("Bluetooth takeover") << "ble" << "A1B2" << 1;
    }
    void questionClosesWhenItsVehicleLeaves() {
        QFETCH(QString, question);
        QFETCH(QString, typed);
        QFETCH(int, codesBefore);
        const SimVehicleSpec v = question == "ble" ? withAppOnBluetooth(r->bench.vehicle()) : r->bench.vehicle();
        r->scripted.suffixes = {typed};
        r->scripted.choice = QStringLiteral("ZUV-DEMO000004K7M8");
        r->scripted.manualCode = QStringLiteral("typed+&%code");
        r->scripted.takeOver = true;
        r->scripted.holdOn = {question};
        r->bench.sim->plug(v);
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QTRY_VERIFY(r->scripted.names().contains(question));
        const int starts = r->bench.capture.count("[Connection] 开始认证");
        r->bench.sim->unplug(kDemoSerial);
        QTRY_COMPARE(r->scripted.closedOpen, 1);
        QTRY_VERIFY(!r->dialogShown);
        QTest::qWait(300);
        QCOMPARE(r->bench.codesSent().size(), codesBefore);
        QCOMPARE(r->bench.capture.count("[Connection] 开始认证"), starts);
        QCOMPARE(r->scripted.names().last(), question); // nothing asked afterwards
        QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
        QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
    }

    // A swapped for B while the flow waits on A: B is asked about, and A's
    // code never reaches B.
    void swapOfVehiclesDuringTheFlow_data() {
        QTest::addColumn<bool>("duringSearch");
        QTest::newRow("suffix question open") << false;
        QTest::newRow("A's characters being looked up") << true;
    }
    void swapOfVehiclesDuringTheFlow() {
        QFETCH(bool, duringSearch);
        if (duringSearch) {
            r->scripted.suffixes = {QStringLiteral("A1B2"), QStringLiteral("K7M8")};
            r->bench.cloud->holdNext("GET", kSearchPath);
        } else {
            r->scripted.suffixes = {QStringLiteral("K7M8")};
            r->scripted.holdOn = {"suffix"};
        }
        r->scripted.choice = QStringLiteral("ZUV-DEMO000005K7M8");
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        if (duringSearch) QTRY_COMPARE(r->bench.cloud->heldCount(), 1);
        else
            QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
        r->bench.sim->unplug(kDemoSerial);
        r->bench.sim->plug(r->bench.otherVehicle(QStringLiteral("ZUV-5M8"), QStringLiteral("demo-adb-k7m8-b")));
        QVERIFY(r->bench.scanned({"ZUV-5M8"}));
        r->bench.cloud->releaseHeld();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::shellOnly));
        QCOMPARE(r->bench.codesSent(), QStringList{"demo-adb-k7m8-b"});
        QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>("ZUV-5M8"));
        QCOMPARE(r->scripted.names(), (QStringList{"suffix", "suffix", "select"}));
        QCOMPARE(r->storedSuffix(), std::optional<QString>("K7M8"));
        QVERIFY(r->bench.logged("[Auth] 设备 ZUV-1B2 已不在列表中，放弃本次认证"));
    }

    // After a refused, a locked-out or a declined link, A is unplugged and B
    // plugged: the failure goes with A, and B is asked about.
    void vehiclePluggedAfterAFailedLinkIsAskedAbout_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << "refused";
        QTest::newRow("refused, notice still open") << "refusedOpen";
        QTest::newRow("locked out") << "locked";
        QTest::newRow("takeover declined") << "declined";
    }
    void vehiclePluggedAfterAFailedLinkIsAskedAbout() {
        QFETCH(QString, failure);
        const SimVehicleSpec a = failure == "declined" ? withAppOnBluetooth(r->bench.vehicle()) : r->bench.vehicle();
        r->bench.sim->plug(a);
        if (failure == "locked")
            r->bench.sim->setAnswer(QStringLiteral("shell auth"),
                                    SimAdbAnswer::text("auth: too many failures, please wait 60s\n"));
        if (failure == "refusedOpen") r->scripted.holdOn = {"authFailed"};
        r->scripted.suffixes = {failure.startsWith("refused") ? QStringLiteral("C3D4") : QStringLiteral("A1B2"),
                                std::nullopt, std::nullopt};
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::unauthorized));
        if (failure == "refusedOpen")
            QTRY_VERIFY(r->scripted.names().contains("authFailed"));
        else
            QTRY_VERIFY(!r->dialogShown);
        const int asked = int(r->scripted.names().count("suffix"));
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.scanned({}));
        QTRY_COMPARE(r->bench.link(), DeviceTcpState::disconnected); // the failure view goes with it
        QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
        QTRY_VERIFY(!r->dialogShown);
        r->bench.sim->clearAnswers();
        r->bench.sim->plug(r->bench.otherVehicle(QStringLiteral("ZUV-7Q7"), QStringLiteral("x")));
        QTRY_COMPARE(int(r->scripted.names().count("suffix")), asked + 1);
        QCOMPARE(r->bench.codesSent().size(), 1);
    }

    void vehiclePluggedWhileAnotherIsLinkedIsAskedAboutOnceThatOneLeaves() {
        connectThroughSuffix();
        r->scripted.suffixes = {std::nullopt};
        r->bench.sim->plug(r->bench.otherVehicle(QStringLiteral("ZUV-7Q7"), QStringLiteral("x")));
        QVERIFY(r->bench.scanned({kDemoSerial, "ZUV-7Q7"}));
        QTest::qWait(300);
        QCOMPARE(r->scripted.names(), QStringList{"suffix"});
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::disconnected));
        QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
        QVERIFY(r->bench.logged("[Scan] 设备 ZUV-1B2 两次扫描内未重新上线，询问其他设备"));
        // B is not the vehicle whose SN was kept for a reconnection: what is
        // remembered of that one stays for its return.
        QVERIFY(!r->bench.logged("[Auth] 无法确认设备身份"));
        QCOMPARE(r->flow->lastFullSn(), std::optional<QString>(kDemoSn));
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
        QTRY_VERIFY(!r->dialogShown);
        QVERIFY(r->bench.codesSent().size() == 1);
    }

    // A preference file that cannot be written costs the remembered
    // characters, never the link or the flow.
    void failingPreferenceWritesBreakNothing() {
        struct FailingPreferences : MemoryPreferences {
            void setString(const QString&, const QString&) override { throw std::runtime_error("read-only file"); }
            void remove(const QString&) override { throw std::runtime_error("read-only file"); }
        };
        auto failing = std::make_shared<FailingPreferences>();
        InstanceOverride<Preferences> readOnly{failing};
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));

        // A remembered suffix connects, and the link stays up.
        failing->MemoryPreferences::setString(VehicleAuthFlow::suffixPreferenceKey, QStringLiteral("A1B2"));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QTRY_VERIFY(r->bench.logged("[Auth] 保存 SN 后4位失败: read-only file"));
        QTest::qWait(500);
        QCOMPARE(r->bench.link(), DeviceTcpState::connected);
        QVERIFY(r->scripted.asked.isEmpty());

        // A stale suffix: its removal fails, the technician is asked, and the
        // flag is released so that later questions open.
        r->flow.reset();
        connectionProvider().disconnect();
        r->dialogShown = false;
        failing->MemoryPreferences::setString(VehicleAuthFlow::suffixPreferenceKey, QStringLiteral("ZZZZ"));
        r->scripted.suffixes = {std::nullopt, std::nullopt};
        r->startFlow();
        QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
        QTRY_VERIFY(!r->dialogShown);
        QVERIFY(r->bench.logged("[Auth] 清除 SN 后4位失败: read-only file"));
        manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        QTRY_COMPARE(r->scripted.names(), (QStringList{"suffix", "suffix"}));
    }

    // The reboot's hand-back with two vehicles plugged: only the flashed one
    // is given its code.
    void handBackTakesTheFlashedVehicle_data() {
        QTest::addColumn<bool>("flashedListed");
        QTest::newRow("flashed vehicle listed second") << true;
        QTest::newRow("flashed vehicle not listed") << false;
    }
    void handBackTakesTheFlashedVehicle() {
        QFETCH(bool, flashedListed);
        r->bench.sim->plug(r->bench.otherVehicle(QStringLiteral("ZUV-7Q7"), QStringLiteral("x")));
        QVERIFY(r->bench.scanned({"ZUV-7Q7"}));
        if (flashedListed) {
            r->bench.sim->plug(r->bench.vehicle());
            QVERIFY(r->bench.scanned({"ZUV-7Q7", kDemoSerial}));
        }
        r->scripted.suffixes = {std::nullopt};
        otaRestartGate().set(true);
        r->startFlow();
        otaReconnectInstanceProvider().set(DeviceInstance{kDemoSerial, r->bench.sim->transportId(kDemoSerial)});
        otaReconnectSnProvider().set(kDemoSn);
        otaRestartGate().set(false);
        manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        if (flashedListed) {
            QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
            QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
            QCOMPARE(r->bench.codesSent(), QStringList{kDemoCode});
            QVERIFY(r->scripted.asked.isEmpty());
        } else {
            QTRY_COMPARE(r->scripted.names(), QStringList{"suffix"});
            QTRY_VERIFY(!r->dialogShown);
            QVERIFY(r->bench.logged("[Auth] OTA重启后精确重连跳过：设备 ZUV-7Q7 不是升级的设备 ZUV-1B2"));
            QVERIFY(!r->bench.cloudCalls().contains("info:" + kDemoSn));
            QVERIFY(r->bench.codesSent().isEmpty());
        }
        QCOMPARE(otaReconnectSnProvider().state(), std::nullopt);
        QCOMPARE(otaReconnectInstanceProvider().state(), std::nullopt);
    }

    // Any logout ends the link; after the next login the vehicle is
    // authenticated again.
    void logoutEndsTheVehicleLink_data() {
        QTest::addColumn<bool>("forced");
        QTest::newRow("logout") << false;
        QTest::newRow("forced logout") << true;
    }
    void logoutEndsTheVehicleLink() {
        QFETCH(bool, forced);
        connectThroughSuffix();
        if (forced)
            authProvider().forceLoggedOut();
        else
            QCoro::waitFor(authProvider().logout());
        QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
        QVERIFY(r->bench.logged("[Auth] 已退出登录，断开车辆连接"));
        QVERIFY(!r->bench.logged("[Connection] DealerClient 运行中断开")); // asked for, not dropped
        // The logout disposes the frame; the next login makes a new one.
        r->flow.reset();
        r->dialogShown = false;
        r->bench.cloud->clearJournal();
        QVERIFY(r->bench.login());
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(r->bench.cloudCalls(), (QStringList{"search:A1B2", "info:" + kDemoSn}));
    }

    // The session is ended elsewhere while the vehicle is away: the reconnect's
    // record request is refused, its refresh logs the dealer out once, and the
    // flow stops there: no search with an empty uid and sid, no question.
    void forcedLogoutDuringAReconnectSendsNothingMore() {
        connectThroughSuffix();
        r->scripted.asked.clear();
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::disconnected));
        r->bench.cloud->clearJournal();
        const int refreshes = r->bench.cloud->refreshCount();
        r->bench.cloud->revokeAllTokens();
        r->bench.sim->plug(r->bench.vehicle());
        QTRY_COMPARE_WITH_TIMEOUT(authProvider().state().status, AuthStatus::loggedOut, 10000);
        QTRY_VERIFY(r->bench.logged("[Auth] 登录已结束，停止本次车辆认证"));
        QTest::qWait(300); // a step that went on would have sent by now
        QCOMPARE(r->bench.cloudCalls(), QStringList{"info:" + kDemoSn});
        QCOMPARE(r->bench.cloud->refreshCount(), refreshes + 1);
        QVERIFY(r->scripted.asked.isEmpty());
        QCOMPARE(r->bench.capture.count("[Auth] 已登出"), 1);
        for (const SimRequest& q : r->bench.cloud->journal())
            QVERIFY2(!q.queryValue("uid").value_or("x").isEmpty(), qPrintable(q.path));
    }

    // A search that failed is not "not found": its own notice, whose retry
    // searches again for the same characters.
    void failedSearchIsShownAsSuchAndSearchesAgain_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("HTTP 500") << "500";
        QTest::newRow("gateway page") << "gateway";
        QTest::newRow("time-out") << "timeout";
        QTest::newRow("unreadable reply") << "unreadable";
    }
    void failedSearchIsShownAsSuchAndSearchesAgain() {
        QFETCH(QString, fault);
        SimReply reply = fault == "500"          ? SimReply::json(R"({"detail":"x"})", 500)
                         : fault == "gateway"    ? SimReply::gatewayPage(502)
                         : fault == "unreadable" ? SimReply::json(R"([1,2])")
                                                 : SimReply::json(R"({"code":0,"data":{"list":[]}})");
        if (fault == "timeout") {
            reply.delayMs = 1500;
            zuvApi().setTimeouts(3s, 300ms);
        }
        r->bench.cloud->scriptReply("GET", kSearchPath, reply);
        r->scripted.suffixes = {QStringLiteral("A1B2")};
        r->scripted.notFound = {NotFoundAction::retry};
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.scanned({kDemoSerial}));
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(r->scripted.names(), (QStringList{"suffix", "searchFailed"}));
        QVERIFY(r->scripted.asked[1].detail.startsWith("authSearchFailedTitle|"));
        QVERIFY(r->scripted.asked[1].detail.size() > QString("authSearchFailedTitle|").size());
        QCOMPARE(r->bench.cloudCalls().mid(0, 2), (QStringList{"search:A1B2", "search:A1B2"}));
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
    }
};

QTEST_GUILESS_MAIN(TestVehicleAuthFlow)
#include "tst_VehicleAuthFlow.moc"
