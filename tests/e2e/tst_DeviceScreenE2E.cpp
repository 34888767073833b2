// The demo as a technician walks it, in the tool's window against the
// simulated vehicle and cloud: sign in, type the vehicle's characters, the
// Detail tab filled and following the pushes; a vehicle without dealer
// service with its legacy status and upgrade cards; a reboot from the tab
// after which the screen comes back without a question. Pictures of the
// steps go to DRAVENLY_GRAB_DIR when it names a folder.
#include "VehicleLinkFixture.h"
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
#include "core/ui/AppDialog.h"
#include "device/ui/DeviceDetailTab.h"
#include "device/ui/DeviceIdleView.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"
#include "device/ui/NeedUpgradeCard.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {
const QString kLegacySerial = QStringLiteral("ZUV-3D4");
const QString kLegacyCode = QStringLiteral("demo-adb-c3d4");
} // namespace

class TestDeviceScreenE2E : public QObject {
    Q_OBJECT
    // A link is some twenty steps through adb, the cloud and the dealer
    // service, each its own round trip: a loaded machine's sanitizer build
    // takes over 10 s for them (seen at load 30); a link that hangs still fails.
    static constexpr int kLinkMs = 40000;
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 300};
    std::unique_ptr<VehicleLinkFixture> r;
    std::unique_ptr<AppRoot> root;

    HomePage* home() const { return root->view()->shell()->findChild<HomePage*>(); }
    DeviceScreen* screen() const { return home() ? home()->deviceScreen() : nullptr; }
    // Found anew at every look: a screen made again (a new link) brings new
    // pages, and a page found before would be gone with the old one.
    DeviceDetailTab* detailTab() const { return screen() ? qobject_cast<DeviceDetailTab*>(screen()->page(0)) : nullptr; }
    bool detailShowsInfo() const {
        return QTest::qWaitFor([&] { return detailTab() && detailTab()->showing() == DeviceDetailTab::Showing::info; },
                               5000);
    }
    QString text(const char* name) const {
        auto* l = screen()->findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }
    void grab(const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_GRAB_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        QTest::qWait(150);
        QVERIFY(root->view()->grab().save(dir + QStringLiteral("/demo_") + name + QStringLiteral(".png")));
    }
    static Json statusWithBattery(int battery) {
        Json s = SimVehicle::defaultStatus();
        s["battery"] = battery;
        return s;
    }

private slots:
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        appVersionService();
    }
    void cleanup() {
        root.reset();
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        const QString leak = r->leakedSecret({kDemoCode, kLegacyCode});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        r.reset();
    }

    void theDemoWalk() {
        SimVehicleSpec demo = r->vehicle();
        demo.notifyIntervalMs = 0; // the test pushes
        r->sim->plug(demo);
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        root->show();
        QVERIFY(signInThroughLoginPage(*root, *r->cloud));

        // The characters of the demo vehicle: the device screen with the Detail tab filled.
        QVERIFY(answerSnSuffix("a1b2"));
        QVERIFY(r->linkBecomes(DeviceTcpState::connected, kLinkMs));
        QTRY_VERIFY(screen());
        QCOMPARE(screen()->labelText(), QString("设备: ZUV-1B2"));
        QVERIFY(detailShowsInfo());
        QCOMPARE(detailTab()->findChild<QLabel*>("snValue")->text(), kDemoSn);
        r->sim->pushStatus(kDemoSerial, statusWithBattery(64));
        QTRY_COMPARE(text("batteryValue"), QString("64%"));
        grab("detail");
        r->sim->pushStatus(kDemoSerial, statusWithBattery(9));
        QTRY_COMPARE(text("batteryValue"), QString("9%"));

        // Unplugged: nothing detected. The vehicle without dealer service: legacy status, upgrade cards.
        r->sim->unplug(kDemoSerial);
        QVERIFY(r->linkBecomes(DeviceTcpState::disconnected));
        QTRY_VERIFY(qobject_cast<DeviceIdleView*>(home()->currentView()));
        r->sim->plug(r->otherVehicle(kLegacySerial, kLegacyCode));
        QVERIFY(answerSnSuffix("c3d4"));
        QVERIFY(r->linkBecomes(DeviceTcpState::shellOnly, kLinkMs));
        QTRY_VERIFY(screen());
        QCOMPARE(screen()->statusText(), Translator().translate("deviceLegacyMode"));
        for (int i = 0; i < DeviceScreen::tabCount; ++i) QVERIFY(qobject_cast<NeedUpgradeCard*>(screen()->page(i)));
        grab("legacy");

        // The demo vehicle again, then its reboot from the tab: back without a question.
        r->sim->unplug(kLegacySerial);
        QVERIFY(r->linkBecomes(DeviceTcpState::disconnected));
        r->sim->plug(demo);
        QVERIFY(answerSnSuffix("a1b2"));
        QVERIFY(r->linkBecomes(DeviceTcpState::connected, kLinkMs));
        QTRY_VERIFY(screen());
        QVERIFY(detailShowsInfo());
        const int codes = r->codesSent().size();
        QTest::mouseClick(detailTab()->findChild<QPushButton*>("rebootButton"), Qt::LeftButton);
        AppDialog* confirm = visibleAppDialog("rebootDialog");
        QVERIFY(confirm);
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        QVERIFY(r->linkBecomes(DeviceTcpState::disconnected));
        QVERIFY(r->linkBecomes(DeviceTcpState::connected, kLinkMs));
        QTRY_VERIFY(screen());
        QCOMPARE(r->codesSent().size(), codes + 1);
        QVERIFY(!anyAppDialogVisible());
        grab("after_reboot");
        AppTestFixture::endDeviceScans();
    }
};

QTEST_MAIN(TestDeviceScreenE2E)
#include "tst_DeviceScreenE2E.moc"
