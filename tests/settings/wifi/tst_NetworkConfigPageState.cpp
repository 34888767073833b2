// The Wi-Fi tab's state against the simulated vehicle: its journal is the
// witness, the dialogs are answered by a script, the waits are shortened.
#include "VehicleLinkFixture.h"

#include "core/Paths.h"
#include "device/DeviceDetailNotifier.h"
#include "settings/wifi/NetworkConfigPageState.h"

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The product's wait for the vehicle's change, cut short for the rows that
// let it run out; a join that succeeds waits with patientWait(), since its
// round trips to the vehicle may take seconds on a loaded machine.
constexpr auto kWait = 1000ms;
// An upper bound that a successful join never uses up. The tests also assert that less time
// passed, so a join that ended only by timeout can't pass as a success.
constexpr auto kLongWait = 60000ms;
constexpr auto kPause = 80ms;
// Stands in for the pause between an empty scan and its repeat. The test of the two scans measures
// this gap on the vehicle's side.
constexpr auto kRetry = 400ms;
// How long the simulated vehicle takes to join. It serves as the least time a proven join may
// take, and half of it places a push in the middle of the wait.
constexpr int kJoinDelayMs = 250;

// Answers the state's questions from queues and records what was asked and shown. Each question
// takes the first entry of its queue, and an empty queue answers like a cancelled dialog, so a
// test without a script sends nothing.
struct ScriptedPrompts : NetworkConfigPrompts {
    QList<std::optional<QString>> passwords;
    QList<std::optional<std::pair<QString, QString>>> manual;
    QList<bool> confirms;
    // Holds the questions in the order they came, each with its SSID where it has one. An empty
    // list proves that no dialog was opened.
    QStringList asked;
    QStringList success;
    QStringList errors;
    // A password question kept open until release().
    bool holdPassword = false;
    NotifierBase released;
    // Resumes only a question that is already waiting. A release sent before askPassword() has
    // reached its co_await would be lost.
    void release() { emit released.changed(); }

    QCoro::Task<std::optional<QString>> askPassword(QString ssid) override {
        asked << QStringLiteral("password:") + ssid;
        if (holdPassword) {
            // Cleared before waiting, so only one question is held and a later one would be
            // answered at once.
            holdPassword = false;
            co_await qCoro(&released, &NotifierBase::changed);
        }
        // The answer is taken from the queue after the release, not when the question was asked.
        co_return passwords.isEmpty() ? std::nullopt : passwords.takeFirst();
    }
    QCoro::Task<std::optional<std::pair<QString, QString>>> askManualNetwork() override {
        asked << QStringLiteral("manual");
        co_return manual.isEmpty() ? std::nullopt : manual.takeFirst();
    }
    QCoro::Task<bool> confirmDelete(QString ssid) override {
        asked << QStringLiteral("delete:") + ssid;
        // The empty check comes first because takeFirst() needs an element. Without a scripted
        // answer the deletion is refused.
        co_return !confirms.isEmpty() && confirms.takeFirst();
    }
    void showSuccess(QString text) override { success << text; }
    void showError(QString text) override { errors << text; }
};

// Builds a scripted reply to one request. Without data it carries an empty object, which is how
// noListIsAnEmptyScan() gets a successful reply that has no list.
SimDealerAnswer answer(qint64 code, const QString& msg, Json data = Json::object()) {
    SimDealerAnswer a;
    a.code = code;
    a.msg = msg;
    a.data = std::move(data);
    a.times = 1;
    return a;
}

// Matched as whole English texts, which is why init() sets the locale before each test.
const QString kSent = QStringLiteral("Command sent. Waiting for device to join %1...");
const QString kConnected = QStringLiteral("Wi-Fi connected!");
const QString kFailed = QStringLiteral("Failed: wrong password or network unavailable");

} // namespace

// Most tests follow one path: link() brings the simulated vehicle to a known network, state()
// builds the object under test, and a task is run to its end. The result is then compared in three
// places: the prompts' records, the vehicle's own settings and frames, and the captured log.
class TestNetworkConfigPageState : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;
    // The page state works on these prompts by reference, so they have to outlive each state made
    // by state().
    std::unique_ptr<ScriptedPrompts> prompts;
    // Each override lasts as long as its object. A test's own longer wait is a local, so it ends
    // before cleanup() resets these.
    std::unique_ptr<ValueOverride<std::chrono::milliseconds>> wait, pause, retry;

    // pushes false: the vehicle never pushes; firstPush false: it may, but has not yet.
    void link(bool pushes = true, bool firstPush = true) {
        SimVehicleSpec v = r->vehicle();
        // Turns off the periodic status, so that a push comes from a change or from pushStatus().
        // Otherwise the network type could arrive before a test wants it.
        v.notifyIntervalMs = 0;
        v.pushesStatus = pushes;
        r->sim->plug(v);
        wifi(Json{{"scan_delay_ms", 50}, {"join_delay_ms", kJoinDelayMs}, {"drop_delay_ms", 200}});
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
        // The device details must be loaded before a network type can be read from them, and
        // type() returns -1 until then.
        QVERIFY(QTest::qWaitFor([] { return deviceDetailProvider(kDemoSerial).state().info.has_value(); }, 5000));
        if (pushes && firstPush) {
            r->sim->pushStatus(kDemoSerial);
            QVERIFY(typeBecomes(3));
        }
    }
    // Changes only the keys given and leaves the rest. Setting connected to null, for example,
    // keeps the known networks and the delays set in link().
    void wifi(const Json& values) { r->sim->settings(kDemoSerial)->preset("wifi", values); }
    // What the simulated vehicle itself holds, as opposed to what the page state believes. A
    // failed join has to leave it unchanged.
    Json world() const { return r->sim->settings(kDemoSerial)->snapshot()["wifi"]; }
    // Gives -1 before the first status. The tests meet 3 on Wi-Fi with cellular present, 2 on
    // cellular alone, 1 on Wi-Fi without cellular and 0 with neither.
    static qint64 type() {
        const DeviceDetailState& s = deviceDetailProvider(kDemoSerial).state();
        return s.info && s.info->status() ? s.info->status()->networkType : -1;
    }
    static bool typeBecomes(qint64 t) { return QTest::qWaitFor([t] { return type() == t; }, 5000); }
    // Keeps the order in which the vehicle received the commands. The join command is matched by
    // its full name because it doesn't contain "wifi", and frames without a cmd are dropped.
    QStringList wifiCommands() const {
        QStringList cmds;
        for (const SimDealerFrame& f : r->sim->dealerFrames()) {
            const QString cmd = QString::fromStdString(f.message.value("cmd", std::string()));
            if (cmd.contains(QLatin1String("wifi")) || cmd == QLatin1String("start_config_network")) cmds << cmd;
        }
        return cmds;
    }
    QList<SimDealerFrame> frames(const char* cmd) const { return r->sim->dealerFramesWithCmd(QString::fromLatin1(cmd)); }
    std::unique_ptr<NetworkConfigPageState> state() { return std::make_unique<NetworkConfigPageState>(kDemoSerial, *prompts); }
    // Keeps order and duplicates, since two networks may share a name: the demo list has
    // Office-WPA twice.
    static QStringList ssids(const NetworkConfigPageState& s) {
        QStringList out;
        for (const WifiNetwork& n : s.networks()) out << n.ssid;
        return out;
    }
    // A join that ends well ends on the vehicle's change, long before this wait runs out.
    static ValueOverride<std::chrono::milliseconds> patientWait() {
        // The caller must keep the result in a named local. The longer wait holds only while that
        // object lives, so a discarded result would change nothing.
        return {NetworkConfigPageState::timings().networkWait, kLongWait};
    }
    // Counts the log line that marks a wait as timed out. The count runs on through a test, so
    // callers take it before the join and compare afterwards.
    int waitsRanOut() const { return r->capture.count("[NetworkConfig] 等待网络状态超时"); }
    // Runs the join and returns how long it took, in ms.
    qint64 timed(QCoro::Task<void> task) {
        QElapsedTimer t;
        t.start();
        // QCoro coroutines run up to their first suspension when called, so the task is already
        // under way here. waitFor() spins the event loop, which lets timers and pushes through
        // meanwhile.
        QCoro::waitFor(std::move(task));
        return t.elapsed();
    }

private slots:
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        prompts = std::make_unique<ScriptedPrompts>();
        wait = std::make_unique<ValueOverride<std::chrono::milliseconds>>(NetworkConfigPageState::timings().networkWait, kWait);
        pause = std::make_unique<ValueOverride<std::chrono::milliseconds>>(NetworkConfigPageState::timings().pollPause, kPause);
        retry = std::make_unique<ValueOverride<std::chrono::milliseconds>>(NetworkConfigPageState::timings().emptyScanRetry, kRetry);
        QCoro::waitFor(localeProvider().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")}));
    }
    void cleanup() {
        // The link and the vehicle go first, while the shortened times still apply. Nothing of
        // this test then runs on with the normal waits.
        r.reset();
        wait.reset();
        pause.reset();
        retry.reset();
    }

    void startReadsTheSavedNetworksThenScans() {
        link();
        auto s = state();
        QCoro::waitFor(s->start());
        // The scan may still be running when start() returns. Not scanning alone is also true
        // before a scan begins, so the list must be filled too.
        QVERIFY(QTest::qWaitFor([&] { return !s->isScanning() && !s->networks().isEmpty(); }, 5000));
        QCOMPARE(wifiCommands(), (QStringList{"get_saved_wifi_list", "scan_wifi"}));
        QCOMPARE(s->connectedSsid(), std::optional<QString>("Workshop-2G"));
        QCOMPARE(ssids(*s), (QStringList{"Workshop-2G", "Dravenly-Demo", "Office-WPA", "Office-WPA", "Warehouse-WPA3",
                                         "Far-Router", "Basement", "Workshop-5G", "Guest-Open", "Corp-Enterprise",
                                         "Mystery-AP"}));
        QVERIFY(r->capture.has("[NetworkConfig] 当前已连接 SSID: Workshop-2G"));
        QVERIFY(r->capture.has("[NetworkConfig] 扫描到 11 个网络"));
        QVERIFY(!s->isLoadingSaved());
    }

    void joinFrom4GWaitsForWifi() {
        link();
        wifi(Json{{"connected", nullptr}});
        // The vehicle's drop to cellular must have arrived before the join starts. Otherwise the
        // old type 3 would look like a successful join.
        QVERIFY(typeBecomes(2));
        auto s = state();
        prompts->passwords = {QStringLiteral("demo-wifi-2024")};
        const int ranOut = waitsRanOut();
        const auto patient = patientWait();
        const qint64 took = timed(s->connect(QStringLiteral("Dravenly-Demo"), false));
        QCOMPARE(prompts->asked, QStringList{"password:Dravenly-Demo"});
        QCOMPARE(prompts->success, (QStringList{kSent.arg("Dravenly-Demo"), kConnected}));
        QVERIFY(prompts->errors.isEmpty());
        // The lower bound shows that success was not announced before the vehicle had joined, and
        // the upper one that the wait did not have to run out.
        QVERIFY2(took >= kJoinDelayMs && took < kLongWait.count(), qPrintable(QString::number(took)));
        QCOMPARE(waitsRanOut(), ranOut);
        const Json sent = frames("start_config_network").value(0).message["data"];
        QCOMPARE(sent, (Json{{"ssid", "Dravenly-Demo"}, {"password", "demo-wifi-2024"}}));
        QVERIFY(!s->busySsid());
        QVERIFY(!s->isConfiguring());
        // The saved networks are read once more and name the new one.
        QVERIFY(
            QTest::qWaitFor([&] { return s->connectedSsid() == QStringLiteral("Dravenly-Demo"); }, outcomewait::kMs));
        QVERIFY(r->capture.has("[NetworkConfig] 配网指令已发送: Dravenly-Demo (code=0)"));
        // The wait writes one line per round with the type it sees. Type 2 and later type 3 show
        // that it watched the change happen.
        QVERIFY(r->capture.has("[NetworkConfig] 等待网络状态变化，network_type=2"));
        QVERIFY(r->capture.has("[NetworkConfig] 等待网络状态变化，network_type=3"));
    }

    void wrongPasswordFrom4GFailsAtTheWaitsEnd() {
        link();
        wifi(Json{{"connected", nullptr}});
        QVERIFY(typeBecomes(2));
        auto s = state();
        prompts->passwords = {QStringLiteral("not-it")};
        const qint64 took = timed(s->connect(QStringLiteral("Dravenly-Demo"), false));
        // The vehicle accepts the command before it tries the password. The user therefore first
        // reads that it was sent, and the failure shows only when the wait ends.
        QCOMPARE(prompts->success, QStringList{kSent.arg("Dravenly-Demo")});
        QCOMPARE(prompts->errors, QStringList{kFailed});
        QVERIFY2(took >= kWait.count(), qPrintable(QString::number(took)));
        QVERIFY(r->capture.has("[NetworkConfig] 等待网络状态超时"));
        // The vehicle never left cellular, so the failure notice matches its real state.
        QCOMPARE(world()["connected"], Json());
        QCOMPARE(type(), 2);
    }

    // On network A the type already says Wi-Fi: only the saved networks naming B prove the join.
    void joinOnWifiNeedsTheSavedNetworksAsProof() {
        link();
        auto s = state();
        // One entry for each of the two joins below: the first is refused by the network, the
        // second works.
        prompts->passwords = {QStringLiteral("wrong"), QStringLiteral("demo-wifi-2024")};
        qint64 took = timed(s->connect(QStringLiteral("Dravenly-Demo"), false));
        QCOMPARE(prompts->errors, QStringList{kFailed});
        QVERIFY2(took >= kWait.count(), qPrintable(QString::number(took)));
        QCOMPARE(s->connectedSsid(), std::optional<QString>("Workshop-2G"));
        QCOMPARE(world()["connected"], Json("Workshop-2G"));

        prompts->success.clear();
        prompts->errors.clear();
        const int ranOut = waitsRanOut();
        const auto patient = patientWait();
        // Taken before the join so that the single new line at the end can be told from those the
        // failed attempt wrote.
        const int linesBefore = r->capture.count("[NetworkConfig] 当前已连接 SSID:");
        // The wait's reads leave the card alone: no spinner for its refresh button, the old network shown.
        QList<std::optional<QString>> shown;
        bool loading = false;
        connect(s.get(), &NetworkConfigPageState::changed, this, [&] {
            loading = loading || s->isLoadingSaved();
            // Notes a value only when it differs from the last one, so the list is the sequence of
            // networks the card showed.
            if (shown.isEmpty() || shown.last() != s->connectedSsid()) shown << s->connectedSsid();
        });
        took = timed(s->connect(QStringLiteral("Dravenly-Demo"), false));
        // The lambda refers to locals that are destroyed before the state, so it is detached as
        // soon as the join is over.
        disconnect(s.get(), &NetworkConfigPageState::changed, this, nullptr);
        QCOMPARE(prompts->success, (QStringList{kSent.arg("Dravenly-Demo"), kConnected}));
        QVERIFY(prompts->errors.isEmpty());
        QVERIFY2(took >= kJoinDelayMs && took < kLongWait.count(), qPrintable(QString::number(took)));
        QCOMPARE(waitsRanOut(), ranOut);
        QCOMPARE(s->connectedSsid(), std::optional<QString>("Dravenly-Demo"));
        QVERIFY(!loading);
        QCOMPARE(shown.first(), std::optional<QString>("Workshop-2G"));
        QCOMPARE(shown.last(), std::optional<QString>("Dravenly-Demo"));
        // Each round of the wait writes the wait's line; the network is logged once, when proven.
        QVERIFY(r->capture.count("[NetworkConfig] 等待网络状态变化，network_type=") >= 1);
        QCOMPARE(r->capture.count("[NetworkConfig] 当前已连接 SSID:"), linesBefore + 1);
        QVERIFY(r->capture.has("[NetworkConfig] 当前已连接 SSID: Dravenly-Demo"));
    }

    // Already on the network it joins, the vehicle is connected to it before
    // the command: only seeing it leave and come back proves the password.
    void joiningTheCurrentNetworkNeedsProofFromAfterTheCommand() {
        link();
        auto s = state();
        // The state now knows Workshop-2G as the connected network, so the join below is knowingly
        // one to the current network.
        QCoro::waitFor(s->loadSaved());
        QCOMPARE(s->connectedSsid(), std::optional<QString>("Workshop-2G"));
        prompts->passwords = {QStringLiteral("wrong"), QStringLiteral("workshop-2g-key")};
        qint64 took = timed(s->connect(QStringLiteral("Workshop-2G"), false));
        QCOMPARE(prompts->success, QStringList{kSent.arg("Workshop-2G")});
        QCOMPARE(prompts->errors, QStringList{kFailed});
        QVERIFY2(took >= kWait.count(), qPrintable(QString::number(took)));
        // After the wrong password the vehicle is still on Workshop-2G. Finding that name in the
        // saved networks would look like success, yet the join above had to fail.
        QCOMPARE(world()["connected"], Json("Workshop-2G"));

        prompts->success.clear();
        prompts->errors.clear();
        const int ranOut = waitsRanOut();
        const auto patient = patientWait();
        took = timed(s->connect(QStringLiteral("Workshop-2G"), false));
        QCOMPARE(prompts->success, (QStringList{kSent.arg("Workshop-2G"), kConnected}));
        QVERIFY(prompts->errors.isEmpty());
        QVERIFY2(took >= kJoinDelayMs && took < kLongWait.count(), qPrintable(QString::number(took)));
        QCOMPARE(waitsRanOut(), ranOut);
        QCOMPARE(s->connectedSsid(), std::optional<QString>("Workshop-2G"));
    }

    // An SSID is the vehicle's text: logged as it stands on one line, never read as a placeholder.
    void anSsidIsLoggedAsWritten() {
        link();
        // Holds two placeholder marks, tags and a line break. Filling texts with chained arg()
        // calls would replace the %2 inside the name.
        const QString odd = QStringLiteral("%1<b>x</b>\n%2");
        Json networks = world()["networks"];
        // The network is added to a copy of the vehicle's list and the whole list is written back,
        // so the existing networks stay.
        networks.push_back(Json{{"ssid", odd.toStdString()}, {"bssid", "a4:2b:b0:11:22:ff"}, {"auth_type", 3},
                                {"rssi", -50}, {"freq", 2412}, {"password", "odd-key"}});
        wifi(Json{{"networks", networks}});
        auto s = state();
        prompts->passwords = {QStringLiteral("odd-key")};
        const auto patient = patientWait();
        QCoro::waitFor(s->connect(odd, false));
        QCOMPARE(prompts->success, (QStringList{QStringLiteral("Command sent. Waiting for device to join %1<b>x</b>\n%2..."),
                                                kConnected}));
        // The log shows the line break as a backslash and an n to stay on one line, while the
        // notice above keeps the real one.
        QVERIFY(r->capture.has("[NetworkConfig] 配网指令已发送: %1<b>x</b>\\n%2 (code=0)"));
        QVERIFY(QTest::qWaitFor([&] { return r->capture.has("[NetworkConfig] 当前已连接 SSID: %1<b>x</b>\\n%2"); },
                                outcomewait::kMs));
        QCOMPARE(frames("start_config_network").value(0).message["data"]["ssid"], Json(odd.toStdString()));
    }

    void joinReplies_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QStringList>("success");
        QTest::addColumn<QStringList>("errors");
        const QString timeout = QStringLiteral("Timeout: device could not connect in time");
        const QString unsupported = QStringLiteral("Network type not supported (e.g. enterprise network)");
        // -3 is treated like an accepted command: the sent notice appears and the wait begins. The
        // scripted reply makes no vehicle join, so that wait runs out and gives the failure text.
        QTest::newRow("-3 counts as sent") << -3 << "wifi config failed" << QStringList{kSent.arg("Dravenly-Demo")}
                                           << QStringList{kFailed};
        // Here the code alone decides, since the message is empty.
        QTest::newRow("-4") << -4 << "" << QStringList{} << QStringList{timeout};
        QTest::newRow("1 not supported") << 1 << "not supported" << QStringList{} << QStringList{unsupported};
        QTest::newRow("-5 timeout") << -5 << "timeout" << QStringList{} << QStringList{timeout};
        // A code with no text of its own gets the general failure with the code appended.
        QTest::newRow("7 empty") << 7 << "" << QStringList{} << QStringList{kFailed + " (code=7)"};
    }
    void joinReplies() {
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(QStringList, success);
        QFETCH(QStringList, errors);
        link();
        wifi(Json{{"connected", nullptr}});
        QVERIFY(typeBecomes(2));
        r->sim->setDealerAnswer(QStringLiteral("start_config_network"), answer(code, msg));
        auto s = state();
        prompts->passwords = {QStringLiteral("demo-wifi-2024")};
        QCoro::waitFor(s->connect(QStringLiteral("Dravenly-Demo"), false));
        QCOMPARE(prompts->success, success);
        QCOMPARE(prompts->errors, errors);
        // Only the -3 row passes as sent, so it is the only one without the log line for a refused
        // command.
        QCOMPARE(r->capture.has("[NetworkConfig] 配网失败"), code != -3);
        QVERIFY(!s->isConfiguring());
        QVERIFY(!s->busySsid());
    }

    void theVehicleRefusesAnEnterpriseNetwork() {
        link();
        auto s = state();
        // With true as the second argument no password is asked for, and the command goes out with
        // an empty one.
        QCoro::waitFor(s->connect(QStringLiteral("Corp-Enterprise"), true));
        QCOMPARE(prompts->errors, QStringList{"Network type not supported (e.g. enterprise network)"});
        QVERIFY(prompts->asked.isEmpty());
        // The frame shows that the refusal came from the vehicle's reply and was not decided
        // before sending.
        QCOMPARE(frames("start_config_network").value(0).message["data"], (Json{{"ssid", "Corp-Enterprise"}, {"password", ""}}));
    }

    // Before the first status the vehicle may be on Wi-Fi already: the saved
    // networks, not the first pushed type, prove the join. A push arriving
    // during the wait (type 3 of the network it never left) proves nothing.
    void beforeTheFirstStatusTheSavedNetworksProveTheJoin_data() {
        QTest::addColumn<bool>("pushes");
        QTest::addColumn<bool>("readSavedFirst");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("notice");
        QTest::newRow("current network, wrong password, list read") << true << true << "Workshop-2G" << "wrong" << kFailed;
        // Without a saved list read beforehand, the state doesn't know that the vehicle is already
        // on this network. The wrong password must still be noticed.
        QTest::newRow("current network, wrong password, nothing read") << true << false << "Workshop-2G" << "wrong" << kFailed;
        QTest::newRow("current network, right password") << true << true << "Workshop-2G" << "workshop-2g-key" << kConnected;
        // The type stays unknown for the whole join here, so the saved networks are the only
        // possible proof.
        QTest::newRow("never a push, another network") << false << false << "Dravenly-Demo" << "demo-wifi-2024" << kConnected;
        QTest::newRow("never a push, wrong password") << false << false << "Dravenly-Demo" << "wrong" << kFailed;
    }
    void beforeTheFirstStatusTheSavedNetworksProveTheJoin() {
        QFETCH(bool, pushes);
        QFETCH(bool, readSavedFirst);
        QFETCH(QString, ssid);
        QFETCH(QString, password);
        QFETCH(QString, notice);
        link(pushes, false);
        // Confirms the starting point: the link is up, but no status has arrived yet.
        QCOMPARE(type(), -1);
        auto s = state();
        if (readSavedFirst) {
            QCoro::waitFor(s->loadSaved());
            QCOMPARE(s->connectedSsid(), std::optional<QString>("Workshop-2G"));
        }
        prompts->passwords = {password};
        // The first push comes while the join waits.
        QTimer first;
        first.setSingleShot(true);
        connect(&first, &QTimer::timeout, this, [this] { r->sim->pushStatus(kDemoSerial); });
        // After 125 ms the push falls inside the wait and before the 250 ms the vehicle needs to
        // join. It reports type 3 too early to count as proof.
        if (pushes) first.start(kJoinDelayMs / 2);
        std::optional<ValueOverride<std::chrono::milliseconds>> patient;
        // Only rows that expect success get the long wait. The others have to let the wait run
        // out, which would take 60 seconds each.
        if (notice == kConnected) patient.emplace(NetworkConfigPageState::timings().networkWait, kLongWait);
        QCoro::waitFor(s->connect(ssid, false));
        QCOMPARE(prompts->success, notice == kConnected ? (QStringList{kSent.arg(ssid), kConnected}) : QStringList{kSent.arg(ssid)});
        QCOMPARE(prompts->errors, notice == kFailed ? QStringList{kFailed} : QStringList{});
        if (pushes) QCOMPARE(type(), 3);
        // The vehicle's own settings confirm the notice: it has moved to the new network only if
        // the join was reported as successful.
        QCOMPARE(world()["connected"], Json(notice == kConnected ? ssid.toStdString() : "Workshop-2G"));
    }

    void aCancelledDialogSendsNothing() {
        link();
        auto s = state();
        // No password is scripted, so the dialog comes back as cancelled. The question was asked,
        // but the state is idle again and nothing was sent.
        QCoro::waitFor(s->connect(QStringLiteral("Dravenly-Demo"), false));
        QCOMPARE(prompts->asked, QStringList{"password:Dravenly-Demo"});
        QVERIFY(!s->isConfiguring());
        QCoro::waitFor(s->connectManually());
        QVERIFY(frames("start_config_network").isEmpty());
        QVERIFY(prompts->success.isEmpty() && prompts->errors.isEmpty());
    }

    void aJoinDuringAJoinDoesNothing() {
        link();
        auto s = state();
        // Keeps the first join open at its password question, so the two calls below are certain
        // to meet a join in progress.
        prompts->holdPassword = true;
        prompts->passwords = {QStringLiteral("demo-wifi-2024")};
        prompts->manual = {std::make_pair(QStringLiteral("Office-WPA"), QStringLiteral("office-wpa-key"))};
        QCoro::Task<void> first = s->connect(QStringLiteral("Dravenly-Demo"), false);
        QVERIFY(s->isConfiguring());
        QVERIFY(!s->busySsid()); // not before the password is known
        // Returns at once without asking. The list of questions below has no entry for
        // Workshop-2G.
        QCoro::waitFor(s->connect(QStringLiteral("Workshop-2G"), false));
        QCoro::waitFor(s->connectManually()); // the dialog opens, its join starts nothing
        QCOMPARE(prompts->asked, (QStringList{"password:Dravenly-Demo", "manual"}));
        prompts->release();
        QCoro::waitFor(std::move(first));
        const QList<SimDealerFrame> sent = frames("start_config_network");
        // One frame in all: neither the second join nor the manual one was queued to run after the
        // first.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message["data"]["ssid"], Json("Dravenly-Demo"));
    }

    void manualConnect_data() {
        QTest::addColumn<QString>("password");
        // An empty password from the manual dialog is sent as it is, as for an open network, and
        // doesn't lead to a second question.
        QTest::newRow("empty: no question") << "";
        // Spaces at the ends and in between are part of the password and must reach the vehicle
        // untrimmed.
        QTest::newRow("typed: as typed") << " p a s s ";
    }
    void manualConnect() {
        QFETCH(QString, password);
        link();
        auto s = state();
        prompts->manual = {std::make_pair(QStringLiteral("Hidden Net"), password)};
        QCoro::waitFor(s->connectManually());
        QCOMPARE(prompts->asked, QStringList{"manual"});
        QCOMPARE(frames("start_config_network").value(0).message["data"],
                 (Json{{"ssid", "Hidden Net"}, {"password", password.toStdString()}}));
        // A network the vehicle does not see: sent, never joined.
        QCOMPARE(prompts->errors, QStringList{kFailed});
    }

    void scanFailuresRestoreTheList_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("shown");
        QTest::newRow("error reply") << 5 << "{}" << "Wi-Fi scan failed: code=5 busy";
        // From here on the reply's code is 0, so the failure comes from reading the list: a field
        // of the wrong type fails the whole scan instead of dropping one entry.
        QTest::newRow("rssi a text") << 0 << R"({"wifi_list":[{"ssid":"A","rssi":"x"}]})"
                                     << "Wi-Fi scan failed: JSON key \"rssi\": expected integer, got string";
        QTest::newRow("bssid a number") << 0 << R"({"wifi_list":[{"ssid":"A","bssid":5}]})"
                                        << "Wi-Fi scan failed: JSON key \"bssid\": expected string, got integer";
        QTest::newRow("list an object") << 0 << R"({"wifi_list":{"ssid":"A"}})"
                                        << "Wi-Fi scan failed: JSON key \"wifi_list\": expected array, got object";
    }
    void scanFailuresRestoreTheList() {
        QFETCH(int, code);
        QFETCH(QString, data);
        QFETCH(QString, shown);
        link();
        auto s = state();
        // A first scan that works fills the list. A running scan shows an empty list, so the
        // failing one has to bring these networks back.
        QCoro::waitFor(s->scan());
        const QStringList before = ssids(*s);
        QCOMPARE(before.size(), 11);
        r->sim->setDealerAnswer(QStringLiteral("scan_wifi"), answer(code, "busy", json::parse(data.toUtf8())));
        QCoro::waitFor(s->scan());
        QCOMPARE(ssids(*s), before);
        QCOMPARE(prompts->errors, QStringList{shown});
        QVERIFY(r->capture.has("[NetworkConfig] WiFi 扫描失败"));
        QVERIFY(!s->isScanning());
    }

    void aScanWhileScanningDoesNothing() {
        link();
        // Longer than the 50 ms from link(), so that the first scan is surely still running when
        // the second is asked for.
        wifi(Json{{"scan_delay_ms", 300}});
        auto s = state();
        QCoro::Task<void> first = s->scan();
        QVERIFY(s->isScanning());
        // The old results are cleared when the scan starts, not when its reply arrives.
        QVERIFY(s->networks().isEmpty());
        QCoro::waitFor(s->scan());
        QCoro::waitFor(std::move(first));
        QCOMPARE(frames("scan_wifi").size(), 1);
    }

    void noListIsAnEmptyScan() {
        link();
        // Success without a wifi_list key counts as zero networks found, not as an error.
        r->sim->setDealerAnswer(QStringLiteral("scan_wifi"), answer(0, "success"));
        auto s = state();
        QCoro::waitFor(s->scan());
        QVERIFY(s->networks().isEmpty());
        QVERIFY(r->capture.has("[NetworkConfig] 扫描到 0 个网络"));
        QVERIFY(prompts->errors.isEmpty());
    }

    void removeWithoutAConnectedNetworkStopsAfterTheRead() {
        link();
        wifi(Json{{"connected", nullptr}});
        auto s = state();
        // Called without a name, deleteSaved() looks up the connected network in the saved list.
        // With none connected it stops there, before the question and the command.
        QCoro::waitFor(s->deleteSaved(QString()));
        QCOMPARE(wifiCommands(), QStringList{"get_saved_wifi_list"});
        QVERIFY(prompts->asked.isEmpty());
        QVERIFY(r->capture.has("[NetworkConfig] 当前已连接 SSID: null"));
    }

    // Without cellular the vehicle drops to type 0; both scans come back empty.
    void removeWaitsForNoNetworkThenScansTwiceWhenEmpty() {
        link();
        // Three empty scans are more than the state may use. A wrongly repeated retry would again
        // find nothing and show up as a third scan.
        wifi(Json{{"cellular", false}, {"empty_scans", 3}});
        QVERIFY(typeBecomes(1));
        auto s = state();
        prompts->confirms = {true};
        QCoro::waitFor(s->deleteSaved(QString()));
        QCOMPARE(prompts->asked, QStringList{"delete:Workshop-2G"});
        QCOMPARE(prompts->success, QStringList{"Network removed: Workshop-2G"});
        QVERIFY(!s->connectedSsid());
        QVERIFY(!s->busySsid());
        QCOMPARE(type(), 0);
        QVERIFY(QTest::qWaitFor([&] { return frames("scan_wifi").size() == 2 && !s->isScanning(); }, 5000));
        const QList<SimDealerFrame> scans = frames("scan_wifi");
        // Measured with the vehicle's own times: the second scan must come at least 400 ms after
        // the first.
        QVERIFY(scans[1].timeMs - scans[0].timeMs >= kRetry.count());
        // Waits longer than one more retry would take, so that a third scan would have been seen
        // by the count below.
        QTest::qWait(int(kRetry.count()) + 200);
        QCOMPARE(frames("scan_wifi").size(), 2);
        QCOMPARE(wifiCommands().mid(0, 2), (QStringList{"get_saved_wifi_list", "delete_saved_wifi"}));
        QVERIFY(r->capture.has("[NetworkConfig] 删除网络: Workshop-2G"));
        // The 3s belongs to the fixed text of the line. The pause in this test is kRetry.
        QCOMPARE(r->capture.count("[NetworkConfig] 扫描结果为空，3s 后重试"), 1);
    }

    void aVehicleStayingOn4GMakesTheWaitRunOut() {
        link();
        auto s = state();
        QCoro::waitFor(s->loadSaved());
        prompts->confirms = {true};
        // With cellular present the vehicle goes to type 2 and never to 0. The wait for no network
        // can't be met, and the scan follows only when it runs out.
        QCoro::waitFor(s->deleteSaved(*s->connectedSsid()));
        QVERIFY(typeBecomes(2));
        QVERIFY(QTest::qWaitFor([&] { return !frames("scan_wifi").isEmpty(); }, 5000));
        // The time between the two frames as the vehicle received them, which covers the whole
        // wait of at least 1000 ms.
        const qint64 waited = frames("scan_wifi")[0].timeMs - frames("delete_saved_wifi")[0].timeMs;
        QVERIFY2(waited >= kWait.count(), qPrintable(QString::number(waited)));
        QVERIFY(r->capture.has("[NetworkConfig] 等待网络状态超时"));
        QVERIFY(QTest::qWaitFor([&] { return !s->isScanning(); }, 5000));
    }

    void removeFailures() {
        link();
        auto s = state();
        // The first deletion is turned down in the dialog and sends nothing. The second is
        // confirmed and then refused by the vehicle.
        prompts->confirms = {false, true};
        QCoro::waitFor(s->deleteSaved(QStringLiteral("Nowhere")));
        QVERIFY(frames("delete_saved_wifi").isEmpty());
        QCoro::waitFor(s->loadSaved());
        QCoro::waitFor(s->deleteSaved(QStringLiteral("Nowhere")));
        QCOMPARE(prompts->errors, QStringList{"Remove failed: code=1 not found"});
        // The refused deletion leaves the connected network as the read before it had set it.
        QCOMPARE(s->connectedSsid(), std::optional<QString>("Workshop-2G"));
        QVERIFY(r->capture.has("[NetworkConfig] 删除失败"));
        // A scan follows only a deletion that worked. The pause gives a wrongly started one time
        // to reach the vehicle.
        QTest::qWait(200);
        QVERIFY(frames("scan_wifi").isEmpty());
    }

    void aReadWithoutTheLinkOnlyWarns() {
        link();
        auto s = state();
        QCoro::waitFor(s->loadSaved());
        connectionProvider().disconnect();
        QCoro::waitFor(s->loadSaved());
        QVERIFY(r->capture.has("[NetworkConfig] 读取已配置网络列表失败: Exception: 未连接到设备"));
        // The failed read keeps the last known network and shows no notice. Only the log tells of
        // it.
        QCOMPARE(s->connectedSsid(), std::optional<QString>("Workshop-2G"));
        QVERIFY(prompts->errors.isEmpty());
    }

    void aStateThatGoesAwayStopsQuietly() {
        link();
        auto s = state();
        wifi(Json{{"scan_delay_ms", 300}});
        QCoro::Task<void> scanning = s->scan();
        // Both tasks are now suspended, the scan for its 300 ms and the deletion at its read of
        // the saved networks.
        QCoro::Task<void> removing = s->deleteSaved(QString());
        s.reset();
        // The tasks outlive the state and must still come to an end. The deletion must stop before
        // its question, since the state it belongs to is gone.
        QCoro::waitFor(std::move(scanning));
        QCoro::waitFor(std::move(removing));
        QVERIFY(prompts->asked.isEmpty());
        QVERIFY(frames("delete_saved_wifi").isEmpty());
    }

    // The password reaches the vehicle's frame and nothing else: not the log
    // (debug on, file included), not a notice.
    void thePasswordStaysInTheFrame() {
        // The fixture from init() goes before the logger is reset and pointed at a temporary
        // directory. A new one is made once the logger is running again.
        r.reset();
        QTemporaryDir root;
        RootedPaths paths(root.path());
        SimpleLogger::resetForTest();
        SimpleLogger::setPaths(&paths);
        QCoro::waitFor(SimpleLogger::init());
        r = std::make_unique<VehicleLinkFixture>();
        const QString secret = QStringLiteral("S3cret-Wifi-Pa55");
        {
            link();
            wifi(Json{{"connected", nullptr}});
            QVERIFY(typeBecomes(2));
            r->sim->settings(kDemoSerial)->preset(
                "wifi", Json{{"networks", Json::array({Json{{"ssid", "Secret-Net"}, {"auth_type", 3}, {"rssi", -50},
                                                            {"freq", 2412}, {"password", secret.toStdString()}}})}});
            auto s = state();
            // The wrong password contains the right one, so a search for the secret finds either
            // of them.
            prompts->passwords = {secret + "x", secret};
            prompts->manual = {std::make_pair(QStringLiteral("Secret-Net"), secret)};
            QCoro::waitFor(s->connect(QStringLiteral("Secret-Net"), false)); // wrong
            QCoro::waitFor(s->connect(QStringLiteral("Secret-Net"), false)); // joins
            r->sim->setDealerAnswer(QStringLiteral("start_config_network"), answer(7, ""));
            QCoro::waitFor(s->connectManually()); // refused
            // Three successes are two sent notices and one connected. The two errors are the wait
            // that ran out on the wrong password and the refusal with code 7.
            QCOMPARE(prompts->success.size(), 3);
            QCOMPARE(prompts->errors.size(), 2);
            for (const QString& shown : prompts->success + prompts->errors) QVERIFY2(!shown.contains(secret), qPrintable(shown));
            QCOMPARE(r->leakedSecret({secret}), QString());
            int carried = 0;
            for (const SimDealerFrame& f : frames("start_config_network"))
                if (QString::fromUtf8(f.payload).contains(secret)) ++carried;
            // All three commands carried the text, the wrong password included. This also shows
            // that the search would find it where it does appear.
            QCOMPARE(carried, 3);
            // Proves that requests were being logged at all, since an empty log would pass the
            // leak check without meaning anything.
            QVERIFY(r->capture.has("[Dealer] 请求: "));
            // The page state goes before the fixture whose link it uses, and both are gone before
            // the log files are read.
            s.reset();
            r.reset();
        }
        QString files;
        QDirIterator it(SimpleLogger::logDirectorySync(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            files += QString::fromUtf8(f.readAll());
        }
        // The same guard for the files: the join command must be in them, or the missing password
        // would prove nothing.
        QVERIFY(files.contains(QLatin1String("start_config_network")));
        QVERIFY(!files.contains(secret));
        // The logger holds a pointer to the local paths, so it is reset before they go out of
        // scope.
        SimpleLogger::resetForTest();
        r = std::make_unique<VehicleLinkFixture>();
    }
};

QTEST_GUILESS_MAIN(TestNetworkConfigPageState)
#include "tst_NetworkConfigPageState.moc"
