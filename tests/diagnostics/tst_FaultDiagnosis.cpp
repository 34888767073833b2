// A diagnosis against the simulated vehicle and cloud: the command beside
// the progress animation, the faults it reads, and what a successful one
// leaves behind (one cloud record per fault, the usage events).
#include "VehicleLinkFixture.h"
#include "SimFaultDiagnosis.h"

#include "cloud/EventTracker.h"
#include "core/Clock.h"
#include "diagnostics/FaultDiagnosisReporter.h"
#include "diagnostics/FaultDiagnosisViewState.h"
#include "diagnostics/FaultDiagnosisViewStateReading.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using Panel = FaultDiagnosisViewState::Panel;

// Runs diagnoses through FaultDiagnosisViewState and looks for their effects in the state itself,
// the simulated cloud's records and the queue of usage events. Each slot starts from init(), which
// links the vehicle and logs in, and changes the vehicle's faults or answers before it calls
// startDiagnosis(). Cloud records can still be under way when a diagnosis ends, so a slot waits
// with reportsDone() before it counts them, and queued() gives the tracker a moment of its own.
class TestFaultDiagnosis : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;
    // The tracker's documentsDir callback follows this pointer whenever it is called, so cleanup()
    // drops the fixture first and the folder after it.
    std::unique_ptr<QTemporaryDir> dir;

    // Points at the vehicle already plugged in, so a slot can change its faults after init().
    SimVehicleSpec* vehicle() { return r->sim->vehicleSpec(kDemoSerial); }
    int faultRequests() const { return int(r->sim->dealerFramesWithCmd(QStringLiteral("get_fault_data")).size()); }
    const QList<SimFaultDiagnosis::Record>& records() const { return SimFaultDiagnosis::of(*r->cloud).records(); }
    // Returns at once when nothing is in flight, so it can also be called after a run that sent no
    // record.
    bool reportsDone() {
        return QTest::qWaitFor([] { return faultDiagnosisReporter().inFlight() == 0; }, 5000);
    }
    // The props of the queued fault events, "type:props" in order.
    QStringList queued() {
        QTest::qWait(50); // track() queues from the event loop
        QStringList out;
        for (const auto& e : eventTracker().openQueueBox().entries()) {
            const Json rec = json::parse(e.value);
            const std::string type = rec["type"];
            // rfind() with position 0 is a prefix test, which leaves out events of other kinds.
            // The first four characters are then cut: "dpc_vehicle_fault_check" becomes
            // "vehicle_fault_check".
            if (type.rfind("dpc_vehicle_fault", 0) == 0)
                out << QString::fromStdString(type.substr(4)) + QLatin1Char(':') + QString::fromUtf8(json::dump(rec["props"]));
        }
        return out;
    }
    // Ten steps of 20 ms take about 0.2 s in place of the 3 s of the normal pace. Only slots that
    // do not measure the animation should use it.
    std::unique_ptr<FaultDiagnosisViewState> quick() {
        auto s = std::make_unique<FaultDiagnosisViewState>();
        s->stepInterval = std::chrono::milliseconds(20);
        return s;
    }

private slots:
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        dir = std::make_unique<QTemporaryDir>();
        EventTracker::Options o;
        o.documentsDir = [this] { return dir->path(); };
        o.vehicle = [] {
            eventrecord::VehicleContext v;
            v.region = QStringLiteral("CHN");
            return v;
        };
        // Both intervals are far longer than a test, so events stay in the queue, where queued()
        // reads them.
        o.flushInterval = std::chrono::hours(1);
        o.debounce = std::chrono::hours(1);
        // Registered before the link and the login, so that events of the test reach a tracker
        // with these options.
        ProviderScope::current().obtain<EventTracker>(QStringLiteral("eventTracker"),
                                                      [&] { return std::make_unique<EventTracker>(o); });
        SimVehicleSpec v = r->vehicle();
        v.notifyIntervalMs = 0;
        r->sim->plug(v);
        // The reporter needs the serial number stored here. Without it a diagnosis ends in the
        // warning about a missing serial and no record is sent.
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
        QVERIFY(r->login());
    }
    void cleanup() {
        // Records still in flight need the simulated cloud, so they have to end before the fixture
        // goes.
        QVERIFY(reportsDone());
        r.reset();
        dir.reset();
    }

    void aQuickReplyStillScansThreeSeconds() {
        vehicle()->activeFaults = Json::array({Json{{"code", 24}, {"timestamp", 1741309502000}}});
        // Returning nullopt leaves other commands to the simulator's own answer. The 400 ms delay
        // is longer than one 300 ms step, so the animation has to advance while the reply is still
        // awaited.
        r->sim->dealerHook = [&](const QString& cmd, const Json&) -> std::optional<SimDealerAnswer> {
            if (cmd != "get_fault_data") return std::nullopt;
            SimDealerAnswer a;
            a.data = Json{{"fault_list", vehicle()->activeFaults}};
            a.delayMs = 400;
            return a;
        };
        // Built without quick(), because this slot measures the normal pace.
        FaultDiagnosisViewState s;
        struct Seen {
            qint64 ms;
            int step;
            bool replied;
            Panel panel;
        };
        QList<Seen> seen;
        QElapsedTimer clock;
        // Takes a snapshot at each notification. The codes are empty until the reply is read, so
        // the first snapshot with codes marks the moment it arrived.
        connect(&s, &NotifierBase::changed, [&] { seen << Seen{clock.elapsed(), s.progressStep(), !s.activeCodes().isEmpty(), s.panel()}; });
        clock.start();
        QCoro::waitFor(s.startDiagnosis());
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 3000, qPrintable(QString::number(took)));
        QCOMPARE(s.panel(), Panel::results);
        QList<int> steps;
        qint64 replyMs = -1;
        int replyStep = -1;
        for (const Seen& x : seen) {
            // Notifications also come without a new step, as when the reply arrives, so only a
            // changed step is added.
            if (steps.isEmpty() || steps.last() != x.step) {
                steps << x.step;
                // Step n may not show before n × 300 ms; step 4, for example, not before 1200 ms.
                if (x.step > 1) QVERIFY2(x.ms >= qint64(x.step) * 300, qPrintable(QString::number(x.ms)));
            }
            if (x.replied && replyMs < 0) {
                replyMs = x.ms;
                replyStep = x.step;
            }
            // Each snapshot but the last must still show the scan, so the results appear in one
            // final change. Comparing addresses works because `x` refers to the list's own
            // element.
            QCOMPARE(x.panel == Panel::scanning, &x != &seen.last());
        }
        QCOMPARE(steps, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        // The steps ran while the reply was on its way, which came before the
        // motor-temperature row (3): that row is red when it is passed.
        QVERIFY2(replyMs >= 400, qPrintable(QString::number(replyMs)));
        // Step 3 is due at 900 ms and the reply at about 400 ms, so a reply first seen at step 3
        // or later was held back.
        QVERIFY2(replyStep >= 0 && replyStep <= 2, qPrintable(QString::number(replyStep)));
        QVERIFY(s.activeCodes().contains(24));
        // The vehicle's stamp is in milliseconds and is taken over unchanged.
        QCOMPARE(s.faults().first().time, QDateTime::fromMSecsSinceEpoch(1741309502000));
    }

    // A stamp beyond the year 9999 counts as none: the reply time, on the
    // card and in the cloud's record.
    void hostileStampsGiveTheReplyTime_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<bool>("isStamp");
        QTest::newRow("-1") << qint64(-1) << false;
        QTest::newRow("2^53") << (qint64(1) << 53) << false;
        QTest::newRow("10^18") << qint64(1'000'000'000'000'000'000) << false;
        QTest::newRow("the largest 64-bit value") << std::numeric_limits<qint64>::max() << false;
        // This row and the next lie one millisecond to either side of the limit, which is measured
        // in UTC.
        QTest::newRow("the last moment of the year 9999") << qint64(253'402'300'799'999) << true;
        QTest::newRow("a moment later") << qint64(253'402'300'800'000) << false;
        QTest::newRow("the last moment of a script date") << qint64(8'640'000'000'000'000) << false;
    }
    void hostileStampsGiveTheReplyTime() {
        QFETCH(qint64, ms);
        QFETCH(bool, isStamp);
        // Handed to the parser directly, so this slot does not depend on the clock or on a
        // diagnosis.
        const QDateTime replyTime(QDate(2026, 3, 7), QTime(10, 0));
        const DetectedFault f =
            faultdiagnosisreading::parseFaultEntry(Json{{"code", 24}, {"timestamp", ms}}, replyTime);
        QCOMPARE(f.time, isStamp ? QDateTime::fromMSecsSinceEpoch(ms) : replyTime);
        // The cloud's text keeps its four-digit year.
        QCOMPARE(FaultDiagnosisReporter::occurredAtText(f.time).size(), 24);
    }

    void faultsAreReportedAndCounted() {
        // Still near the real time: the cloud refuses a signature more than 300 s off.
        const Clock::TimePoint now = std::chrono::floor<std::chrono::milliseconds>(Clock::instance().now());
        // The clock stands still during the diagnosis, so the reply time can be compared exactly.
        // It is cut to whole milliseconds first, since QDateTime holds nothing finer.
        auto clock = std::make_shared<ManualClock>(now);
        InstanceOverride<Clock> fixed(clock);
        // A stamp of 0 and a missing stamp are the two ways to have no time, and both faults must
        // get the reply time.
        vehicle()->activeFaults = Json::parse(R"([{"code":24,"timestamp":0},{"code":999}])");
        auto s = quick();
        QCoro::waitFor(s->startDiagnosis());
        QCOMPARE(s->panel(), Panel::results);
        QCOMPARE(s->faults().size(), 2);
        const QDateTime replyTime = Clock::toLocal(now);
        QCOMPARE(s->faults()[0].time, replyTime);
        QCOMPARE(s->faults()[1].time, replyTime);
        QVERIFY(s->faults()[0].info && s->faults()[0].info->isAlert);
        // A code outside the catalogue is still listed, recorded and counted; it only lacks a row.
        QVERIFY(!s->faults()[1].info);
        QCOMPARE(s->activeCodes(), (QSet<qint64>{24, 999}));
        QVERIFY(r->capture.has("[INFO] [FaultDetection] 当前故障: 2 条"));
        QVERIFY(r->capture.has("[INFO] [FaultDetection] 上报故障诊断记录, sn=" + kDemoSn + ", faults=2"));
        QVERIFY(reportsDone());
        QCOMPARE(records().size(), 2);
        // Code 24 counts as a risk alert and not in critical_count, although its own event gives
        // the level critical. Code 999 has no row and counts as a warning. Both times are valid
        // because the reply time took the place of the missing stamps.
        QCOMPARE(queued(), (QStringList{
                               R"(vehicle_fault_check:{"has_fault":1,"fault_count":2,"hardware_fault_count":1,"risk_alert_count":1,"critical_count":0,"warning_count":1,"info_count":0})",
                               R"(vehicle_fault_detected:{"fault_code":24,"fault_level":"critical","is_alert":true,"occurred_time_valid":true})",
                               R"(vehicle_fault_detected:{"fault_code":999,"fault_level":"warning","is_alert":false,"occurred_time_valid":true})",
                           }));
        QVERIFY(r->capture.has("[INFO] [埋点] 故障诊断已入队 fault_count=2"));
    }

    void healthyVehicleSendsNoRecord() {
        vehicle()->activeFaults = Json(); // "fault_list" null
        auto s = quick();
        QCoro::waitFor(s->startDiagnosis());
        QCOMPARE(s->panel(), Panel::healthy);
        // A run that finds nothing is still a completed diagnosis and gets its time.
        QVERIFY(s->diagnosedAt());
        QVERIFY(r->cloud->requestsTo(QLatin1String(FaultDiagnosisReporter::path)).isEmpty());
        QVERIFY(!r->capture.has("上报故障诊断记录"));
        // The check event is queued even with no faults, all its counts 0, and no fault_detected
        // event follows it.
        QCOMPARE(queued(), (QStringList{
                               R"(vehicle_fault_check:{"has_fault":0,"fault_count":0,"hardware_fault_count":0,"risk_alert_count":0,"critical_count":0,"warning_count":0,"info_count":0})"}));
    }

    void withoutSessionOrSerialTheEventsStillQueue_data() {
        QTest::addColumn<bool>("loggedOut");
        QTest::newRow("logged out") << true;
        QTest::newRow("no serial") << false;
    }
    void withoutSessionOrSerialTheEventsStillQueue() {
        QFETCH(bool, loggedOut);
        // Takes away one of the two things a record needs, the session or the serial. The link
        // itself stays up, so the diagnosis still succeeds.
        if (loggedOut) QCoro::waitFor(authService().logout());
        else currentDeviceProvider().set(DeviceIdentity{});
        vehicle()->activeFaults = Json::parse(R"([{"code":30,"timestamp":1741309502000}])");
        auto s = quick();
        QCoro::waitFor(s->startDiagnosis());
        QCOMPARE(r->capture.count(loggedOut ? "[WARN] [FaultDetection] 上报跳过：未登录" : "[WARN] [FaultDetection] 上报跳过：未获取到设备 SN"), 1);
        QVERIFY(r->cloud->requestsTo(QLatin1String(FaultDiagnosisReporter::path)).isEmpty());
        // One check event and one detected event for code 30: the usage events do not depend on
        // the record being sent.
        QCOMPARE(queued().size(), 2);
    }

    void failuresKeepTheEarlierFaultsAndReportNothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy") << "busy" << "Exception: code=3 busy";
        QTest::newRow("no link") << "no link" << "Exception: 未连接到设备";
        QTest::newRow("list not a list") << "object" << R"(JSON key "fault_list": expected array, got object)";
        QTest::newRow("entry not an object") << "entry" << "fault_list entry is not an object: 24";
        QTest::newRow("code as text") << "text code" << R"(JSON key "code": expected integer, got string)";
    }
    void failuresKeepTheEarlierFaultsAndReportNothing() {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        // A successful run comes first, so that there are faults to keep, and a record and events
        // to compare with.
        vehicle()->activeFaults = Json::parse(R"([{"code":60,"timestamp":1741309502000}])");
        auto s = quick();
        QCoro::waitFor(s->startDiagnosis());
        QCOMPARE(s->panel(), Panel::results);
        QVERIFY(reportsDone());
        // Taken after the first run's records have ended; otherwise a late one could look like the
        // work of the failed run.
        const QStringList before = queued();
        const qsizetype sent = records().size();
        if (fault == "busy") {
            SimDealerAnswer a;
            a.code = 3;
            a.msg = QStringLiteral("busy");
            r->sim->setDealerAnswer("get_fault_data", a);
        } else if (fault == "no link") {
            connectionProvider().disconnect();
        } else {
            // Three malformed lists: an object in place of the array, a bare number in place of an
            // entry, and an entry whose code is text.
            const Json list = fault == "object" ? Json::object()
                            : fault == "entry"  ? Json::array({24})
                                                : Json::parse(R"([{"code":"24"}])");
            SimDealerAnswer a;
            a.data = Json{{"fault_list", list}};
            r->sim->setDealerAnswer("get_fault_data", a);
        }
        QCoro::waitFor(s->startDiagnosis());
        QCOMPARE(s->panel(), Panel::failed);
        QCOMPARE(s->errorText().value_or(QString()), text);
        // The list of the earlier run stays, while the active codes do not outlive the failure.
        // The two must not be treated as one set.
        QCOMPARE(s->faults().size(), 1);
        QVERIFY(s->activeCodes().isEmpty());
        QCOMPARE(r->capture.count("[ERROR] [FaultDetection] 获取当前故障失败"), 1);
        QVERIFY(reportsDone());
        QCOMPARE(records().size(), sent);
        QCOMPARE(queued(), before);
    }

    void aSecondStartWhileScanningIsIgnored() {
        auto s = quick();
        auto first = s->startDiagnosis();
        // A QCoro task starts running when it is called, so the first scan is already under way at
        // this point.
        auto second = s->startDiagnosis();
        // Waiting for the second task first shows that it ends early: the first is still scanning
        // afterwards.
        QCoro::waitFor(std::move(second));
        QVERIFY(s->isScanning());
        QCoro::waitFor(std::move(first));
        QCOMPARE(faultRequests(), 1);
    }

    void aDiagnosisWhoseStateIsGoneChangesNothing() {
        vehicle()->activeFaults = Json::parse(R"([{"code":24}])");
        auto* s = new FaultDiagnosisViewState;
        s->stepInterval = std::chrono::milliseconds(50);
        // Turns null when the state is deleted, which lets the slot check this without touching
        // the freed object.
        QPointer<FaultDiagnosisViewState> alive(s);
        r->sim->dealerHook = [&](const QString& cmd, const Json&) -> std::optional<SimDealerAnswer> {
            if (cmd != "get_fault_data") return std::nullopt;
            SimDealerAnswer a;
            a.data = Json{{"fault_list", vehicle()->activeFaults}};
            // The reply comes 300 ms after the request and the state is deleted after about 100
            // ms, so the coroutine resumes when its object is gone.
            a.delayMs = 300;
            return a;
        };
        auto task = s->startDiagnosis();
        QTest::qWait(100);
        delete s;
        // The task has to finish by itself after the deletion.
        QCoro::waitFor(std::move(task));
        QVERIFY(alive.isNull());
        // The reply is still read and logged, so the missing record and events below are not due
        // to a missing reply.
        QVERIFY(QTest::qWaitFor([&] { return r->capture.has("当前故障: 1 条"); }, 3000));
        // Leaves time for a wrongly sent record or event to show up before their absence is
        // checked.
        QTest::qWait(200);
        QVERIFY(r->cloud->requestsTo(QLatin1String(FaultDiagnosisReporter::path)).isEmpty());
        QVERIFY(queued().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFaultDiagnosis)
#include "tst_FaultDiagnosis.moc"
