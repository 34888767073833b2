// The home page's views over real links to the simulated vehicle: the idle
// view following the scan list, the connecting and refusal views, the
// lock-out, and the one device screen of a linked vehicle.
#include "VehicleLinkFixture.h"
#include "device/ui/DeviceAuthFailedView.h"
#include "device/ui/DeviceConnectingView.h"
#include "device/ui/DeviceIdleView.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Drives a real page against a simulated vehicle and checks which view it shows as the scan list,
// the link state and the selected serial change. init() gives a test a fresh, logged-in rig, and
// the test then calls showPage() itself, before or after plugging a vehicle in. Assertions read
// the view through view() and text(), and compare them with the shared providers and with the adb
// calls the simulator recorded. Those call counts show what a click did not start.
class TestHomePage : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> rig;
    // Declared after the rig, so that default destruction also takes the page down first, the same
    // order as cleanup().
    std::unique_ptr<HomePage> page;

    void showPage() {
        page = std::make_unique<HomePage>();
        page->resize(1060, 760);
        page->show();
    }
    template <typename V>
    V* view() const {
        // Null when the current view is of another type, so a bare QVERIFY(view<V>()) is a type
        // check. Fetch it anew after a state change, because the page may have replaced the
        // widget.
        return qobject_cast<V*>(page->currentView());
    }
    QString text(const char* name) const {
        auto* l = page->currentView()->findChild<QLabel*>(name);
        // A missing label gives an empty string, so comparing it with a non-empty translation
        // fails instead of crashing.
        return l ? l->text() : QString();
    }
    static SimVehicleSpec plain(const QString& serial, const QString& state = QStringLiteral("device")) {
        SimVehicleSpec v;
        v.serial = serial;
        v.adbState = state;
        v.dealerService = false;
        return v;
    }

private slots:
    void init() {
        rig = std::make_unique<VehicleLinkFixture>();
        QVERIFY(rig->login());
    }
    void cleanup() {
        page.reset();
        rig.reset();
    }

    void idleViewFollowsTheScanList() {
        showPage();
        QVERIFY(view<DeviceIdleView>());
        QVERIFY(!view<DeviceIdleView>()->hasDevice());
        QVERIFY(!view<DeviceIdleView>()->connectButton());
        QCOMPARE(text("idleTitle"), Translator().translate("deviceNotDetected"));
        QCOMPARE(text("idleHint"), Translator().translate("devicePlugHint"));

        // Neither a foreign device nor a vehicle that refuses adb counts.
        rig->sim->plug(plain(QStringLiteral("emulator-5554")));
        rig->sim->plug(plain(QStringLiteral("ZUV-LOCKED"), QStringLiteral("unauthorized")));
        // Wait until the scan has listed both serials; without this the next check would pass
        // merely because no scan had run yet.
        QVERIFY(rig->scanned({"emulator-5554", "ZUV-LOCKED"}));
        QVERIFY(!view<DeviceIdleView>()->hasDevice());

        rig->sim->plug(rig->vehicle());
        QTRY_VERIFY(view<DeviceIdleView>()->hasDevice());
        QCOMPARE(text("idleTitle"), Translator().translate("deviceDetected"));
        QCOMPARE(text("idleHint"), Translator().translate("deviceConnectHint"));
        // Each press raises the frame's trigger by one; the page starts nothing itself.
        const int before = manualConnectTriggerProvider().state();
        QTest::mouseClick(view<DeviceIdleView>()->connectButton(), Qt::LeftButton);
        QCOMPARE(manualConnectTriggerProvider().state(), before + 1);
        QTest::mouseClick(view<DeviceIdleView>()->connectButton(), Qt::LeftButton);
        QCOMPARE(manualConnectTriggerProvider().state(), before + 2);
        QCOMPARE(rig->link(), DeviceTcpState::disconnected);
        // The clicks moved the trigger, yet no authentication reached the vehicle and the link
        // stayed down.
        QCOMPARE(rig->sim->callsWithKey("shell auth").size(), 0);
    }

    void connectingThenRefusedThenReAuthenticate() {
        showPage();
        QStringList seen; // the view at every change of the link
        Subscription watch = connectionProvider().listen([&](DeviceTcpState, DeviceTcpState next) {
            // The view is read inside the callback, so the page must already have switched when
            // this listener runs. An entry reads like
            // "DeviceTcpState.unauthorized=DeviceAuthFailedView".
            seen << deviceTcpStateText(next) + QLatin1Char('=') + page->currentView()->metaObject()->className();
        });
        rig->sim->plug(rig->vehicle());
        QVERIFY(rig->linkVehicle(kDemoSerial, QStringLiteral("wrong-code"), DeviceTcpState::unauthorized));
        // The connecting view is gone once linkVehicle() returns with the refusal, so the recorded
        // list is the place to look for it.
        QVERIFY2(seen.contains("DeviceTcpState.authenticating=DeviceConnectingView"), qPrintable(seen.join(',')));
        QCOMPARE(seen.last(), QString("DeviceTcpState.unauthorized=DeviceAuthFailedView"));
        QVERIFY(!view<DeviceAuthFailedView>()->isLocked());
        QCOMPARE(text("authFailedHint"), Translator().translate("deviceAuthFailedHint"));
        QVERIFY(!page->currentView()->findChild<QWidget*>("lockedBox"));

        QTest::mouseClick(view<DeviceAuthFailedView>()->reAuthButton(), Qt::LeftButton);
        QCOMPARE(rig->link(), DeviceTcpState::disconnected);
        QVERIFY(view<DeviceIdleView>());
        // Disconnecting leaves the vehicle plugged in, so the idle view still offers it.
        QVERIFY(view<DeviceIdleView>()->hasDevice());
    }

    void lockOutOnlyDisconnects() {
        SimVehicleSpec v = rig->vehicle();
        v.maxAuthFailures = 0;
        rig->sim->plug(v);
        showPage();
        // The code is the right one; with a limit of 0 failures the vehicle refuses it all the
        // same, which gives the lock-out without wrong attempts first.
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::unauthorized));
        QCOMPARE(authFailureReasonProvider().state(), std::optional<QString>("too_many_failures"));
        QVERIFY(view<DeviceAuthFailedView>()->isLocked());
        QVERIFY(page->currentView()->findChild<QWidget*>("lockedBox"));
        QCOMPARE(text("lockedText"), Translator().translate("deviceAuthTooManyFailures"));
        QPushButton* again = view<DeviceAuthFailedView>()->reAuthButton();
        QVERIFY(again->isEnabled());
        const int authCalls = rig->sim->callsWithKey("shell auth").size();
        QTest::mouseClick(again, Qt::LeftButton);
        QCOMPARE(rig->link(), DeviceTcpState::disconnected);
        QCOMPARE(authFailureReasonProvider().state(), std::nullopt);
        QVERIFY(view<DeviceIdleView>());
        // Gives an unwanted new authentication time to show up; comparing the counts straight
        // after the click could miss it.
        QTest::qWait(300);
        QCOMPARE(rig->sim->callsWithKey("shell auth").size(), authCalls);
    }

    void oneScreenWhileLinked() {
        showPage();
        QVERIFY(rig->linkDemo());
        // QPointer turns null when the screen is destroyed, which the wait further down relies on.
        QPointer<DeviceScreen> screen = page->deviceScreen();
        QVERIFY(screen);
        QCOMPARE(screen->serial(), kDemoSerial);
        // Pushes every 100 ms and scans every 150 ms keep the same screen.
        const int scans = rig->sim->callsWithKey("devices -l").size();
        // Two more scans must pass before the identity check: with 5 calls so far, it waits for at
        // least 7.
        QTRY_VERIFY(rig->sim->callsWithKey("devices -l").size() >= scans + 2);
        QCOMPARE(page->deviceScreen(), screen.data());

        // Linked, but no vehicle selected: the idle view with its button.
        selectedDeviceSerialProvider().set(std::nullopt);
        QVERIFY(view<DeviceIdleView>());
        QVERIFY(view<DeviceIdleView>()->hasDevice());
        // The view changes at once, but the old screen may be deleted later from the event loop,
        // hence the wait.
        QTRY_VERIFY(screen.isNull());
        selectedDeviceSerialProvider().set(kDemoSerial);
        QVERIFY(page->deviceScreen());

        rig->unlink();
        QVERIFY(view<DeviceIdleView>());
    }
};

QTEST_MAIN(TestHomePage)
#include "tst_HomePage.moc"
