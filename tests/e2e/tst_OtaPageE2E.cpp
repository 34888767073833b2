// The firmware page as a technician walks it, in the tool's window against
// sim_vehicle and sim_cloud running as programs of their own: sign in, the
// vehicle's characters, "/ota", the cloud check, the demo package downloaded,
// flashed (controller image, then main image), the reboot from the success
// dialog, and the vehicle connected again without a question on the package's
// version, with the report and the success event at the cloud.
#include "VehicleLinkFixture.h"
#include "StandaloneSims.h"
#include "ui/LoginSteps.h"
#include "ui/OpenDialogs.h"

#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppView.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "cloud/EventTracker.h"
#include "core/Paths.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaMessages.h"
#include "ota/OtaTimings.h"
#include "ota/ui/OtaFlashConfirmDialog.h"
#include "ota/ui/OtaLocalPackageCard.h"
#include "ota/ui/OtaPage.h"
#include "ota/ui/OtaSuccessDialog.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
const QString kVehicle = QStringLiteral("ZUV-1B2");

// The "what" and "detail" of each event of the vehicle's flash journal.
QStringList flashJournal(const SimVehicleProcess& vehicle) {
    QStringList out;
    const Json j = vehicle.send(Json{{"op", "flash_journal"}});
    if (j.contains("events"))
        for (const Json& e : j["events"])
            out << QString::fromStdString(e.value("what", std::string()) + " " + e.value("detail", std::string()));
    return out;
}
} // namespace

class TestOtaPageE2E : public QObject {
    Q_OBJECT
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 300};

private slots:
    void downloadFlashRebootReconnect() {
        SimCloudProcess cloud;
        QVERIFY(cloud.start());
        SimVehicleProcess vehicle;
        QVERIFY(vehicle.start());
        // The demo vehicle's pace, quickened: controller done in 200 ms, the
        // installer in 300 ms, away 600 ms on the reboot.
        QVERIFY(vehicle.send(Json{{"op", "ecu_update_ms"}, {"ms", 200}}, kVehicle).value("ok", false));
        QVERIFY(vehicle.send(Json{{"op", "flash_engine"}, {"run_ms", 300}}, kVehicle).value("ok", false));
        QVERIFY(vehicle.send(Json{{"op", "reboot_variant"}, {"away_ms", 600}}, kVehicle).value("ok", false));

        QTemporaryDir dir;
        InstanceOverride<Paths> paths{std::make_shared<RootedPaths>(dir.path())};
        QDir().mkpath(Paths::instance().tempDir());
        ValueOverride<std::chrono::milliseconds> poll(otaTimings().ecuPollDelay, 50ms);
        ValueOverride<std::chrono::milliseconds> tick{otaTimings().rebootTickPeriod, 200ms};
        ValueOverride<std::chrono::milliseconds> trigger{otaTimings().reconnectTriggerDelay, 100ms};
        appVersionService();
        TestInstances instances;
        auto scope = std::make_unique<ProviderScope>();
        pointSessionAt(authService(), cloud.baseUrl, instances.prefs, instances.secrets);
        SimRegionsOverride regions(cloud.baseUrl);
        pointVehicleLinkAtSimulator(vehicle.dealerPort());

        QCoro::waitFor(authService().restoreSession());
        auto root = std::make_unique<AppRoot>();
        root->show();
        QVERIFY(signInThroughLoginPage(*root, cloud.email, cloud.password));
        QVERIFY2(answerSnSuffix("a1b2"), qPrintable(instances.capture.lines().join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(connectionProvider().state(), DeviceTcpState::connected, 15000);
        const QStringList codesBefore = vehicle.codesSent();
        QCOMPARE(codesBefore.size(), 1);
        QCOMPARE(codesBefore.first(), kDemoCode);

        routerProvider().go(QStringLiteral("/ota"));
        OtaPage* page = nullptr;
        QTRY_VERIFY((page = root->view()->shell()->findChild<OtaPage*>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(page->state().openingStepsDone(), 10000);
        QPointer<QWidget> latest;
        const auto findLatest = [&] {
            for (QWidget* c : page->findChildren<QWidget*>("otaRemoteCard"))
                if (c->isVisible() && c->property("latest").toBool()) latest = c;
            return latest != nullptr;
        };
        QTRY_VERIFY(findLatest());
        QTest::mouseClick(latest->findChild<QPushButton*>("downloadButton"), Qt::LeftButton);
        AppDialog* confirmDownload = visibleAppDialog("otaDownloadConfirmDialog");
        QVERIFY(confirmDownload);
        QTest::mouseClick(confirmDownload->findChild<QPushButton*>("startDownloadButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->localCards().size() == 1, 20000);

        QTest::mouseClick(page->localCards().first(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(page->state().selectedPackage());
        QPushButton* start = nullptr;
        QTRY_VERIFY((start = page->findChild<QPushButton*>("startButton")) && start->isVisible() && start->isEnabled());
        // The demo is an upgrade: the vehicle runs the release before the newest package.
        QCOMPARE(currentDeviceProvider().state().version, QString("V1.2.0.SIM"));
        QTest::mouseClick(start, Qt::LeftButton);
        auto* confirmFlash = qobject_cast<OtaFlashConfirmDialog*>(visibleAppDialog("otaFlashConfirmDialog"));
        QVERIFY(confirmFlash);
        QVERIFY(!confirmFlash->isDowngrade());
        QTest::mouseClick(confirmFlash->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        QTRY_VERIFY(page->progressPanel());
        QTRY_VERIFY_WITH_TIMEOUT(page->successDialog() && page->successDialog()->isVisible(), 60000);
        // Every line of the step log, the controller's too, reads as text.
        const QList<OtaLogEntry> logs = otaFlashProvider(kDemoSn).state().logs;
        QVERIFY(logs.size() > 5);
        for (const OtaLogEntry& e : logs) QVERIFY2(!translateOtaMessage(e.message).startsWith("__"), qPrintable(e.message));

        // The controller image first, once, then the main image and its installer.
        const Json ecu = vehicle.send(Json{{"op", "ecu_journal"}}, kVehicle);
        QCOMPARE(ecu.value("started_paths", Json::array()), (Json::array({"/tmp/zuv_mcu_v2.img"})));
        const QStringList flashed = flashJournal(vehicle);
        const qsizetype ecuPushed = flashed.indexOf(QStringLiteral("push_done /tmp/zuv_mcu_v2.img"));
        const qsizetype mainPushed = flashed.indexOf(QStringLiteral("push_done /userdata/update.img"));
        const qsizetype installed = flashed.indexOf(QStringLiteral("engine_done 0"));
        QVERIFY2(ecuPushed >= 0 && ecuPushed < mainPushed && mainPushed < installed, qPrintable(flashed.join('\n')));

        // The report's body, as sim_cloud printed it.
        static const QRegularExpression report(QStringLiteral("^ota_report: "));
        QTRY_COMPARE_WITH_TIMEOUT(cloud.linesMatching(report).size(), 1, 10000);
        const QString body = cloud.linesMatching(report).first();
        QVERIFY2(body.contains(QStringLiteral("\"trevim_sn\":\"") + kDemoSn + '"'), qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("\"pkg_version\":\"V1.3.0.SIM\"")), qPrintable(body));
        // The success event reaches the cloud with the next upload.
        static const QRegularExpression succeeded(QStringLiteral("^event dpc_ota_flash_success "));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QCoro::waitFor(eventTracker().flush(QStringLiteral("e2e")));
                return !cloud.linesMatching(succeeded).isEmpty();
            }(),
            15000);
        QVERIFY(cloud.linesMatching(QRegularExpression(QStringLiteral("^event dpc_ota_flash_failed "))).isEmpty());

        QPointer<OtaSuccessDialog> success = page->successDialog();
        QTest::mouseClick(success->rebootButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!success || !success->isVisible(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(connectionProvider().state(), DeviceTcpState::connected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(currentDeviceProvider().state().version, QString("V1.3.0.SIM"), 10000);
        // The flashed package is now the running one.
        QTRY_VERIFY(page->localCards().size() == 1 && page->localCards().first()->isVisible());
        QTest::mouseClick(page->localCards().first(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(page->state().selectedPackage());
        QVERIFY(page->state().localCardState(*page->state().selectedPackage()).current);
        QTRY_VERIFY((start = page->findChild<QPushButton*>("startButton")) && start->isVisible() && !start->isEnabled());
        // Back with the code it had, sent without a question.
        const QStringList codesAfter = vehicle.codesSent();
        QCOMPARE(codesAfter.size(), 2);
        QCOMPARE(codesAfter.last(), kDemoCode);
        QVERIFY(!anyAppDialogVisible());

        root.reset();
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        const QString leak = instances.leakedSecret({kDemoCode});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        endVehicleLink(*scope);
        scope.reset();
    }
};

QTEST_MAIN(TestOtaPageE2E)
#include "tst_OtaPageE2E.moc"
