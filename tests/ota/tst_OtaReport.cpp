// The end of a successful flash: its state and the result report to the
// vehicle cloud, decided on the vehicle as it was when the flash started.
#include "AppTestFixture.h"
#include "ota/OtaFlashSteps.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

// Serves both to count the requests that reached the simulated cloud and to script its failing
// reply, so a wrong path would leave the one at zero and the other without effect.
const QString kReport = QString(SimCloud::proxyPath) + "/sapi/v1/dapp/ota_report";
const QString kSn = QStringLiteral("ZUV-DEMO000001A1B2");

// Puts the region only into the tracking info, so the expected outcomes follow from what was
// recorded at the start of the flash. An empty region is stored as an empty string, not left out,
// and the log line then names it as missing.
OtaTrackingInfo startedIn(const QString& region) {
    OtaTrackingInfo info;
    info.newFirmwareVersion = QStringLiteral("1.4.0");
    info.trevimBlock = Json{{"trevim_sn", kSn.toStdString()}, {"region", region.toStdString()}};
    return info;
}

} // namespace

// QTest keeps column values in a QVariant, which needs the enum declared as a metatype. The macro
// specializes a template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DealerEnvType)

class TestOtaReport : public QObject {
    Q_OBJECT
private slots:
    void reportsByTheRegionAtTheStart_data() {
        QTest::addColumn<DealerEnvType>("env");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("header"); // X-Vehicle-Region, "-" for none
        QTest::addColumn<QString>("line");
        // The region is recorded in lower case and expected in the header in upper case, so this
        // row also covers the normalizing.
        QTest::newRow("eur in prod, with its header")
            << DealerEnvType::prod << "eur" << "1.4.0" << true << "EUR"
            << "[INFO] [OTA] OTA 成功上报完成: sn=ZUV-DEMO000001A1B2, version=1.4.0";
        QTest::newRow("XX in prod: not sent") << DealerEnvType::prod << "XX" << "1.4.0" << false << "-"
                                              << "[ERROR] [OTA] 跳过业务状态上报：升级开始时的车辆区域缺失或不支持 region=XX";
        QTest::newRow("none in gray: not sent") << DealerEnvType::gray << "" << "1.4.0" << false << "-"
                                                << "[ERROR] [OTA] 跳过业务状态上报：升级开始时的车辆区域缺失或不支持 region=missing";
        // The same region that stops the report in prod lets it through in test, but without a
        // region header.
        QTest::newRow("XX in test: sent") << DealerEnvType::test << "XX" << "1.4.0" << true << "-"
                                          << "[INFO] [OTA] OTA 成功上报完成";
        QTest::newRow("none in test: sent") << DealerEnvType::test << "" << "1.4.0" << true << "-"
                                            << "[INFO] [OTA] OTA 成功上报完成";
        QTest::newRow("empty version: skipped") << DealerEnvType::prod << "EUR" << "" << false << "-"
                                                << "[WARN] [OTA] 跳过上报：版本号为空";
        // This tag is also read by the test body, which leaves out the login for it; rename both
        // together.
        QTest::newRow("no dealer session: skipped") << DealerEnvType::prod << "EUR" << "1.4.0" << false << "-"
                                                   << "[WARN] [OTA] 跳过上报：经销商未登录 sn=ZUV-DEMO000001A1B2";
        // The marker for an unknown version is not an empty string, so it passes the check that
        // stops the empty one and reaches the cloud as it stands.
        QTest::newRow("unknown version code sent unchanged")
            << DealerEnvType::prod << "EUR" << "__ota_version_unknown__" << true << "EUR"
            << "version=__ota_version_unknown__";
    }
    void reportsByTheRegionAtTheStart() {
        QFETCH(DealerEnvType, env);
        QFETCH(QString, region);
        QFETCH(QString, version);
        QFETCH(bool, sent);
        QFETCH(QString, header);
        QFETCH(QString, line);
        AppTestFixture f;
        // Logging in is the default and the one row without a session is picked out by its tag.
        // The environment of the row takes effect through this login.
        if (QTest::currentDataTag() != QByteArray("no dealer session: skipped"))
            QVERIFY(loginDemoDealer(authService(), *f.cloud, env));
        OtaFlashNotifier& n = otaFlashProvider(kSn);
        n.setFieldsForTest({.packageVersion = version, .trackingInfo = startedIn(region)});
        // Drops what the login left in the journal, so that what is counted below comes from the
        // report.
        f.cloud->clearJournal();
        // Awaited directly, so the report has run to its end here and the counts below need no
        // polling.
        QCoro::waitFor(OtaFlashSteps::reportSuccess(n));
        const QList<SimRequest> reports = f.cloud->requestsTo(kReport);
        QCOMPARE(reports.size(), sent ? 1 : 0);
        QVERIFY2(f.capture.has(line), qPrintable(f.capture.lines().join('\n')));
        // Without a request there is no first element to read, so the rows that send nothing end
        // here.
        if (!sent) return;
        const Json body = Json::parse(reports[0].body.toStdString());
        QCOMPARE(QString::fromStdString(body.value("pkg_version", std::string())), version);
        QCOMPARE(QString::fromStdString(body.value("trevim_sn", std::string())), kSn);
        // A missing header is turned into the dash of the data table, which keeps it apart from a
        // header sent empty.
        QCOMPARE(QString::fromUtf8(reports[0].header("X-Vehicle-Region").value_or("-")), header);
        QCOMPARE(f.cloud->otaReports().size(), 1);
    }

    // The success state comes first; the report runs on its own and a failing
    // one only leaves its lines.
    void successStateAndFailingReport() {
        AppTestFixture f;
        QVERIFY(f.loginSession());
        OtaFlashNotifier& n = otaFlashProvider(kSn);
        n.setFieldsForTest({.packageVersion = QStringLiteral("1.4.0"), .trackingInfo = startedIn("EUR")});
        n.setStateForTest(OtaFlashState{}.copyWith({.status = OTAStatus::installing, .progress = 1.0}));
        f.cloud->scriptReply("POST", kReport, SimReply::json(R"({"code":50001,"msg":"db down"})", 500));
        // Returns without a task to wait for. The state checks right after it run before the event
        // loop does, so the success state has to be set within the call, while the request is
        // polled for further down.
        OtaFlashSteps::onFlashSuccess(n);
        QCOMPARE(n.state().status, OTAStatus::success);
        QCOMPARE(n.state().message, QStringLiteral("__ota_success_reauth__"));
        QCOMPARE(n.state().progress, 1.0);
        QVERIFY(n.state().finishedAt);
        QVERIFY(!n.usbWatchRunning());
        QTRY_COMPARE(f.cloud->requestsTo(kReport).size(), 1);
        // Waiting for the failure line first gives the next check its meaning: before the reply is
        // handled, the completion line would be absent in any case.
        QTRY_VERIFY(f.capture.has("[WARN] [ZuvApi] OTA 状态上报失败"));
        QVERIFY(!f.capture.has("OTA 成功上报完成")); // a refusal is no completion
        QCOMPARE(n.state().status, OTAStatus::success);
        // The request did arrive, as counted above, but the scripted refusal means that the cloud
        // holds no accepted report.
        QVERIFY(f.cloud->otaReports().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOtaReport)
#include "tst_OtaReport.moc"
