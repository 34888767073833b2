// The diagnosis records against the simulated cloud: each record byte for
// byte, its headers and signature, records in flight together, and each reply
// fault's one warning.
#include "AppTestFixture.h"
#include "CloudFixture.h"
#include "RefusingPort.h"
#include "SimFaultDiagnosis.h"

#include "core/Locale.h"
#include "diagnostics/FaultDiagnosisReporter.h"
#include "vehicle/ConnectionNotifier.h"

#include <QtTest>
#include <ctime>

using namespace std::chrono_literals;

namespace {
const QString kSn = QStringLiteral("ZUV-DEMO000001A1B2");

// The default time has no zone of its own and is read as local. For a code outside the catalogue,
// such as 999, the row pointer is null.
DetectedFault detected(qint64 code, const QDateTime& time = QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2))) {
    return DetectedFault{code, time, faultCodeInfo(code)};
}
} // namespace

// Hands fault lists straight to reportDiagnosisToCloud(), without a vehicle or a view state, and
// checks what the simulated cloud received and what was logged. The call returns before its
// records are answered, so done() has to come before replies or result lines are counted. Each
// slot gets a fresh cloud and a device serial from init(), and logs in itself when it needs a
// token. The time zone is set once for the whole class.
class TestFaultDiagnosisReport : public QObject {
    Q_OBJECT
    QByteArray savedTz;
    std::unique_ptr<TestInstances> instances;
    std::unique_ptr<CloudFixture> f;

    const QStringList& log() const { return instances->capture.lines(); }
    QStringList lines(const QString& part) const { return log().filter(part); }
    QList<SimRequest> requests() { return f->cloud.requestsTo(QLatin1String(FaultDiagnosisReporter::path)); }
    const QList<SimFaultDiagnosis::Record>& records() { return SimFaultDiagnosis::of(f->cloud).records(); }
    bool done() {
        return QTest::qWaitFor([] { return faultDiagnosisReporter().inFlight() == 0; }, 5000);
    }

private slots:
    void initTestCase() {
        // Local time is not UTC, so the record's conversion shows.
        savedTz = qgetenv("TZ");
        // Asia/Shanghai is eight hours ahead of UTC, so the default 09:05:02 must be written as
        // 01:05:02.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    void cleanupTestCase() {
        qputenv("TZ", savedTz);
        tzset();
    }
    void init() {
        instances = std::make_unique<TestInstances>();
        f = std::make_unique<CloudFixture>();
        // Set anew for each slot, since one of them clears the identity to test the missing
        // serial.
        currentDeviceProvider().set(DeviceIdentity{kSn, QStringLiteral("ZUV S1 Pro"), QStringLiteral("2.3.1"), QStringLiteral("EUR")});
    }
    void cleanup() {
        QVERIFY(done());
        // The fixtures go in the reverse of the order init() made them.
        f.reset();
        instances.reset();
    }

    void recordsAreExactAndSignedForTheEnvironment_data() {
        QTest::addColumn<int>("env");
        QTest::addColumn<int>("key");
        // The signature key follows the environment of the login: the test key for test, the
        // release key for prod.
        QTest::newRow("test") << int(DealerEnvType::test) << int(SimCloud::SignatureKey::test);
        QTest::newRow("prod") << int(DealerEnvType::prod) << int(SimCloud::SignatureKey::release);
    }
    void recordsAreExactAndSignedForTheEnvironment() {
        QFETCH(int, env);
        QFETCH(int, key);
        QVERIFY(f->loginDemo(DealerEnvType(env)));
        // The app is set to English to show that the record's text stays Chinese whatever language
        // the user has chosen.
        QCoro::waitFor(localeProvider().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")}));
        // One time falls on a whole second and one carries 42 ms, so the expected texts end in
        // ".000Z" and ".042Z": the milliseconds are always three digits.
        reportDiagnosisToCloud({detected(30), detected(999, QDateTime::fromMSecsSinceEpoch(1741309502042))});
        QVERIFY(done());
        QCOMPARE(records().size(), 2);
        // Records travel together and may arrive in either order, so they are looked up by code
        // rather than by position.
        QMap<QString, SimFaultDiagnosis::Record> byCode;
        for (const auto& rec : records()) byCode[QString::fromStdString(rec.record["fault_code"].get<std::string>())] = rec;
        QCOMPARE(QString::fromUtf8(byCode["30"].body),
                 QString(R"({"vehicle_sn":"ZUV-DEMO000001A1B2","fault_code":"30","fault_diagnosis":"左侧雷达异常：检测到左侧雷达传感器异常，Kelvarr（智能穿行）功能已禁用。","occurred_at":"2025-03-07T01:05:02.000Z"})"));
        QCOMPARE(QString::fromUtf8(byCode["999"].body),
                 QString(R"({"vehicle_sn":"ZUV-DEMO000001A1B2","fault_code":"999","fault_diagnosis":"未知故障 (code=999)：未知故障码，请联系技术支持。","occurred_at":"2025-03-07T01:05:02.042Z"})"));
        for (const auto& rec : records()) {
            QCOMPARE(int(rec.key), key);
            const QList<QByteArray> ours{"Content-Type", "Authorization", "X-Timestamp", "X-Signature"};
            QList<QByteArray> sent;
            // Keeps the sending order and lets the region header through as well. The comparison
            // therefore fails on a changed order, a repeated header or a region header, while
            // other headers are ignored.
            for (const QByteArray& n : rec.headerNames)
                if (ours.contains(n) || n == "X-Vehicle-Region") sent << n;
            QCOMPARE(sent, ours);
        }
        QCOMPARE(lines("[INFO] [FaultDetection] 上报成功: 故障码 ").size(), 2);
        QCOMPARE(lines("[INFO] [FaultDetection] 上报故障诊断记录, sn=" + kSn + ", faults=2").size(), 1);
    }

    void aDiagnosisRecordsAreInFlightTogether() {
        QVERIFY(f->loginDemo());
        // Holds back the replies to the next three records. If each record waited for the one
        // before it, the held count would stop at 1 and the wait below would time out.
        f->cloud.holdNext("POST", QLatin1String(FaultDiagnosisReporter::path), 3);
        reportDiagnosisToCloud({detected(24), detected(60), detected(201)});
        QVERIFY(QTest::qWaitFor([&] { return f->cloud.heldCount() == 3; }, 5000));
        QCOMPARE(faultDiagnosisReporter().inFlight(), 3);
        f->cloud.releaseHeld();
        QVERIFY(done());
        QCOMPARE(lines("上报成功").size(), 3);
    }

    void replyFaultsEndInOneWarning_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        // This 401 is the "code" inside the body of an answer that arrives normally, so it is
        // logged as a refused record and not as an exception.
        QTest::newRow("code 401") << "401" << "[WARN] [FaultDetection] 上报失败: code=401 msg=token expired fault=24";
        QTest::newRow("no code") << "no code" << "[WARN] [FaultDetection] 上报失败: code=null msg=ok fault=24";
        // The line ends where the parser's own message begins; the test does not fix that wording.
        QTest::newRow("not JSON") << "text" << "[WARN] [FaultDetection] 上报异常（已忽略）: 故障码 24 - ";
        // The body says code 0, which would mean success, but the HTTP status decides first.
        QTest::newRow("500") << "500" << "[WARN] [FaultDetection] 上报异常（已忽略）: 故障码 24 - HttpError[badResponse]";
        QTest::newRow("late") << "slow" << "[WARN] [FaultDetection] 上报异常（已忽略）: 故障码 24 - HttpError[receiveTimeout]";
        QTest::newRow("refused") << "refused" << "[WARN] [FaultDetection] 上报异常（已忽略）: 故障码 24 - HttpError[connectionError]";
    }
    void replyFaultsEndInOneWarning() {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        QVERIFY(f->loginDemo());
        const QString p = QLatin1String(FaultDiagnosisReporter::path);
        SimReply reply;
        if (fault == "401") reply = SimReply::json(R"({"code":401,"msg":"token expired"})");
        else if (fault == "no code") reply = SimReply::json(R"({"msg":"ok"})");
        else if (fault == "text") reply = SimReply::text("ok");
        else if (fault == "500") reply = SimReply::json(R"({"code":0})", 500);
        else if (fault == "slow") reply = SimReply::json(R"({"code":0})"), reply.delayMs = 600;
        if (fault == "slow") faultDiagnosisReporter().receiveTimeout = 200ms; // stands for the 10 s limit
        // Done after the login, so there is a token and the record is really tried. No reply is
        // scripted, because the request never reaches the simulated cloud.
        if (fault == "refused") f->auth.setConfig(AuthServiceConfig::allHosts(testdefaults::refusingBaseUrl()));
        else
            f->cloud.scriptReply("POST", p, reply);
        reportDiagnosisToCloud({detected(24)});
        QVERIFY(done());
        const QStringList warns = lines("[FaultDetection]").filter("[WARN]");
        QCOMPARE(warns.size(), 1);
        // Compared as a part of the line, since some expected texts are only its beginning.
        QVERIFY2(warns.first().contains(line), qPrintable(warns.first()));
        QVERIFY(lines("上报成功").isEmpty());
        QCOMPARE(f->cloud.refreshCount(), 0); // a 401 logs nobody out
    }

    void skipsWithoutSerialTokenOrFaults() {
        // An empty list ends the call before the session is looked at: nobody is logged in here,
        // and still no warning appears.
        reportDiagnosisToCloud({});
        QVERIFY(lines("[FaultDetection]").isEmpty());
        reportDiagnosisToCloud({detected(24)}); // nobody logged in
        QCOMPARE(lines("[WARN] [FaultDetection] 上报跳过：未登录").size(), 1);
        QVERIFY(f->loginDemo());
        // The session is valid now, so the missing serial is the only reason left to skip.
        currentDeviceProvider().set(DeviceIdentity{});
        reportDiagnosisToCloud({detected(24)});
        QCOMPARE(lines("[WARN] [FaultDetection] 上报跳过：未获取到设备 SN").size(), 1);
        QVERIFY(requests().isEmpty());
        // The two warnings are the only lines, so a skipped report does not announce its records
        // first.
        QCOMPARE(lines("[FaultDetection]").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestFaultDiagnosisReport)
#include "tst_FaultDiagnosisReport.moc"
