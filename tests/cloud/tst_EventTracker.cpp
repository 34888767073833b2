// The tracker end to end against the simulated cloud's analytics endpoint:
// what is uploaded, when, where, and what happens when the upload fails.
#include "CloudFixture.h"
#include "RefusingPort.h"
#include "SimAnalytics.h"
#include "SimCloud.h"
#include "cloud/EventTracker.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/StartupFrames.h"
#include "core/VehicleSession.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The tracker's options and the SimAnalytics built in init() must share this key, because the
// tests read the batch back from the encrypted body.
const QByteArray kKey = "SEEDED-upload-key-0123456789-xyz"; // 32 characters

// Anything that is not a JSON string becomes a null QString, so a field of the wrong type fails
// the regex or size check after it instead of throwing out of the test.
QString str(const Json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// Returns the keys in the order the object iterates them. The tests compare that order as well as
// the set of names, so adding, dropping or moving a field in a block fails them.
QStringList keysOf(const Json& o) {
    QStringList keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys << QString::fromStdString(it.key());
    return keys;
}

// Builds the smallest record the flush accepts, for tests that put entries straight into the box
// instead of going through trackTask. For example, record("CHN", 7) has id "7", type "dpc_r7" and
// region "CHN". Adding it this way schedules no debounce, so the test alone decides when a flush
// runs.
Json record(const char* region, int n) {
    Json r = Json::object();
    r["id"] = QString::number(n).toStdString();
    r["type"] = "dpc_r" + std::to_string(n);
    r["trevim"] = Json{{"region", region}};
    return r;
}

} // namespace

// QTest runs init() and cleanup() around each test function and each data row, so no queue file,
// preference, clock or log line carries over. Trackers are locals of the test and must be gone
// before cleanup(), because their options call back into these members.
class TestEventTracker : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Outlives a single tracker, which lets a test build a second one on the same preferences and
    // so imitate a restart.
    std::shared_ptr<MemoryPreferences> _prefs;
    // Time moves here only when a test says so. Real timers and time-outs still run on real time,
    // so a test of those has to wait for them.
    std::shared_ptr<ManualClock> _clock;
    // Declared before _analytics, which is built on it, so that members are destroyed in the order
    // that dependency needs.
    std::unique_ptr<SimCloud> _cloud;
    std::unique_ptr<SimAnalytics> _analytics;
    // Read through the options for each event, so changing the region between two trackTask calls
    // gives two events with different regions.
    eventrecord::VehicleContext _vehicle;
    // Empty means nobody is logged in, and the common block then has no "ufid" key at all.
    std::optional<QString> _user;
    QString _baseOverride; // non-empty: every region goes here
    // Every line the console sink received since init(). The counts in a test are therefore totals
    // over its whole run, not since the last check.
    QStringList _log;

    // The lambdas capture this and read the members when the tracker calls them, so a test may
    // change _user, _vehicle or _baseOverride while a tracker is alive. payloadKey and the four
    // durations are copied as values, so a test that wants others must change the returned object
    // before it builds the tracker.
    EventTracker::Options options() {
        EventTracker::Options o;
        o.documentsDir = [this] { return _dir->path(); };
        o.preferences = [this]() -> Preferences& { return *_prefs; };
        o.clock = [this]() -> const Clock& { return *_clock; };
        o.vehicle = [this] { return _vehicle; };
        // Trims and upper-cases the code before the lookup, so " chn " and "eur" find their
        // endpoints. A code outside the simulated table gives nullopt, which makes the tracker
        // drop the event.
        o.regionBaseUrl = [this](const QString& region) -> std::optional<QString> {
            const QString code = region.trimmed().toUpper();
            if (!SimCloud::regionCodes().contains(code)) return std::nullopt;
            return _baseOverride.isEmpty() ? _cloud->regionBaseUrl(code) : _baseOverride;
        };
        o.loggedInUserId = [this] { return _user; };
        o.appVersion = []() -> QCoro::Task<QString> { co_return QStringLiteral("1.2.3"); };
        // The quotes, the product name and the brackets are there to be stripped: this must come
        // out as "Windows 10.0 Build 22631" in the app block.
        o.platformVersion = [] { return QStringLiteral("\"Windows 11 Pro\" 10.0 (Build 22631)"); };
        o.localeName = [] { return QStringLiteral("de-de"); };
        o.timeZoneId = [] { return QStringLiteral("Europe/Berlin"); };
        o.payloadKey = kKey;
        // With one hour for both the periodic timer and the debounce, neither fires during a test,
        // and uploads happen only where the test calls flush().
        o.flushInterval = 1h;
        o.debounce = 1h;
        o.connectTimeout = 5s;
        o.receiveTimeout = 5s;
        return o;
    }

    // Counts lines that contain the text, not occurrences within a line. A check can therefore
    // pass just the fixed start of a line and leave out a changing tail such as a time or an error
    // text.
    int logCount(const QString& part) const { return int(_log.filter(part).size()); }

    // Runs one flush to its end.
    void flush(EventTracker& t, const char* reason = "periodic") { QCoro::waitFor(t.flush(QString::fromLatin1(reason))); }

private slots:
    // The order matters from the cloud on: it has to be started before a region base URL is of
    // use, and the analytics endpoint is attached to the running cloud.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        _prefs = std::make_shared<MemoryPreferences>();
        // A fixed start in microseconds since the epoch, so times derived from the clock are the
        // same on each run.
        _clock = std::make_shared<ManualClock>(Clock::TimePoint(1772863509000000us));
        _cloud = std::make_unique<SimCloud>();
        QVERIFY(_cloud->start());
        _analytics = std::make_unique<SimAnalytics>(*_cloud, kKey);
        _vehicle = {};
        _vehicle.region = "CHN";
        _vehicle.dhid = "DHID-0123456789";
        _vehicle.model = "ZUV-M1";
        _vehicle.networkType = 3;
        _user.reset();
        _baseOverride.clear();
        _log.clear();
        // The sink is global and captures this object, so cleanup() has to take it away again.
        SimpleLogger::setConsoleSink([this](const QString& l) { _log << l; });
    }
    // The sink goes first, so nothing logged during the teardown reaches _log. The analytics
    // endpoint goes before the cloud it was built on.
    void cleanup() {
        SimpleLogger::setConsoleSink(nullptr);
        _analytics.reset();
        _cloud.reset();
        _dir.reset();
    }

    // Follows two events from the box to the decrypted upload. The stored text is kept before the
    // flush, because a successful flush removes the entries it has to be compared with.
    void uploadedBatchIsExactlyTheQueuedRecords() {
        _user = "dealer-7";
        EventTracker t(options());
        t.start();
        QCoro::waitFor(t.trackTask("ota_flash_success", Json{{"ver", "2.0.1"}, {"ok", true}, {"secs", 12.5}}));
        QCoro::waitFor(t.trackTask("vehicle_fault_check"));
        const auto stored = t.openQueueBox().entries();
        QCOMPARE(stored.size(), 2);

        const Json first = json::parse(stored[0].value);
        QCOMPARE(keysOf(first), (QStringList{"id", "type", "pf", "ts", "props", "dapp", "trevim"}));
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(str(first["id"])).hasMatch());
        QVERIFY(first["type"] == "dpc_ota_flash_success");
        QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d$)")
                    .match(str(first["ts"])).hasMatch());
        QCOMPARE(keysOf(first["dapp"]), (QStringList{"osv", "net", "lang", "tz", "appv"}));
        // Shows three conversions of the raw values from options(): the Windows text is shortened,
        // "de-de" becomes "de_DE", and "1.2.3" gets a leading V.
        QCOMPARE(json::dump(first["dapp"]),
                 QByteArray(R"({"osv":"Windows 10.0 Build 22631","net":"ethernet","lang":"de_DE","tz":"Europe/Berlin","appv":"V1.2.3"})"));
        // Fields the vehicle has not reported stay in the block as empty strings. Network type 3
        // yields "wifi" for net and both names for nets, while type 2 yields "cellular" for both,
        // as the session test further down shows.
        QCOMPARE(json::dump(first["trevim"]),
                 QByteArray(R"({"dfid":"","dhid":"DHID-0123456789","model":"ZUV-M1","romv":"","net":"wifi","nets":"wifi,cellular","lang":"","tz":"","region":"CHN","cdata":""})"));
        // Properties keep their order and their JSON types: a string, a bool and a number, not
        // three strings.
        QCOMPARE(json::dump(first["props"]), QByteArray(R"({"ver":"2.0.1","ok":true,"secs":12.5})"));

        flush(t);
        QCOMPARE(_analytics->uploads().size(), 1);
        const SimAnalytics::Upload& up = _analytics->uploads().first();
        QCOMPARE(up.region, QString("CHN"));
        QCOMPARE(up.contentType, QByteArray("text/plain"));
        // The upload goes out without an authorization header even though a user is set. The user
        // shows up only as the ufid in the common block.
        QVERIFY(!up.hadAuthorization);
        QVERIFY2(up.batch.has_value(), qPrintable(up.error));
        const Json& batch = *up.batch;
        QCOMPARE(keysOf(batch), (QStringList{"common", "events"}));
        const Json& common = batch["common"];
        QCOMPARE(keysOf(common), (QStringList{"pf", "ospf", "brand", "model", "ch", "did", "ctime", "ufid"}));
        QVERIFY(common["ufid"] == t.computeUfid("dealer-7").toStdString());
        QVERIFY(common["did"] == _prefs->getString("dapp_device_unique_did")->toStdString());
        // The decrypted text is exactly {"common": ..., "events": [the stored records]}.
        const QByteArray expected = "{\"common\":" + json::dump(common) + ",\"events\":[" + stored[0].value + "," +
                                    stored[1].value + "]}";
        // The expected text joins the stored strings as they are, so a field that was reordered,
        // added or rewritten between queue and upload would show as a difference.
        QCOMPARE(json::dump(batch), expected);

        QCOMPARE(t.openQueueBox().length(), 0);
        QCOMPARE(logCount("[埋点] 上报批次 count=2 url=" + _cloud->regionBaseUrl("CHN") + "/tapi/v1/dapp/event"), 1);
        QCOMPARE(logCount("[埋点] 批次上报成功 count=2 types=dpc_ota_flash_success,dpc_vehicle_fault_check"), 1);
        QCOMPARE(logCount("[埋点] 出队成功 count=2 remain=0"), 1);
        QCOMPARE(logCount("[埋点] flush 完成 remain=0"), 1);
        // The request body is logged only for the test region. testRegionLogsOnlyTheMaskedBody
        // covers the other side.
        QCOMPARE(logCount("上报请求体"), 0); // not the test region
    }

    // The app block is built once per run and handed to every event: read
    // from what the cloud received over two flushes, each event carries all of it.
    void everyEventKeepsItsAppBlock() {
        EventTracker t(options());
        t.start();
        const QByteArray dapp =
            R"({"osv":"Windows 10.0 Build 22631","net":"ethernet","lang":"de_DE","tz":"Europe/Berlin","appv":"V1.2.3"})";
        int sent = 0;
        // Three and four events stay well under the threshold of 20, so the two explicit flushes
        // are the only uploads. The n property runs from 0 to 6 across both.
        for (const int burst : {3, 4}) {
            for (int i = 0; i < burst; ++i)
                QCoro::waitFor(t.trackTask("burst_event", Json{{"n", sent + i}}));
            sent += burst;
            flush(t);
        }
        QCOMPARE(_analytics->uploads().size(), 2);
        int seen = 0;
        for (const SimAnalytics::Upload& up : _analytics->uploads()) {
            QVERIFY2(up.batch.has_value(), qPrintable(up.error));
            for (const Json& event : (*up.batch)["events"]) {
                QCOMPARE(json::dump(event["dapp"]), dapp);
                ++seen;
            }
        }
        // Both counts must be 7. Without this check an empty events array would pass, since the
        // loop body would never run.
        QCOMPARE(seen, sent);
    }

    // commonBlock() works on a tracker that was never started. The device id has a generated tail,
    // so only the text up to "DAPP_PC_" can be compared literally.
    void commonBlockWithoutLogin() {
        EventTracker t(options());
        const Json c = QCoro::waitFor(t.commonBlock("2026-01-01T00:00:00.000000+00:00"));
        QCOMPARE(keysOf(c), (QStringList{"pf", "ospf", "brand", "model", "ch", "did", "ctime"}));
        const QByteArray head = "{\"pf\":\"dpc\",\"ospf\":\"windows\",\"brand\":\"PC\",\"model\":\"Desktop\",\"ch\":\"std\",\"did\":\"DAPP_PC_";
        QVERIFY(json::dump(c).startsWith(head));
        QVERIFY(c["ctime"] == "2026-01-01T00:00:00.000000+00:00");
    }

    // The id is generated on first use and written to the preferences. The second tracker has
    // nothing but those preferences in common with the first, so an equal id proves it was read
    // back.
    void deviceIdIsMadeOnceAndKept() {
        QString first;
        {
            EventTracker t(options());
            first = t.deviceId();
            QCOMPARE(t.deviceId(), first);
        }
        QVERIFY(QRegularExpression("^DAPP_PC_[0-9a-f-]{36}$").match(first).hasMatch());
        QCOMPARE(*_prefs->getString("dapp_device_unique_did"), first);
        EventTracker restarted(options());
        QCOMPARE(restarted.deviceId(), first);
    }

    // Each row sets where the region comes from and expects either a queued event or one exact log
    // line. The region is missing both when the session has none and when includeTrevim is false,
    // even if the session does hold a valid one.
    void trackDropsOrKeeps_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sessionRegion"); // "-": none
        QTest::addColumn<int>("block");             // 0 default, 1 none (includeTrevim false), 2 a given block
        QTest::addColumn<QString>("logLine");       // expected line; empty: queued
        QTest::newRow("session region, small letters and blanks") << "x" << " chn " << 0 << "";
        QTest::newRow("given block wins") << "x" << "-" << 2 << "";
        QTest::newRow("no block") << "x" << "CHN" << 1
                                  << "[ERROR] [埋点] 车辆区域缺失或不支持，事件已丢弃 event=dpc_x region=missing";
        QTest::newRow("no vehicle") << "x" << "-" << 0
                                    << "[ERROR] [埋点] 车辆区域缺失或不支持，事件已丢弃 event=dpc_x region=missing";
        QTest::newRow("unknown region") << "x" << "EU" << 0
                                        << "[ERROR] [埋点] 车辆区域缺失或不支持，事件已丢弃 event=dpc_x region=EU";
        QTest::newRow("bad name") << "Bad-Name" << "CHN" << 0 << "[WARN] [埋点] 事件名非法，已丢弃: dpc_Bad-Name";
    }
    void trackDropsOrKeeps() {
        QFETCH(QString, name);
        QFETCH(QString, sessionRegion);
        QFETCH(int, block);
        QFETCH(QString, logLine);
        // "-" stands for no region because a QString column cannot hold an empty optional.
        _vehicle.region = sessionRegion == "-" ? std::nullopt : std::optional<QString>(sessionRegion);
        EventTracker t(options());
        std::optional<Json> given;
        if (block == 2) given = Json{{"region", "usa"}, {"dhid", "given"}};
        // Block 0 passes no block and lets the session's be used, 1 turns the block off, and 2
        // passes one that replaces the session's.
        QCoro::waitFor(t.trackTask(name, Json::object(), given, block != 1));
        if (logLine.isEmpty()) {
            QCOMPARE(t.openQueueBox().length(), 1);
            const Json r = json::parse(t.openQueueBox().entries().first().value);
            if (block == 2) QVERIFY(r["trevim"] == *given);
            else QVERIFY(r["trevim"]["region"] == sessionRegion.toStdString()); // kept as the session holds it
            QCOMPARE(logCount("[INFO] [埋点] 入队 type=dpc_x queue=1"), 1);
            // The delay is the one-hour debounce from options(), printed in seconds. A dropped
            // event must not get this far.
            QCOMPARE(logCount("[INFO] [埋点] 已安排 debounce flush queue=1 delay=3600s"), 1);
        } else {
            QCOMPARE(t.openQueueBox().length(), 0);
            QCOMPARE(logCount(logLine), 1);
        }
    }

    // The box cannot be opened where it belongs: the tool goes on with this
    // run's events in memory, says so once, and uploads them as usual.
    void unwritableFolderKeepsTheRunsEventsInMemory_data() {
        QTest::addColumn<bool>("realFolder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder under a regular file") << true << "cannot create folder";
        QTest::newRow("full disk, as SQLite says it") << false << "PRAGMA journal_mode=WAL: database or disk is full";
    }
    // The first row makes the real open fail, the second injects an error that is hard to bring
    // about for real. Both must end in the same state: an in-memory box, a queueProblem() with
    // folder and reason, and no file on disk.
    void unwritableFolderKeepsTheRunsEventsInMemory() {
        QFETCH(bool, realFolder);
        QFETCH(QString, reason);
        // A regular file where a folder is needed: "blocked/Documents" cannot be created beneath
        // it.
        QFile blocker(_dir->path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto o = options();
        const QString folder = realFolder ? _dir->path() + "/blocked/Documents" : _dir->path();
        o.documentsDir = [folder] { return folder; };
        if (!realFolder)
            o.openBox = [reason](const QString&) -> std::unique_ptr<EventQueueBox> {
                throw EventQueueBox::Error(reason.toStdString());
            };
        EventTracker t(o);
        t.track("ota_flash_failed");
        QCoro::waitFor(t.trackTask("ota_flash_success"));
        // track() returns without a task to wait for, so its event may arrive later than the one
        // from trackTask. The check polls until both are in the box.
        QTRY_COMPARE(t.openQueueBox().length(), 2);
        QVERIFY(t.openQueueBox().inMemory());
        QVERIFY(t.queueProblem().has_value());
        QCOMPARE(t.queueProblem()->folder, folder);
        QVERIFY2(t.queueProblem()->reason.startsWith(reason), qPrintable(t.queueProblem()->reason));
        QCOMPARE(logCount("[ERROR] [埋点] 事件队列无法打开，本次运行的事件仅保存在内存中 folder=" + folder), 1);
        QCOMPARE(logCount("构造或入队失败"), 0);
        QVERIFY(!QFileInfo::exists(folder + "/event_tracking_queue.sqlite"));

        flush(t);
        QCOMPARE(_analytics->uploads().size(), 1);
        QVERIFY(_analytics->uploads().first().batch.has_value());
        QCOMPARE((*_analytics->uploads().first().batch)["events"].size(), std::size_t(2));
        QCOMPARE(t.openQueueBox().length(), 0);
        // The box has been asked for several times by now, in the two events, the flush and the
        // checks, and the failed open was still reported only once.
        QCOMPARE(logCount("事件队列无法打开"), 1); // said once for the run
    }

    // A queue file that is no database (overwritten with text, with a log of
    // its own beside it): kept aside under a name the WARN gives, and a new
    // box in its place takes this run's events, which are uploaded.
    void unreadableQueueFileIsKeptAsideAndANewOneMade() {
        // The "-wal" file is the log SQLite keeps beside a database. It has to move along with the
        // main file, or the new database would find a foreign log under its own name.
        const QString file = _dir->path() + "/event_tracking_queue.sqlite";
        for (const auto& [path, text] : {std::pair{file, QByteArray("not a database, just some text\n")},
                                         std::pair{file + "-wal", QByteArray("an old log")}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        {
            // The inner scope destroys this tracker, so the one after it has to open the file from
            // disk instead of sharing an open box.
            EventTracker t(options());
            QCoro::waitFor(t.trackTask("ota_flash_success"));
            QCOMPARE(t.openQueueBox().length(), 1);
            QVERIFY(!t.openQueueBox().inMemory());
            QVERIFY(!t.queueProblem().has_value());
            QVERIFY(t.queueFileSetAside().has_value());
            const QString kept = *t.queueFileSetAside();
            // The suffix comes from the tracker's clock in local time, so with the fixed clock the
            // name can be predicted to the second.
            QCOMPARE(kept, file + ".unreadable-" + Clock::toLocal(_clock->now()).toString("yyyyMMdd-HHmmss"));
            QFile k(kept);
            QVERIFY(k.open(QIODevice::ReadOnly));
            QCOMPARE(k.readAll(), QByteArray("not a database, just some text\n"));
            QVERIFY(QFileInfo::exists(kept + "-wal"));
            QCOMPARE(logCount("[WARN] [埋点] 事件队列文件无法读取，已另存为 " + kept + "，新建队列文件 reason="), 1);
            QCOMPARE(logCount("事件队列无法打开"), 0);

            flush(t);
            QCOMPARE(_analytics->uploads().size(), 1);
            QCOMPARE(t.openQueueBox().length(), 0);
        }
        // The next start opens the new file as it is.
        EventTracker next(options());
        QVERIFY(!next.openQueueBox().inMemory());
        QVERIFY(!next.queueFileSetAside().has_value());
        QCOMPARE(logCount("事件队列文件无法读取"), 1);
    }

    // Covers both automatic triggers. Nineteen events stay one short of the threshold, so the
    // first burst can only be sent by the debounce.
    void debounceThenThreshold() {
        auto o = options();
        o.debounce = 1500ms; // far above the gap between two of the burst's events
        EventTracker t(o);
        QSignalSpy flushes(&t, &EventTracker::flushEnded);
        for (int i = 0; i < 19; ++i) QCoro::waitFor(t.trackTask("burst"));
        QVERIFY(t.debouncePending());
        // Each event schedules the debounce anew and logs it, which gives 19 lines, yet the single
        // expiry line below shows that only the last one ran out.
        QCOMPARE(logCount("已安排 debounce flush"), 19);
        QVERIFY(flushes.wait(5000));
        QCOMPARE(flushes.first().first().toString(), QString("enqueue_debounce"));
        // The delay is logged in whole seconds, so 1500 ms appears as 1s.
        QCOMPARE(logCount("[INFO] [埋点] debounce 到期，尝试 flush queue=19 delay=1s"), 1); // one expiry for the burst
        QCOMPARE(_analytics->uploads().size(), 1);
        QCOMPARE((*_analytics->uploads()[0].batch)["events"].size(), size_t(19));

        // Next burst: the 20th record cancels the pending debounce and flushes at once.
        flushes.clear();
        _analytics->clear();
        _analytics->setStatus(500); // keep the records, so the queue reaches 20
        // These 19 go straight into the box and trigger nothing. The first burst has emptied the
        // queue, so the tracked event after them makes exactly 20.
        for (int i = 0; i < 19; ++i) t.openQueueBox().add(json::dump(record("CHN", i)));
        QCoro::waitFor(t.trackTask("twentieth"));
        QCOMPARE(logCount("[INFO] [埋点] 队列达到立即上报阈值 queue=20 threshold=20"), 1);
        QVERIFY(!t.debouncePending());
        QVERIFY(flushes.wait(5000));
        QCOMPARE(flushes.first().first().toString(), QString("enqueue_threshold"));
        QCOMPARE(_analytics->uploads().size(), 1);
    }

    // Only the due time is checked and nothing is waited for. The first event at 0 s is due at 10
    // s; the second at 4 s moves that to 14 s.
    void debounceRestartsWithEachEvent() {
        auto o = options();
        o.debounce = 10s;
        EventTracker t(o);
        const Clock::TimePoint start = _clock->now();
        QCoro::waitFor(t.trackTask("a"));
        QCOMPARE(t.debounceDueAt(), std::optional(start + 10s));
        _clock->advance(4s);
        QCoro::waitFor(t.trackTask("b"));
        // The 10 s start again from the second event.
        QCOMPARE(t.debounceDueAt(), std::optional(start + 14s));
        QCOMPARE(logCount("[INFO] [埋点] 已安排 debounce flush queue=2 delay=10s"), 1);
    }

    // Five events for three endpoints give three uploads, sent in the order in which each endpoint
    // first appears in the queue. "eur" joins the "EUR" batch because both lead to the same
    // endpoint, while each record keeps its own spelling.
    void batchesPerEndpointInFirstSeenOrder() {
        EventTracker t(options());
        for (const char* r : {"EUR", "CHN", "eur", "USA", "CHN"}) {
            _vehicle.region = QString::fromLatin1(r);
            QCoro::waitFor(t.trackTask("x"));
        }
        flush(t);
        QCOMPARE(_analytics->uploads().size(), 3);
        QStringList order;
        for (const auto& u : _analytics->uploads()) order << u.region;
        QCOMPARE(order, (QStringList{"EUR", "CHN", "USA"}));
        const Json& eur = (*_analytics->uploads()[0].batch)["events"];
        QCOMPARE(eur.size(), size_t(2));
        QVERIFY(eur[0]["trevim"]["region"] == "EUR" && eur[1]["trevim"]["region"] == "eur");
        QCOMPARE(t.openQueueBox().length(), 0);
    }

    // 250 records split into batches of 100, 100 and 50. The first succeeds and is removed at
    // once, the second gets a 500, and the flush stops there. What remains is 250 - 100 = 150
    // records, with their keys and order unchanged.
    void failingSecondBatchKeepsItsRecords() {
        EventTracker t(options());
        QList<qint64> keys;
        for (int i = 0; i < 250; ++i) keys << t.openQueueBox().add(json::dump(record("CHN", i))).key;
        _analytics->scriptStatuses({200, 500});
        flush(t);
        QCOMPARE(_analytics->uploads().size(), 2); // the third batch waits
        // Ids count from 0, so the second batch starts at "100". Its last record is r199, which
        // the log check below relies on.
        QVERIFY((*_analytics->uploads()[1].batch)["events"][0]["id"] == "100");
        const auto left = t.openQueueBox().entries();
        QCOMPARE(left.size(), 150);
        QCOMPARE(left.first().key, keys[100]);
        QCOMPARE(left.last().key, keys[249]);
        QCOMPARE(logCount("[WARN] [埋点] 上报失败 http=500 count=100"), 1);
        QCOMPARE(logCount("[WARN] [埋点] 批次上报失败，保留队列等待重试 count=100 types=dpc_r100,dpc_r101,"), 1);
        QVERIFY(_log.filter("批次上报失败").first().endsWith("dpc_r199 queue=150"));
        // The completion line belongs to a flush that went through to the end. One that stopped on
        // a failure ends without it.
        QCOMPARE(logCount("flush 完成"), 0);
    }

    // Each round does one failing upload, then a flush just before the retry time that must be
    // skipped, then steps exactly onto that time. The next round's upload shows that the boundary
    // itself already counts as due.
    void backOffSequenceWithItsSkips() {
        EventTracker t(options());
        t.openQueueBox().add(json::dump(record("CHN", 1)));
        _analytics->setStatus(201); // anything but 200 is a failure
        QList<qint64> waits;
        for (int round = 0; round < 7; ++round) {
            const int uploadsBefore = int(_analytics->uploads().size());
            flush(t);
            QCOMPARE(int(_analytics->uploads().size()), uploadsBefore + 1);
            const auto next = t.nextRetryAt();
            QVERIFY(next.has_value());
            waits << std::chrono::duration_cast<std::chrono::seconds>(*next - _clock->now()).count();
            // Before the retry time: skipped, nothing sent.
            _clock->advance(std::chrono::duration_cast<std::chrono::microseconds>(*next - _clock->now()) - 1us);
            flush(t, "enqueue_debounce");
            QCOMPARE(int(_analytics->uploads().size()), uploadsBefore + 1);
            // The retry time differs in each round, so the line with this round's time can occur
            // only once.
            QCOMPARE(logCount("[INFO] [埋点] 未到重试时间，跳过 flush reason=enqueue_debounce next=" +
                              eventrecord::formatLogTime(*next)),
                     1);
            _clock->advance(1us);
        }
        // The wait doubles from 10 s and is capped at 300 s: after 160 it would be 320, so both
        // later rounds wait 300.
        QCOMPARE(waits, (QList<qint64>{10, 20, 40, 80, 160, 300, 300}));
        QCOMPARE(logCount("[WARN] [埋点] 上报失败 http=201 count=1"), 7);
        QCOMPARE(logCount("[WARN] [埋点] 安排下次重试 delay=160s next="), 1);
        QCOMPARE(logCount("[WARN] [埋点] 安排下次重试 delay=300s next="), 2);

        _analytics->setStatus(200);
        // The loop has left the clock exactly at the last retry time, so this flush is allowed to
        // send. Success clears the retry time and puts the delay back to 10 s.
        flush(t);
        QCOMPARE(t.openQueueBox().length(), 0);
        QVERIFY(!t.nextRetryAt().has_value());
        QCOMPARE(t.retryDelay(), std::chrono::seconds(10));
    }

    // The wall clock set back or forward a day after a failed upload neither
    // stops the uploads until it catches up nor lets the next one go early.
    void retryWaitIgnoresTheWallClock_data() {
        QTest::addColumn<qint64>("shiftHours");
        QTest::newRow("set back a day") << qint64(-24);
        QTest::newRow("set forward a day") << qint64(24);
    }
    // The wait has to be measured as elapsed time. Compared with the wall clock, a day back would
    // block uploads for that day, and a day forward would end the wait at once.
    void retryWaitIgnoresTheWallClock() {
        QFETCH(qint64, shiftHours);
        EventTracker t(options());
        t.openQueueBox().add(json::dump(record("CHN", 1)));
        _analytics->setStatus(500);
        flush(t);
        QCOMPARE(_analytics->uploads().size(), 1);
        // retryDelay() is the wait for the next failure, already doubled, not the one now running.
        QCOMPARE(t.retryDelay(), std::chrono::seconds(20)); // the wait now is 10 s

        _clock->set(_clock->now() + std::chrono::hours(shiftHours));
        _clock->advance(9s);
        flush(t, "periodic");
        QCOMPARE(_analytics->uploads().size(), 1); // 9 s of the 10: still waiting
        // The logged time is the shifted wall clock plus the one second left, not the time worked
        // out when the upload failed.
        QCOMPARE(logCount("[INFO] [埋点] 未到重试时间，跳过 flush reason=periodic next=" +
                          eventrecord::formatLogTime(_clock->now() + 1s)),
                 1);

        _analytics->setStatus(200);
        _clock->advance(1s);
        flush(t, "periodic");
        QCOMPARE(_analytics->uploads().size(), 2); // within its retry time, whatever the wall clock says
        QCOMPARE(t.openQueueBox().length(), 0);
        QVERIFY(!t.nextRetryAt().has_value());
    }

    // Three failures without an HTTP status: a refused connection, a reply later than the receive
    // time-out, and a dropped connection. Each keeps the record and logs the same line, so the
    // expected count rises from 1 to 3.
    void unreachableOrSilentEndpoint() {
        auto o = options();
        o.connectTimeout = 300ms;
        o.receiveTimeout = 300ms;
        EventTracker t(o);
        t.openQueueBox().add(json::dump(record("CHN", 1)));

        _baseOverride = testdefaults::refusingBaseUrl();
        flush(t);
        QCOMPARE(logCount("[WARN] [埋点] 上报请求异常 count=1 error="), 1);
        QCOMPARE(t.openQueueBox().length(), 1);

        _baseOverride.clear();
        _analytics->setDelayMs(3000);
        // An hour is beyond the longest back-off of 300 s. Without this step the flush would be
        // skipped and the silent endpoint never asked.
        _clock->advance(1h);
        flush(t);
        QCOMPARE(logCount("[WARN] [埋点] 上报请求异常 count=1 error="), 2); // the silent endpoint's time-out
        QCOMPARE(t.openQueueBox().length(), 1);

        _analytics->setDelayMs(0);
        _analytics->setDropConnections(true);
        _clock->advance(1h);
        flush(t);
        QCOMPARE(logCount("[WARN] [埋点] 上报请求异常 count=1 error="), 3);
        QCOMPARE(t.openQueueBox().length(), 1);
    }

    // Holding the reply keeps the first flush open for as long as the test needs, so the overlap
    // does not depend on timing.
    void overlappingFlushIsSkippedAndLateRecordsWait() {
        EventTracker t(options());
        QCoro::waitFor(t.trackTask("early"));
        _analytics->setHoldReplies(true);
        QSignalSpy held(_cloud.get(), &SimCloud::replyHeld);
        auto running = t.flush("periodic");
        QVERIFY(t.flushing());
        // Once a reply is held, the request has arrived and its events are settled, so the late
        // event cannot slip into this upload.
        QVERIFY(held.wait(5000));
        QCoro::waitFor(t.trackTask("late"));                 // queued while the upload runs
        QCoro::waitFor(t.flush("enqueue_debounce"));         // dropped with its log line
        QCOMPARE(logCount("[INFO] [埋点] flush 已在进行，跳过本次触发 reason=enqueue_debounce"), 1);
        _cloud->releaseHeld();
        QCoro::waitFor(std::move(running));
        QVERIFY(!t.flushing());
        QCOMPARE(_analytics->uploads().size(), 1);
        QCOMPARE((*_analytics->uploads()[0].batch)["events"].size(), size_t(1));
        // A successful upload removes only the records it carried, not the whole queue. The late
        // one stays for the next flush, which is why the log says remain=1.
        const auto left = t.openQueueBox().entries();
        QCOMPARE(left.size(), 1);
        QVERIFY(json::parse(left[0].value)["type"] == "dpc_late");
        QCOMPARE(logCount("[埋点] flush 完成 remain=1"), 1);
    }

    // A caller waiting on a flush must not hang when the tracker is destroyed. The task is checked
    // right after reset() with no event loop turn between, so the destructor itself has to end it.
    void trackerGoneMidUploadEndsTheFlush() {
        auto t = std::make_unique<EventTracker>(options());
        QCoro::waitFor(t->trackTask("x"));
        _analytics->setHoldReplies(true);
        QSignalSpy held(_cloud.get(), &SimCloud::replyHeld);
        QCoro::Task<void> running = t->flush("periodic");
        QVERIFY(held.wait(5000));
        QVERIFY(!running.isReady());
        t.reset();
        QVERIFY(running.isReady());
        _cloud->releaseHeld();
    }

    // Records are sorted out in two steps. Text that is not JSON, and "[1]", which is JSON but no
    // object, go first: 5 - 2 = 3. Then the unknown region XYZ and the record without a trevim
    // block go: 3 - 2 = 1. Only the CHN record is uploaded.
    void invalidAndUnsupportedRecordsAreDropped() {
        EventTracker t(options());
        auto& box = t.openQueueBox();
        box.add("not json");
        box.add(json::dump(record("XYZ", 1)));
        box.add(json::dump(Json{{"type", "dpc_nothing"}}));
        box.add(json::dump(record("CHN", 2)));
        box.add("[1]");
        flush(t);
        QCOMPARE(logCount("[WARN] [埋点] 出队无效记录 count=2 remain=3"), 1);
        QCOMPARE(logCount("[ERROR] [埋点] 队列事件缺少或包含不支持的车辆区域，已丢弃 count=2 regions={\"XYZ\":1,\"missing\":1} remain=1"), 1);
        QCOMPARE(logCount("[埋点] 开始 flush reason=periodic queue=5"), 1);
        QCOMPARE(_analytics->uploads().size(), 1);
        QCOMPARE(t.openQueueBox().length(), 0);
    }

    // For this region the request body is logged with its identifying values cut to six characters
    // and a length. The 15 characters of "DHID-0123456789" become "DHID-0...len=15", and the 44 of
    // the device id become "DAPP_P...len=44".
    void testRegionLogsOnlyTheMaskedBody() {
        _vehicle.region = "t1";
        _user = "dealer-secret-id";
        EventTracker t(options());
        QCoro::waitFor(t.trackTask("x"));
        flush(t);
        QCOMPARE(_analytics->uploads().size(), 1);
        QCOMPARE(_analytics->uploads()[0].region, QString("T1"));
        const Json& common = (*_analytics->uploads()[0].batch)["common"];
        const QString did = str(common["did"]);
        const QString ufid = str(common["ufid"]);
        QCOMPARE(did.size(), 44);
        QCOMPARE(logCount("[INFO] [埋点] 上报请求体 common={\"pf\":\"dpc\",\"ospf\":\"windows\",\"brand\":\"PC\",\"model\":\"Desktop\","
                          "\"ch\":\"std\",\"did\":\"DAPP_P...len=44\",\"ctime\":"),
                 1);
        QCOMPARE(logCount(",\"ufid\":\"" + ufid.left(6) + "...len=32\"}"), 1);
        QCOMPARE(logCount("[INFO] [埋点] 上报请求体 events[0].trevim={\"dfid\":\"\",\"dhid\":\"DHID-0...len=15\""), 1);
        QCOMPARE(logCount("上报明文入参"), 0);
        const QString payload = QString::fromLatin1(_analytics->uploads()[0].body);
        // Searches the whole log for the full values, so a leak in any other line of the run is
        // found too, not only one in the body lines above.
        for (const QString& secret : {did, ufid, QString("DHID-0123456789"), QString::fromLatin1(kKey), payload})
            QVERIFY2(logCount(secret) == 0, qPrintable("logged: " + secret));
    }

    void startRunsOnceWithStartupAndPeriodicFlush() {
        auto o = options();
        o.flushInterval = 100ms;
        // A time zone that cannot be read must not stop the start: the exception is caught, logged
        // once, and "unknown" goes into the events.
        o.timeZoneId = []() -> QString { throw std::runtime_error("no zone database"); };
        EventTracker t(o);
        t.openQueueBox().add(json::dump(record("CHN", 1)));
        QSignalSpy flushes(&t, &EventTracker::flushEnded);
        t.start();
        QVERIFY(t.started());
        QCOMPARE(t.timeZone(), QString("unknown"));
        QCOMPARE(logCount("[WARN] [埋点] 获取时区失败，tz 将上报为 unknown: no zone database"), 1);
        // The second call must do nothing. The unchanged warning count and the single "startup"
        // reason below both depend on that.
        t.start();
        QCOMPARE(logCount("获取时区失败"), 1);
        // A periodic turn that comes while the startup flush still sends is
        // skipped and ends before it: the turns that ran are what counts.
        const auto reasons = [&] {
            QStringList out;
            for (const QList<QVariant>& f : flushes) out << f.first().toString();
            return out;
        };
        QVERIFY(QTest::qWaitFor([&] { return reasons().contains("startup"); }, 5000));
        QCOMPARE(logCount("[埋点] 开始 flush reason=startup queue=1"), 1);
        QCOMPARE(logCount("跳过本次触发 reason=startup"), 0);
        const qsizetype startupAt = reasons().indexOf("startup");
        for (qsizetype i = 0; i < startupAt; ++i)
            QCOMPARE(reasons()[i], QString("periodic"));
        // Each periodic turn that ended before the startup flush must have been a skipped one, so
        // the skip lines equal the number of entries in front of it.
        QCOMPARE(logCount("跳过本次触发 reason=periodic"), int(startupAt));
        // Two periodic turns after it, on the emptied queue: no log.
        QVERIFY(QTest::qWaitFor([&] { return reasons().size() >= startupAt + 3; }, 5000));
        QCOMPARE(reasons().mid(startupAt), (QStringList{"startup", "periodic", "periodic"}));
        QCOMPARE(reasons().count("startup"), 1);
        // A flush on an empty queue ends with its signal but writes no start line. Otherwise the
        // periodic timer would fill the log on an idle tool.
        QCOMPARE(logCount("开始 flush reason=periodic"), 0);
        QCoro::waitFor(t.trackTask("x"));
        QVERIFY(json::parse(t.openQueueBox().entries().first().value)["dapp"]["tz"] == "unknown");
    }

    // While the window draws its first frames, the first flush waits: nothing
    // of it runs before they are drawn, and it runs once they are.
    void startupFlushWaitsForTheFirstFrames() {
        ProviderScope scope;
        // Must be set before start(), which is when the startup flush is requested.
        startupFramesPendingProvider().set(true);
        EventTracker t(options());
        t.openQueueBox().add(json::dump(record("CHN", 1)));
        QSignalSpy flushes(&t, &EventTracker::flushEnded);
        t.start();
        // Gives the event loop time to run a flush that does not wait. Checking straight after
        // start() would prove nothing, as the flush might simply not have had its turn.
        QTest::qWait(50);
        QCOMPARE(logCount("开始 flush reason=startup"), 0);
        QCOMPARE(flushes.size(), 0);
        startupFramesPendingProvider().set(false);
        QVERIFY(flushes.wait(5000));
        QCOMPARE(flushes.first().first().toString(), QString("startup"));
        QCOMPARE(logCount("[埋点] 开始 flush reason=startup queue=1"), 1);
        QCOMPARE(_analytics->uploads().size(), 1);
    }

    // Leaves all options but the folder and the preferences at their defaults, so the vehicle
    // session, region table, login and upload key are the ones the program itself uses. The other
    // tests replace these with lambdas.
    void realSessionRegionTableAndLogin() {
        CloudFixture fx;
        SimAnalytics analytics(fx.cloud); // the build's upload key
        QVERIFY(fx.loginDemo());
        // The trailing blank in "usa " is deliberate: the upload must reach USA, while the record
        // keeps the text as the session holds it.
        VehicleSession::instance().update("cd-1", "DF-1", "DH-1", "en", "ZUV-M2", "usa ", "4.0.0");
        VehicleSession::instance().setNetworkType(2);
        EventTracker::Options o;
        o.documentsDir = [this] { return _dir->path(); };
        o.preferences = [&fx]() -> Preferences& { return *fx.prefs; };
        EventTracker t(o);
        QCoro::waitFor(t.trackTask("max_reverse_speed_set", Json{{"value", 0.5}}));
        flush(t);
        QCOMPARE(analytics.uploads().size(), 1);
        QCOMPARE(analytics.uploads()[0].region, QString("USA"));
        const Json& batch = *analytics.uploads()[0].batch;
        QVERIFY(batch["common"]["ufid"] == t.computeUfid(fx.auth.user()->id).toStdString());
        QCOMPARE(json::dump(batch["events"][0]["trevim"]),
                 QByteArray(R"({"dfid":"DF-1","dhid":"DH-1","model":"ZUV-M2","romv":"4.0.0","net":"cellular","nets":"cellular","lang":"en","tz":"","region":"usa ","cdata":"cd-1"})"));
        // The session is a process-wide instance, so it is emptied here. The same tracker then
        // finds no region and drops the event, which shows that it asks the session each time.
        VehicleSession::instance().reset();
        QCoro::waitFor(t.trackTask("max_reverse_speed_set"));
        QCOMPARE(t.openQueueBox().length(), 0);
        QCOMPARE(logCount("事件已丢弃 event=dpc_max_reverse_speed_set region=missing"), 1);
    }

    // Compares addresses: two calls within one scope must give the same tracker, since two would
    // each run their own timers and flushes on the same queue file.
    void providerGivesOneTracker() {
        ProviderScope scope;
        QCOMPARE(&eventTracker(), &eventTracker());
    }
};

// These tests need an event loop for timers and sockets but no window, so the main without a GUI
// is enough. The moc include after it is required because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestEventTracker)
#include "tst_EventTracker.moc"
