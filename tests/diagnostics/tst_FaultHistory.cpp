// The fault history fetch against the simulated vehicle: its journal of
// "get_fault_history" requests is the witness, its dealer hook scripts the
// replies a broken vehicle might give.
#include "VehicleLinkFixture.h"

#include "core/Clock.h"
#include "diagnostics/FaultHistoryViewState.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <limits>

namespace {
// Times are in seconds here, unlike the milliseconds of the current fault list. The defaults make
// a finished fault that lasted 498 s.
Json record(qint64 code, qint64 start = 1741309502, qint64 end = 1741310000, qint64 count = 1) {
    return Json{{"error_code", code}, {"start_time", start}, {"end_time", end}, {"count", count}};
}

// A reply to one request, as the hook hands it back.
SimDealerAnswer reply(Json data, qint64 code = 0, const QString& msg = QStringLiteral("success")) {
    SimDealerAnswer a;
    a.code = code;
    a.msg = msg;
    a.data = std::move(data);
    return a;
}

// Null unless the last fetch succeeded. The pointer leads into the state's own variant, so it must
// not be used after another fetch changes that state.
const FaultHistoryLoaded* loaded(const FaultHistoryViewState& s) { return std::get_if<FaultHistoryLoaded>(&s.loadState()); }
// Gives a marker text when the state did not fail, so a mismatch shows up in the comparison's
// output rather than as a null access.
QString failure(const FaultHistoryViewState& s) {
    const auto* f = std::get_if<FaultHistoryFailed>(&s.loadState());
    return f ? f->message : QStringLiteral("<not failed>");
}
} // namespace

// Lets FaultHistoryViewState read a vehicle's history one record per request and checks both
// sides: the indexes the vehicle was asked for and the state the fetch ended in. Simple cases fill
// the vehicle's own history; the others script replies in the dealer hook, where nullopt leaves
// the answer to the simulator. The fetch takes the total from the replies, goes on from the index
// the vehicle reports, and ends as loaded or failed.
class TestFaultHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;

    SimVehicleSpec* vehicle() { return r->sim->vehicleSpec(kDemoSerial); }
    void link() {
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
    }
    // The "data" of every history request so far.
    QList<Json> requests() const {
        QList<Json> out;
        // A frame without "data" gives a null value here instead of an exception.
        for (const SimDealerFrame& f : r->sim->dealerFramesWithCmd(QStringLiteral("get_fault_history")))
            out << f.message.value("data", Json());
        return out;
    }
    QList<qint64> indexes() const {
        QList<qint64> out;
        // -1 marks a request without an index, so it cannot pass for a request for index 0.
        for (const Json& d : requests()) out << d.value("index", qint64(-1));
        return out;
    }
    void fetch(FaultHistoryViewState& s) { QCoro::waitFor(s.fetchFaultHistory()); }

private slots:
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        SimVehicleSpec v = r->vehicle();
        // Zero turns off the periodic status pushes, which these tests do not need.
        v.notifyIntervalMs = 0;
        r->sim->plug(v);
        link();
    }
    void cleanup() { r.reset(); }

    void asksEveryIndexOnceAndSortsNewestFirst() {
        // start 0 and a negative start sort last; an end of 0 is still active.
        vehicle()->faultHistory = Json::array({record(10, 1000, 2000), record(24, 0, 0, 2), record(60, 3000, 4000, 1),
                                               record(30, -5, 100)});
        FaultHistoryViewState s;
        QList<std::pair<int, qint64>> progress;
        // Notes the progress only while the fetch is running; the final change to loaded adds no
        // entry.
        connect(&s, &NotifierBase::changed, [&] {
            if (const auto* f = std::get_if<FaultHistoryFetching>(&s.loadState())) progress << std::pair{f->fetched, f->total};
        });
        fetch(s);
        // The first request is made before the total is known. Its reply says 4, which leaves the
        // indexes 1 to 3.
        QCOMPARE(indexes(), (QList<qint64>{0, 1, 2, 3}));
        const Json first = requests().first();
        QStringList keys;
        // Json keeps the order of the keys, so this fixes the order in which the request is
        // written as well as its content.
        for (const auto& [k, v] : first.items()) keys << QString::fromStdString(k);
        QCOMPARE(keys, (QStringList{"start_time", "end_time", "error_type", "index"}));
        QCOMPARE(first["start_time"], 0);
        QCOMPARE(first["error_type"], 0);
        // Before the first reply there is no total to show, so the progress starts at 0 of 0.
        QCOMPARE(progress.first(), (std::pair<int, qint64>{0, 0}));
        QCOMPARE(progress.last(), (std::pair<int, qint64>{4, 4}));
        const FaultHistoryLoaded* l = loaded(s);
        QVERIFY(l);
        QList<qint64> codes;
        for (const FaultHistoryRecord& rec : l->records) codes << rec.code;
        QCOMPARE(codes.mid(0, 2), (QList<qint64>{60, 10}));
        // Neither of these has a start time, and their order between themselves is left open, so
        // they are compared as a set.
        QCOMPARE(QSet<qint64>(codes.begin() + 2, codes.end()), (QSet<qint64>{24, 30}));
        // Used without a test for end(), since the comparison above has shown that 24 is among the
        // records.
        const FaultHistoryRecord& active = *std::find_if(l->records.begin(), l->records.end(), [](auto& x) { return x.code == 24; });
        QVERIFY(!active.startTime);
        QVERIFY(!active.endTime);
        QCOMPARE(active.count, 2);
        QCOMPARE(formatFaultTime(active.startTime), QString("--"));
        QCOMPARE(*l->records[0].startTime, QDateTime::fromSecsSinceEpoch(3000));
        // Code 60 belongs to the info category, but its label is the warning one, so a filter must
        // go by category and not by label.
        QVERIFY(faultcategory::contains(faultcategory::info, l->records[0].info));
        QCOMPARE(faultLevelLabelKey(l->records[0].info), QString("faultLevelWarning"));
        QVERIFY(r->capture.has("[INFO] [FaultHistory] 拉取完成: 4/4 条"));
    }

    // A time from the vehicle beyond the year 9999 is no time: nothing
    // overflows on the way, it reads "--" and sorts last.
    void hostileTimesAreNoTime_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("isTime");
        QTest::newRow("0") << qint64(0) << false;
        QTest::newRow("-1") << qint64(-1) << false;
        // 2^53 s in milliseconds is about 9.007 × 10^18, which still fits in 64 bits. Only a check
        // of the range, not one for overflow, can turn this value away.
        QTest::newRow("2^53") << (qint64(1) << 53) << false;
        // Times 1000 this no longer fits in 64 bits, so the range has to be checked before the
        // conversion to milliseconds.
        QTest::newRow("10^18") << qint64(1'000'000'000'000'000'000) << false;
        QTest::newRow("the largest 64-bit value") << std::numeric_limits<qint64>::max() << false;
        QTest::newRow("the smallest 64-bit value") << std::numeric_limits<qint64>::min() << false;
        // This row and the next lie one second to either side of the limit.
        QTest::newRow("the last second of the year 9999") << qint64(253'402'300'799) << true;
        QTest::newRow("one second later") << qint64(253'402'300'800) << false;
        QTest::newRow("the last second of a script date") << qint64(8'640'000'000'000) << false;
        QTest::newRow("a real time") << qint64(1741309502) << true;
    }
    void hostileTimesAreNoTime() {
        QFETCH(qint64, seconds);
        QFETCH(bool, isTime);
        // The value under test is used as both start and end, so both fields go through the same
        // check. The second record has an ordinary time and shows where the first one is sorted.
        vehicle()->faultHistory = Json::array({record(10, seconds, seconds), record(24, 1000, 2000)});
        FaultHistoryViewState s;
        fetch(s);
        const FaultHistoryLoaded* l = loaded(s);
        QVERIFY2(l, qPrintable(failure(s)));
        QCOMPARE(l->records.size(), 2);
        // The place of the record depends on the row, so it is found by its code.
        const FaultHistoryRecord& hostile = l->records[0].code == 10 ? l->records[0] : l->records[1];
        QCOMPARE(bool(hostile.startTime), isTime);
        QCOMPARE(bool(hostile.endTime), isTime);
        if (isTime) {
            // The product cannot overflow, as only rows with an accepted time come here.
            QCOMPARE(hostile.startTime->toMSecsSinceEpoch(), seconds * 1000);
            QVERIFY(formatFaultTime(hostile.startTime) != QStringLiteral("--"));
            QCOMPARE(l->records[0].code, 10); // the newer
        } else {
            QCOMPARE(formatFaultTime(hostile.startTime), QStringLiteral("--"));
            QCOMPARE(l->records[1].code, 10); // after every timed record
        }
    }

    void followsTheVehiclesIndexAndDropsUnknownCodes() {
        // 0 → "current_index" 5 of 8; later replies echo the index asked; 999 is no row.
        r->sim->dealerHook = [](const QString& cmd, const Json& data) -> std::optional<SimDealerAnswer> {
            if (cmd != "get_fault_history") return std::nullopt;
            // Index 0 is answered as 5, so the next request is for 6. That one returns 999, which
            // is dropped, and 7 is the last index of a total of 8.
            const qint64 i = data.value("index", qint64(0));
            return reply(Json{{"total_count", 8}, {"current_index", i == 0 ? 5 : i}, {"fault", record(i == 6 ? 999 : 10)}});
        };
        FaultHistoryViewState s;
        int lastFetched = -1;
        connect(&s, &NotifierBase::changed, [&] {
            if (const auto* f = std::get_if<FaultHistoryFetching>(&s.loadState())) lastFetched = f->fetched;
        });
        fetch(s);
        QCOMPARE(indexes(), (QList<qint64>{0, 6, 7}));
        // Only kept records are counted: those at 5 and 7, but not the unknown code at 6. The log
        // line gives the same count beside the vehicle's total.
        QCOMPARE(lastFetched, 2);
        QCOMPARE(loaded(s)->records.size(), 2);
        QVERIFY(r->capture.has("[FaultHistory] 拉取完成: 2/8 条"));
    }

    void noRecordsEndAfterOneRequest_data() {
        QTest::addColumn<bool>("absent");
        QTest::newRow("total 0") << false;
        QTest::newRow("total absent") << true;
    }
    void noRecordsEndAfterOneRequest() {
        QFETCH(bool, absent);
        r->sim->dealerHook = [absent](const QString& cmd, const Json&) -> std::optional<SimDealerAnswer> {
            if (cmd != "get_fault_history") return std::nullopt;
            // A record beside total 0 is not looked at.
            return reply(absent ? Json{{"fault", record(10)}} : Json{{"total_count", 0}, {"fault", record(10)}});
        };
        FaultHistoryViewState s;
        fetch(s);
        // A missing total is treated as 0, so the fetch ends after its first request and counts as
        // loaded, not as failed.
        QCOMPARE(indexes(), (QList<qint64>{0}));
        QVERIFY(loaded(s));
        QVERIFY(loaded(s)->records.isEmpty());
        QVERIFY(r->capture.has("[INFO] [FaultHistory] 拉取完成: 0/0 条"));
    }

    void endTimeIsTakenAnewForEachRequest() {
        // The extra 900 ms show that the end time is cut to whole seconds: the first request gives
        // 1741309502 and not 1741309503.
        auto clock = std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::seconds(1741309502)) + std::chrono::milliseconds(900));
        InstanceOverride<Clock> fixed(clock);
        vehicle()->faultHistory = Json::array({record(10), record(20), record(30)});
        r->sim->dealerHook = [clock](const QString& cmd, const Json&) -> std::optional<SimDealerAnswer> {
            // Moves the clock when a request arrives, after its end time was computed. The next
            // request is then 7 s later, and the simulator still gives the answer.
            if (cmd == "get_fault_history") clock->advance(std::chrono::seconds(7));
            return std::nullopt;
        };
        FaultHistoryViewState s;
        fetch(s);
        QList<qint64> ends;
        for (const Json& d : requests()) ends << d["end_time"].get<qint64>();
        // Each end lies one day, 86,400 s, after the clock at its own request. A single time taken
        // at the start would give three equal values.
        QCOMPARE(ends, (QList<qint64>{1741309502 + 86400, 1741309509 + 86400, 1741309516 + 86400}));
    }

    void failures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::newRow("total as text") << "text total" << R"(JSON key "total_count": expected integer, got string)" << 1;
        QTest::newRow("fault as list") << "fault list" << R"(JSON key "fault": expected object, got array)" << 1;
        // The value sent is 10.0. It is whole, but it is written as a real number, and it is not
        // converted.
        QTest::newRow("code as real") << "real code" << R"(JSON key "error_code": expected integer, got number)" << 1;
        QTest::newRow("busy at the second") << "busy" << "Exception: code=5 busy" << 2;
        QTest::newRow("no reply") << "silent" << "TimeoutException: 命令 get_fault_history 响应超时" << 1;
        QTest::newRow("link closed") << "closed" << "Exception: 连接已断开" << 1;
        // Index 0 is answered as 0, so 1 is asked next. The answer is 0 again, below the index
        // asked, and going on from there would never end.
        QTest::newRow("stuck index") << "stuck" << "Exception: get_fault_history: current_index 0 after index 1" << 2;
        // Indexes 0 and 1 are echoed and the request for 2 is answered as 1, so a step back is
        // caught later in the fetch too.
        QTest::newRow("backward index") << "backward" << "Exception: get_fault_history: current_index 1 after index 2" << 3;
        // The total is the asked index plus 2, always one record further on. The 40th request asks
        // for index 39 and is told 41, where the cap ends the fetch.
        QTest::newRow("no end") << "endless" << "Exception: get_fault_history: no end after 40 requests (total_count 41)" << 40;
    }
    void failures() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // This local hides the member function of the same name, so the requests are counted
        // through indexes() below.
        QFETCH(int, requests);
        // Needed by the "busy" row: its first request is answered from this history, whose total
        // of 3 leads to the second one, which fails.
        vehicle()->faultHistory = Json::array({record(10), record(20), record(30)});
        if (fault == "silent") {
            SimDealerAnswer a;
            // The fetch can end only through the command's own timeout, so this row takes that
            // long.
            a.noReply = true;
            r->sim->setDealerAnswer("get_fault_history", a);
        } else if (fault == "closed") {
            SimDealerAnswer a;
            a.dropLink = SimDealerAnswer::DropLink::before;
            r->sim->setDealerAnswer("get_fault_history", a);
        } else {
            r->sim->dealerHook = [fault](const QString& cmd, const Json& data) -> std::optional<SimDealerAnswer> {
                if (cmd != "get_fault_history") return std::nullopt;
                const qint64 i = data.value("index", qint64(0));
                if (fault == "text total") return reply(Json{{"total_count", "3"}});
                if (fault == "fault list") return reply(Json{{"total_count", 3}, {"fault", Json::array()}});
                if (fault == "real code") return reply(Json{{"total_count", 3}, {"fault", Json{{"error_code", 10.0}}}});
                if (fault == "busy" && i == 1) return reply(Json::object(), 5, QStringLiteral("busy"));
                if (fault == "stuck") return reply(Json{{"total_count", 3}, {"current_index", 0}, {"fault", record(10)}});
                if (fault == "backward")
                    return reply(Json{{"total_count", 5}, {"current_index", i == 2 ? 1 : i}, {"fault", record(10)}});
                if (fault == "endless") return reply(Json{{"total_count", i + 2}, {"fault", record(10)}});
                return std::nullopt;
            };
        }
        FaultHistoryViewState s;
        s.requestCap = 40; // stands for the 10,000 of a real fetch
        fetch(s);
        QCOMPARE(failure(s), message);
        QCOMPARE(indexes().size(), requests);
        // One error line for a fetch, however many requests came before it, and no line that says
        // it was completed.
        QCOMPARE(r->capture.count("[ERROR] [FaultHistory] 拉取历史故障失败"), 1);
        QVERIFY(!r->capture.has("拉取完成"));
    }

    void filterSurvivesARetryAndOnlyCancelClearsIt() {
        vehicle()->faultHistory = Json::array({record(10), record(60), record(24)});
        FaultHistoryViewState s;
        fetch(s);
        s.setLevelFilter(faultcategory::info);
        QCOMPARE(s.filteredRecords().size(), 1);
        QCOMPARE(s.filteredRecords().first().code, 60);
        // A retry finds no info record: the filter stays and the list is empty.
        vehicle()->faultHistory = Json::array({record(10), record(24)});
        // The same state is used again, so anything kept from the first fetch would show here.
        fetch(s);
        QCOMPARE(s.levelFilter(), std::optional<int>(faultcategory::info));
        QVERIFY(s.filteredRecords().isEmpty());
        // The filter narrows only the view; the loaded records stay complete, so clearing it needs
        // no new fetch.
        QCOMPARE(loaded(s)->records.size(), 2);
        s.setLevelFilter(std::nullopt);
        QCOMPARE(s.filteredRecords().size(), 2);
        // Each record of the table belongs to exactly one category.
        for (int code : {10, 24, 30, 60}) {
            int n = 0;
            for (int c = 0; c < faultcategory::count; ++c) n += faultcategory::contains(c, faultCodeInfo(code));
            QCOMPARE(n, 1);
        }
    }

    void aFetchOutlivesItsStateAndTouchesNothing() {
        vehicle()->faultHistory = Json::array({record(10), record(20), record(30), record(40)});
        auto* s = new FaultHistoryViewState;
        QPointer<FaultHistoryViewState> alive(s);
        r->sim->dealerHook = [&alive](const QString& cmd, const Json& data) -> std::optional<SimDealerAnswer> {
            // Deletes the state while the fetch waits for the reply to its second request. Testing
            // `alive` first keeps the object from being deleted twice.
            if (cmd == "get_fault_history" && data.value("index", 0) == 1 && alive) delete alive.data();
            return std::nullopt;
        };
        // The task is kept here instead of using fetch(), because it outlives the state it was
        // started from.
        auto task = s->fetchFaultHistory();
        // The final log line shows that the loop ran to its end without its state; a coroutine
        // that just stopped would not write it.
        QVERIFY(QTest::qWaitFor([&] { return r->capture.has("拉取完成"); }, 5000));
        QCoro::waitFor(std::move(task));
        QVERIFY(alive.isNull());
        // The two indexes left after the deletion are still asked for: losing the state does not
        // cancel the requests.
        QCOMPARE(indexes(), (QList<qint64>{0, 1, 2, 3}));
        QVERIFY(r->capture.has("[FaultHistory] 拉取完成: 4/4 条"));
    }
};

QTEST_GUILESS_MAIN(TestFaultHistory)
#include "tst_FaultHistory.moc"
