// The device detail state against the simulated vehicle, linked through
// ConnectionNotifier::connect directly. The vehicle's journal (adb calls,
// persistent-shell lines, dealer frames) and the log are the witnesses.
#include "VehicleLinkFixture.h"

#include "core/GuardedTask.h"
#include "device/DeviceDetailNotifier.h"
#include "vehicle/ShellSession.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

const QString kKernelLine = QStringLiteral("uname -r 2>/dev/null || echo \"\"");
const QString kMeminfo = QStringLiteral("shell cat /proc/meminfo");
const QString kTop = QStringLiteral("shell top -n 1 -b | head -n 5");
// A second vehicle, on firmware without the dealer service.
const QString kLegacySerial = QStringLiteral("ZUV-LEG01");
const QString kLegacyCode = QStringLiteral("legacy-code-1");
const auto kPeriod = 150ms;

QCoro::Task<QList<AdbDevice>> brokenDeviceList() {
    throw std::runtime_error("device list broke");
    co_return {};
}

QByteArray statusFrame(Json data) {
    return SimVehicle::frame(json::dump(Json{{"cmd", "notify_status"}, {"data", std::move(data)}}));
}

Json statusWith(int battery, double speed, int network) {
    Json s = SimVehicle::defaultStatus();
    s["battery"] = battery;
    s["speed_ms"] = speed;
    s["network_type"] = network;
    return s;
}

} // namespace

char* toString(DeviceDetailState::Kind k) {
    static const char* const names[] = {"loading", "info", "error"};
    return qstrdup(names[int(k)]);
}

class TestDeviceDetailNotifier : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;

    SimVehicleSpec dealerVehicle() const {
        SimVehicleSpec v = r->vehicle();
        v.notifyIntervalMs = 0; // pushes only when a test sends one
        return v;
    }
    SimVehicleSpec legacyVehicle() const { return r->otherVehicle(kLegacySerial, kLegacyCode); }

    void link(const QString& serial, const QString& code) {
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(serial, code, {}, onInfo));
    }
    void linkDemo() {
        r->sim->plug(dealerVehicle());
        link(kDemoSerial, kDemoCode);
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
    }
    void linkLegacy() {
        r->sim->plug(legacyVehicle());
        link(kLegacySerial, kLegacyCode);
        QCOMPARE(connectionProvider().state(), DeviceTcpState::shellOnly);
    }
    static bool holdsInfo(const DeviceDetailNotifier& n) {
        return QTest::qWaitFor([&] { return n.state().kind == DeviceDetailState::Kind::info; }, 10000);
    }
    static const DeviceDetailInfo& info(const DeviceDetailNotifier& n) { return *n.state().info; }
    // System-load polls of one vehicle so far.
    // Polls named by a connection of that vehicle ("-t", as every call of the
    // link), also one refused because that connection had gone.
    int polls(const QString& serial) const {
        QSet<QString> connections;
        for (const SimAdbCall& c : r->sim->calls())
            if (c.vehicle == serial && c.transportId) connections.insert(QString::number(*c.transportId));
        int n = 0;
        for (const SimAdbCall& c : r->sim->callsWithKey(kMeminfo))
            if (c.args.value(0) == QLatin1String("-t") && connections.contains(c.args.value(1))) ++n;
        return n;
    }
    void push(Json data) { DealerClient::instance().receiveForTest(statusFrame(std::move(data))); }
    int logged(const QString& fragment) const { return r->capture.count(fragment); }
    // A poll child started just before the link went reaches the vehicle
    // later; its tick ends only with the child, so once no task and no adb
    // call is left the count of polls holds.
    bool settle() const {
        return QTest::qWaitFor([this] { return guardedTasksRunning() == 0 && r->sim->runningCalls() == 0; },
                               outcomewait::kMs);
    }

private slots:
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        QVERIFY(r->login());
        // Without the scanner every device list in the journal is the notifiers' own.
        ProviderScope::current().reset(QStringLiteral("adbScanner"));
        deviceDetailOptions().systemInfoPeriod = kPeriod;
    }
    void cleanup() { r.reset(); }

    // Made on a connected link: the device list, then the kernel through the
    // persistent shell, then the time zone; then pushes and the load poll.
    void loadsInOrderThenFollowsPushesAndPolls() {
        linkDemo();
        const qint64 before = r->sim->nowMs();
        DeviceDetailNotifier& n = deviceDetailProvider(kDemoSerial);
        QCOMPARE(&deviceDetailProvider(kDemoSerial), &n);
        QCOMPARE(n.state().kind, DeviceDetailState::Kind::loading);
        QVERIFY(holdsInfo(n));

        const DeviceDetailInfo& i = info(n);
        QCOMPARE(i.sn(), kDemoSn);
        QCOMPARE(i.model(), QStringLiteral("ZUV S1 Pro"));
        QCOMPARE(i.version(), QStringLiteral("2.3.1"));
        QCOMPARE(i.adbModel(), QStringLiteral("ZUV S1 Pro"));
        QCOMPARE(i.kernelVersion(), QStringLiteral("5.10.110-zuv"));
        QCOMPARE(i.timezoneMode(), 1);
        QCOMPARE(i.timezoneOffset(), 28800);
        QCOMPARE(i.timezoneName(), QStringLiteral("Asia/Shanghai"));
        QVERIFY(!i.status());
        QCOMPARE(VehicleSession::instance().tz(), std::optional<QString>(QStringLiteral("Asia/Shanghai")));
        QVERIFY(r->capture.has(QStringLiteral("[DeviceDetail] 时区信息: mode=1 offset=28800 name=Asia/Shanghai")));

        std::optional<qint64> listEnded;
        for (const SimAdbCall& c : r->sim->callsWithKey(QStringLiteral("devices -l")))
            if (c.startedMs >= before && !listEnded) listEnded = c.endedMs;
        std::optional<qint64> kernelTaken;
        for (const SimShellLine& l : r->sim->shellLines())
            if (l.line == kKernelLine) kernelTaken = l.takenMs;
        const auto tz = r->sim->dealerFramesWithCmd(QStringLiteral("get_timezone"));
        QVERIFY(listEnded && kernelTaken);
        QCOMPARE(tz.size(), 1);
        QVERIFY(*listEnded <= *kernelTaken);
        QVERIFY(*kernelTaken <= tz.first().timeMs);

        QVERIFY(n.isListening());
        QCOMPARE(logged(QStringLiteral("[DeviceDetail] 开始监听 notify_status")), 1);
        r->sim->pushStatus(kDemoSerial, statusWith(55, 1.26, 1));
        QTRY_VERIFY(info(n).status().has_value());
        QCOMPARE(info(n).status()->battery, qint64(55));
        QCOMPARE(info(n).kernelVersion(), QStringLiteral("5.10.110-zuv"));
        QCOMPARE(VehicleSession::instance().networkType(), 1);
        QVERIFY(r->capture.has(QStringLiteral("[DeviceDetail] 状态更新: 电量=55% 速度=1.3m/s")));

        QTRY_VERIFY(r->capture.has(
            QStringLiteral("[DeviceDetail] 系统信息: {内存使用率: 41.4% (775M / 1872M), CPU 负载: 正在运行}")));
        QVERIFY(polls(kDemoSerial) >= 1);
    }

    // A refresh keeps the status shown before it; a push while it loads only
    // sets the session's network type.
    void refreshKeepsTheStatusAndDropsPushesWhileLoading() {
        linkDemo();
        DeviceDetailNotifier& n = deviceDetailProvider(kDemoSerial);
        QVERIFY(holdsInfo(n));
        push(statusWith(77, 0.5, 3));
        QCOMPARE(info(n).status()->battery, qint64(77));

        r->sim->holdReplies(kDemoSerial, true);
        auto refresh = n.load();
        QCOMPARE(n.state().kind, DeviceDetailState::Kind::loading);
        QTRY_COMPARE(r->sim->heldCount(kDemoSerial), 1);
        push(statusWith(12, 0.0, 2));
        QCOMPARE(n.state().kind, DeviceDetailState::Kind::loading);
        QCOMPARE(VehicleSession::instance().networkType(), 2);
        r->sim->holdReplies(kDemoSerial, false);
        r->sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(refresh));

        QCOMPARE(n.state().kind, DeviceDetailState::Kind::info);
        QCOMPARE(info(n).status()->battery, qint64(77));
        QCOMPARE(info(n).status()->networkType, qint64(3));
        QCOMPARE(VehicleSession::instance().networkType(), 2);
    }

    // The device list, the kernel and the time zone each fail on their own;
    // the info is stored all the same.
    void eachSourceFailsOnItsOwn() {
        linkDemo();
        DeviceDetailNotifier& n = deviceDetailProvider(kDemoSerial);
        QVERIFY(holdsInfo(n));
        VehicleSession& session = VehicleSession::instance();
        const QString kept = QStringLiteral("Before/Zone");
        const QString failed = QStringLiteral("[DeviceDetail] 获取时区信息失败（可忽略）: ");

        struct Case {
            const char* name;
            SimDealerAnswer answer;
            int mode, offset;
            QString zone;
            std::optional<QString> sessionZone;
            QString line; // the one line of the load about the time zone; empty: none
        };
        const auto answer = [](qint64 code, Json data, bool noReply = false) {
            SimDealerAnswer a;
            a.code = code;
            a.data = std::move(data);
            a.noReply = noReply;
            a.times = 1;
            return a;
        };
        const QList<Case> cases{
            {"code 0, empty data", answer(0, Json::object()), -1, 0, QString(), std::nullopt,
             QStringLiteral("[DeviceDetail] 时区信息: mode=-1 offset=0 name=")},
            {"code 0, other zone", answer(0, Json{{"timezone_name", "Europe/Berlin"}, {"mode", 0}, {"timezone_offset", -3600}}),
             0, -3600, QStringLiteral("Europe/Berlin"), QStringLiteral("Europe/Berlin"),
             QStringLiteral("[DeviceDetail] 时区信息: mode=0 offset=-3600 name=Europe/Berlin")},
            {"numbers beyond an int", answer(0, Json{{"mode", 4294967296LL}, {"timezone_offset", 4294967296LL + 3600}}),
             -1, 0, QString(), std::nullopt, QStringLiteral("[DeviceDetail] 时区信息: mode=-1 offset=0 name=")},
            {"name across lines", answer(0, Json{{"timezone_name", "Asia/Tokyo\n[ERROR] forged"}, {"mode", 1}}), 1, 0,
             QStringLiteral("Asia/Tokyo\n[ERROR] forged"), QStringLiteral("Asia/Tokyo\n[ERROR] forged"),
             QStringLiteral("[DeviceDetail] 时区信息: mode=1 offset=0 name=Asia/Tokyo\\n[ERROR] forged")},
            {"code other than 0", answer(7, Json{{"timezone_name", "Asia/Tokyo"}}), -1, 0, QString(), kept, QString()},
            {"mode of another type", answer(0, Json{{"timezone_name", "Asia/Tokyo"}, {"mode", "1"}}), -1, 0, QString(), kept,
             failed + QStringLiteral("Exception: ")},
            {"no reply", answer(0, Json::object(), true), -1, 0, QString(), kept,
             failed + QStringLiteral("TimeoutException: 命令 get_timezone 响应超时")},
        };
        for (const Case& c : cases) {
            r->sim->setDealerAnswer(QStringLiteral("get_timezone"), c.answer);
            session.setTimezoneName(kept);
            const int from = r->log->size();
            QCoro::waitFor(n.load());
            const DeviceDetailInfo& i = info(n);
            QVERIFY2(i.timezoneMode() == c.mode && i.timezoneOffset() == c.offset && i.timezoneName() == c.zone, c.name);
            QVERIFY2(session.tz() == c.sessionZone, c.name);
            QVERIFY2(i.kernelVersion() == QStringLiteral("5.10.110-zuv"), c.name);
            QStringList zoneLines;
            for (int k = from; k < r->log->size(); ++k)
                if (r->log->at(k).contains(QStringLiteral("时区"))) zoneLines << r->log->at(k);
            QVERIFY2(zoneLines.size() == (c.line.isEmpty() ? 0 : 1), c.name);
            if (!c.line.isEmpty()) QVERIFY2(zoneLines.first().contains(c.line), qPrintable(zoneLines.first()));
        }

        // Kernel: only the first line counts; an empty answer leaves it empty.
        const QString kernelKey = QStringLiteral("shell ") + kKernelLine;
        r->sim->setAnswer(kernelKey, SimAdbAnswer::text("5.4.0-rt\nsecond line\n"));
        QCoro::waitFor(n.load());
        QCOMPARE(info(n).kernelVersion(), QStringLiteral("5.4.0-rt"));
        r->sim->setAnswer(kernelKey, SimAdbAnswer::text("  \n"));
        QCoro::waitFor(n.load());
        QCOMPARE(info(n).kernelVersion(), QString());

        // A device list that fails leaves the adb model empty.
        r->sim->setAnswer(QStringLiteral("devices -l"), SimAdbAnswer::error("adb: server gone\n"));
        QCoro::waitFor(n.load());
        QCOMPARE(info(n).adbModel(), QString());
        QCOMPARE(info(n).sn(), kDemoSn);
        r->sim->clearAnswers();

        // A shell the connection has closed is skipped without a line.
        connectionProvider().shellSession()->close();
        const int linesBefore = r->sim->shellLines().size();
        const int warnsBefore = logged(QStringLiteral("[DeviceDetail] 获取内核版本失败"));
        QCoro::waitFor(n.load());
        QCOMPARE(info(n).kernelVersion(), QString());
        QCOMPARE(info(n).adbModel(), QStringLiteral("ZUV S1 Pro"));
        QCOMPARE(r->sim->shellLines().size(), linesBefore);
        QCOMPARE(logged(QStringLiteral("[DeviceDetail] 获取内核版本失败")), warnsBefore);
    }

    // Firmware without the dealer service: the reduced load, no pushes, and
    // the poll of its own linked vehicle until it goes.
    void madeInShellOnlyHoldsBasicInfo() {
        linkLegacy();
        DeviceDetailNotifier& n = deviceDetailProvider(kLegacySerial);
        QVERIFY(holdsInfo(n));
        QCOMPARE(info(n).sn(), QString());
        QCOMPARE(info(n).model(), QString());
        QCOMPARE(info(n).version(), QString());
        QCOMPARE(info(n).adbModel(), QStringLiteral("ZUV S1 Pro"));
        QCOMPARE(info(n).timezoneMode(), -1);
        QVERIFY(r->sim->dealerFramesWithCmd(QStringLiteral("get_timezone")).isEmpty());
        QVERIFY(!n.isListening());
        push(statusWith(40, 0.0, 1));
        QVERIFY(!info(n).status());
        QTRY_VERIFY(polls(kLegacySerial) >= 1);

        // A serial that is not linked gets its info but no poll.
        DeviceDetailNotifier& other = deviceDetailProvider(QStringLiteral("ZUV-NOTHERE"));
        QVERIFY(holdsInfo(other));
        QCOMPARE(info(other).adbModel(), QString());
        QVERIFY(!other.isPolling());

        connectionProvider().disconnect();
        QVERIFY(!n.isPolling());
        QCOMPARE(info(n).adbModel(), QStringLiteral("ZUV S1 Pro"));
    }

    void failingBasicLoadIsAnError() {
        deviceDetailOptions().listDevices = [] { return brokenDeviceList(); };
        linkLegacy();
        DeviceDetailNotifier& n = deviceDetailProvider(kLegacySerial);
        QTRY_COMPARE(n.state().kind, DeviceDetailState::Kind::error);
        QCOMPARE(n.state().error, QStringLiteral("Exception: device list broke"));
        QVERIFY(!n.isPolling());
        QTest::qWait(3 * kPeriod.count());
        QCOMPARE(polls(kLegacySerial), 0);
    }

    // The first vehicle unplugged, another one linked: the first one's
    // notifier neither loads nor takes pushes nor polls, and one made for it
    // now does not follow either.
    void followsOnlyItsOwnVehicle() {
        linkLegacy();
        DeviceDetailNotifier& first = deviceDetailProvider(kLegacySerial);
        QVERIFY(holdsInfo(first));
        QTRY_VERIFY(polls(kLegacySerial) >= 1);
        QList<DeviceDetailState::Kind> changes;
        Subscription sub = first.listen(
            [&changes](const DeviceDetailState&, const DeviceDetailState& next) { changes << next.kind; });
        r->sim->unplug(kLegacySerial);
        connectionProvider().disconnect();
        QVERIFY(settle());
        const int pollsThen = polls(kLegacySerial);

        linkDemo();
        const int devicesAfter = r->sim->callsWithKey(QStringLiteral("devices -l")).size();
        r->sim->pushStatus(kDemoSerial, statusWith(5, 0.0, 2));
        QTest::qWait(4 * kPeriod.count());
        QCOMPARE(VehicleSession::instance().networkType(), 0); // nobody follows the demo vehicle yet
        QVERIFY(changes.isEmpty());
        QVERIFY(!first.isListening());
        QVERIFY(!first.isPolling());
        QVERIFY(!info(first).status());
        QCOMPARE(polls(kLegacySerial), pollsThen);
        QCOMPARE(r->sim->callsWithKey(QStringLiteral("devices -l")).size(), devicesAfter);
        QVERIFY(r->sim->dealerFramesWithCmd(QStringLiteral("get_timezone")).isEmpty());

        // Its own notifier does follow the demo vehicle.
        DeviceDetailNotifier& demo = deviceDetailProvider(kDemoSerial);
        QVERIFY(holdsInfo(demo));
        QVERIFY(demo.isListening());
        QCOMPARE(r->sim->dealerFramesWithCmd(QStringLiteral("get_timezone")).size(), 1);
        QVERIFY(changes.isEmpty());
    }

    // Commands given up on the link's shell (one at its time limit, one over
    // the output limit) leave nothing behind: the kernel line is the kernel's,
    // also while the first one's late answer is still on its way.
    void kernelAfterGivenUpCommandsIsTheKernels() {
        linkDemo();
        DeviceDetailNotifier& n = deviceDetailProvider(kDemoSerial);
        QVERIFY(holdsInfo(n));
        SimAdbAnswer flood;
        flood.out = {QByteArray(40, 'f') + "\n", QByteArray(40, 'g') + "\n", "flood-end\n"};
        flood.chunkGapMs = 100;
        r->sim->setAnswer(QStringLiteral("shell flood"), flood);
        std::shared_ptr<ShellSession> shell = connectionProvider().shellSession();
        QVERIFY(shell && !shell->isClosed());
        const auto failed = [](std::shared_ptr<ShellSession> session, QString command) -> QCoro::Task<bool> {
            try {
                co_await session->exec(command);
                co_return false;
            } catch (const ShellSessionError&) {
                co_return true;
            }
        };
        shell->setLineTimeout(300ms);
        QVERIFY(QCoro::waitFor(failed(shell, QStringLiteral("sleep 0.6; echo late-answer"))));
        shell->setLineTimeout(5s);
        shell->setOutputLimit(50);
        QVERIFY(QCoro::waitFor(failed(shell, QStringLiteral("flood"))));
        shell->setOutputLimit(ShellSession::defaultOutputLimit);
        QCoro::waitFor(n.load());
        QCOMPARE(info(n).kernelVersion(), QStringLiteral("5.10.110-zuv"));
        QCOMPARE(logged(QStringLiteral("[DeviceDetail] 获取内核版本失败")), 0);
    }

    void unplugStopsThePoll() {
        linkDemo();
        DeviceDetailNotifier& n = deviceDetailProvider(kDemoSerial);
        QVERIFY(holdsInfo(n));
        QTRY_VERIFY(polls(kDemoSerial) >= 1);
        r->sim->unplug(kDemoSerial);
        connectionProvider().disconnect();
        QVERIFY(!n.isListening());
        QCOMPARE(logged(QStringLiteral("[DeviceDetail] 停止监听 notify_status")), 1);
        QVERIFY(settle());
        const int pollsThen = polls(kDemoSerial);
        QTest::qWait(4 * kPeriod.count());
        QCOMPARE(polls(kDemoSerial), pollsThen);
        QCOMPARE(info(n).sn(), kDemoSn);
    }

    void hungCommandKeepsOneTickAtATime() {
        r->sim->setAnswer(kMeminfo, SimAdbAnswer::hanging());
        linkDemo();
        DeviceDetailNotifier& n = deviceDetailProvider(kDemoSerial);
        QVERIFY(holdsInfo(n));
        QTRY_COMPARE(polls(kDemoSerial), 1);
        QTest::qWait(5 * kPeriod.count());
        QCOMPARE(polls(kDemoSerial), 1);
        QVERIFY(n.isPolling());
        r->sim->release(kMeminfo, 1);
        QTRY_COMPARE(polls(kDemoSerial), 2);
    }

    // Dropped from the scope while a load or a tick waits: the step ends
    // quietly when its answer comes, and asks the vehicle nothing more.
    void disposedWhileWaiting() {
        linkDemo();
        const QString key = QStringLiteral("deviceDetail/") + kDemoSerial;
        const auto timezoneAsks = [this] { return r->sim->dealerFramesWithCmd(QStringLiteral("get_timezone")).size(); };

        // On the kernel line: dropping the notifier closes the shell, which ends that wait at once.
        const QString kernelKey = QStringLiteral("shell ") + kKernelLine;
        r->sim->setAnswer(kernelKey, SimAdbAnswer::hanging());
        deviceDetailProvider(kDemoSerial);
        QTRY_VERIFY(!r->sim->shellLines().isEmpty() && r->sim->shellLines().last().line == kKernelLine);
        ProviderScope::current().reset(key);
        QVERIFY(connectionProvider().shellSession()->isClosed());

        // On the device list.
        r->sim->setAnswer(QStringLiteral("devices -l"), SimAdbAnswer::hanging());
        deviceDetailProvider(kDemoSerial);
        QTRY_VERIFY(!r->sim->callsWithKey(QStringLiteral("devices -l")).isEmpty());
        ProviderScope::current().reset(key);
        r->sim->release(QStringLiteral("devices -l"), 0);
        r->sim->clearAnswers();

        // On the time zone.
        r->sim->holdReplies(kDemoSerial, true);
        deviceDetailProvider(kDemoSerial);
        QTRY_COMPARE(r->sim->heldCount(kDemoSerial), 1);
        ProviderScope::current().reset(key);
        r->sim->holdReplies(kDemoSerial, false);
        r->sim->releaseHeld(kDemoSerial);
        QTest::qWait(100);
        QCOMPARE(timezoneAsks(), qsizetype(1));

        // On a system-load tick.
        r->sim->setAnswer(kMeminfo, SimAdbAnswer::hanging());
        DeviceDetailNotifier& again = deviceDetailProvider(kDemoSerial);
        QVERIFY(holdsInfo(again));
        QTRY_COMPARE(polls(kDemoSerial), 1);
        ProviderScope::current().reset(key);
        r->sim->release(kMeminfo, 0);
        QTest::qWait(3 * kPeriod.count());
        QCOMPARE(polls(kDemoSerial), 1);
        QVERIFY(r->sim->callsWithKey(kTop).isEmpty());
        QVERIFY(!r->capture.has(QStringLiteral("[DeviceDetail] 系统信息")));
    }

    // The whole scope torn down while a tick waits on the vehicle: when the
    // answer comes, nothing of the gone scope is touched and nothing more is
    // asked.
    void pollEndsWithItsScope() {
        r->sim->setAnswer(kMeminfo, SimAdbAnswer::hanging());
        linkDemo();
        QVERIFY(holdsInfo(deviceDetailProvider(kDemoSerial)));
        QTRY_COMPARE(polls(kDemoSerial), 1);
        connectionProvider().disconnect();
        r->scope.reset();
        r->sim->release(kMeminfo, 0);
        QTRY_VERIFY(r->sim->callsWithKey(kMeminfo).first().endedMs.has_value());
        QTest::qWait(3 * kPeriod.count());
        QVERIFY(r->sim->callsWithKey(kTop).isEmpty());
        r->scope = std::make_unique<ProviderScope>();
        pointVehicleLinkAtSimulator(r->dealerPort);
    }

    // Unplugged and linked again without the dealer service: the notifier
    // that exists already polls its vehicle again.
    void relinkAsShellOnlyPollsAgain() {
        linkLegacy();
        DeviceDetailNotifier& n = deviceDetailProvider(kLegacySerial);
        QVERIFY(holdsInfo(n));
        QTRY_VERIFY(n.isPolling() && polls(kLegacySerial) >= 1);
        r->sim->unplug(kLegacySerial);
        connectionProvider().disconnect();
        QVERIFY(!n.isPolling());
        QVERIFY(settle());
        const int pollsThen = polls(kLegacySerial);

        linkLegacy();
        QCOMPARE(&deviceDetailProvider(kLegacySerial), &n);
        QVERIFY(n.isPolling());
        QTRY_VERIFY(polls(kLegacySerial) > pollsThen);
        QVERIFY(!n.isListening());
    }
};

QTEST_GUILESS_MAIN(TestDeviceDetailNotifier)
#include "tst_DeviceDetailNotifier.moc"
