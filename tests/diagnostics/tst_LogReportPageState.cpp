// The issue report form's state and its submission against the simulated
// vehicle and cloud: the cloud's journal and tasks, the vehicle's frames and
// the upload's stages are the witnesses; the prompts are answered by a script.
#include "LogReportRig.h"
#include "SimFaultLogs.h"
#include "SimFaultReports.h"

#include "core/GuardedTask.h"
#include "diagnostics/LogReportCloud.h"
#include "diagnostics/LogReportPageState.h"
#include "diagnostics/PcLogUploadService.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

// The current row's value where QFETCH's declaration cannot stand.
#define FETCHED(Type, name) (*static_cast<Type*>(QTest::qData(#name, ::qMetaTypeId<std::remove_cv_t<Type>>())))

using PathsReply = SimFaultReports::PathsAnswer;
using Report = SimFaultReports::ReportAnswer;

namespace {

// Stands in for the dialogs: a pick returns whatever the test stored beforehand, and each message
// is appended to one list in the order it came. Tests compare the list or its size, so a message
// too many fails them as surely as a wrong one.
struct ScriptedPrompts : LogReportPrompts {
    // An empty value plays a cancelled picker. Both are empty after init, so a test that needs a
    // pick has to set its value first.
    std::optional<QDateTime> date, time;
    QStringList shown; // "error:<text>", "success:<id>:<accepted>", "notBound"
    QCoro::Task<std::optional<QDateTime>> pickDate(QDateTime) override { co_return date; }
    QCoro::Task<std::optional<QDateTime>> pickTime(QDateTime) override { co_return time; }
    void showError(QString text) override { shown << QStringLiteral("error:") + text; }
    // The last part is "device" when the vehicle accepted the packing command and "-" when it
    // refused, failed or was never asked. A report can succeed in either case, so tests check this
    // part on its own.
    void showReportSuccess(QString id, bool accepted) override {
        shown << QStringLiteral("success:%1:%2").arg(id, accepted ? QStringLiteral("device") : QStringLiteral("-"));
    }
    void showNotBound() override { shown << QStringLiteral("notBound"); }
};

// Keeps the order of the list, because the order in which paths are ticked is part of what the
// tests check.
QStringList pathIds(const QList<DeviceLogPath>& paths) {
    QStringList out;
    for (const DeviceLogPath& p : paths) out << QString::number(p.id);
    return out;
}

} // namespace

// Each test gets a new simulated vehicle and cloud, a new log folder and empty prompts from init.
// The tests drive a form through its public methods and then read the cloud's requests and tasks,
// the vehicle's received frames and the captured log to see what really went out.
class TestLogReportPageState : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;
    std::unique_ptr<logfixture::LogFolder> logs;
    ScriptedPrompts prompts;

    SimFaultReports& reports() { return SimFaultReports::of(*r->cloud); }
    SimFaultLogs& uploads() { return SimFaultLogs::of(*r->cloud); }
    // Counts requests, not successful fetches: a repeated or failed fetch shows up here too, which
    // is how the tests notice an unwanted one.
    QList<SimRequest> pathRequests() const { return r->cloud->requestsTo(QLatin1String(SimFaultReports::pathsPath)); }
    QList<SimRequest> reportRequests() const { return r->cloud->requestsTo(QLatin1String(SimFaultReports::reportPath)); }
    // The packing commands the vehicle received. An empty list is the proof that a submission
    // stopped, or skipped the vehicle, before this step.
    QList<SimDealerFrame> commands() const { return r->sim->dealerFramesWithCmd(QStringLiteral("control_report_task")); }
    bool uploadsDone() { return logreportrig::uploadsDone(); }
    // Pushes a default status with the given protocol version, or without the key when there is
    // none, and waits until the client reports the same. Without the wait a form made next could
    // still read the previous status. The wait looks at the version alone.
    void status(std::optional<QString> tcpVersion) {
        Json s = SimVehicle::defaultStatus();
        if (tcpVersion) s["tcp_version"] = tcpVersion->toStdString();
        else s.erase("tcp_version");
        r->sim->pushStatus(kDemoSerial, s);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto& st = DealerClient::instance().latestStatus();
                return st && st->tcpVersion == tcpVersion;
            },
            3000));
    }
    // The session is updated as a whole, so the other values are read back and passed in
    // unchanged; only the region differs.
    void setRegion(const QString& region) {
        VehicleSession& s = VehicleSession::instance();
        s.update(s.cdata(), s.dfid(), s.dhid(), s.lang(), s.model(), region, s.version());
    }
    // The blanks around the default description are deliberate: the submission must send the
    // trimmed text while the form keeps what was typed. The form takes its starting types from the
    // latest status when it is made, so a test that needs the navigation types calls status()
    // first.
    std::unique_ptr<LogReportPageState> form(const QString& description = QStringLiteral("  stopped at the door  ")) {
        auto s = std::make_unique<LogReportPageState>(kDemoSerial, prompts);
        s->setIssueDescription(description);
        s->setFaultDateTime(QDateTime(QDate(2026, 3, 7), QTime(10, 0)));
        return s;
    }
    // Waits for the end of loading, not for success: a failed fetch also returns true here, with
    // an empty list. False means that nothing ended within 5 seconds.
    bool pathsLoaded(LogReportPageState& s) {
        return QTest::qWaitFor([&] { return !s.isLoadingPaths(); }, 5000);
    }

private slots:
    // The cloud client is shared by all tests and lastFetchToEndWins raises one of its time-outs,
    // so all four are set again here. The short 400 ms receive limits also keep the tests with a
    // hanging or late answer quick.
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        logs = std::make_unique<logfixture::LogFolder>();
        prompts = ScriptedPrompts{};
        QVERIFY(logreportrig::linkQuietDemo(*r));
        QVERIFY(r->login());
        setRegion(QStringLiteral("EUR"));
        logReportCloud().pathsConnectTimeout = std::chrono::milliseconds(1000);
        logReportCloud().pathsReceiveTimeout = std::chrono::milliseconds(400);
        logReportCloud().reportConnectTimeout = std::chrono::milliseconds(1000);
        logReportCloud().reportReceiveTimeout = std::chrono::milliseconds(400);
        logreportrig::uploadFrom(*logs);
    }
    // An upload goes on after the submission has returned. It has to finish before the simulated
    // cloud and the log folder it uses are torn down, so the wait comes first.
    void cleanup() {
        QVERIFY(uploadsDone());
        r.reset();
        logs.reset();
    }

    void offeredTypesFollowTheProtocolVersion_data() {
        QTest::addColumn<std::optional<QString>>("version");
        // The types are bits: 1 is system, 2 standard navigation, 4 advanced navigation. So 3
        // means system and standard navigation ticked, and 1 means system alone.
        QTest::addColumn<int>("flags");
        QTest::newRow("1.0.3") << std::optional<QString>(QStringLiteral("1.0.3")) << 3;
        QTest::newRow("none") << std::optional<QString>() << 1;
        QTest::newRow("0.9.1") << std::optional<QString>(QStringLiteral("0.9.1")) << 1;
        // A higher number than 1.0.3 still gets system only, so the offer is not a simple "at
        // least this version" comparison.
        QTest::newRow("1.2") << std::optional<QString>(QStringLiteral("1.2")) << 1;
    }
    void offeredTypesFollowTheProtocolVersion() {
        QFETCH(std::optional<QString>, version);
        status(version);
        auto s = form();
        QCOMPARE(s->logTypeFlags(), FETCHED(int, flags));
        // Static, so it answers from the vehicle's current status and not from this form. The two
        // agree only until the next push, which is why this is compared before it.
        QCOMPARE(LogReportPageState::navLogsOffered(), s->logTypeFlags() == 3);
        // A later push changes what is offered, not the ticked types.
        status(QStringLiteral("0.9.1"));
        QCOMPARE(s->logTypeFlags(), FETCHED(int, flags));
    }

    // Made when the link connects, shown hours later: the form takes the
    // time and the starting types when it is shown, until one is changed.
    void openingDefaultsUntilTouched() {
        // From here the time moves only when the test advances it, so the form's default time can
        // be compared exactly instead of within a tolerance.
        auto clock = std::make_shared<ManualClock>(Clock::instance().now());
        InstanceOverride<Clock> useClock(clock);
        status(std::nullopt);
        LogReportPageState s(kDemoSerial, prompts);
        const QDateTime made = s.faultDateTime();
        QCOMPARE(s.logTypeFlags(), 1);

        clock->advance(std::chrono::hours(2));
        status(QStringLiteral("1.0.3"));
        // Two hours later with 1.0.3 now known, an untouched form takes both: the time moves by
        // 7200 s and the types go from 1 to 3.
        s.takeOpeningDefaults();
        QCOMPARE(s.faultDateTime(), made.addSecs(7200));
        QCOMPARE(s.logTypeFlags(), 3);
        QVERIFY(!s.isTouched());

        s.toggleDescriptionSection(); // opening a section changes no value
        clock->advance(std::chrono::minutes(5));
        s.takeOpeningDefaults();
        // 7200 s from the first advance plus 300 s from the second, counted from when the form was
        // made.
        QCOMPARE(s.faultDateTime(), made.addSecs(7500));

        const QDateTime chosen(QDate(2026, 3, 7), QTime(9, 15));
        // The picker's answer carries a date as well, and the comparison with the chosen value
        // further down expects the form to have taken both.
        prompts.time = chosen;
        QCoro::waitFor(s.pickFaultTime());
        QVERIFY(s.isTouched());
        clock->advance(std::chrono::hours(1));
        // With no version the defaults would give type 1 and a time an hour later. Both stay as
        // they were, because one changed value protects the whole form, not just that value.
        status(std::nullopt);
        s.takeOpeningDefaults();
        QCOMPARE(s.faultDateTime(), chosen);
        QCOMPARE(s.logTypeFlags(), 3);
    }

    // A vehicle whose first push comes after the connect's wait, linked after
    // one with a dealer service of another version: the form made at the
    // connect takes its types from this vehicle's first push, never from the
    // one before; a form already changed by hand keeps its own.
    void typesComeFromThisVehiclesFirstPush_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("own");
        QTest::addColumn<bool>("touched");
        QTest::addColumn<int>("flags");
        QTest::newRow("1.0.3 before, 0.9.1 late") << "1.0.3" << "0.9.1" << false << 1;
        QTest::newRow("0.9.1 before, 1.0.3 late") << "0.9.1" << "1.0.3" << false << 3;
        // The vehicle would allow 3, but the form stays at 1. What was changed is the number of
        // hours, not the types, so any such change is enough to stop the late update.
        QTest::newRow("changed by hand") << "0.9.1" << "1.0.3" << true << 1;
    }
    void typesComeFromThisVehiclesFirstPush() {
        QFETCH(QString, before);
        QFETCH(QString, own);
        QFETCH(bool, touched);
        status(before);
        // Pulled, and let go as the frame lets a vanished vehicle go.
        r->sim->unplug(kDemoSerial);
        // The old link, its identity and its status must all be gone before the next vehicle is
        // connected. Otherwise the new form would take its types from the earlier vehicle's
        // version, the very mix-up this test guards against.
        connectionProvider().disconnect();
        QCOMPARE(connectionProvider().state(), DeviceTcpState::disconnected);
        currentDeviceProvider().set(DeviceIdentity{});
        QVERIFY(!DealerClient::instance().latestStatus());

        const QString serial = QStringLiteral("ZUV-") + QString::number(4).repeated(3);
        const QString sn = QStringLiteral("ZUV-DEMO") + QString::number(300000000 + 17) + QStringLiteral("E5F6");
        SimVehicleSpec v = r->vehicle(serial, sn, QStringLiteral("code-late"));
        // With no status sent on its own, the connect's wait for the first one runs out, as the
        // log line checked below shows. The test then decides when the first push arrives.
        v.notifyIntervalMs = 0;
        r->sim->plug(v);
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(serial, QStringLiteral("code-late"), {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
        // The connect went on without a push, for this vehicle as for the first.
        QCOMPARE(r->capture.count("[Connection] 等待 notify_status 超时，跳过 BLE 检测"), 2);

        // Made at the connect, before the vehicle's first push: system only.
        LogReportPageState s(serial, prompts);
        QCOMPARE(s.logTypeFlags(), 1);
        QVERIFY(!LogReportPageState::navLogsOffered());
        if (touched) s.setBeforeHours(5);
        // Attached after the hours are set, so that only redraws caused by pushes are counted.
        QSignalSpy redraws(&s, &NotifierBase::changed);
        Json pushed = SimVehicle::defaultStatus();
        pushed["tcp_version"] = own.toStdString();
        r->sim->pushStatus(serial, pushed);
        QVERIFY(QTest::qWaitFor([&] { return DealerClient::instance().latestStatus().has_value(); }, 3000));
        QCOMPARE(s.logTypeFlags(), FETCHED(int, flags));
        QCOMPARE(LogReportPageState::navLogsOffered(), own == QLatin1String("1.0.3"));
        // One redraw comes with the first push in every row, even where the ticked types stay the
        // same: whether navigation logs are offered may have changed. The second push below adds
        // none.
        QCOMPARE(redraws.size(), 1);
        // Later pushes leave the types alone.
        Json other = pushed;
        // The opposite version, so a form that wrongly followed later pushes would show a
        // different set of types.
        other["tcp_version"] = own == QLatin1String("1.0.3") ? "0.9.1" : "1.0.3";
        r->sim->pushStatus(serial, other);
        QVERIFY(QTest::qWaitFor([&] { return DealerClient::instance().latestStatus()->tcpVersion != own; }, 3000));
        QCOMPARE(s.logTypeFlags(), FETCHED(int, flags));
        QCOMPARE(redraws.size(), 1);
    }

    void typesAndPaths() {
        status(QStringLiteral("1.0.3"));
        auto s = form();
        // Starts at 3, so unticking 2 leaves 1. Unticking that as well is refused, which keeps a
        // report from having no type at all.
        s->toggleLogType(2);
        QCOMPARE(s->logTypeFlags(), 1);
        s->toggleLogType(1); // the last type stays
        QCOMPARE(s->logTypeFlags(), 1);
        QVERIFY(pathRequests().isEmpty()); // never when the tab opens

        s->toggleLogType(4);
        // Checked straight after the tick, without running the event loop: the loading state is
        // set before the toggle returns.
        QVERIFY(s->isLoadingPaths());
        QVERIFY(pathsLoaded(*s));
        QCOMPARE(pathRequests().size(), 1);
        QCOMPARE(pathIds(s->availablePaths()), (QStringList{"7", "9", "12"})); // absent, 1, 3
        // All paths start ticked, in the order in which they are offered.
        QCOMPARE(s->selectedPaths(), s->availablePaths());
        QVERIFY(r->capture.has(QStringLiteral("[LogReport] 获取到 3 条日志路径")));
        const SimRequest get = pathRequests().first();
        QCOMPARE(get.header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(r->cloud->signatureOf(get), SimCloud::SignatureKey::release);

        s->togglePathSelection(s->availablePaths()[0]);
        s->togglePathSelection(s->availablePaths()[0]); // ticked again: at the end
        QCOMPARE(pathIds(s->selectedPaths()), (QStringList{"9", "12", "7"}));

        // Unticking drops both lists and ticking again asks the cloud anew, hence the second
        // request; the earlier answer is not kept for reuse.
        s->toggleLogType(4);
        QVERIFY(s->availablePaths().isEmpty() && s->selectedPaths().isEmpty());
        s->toggleLogType(4);
        QVERIFY(pathsLoaded(*s));
        QCOMPARE(pathRequests().size(), 2);
        QCOMPARE(s->availablePaths().size(), 3);
    }

    // Two fetches overlap and the results are applied in the order in which they end, not in which
    // they began. Ticking, unticking and ticking again starts the slow one first and the fast one
    // second.
    void lastFetchToEndWins() {
        status(QStringLiteral("1.0.3"));
        // The slow answer takes 700 ms and would be cut off by the 400 ms limit from init.
        logReportCloud().pathsReceiveTimeout = std::chrono::milliseconds(3000);
        auto s = form();
        // Scripted answers are used in the order given: the first fetch gets the slow one with
        // paths, the second the quick one without any.
        reports().scriptPaths(PathsReply::slow, 700);
        reports().scriptPaths(PathsReply::dataObject);
        s->toggleLogType(4); // slow, with the paths
        s->toggleLogType(4);
        s->toggleLogType(4); // fast, none
        QVERIFY(QTest::qWaitFor([&] { return pathRequests().size() == 2; }, 3000));
        // Loading counts as over as soon as one fetch ends, although the slow one is still
        // running. Code that waits on this state must not take it to mean that no further result
        // can arrive.
        QVERIFY(QTest::qWaitFor([&] { return !s->isLoadingPaths(); }, 3000)); // the fast one ended first
        QVERIFY(s->availablePaths().isEmpty());
        s->toggleLogType(4); // unticked while the slow one runs
        QVERIFY(QTest::qWaitFor([&] { return !s->availablePaths().isEmpty(); }, 3000));
        // The late result fills the lists although the advanced type is no longer ticked, so the
        // selected paths alone do not say whether that type is part of the report.
        QCOMPARE(s->logTypeFlags() & 4, 0);
        QCOMPARE(s->selectedPaths().size(), 3);
    }

    void failedFetchesGiveNoPaths_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("logged");
        // A reply that cannot be read logs its message and a stack trace, so 2 lines; a failed
        // request logs 1; a page of HTML counts as an empty list and logs no error.
        QTest::addColumn<int>("errorLines");
        QTest::newRow("no integer id") << int(PathsReply::noId) << "[LogReport] 路径列表加载失败" << 2;
        QTest::newRow("wrong types") << int(PathsReply::wrongTypes) << "[LogReport] 路径列表加载失败" << 2;
        QTest::newRow("500") << int(PathsReply::status500) << "[LogReport] 路径列表请求失败: status=500, data={\"msg\":\"internal error\"}, msg=" << 1;
        // No response arrived before the receive limit, so status and data are logged as null,
        // unlike the 500 row, which has both.
        QTest::newRow("hang") << int(PathsReply::hang) << "[LogReport] 路径列表请求失败: status=null, data=null, msg=" << 1;
        QTest::newRow("html") << int(PathsReply::html) << "[LogReport] 获取到 0 条日志路径" << 0;
    }
    void failedFetchesGiveNoPaths() {
        status(QStringLiteral("1.0.3"));
        auto s = form();
        reports().scriptPaths(PathsReply(FETCHED(int, answer)));
        s->toggleLogType(4);
        QVERIFY(pathsLoaded(*s));
        QVERIFY(s->availablePaths().isEmpty());
        QVERIFY2(r->capture.has(FETCHED(QString, logged)), qPrintable(r->capture.lines().join('\n')));
        // Adds up both kinds of error line, because finding the expected text alone would not
        // reveal a second report of the same failure.
        QCOMPARE(r->capture.count(QStringLiteral("[ERROR] [LogReport] 路径")) +
                     r->capture.count(QStringLiteral("[ERROR] [LogReport] StackTrace")),
                 FETCHED(int, errorLines));
        r->cloud->releaseHeld();
    }

    // A cancelled pick leaves the time untouched, and a picked 9:41:33 becomes 9:41:00.
    void pickersSetTheTimeWithoutSeconds() {
        auto s = form();
        const QDateTime before = s->faultDateTime();
        prompts.date = std::nullopt; // cancelled
        QCoro::waitFor(s->pickFaultDate());
        QCOMPARE(s->faultDateTime(), before);
        prompts.time = QDateTime(QDate(2026, 3, 7), QTime(9, 41, 33));
        QCoro::waitFor(s->pickFaultTime());
        QCOMPARE(s->faultDateTime(), QDateTime(QDate(2026, 3, 7), QTime(9, 41)));
    }

    void blankDescriptionSendsNothing() {
        auto s = form(QStringLiteral("   \n "));
        QVERIFY(!s->canSubmit());
        // Called although canSubmit is false: the submission makes its own check and does not
        // depend on a disabled button. Text made only of spaces and line breaks counts as empty.
        QCoro::waitFor(s->submitLogReport());
        QCOMPARE(prompts.shown, QStringList{"error:请输入问题描述"});
        QVERIFY(reportRequests().isEmpty());
        QVERIFY(!s->isSubmitting());
    }

    void failuresBeforeTheTask_data() {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("sn"); // "" clears the connected vehicle
        QTest::addColumn<QString>("error");
        // The message quotes the region as it was set, with its blanks, and uses "missing" for an
        // empty one.
        const QString region = QStringLiteral("error:上报失败：Exception: 车辆区域缺失或不支持（region=%1），请重新连接车辆后再试");
        QTest::newRow("no serial") << "EUR" << "" << "error:上报失败：Exception: 未能获取设备序列号，请确认设备已连接并完成认证";
        QTest::newRow("empty region") << "" << kDemoSn << region.arg("missing");
        QTest::newRow("unsupported region") << " Mars " << kDemoSn << region.arg(" Mars ");
    }
    // These checks come before anything is sent, so the cloud has no report request, the vehicle
    // no command and the upload no task. The form must also leave its submitting state, or no
    // further attempt would be possible.
    void failuresBeforeTheTask() {
        QFETCH(QString, sn);
        setRegion(FETCHED(QString, region));
        if (sn.isEmpty()) currentDeviceProvider().set(DeviceIdentity{});
        auto s = form();
        QCoro::waitFor(s->submitLogReport());
        QCOMPARE(prompts.shown, QStringList{FETCHED(QString, error)});
        QVERIFY(reportRequests().isEmpty());
        QVERIFY(commands().isEmpty());
        QVERIFY(uploads().taskIds().isEmpty());
        QVERIFY(!s->isSubmitting());
        QVERIFY(r->capture.has(QStringLiteral("[ERROR] [LogReport] 日志上报失败")));
    }

    void regionsAndEnvironments_data() {
        QTest::addColumn<int>("env");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("header"); // "" when none is sent
        // The region is trimmed and put in upper case before it is sent: " eur " becomes "EUR".
        QTest::newRow("padded") << int(DealerEnvType::prod) << " eur " << "EUR";
        QTest::newRow("lower case, gray") << int(DealerEnvType::gray) << "chn" << "CHN";
        // An empty region stops the report in failuresBeforeTheTask, but in the test environment
        // the report goes out without the header.
        QTest::newRow("test without region") << int(DealerEnvType::test) << "" << "";
    }
    void regionsAndEnvironments() {
        QFETCH(int, env);
        // Logs in again over the login from init, this time for the row's environment. The region
        // is set after it, so the submission uses the row's value.
        QVERIFY(loginDemoDealer(authService(), *r->cloud, DealerEnvType(env)));
        setRegion(FETCHED(QString, region));
        auto s = form();
        QCoro::waitFor(s->submitLogReport());
        QCOMPARE(reportRequests().size(), 1);
        // A missing header and an empty one both read as "" here.
        QCOMPARE(QString::fromUtf8(reportRequests().first().header("X-Vehicle-Region").value_or(QByteArray())),
                 FETCHED(QString, header));
        // The simulated cloud had no objection to the request, which checks more of it than the
        // region header alone.
        QCOMPARE(reports().rejections(), QStringList());
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY(prompts.shown.first().startsWith(QLatin1String("success:")));
    }

    void cloudFailures_data() {
        QTest::addColumn<int>("answer"); // -1: the vehicle is not bound
        // A text ending in a blank or in the full-width colon is only a beginning, since a
        // library's or the system's own error text follows. Any other text must match in full.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        // Three log lines tell the failures apart: the request failed, the server answered with an
        // error code of its own, or anything else, such as a reply of the wrong shape or without a
        // task id.
        const QString other = QStringLiteral("[LogReport] 日志上报失败");
        const QString http = QStringLiteral("[LogReport] 云端 API 请求失败");
        const QString business = QStringLiteral("[LogReport] 服务端返回业务错误");
        QTest::newRow("not bound") << -1 << "notBound" << business;
        QTest::newRow("other code") << int(Report::businessCode) << "error:上报失败：任务创建过于频繁" << business;
        QTest::newRow("empty data") << int(Report::noData) << "error:上报失败：Exception: 服务端未返回 task_id" << other;
        QTest::newRow("empty task id") << int(Report::emptyTaskId) << "error:上报失败：Exception: 服务端未返回 task_id" << other;
        // A page with a lower-case doctype is recognised as a gateway's page and gets its own
        // message even with status 200. The upper-case one in the next row is not, and ends as a
        // general exception.
        QTest::newRow("lower doctype") << int(Report::lowerDoctype200) << "error:上报失败：网关错误 (status=200)" << http;
        QTest::newRow("upper doctype") << int(Report::upperDoctype200) << "error:上报失败：Exception: " << other;
        QTest::newRow("500 with msg") << int(Report::status500Msg) << "error:上报失败：服务器内部错误" << http;
        QTest::newRow("502 page") << int(Report::status502Html) << "error:上报失败：HTTP 状态码 502" << http;
        QTest::newRow("code as text") << int(Report::codeAsText) << "error:上报失败：Exception: " << other;
        QTest::newRow("data a list") << int(Report::dataList) << "error:上报失败：Exception: " << other;
        QTest::newRow("numeric path") << int(Report::numericPathElement) << "error:上报失败：Exception: " << other;
        QTest::newRow("time-out") << -2 << "error:上报失败：" << http;
        QTest::newRow("refused") << int(Report::refuse) << "error:上报失败：" << http;
    }
    void cloudFailures() {
        QFETCH(int, answer);
        if (answer == -1) {
            // The same vehicle is added again with bind status 0. The comparison of its number
            // makes sure that it is the connected one, as changing another would leave the report
            // succeeding.
            SimCloudVehicle v = r->cloud->vehicles().first();
            QCOMPARE(v.sn, kDemoSn);
            v.bindStatus = 0;
            r->cloud->addVehicle(v);
        } else if (answer == -2) {
            // 1500 ms is well past the 400 ms receive limit, so the client gives up first.
            reports().scriptReport(Report::late, 1500);
        } else {
            reports().scriptReport(Report(answer));
        }
        auto s = form();
        QCoro::waitFor(s->submitLogReport());
        QFETCH(QString, shown);
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY2(shown.endsWith(QLatin1Char(' ')) || shown.endsWith(QStringLiteral("：")) ? prompts.shown.first().startsWith(shown)
                                                                                         : prompts.shown.first() == shown,
                 qPrintable(prompts.shown.first()));
        QVERIFY(r->capture.has(QStringLiteral("[ERROR] ") + FETCHED(QString, logged)));
        // The command and the upload both need the task id from the cloud, so neither may start
        // when this step fails.
        QVERIFY(commands().isEmpty());
        QVERIFY(uploads().taskIds().isEmpty());
        QVERIFY(!s->isSubmitting());
        QCOMPARE(reportRequests().size(), 1); // a closed connection is not answered by a second send
    }

    // A gateway that made the task and lost its answer: one task, the
    // failure shown, and the next Submit makes the next task.
    void taskMadeThenConnectionDropped() {
        reports().scriptReport(Report::madeThenDropped);
        auto s = form();
        QCoro::waitFor(s->submitLogReport());
        QCOMPARE(reports().tasks().size(), 1);
        QCOMPARE(reportRequests().size(), 1);
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY2(prompts.shown.first().startsWith(QStringLiteral("error:上报失败：")), qPrintable(prompts.shown.first()));
        QVERIFY(r->capture.has(QStringLiteral("[ERROR] [LogReport] 云端 API 请求失败")));
        QVERIFY(commands().isEmpty());
        QVERIFY(uploads().taskIds().isEmpty());
        // A failure must leave the form ready to send again, which the second submission then
        // does.
        QVERIFY(s->canSubmit());

        QCoro::waitFor(s->submitLogReport());
        QCOMPARE(reports().tasks().size(), 2);
        QCOMPARE(reportRequests().size(), 2);
        QCOMPARE(prompts.shown.size(), 2);
        QVERIFY2(prompts.shown.last().startsWith(QStringLiteral("success:") + reports().tasks().last().taskId),
                 qPrintable(prompts.shown.last()));
        // The upload starts in the background and may not have reached the cloud when the
        // submission returns, so this polls. One upload for two tasks: the task whose answer was
        // lost never got one.
        QTRY_COMPARE(uploads().taskIds().size(), 1);
    }

    void submitsTaskCommandAndUpload() {
        status(QStringLiteral("1.0.3"));
        auto s = form();
        s->toggleLogType(4);
        QVERIFY(pathsLoaded(*s));
        s->togglePathSelection(s->availablePaths()[0]); // 7 moves to the end
        s->togglePathSelection(s->availablePaths()[0]);
        // The offered list keeps its order 7, 9, 12 whatever is ticked, so index 1 is still 9. The
        // selection goes from 9, 12, 7 to 12, 7, and the command must send the paths in that
        // order.
        s->togglePathSelection(s->availablePaths()[1]); // 9 unticked: 12, 7 remain
        const QDateTime when = s->faultDateTime();
        QCoro::waitFor(s->submitLogReport());

        QCOMPARE(reports().tasks().size(), 1);
        const QString raw = reports().tasks().first().taskId;
        // One task has two forms of its id: the user sees it as the cloud wrote it, while the
        // vehicle and the upload get it in lower case without dashes. Mixing them up would break
        // the match between the packed logs and the report.
        const QString hex = raw.toLower().remove(QLatin1Char('-'));
        QVERIFY(raw.contains(QLatin1Char('-')));
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("success:%1:device").arg(raw)});
        const Json body = json::parse(reports().tasks().first().body);
        QCOMPARE(body["fault_desc"], "stopped at the door");
        QCOMPARE(body["fault_start_time"], when.toSecsSinceEpoch());
        // The form's default of two hours, in seconds for the cloud. The vehicle gets the same
        // span as 120 minutes and as a start time 7200 s before the fault time.
        QCOMPARE(body["log_before_time"], 7200);
        QCOMPARE(body["trevim_log_types"], Json::array({"system", "nav_std", "nav_adv"}));

        QCOMPARE(commands().size(), 1);
        // Compared as text, so the order of the keys and the absence of spaces are checked as well
        // as the values. Log type 7 is 1 + 2 + 4, all three types.
        const QByteArray expected =
            QStringLiteral(R"({"op_type":1,"log_type":7,"task_id":"%1","duration_min":120,"start_time":%2,"end_time":%3,)"
                           R"("adv_custom_paths":["/data/log/nav/planner","/data/log/nav/perception"]})")
                .arg(hex)
                .arg(when.toSecsSinceEpoch() - 7200)
                .arg(when.toSecsSinceEpoch())
                .toUtf8();
        QCOMPARE(json::dump(commands().first().message["data"]), expected);
        QCOMPARE(r->sim->settings(kDemoSerial)->snapshot()["report_task"]["tasks"].size(), 1u);
        QVERIFY(r->capture.has(QStringLiteral("[LogReport] Step1 OK: raw=") + raw + QStringLiteral(", hex=") + hex));
        QVERIFY(r->capture.has(QStringLiteral("[LogReport] Step3 ✅ 车端已接受打包任务")));
        QVERIFY(uploadsDone());
        QCOMPARE(uploads().taskIds(), QStringList{hex});

        // The form is as it was, for a further report.
        QCOMPARE(s->issueDescription(), QStringLiteral("  stopped at the door  "));
        QCOMPARE(s->faultDateTime(), when);
        QCOMPARE(s->logTypeFlags(), 7);
        QCOMPARE(pathIds(s->selectedPaths()), (QStringList{"12", "7"}));
        QVERIFY(!s->isSubmitting() && s->canSubmit());
    }

    void commandBody_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("untickAll");
        QTest::addColumn<bool>("paths"); // "adv_custom_paths" sent
        // With nothing ticked the key is left out rather than sent as an empty list, so the
        // command looks the same as one without the advanced type except for its log type.
        QTest::newRow("advanced, none ticked") << 7 << true << false;
        QTest::newRow("no advanced") << 3 << false << false;
    }
    void commandBody() {
        status(QStringLiteral("1.0.3"));
        auto s = form();
        QFETCH(int, flags);
        if (flags & 4) {
            s->toggleLogType(4);
            QVERIFY(pathsLoaded(*s));
            // Unticking changes the selection and not the offered list, so the loop can walk the
            // latter while it toggles.
            if (FETCHED(bool, untickAll))
                for (const DeviceLogPath& p : s->availablePaths()) s->togglePathSelection(p);
        }
        // 5 hours must arrive as 300 minutes and as 18000 s between start and end.
        s->setBeforeHours(5);
        QCoro::waitFor(s->submitLogReport());
        QCOMPARE(commands().size(), 1);
        const Json data = commands().first().message["data"];
        QCOMPARE(data.contains("adv_custom_paths"), FETCHED(bool, paths));
        QCOMPARE(data["log_type"], flags);
        QCOMPARE(data["duration_min"], 300);
        QCOMPARE(data["end_time"].get<qint64>() - data["start_time"].get<qint64>(), 18000);
    }

    // Without vehicle logs the report carries a 0 and no list of types, and the vehicle gets no
    // command. The upload from the PC still runs, and the success message ends in "-".
    void deviceLogsOff() {
        auto s = form();
        s->setRequestDeviceLogs(false);
        QCoro::waitFor(s->submitLogReport());
        const Json body = json::parse(reports().tasks().first().body);
        QCOMPARE(body["trevim_log_enable"], 0);
        QVERIFY(!body.contains("trevim_log_types"));
        QVERIFY(commands().isEmpty());
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("success:%1:-").arg(reports().tasks().first().taskId)});
        QVERIFY(r->capture.has(QStringLiteral("[LogReport] Step3: 跳过（_requestDeviceLogs=false）")));
        QVERIFY(uploadsDone());
        QCOMPARE(uploads().taskIds().size(), 1);
    }

    void vehicleFailuresStillSubmit_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("logged");
        QTest::newRow("refused") << "refuse" << "[WARN] [LogReport] Step3 ❌ 车端拒绝打包: code=5, msg=busy packing";
        QTest::newRow("no reply") << "silent" << "[ERROR] [LogReport] Step3 ⏱ control_report_task 响应超时";
        QTest::newRow("link lost") << "drop" << "[ERROR] [LogReport] Step3 ❌ 下发车端命令异常";
    }
    // The cloud's task exists by the time the vehicle is asked, so a vehicle that refuses, stays
    // silent or drops the link costs only its own logs: the user still sees success, marked "-",
    // and the upload goes ahead.
    void vehicleFailuresStillSubmit() {
        QFETCH(QString, fault);
        SimDealerAnswer a;
        // Only one command gets the scripted answer.
        a.times = 1;
        if (fault == QLatin1String("refuse")) {
            a.code = 5;
            a.msg = QStringLiteral("busy packing");
        } else if (fault == QLatin1String("silent")) {
            a.noReply = true;
        } else {
            a.dropLink = SimDealerAnswer::DropLink::before;
        }
        r->sim->setDealerAnswer(QStringLiteral("control_report_task"), a);
        auto s = form();
        QCoro::waitFor(s->submitLogReport());
        QVERIFY2(r->capture.has(FETCHED(QString, logged)), qPrintable(r->capture.lines().join('\n')));
        // Only the lost link arrives as an exception with a stack trace; a refusal and a time-out
        // are logged as ordinary outcomes.
        if (fault == QLatin1String("drop")) QVERIFY(r->capture.has(QStringLiteral("[ERROR] [LogReport] Step3 StackTrace")));
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("success:%1:-").arg(reports().tasks().first().taskId)});
        QVERIFY(uploadsDone());
        QCOMPARE(uploads().taskIds().size(), 1);
        QVERIFY(!s->isSubmitting());
    }

    // The form is destroyed while the cloud's answer is pending. The rest of the submission must
    // therefore work without the form: command and upload still go out, but no message is shown
    // for a tab that is gone.
    void closedTabStillSendsCommandAndUpload() {
        // 300 ms leaves time to destroy the form first, yet stays under the 400 ms receive limit,
        // so the answer still counts.
        reports().scriptReport(Report::late, 300);
        auto s = form();
        // Started without waiting, so that control comes back here while the submission is
        // suspended; the form itself does not own the running task.
        startGuarded(QStringLiteral("submit"), s->submitLogReport());
        QVERIFY(s->isSubmitting());
        s.reset();
        QVERIFY(QTest::qWaitFor([&] { return commands().size() == 1; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return uploads().taskIds().size() == 1; }, 5000));
        QVERIFY(prompts.shown.isEmpty());
    }
};

// Runs the tests with a core application and no windows, which is enough because the prompts are
// scripted. The include after it is needed since the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestLogReportPageState)
#include "tst_LogReportPageState.moc"
