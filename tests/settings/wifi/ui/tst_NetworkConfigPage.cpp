// The Wi-Fi tab on screen against the simulated vehicle pushing its status
// every second: the card, the rows, taps as a hand makes them, the controls
// without a link, the three dialogs, and the screenshots of the list, both
// dialogs and the connected card in Chinese and English.
#include "VehicleLinkFixture.h"
#include "ui/TabTestSetup.h"
#include "ui/NoticeTimeScale.h"
#include "ui/HandPress.h"

#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Notices.h"
#include "core/ui/Spinner.h"
#include "device/DeviceDetailNotifier.h"
#include "settings/wifi/ui/NetworkConfigPage.h"
#include "settings/wifi/ui/PasswordField.h"
#include "settings/wifi/ui/WifiNetworkRow.h"
#include "settings/wifi/ui/WifiSignalIcon.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

// Drives a real NetworkConfigPage in its own window while a simulated vehicle answers behind a
// live connection. Before a test starts, the fixture is built and linked; the test then sets up
// the simulator's Wi-Fi, opens the page, finds widgets by object name and acts on them. Results
// are checked on two sides: what the page shows, and which command frames reached the simulator.
// Most effects arrive later through the event loop, so checks poll with a time limit instead of
// reading once. Simulator settings that the first scan must see have to be made before the page is
// opened.
class TestNetworkConfigPage : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;
    std::unique_ptr<QWidget> window;
    // Owned by window through Qt's parent-child tree, so it must not be used after the window
    // goes. Only the test that closes the tab early deletes it directly.
    NetworkConfigPage* page = nullptr;
    std::unique_ptr<ValueOverride<std::chrono::milliseconds>> wait;

    // Plugs the vehicle, connects, and returns once the app has seen network type 3. Checks that
    // fail in a helper leave only the helper, but since this one runs from init, Qt Test then
    // skips the test function itself.
    void link() {
        SimVehicleSpec v = r->vehicle();
        v.notifyIntervalMs = 1000; // as the vehicle pushes its status
        r->sim->plug(v);
        wifi(Json{{"scan_delay_ms", 50}, {"join_delay_ms", 300}, {"drop_delay_ms", 100}});
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
        QVERIFY(QTest::qWaitFor([] { return deviceDetailProvider(kDemoSerial).state().info.has_value(); }, 5000));
        // An extra push right away, so the first status need not wait for the 1000 ms interval.
        r->sim->pushStatus(kDemoSerial);
        QVERIFY(typeBecomes(3));
    }
    void wifi(const Json& values) { r->sim->settings(kDemoSerial)->preset("wifi", values); }
    // Reads the type from the app's own device state, not from the simulator, so a match proves
    // the push has arrived. Without info or status it gives -1, which matches neither of the types
    // the tests wait for, 2 and 3.
    static qint64 type() {
        const DeviceDetailState& s = deviceDetailProvider(kDemoSerial).state();
        return s.info && s.info->status() ? s.info->status()->networkType : -1;
    }
    static bool typeBecomes(qint64 t) { return QTest::qWaitFor([t] { return type() == t; }, 5000); }
    // Opens the tab and waits for its first scan.
    void openPage() {
        window = std::make_unique<QWidget>();
        window->resize(900, 1180);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        page = new NetworkConfigPage(kDemoSerial, window.get());
        col->addWidget(page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Both conditions are needed: isScanning() alone could be false because the scan has not
        // begun, and the frame count alone would not show that its answer was handled. The count
        // is exactly one, which the remove test builds on when it waits for a second scan.
        QVERIFY(QTest::qWaitFor([&] { return r->sim->dealerFramesWithCmd("scan_wifi").size() == 1 &&
                                             !page->state().isScanning(); }, 5000));
    }
    AppDialog* openDialog(const char* name) {
        AppDialog* found = nullptr;
        // Also asks for a dialog that must not come: the caller asserts the answer.
        if (!QTest::qWaitFor([&] {
            // Searches from the window, and counts only visible dialogs, because a closed one can
            // stay in the object tree, hidden, until it is deleted. Without that test a second tap
            // could be credited with the first tap's dialog.
            for (AppDialog* d : window->findChildren<AppDialog*>(QString::fromLatin1(name)))
                if (d->isVisible()) found = d;
            return found != nullptr;
        }, 3000))
            return nullptr;
        return found;
    }
    // Saves the widget as wifi-<name>.png under the build directory taken from the environment.
    // The short wait lets pending layout and paint work finish before the grab.
    void shoot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QTest::qWait(60);
        QVERIFY(w->grab().save(dir + "/wifi-" + name + ".png"));
    }
    // Rows are made anew on every change: the old ones go, the new ones show, on the next turn.
    static void settle() {
        QCoreApplication::processEvents();
        // Running processEvents() from a test function, outside an event loop, does not carry out
        // deleteLater(), so deferred deletions are sent by hand. Otherwise replaced rows would
        // still be found by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Returns the first row for the SSID that is not hidden, or null after five turns without one.
    // The pointer is good only until the rows are next rebuilt, so callers look the row up again
    // rather than keep it.
    QPushButton* row(const QString& ssid) const {
        for (int turn = 0; turn < 5; ++turn) {
            settle();
            for (QPushButton* b : page->findChildren<QPushButton*>("wifiRow"))
                if (b->property("ssid").toString() == ssid && !b->isHidden()) return b;
        }
        return nullptr;
    }
    // True if at least one child with this type and name is not hidden. A null widget gives false,
    // so a row that is not found reads the same as a row without the child; a negated check does
    // not prove that the row exists.
    template <typename T>
    static bool has(QWidget* w, const char* name) {
        if (!w) return false;
        const QList<T*> found = w->findChildren<T*>(QString::fromLatin1(name));
        for (T* c : found)
            if (!c->isHidden()) return true;
        return false;
    }
    QLabel* label(const char* name) const { return page->findChild<QLabel*>(QString::fromLatin1(name)); }
    template <typename T>
    T* control(const char* name) const { return page->findChild<T*>(QString::fromLatin1(name)); }
    // A dialog counts as closed when it is hidden or already destroyed. The QPointer turns null on
    // destruction, so polling it stays valid whichever comes first.
    bool closed(QPointer<AppDialog> d) { return QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 3000); }
    // The rows, cards and buttons a push could cost the technician.
    QList<QPointer<QWidget>> touchable() const {
        // QPointers rather than plain pointers: if a widget is destroyed its entry turns null, so
        // a replacement cannot pass for the old one even if it lands at the same address.
        QList<QPointer<QWidget>> out;
        for (WifiNetworkRow* row : page->rows()) out << row;
        // A control that is not found still takes its place in the list as null, which lets the
        // caller detect it with contains(nullptr).
        for (const char* name : {"wifiTipsCard", "wifiConnectionCard", "wifiNetworksCard", "wifiRefreshButton",
                                 "wifiRemoveButton", "wifiScanButton", "wifiManualRow", "wifiTitle"})
            out << page->findChild<QWidget*>(QString::fromLatin1(name));
        return out;
    }
    // The shown buttons of the page that lie under the visible notice.
    QStringList buttonsUnderTheNotice() const {
        QStringList under;
        // With no notice up the list is empty, the same answer as a notice that covers nothing, so
        // call this only while a notice is known to be showing.
        QFrame* notice = NoticeHost::of(page)->currentWidget();
        if (!notice) return under;
        // The notice and the buttons have different parents, so both rectangles are mapped into
        // window coordinates before they are compared.
        const QRect n(notice->mapTo(window.get(), QPoint(0, 0)), notice->size());
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            // A button can be visible to Qt yet clipped away entirely by its parents, for example
            // when scrolled out; such a button cannot be covered and is passed over.
            if (!b->isVisible() || b->visibleRegion().isEmpty()) continue;
            const QRect seen = b->visibleRegion().boundingRect().translated(b->mapTo(window.get(), QPoint(0, 0)));
            // Each entry reads objectName:ssid, so the failure message tells which row was
            // covered; the part after the colon is empty for buttons without an ssid property.
            if (seen.intersects(n)) under << b->objectName() + QLatin1Char(':') + b->property("ssid").toString();
        }
        return under;
    }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        // Set before the page exists. 1500 ms leaves room for the simulator's 300 ms join delay
        // plus one full 1000 ms push interval, 1300 ms together.
        wait = std::make_unique<ValueOverride<std::chrono::milliseconds>>(NetworkConfigPageState::timings().networkWait, 1500ms);
        setUiLanguage("en", "US");
        link();
    }
    // The order matters: the window takes the page down while the fixture it talks to still
    // exists, and the shortened wait stays in force until both are gone.
    void cleanup() {
        window.reset();
        r.reset();
        wait.reset();
    }

    void screensInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    void screensInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        // Replaces the English set by init, and comes before openPage so that the page is built in
        // the language under test.
        setUiLanguage(language, country);
        openPage();
        QCOMPARE(label("wifiTitle")->text(), QStringLiteral("Workshop-2G"));
        shoot(window.get(), "list-" + language);

        QTest::mouseClick(row("Dravenly-Demo"), Qt::LeftButton);
        QPointer<AppDialog> d = openDialog("wifiPasswordDialog");
        QVERIFY(d);
        QTest::keyClicks(d->findChild<QLineEdit*>("wifiPasswordField"), "demo-wifi");
        shoot(d, "password-" + language);
        d->reject();
        QVERIFY(closed(d));

        QTest::mouseClick(control<QPushButton>("wifiManualRow"), Qt::LeftButton);
        d = openDialog("wifiManualDialog");
        QVERIFY(d);
        QTest::keyClicks(d->findChild<QLineEdit*>("wifiSsidField"), "Hidden Net");
        QTest::keyClicks(d->findChild<QLineEdit*>("wifiPasswordField"), "secret");
        shoot(d, "manual-" + language);
        d->reject();
        QVERIFY(closed(d));
        // Both dialogs were filled in and then rejected, so no join command may have gone out.
        QVERIFY(r->sim->dealerFramesWithCmd("start_config_network").isEmpty());

        window->resize(900, 560);
        shoot(window.get(), "connected-card-" + language);
    }

    // Pushes every second: every tap opens the password dialog, and the rows,
    // cards and buttons are the same objects all along.
    void fiftyTapsAcrossPushesOpenFiftyDialogs() {
        openPage();
        const QList<QPointer<QWidget>> before = touchable();
        QVERIFY(!before.contains(nullptr));
        int pushes = 0;
        // The subscription has to be held in a variable for the whole loop. It is declared after
        // the counter its callback refers to, so it is destroyed first.
        Subscription count =
            deviceDetailProvider(kDemoSerial).listen([&](const DeviceDetailState&, const DeviceDetailState&) { ++pushes; });
        const QStringList ssids{"Workshop-2G", "Dravenly-Demo", "Office-WPA", "Warehouse-WPA3"};
        int spanned = 0;
        for (int i = 0; i < 50; ++i) {
            QPushButton* b = row(ssids[i % ssids.size()]);
            QVERIFY(b);
            const int atPress = pushes;
            // A push comes every 1000 ms, so a press of 1100 ms has one arrive between press and
            // release. A row rebuilt by that push would lose the release, and with it the click.
            pressLikeAHand(b, i % 5 == 0 ? 1100 : 150); // every fifth press outlasts a push
            spanned += pushes > atPress;
            QPointer<AppDialog> d = openDialog("wifiPasswordDialog");
            QVERIFY2(d, qPrintable(QStringLiteral("tap %1 on %2").arg(i + 1).arg(ssids[i % ssids.size()])));
            d->reject();
            QVERIFY(closed(d));
            // Rows are disabled while a join or its dialog is in progress, so the next tap has to
            // wait until the page has left that state.
            QVERIFY(QTest::qWaitFor([&] { return !page->state().isConfiguring(); }, 2000));
        }
        // The long presses are those at i = 0, 5, ... 45, ten in all, and each must span a push.
        // Short presses may happen to span one too, hence at least ten.
        QVERIFY2(spanned >= 10, qPrintable(QString::number(spanned)));
        // Equal only if every widget from before the taps is still alive and in the same place in
        // the list.
        QCOMPARE(touchable(), before);
        QVERIFY(r->sim->dealerFramesWithCmd("start_config_network").isEmpty());
    }

    // On Workshop-2G already, a wrong password for it must not read as joined.
    void joiningTheCurrentNetworkWithAWrongPasswordFails() {
        NoticeTimeScale fast(0.2);
        openPage();
        // Created before the tap so that no notice is missed. In each recorded signal, argument 0
        // is the text and argument 1 the kind.
        QSignalSpy notices(NoticeHost::of(page), &NoticeHost::shown);
        pressLikeAHand(row("Workshop-2G"), 150);
        QPointer<AppDialog> d = openDialog("wifiPasswordDialog");
        QVERIFY(d);
        QTest::keyClicks(d->findChild<QLineEdit*>("wifiPasswordField"), "not-the-key");
        QTest::keyClick(d->findChild<QLineEdit*>("wifiPasswordField"), Qt::Key_Return);
        QVERIFY(closed(d));
        QVERIFY(QTest::qWaitFor([&] { return notices.size() >= 2; }, 5000));
        // The first notice only reports that the command was sent, so it is a success even with a
        // wrong password; the outcome comes in the second.
        QCOMPARE(notices[0][1].value<NoticeKind>(), NoticeKind::Success);
        QCOMPARE(notices[1][0].toString(), QStringLiteral("Failed: wrong password or network unavailable"));
        QCOMPARE(notices[1][1].value<NoticeKind>(), NoticeKind::Error);
        QVERIFY2(buttonsUnderTheNotice().isEmpty(), qPrintable(buttonsUnderTheNotice().join(',')));
        QVERIFY(QTest::qWaitFor([&] { return !page->state().isConfiguring(); }, 3000));
    }

    // An SSID with tags and a placeholder: shown as written in the row, the
    // dialog, the notices and the card.
    void anSsidWithTagsIsShownAsWritten() {
        NoticeTimeScale fast(0.2);
        // The %1 would be replaced if the finished text went through another arg() call, and the
        // tags would vanish into bold type if a label guessed rich text. Hence the checks of both
        // text and textFormat below.
        const QString odd = QStringLiteral("%1<b>x</b>");
        Json networks = r->sim->settings(kDemoSerial)->snapshot()["wifi"]["networks"];
        networks.push_back(Json{{"ssid", odd.toStdString()}, {"bssid", "a4:2b:b0:11:22:ff"}, {"auth_type", 3},
                                {"rssi", -50}, {"freq", 2412}, {"password", "odd-key"}});
        // The list is the simulator's own with one network added, so the usual ones stay. It must
        // be in place before the page opens, as the first scan reads it.
        wifi(Json{{"networks", networks}});
        openPage();
        QPushButton* b = row(odd);
        QVERIFY(b);
        auto* ssid = b->findChild<QLabel*>("wifiRowSsid");
        QCOMPARE(ssid->text(), odd);
        QCOMPARE(ssid->textFormat(), Qt::PlainText);
        QSignalSpy notices(NoticeHost::of(page), &NoticeHost::shown);
        pressLikeAHand(b, 150);
        QPointer<AppDialog> d = openDialog("wifiPasswordDialog");
        QVERIFY(d);
        auto* title = d->findChild<QLabel*>("appDialogTitle");
        QCOMPARE(title->text(), QStringLiteral("Join ") + odd);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QTest::keyClicks(d->findChild<QLineEdit*>("wifiPasswordField"), "odd-key");
        QTest::keyClick(d->findChild<QLineEdit*>("wifiPasswordField"), Qt::Key_Return);
        QVERIFY(closed(d));
        QVERIFY(QTest::qWaitFor([&] { return notices.size() >= 1; }, 3000));
        QFrame* notice = NoticeHost::of(page)->currentWidget();
        QVERIFY(notice);
        auto* text = notice->findChild<QLabel*>("noticeText");
        QCOMPARE(text->text(), QStringLiteral("Command sent. Waiting for device to join %1<b>x</b>..."));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(QTest::qWaitFor([&] { return label("wifiTitle")->text() == odd; }, 5000));
        QCOMPARE(label("wifiTitle")->textFormat(), Qt::PlainText);
        QVERIFY(r->capture.has("[NetworkConfig] 配网指令已发送: %1<b>x</b> (code=0)"));
        QVERIFY(QTest::qWaitFor([&] { return !page->state().isConfiguring(); }, 3000));
    }

    void rowsShowTheRules() {
        openPage();
        // Sorted: usable first; the empty SSID dropped; the 5 GHz one after the usable ones.
        QStringList shown;
        // Rows waiting for deletion would otherwise be counted with the new ones.
        settle();
        for (QPushButton* b : page->findChildren<QPushButton*>("wifiRow"))
            if (!b->isHidden()) shown << b->property("ssid").toString();
        QCOMPARE(shown.size(), 11);
        // Index 7 means that exactly seven rows stand before the 5 GHz one, leaving three after
        // it.
        QCOMPARE(shown.indexOf("Workshop-5G"), 7);
        const auto chevron = [&](const char* ssid) { return has<QLabel>(row(ssid), "wifiRowChevron"); };
        const auto lock = [&](const char* ssid) { return has<QLabel>(row(ssid), "wifiRowLock"); };
        QVERIFY(row("Warehouse-WPA3")->isEnabled()); // -80: level 1
        QVERIFY(!row("Far-Router")->isEnabled());     // -81: greyed, yet a chevron
        QVERIFY(chevron("Far-Router"));
        QCOMPARE(row("Far-Router")->findChild<WifiSignalIcon*>()->disabled(), true);
        QCOMPARE(row("Far-Router")->findChild<WifiSignalIcon*>()->level(), 0);
        QVERIFY(!row("Guest-Open")->isEnabled());
        // The lock and the chevron are independent of each other and of the enabled state: this
        // open network has neither, the enterprise one below has only the lock, and the far router
        // keeps its chevron although it is disabled.
        QVERIFY(!lock("Guest-Open") && !chevron("Guest-Open"));
        QVERIFY(!row("Corp-Enterprise")->isEnabled());
        QVERIFY(lock("Corp-Enterprise") && !chevron("Corp-Enterprise"));
        QVERIFY(lock("Mystery-AP") && !chevron("Mystery-AP")); // no auth_type: 255
        QVERIFY(!row("Workshop-5G")->isEnabled());
        QCOMPARE(row("Workshop-5G")->findChild<QLabel*>("wifiRow5g")->text(), QStringLiteral("5 GHz – unsupported"));
        QVERIFY(!has<QLabel>(row("Workshop-2G"), "wifiRow5g"));
        QCOMPARE(row("Workshop-2G")->findChild<WifiSignalIcon*>()->level(), 3);
        QCOMPARE(row("Office-WPA")->findChild<WifiSignalIcon*>()->level(), 2);
    }

    void joinFromARowThroughThePasswordDialog() {
        wifi(Json{{"connected", nullptr}});
        // Waits until the app knows that Wi-Fi is gone, so the page opens straight into its
        // unconnected state.
        QVERIFY(typeBecomes(2));
        openPage();
        QCOMPARE(label("wifiTitle")->text(), QStringLiteral("Wi-Fi not connected"));
        QVERIFY(!has<QToolButton>(page, "wifiRemoveButton"));
        QTest::mouseClick(row("Dravenly-Demo"), Qt::LeftButton);
        QPointer<AppDialog> d = openDialog("wifiPasswordDialog");
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel*>("appDialogTitle")->text(), QStringLiteral("Join Dravenly-Demo"));
        QVERIFY(d->closesOnOutsideClick());
        auto* field = d->findChild<PasswordField*>("wifiPasswordField");
        QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        QVERIFY(field->isObscured());
        // 0x2022 is the Unicode bullet. It is asked of the style in effect on the field, since the
        // style decides which character masks a password.
        QCOMPARE(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), 0x2022);
        QTest::keyClicks(field, "demo-wifi-2024");
        field->eyeAction()->trigger();
        QVERIFY(!field->isObscured());
        field->eyeAction()->trigger();
        QVERIFY(field->isObscured());
        // A second tap while the join runs starts nothing.
        QVERIFY(!row("Dravenly-Demo")->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(closed(d));
        // The spinner exists only while the join runs, about 300 ms here, so it is polled for. The
        // row is looked up anew on each poll because it may have been rebuilt.
        QVERIFY(QTest::qWaitFor([&] { return has<Spinner>(row("Dravenly-Demo"), "wifiRowSpinner"); }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return !page->state().isConfiguring(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return label("wifiTitle")->text() == QStringLiteral("Dravenly-Demo"); }, 3000));
        QCOMPARE(label("wifiSubtitle")->text(), QStringLiteral("Connected"));
        QVERIFY(has<QToolButton>(page, "wifiRemoveButton"));
        const QList<SimDealerFrame> sent = r->sim->dealerFramesWithCmd("start_config_network");
        // One frame exactly: neither showing and hiding the password nor the Return key may send a
        // second.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message["data"], (Json{{"ssid", "Dravenly-Demo"}, {"password", "demo-wifi-2024"}}));
    }

    void manualDialogTrimsAndIgnoresEnter() {
        openPage();
        QTest::mouseClick(control<QPushButton>("wifiManualRow"), Qt::LeftButton);
        QPointer<AppDialog> d = openDialog("wifiManualDialog");
        QVERIFY(d);
        auto* ssid = d->findChild<QLineEdit*>("wifiSsidField");
        auto* password = d->findChild<PasswordField*>("wifiPasswordField");
        QVERIFY(QTest::qWaitFor([&] { return ssid->hasFocus(); }, 2000));
        QVERIFY(password->isObscured());
        // Only spaces count as an empty name, so Join leaves the dialog open. The next keys are
        // added after these, making "   Hidden Net  ", which must go out as "Hidden Net".
        QTest::keyClicks(ssid, "   ");
        QTest::mouseClick(d->findChild<QPushButton*>("joinButton"), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(d && d->isVisible());
        QTest::keyClicks(ssid, "Hidden Net  ");
        // Unlike in the password dialog, Return submits from neither field here; only the Join
        // button does.
        QTest::keyClick(ssid, Qt::Key_Return);
        QTest::keyClick(password, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(d && d->isVisible());
        QTest::mouseClick(d->findChild<QPushButton*>("joinButton"), Qt::LeftButton);
        QVERIFY(closed(d));
        // An empty password goes out without the password question.
        QVERIFY(QTest::qWaitFor([&] { return !r->sim->dealerFramesWithCmd("start_config_network").isEmpty(); }, 3000));
        QCOMPARE(r->sim->dealerFramesWithCmd("start_config_network")[0].message["data"],
                 (Json{{"ssid", "Hidden Net"}, {"password", ""}}));
        // This passes only after the full three seconds without a password dialog, so it is slow
        // by design.
        QVERIFY(!openDialog("wifiPasswordDialog"));
        QVERIFY(QTest::qWaitFor([&] { return !page->state().isConfiguring(); }, 5000));
    }

    void removeThroughTheConfirmation() {
        NoticeTimeScale fast(0.2);
        // Replaces the 100 ms set by link. The state between the delete command and the loss of
        // Wi-Fi must last long enough for polling to catch its title.
        wifi(Json{{"drop_delay_ms", 400}});
        openPage();
        QTest::mouseClick(control<QToolButton>("wifiRemoveButton"), Qt::LeftButton);
        QPointer<AppDialog> d = openDialog("wifiDeleteDialog");
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel*>("appDialogContent")->text(),
                 QStringLiteral("Remove the saved network \"Workshop-2G\"?"));
        QTest::mouseClick(d->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);
        QVERIFY(closed(d));
        QVERIFY(QTest::qWaitFor([&] { return !r->sim->dealerFramesWithCmd("delete_saved_wifi").isEmpty(); }, 3000));
        // Until the vehicle's type leaves Wi-Fi the card says Connected.
        QVERIFY(QTest::qWaitFor([&] { return label("wifiTitle")->text() == QStringLiteral("Connected"); }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return label("wifiTitle")->text() == QStringLiteral("Wi-Fi not connected"); }, 3000));
        QVERIFY(!has<QToolButton>(page, "wifiRemoveButton"));
        // The first scan came from opening the page; the second must follow the removal without a
        // tap.
        QVERIFY(QTest::qWaitFor([&] { return r->sim->dealerFramesWithCmd("scan_wifi").size() == 2; }, 5000));
    }

    void cardWithoutAMarkedNetworkAndWithoutWifi() {
        // The vehicle is on Workshop-2G but only Office-WPA is saved, so no saved network can be
        // marked as the connected one and the title falls back to plain "Connected".
        wifi(Json{{"saved", Json::array({Json{{"ssid", "Office-WPA"}}})}});
        openPage();
        QVERIFY(!page->state().connectedSsid());
        QCOMPARE(label("wifiTitle")->text(), QStringLiteral("Connected"));
        QCOMPARE(label("wifiSubtitle")->text(), QStringLiteral("Connected"));
        QVERIFY(!label("wifiSubtitle")->isHidden());

        // A saved SSID, but the vehicle's push says 4G only.
        wifi(Json{{"saved", Json::array({Json{{"ssid", "Workshop-2G"}}})}});
        // The saved list is loaded first, while the type is still Wi-Fi, so that the later change
        // of type is the only thing left to affect the card.
        QCoro::waitFor(page->state().loadSaved());
        r->sim->setStatus(kDemoSerial, Json{{"network_type", 2}});
        QVERIFY(typeBecomes(2));
        QCOMPARE(label("wifiTitle")->text(), QStringLiteral("Workshop-2G"));
        // The name stays as the title, but without Wi-Fi there is neither a "Connected" line nor
        // anything to remove.
        QVERIFY(label("wifiSubtitle")->isHidden());
        QVERIFY(!has<QToolButton>(page, "wifiRemoveButton"));
    }

    void withoutTheLinkOnlyRefreshWorksAndFails() {
        openPage();
        connectionProvider().disconnect();
        // The page learns of the lost link through the event loop, so this first control is
        // polled; once it is disabled, the others can be checked at once.
        QVERIFY(QTest::qWaitFor([&] { return !control<QToolButton>("wifiScanButton")->isEnabled(); }, 3000));
        QVERIFY(!control<QPushButton>("wifiManualRow")->isEnabled());
        QVERIFY(!row("Workshop-2G")->isEnabled());
        QVERIFY(!has<QToolButton>(page, "wifiRemoveButton"));
        QToolButton* refresh = control<QToolButton>("wifiRefreshButton");
        QVERIFY(refresh->isEnabled());
        QTest::mouseClick(refresh, Qt::LeftButton);
        // The failed refresh is recognised by its log line, and the card must keep the name it had
        // before.
        QVERIFY(QTest::qWaitFor([&] { return r->capture.has("[NetworkConfig] 读取已配置网络列表失败: Exception: 未连接到设备"); }, 3000));
        QCOMPARE(label("wifiTitle")->text(), QStringLiteral("Workshop-2G"));
    }

    void aTabClosedWithItsDialogOpenSendsNothing() {
        openPage();
        QTest::mouseClick(row("Dravenly-Demo"), Qt::LeftButton);
        QPointer<AppDialog> d = openDialog("wifiPasswordDialog");
        QVERIFY(d);
        QTest::keyClicks(d->findChild<QLineEdit*>("wifiPasswordField"), "demo-wifi-2024");
        // Deleting the page also takes it out of the window's children, so the window will not
        // delete it again. The dialog is expected to close by itself, without the join it was
        // filled in for.
        delete page;
        page = nullptr;
        QVERIFY(closed(d));
        // Leaves time for a late command to reach the simulator before its absence is checked.
        QTest::qWait(100);
        QVERIFY(r->sim->dealerFramesWithCmd("start_config_network").isEmpty());
    }
};

// Widgets need a QApplication, which this macro creates. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestNetworkConfigPage)
#include "tst_NetworkConfigPage.moc"
