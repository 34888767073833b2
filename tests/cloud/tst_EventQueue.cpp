// The persistent event box: reopen, the 10,000 limit, deletes, and a process
// killed in the middle of a burst of track calls.
#include "RefusingPort.h"
#include "cloud/EventQueueBox.h"
#include "cloud/EventTracker.h"
#include "core/Preferences.h"
#include "core/SimpleLogger.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The lambdas capture the folder, the preferences and the URL by value, so the options stay usable
// after the arguments of this call are gone.
EventTracker::Options trackerOptions(const QString& dir, std::shared_ptr<Preferences> prefs) {
    EventTracker::Options o;
    o.documentsDir = [dir] { return dir; };
    // The hook returns a bare reference, and the captured shared pointer keeps the object behind
    // it alive for as long as the options exist.
    o.preferences = [prefs]() -> Preferences& { return *prefs; };
    o.vehicle = [] {
        eventrecord::VehicleContext v;
        v.region = "CHN";
        return v;
    };
    // Uploads fail at once: nothing listens there.
    const QString url = testdefaults::refusingBaseUrl();
    o.regionBaseUrl = [url](const QString&) -> std::optional<QString> { return url; };
    o.loggedInUserId = [] { return std::optional<QString>(); };
    o.platformVersion = [] { return QStringLiteral("10.0 (Build 19045)"); };
    o.localeName = [] { return QStringLiteral("en_US"); };
    o.timeZoneId = [] { return QStringLiteral("UTC"); };
    // An hour is far longer than a test runs, so no timed flush interferes with the queue lengths
    // that are checked.
    o.flushInterval = 1h;
    o.debounce = 1h;
    return o;
}

// Fills the box file directly, in one transaction, as a full queue left behind.
void prefill(const QString& dir, int count) {
    EventQueueBox::open(dir); // creates the table
    const QString name = QStringLiteral("prefill");
    {
        // The database handle and the query must be destroyed before removeDatabase, or Qt warns
        // that the connection is still in use. The inner braces see to that.
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", name);
        d.setDatabaseName(dir + "/" + EventQueueBox::fileNameFor(EventQueueBox::defaultName));
        QVERIFY(d.open());
        // One transaction spares a commit to disk for each of the 10,000 rows.
        QVERIFY(d.transaction());
        QSqlQuery q(d);
        q.prepare("INSERT INTO records (value) VALUES (?)");
        for (int i = 0; i < count; ++i) {
            q.bindValue(0, QStringLiteral(R"({"id":"%1","type":"dpc_old","trevim":{"region":"CHN"}})").arg(i));
            QVERIFY(q.exec());
        }
        QVERIFY(d.commit());
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Returns SQLite's "ok" for a sound file. If the file cannot be opened or the check does not run,
// the result stays empty, so a comparison with "ok" fails in that case too.
QString integrityOf(const QString& dir) {
    const QString name = QStringLiteral("integrity");
    QString result;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", name);
        d.setDatabaseName(dir + "/" + EventQueueBox::fileNameFor(EventQueueBox::defaultName));
        if (d.open()) {
            QSqlQuery q(d);
            if (q.exec("PRAGMA integrity_check") && q.next()) result = q.value(0).toString();
            d.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// The child of the SIGKILL test: tracks events one after another and prints
// the id of each record whose add has returned.
int runBurstChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Log lines are swallowed here, which leaves the output to the ADDED lines that the parent
    // parses.
    SimpleLogger::setConsoleSink([](const QString&) {});
    auto prefs = std::make_shared<MemoryPreferences>();
    EventTracker tracker(trackerOptions(QString::fromLocal8Bit(argv[2]), prefs));
    QObject::connect(&tracker, &EventTracker::recordQueued, [](const QString& id, qint64) {
        std::printf("ADDED %s\n", id.toLatin1().constData());
        // Output to a pipe is buffered in blocks. Without the flush the parent would see lines
        // late, and those still in the buffer would vanish with the kill.
        std::fflush(stdout);
    });
    // Each add is waited for before the next one starts. The count is far above the 300 lines the
    // parent waits for, so the kill finds the loop still running.
    for (int i = 0; i < 20000; ++i) QCoro::waitFor(tracker.trackTask("burst_event", Json{{"i", i}}));
    return 0;
}

} // namespace

class TestEventQueue : public QObject {
    Q_OBJECT
private slots:
    void init() { SimpleLogger::setConsoleSink([this](const QString& l) { _log << l; }); }
    void cleanup() {
        // The sink holds a pointer to this object, so it is taken out before the collected lines
        // are cleared.
        SimpleLogger::setConsoleSink(nullptr);
        _log.clear();
    }

    void survivesReopenInKeyOrderAndVerbatim() {
        QTemporaryDir dir;
        qint64 lastKey = 0;
        {
            // The first box goes out of scope before the second is opened, so the entries checked
            // later come from the file and not from memory.
            auto box = EventQueueBox::open(dir.path());
            QCOMPARE(box->length(), 0);
            // The key z stands before a on purpose: a box that parsed and sorted the JSON would
            // change these bytes.
            box->add(R"({"z":1,"a":"中"})");
            box->add(R"({"z":2})");
            lastKey = box->add(R"({"z":3})").key;
        }
        QVERIFY(QFile::exists(dir.path() + "/event_tracking_queue.sqlite"));
        auto box = EventQueueBox::open(dir.path());
        QCOMPARE(box->length(), 3);
        const auto entries = box->entries();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].value, QByteArray(R"({"z":1,"a":"中"})")); // key order and UTF-8 kept
        QVERIFY(entries[0].key < entries[1].key && entries[1].key < entries[2].key);
        // Keys go on growing after a reopen, so a new record sorts behind the older ones.
        QVERIFY(box->add("{}").key > lastKey);
    }

    void removesSeveralKeys() {
        QTemporaryDir dir;
        auto box = EventQueueBox::open(dir.path());
        QList<qint64> keys;
        for (int i = 0; i < 5; ++i) keys << box->add(QByteArray::number(i)).key;
        // The key 99999 was never handed out, and asking for it must not disturb the others. Of
        // five records, those at positions 1 and 3 go, which leaves 0, 2 and 4.
        box->remove({keys[1], keys[3], 99999});
        QCOMPARE(box->length(), 3);
        const auto entries = box->entries();
        QCOMPARE(entries[0].key, keys[0]);
        QCOMPARE(entries[1].key, keys[2]);
        QCOMPARE(entries[2].key, keys[4]);
    }

    // For a run whose folder cannot take the file: the same box, bounded alike.
    void inMemoryBoxKeepsOrderAndLimit() {
        auto box = EventQueueBox::openInMemory();
        QVERIFY(box->inMemory());
        // The second argument is the limit. Adding 0 to 4 with a limit of 3 evicts 0 and 1, so the
        // box holds 2, 3 and 4.
        for (int i = 0; i < 5; ++i) box->add(QByteArray::number(i), 3);
        QCOMPARE(box->length(), 3);
        const auto entries = box->entries();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.first().value, QByteArray("2"));
        box->remove({entries[1].key});
        QCOMPARE(box->entries().size(), 2);
        // A second one is a box of its own.
        QCOMPARE(EventQueueBox::openInMemory()->length(), 0);
    }

    void fullQueueEvictsTheOldest() {
        QTemporaryDir dir;
        prefill(dir.path(), 10000);
        auto prefs = std::make_shared<MemoryPreferences>();
        EventTracker tracker(trackerOptions(dir.path(), prefs));
        // The oldest key is read before the new event arrives, because that is the record about to
        // be evicted.
        const qint64 oldest = tracker.openQueueBox().entries().first().key;
        QSignalSpy flushed(&tracker, &EventTracker::flushEnded);
        QCoro::waitFor(tracker.trackTask("one_more"));
        QVERIFY(flushed.wait(10000)); // the threshold flush fails against a closed port
        const auto entries = tracker.openQueueBox().entries();
        // The failed upload removes nothing: 10,000 old records plus one new make 10,001, and one
        // eviction brings the queue back to 10,000.
        QCOMPARE(entries.size(), 10000);
        // The prefilled keys are consecutive, so losing exactly one record moves the first key up
        // by one.
        QCOMPARE(entries.first().key, oldest + 1);
        QVERIFY(entries.last().value.contains("\"dpc_one_more\""));
        QVERIFY(_log.filter("[WARN] [埋点] 队列超过上限，淘汰最旧 1 条").size() == 1);
        QVERIFY(_log.filter("[埋点] 入队 type=dpc_one_more queue=10000").size() == 1);
    }

    void killedMidBurstLosesNoAcknowledgedEvent() {
        QTemporaryDir dir;
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // The child is this same executable, and main takes the burst branch when it sees the
        // option.
        child.start(QCoreApplication::applicationFilePath(), {"--burst-child", dir.path()});
        QVERIFY(child.waitForStarted(10000));
        QByteArray out;
        while (out.count('\n') < 300) {
            // A wait that fails, by timeout or because the child ended, leaves the loop, and the
            // line count below then reports it.
            if (!child.waitForReadyRead(30000)) break;
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.count('\n') >= 300, "the child did not get going");
        QCOMPARE(child.state(), QProcess::Running); // killed mid-burst, not after it
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));
        // Lines written just before the kill may still be in the pipe. Their events were
        // acknowledged too, so they have to be checked as well.
        out += child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QSet<QString> acknowledged;
        for (const QByteArray& line : out.split('\n')) {
            // A full line is 6 characters of prefix and 32 of id, 38 together. A last line cut
            // short by the kill fails this test and is not counted.
            if (line.startsWith("ADDED ") && line.size() == 6 + 32) acknowledged << QString::fromLatin1(line.mid(6));
        }
        QVERIFY(acknowledged.size() >= 300);

        QCOMPARE(integrityOf(dir.path()), QString("ok"));
        auto box = EventQueueBox::open(dir.path());
        QSet<QString> stored;
        for (const auto& e : box->entries()) {
            const auto v = json::tryParse(e.value);
            QVERIFY(v && v->is_object());
            stored << QString::fromStdString((*v)["id"].get<std::string>());
        }
        // The check goes one way only. The kill can fall between a finished add and its printed
        // line, so the box may hold records that were never acknowledged.
        for (const QString& id : acknowledged) QVERIFY2(stored.contains(id), qPrintable("lost " + id));
        QVERIFY(box->add("{}").length == box->length());
    }

private:
    QStringList _log;
};

int main(int argc, char** argv) {
    // This comes before the application object is made, because the child creates its own and a
    // process may have only one. The argument count also guarantees the folder that the child
    // reads from argv[2].
    if (argc >= 3 && qstrcmp(argv[1], "--burst-child") == 0) return runBurstChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestEventQueue t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_EventQueue.moc"
