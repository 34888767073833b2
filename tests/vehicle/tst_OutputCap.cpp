#include "SimVehicle.h"
#include "core/SimpleLogger.h"
#include "vehicle/OutputCap.h"
#include "vehicle/ProcessRunner.h"
#include "vehicle/StreamMarkers.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QtTest>

using namespace std::chrono_literals;

class TestOutputCap : public QObject {
    Q_OBJECT
private slots:
    void init() {
        _log.clear();
        SimpleLogger::setConsoleSink([this](const QString& line) { _log.append(line); });
    }
    void cleanup() { SimpleLogger::resetForTest(); }

    void keepsTheBeginning_data() {
        QTest::addColumn<qsizetype>("cap");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<qint64>("dropped");
        QTest::addColumn<int>("firstCut"); // the piece that went beyond, -1: none
        QTest::newRow("below") << qsizetype(10) << QList<QByteArray>{"abc", "def"} << QByteArray("abcdef") << qint64(0) << -1;
        // The empty last piece comes when the cap is already full; adding nothing is no cut.
        QTest::newRow("exactly the cap") << qsizetype(6) << QList<QByteArray>{"abc", "def", ""} << QByteArray("abcdef")
                                         << qint64(0) << -1;
        // After abc there is room for one byte: d is kept, e and f are dropped, then g and h,
        // which makes 4.
        QTest::newRow("cut inside a piece, later pieces dropped whole")
            << qsizetype(4) << QList<QByteArray>{"abc", "def", "gh"} << QByteArray("abcd") << qint64(4) << 1;
        QTest::newRow("one piece beyond") << qsizetype(2) << QList<QByteArray>{"abcdef"} << QByteArray("ab") << qint64(4) << 0;
        // The empty piece 0 fits even a cap of 0, so x at index 1 is the first cut; 1 + 2 bytes
        // are dropped.
        QTest::newRow("no room at all") << qsizetype(0) << QList<QByteArray>{"", "x", "yz"} << QByteArray() << qint64(3) << 1;
    }
    void keepsTheBeginning() {
        QFETCH(qsizetype, cap);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, kept);
        QFETCH(qint64, dropped);
        QFETCH(int, firstCut);
        OutputCap c(cap);
        QByteArray into;
        QList<int> cuts;
        // admit answers true just for the piece that first goes beyond the cap, so cuts holds at
        // most one index and a caller can log on that answer without repeating itself.
        for (int i = 0; i < pieces.size(); ++i)
            if (c.admit(into, pieces[i])) cuts.append(i);
        QCOMPARE(into, kept);
        QCOMPARE(c.dropped(), dropped);
        QCOMPARE(c.hit(), dropped > 0);
        QCOMPARE(c.kept(), kept.size());
        QCOMPARE(cuts, firstCut < 0 ? QList<int>{} : QList<int>{firstCut});
    }

    // A child that writes on and on: each stream keeps its beginning, read as
    // it comes, and the log says once per stream that the rest was dropped.
    // A watched text is found wherever the stream's pieces cut it.
    void markersAcrossPieces_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("seen");
        const QStringList both{"m_status = 2", "RK_ota_set_partition failed"};
        QTest::newRow("none") << QList<QByteArray>{"m_status = 0\n", "done\n"} << QStringList{};
        QTest::newRow("in one piece") << QList<QByteArray>{"a\nm_status = 2\n"} << QStringList{"m_status = 2"};
        QTest::newRow("cut between two") << QList<QByteArray>{"x m_sta", "tus = 2\n"} << QStringList{"m_status = 2"};
        QTest::newRow("over three pieces") << QList<QByteArray>{"RK_ota", "_set_part", "ition failed"}
                                           << QStringList{"RK_ota_set_partition failed"};
        // The stream brings the two texts the other way round; seen() follows the list given to
        // the constructor.
        QTest::newRow("both, in the order asked for")
            << QList<QByteArray>{"RK_ota_set_partition failed\n", "", "m_status = 2"} << both;
        QTest::newRow("cut by an empty piece") << QList<QByteArray>{"m_status", "", " = 2"} << QStringList{"m_status = 2"};
        // Joined, this is "m_status = 3 m_status =2": one wrong last character, then one missing
        // space.
        QTest::newRow("a near miss") << QList<QByteArray>{"m_status = ", "3 m_status =2"} << QStringList{};
        QTest::newRow("after a long stream") << QList<QByteArray>{QByteArray(3 << 20, 'x'), "m_status = 2"}
                                             << QStringList{"m_status = 2"};
    }
    void markersAcrossPieces() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, seen);
        StreamMarkers markers({QStringLiteral("m_status = 2"), QStringLiteral("RK_ota_set_partition failed")});
        for (const QByteArray& p : pieces) markers.feed(p);
        QCOMPARE(markers.seen(), seen);
        QCOMPARE(markers.any(), !seen.isEmpty());
    }

    void runKeepsEachStreamUpToItsCap() {
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer a;
        a.out = {"0123456789", "abcdefghij", "KLMNOPQRST"};
        // The gap lets the pieces come apart, so the third arrives after the second has crossed
        // the cap and must not be logged again.
        a.chunkGapMs = 30;
        a.err = QByteArray(40, 'e');
        sim.setAnswer("shell talk", a);
        // The last argument caps each stream by itself: standard output keeps 12 of 30 bytes,
        // standard error 12 of 40.
        const ProcessResult r = QCoro::waitFor(process::run(
            SimVehicle::adbPath(), {"-s", "ZUV-SIM0001", "shell", "talk"}, 30s, std::nullopt, 12));
        QVERIFY(!r.timedOut);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.standardOutput, QByteArray("0123456789ab"));
        QCOMPARE(r.standardError, QByteArray(12, 'e'));
        QVERIFY(r.outputCut);
        const QString adb = QFileInfo(SimVehicle::adbPath()).fileName();
        QCOMPARE(_log.filter("[Process] " + adb + " stdout 超过 12 字节，超出部分已丢弃").size(), 1);
        QCOMPARE(_log.filter("[Process] " + adb + " stderr 超过 12 字节，超出部分已丢弃").size(), 1);

        // 30 is exactly the length of standard output, which therefore stays whole.
        const ProcessResult whole = QCoro::waitFor(
            process::run(SimVehicle::adbPath(), {"-s", "ZUV-SIM0001", "shell", "talk"}, 30s, std::nullopt, 30));
        QCOMPARE(whole.standardOutput, QByteArray("0123456789abcdefghijKLMNOPQRST"));
        QVERIFY(whole.outputCut); // its standard error still went beyond
        // Still the one line of the first run: a stream that just fills its cap logs nothing.
        QCOMPARE(_log.filter("stdout 超过").size(), 1);
    }

private:
    QStringList _log;
};

QTEST_GUILESS_MAIN(TestOutputCap)
#include "tst_OutputCap.moc"
