// The device screen over real links to the simulated vehicle: its header,
// its eight tabs and when their pages are made, the upgrade card of a vehicle
// without dealer service, and the detail kept for a screen that comes back.
#include "VehicleLinkFixture.h"
#include "ui/HandPress.h"
#include "app/Router.h"
#include "device/DeviceDetailNotifier.h"
#include "device/ui/DeviceDetailTab.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"
#include "device/ui/NeedUpgradeCard.h"
#include "diagnostics/ui/FaultDetectionPage.h"
#include "diagnostics/ui/LogReportPage.h"
#include "settings/apn/ui/ApnConfigPage.h"
#include "settings/kelvarr/ui/KelvarrSettingsPage.h"
#include "settings/motion/ui/MotionParamsPage.h"
#include "settings/wifi/ui/NetworkConfigPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitTab.h"

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {
const QStringList kTabKeys = {"tabDetail",         "tabNetworkConfig", "tabApnConfig", "tabMotionParams",
                              "tabFaultDetection", "tabLogReport",     "tabKelvarr",   "tabReverseSpeedLimit"};
} // namespace

class TestDeviceScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> rig;
    std::unique_ptr<QWidget> window;

    DeviceScreen* showScreen(const QString& serial) {
        window = std::make_unique<QWidget>();
        auto* screen = new DeviceScreen(serial, window.get());
        screen->resize(1060, 760);
        window->resize(1060, 760);
        window->show();
        return screen;
    }
    static QList<QPointer<QWidget>> pages(DeviceScreen* s) {
        QList<QPointer<QWidget>> list;
        for (int i = 0; i < s->tabs()->count(); ++i) list << s->page(i);
        return list;
    }
    static int upgradeCards(DeviceScreen* s) {
        int n = 0;
        for (int i = 0; i < s->tabs()->count(); ++i) n += qobject_cast<NeedUpgradeCard*>(s->page(i)) != nullptr;
        return n;
    }
    // Swaps the vehicle behind serial for one with or without dealer service, and links it.
    bool relink(const QString& serial, bool dealerService) {
        rig->unlink();
        rig->sim->unplug(serial);
        SimVehicleSpec v = dealerService ? rig->vehicle(serial) : rig->otherVehicle(serial, kDemoCode);
        rig->sim->plug(v);
        return rig->linkVehicle(serial, kDemoCode, dealerService ? DeviceTcpState::connected : DeviceTcpState::shellOnly);
    }

private slots:
    void init() {
        rig = std::make_unique<VehicleLinkFixture>();
        QVERIFY(rig->login());
    }
    void cleanup() {
        window.reset();
        rig.reset();
    }

    void headerTabsAndPages() {
        QVERIFY(rig->linkDemo());
        DeviceScreen* s = showScreen(kDemoSerial);
        const Translator zh;
        QCOMPARE(s->labelText(), QString("设备: ZUV-1B2"));
        QCOMPARE(s->statusText(), zh.translate("deviceConnected"));
        QCOMPARE(s->tabs()->count(), 8);
        for (int i = 0; i < 8; ++i) QCOMPARE(s->tabs()->tabText(i), zh.translate(kTabKeys[i]));
        QCOMPARE(s->tabs()->currentIndex(), 0);
        QCOMPARE(qobject_cast<DeviceDetailTab*>(s->page(0))->serial(), kDemoSerial);
        QCOMPARE(qobject_cast<NetworkConfigPage*>(s->page(1))->serial(), kDemoSerial);
        QVERIFY(qobject_cast<ApnConfigPage*>(s->page(2)));
        QCOMPARE(qobject_cast<MotionParamsPage*>(s->page(3))->serial(), kDemoSerial);
        QCOMPARE(qobject_cast<FaultDetectionPage*>(s->page(4))->serial(), kDemoSerial);
        QCOMPARE(qobject_cast<LogReportPage*>(s->page(5))->serial(), kDemoSerial);
        QVERIFY(qobject_cast<KelvarrSettingsPage*>(s->page(6)));
        QVERIFY(qobject_cast<ReverseSpeedLimitTab*>(s->page(7)));
        QCOMPARE(upgradeCards(s), 0);
    }

    // A wheel turned over a tab bar, the screen's or the fault page's, while
    // the vehicle pushes, also after a tab was chosen by a press: the tab
    // stays. Only a bar focused by the keyboard takes the wheel.
    void aWheelOverATabBarSwitchesNothing() {
        QVERIFY(rig->linkDemo());
        DeviceScreen* s = showScreen(kDemoSerial);
        auto* elsewhere = new QPushButton(QStringLiteral("rail"), window.get()); // where the last press went
        elsewhere->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        elsewhere->setFocus();
        QTabBar* bar = s->tabs()->tabBar();
        pressLikeAHand(bar, 80, bar->tabRect(4).center());
        QCOMPARE(s->tabs()->currentIndex(), 4);
        auto* faults = qobject_cast<FaultDetectionPage*>(s->page(4));
        QVERIFY(faults);
        auto* faultBar = faults->findChild<QTabBar*>(QStringLiteral("faultTabs"));
        QVERIFY(faultBar);
        QTRY_VERIFY(faultBar->isVisible());
        QTest::qWait(50); // the bar laid out at its width before its tabs are pressed
        pressLikeAHand(faultBar, 80, faultBar->tabRect(1).center());
        QCOMPARE(faultBar->currentIndex(), 1);
        for (int steps : {1, -1, 1, 1}) {
            wheelOver(bar, steps);
            wheelOver(faultBar, steps);
            QTest::qWait(30);
        }
        QCOMPARE(s->tabs()->currentIndex(), 4);
        QCOMPARE(faultBar->currentIndex(), 1);
        QVERIFY(!bar->hasFocus());
        // Tab pressed by the technician hands it the wheel (Backtab from the
        // next control the keyboard reaches).
        QWidget* after = bar->nextInFocusChain();
        while (after != bar && (!(after->focusPolicy() & Qt::TabFocus) || !after->isVisible() || !after->isEnabled()))
            after = after->nextInFocusChain();
        after->setFocus(Qt::TabFocusReason);
        QTest::keyClick(after, Qt::Key_Backtab);
        QTRY_VERIFY(bar->hasFocus());
        wheelOver(bar, 1);
        QVERIFY(s->tabs()->currentIndex() != 4);
    }

    void pagesStayAcrossPushesScansAndLanguage() {
        QVERIFY(rig->linkDemo());
        DeviceScreen* s = showScreen(kDemoSerial);
        s->tabs()->setCurrentIndex(3);
        const QList<QPointer<QWidget>> before = pages(s);
        const int scans = rig->sim->callsWithKey("devices -l").size();
        // Pushes every 100 ms; two more scans at least.
        QTRY_VERIFY(rig->sim->callsWithKey("devices -l").size() >= scans + 2);
        QCOMPARE(pages(s), before);

        rig->setLanguage("en", "US");
        QCOMPARE(pages(s), before);
        QCOMPARE(s->tabs()->tabText(0), QString("Details"));
        QCOMPARE(s->tabs()->tabText(7), QString("Safe Reverse Speed"));
        QCOMPARE(s->labelText(), QString("Device: ZUV-1B2"));
        QCOMPARE(s->statusText(), QString("Authentication passed, ready"));
        QCOMPARE(s->tabs()->currentIndex(), 3);

        // Another serial: every page made anew for it, the tab kept.
        s->setSerial(QStringLiteral("ZUV-9XY"));
        QCOMPARE(s->labelText(), QString("Device: ZUV-9XY"));
        for (const QPointer<QWidget>& p : before) QVERIFY(p.isNull());
        QCOMPARE(qobject_cast<MotionParamsPage*>(s->page(3))->serial(), QString("ZUV-9XY"));
        QCOMPARE(s->tabs()->currentIndex(), 3);
    }

    void legacyFirmwareGetsUpgradeCardsAndBack() {
        // An sn whose label differs from the adb serial's, so the two sources can be told apart.
        rig->sim->plug(rig->vehicle(kDemoSerial, QStringLiteral("ZUV-DEMO000001A9Q7")));
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
        DeviceScreen* s = showScreen(kDemoSerial);
        const DeviceDetailNotifier& detail = deviceDetailProvider(kDemoSerial);
        QTRY_COMPARE(s->labelText(), QString("设备: ZUV-9Q7"));
        s->tabs()->setCurrentIndex(4);
        const QList<QPointer<QWidget>> linked = pages(s);

        QVERIFY(relink(kDemoSerial, false));
        QCOMPARE(upgradeCards(s), 8);
        for (const QPointer<QWidget>& p : linked) QVERIFY(p.isNull());
        for (int i = 0; i < 8; ++i) QCOMPARE(s->tabs()->tabText(i), Translator().translate(kTabKeys[i]));
        QCOMPARE(s->tabs()->currentIndex(), 4);
        QCOMPARE(s->statusText(), Translator().translate("deviceLegacyMode"));
        // A vehicle without the service reports no sn: the header names the sn
        // the detail state still holds, else the adb serial.
        QVERIFY(detail.state().info.has_value());
        const bool snHeld = !detail.state().info->sn().isEmpty();
        QCOMPARE(s->labelText(), snHeld ? QString("设备: ZUV-9Q7") : QString("设备: ZUV-1B2"));
        const QList<QPointer<QWidget>> cards = pages(s);

        QVERIFY(relink(kDemoSerial, true));
        QCOMPARE(upgradeCards(s), 0);
        for (const QPointer<QWidget>& p : cards) QVERIFY(p.isNull());
        QCOMPARE(qobject_cast<FaultDetectionPage*>(s->page(4))->serial(), kDemoSerial);
        QCOMPARE(s->tabs()->currentIndex(), 4);
        QCOMPARE(s->statusText(), Translator().translate("deviceConnected"));
    }

    void upgradeCardOpensTheFirmwarePage() {
        QVERIFY(rig->linkLegacy(QStringLiteral("ZUV-OLD"), QStringLiteral("old-code")));
        DeviceScreen* s = showScreen(QStringLiteral("ZUV-OLD"));
        routerProvider().go("/");
        auto* card = qobject_cast<NeedUpgradeCard*>(s->page(0));
        QVERIFY(card);
        QTest::mouseClick(card->goOtaButton(), Qt::LeftButton);
        QCOMPARE(routerProvider().location(), QString("/ota"));
        QCOMPARE(rig->link(), DeviceTcpState::shellOnly);
    }

    void aScreenThatComesBackShowsTheLastInfoAtOnce() {
        QVERIFY(rig->linkDemo());
        auto home = std::make_unique<HomePage>();
        home->show();
        DeviceDetailNotifier& detail = deviceDetailProvider(kDemoSerial);
        QTRY_COMPARE(detail.state().kind, DeviceDetailState::Kind::info);
        QPointer<DeviceScreen> first = home->deviceScreen();
        home.reset(); // the route leaves "/"
        QVERIFY(first.isNull());
        QCOMPARE(&deviceDetailProvider(kDemoSerial), &detail);

        home = std::make_unique<HomePage>();
        home->show();
        auto* tab = qobject_cast<DeviceDetailTab*>(home->deviceScreen()->page(0));
        QCOMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        QCOMPARE(home->deviceScreen()->labelText(), QString("设备: ZUV-1B2"));
    }
};

QTEST_MAIN(TestDeviceScreen)
#include "tst_DeviceScreen.moc"
