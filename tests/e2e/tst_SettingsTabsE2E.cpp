// The smart-passage and reverse speed tabs in the tool's window against the
// simulated vehicle and cloud, as the demo walks them: a foot extension saved
// shows pending, and after a reboot from the Detail tab and the new
// connection, active; a reverse limit saved shows on its tab and reads back
// when the screen builds the tab anew. Pictures of the steps go to
// DRAVENLY_GRAB_DIR when it names a folder.
#include "VehicleLinkFixture.h"
#include "ui/LoginSteps.h"
#include "ui/OpenDialogs.h"

#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppView.h"
#include "app/ui/LoginPage.h"
#include "app/ui/PageStack.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "cloud/EventTracker.h"
#include "core/ui/AppDialog.h"
#include "device/ui/DeviceDetailTab.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"
#include "settings/common/ui/ParamTabViews.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/kelvarr/KelvarrSettingsPageState.h"
#include "settings/kelvarr/ui/KelvarrFootWallPage.h"
#include "settings/kelvarr/ui/KelvarrSettingsPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitTab.h"

#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace std::chrono_literals;

class TestSettingsTabsE2E : public QObject {
    Q_OBJECT
    // A link is some twenty steps through adb, the cloud and the dealer
    // service, each its own round trip: a loaded machine's sanitizer build
    // takes over 10 s for them (seen at load 30); a link that hangs still fails.
    static constexpr int kLinkMs = 40000;
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 300};
    std::unique_ptr<VehicleLinkFixture> r;
    QTemporaryDir box;
    std::unique_ptr<AppRoot> root;

    HomePage* home() const { return root->view()->shell()->findChild<HomePage*>(); }
    DeviceScreen* screen() const { return home() ? home()->deviceScreen() : nullptr; }
    PageStack* stack() const { return PageStack::of(screen()); }
    // The tab at index, shown, once ready says so; nullptr when it never
    // did. Found anew at every look: a screen made again (a new link) brings
    // new pages, and a page found before would be gone with the old one.
    template <typename Tab, typename Ready>
    QPointer<Tab> readyTab(int index, Ready ready) {
        Tab* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                if (!screen()) return false;
                screen()->tabs()->setCurrentIndex(index);
                found = qobject_cast<Tab*>(screen()->page(index));
                return found && ready(found);
            },
            5000);
        return shown ? found : nullptr;
    }
    QPointer<ReverseSpeedLimitTab> reverseTab() {
        return readyTab<ReverseSpeedLimitTab>(7, [](ReverseSpeedLimitTab* t) { return !t->showsReading(); });
    }
    QPointer<KelvarrSettingsPage> kelvarrTab() {
        return readyTab<KelvarrSettingsPage>(
            6, [](KelvarrSettingsPage* t) { return t->showing() == KelvarrSettingsPage::Showing::settings; });
    }
    template <typename Page>
    Page* pushedPage() {
        CHECK_WAITED(QTest::qWaitFor([&] { return stack() && qobject_cast<Page*>(stack()->top()); }, 3000));
        return stack() ? qobject_cast<Page*>(stack()->top()) : nullptr;
    }
    void grab(const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_GRAB_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        QTest::qWait(150);
        QVERIFY(root->view()->grab().save(dir + QStringLiteral("/settings_") + name + QStringLiteral(".png")));
    }
    bool screenAfterReconnect() { return r->linkBecomes(DeviceTcpState::connected, kLinkMs) && QTest::qWaitFor([&] { return screen(); }, 5000); }

private slots:
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        appVersionService();
        EventTracker::Options o;
        o.documentsDir = [this] { return box.path(); };
        o.flushInterval = 1h;
        o.debounce = 1h;
        ProviderScope::current().obtain<EventTracker>(QStringLiteral("eventTracker"),
                                                      [&] { return std::make_unique<EventTracker>(o); });
    }
    void cleanup() {
        root.reset();
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        r.reset();
    }

    void savedSettingsThroughRebootAndReconnection() {
        SimVehicleSpec demo = r->vehicle();
        r->sim->plug(demo);
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        root->show();
        QVERIFY(signInThroughLoginPage(*root, *r->cloud));
        QVERIFY(answerSnSuffix("a1b2"));
        QVERIFY(r->linkBecomes(DeviceTcpState::connected, kLinkMs));
        QTRY_VERIFY(screen());

        // The foot extension saved at 12: pending.
        QPointer<KelvarrSettingsPage> kelvarr = kelvarrTab();
        QVERIFY(kelvarr);
        QCOMPARE(kelvarr->footWallCard()->badge()->tone(), SettingsBadge::Tone::grey);
        QTest::mouseClick(kelvarr->footWallCard()->adjustButton(), Qt::LeftButton);
        auto* foot = pushedPage<KelvarrFootWallPage>();
        QVERIFY(foot);
        AppDialog* warning = visibleAppDialog("paramWarningDialog", 3000);
        QVERIFY(warning);
        QTest::mouseClick(warning->findChild<QPushButton*>("warningGotItButton"), Qt::LeftButton);
        foot->slider()->setValue(12);
        QTest::mouseClick(foot->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(stack()->depth(), 0);
        QTRY_COMPARE(kelvarr->footWallCard()->badge()->tone(), SettingsBadge::Tone::amber);
        QCOMPARE(r->prefs->getString(KelvarrSettingsPageState::pendingKey),
                 std::optional<QString>(KelvarrSettingsPageState::pendingText({kDemoSn, 12})));
        grab("foot_pending");

        // Reboot from the Detail tab: the new screen's tab reads 12, active, and forgets the pending value.
        QPointer<DeviceDetailTab> detail = readyTab<DeviceDetailTab>(
            0, [](DeviceDetailTab* t) { return t->showing() == DeviceDetailTab::Showing::info; });
        QVERIFY(detail);
        QTest::mouseClick(detail->findChild<QPushButton*>("rebootButton"), Qt::LeftButton);
        AppDialog* confirm = visibleAppDialog("rebootDialog");
        QVERIFY(confirm);
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        QVERIFY(r->linkBecomes(DeviceTcpState::disconnected));
        QVERIFY(screenAfterReconnect());
        kelvarr = kelvarrTab();
        QVERIFY(kelvarr);
        QCOMPARE(kelvarr->footWallCard()->badge()->tone(), SettingsBadge::Tone::green);
        QCOMPARE(kelvarr->footWallCard()->descriptionText(),
                 Translator().translate("kelvarrFootWallSubtitleActive").replace("{value}", "12"));
        QVERIFY(!r->prefs->contains(KelvarrSettingsPageState::pendingKey));
        grab("foot_active");

        // The reverse limit saved at 1.7 km/h shows at once ...
        QPointer<ReverseSpeedLimitTab> reverse = reverseTab();
        QVERIFY(reverse);
        QCOMPARE(reverse->card()->badge()->tone(), SettingsBadge::Tone::grey);
        QTest::mouseClick(reverse->card()->adjustButton(), Qt::LeftButton);
        auto* page = pushedPage<ReverseSpeedLimitPage>();
        QVERIFY(page);
        for (int i = 0; i < 3; ++i) QTest::mouseClick(page->minusButton(), Qt::LeftButton);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(stack()->depth(), 0);
        QTRY_COMPARE(reverse->card()->badge()->text(), QStringLiteral("1.7 km/h"));
        const int reads = int(r->sim->dealerFramesWithCmd("get_reverse_vel_scale").size());

        // ... and a new screen, after the vehicle is plugged again, reads it back.
        r->sim->unplug(kDemoSerial);
        QVERIFY(r->linkBecomes(DeviceTcpState::disconnected));
        r->sim->plug(demo);
        QVERIFY(screenAfterReconnect());
        reverse = reverseTab();
        QVERIFY(reverse);
        QCOMPARE(int(r->sim->dealerFramesWithCmd("get_reverse_vel_scale").size()), reads + 1);
        QCOMPARE(reverse->card()->badge()->text(), QStringLiteral("1.7 km/h"));
        QVERIFY(reverse->banner()->isVisibleTo(reverse));
        grab("reverse_read_back");
        AppTestFixture::endDeviceScans();
    }
};

QTEST_MAIN(TestSettingsTabsE2E)
#include "tst_SettingsTabsE2E.moc"
