// ConnectionNotifier against the simulated vehicle and the simulated cloud,
// over real processes and sockets. The vehicle's journal (adb invocations and
// dealer frames) and the cloud's request journal are the witnesses.
#include "OutcomeWaits.h"
#include "cloud/AuthService.h"
#include "cloud/ZuvApi.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "core/SimpleLogger.h"
#include "vehicle/AdbAuthenticator.h"
#include "vehicle/AdbClient.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"
#include "core/RegionBaseUrls.h"
#include "vehicle/ShellSession.h"
#include "core/VehicleSession.h"

#include "SimVehicleFixture.h"
#include "StandaloneSims.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QProcess>
#include <QtTest>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The name adb knows the vehicle by, distinct from the SN below. The identity handed to the frame
// shows which path ran: kSn when the dealer service answered, kSerial when the link ended as
// shellOnly.
const QString kSerial = QStringLiteral("ZUV-CONN01");
// A vehicle the simulated cloud knows, in region EUR.
const QString kSn = QStringLiteral("ZUV-DEMO000001A1B2");
// The code the simulated vehicle accepts. It has to stay a text that no ordinary log line
// contains, because cleanupTestCase searches the whole run's log for it.
const QString kCode = QStringLiteral("Zk4-90q1-yy");
// Written as a call key: the adb arguments joined by spaces, without the leading "-t" and
// transport id. mid(6) cuts the six characters of "shell " and leaves the command that travels as
// one single argument.
const QString kOsRelease = QStringLiteral("shell grep -E \"^ZUV_MODEL=|^SYSTEM_VERSION=\" /etc/os-release");
// The line logged when the cloud is asked for the region. Tests take it as proof that the request
// was or was not made, and the cloud region row of unplugDuringStep uses it as its trigger.
const QString kGuardRequest = QStringLiteral("[ZuvApi] >>> POST /sapi/v1/trevim/trevim_guard_data");


// The frame's side of a connection, as the application frame plays it.
struct Caller {
    // Counts how often the identity was handed over. Zero proves that an attempt ended before that
    // point, one that an overtaken attempt did not hand over a second identity.
    int deviceInfoCalls = 0;
    int confirmCalls = 0;
    std::optional<bool> confirmAnswer; // none: the dialog is dismissed
    std::function<void()> onConfirm;   // runs when the question is asked
    // Runs inside the device info callback, after the identity is stored. Tests hang a push or an
    // unplug on it to hit the step that follows.
    std::function<void()> onDeviceInfo;
    bool throwInDeviceInfo = false;
};

// The hook runs first and the answer comes 100 ms later, so the connection is suspended on the
// question while a hook unplugs the vehicle. A missing answer becomes false: dismissing the dialog
// counts as a no. The pointer must outlive the coroutine, which holds because the tests pass the
// fixture's own _caller.
QCoro::Task<bool> askUser(Caller* caller) {
    ++caller->confirmCalls;
    if (caller->onConfirm) caller->onConfirm();
    co_await QCoro::sleepFor(100ms);
    co_return caller->confirmAnswer.value_or(false);
}

} // namespace

// Readable states in failed comparisons.
char* toString(DeviceTcpState s) { return qstrdup(qPrintable(deviceTcpStateText(s))); }

namespace {

// Takes the default status and changes one field, so the Bluetooth flag alone decides how the
// connection reacts to the push.
Json statusWithBle(int ble) {
    Json s = SimVehicle::defaultStatus();
    s["ble_connected"] = ble;
    return s;
}

} // namespace

// Drives whole connection attempts and judges them from outside: by the published states, the log,
// the adb calls and the dealer frames. The cloud process and the login last for the whole run,
// while the vehicle and the link objects are made anew for each test. A test first adjusts
// _timings and the vehicle's spec, then calls plug(), which builds the dealer client and the
// notifier, and then connects. The helpers that look at _dealer or _conn need plug() to have run.
class TestConnection : public QObject {
    Q_OBJECT

    enum class Step {
        // The waits at which unplugDuringStep pulls the cable. osRelease lies on the path without
        // a dealer service, so a single attempt does not pass through all of them. The values
        // travel through the data table as int.
        auth, forward, dealerConnect, probe, deviceInfo, publicInfo, osRelease,
        cloudRegion, statusWait, confirm, bleCommand, shellSettle
    };

    // Grows over the whole run and is not emptied in cleanup(), because cleanupTestCase checks all
    // of it. A check that a line is absent therefore has to start from an index taken before the
    // attempt, as loggedSince() does.
    QStringList _log;
    // The simulated cloud as a process of its own: in-process it would share
    // symbol names with the simulated vehicle linked into this test.
    SimCloudProcess _cloud;
    // Logged in once in initTestCase and shared by all tests. _zuv is built on a raw pointer to
    // it, so _zuv has to be reset first.
    std::unique_ptr<AuthService> _authService;
    std::unique_ptr<ZuvApi> _zuv;

    // Gives each test fresh providers, so a device or a failure reason left by one test is not
    // seen by the next. It is created before the link objects and dropped after them.
    std::unique_ptr<ProviderScope> _scope;
    std::unique_ptr<SimVehicle> _sim;
    // Every call of the link names the connection it authenticated.
    QString tidOf(const QString& serial) const { return QString::number(_sim->transportId(serial).value_or(-1)); }
    std::unique_ptr<AdbClient> _adb;
    std::unique_ptr<AdbAuthenticator> _auth;
    // Null until plug(), since the port it needs is chosen when the simulated vehicle is plugged.
    std::unique_ptr<DealerClient> _dealer;
    // Built from the adb client, the authenticator and the dealer client, so it has to be
    // destroyed before them.
    std::unique_ptr<ConnectionNotifier> _conn;
    // The states published by the notifier that plug() built, in order. The initial disconnected
    // is not among them, because the listener hears changes and not the state it finds.
    QList<DeviceTcpState> _states;
    Subscription _stateSub;
    Caller _caller;
    // Handed to the notifier inside plug(), so a test sets its own values before that call.
    ConnectionTimings _timings;

    // The two dealer replies differ in every field they share, so a value found later tells its
    // source: "df-1", "de" and CHN come from get_device_info, "df-2", "fr" and USA from
    // get_public_device_info. The cloud's EUR differs from both regions.
    SimVehicleSpec vehicleSpec() const {
        SimVehicleSpec s;
        s.serial = kSerial;
        s.authCode = kCode;
        s.requiresAuth = true;
        s.deviceInfo = Json{{"sn", kSn.toStdString()}, {"model", "ZUV S1 Pro"}, {"version", "2.4.1"},
                            {"romv", "r77"},            {"dfid", "df-1"},        {"dhid", "dh-1"},
                            {"region", "CHN"},          {"lang", "de"},          {"cdata", "cd-1"}};
        s.publicInfo = Json{{"region", "USA"}, {"romv", "r78"}, {"dfid", "df-2"},
                            {"dhid", "dh-2"},  {"lang", "fr"},  {"cdata", "cd-2"}};
        // Three awkward lines for the os-release parser: a quoted value ending in a carriage
        // return, a value that itself holds an equals sign, and a line with none. The expected
        // results are "ZUV S1" without quotes or \r, and "1.9.0=rc" cut at the first equals sign
        // only.
        s.shellOutputs.insert(kOsRelease.mid(6), "ZUV_MODEL=\"ZUV S1\"\r\nSYSTEM_VERSION=1.9.0=rc\nbroken line\n");
        return s;
    }

    // Plugs the vehicle and builds the link objects around its dealer port.
    void plug(const SimVehicleSpec& s) {
        // The simulator returns the port its dealer service listens on, and the client is pointed
        // there directly. The forward command still names 55556 on both sides; it is checked as a
        // call and does not carry the traffic.
        const quint16 port = _sim->plug(s);
        DealerClient::Options d;
        d.port = port;
        _dealer = std::make_unique<DealerClient>(d);
        _conn = std::make_unique<ConnectionNotifier>(
            ConnectionNotifier::Services{*_adb, *_auth, *_dealer, VehicleSession::instance(), *_zuv,
                                         authFailureReasonProvider()},
            _timings);
        // Subscribed before any connect(), so _states holds an attempt from its first change on.
        _stateSub = _conn->listen([this](const DeviceTcpState&, const DeviceTcpState& next) { _states << next; });
    }

    // Hands back the running attempt without waiting for it, so a test can act while it is under
    // way. The callbacks reach the test through _caller, which records what the notifier asked for
    // and plays the answers.
    QCoro::Task<void> connectTask(QString serial = kSerial, QString code = kCode) {
        Caller* caller = &_caller;
        ConnectionNotifier::ConfirmBleTakeover confirm = [caller] { return askUser(caller); };
        ConnectionNotifier::OnDeviceInfo onInfo = [caller](const DeviceIdentity& id) {
            ++caller->deviceInfoCalls;
            // The frame's callback stores the identity, not the notifier. A currentDeviceProvider
            // still at its default therefore proves that the callback was not reached.
            currentDeviceProvider().set(id);
            if (caller->onDeviceInfo) caller->onDeviceInfo();
            // Thrown last, so the call is already counted and the identity stored when the error
            // reaches the notifier.
            if (caller->throwInDeviceInfo) throw std::runtime_error("frame broke");
        };
        return _conn->connect(serial, code, confirm, onInfo);
    }
    // waitFor runs an event loop until the attempt ends, so timers, simulator signals and the
    // hooks set up beforehand all fire inside this call.
    void connectAndWait(QString serial = kSerial, QString code = kCode) {
        QCoro::waitFor(connectTask(serial, code));
    }

    // Looks for a part of a line from index from on. With from taken as _log.size() just before an
    // attempt, lines of earlier tests and data rows cannot satisfy or spoil the check.
    bool loggedSince(int from, const QString& part) const {
        for (int i = from; i < _log.size(); ++i)
            if (_log[i].contains(part)) return true;
        return false;
    }
    bool logged(const QString& part) const { return loggedSince(0, part); }
    // Commands in order of arrival, repeats included, so tests can compare the exact sequence or
    // count one command. Frames without a text "cmd" are passed over.
    QStringList dealerCmds() const {
        QStringList cmds;
        for (const auto& f : _sim->dealerFrames())
            if (f.message.is_object() && f.message.contains("cmd") && f.message["cmd"].is_string())
                cmds << QString::fromStdString(f.message["cmd"].get<std::string>());
        return cmds;
    }
    // Returns the first call with that key, so a repeated call stays hidden behind it. Callers
    // that go straight to args rely on the call having been made; nothing is returned otherwise.
    std::optional<SimAdbCall> callWithKey(const QString& key) const {
        const auto calls = _sim->callsWithKey(key);
        if (calls.isEmpty()) return std::nullopt;
        return calls.first();
    }
    // Nothing of the vehicle is held any more: no adb child, no dealer socket, no shell.
    void verifyNothingOpen() {
        // Children and sockets end a moment after the link lets go of them, hence the waits of up
        // to 5 s. The simulator's count is then backed by looking at each recorded process id. A
        // failed QVERIFY leaves this helper only: the test is marked failed but its body goes on.
        QVERIFY(QTest::qWaitFor([this] { return _sim->runningCalls() == 0; }, 5000));
        for (const auto& c : _sim->calls()) QVERIFY2(!SimVehicle::processAlive(c.pid), qPrintable(c.key()));
        QVERIFY(!_dealer->isConnected());
        QVERIFY(QTest::qWaitFor([this] { return _sim->dealerConnectionCount(kSerial) == 0; }, 5000));
        QVERIFY(!_conn->shellSession());
    }
    // Asks that the values are absent, not merely empty: a field holding an empty string fails
    // here as well.
    void verifySessionEmpty() {
        const auto& s = VehicleSession::instance();
        QVERIFY(!s.region() && !s.model() && !s.version() && !s.dfid() && !s.dhid() && !s.lang() && !s.cdata());
    }

private slots:
    // The sink is set before the cloud starts, so the lines of the login are also part of the log
    // that is searched for the code at the end.
    void initTestCase() {
        SimpleLogger::setConsoleSink([this](const QString& line) { _log << line; });
        QVERIFY(_cloud.start());
        _authService = std::make_unique<AuthService>(AuthServiceConfig::allHosts(_cloud.baseUrl));
        // In-memory stores keep the test login apart from whatever the user's own settings hold.
        _authService->setPreferences(std::make_shared<MemoryPreferences>());
        _authService->setSecretStore(std::make_shared<MemorySecretStore>());
        // login() returns an error text or nothing, so an empty optional means success. Without a
        // login the region queries of the later tests would have no account behind them.
        const auto loginError = QCoro::waitFor(
            _authService->login(QStringLiteral("demo@dravenly.test"), DealerEnvType::test, QStringLiteral("demo1234")));
        QVERIFY2(!loginError, qPrintable(loginError.value_or(QString())));
        _zuv = std::make_unique<ZuvApi>(_authService.get());
        _zuv->setTimeouts(3s, 3s);
    }

    // Stops short of plugging the vehicle, because tests still change its spec and the timings.
    // The shortened delays keep the run quick and leave the order of the steps as it is.
    void init() {
        _scope = std::make_unique<ProviderScope>();
        _sim = std::make_unique<SimVehicle>();
        AdbClient::Options o = simAdbOptions();
        _adb = std::make_unique<AdbClient>(o);
        AdbAuthTimings a;
        a.codeDelay = 50ms;
        _auth = std::make_unique<AdbAuthenticator>(*_adb, a);
        // Back to the defaults first, since tests raise single values, some to 20 s, and the
        // fixture object is shared by all of them.
        _timings = ConnectionTimings{};
        // Tests without a status push wait this out in full on every connect, so it is short.
        // Tests that do push restore the default, so that the push wins the race.
        _timings.statusPushWait = 300ms;
        _timings.shellSettle = 50ms;
    }

    // Undoes init() and plug() from the users down to what they use. The subscription goes first,
    // so nothing is recorded while the notifier is torn down. Hooks connected to the simulator's
    // signals end with _sim and cannot reach the next test.
    void cleanup() {
        _stateSub.reset();
        _conn.reset();
        _dealer.reset();
        _auth.reset();
        _adb.reset();
        _sim.reset();
        _scope.reset();
        _states.clear();
        _caller = Caller{};
        // A test that fails between pause() and resume() returns early; without this the next test
        // would meet a cloud that does not answer.
        _cloud.resume();
    }

    // Uses a scope of its own to see the providers untouched. The enum is pinned by number as well
    // as by text: inserting or moving a state changes 4 or 6 and fails here.
    void providersAtStart() {
        ProviderScope scope;
        QCOMPARE(&connectionProvider(), &connectionProvider());
        QCOMPARE(connectionProvider().state(), DeviceTcpState::disconnected);
        QVERIFY(!connectionProvider().serial() && !connectionProvider().shellSession());
        QVERIFY(!authFailureReasonProvider().state());
        QCOMPARE(currentDeviceProvider().state(), DeviceIdentity{});
        QCOMPARE(int(DeviceTcpState::shellOnly), 4);
        QCOMPARE(int(DeviceTcpState::unauthorized), 6);
        QCOMPARE(deviceTcpStateText(DeviceTcpState::authenticating), QStringLiteral("DeviceTcpState.authenticating"));
    }

    // The whole sequence with the dealer service, then the same serial again,
    // a dropped dealer link and the disconnect.
    void connectedWithDealerService() {
        plug(vehicleSpec());
        connectAndWait();

        QCOMPARE(_conn->state(), DeviceTcpState::connected);
        QCOMPARE(_states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::connecting,
                                                 DeviceTcpState::connected}));
        // The vehicle reported CHN and its public reply USA, so EUR can only be the cloud's
        // answer. It has to reach both this identity and the session below, while the other fields
        // stay those of get_device_info.
        QCOMPARE(currentDeviceProvider().state(),
                 (DeviceIdentity{kSn, QStringLiteral("ZUV S1 Pro"), QStringLiteral("2.4.1"), QStringLiteral("EUR")}));
        QCOMPARE(_caller.deviceInfoCalls, 1);
        const auto& s = VehicleSession::instance();
        QCOMPARE(s.region(), QStringLiteral("EUR"));
        QCOMPARE(s.model(), QStringLiteral("ZUV S1 Pro"));
        QCOMPARE(s.version(), QStringLiteral("2.4.1"));
        QCOMPARE(s.dfid(), QStringLiteral("df-1"));
        QCOMPARE(s.dhid(), QStringLiteral("dh-1"));
        QCOMPARE(s.lang(), QStringLiteral("de"));
        QCOMPARE(s.cdata(), QStringLiteral("cd-1"));
        QVERIFY(!authFailureReasonProvider().state());

        QCOMPARE(callWithKey(QStringLiteral("forward tcp:55556 tcp:55556"))->args,
                 (QStringList{"-t", tidOf(kSerial), "forward", "tcp:55556", "tcp:55556"}));
        // The exact list fixes the order, with the probe before the two info requests, and shows
        // that no Bluetooth command was sent when nobody was asked.
        QCOMPARE(dealerCmds(), (QStringList{"get_speed", "get_device_info", "get_public_device_info"}));
        QVERIFY(_conn->shellSession() && !_conn->shellSession()->isClosed());
        // The stand-in reaches the vehicle a moment after the child started.
        QTRY_VERIFY(callWithKey(QStringLiteral("shell")).has_value());
        const auto shell = callWithKey(QStringLiteral("shell"));
        // No end time means the interactive shell child is still running, held by the session.
        QVERIFY(!shell->endedMs);
        QCOMPARE(shell->args, (QStringList{"-t", tidOf(kSerial), "shell"}));
        QVERIFY(logged(QStringLiteral("[Connection] 服务端 region=EUR 覆盖本地 region=CHN")));
        QVERIFY(logged(QStringLiteral("[Connection] 等待 notify_status 超时，跳过 BLE 检测")));
        QVERIFY(logged(QStringLiteral("[Connection] 设备 ZUV-CONN01 连接完成 (state=DeviceTcpState.connected)")));
        QVERIFY(logged(QStringLiteral("[Connection] 最终 region=EUR logBaseUrl=")));

        // The same serial again does nothing, whatever the code.
        const int calls = _sim->calls().size();
        // Calls, frames, states and log lines are all counted, so the second connect() has to
        // return before it does or reports anything.
        const int frames = _sim->dealerFrames().size();
        const int logLines = _log.size();
        connectAndWait(kSerial, QStringLiteral("another"));
        QCOMPARE(_sim->calls().size(), calls);
        QCOMPARE(_sim->dealerFrames().size(), frames);
        QCOMPARE(_states.size(), 3);
        QCOMPARE(_log.size(), logLines);

        // A dropped dealer link only warns and asks for a fresh list; the scanner decides.
        const QString dropLine =
            QStringLiteral("[Connection] DealerClient 运行中断开（通常为 USB 拔出），等待设备扫描确认后断开");
        // The spy stays on through the two disconnects further down, and its count must remain at
        // one.
        QSignalSpy drops(&_conn->unaskedDrops(), &NotifierBase::changed);
        _sim->dealerCloseConnections(kSerial);
        // The vehicle's side closes at once, but the client learns of it through its socket, so
        // the checks wait for that. The state remains connected after it.
        QVERIFY(QTest::qWaitFor([this] { return !_dealer->isConnected(); }, 5000));
        QVERIFY(logged(dropLine));
        QCOMPARE(drops.size(), 1);
        QCOMPARE(_conn->state(), DeviceTcpState::connected);

        // A disconnect the tool asks for (logout, re-authenticate) is no drop.
        _conn->disconnect();
        // A full connection again and not the early return tested above, because disconnect() has
        // cleared the serial.
        connectAndWait();
        QVERIFY(_dealer->isConnected());
        // Counted rather than searched for, since the real drop has already put this line in the
        // log once.
        const int dropLines = int(std::count_if(_log.begin(), _log.end(), [&](const QString& l) { return l.contains(dropLine); }));
        _conn->disconnect();
        QCOMPARE(int(std::count_if(_log.begin(), _log.end(), [&](const QString& l) { return l.contains(dropLine); })),
                 dropLines);
        QCOMPARE(drops.size(), 1);
        QCOMPARE(_conn->state(), DeviceTcpState::disconnected);
        QVERIFY(!_conn->serial());
        verifySessionEmpty();
        verifyNothingOpen();
        // Once more in the disconnected state: harmless.
        _conn->disconnect();
        QCOMPARE(_conn->state(), DeviceTcpState::disconnected);
    }

    // Firmware without the dealer service: model and version from os-release.
    void shellOnlyFromOsRelease() {
        auto s = vehicleSpec();
        s.dealerService = false;
        plug(s);
        connectAndWait();

        QCOMPARE(_conn->state(), DeviceTcpState::shellOnly);
        // With no dealer service to name an SN, the adb serial takes its place and the region
        // stays empty.
        QCOMPARE(currentDeviceProvider().state(),
                 (DeviceIdentity{kSerial, QStringLiteral("ZUV S1"), QStringLiteral("1.9.0=rc"), QString()}));
        const auto& session = VehicleSession::instance();
        QCOMPARE(session.model(), QStringLiteral("ZUV S1"));
        QCOMPARE(session.version(), QStringLiteral("1.9.0=rc"));
        // What os-release cannot supply stays unset in the session; the identity's empty region is
        // not written there as a value.
        QVERIFY(!session.region() && !session.dfid() && !session.dhid() && !session.lang() && !session.cdata());
        QCOMPARE(callWithKey(kOsRelease)->args,
                 (QStringList{"-t", tidOf(kSerial), "shell", kOsRelease.mid(6)}));
        QVERIFY(logged(QStringLiteral("[Connection] dealer 服务不可用（可能是老固件）: ")));
        QVERIFY(logged(QStringLiteral("[Connection] 服务端未返回 trevim_region，保留本地 region=")));
        QVERIFY(!_dealer->isConnected());
        QVERIFY(_conn->shellSession() && !_conn->shellSession()->isClosed());
        QVERIFY(logged(QStringLiteral("连接完成 (state=DeviceTcpState.shellOnly)")));
    }

    // A failed forward never lets the dealer client reach whatever holds the port.
    void failedForwardSkipsDealerService() {
        plug(vehicleSpec());
        // The simulated dealer service is up and could be reached, so the absence of frames and
        // connections below shows that the client did not even try after the failed forward.
        _sim->setAnswer(QStringLiteral("forward tcp:55556 tcp:55556"),
                        SimAdbAnswer::error("adb: error: cannot bind listener: Address already in use\n"));
        connectAndWait();
        QCOMPARE(_conn->state(), DeviceTcpState::shellOnly);
        QVERIFY(_sim->dealerFrames().isEmpty());
        QCOMPARE(_sim->dealerConnectionCount(kSerial), 0);
        QVERIFY(logged(QStringLiteral("[Connection] dealer 服务不可用（可能是老固件）: 端口转发失败")));
    }

    // The three rows reach the same end by different ways: a code the vehicle refuses, the right
    // code on a vehicle that allows no failures, and the right code on a device adb lists as
    // offline. Only the reason tells them apart.
    void authenticationFailures_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("maxFailures");
        QTest::addColumn<QString>("adbState");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong code") << "000000" << 5 << "device" << "auth_failed";
        QTest::newRow("locked out") << kCode << 0 << "device" << "too_many_failures";
        QTest::newRow("offline device") << kCode << 5 << "offline" << "device_offline";
    }

    void authenticationFailures() {
        QFETCH(QString, code);
        QFETCH(int, maxFailures);
        QFETCH(QString, adbState);
        QFETCH(QString, reason);
        auto s = vehicleSpec();
        s.maxAuthFailures = maxFailures;
        s.adbState = adbState;
        plug(s);
        connectAndWait(kSerial, code);
        QCOMPARE(_conn->state(), DeviceTcpState::unauthorized);
        QCOMPARE(_states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::unauthorized}));
        QCOMPARE(authFailureReasonProvider().state(), reason);
        // A refusal keeps the serial, unlike a vehicle that left or a user who cancelled, where it
        // is cleared.
        QCOMPARE(_conn->serial(), kSerial);
        // No forward may be set up for a vehicle that has not accepted the code.
        QVERIFY(!callWithKey(QStringLiteral("forward tcp:55556 tcp:55556")));
        QCOMPARE(_caller.deviceInfoCalls, 0);
        QVERIFY(logged(QStringLiteral("ERROR [Connection] 认证失败")) || logged(QStringLiteral("[Connection] 认证失败")));

        // disconnect() clears the reason.
        _conn->disconnect();
        QVERIFY(!authFailureReasonProvider().state());
    }

    // The vehicle is not listed (another one is), or leaves while the "auth"
    // child or the forward runs, the frame not yet told: no refusal, no
    // reason, and the link says which vehicle left.
    void vehicleThatLeavesIsNoRefusal_data() {
        // The key of the adb call during which the vehicle is pulled; empty means connecting to a
        // serial that was not plugged at all.
        QTest::addColumn<QString>("leaves");
        QTest::addColumn<bool>("codeTaken");
        QTest::newRow("not listed") << "" << false;
        QTest::newRow("at the auth child") << "shell auth" << false;
        QTest::newRow("at the forward") << "forward tcp:55556 tcp:55556" << true;
    }
    void vehicleThatLeavesIsNoRefusal() {
        QFETCH(QString, leaves);
        QFETCH(bool, codeTaken);
        QList<DeviceTcpState> states{DeviceTcpState::authenticating, DeviceTcpState::disconnected};
        // Once the code is taken the attempt has already moved on, so the forward row expects
        // authenticating, connecting, disconnected, and the other two rows skip the middle one.
        if (codeTaken) states.insert(1, DeviceTcpState::connecting);
        plug(vehicleSpec());
        // An old reason is planted on purpose: finding none afterwards shows that the attempt
        // cleared it, not just that it set nothing.
        authFailureReasonProvider().set(QStringLiteral("auth_failed"));
        const QString serial = leaves.isEmpty() ? QStringLiteral("ZUV-GONE9") : kSerial;
        if (!leaves.isEmpty()) {
            // The call must still be running when the vehicle goes, so it is made to hang. The
            // signal gives only an id, which is looked up to find the key, and the zero timer
            // moves the unplug out of the signal's own handler.
            _sim->setAnswer(leaves, SimAdbAnswer::hanging());
            QObject::connect(_sim.get(), &SimVehicle::callStarted, this, [this, leaves](int id) {
                for (const auto& c : _sim->calls())
                    if (c.id == id && c.key() == leaves) QTimer::singleShot(0, this, [this] { _sim->unplug(kSerial); });
            });
        }
        const int from = _log.size();
        connectAndWait(serial, kCode);
        QCOMPARE(_states, states);
        QCOMPARE(authFailureReasonProvider().state(), std::nullopt);
        // The serial moves from serial() to leftDuringAttempt(), which is how the frame can name
        // the vehicle although the link no longer holds one.
        QCOMPARE(_conn->leftDuringAttempt(), std::optional<QString>(serial));
        QCOMPARE(_conn->serial(), std::nullopt);
        QCOMPARE(_caller.deviceInfoCalls, 0);
        QVERIFY(loggedSince(from, QStringLiteral("[Connection] 设备 ") + serial + QStringLiteral(" 已不在设备列表中，取消连接")));
        QVERIFY(!loggedSince(from, QStringLiteral("[Connection] 认证失败")));
        QVERIFY(!loggedSince(from, QStringLiteral("连接完成")));
        verifySessionEmpty();
        verifyNothingOpen();
        // The rest needs kSerial still plugged, which is true only in the row that asked for
        // another serial. There the device list alone settled the matter, and no code was sent.
        if (!leaves.isEmpty()) return;
        QCOMPARE(_sim->calls().size(), 1); // the device list
        // The next attempt starts with a clean slate.
        connectAndWait();
        QCOMPARE(_conn->state(), DeviceTcpState::connected);
        QCOMPARE(_conn->leftDuringAttempt(), std::nullopt);
    }

    // The dealer service names the vehicle behind the forward: it must be
    // the record whose code was sent, else the link ends refused and nothing
    // of it is handed on.
    void dealerServiceConfirmsTheVehicle_data() {
        // What the dealer service gives as its SN, against the kSn passed to connect(). An empty
        // report is no contradiction, so that row still connects.
        QTest::addColumn<QString>("reported");
        QTest::addColumn<int>("end");
        QTest::newRow("the record's SN") << kSn << int(DeviceTcpState::connected);
        QTest::newRow("another SN") << "ZUV-DEMO000009Z1B2" << int(DeviceTcpState::unauthorized);
        QTest::newRow("no SN reported") << "" << int(DeviceTcpState::connected);
    }
    void dealerServiceConfirmsTheVehicle() {
        QFETCH(QString, reported);
        QFETCH(int, end);
        auto s = vehicleSpec();
        s.deviceInfo["sn"] = reported.toStdString();
        plug(s);
        Caller* caller = &_caller;
        // Built by hand instead of through connectTask(), which does not pass the fifth argument,
        // the SN the record expects.
        ConnectionNotifier::ConfirmBleTakeover confirm = [caller] { return askUser(caller); };
        ConnectionNotifier::OnDeviceInfo onInfo = [caller](const DeviceIdentity& id) {
            ++caller->deviceInfoCalls;
            currentDeviceProvider().set(id);
        };
        const int from = _log.size();
        QCoro::waitFor(_conn->connect(kSerial, kCode, confirm, onInfo, kSn));
        QCOMPARE(int(_conn->state()), end);
        if (end == int(DeviceTcpState::connected)) {
            QCOMPARE(_caller.deviceInfoCalls, 1);
            return;
        }
        QCOMPARE(authFailureReasonProvider().state(), std::optional<QString>("auth_failed"));
        QCOMPARE(_caller.deviceInfoCalls, 0);
        QCOMPARE(currentDeviceProvider().state(), DeviceIdentity{});
        // The SN is compared before the cloud is asked, so a foreign vehicle's SN causes no region
        // query.
        QVERIFY(!loggedSince(from, kGuardRequest));
        QVERIFY(loggedSince(from, QStringLiteral("[Connection] 车端报告的 SN 与认证所用的车辆记录不一致，断开连接")));
        verifySessionEmpty();
        verifyNothingOpen();
    }

    // An unexpected error: failed, link and shell closed, session and serial kept.
    void unexpectedErrorFails() {
        plug(vehicleSpec());
        _caller.throwInDeviceInfo = true;
        connectAndWait();
        QCOMPARE(_conn->state(), DeviceTcpState::failed);
        QVERIFY(logged(QStringLiteral("[Connection] 连接流程异常")));
        QVERIFY(!_dealer->isConnected());
        QVERIFY(!_conn->shellSession());
        // The region was in the session before the callback threw. A failed attempt leaves it and
        // the serial in place, while disconnect() would have cleared both.
        QCOMPARE(VehicleSession::instance().region(), QStringLiteral("EUR"));
        QCOMPARE(_conn->serial(), kSerial);
        QVERIFY(!authFailureReasonProvider().state());
        verifyNothingOpen();
    }

    // The rows vary when the Bluetooth status arrives and what the user answers. A push that comes
    // at dealer connect is treated like none at all, and a dismissed question like a no.
    void bleTakeover_data() {
        QTest::addColumn<bool>("pushBle");
        QTest::addColumn<bool>("pushEarly");
        QTest::addColumn<int>("answer"); // -1: dismissed, 0: no, 1: yes
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("commandSent");
        QTest::newRow("no push in time") << false << false << 1 << int(DeviceTcpState::connected) << false;
        QTest::newRow("push before the wait") << false << true << 1 << int(DeviceTcpState::connected) << false;
        QTest::newRow("refused") << true << false << 0 << int(DeviceTcpState::unauthorized) << false;
        QTest::newRow("dismissed") << true << false << -1 << int(DeviceTcpState::unauthorized) << false;
        QTest::newRow("accepted") << true << false << 1 << int(DeviceTcpState::connected) << true;
    }

    void bleTakeover() {
        QFETCH(bool, pushBle);
        QFETCH(bool, pushEarly);
        QFETCH(int, answer);
        QFETCH(int, end);
        QFETCH(bool, commandSent);
        // A push ends the wait early; only the rows without one wait it out.
        if (pushBle) _timings.statusPushWait = ConnectionTimings{}.statusPushWait;
        plug(vehicleSpec());
        // For -1 the answer stays unset, which askUser() turns into a refusal.
        if (answer >= 0) _caller.confirmAnswer = answer == 1;
        if (pushEarly) {
            // A Bluetooth link reported before the wait does not count.
            QObject::connect(_sim.get(), &SimVehicle::dealerConnected, this,
                             [this] { _sim->pushStatus(kSerial, statusWithBle(1)); });
        }
        if (pushBle) {
            // The 20 ms let the callback return and the status wait begin. A push sent from inside
            // the callback could arrive too early, and early pushes do not count.
            _caller.onDeviceInfo = [this] {
                QTimer::singleShot(20ms, this, [this] { _sim->pushStatus(kSerial, statusWithBle(1)); });
            };
        }
        connectAndWait();

        QCOMPARE(int(_conn->state()), end);
        QCOMPARE(_caller.deviceInfoCalls, 1);
        QCOMPARE(_caller.confirmCalls, pushBle ? 1 : 0);
        QCOMPARE(dealerCmds().contains(QStringLiteral("disconnect_ble_connection")), commandSent);
        // A user's no ends in the same state as a refused code but gives no reason and clears the
        // serial, so the two can be told apart.
        if (end == int(DeviceTcpState::unauthorized)) {
            QVERIFY(!authFailureReasonProvider().state());
            verifySessionEmpty();
            QVERIFY(!_conn->serial());
            QVERIFY(!_dealer->isConnected());
            QVERIFY(!_conn->shellSession());
            QVERIFY(logged(QStringLiteral("[Connection] 用户取消，断开 ADB 连接")));
            verifyNothingOpen();
        } else if (commandSent) {
            QVERIFY(logged(QStringLiteral("[Connection] 已发送 disconnect_ble_connection")));
            QVERIFY(_conn->shellSession());
        }
    }

    // asked says whether the region request must show up in the log, and region which source wins:
    // the cloud first, then get_device_info (CHN), then the public reply (USA).
    void regionFromCloud_data() {
        QTest::addColumn<QString>("sn");
        QTest::addColumn<bool>("deviceInfoFails");
        QTest::addColumn<bool>("cloudStalls");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("region");
        QTest::newRow("cloud region wins") << kSn << false << false << true << "EUR";
        QTest::newRow("cloud knows nothing") << "TRV-UNKNOWN-01" << false << false << true << "CHN";
        QTest::newRow("cloud unreachable") << kSn << false << true << true << "CHN";
        // No sn: the public reply fills the rest and the cloud is not asked.
        QTest::newRow("empty sn") << kSn << true << false << false << "USA";
    }

    void regionFromCloud() {
        QFETCH(QString, sn);
        QFETCH(bool, deviceInfoFails);
        QFETCH(bool, cloudStalls);
        QFETCH(bool, asked);
        QFETCH(QString, region);
        auto s = vehicleSpec();
        s.deviceInfo["sn"] = sn.toStdString();
        plug(s);
        // Makes the whole get_device_info request fail, so no SN and no model are known and the
        // public reply is the only source left.
        if (deviceInfoFails) {
            SimDealerAnswer a;
            a.code = 5;
            a.msg = QStringLiteral("busy");
            _sim->setDealerAnswer(QStringLiteral("get_device_info"), a);
        }
        // The shared client would take up to 3 s to give up on a paused cloud; this one gives up
        // after 300 ms.
        ZuvApi stalling(_authService.get());
        stalling.setTimeouts(300ms, 300ms);
        if (cloudStalls) {
            _cloud.pause();
            // The old notifier goes before its successor is built on the same dealer client. The
            // state listener is not renewed, so in this row _states stays empty and only the final
            // state is checked.
            _conn.reset();
            _conn = std::make_unique<ConnectionNotifier>(
                ConnectionNotifier::Services{*_adb, *_auth, *_dealer, VehicleSession::instance(), stalling,
                                             authFailureReasonProvider()},
                _timings);
        }
        const int from = _log.size();
        connectAndWait();
        // Resumed before the checks, as a failing one returns from the test at once.
        _cloud.resume();

        QCOMPARE(_conn->state(), DeviceTcpState::connected);
        QCOMPARE(currentDeviceProvider().state().region, region);
        QCOMPARE(VehicleSession::instance().region(), region);
        QCOMPARE(loggedSince(from, kGuardRequest), asked);
        if (!asked) {
            // On the dealer path a missing SN stays empty; the adb serial steps in only for
            // shellOnly.
            QCOMPARE(currentDeviceProvider().state().sn, QString());
            QVERIFY(loggedSince(from, QStringLiteral("[Connection] devSn 为空或未知，跳过服务端 region 查询")));
            const auto& session = VehicleSession::instance();
            QCOMPARE(session.dfid(), QStringLiteral("df-2"));
            QCOMPARE(session.lang(), QStringLiteral("fr"));
            QCOMPARE(session.cdata(), QStringLiteral("cd-2"));
            // The public reply carries no model, so the session has none.
            QVERIFY(!session.model());
        }
        if (cloudStalls)
            QVERIFY(loggedSince(from, QStringLiteral("[ZuvApi] 获取 trevim_guard_data 失败")));
    }

    // A newer attempt overtakes one that still waits: the older one ends at
    // its own time limit and writes nothing.
    void newerAttemptOvertakesOlder() {
        // Bounds how long the older attempt waits for the reply that does not come. times = 1
        // spends the silence on its request, so the newer attempt gets a normal answer.
        _timings.deviceInfo = 1500ms;
        plug(vehicleSpec());
        SimDealerAnswer silent;
        silent.noReply = true;
        silent.times = 1;
        _sim->setDealerAnswer(QStringLiteral("get_device_info"), silent);
        const int from = _log.size();
        // A QCoro task starts running when it is created, so the older attempt is under way here
        // without being awaited. It has to be waiting for its device info before the newer one
        // starts.
        QCoro::Task<void> older = connectTask();
        QTRY_VERIFY(dealerCmds().contains(QStringLiteral("get_device_info")));

        // The same serial is no early return here, because the older attempt has not reached
        // connected yet.
        connectAndWait();
        QCOMPARE(_conn->state(), DeviceTcpState::connected);
        // Waits until the older attempt has run into its limit as well. A late write of its own
        // would show in the checks below, which is why they come after this.
        QCoro::waitFor(std::move(older));
        QCOMPARE(_conn->state(), DeviceTcpState::connected);
        // The first two states belong to the older attempt, the last three to the newer. Its
        // timeout adds neither a failed nor a disconnected.
        QCOMPARE(_states, (QList<DeviceTcpState>{DeviceTcpState::authenticating, DeviceTcpState::connecting,
                                                 DeviceTcpState::authenticating, DeviceTcpState::connecting,
                                                 DeviceTcpState::connected}));
        QCOMPARE(_caller.deviceInfoCalls, 1);
        QCOMPARE(currentDeviceProvider().state().sn, kSn);
        QVERIFY(_conn->shellSession() && !_conn->shellSession()->isClosed());
        QVERIFY(_dealer->isConnected());
        QVERIFY(!loggedSince(from, QStringLiteral("[Connection] 获取设备基础信息失败")));
        QCOMPARE(dealerCmds().count(QStringLiteral("get_device_info")), 2);
    }

    // The cable pulled while the sequence waits on each of its steps: the
    // frame disconnects, and the overtaken attempt writes nothing more and
    // leaves nothing open.
    void unplugDuringStep_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("auth") << int(Step::auth);
        QTest::newRow("forward") << int(Step::forward);
        QTest::newRow("dealer connect") << int(Step::dealerConnect);
        QTest::newRow("dealer probe") << int(Step::probe);
        QTest::newRow("device info") << int(Step::deviceInfo);
        QTest::newRow("public info") << int(Step::publicInfo);
        QTest::newRow("os-release") << int(Step::osRelease);
        QTest::newRow("cloud region") << int(Step::cloudRegion);
        QTest::newRow("status wait") << int(Step::statusWait);
        QTest::newRow("takeover question") << int(Step::confirm);
        QTest::newRow("takeover command") << int(Step::bleCommand);
        QTest::newRow("shell settle") << int(Step::shellSettle);
    }

    void unplugDuringStep() {
        QFETCH(int, step);
        const Step st = Step(step);
        auto s = vehicleSpec();
        // os-release is read only when the dealer service is missing.
        if (st == Step::osRelease) s.dealerService = false;
        // Longer than the 15 s allowed further down, so an attempt that sits the wait out instead
        // of being woken fails the clock check.
        if (st == Step::statusWait) _timings.statusPushWait = 20s;
        if (st == Step::confirm || st == Step::bleCommand) _timings.statusPushWait = ConnectionTimings{}.statusPushWait;
        if (st == Step::shellSettle) _timings.shellSettle = 20s;
        plug(s);

        // The length of _states just before disconnect(), so the slice from here on holds exactly
        // what was published after the pull.
        int unpluggedAt = -1;
        bool pulled = false;
        // Plays the frame's reaction to a pulled cable. Some triggers can fire more than once, so
        // only the first counts. Resuming the cloud lets a request that was held back finish. It
        // refers to the two locals above and may therefore run only while this test function does.
        auto unplugNow = [this, &unpluggedAt, &pulled, st] {
            if (pulled) return;
            pulled = true;
            _sim->unplug(kSerial);
            // adb ends what it ran for a device that is gone
            if (st != Step::auth) _sim->release({}, 1);
            unpluggedAt = _states.size();
            _conn->disconnect();
            _cloud.resume();
        };
        // Pulls the cable 100 ms after the adb call with this key has started, which leaves the
        // attempt time to be waiting on it.
        auto onCall = [this, unplugNow](const QString& key) {
            QObject::connect(_sim.get(), &SimVehicle::callStarted, this, [this, key, unplugNow](int id) {
                for (const auto& c : _sim->calls())
                    if (c.id == id && c.key() == key) QTimer::singleShot(100ms, this, unplugNow);
            });
        };
        // Silences the command, so the attempt stays waiting for its reply, and pulls the cable 50
        // ms after the frame arrived. The quotes make the match cover the whole JSON string and
        // not part of a longer name.
        auto onFrame = [this, unplugNow](const QString& cmd) {
            SimDealerAnswer silent;
            silent.noReply = true;
            _sim->setDealerAnswer(cmd, silent);
            QObject::connect(_sim.get(), &SimVehicle::dealerFrameReceived, this,
                             [this, cmd, unplugNow](const QString&, const QByteArray& payload) {
                                 if (payload.contains(("\"" + cmd + "\"").toUtf8()))
                                     QTimer::singleShot(50ms, this, unplugNow);
                             });
        };
        auto pushBleOnInfo = [this] {
            _caller.onDeviceInfo = [this] {
                QTimer::singleShot(20ms, this, [this] { _sim->pushStatus(kSerial, statusWithBle(1)); });
            };
        };

        // Each row makes its step last and ties unplugNow to a sign that the step was reached. The
        // signs differ because the steps leave different traces: an adb call, a dealer frame, a
        // log line or a callback.
        switch (st) {
        case Step::auth:
            _sim->setAnswer(QStringLiteral("shell auth"), SimAdbAnswer::hanging());
            onCall(QStringLiteral("shell auth"));
            break;
        case Step::forward:
            _sim->setAnswer(QStringLiteral("forward tcp:55556 tcp:55556"), SimAdbAnswer::hanging());
            onCall(QStringLiteral("forward tcp:55556 tcp:55556"));
            break;
        case Step::dealerConnect:
            QObject::connect(_sim.get(), &SimVehicle::dealerConnected, this, unplugNow);
            break;
        case Step::probe: onFrame(QStringLiteral("get_speed")); break;
        case Step::deviceInfo: onFrame(QStringLiteral("get_device_info")); break;
        case Step::publicInfo: onFrame(QStringLiteral("get_public_device_info")); break;
        case Step::osRelease:
            _sim->setAnswer(kOsRelease, SimAdbAnswer::hanging());
            onCall(kOsRelease);
            break;
        case Step::cloudRegion:
            _cloud.pause();
            // Replaces the recording sink, so it has to keep appending to _log itself. The plain
            // one is put back right after the attempt, because this one holds unplugNow and with
            // it this function's locals.
            SimpleLogger::setConsoleSink([this, unplugNow](const QString& line) {
                _log << line;
                if (line.contains(kGuardRequest)) QTimer::singleShot(100ms, this, unplugNow);
            });
            break;
        case Step::statusWait:
            _caller.onDeviceInfo = [this, unplugNow] { QTimer::singleShot(100ms, this, unplugNow); };
            break;
        case Step::confirm:
            pushBleOnInfo();
            _caller.confirmAnswer = true;
            // The cable goes while the question is open, and the yes arrives about 100 ms later.
            // That late yes must not lead to a takeover command, which the last check of this test
            // confirms.
            _caller.onConfirm = unplugNow;
            break;
        case Step::bleCommand:
            pushBleOnInfo();
            _caller.confirmAnswer = true;
            onFrame(QStringLiteral("disconnect_ble_connection"));
            break;
        case Step::shellSettle:
            // The key is the bare "shell", the interactive session, not one of the "shell ..."
            // commands before it. The pull lands in the 20 s settle time that follows its start.
            onCall(QStringLiteral("shell"));
            break;
        }

        const int from = _log.size();
        QElapsedTimer clock;
        clock.start();
        connectAndWait();
        SimpleLogger::setConsoleSink([this](const QString& line) { _log << line; });

        // Guards against a row that passes without testing anything because its trigger did not
        // fire.
        QVERIFY(pulled);
        // Waits on our own clock end at once instead of running out.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(_conn->state(), DeviceTcpState::disconnected);
        // Exactly one state after the pull, the one from disconnect(). Anything more would have
        // been written by the overtaken attempt.
        QCOMPARE(_states.mid(unpluggedAt), QList<DeviceTcpState>{DeviceTcpState::disconnected});
        QVERIFY(!_conn->serial());
        QVERIFY(!authFailureReasonProvider().state());
        verifySessionEmpty();
        verifyNothingOpen();
        QVERIFY(!loggedSince(from, QStringLiteral("连接完成")));
        QVERIFY(!loggedSince(from, QStringLiteral("[Connection] 连接流程异常")));
        QVERIFY(!loggedSince(from, QStringLiteral("[Connection] 认证失败")));
        // In the takeover command row the frame had left before the cable was pulled, so it is the
        // one row where it may appear.
        QVERIFY(!dealerCmds().contains(QStringLiteral("disconnect_ble_connection")) || st == Step::bleCommand);
    }

    // The run's whole log never holds the code.
    void cleanupTestCase() {
        // The sink captures this fixture and appends to the list walked below, so it is taken off
        // first.
        SimpleLogger::setConsoleSink({});
        // An empty log would let the search for the code pass without having looked at anything.
        QVERIFY(!_log.isEmpty());
        for (const QString& line : _log) QVERIFY2(!line.contains(kCode), qPrintable(line));
        _zuv.reset();
        _authService.reset();
    }
};

// Timers, sockets and child processes need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_Connection.moc"
