// 10,000 track calls and a flush of them to the simulated cloud, against a raw
// SQLite insert loop with the same durability (WAL, synchronous=FULL, one
// commit per record) in the same run. Prints both times, their ratio
// (raw / tracker, target >= 0.5) and the peak resident memory (target < 64 MiB).
#include "cloud/EventTracker.h"
#include "core/Preferences.h"
#include "core/SimpleLogger.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

constexpr int kDefaultEvents = 10000;

Json sampleProps(int i) {
    return Json{{"step", "install"}, {"attempt", i % 3}, {"duration_s", 12.5 + i}, {"ok", (i % 2) == 0}};
}

// The leanest loop with the tracker's durability: one commit per record.
class RawLoop {
public:
    explicit RawLoop(const QString& dir) {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "raw");
        d.setDatabaseName(dir + "/raw.sqlite");
        if (!d.open()) qFatal("raw open: %s", qPrintable(d.lastError().text()));
        QSqlQuery q(d);
        q.exec("PRAGMA journal_mode=WAL");
        q.exec("PRAGMA synchronous=FULL");
        q.exec("CREATE TABLE records (key INTEGER PRIMARY KEY AUTOINCREMENT, value TEXT NOT NULL)");
        _insert = QSqlQuery(d);
        _insert.prepare("INSERT INTO records (value) VALUES (?)");
    }
    ~RawLoop() {
        _insert = QSqlQuery();
        QSqlDatabase::database("raw").close();
        QSqlDatabase::removeDatabase("raw");
    }
    void insert(const QString& text) {
        QSqlDatabase d = QSqlDatabase::database("raw");
        d.transaction();
        _insert.bindValue(0, text);
        if (!_insert.exec()) qFatal("raw insert: %s", qPrintable(_insert.lastError().text()));
        d.commit();
    }

private:
    QSqlQuery _insert;
};

qint64 cpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An optional smaller count, for a run under a profiler.
    const int kEvents = argc > 1 ? std::max(50, std::atoi(argv[1])) : kDefaultEvents;
    // Logging stays on (console sink swallowed); the lines that tell the
    // outcome are counted.
    int uploaded = 0;
    int uploads = 0;
    SimpleLogger::setConsoleSink([&](const QString& l) {
        // A plain search first: the sink is the bench's, not the tracker's cost.
        if (!l.contains(QStringLiteral("批次上报成功"))) return;
        static const QRegularExpression ok("批次上报成功 count=(\\d+)");
        const auto m = ok.match(l);
        if (m.hasMatch()) {
            uploaded += m.captured(1).toInt();
            ++uploads;
        }
    });
    QTemporaryDir dir;

    // The simulated cloud as its own process, so that neither its work nor
    // the uploads it keeps count against the tracker's time and memory.
    const QString simPath = QCoreApplication::applicationDirPath() + "/../tools/sim/cloud/sim_cloud";
    QProcess sim;
    sim.start(simPath, {"--port", "0"});
    if (!sim.waitForStarted(10000)) qFatal("cannot start %s", qPrintable(simPath));
    QString cloudBase;
    while (cloudBase.isEmpty() && sim.waitForReadyRead(10000)) {
        static const QRegularExpression re("Simulated cloud on (http://\\S+)");
        const auto m = re.match(QString::fromUtf8(sim.readAllStandardOutput()));
        if (m.hasMatch()) cloudBase = m.captured(1);
    }
    if (cloudBase.isEmpty()) qFatal("the simulated cloud did not say where it listens");

    bool offline = false;
    auto prefs = std::make_shared<MemoryPreferences>();
    EventTracker::Options o;
    o.documentsDir = [&] { return dir.path(); };
    o.preferences = [prefs]() -> Preferences& { return *prefs; };
    o.vehicle = [] {
        eventrecord::VehicleContext v;
        v.region = "EUR";
        v.model = "ZUV-M1";
        v.version = "3.2.1";
        v.dfid = "DFID-0001";
        v.dhid = "DHID-0001";
        v.networkType = 1;
        return v;
    };
    o.regionBaseUrl = [&](const QString& region) -> std::optional<QString> {
        if (offline) return QStringLiteral("http://127.0.0.1:1");
        return cloudBase + "/region/" + region.trimmed().toUpper();
    };
    o.loggedInUserId = [] { return std::optional<QString>("dealer-1"); };
    o.flushInterval = 1h;
    o.debounce = 1h;
    EventTracker tracker(o);

    // The text a raw insert writes: a record as the tracker builds it.
    QString sampleText;
    {
        QTemporaryDir scratch;
        EventTracker::Options so = o;
        so.documentsDir = [&] { return scratch.path(); };
        EventTracker sampler(so);
        QCoro::waitFor(sampler.trackTask("ota_flash_success", sampleProps(1)));
        sampleText = QString::fromUtf8(sampler.openQueueBox().entries().first().value);
    }
    RawLoop raw(dir.path());

    // Rounds of the two loops in turn, so that a change of the machine's load
    // falls on both alike.
    constexpr int kRounds = 50;
    qint64 trackNs = 0;
    qint64 rawNs = 0;
    qint64 trackCpuNs = 0;
    qint64 rawCpuNs = 0;
    QElapsedTimer t;
    int tracked = 0;
    for (int round = 0; round < kRounds; ++round) {
        t.start();
        qint64 cpu = cpuNs();
        for (int i = 0; i < kEvents / kRounds; ++i) {
            tracker.track("ota_flash_success", sampleProps(tracked++));
            // Back to the event loop between calls, as the tool's callers do,
            // so the threshold flushes run alongside.
            QCoreApplication::processEvents();
        }
        trackNs += t.nsecsElapsed();
        trackCpuNs += cpuNs() - cpu;
        t.start();
        cpu = cpuNs();
        for (int i = 0; i < kEvents / kRounds; ++i) raw.insert(sampleText);
        rawNs += t.nsecsElapsed();
        rawCpuNs += cpuNs() - cpu;
    }
    const qint64 trackMs = trackNs / 1000000;
    // The flush under way, if any, then the final one.
    t.start();
    while (tracker.flushing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoro::waitFor(tracker.flush("periodic"));
    const qint64 trackerMs = (trackNs + t.nsecsElapsed()) / 1000000;
    const qint64 rawMs = rawNs / 1000000;

    const qint64 left = tracker.openQueueBox().length();

    // Second run: the cloud is away for the whole burst, so the queue fills
    // to 10,000; then one flush sends it all (100 batches). Its partition
    // holds the whole queue, which is what the memory target is about.
    QTemporaryDir dir2;
    auto clock = std::make_shared<ManualClock>(Clock::instance().now());
    EventTracker::Options o2 = o;
    o2.documentsDir = [&] { return dir2.path(); };
    o2.clock = [clock]() -> const Clock& { return *clock; };
    EventTracker offlineTracker(o2);
    offline = true;
    const int uploadedBefore = uploaded;
    const int uploadsBefore = uploads;
    for (int i = 0; i < kEvents; ++i) {
        offlineTracker.track("ota_flash_success", sampleProps(i));
        QCoreApplication::processEvents();
    }
    while (offlineTracker.flushing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 queued = offlineTracker.openQueueBox().length();
    offline = false;
    clock->advance(1h); // past the back-off
    t.start();
    QCoro::waitFor(offlineTracker.flush("periodic"));
    const qint64 fullFlushMs = t.elapsed();
    const int fullUploaded = uploaded - uploadedBefore;
    uploaded = uploadedBefore;
    uploads = uploadsBefore;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMiB = double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux

    std::printf("events tracked:              %d\n", kEvents);
    std::printf("events uploaded / left:      %d / %lld (in %lld uploads)\n", uploaded, (long long)left,
                (long long)uploads);
    std::printf("track calls:                 %lld ms\n", (long long)trackMs);
    std::printf("track calls + flush:         %lld ms\n", (long long)trackerMs);
    std::printf("raw SQLite insert loop:      %lld ms\n", (long long)rawMs);
    std::printf("rate, tracker (track+flush): %.0f events/s\n", trackerMs > 0 ? kEvents * 1000.0 / double(trackerMs) : 0.0);
    std::printf("rate, raw insert loop:       %.0f events/s\n", rawMs > 0 ? kEvents * 1000.0 / double(rawMs) : 0.0);
    std::printf("CPU time, tracker / raw:     %lld ms / %lld ms\n", (long long)(trackCpuNs / 1000000),
                (long long)(rawCpuNs / 1000000));
    std::printf("ratio raw / (track+flush):   %.2f (target >= 0.5)\n", trackerMs > 0 ? double(rawMs) / double(trackerMs) : 0.0);
    std::printf("ratio raw / track calls:     %.2f\n", trackMs > 0 ? double(rawMs) / double(trackMs) : 0.0);
    std::printf("offline burst, then one flush: %lld queued, %d uploaded, left %lld, flush %lld ms\n",
                (long long)queued, fullUploaded, (long long)offlineTracker.openQueueBox().length(),
                (long long)fullFlushMs);
    std::printf("peak resident memory:        %.1f MiB (target < 64)\n", peakMiB);
    const bool ok = uploaded == kEvents && left == 0 && queued == kEvents && fullUploaded == kEvents &&
                    offlineTracker.openQueueBox().length() == 0 && trackerMs > 0 && double(rawMs) / double(trackerMs) >= 0.5 &&
                    peakMiB < 64.0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    sim.kill();
    sim.waitForFinished(5000);
    return ok ? 0 : 1;
}
