// The change report against the simulated cloud: what is skipped, the queued
// event, the signed record byte for byte, and each reply fault's one log line.
#include "AppTestFixture.h"
#include "CloudFixture.h"
#include "RefusingPort.h"
#include "SimParameterChanges.h"

#include "cloud/EventTracker.h"
#include "cloud/RequestUtils.h"
#include "settings/motion/ParameterChangeReporter.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
MotionPositions all(double p) { return {p, p, p, p}; }
// Takes the mode first, then comfort and sport, like fromSliders(). The defaults are position 8,
// so a test spells out only what differs from factory values.
MotionModeParams record(qint64 mode, MotionPositions comfort = all(8.0), MotionPositions sport = all(8.0)) {
    return MotionModeParams::fromSliders(mode, comfort, sport);
}
const QString kSn = QStringLiteral("ZUV-DEMO000001A1B2");
} // namespace

class TestParameterChangeReporter : public QObject {
    Q_OBJECT
    std::unique_ptr<TestInstances> instances;
    std::unique_ptr<CloudFixture> f;
    std::unique_ptr<QTemporaryDir> dir;

    const QStringList& log() const { return instances->capture.lines(); }
    int logCount(const QString& part) const { return int(log().filter(part).size()); }
    const QList<SimParameterChanges::Record>& records() { return SimParameterChanges::of(f->cloud).records(); }
    QList<SimRequest> requests() { return f->cloud.requestsTo(QLatin1String(ParameterChangeReporter::path)); }
    // Runs one report to its end, so its log lines and its request can be checked right after the
    // call.
    void report(const QString& mode, const MotionModeParams& next, std::optional<MotionModeParams> previous) {
        QCoro::waitFor(parameterChangeReporter().report(mode, next, std::move(previous), kSn));
    }
    // The props of the queued events, in order.
    QList<Json> queuedProps() {
        QTest::qWait(50); // track() queues from the event loop
        QList<Json> out;
        // Each entry's value is a JSON text. Other event types may be queued too, so the entries
        // are filtered by type and only the props of parameter changes are returned.
        for (const auto& e : eventTracker().openQueueBox().entries()) {
            const Json r = json::parse(e.value);
            if (r["type"] == "dpc_driving_parameter_change") out << r["props"];
        }
        return out;
    }

private slots:
    void init() {
        instances = std::make_unique<TestInstances>();
        f = std::make_unique<CloudFixture>();
        dir = std::make_unique<QTemporaryDir>();
        EventTracker::Options o;
        // The directory is looked up when the tracker asks for it, through this, so queued events
        // land in the test's temporary folder.
        o.documentsDir = [this] { return dir->path(); };
        o.vehicle = [] {
            eventrecord::VehicleContext v;
            v.region = QStringLiteral("CHN");
            return v;
        };
        // An hour for both times is far longer than a test runs, so the events stay in the queue
        // box where queuedProps() reads them.
        o.flushInterval = 1h;
        o.debounce = 1h;
        f->scope.obtain<EventTracker>(QStringLiteral("eventTracker"), [&] { return std::make_unique<EventTracker>(o); });
        // Logs in to the test environment, which decides the key the records are signed with.
        QVERIFY(loginDemoDealer(f->auth, f->cloud, DealerEnvType::test));
    }
    // The reverse of init(): the tracker in the cloud fixture's scope works in the temporary
    // directory, and the log capture in the instances is needed longest.
    void cleanup() {
        f.reset();
        dir.reset();
        instances.reset();
    }

    // Position 8.4 rounds to gear 8, so both records are equal. The reporter stops there, before
    // it queues an event or sends a request.
    void unchangedSaveReportsNothing() {
        report("comfort", record(0, {8.0, 8.0, 8.0, 8.4}), record(0)); // 1040 reads as the same step
        QCOMPARE(logCount("[INFO] 📊 [调参上报] 模式和参数均未变化，跳过上报"), 1);
        QVERIFY(requests().isEmpty());
        QVERIFY(queuedProps().isEmpty());
    }

    void modeSwitchSendsEventAndSignedRecord() {
        // The two records have the same positions and differ only in the mode, so a switch of mode
        // alone has to be reported.
        const MotionModeParams previous = record(0, all(8.0), {3.0, 8.0, 8.0, 10.0});
        const MotionModeParams next = record(1, all(8.0), {3.0, 8.0, 8.0, 10.0});
        report("sport", next, previous);
        QCOMPARE(records().size(), 1);
        const SimParameterChanges::Record& rec = records().first();
        QCOMPARE(rec.body, ParameterChangeReporter::recordText("sport", next, previous, kSn));
        // The inner records are texts: their quotes escaped, their names raw UTF-8.
        QVERIFY(rec.body.startsWith("{\"vehicle_sn\":\"ZUV-DEMO000001A1B2\",\"driving_mode\":\"sport\","
                                    "\"old_value\":\"{\\\"mode\\\":\\\"comfort\\\",\\\"comfort\\\":"
                                    "{\\\"maxAccLinear\\\":{\\\"name\\\":\\\"起步力度\\\",\\\"scale\\\":1.0,"));
        // The body carries the new record as a text; parsed again, it must equal the record's own
        // JSON.
        QCOMPARE(rec.newValue, next.toJson());
        QCOMPARE(rec.key, SimCloud::SignatureKey::test);
        // Ours in this order, among those the network layer adds; nothing of buildHeaders.
        const QList<QByteArray> ours{"Content-Type", "Authorization", "X-Timestamp", "X-Signature"};
        QList<QByteArray> sent;
        // X-Vehicle-Region is collected although it is not in the expected list, so the comparison
        // below fails if that header is ever sent.
        for (const QByteArray& n : rec.headerNames)
            if (ours.contains(n) || n == "X-Vehicle-Region") sent << n;
        QCOMPARE(sent, ours);
        QCOMPARE(logCount("[INFO] 📊 [调参上报] 开始上报 (vehicleSn=" + kSn + ", mode=sport)"), 1);
        QCOMPARE(logCount("[INFO] ✅ [调参上报] 成功 (vehicleSn=" + kSn + ")"), 1);
        const QList<Json> props = queuedProps();
        QCOMPARE(props.size(), 1);
        // The event describes only the mode being reported: 3 and 10 are sport's gears, while
        // comfort's are all 8. Old and new values are equal because nothing but the mode changed.
        QCOMPARE(json::dump(props.first()),
                 QByteArray(R"({"mode":"sport","acceleration_old_value":3,"acceleration_new_value":3,)"
                            R"("braking_old_value":8,"braking_new_value":8,"turn_speed_old_value":8,)"
                            R"("turn_speed_new_value":8,"turn_stop_old_value":10,"turn_stop_new_value":10})"));
    }

    // Without a previous record, the request carries old_value as null, while the event leaves its
    // old keys out altogether. The positions are all different, which shows which one feeds which
    // key; 8.5 arrives as gear 9.
    void firstRecordHasNoOldValues() {
        report("comfort", record(0, {0.0, 1.0, 2.0, 8.5}), std::nullopt);
        QCOMPARE(records().size(), 1);
        QVERIFY(records().first().record["old_value"].is_null());
        QCOMPARE(json::dump(queuedProps().value(0)),
                 QByteArray(R"({"mode":"comfort","acceleration_new_value":0,"braking_new_value":1,)"
                            R"("turn_speed_new_value":2,"turn_stop_new_value":9})"));
    }

    void loggedOutQueuesTheEventOnly() {
        // The event is queued whether or not anyone is logged in; only the request needs the
        // login.
        QCoro::waitFor(f->auth.logout());
        report("comfort", record(0, all(2.0)), record(0));
        QCOMPARE(logCount("[WARN] ⚠️ [调参上报] 未登录，跳过上报"), 1);
        QVERIFY(requests().isEmpty());
        QCOMPARE(queuedProps().size(), 1);
    }

    // The reporter catches every fault and logs a single warning. A reply that can be read but
    // lacks a success code is a business failure; anything that breaks the request or its parsing
    // is a failed request.
    void replyFaultsEndInOneLine_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        QTest::newRow("business code") << "1003" << "[WARN] ⚠️ [调参上报] 业务失败: vehicle unknown (code=1003)";
        QTest::newRow("empty object") << "{}" << "[WARN] ⚠️ [调参上报] 业务失败: 未知错误 (code=null)";
        QTest::newRow("empty body") << "empty" << "[WARN] ⚠️ [调参上报] 业务失败: 未知错误 (code=null)";
        QTest::newRow("code as text") << "text code" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: reply code is not an integer: \"0\"";
        QTest::newRow("401") << "401" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: HttpError[badResponse]";
        QTest::newRow("500") << "500" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: HttpError[badResponse]";
        // Only the start of the line is given, since the rest is the error's own wording.
        QTest::newRow("gateway page") << "gateway" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: ";
        QTest::newRow("not JSON") << "text" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: ";
        QTest::newRow("array") << "array" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: reply is not a JSON object: [0]";
        // A long malformed reply is quoted in part: 200 characters and its length.
        QTest::newRow("long array") << "long array"
                                    << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: reply is not a JSON object: [" +
                                           QString("1,").repeated(99) + "1 …(共 20001 字符)";
        QTest::newRow("silence past the limit") << "slow" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: HttpError[receiveTimeout]";
        QTest::newRow("refused") << "refused" << "[WARN] ⚠️ [调参上报] 请求失败（已忽略）: HttpError[connectionError]";
    }
    void replyFaultsEndInOneLine() {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        const QString p = QLatin1String(ParameterChangeReporter::path);
        SimReply reply;
        if (fault == "1003") reply = SimReply::json(R"({"code":1003,"msg":"vehicle unknown"})");
        else if (fault == "{}") reply = SimReply::json("{}");
        else if (fault == "empty") reply = SimReply::json("");
        else if (fault == "text code") reply = SimReply::json(R"({"code":"0","msg":"success"})");
        else if (fault == "401") reply = SimReply::json(R"({"detail":"unauthorized"})", 401);
        else if (fault == "500") reply = SimReply::text("boom", 500);
        else if (fault == "gateway") reply = SimReply::gatewayPage();
        else if (fault == "text") reply = SimReply::text("ok");
        else if (fault == "array") reply = SimReply::json("[0]");
        else if (fault == "long array") reply = SimReply::json("[" + QByteArray("1,").repeated(9999) + "1]");
        else if (fault == "slow") reply = SimReply::json(R"({"code":0})"), reply.delayMs = 600;
        // The scripted reply comes after 600 ms, well past this shortened limit.
        if (fault == "slow") parameterChangeReporter().receiveTimeout = 200ms; // stands for the 10 s limit
        // A refused connection needs an address where nothing answers, so no reply is scripted for
        // it. The else belongs to this condition alone: the slow case gets its scripted reply too.
        if (fault == "refused") f->auth.setConfig(AuthServiceConfig::allHosts(testdefaults::refusingBaseUrl()));
        else f->cloud.scriptReply("POST", p, reply);
        // Gear 9 against 8 is a real change, so the report does not stop before the request.
        report("comfort", record(0, all(9.0)), record(0));
        // Filtered by the reporter's tag and by level, so warnings from other parts do not count.
        const QStringList warns = log().filter("[调参上报]").filter("[WARN]");
        QCOMPARE(warns.size(), 1);
        QVERIFY2(warns.first().contains(line), qPrintable(warns.first()));
        // The check above would also pass if more of the reply followed; this one makes sure the
        // line ends after the length.
        if (fault == "long array") QVERIFY2(warns.first().endsWith(line), qPrintable(warns.first()));
        QCOMPARE(logCount("✅"), 0);
        QCOMPARE(f->cloud.refreshCount(), 0); // no token refresh on 401
        QCOMPARE(queuedProps().size(), 1);   // the event stays queued
    }

    // The simulated cloud holds the reporter to the record's form.
    void cloudRefusesMalformedRecords_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        // Built by the reporter itself, so the first row fails if its format and the simulated
        // cloud's rules drift apart. An empty problem means the body is accepted.
        const QByteArray good = ParameterChangeReporter::recordText("comfort", record(0), std::nullopt, kSn);
        QTest::newRow("well formed") << good << "";
        QTest::newRow("blanks") << QByteArray(good).replace(",", ", ") << "body is not compact JSON";
        // This body and the two below break one rule each, so each row gets the message for its
        // own rule.
        QTest::newRow("order") << QByteArray(R"({"driving_mode":"comfort","vehicle_sn":"x","old_value":null,"new_value":"{}"})")
                               << "keys are not vehicle_sn, driving_mode, old_value, new_value";
        QTest::newRow("nested object") << QByteArray(R"({"vehicle_sn":"x","driving_mode":"comfort","old_value":null,"new_value":{}})")
                                       << "new_value is not a string";
        QTest::newRow("mode") << QByteArray(R"({"vehicle_sn":"x","driving_mode":"eco","old_value":null,"new_value":"{}"})")
                              << "driving_mode is not comfort or sport";
    }
    void cloudRefusesMalformedRecords() {
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        // The bodies are checked directly, without a request.
        QCOMPARE(SimParameterChanges::problemWith(body), problem);
    }

    void aSecondReportDoesNotWaitForTheFirst() {
        const QString p = QLatin1String(ParameterChangeReporter::path);
        // Holds back the reply to the first request only, so the second report can finish while
        // the first is still waiting.
        f->cloud.holdNext("POST", p, 1);
        // Started without waiting; the task is kept so that its end can be awaited after the
        // release.
        auto first = parameterChangeReporter().report("comfort", record(0, all(1.0)), std::nullopt, kSn);
        QVERIFY(QTest::qWaitFor([&] { return f->cloud.heldCount() == 1; }, 3000));
        QCOMPARE(parameterChangeReporter().inFlight(), 1);
        report("sport", record(1, all(1.0)), record(0, all(1.0)));
        // The cloud records a request when it arrives, so both are there although only one has
        // been answered and logged as a success.
        QCOMPARE(records().size(), 2);
        QCOMPARE(logCount("✅"), 1);
        f->cloud.releaseHeld();
        QCoro::waitFor(std::move(first));
        QCOMPARE(logCount("✅"), 2);
        // The count has to return to 0 after the last report, since other tests wait for that
        // before they look at the records.
        QCOMPARE(parameterChangeReporter().inFlight(), 0);
    }
};

QTEST_GUILESS_MAIN(TestParameterChangeReporter)
#include "tst_ParameterChangeReporter.moc"
