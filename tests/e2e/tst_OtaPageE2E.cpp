// The firmware page as a technician walks it, in the tool's window against the
// simulated vehicle and cloud: sign in, the vehicle's characters, "/ota", the
// cloud check, the demo package downloaded, flashed (controller image, then
// main image), the reboot from the success dialog, and the vehicle connected
// again without a question on the package's version, with the report at the cloud.
#include "AuthFlowRig.h"
#include "SimAnalytics.h"
#include "SimFirmware.h"
#include "ui/LoginSteps.h"
#include "ui/OpenDialogs.h"

#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppView.h"
#include "app/ui/LoginPage.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "cloud/EventTracker.h"
#include "core/RegionBaseUrls.h"
#include "core/Paths.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaTimings.h"
#include "ota/ui/OtaLocalPackageCard.h"
#include "ota/ui/OtaPage.h"
#include "ota/ui/OtaSuccessDialog.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

using namespace std::chrono_literals;

class TestOtaPageE2E : public QObject {
    Q_OBJECT
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 300};

private slots:
    void downloadFlashRebootReconnect() {
        QTemporaryDir dir;
        InstanceOverride<Paths> paths{std::make_shared<RootedPaths>(dir.path())};
        QDir().mkpath(Paths::instance().tempDir());
        ValueOverride<std::chrono::milliseconds> poll(otaTimings().ecuPollDelay, 50ms);
        ValueOverride<std::chrono::milliseconds> tick{otaTimings().rebootTickPeriod, 200ms};
        ValueOverride<std::chrono::milliseconds> trigger{otaTimings().reconnectTriggerDelay, 100ms};
        appVersionService();
        auto r = std::make_unique<AuthFlowRig>();
        SimFirmware::of(*r->cloud).setupDemo(QString());
        SimVehicleSpec v = r->vehicle();
        v.notifyIntervalMs = 0;
        v.rebootMs = 600;
        r->sim->plug(v);
        r->sim->ecu(kDemoSerial)->updateMs = 200;
        // Event uploads go to the simulated cloud's regional bases.
        const RegionTable previousRegions = regionBaseUrls();
        RegionTable regions;
        for (const QString& code : SimCloud::regionCodes()) regions.append({code, r->cloud->regionBaseUrl(code)});
        setRegionBaseUrls(regions);
        SimAnalytics analytics(*r->cloud);
        const auto uploadedTypes = [&analytics] {
            QStringList types;
            for (const SimAnalytics::Upload& u : analytics.uploads()) {
                if (!u.batch || !u.batch->contains("events") || !(*u.batch)["events"].is_array()) continue;
                for (const Json& e : (*u.batch)["events"])
                    if (e.is_object()) types << QString::fromStdString(e.value("type", std::string()));
            }
            return types;
        };
        QCoro::waitFor(authService().restoreSession());
        auto root = std::make_unique<AppRoot>();
        root->show();
        QVERIFY(signInThroughLoginPage(*root, *r->cloud));
        QVERIFY(answerSnSuffix("a1b2"));
        QVERIFY(r->linkBecomes(DeviceTcpState::connected));
        const int codes = r->codesSent().size();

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
        QTest::mouseClick(start, Qt::LeftButton);
        AppDialog* confirmFlash = visibleAppDialog("otaFlashConfirmDialog");
        QVERIFY(confirmFlash);
        QTest::mouseClick(confirmFlash->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        QTRY_VERIFY(page->progressPanel());
        QTRY_VERIFY_WITH_TIMEOUT(page->successDialog() && page->successDialog()->isVisible(), 60000);
        QCOMPARE(r->sim->ecu(kDemoSerial)->startedPaths.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(r->cloud->otaReports().size(), 1, 10000);
        // The success event reaches the cloud with the next upload.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QCoro::waitFor(eventTracker().flush(QStringLiteral("e2e")));
                return uploadedTypes().contains(QStringLiteral("dpc_ota_flash_success"));
            }(),
            15000);
        QVERIFY(!uploadedTypes().contains(QStringLiteral("dpc_ota_flash_failed")));

        QPointer<OtaSuccessDialog> success = page->successDialog();
        QTest::mouseClick(success->rebootButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!success || !success->isVisible(), 30000);
        QVERIFY(r->linkBecomes(DeviceTcpState::connected, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(currentDeviceProvider().state().version, QString("1.3.0"), 10000);
        QCOMPARE(r->codesSent().size(), codes + 1);
        QVERIFY(!anyAppDialogVisible());

        root.reset();
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        const QString leak = r->leakedSecret({kDemoCode});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        AppTestFixture::endDeviceScans();
        r.reset();
        setRegionBaseUrls(previousRegions);
    }
};

QTEST_MAIN(TestOtaPageE2E)
#include "tst_OtaPageE2E.moc"
