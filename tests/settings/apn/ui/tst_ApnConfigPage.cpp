// The APN tab on screen against the simulated vehicle: the views in their
// order, the tiles and rows, the dialogs and sheets a technician uses, and
// the screenshots of the content, the add sheet, the picker and the legacy view.
#include "VehicleLinkFixture.h"
#include "ui/HandPress.h"
#include "ui/NoticeTimeScale.h"
#include "ui/TabTestSetup.h"

#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/BottomSheet.h"
#include "settings/apn/ApnService.h"
#include "settings/apn/ui/ApnBusyLayer.h"
#include "settings/apn/ui/ApnConfigPage.h"
#include "settings/apn/ui/ApnEditSheet.h"
#include "settings/apn/ui/ApnOptionTile.h"
#include "settings/common/ui/SettingsViews.h"
#include "device/DeviceDetailNotifier.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Keeps the order of the list, which is also the order of the rows on the page. entries({{5,
// "a.one"}, {9, "b.two"}}) gives [{"id":5,"apn":"a.one"},{"id":9,"apn":"b.two"}], and the ids need
// not start at 1 or follow each other.
Json entries(std::initializer_list<std::pair<int, const char*>> list) {
    Json a = Json::array();
    for (const auto& [id, apn] : list) a.push_back(Json{{"id", id}, {"apn", apn}});
    return a;
}
QString childText(QWidget* w, const char* name) {
    auto* l = w->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}
} // namespace

// Every test runs between init() and cleanup() with a fixture and a link of its own. It usually
// presets the vehicle's store, opens the page, works it with clicks and keys, and then compares
// three things: what the page shows, what the store holds, and how many frames of a command the
// vehicle received. The helpers return null, false or an empty text when a wait runs out, and the
// test asserts on that.
class TestApnConfigPage : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;
    // Owns the page through Qt's parent relation, so page dangles after window.reset() until
    // openPage() sets it again.
    std::unique_ptr<QWidget> window;
    ApnConfigPage* page = nullptr;
    std::unique_ptr<NoticeTimeScale> noticeScale;

    void setLanguage(const QString& language, const QString& country) { setUiLanguage(language, country); }
    void link() { QVERIFY(linkQuietDemo(*r)); }
    // Changes the store of the simulated vehicle only. A page that is already open learns of it
    // with its next read, so the tests preset before openPage() or click refresh afterwards.
    void preset(const Json& values) { r->sim->settings(kDemoSerial)->preset("apn", values); }
    Json stored() { return r->sim->settings(kDemoSerial)->snapshot()["apn"]; }
    // Counts all frames since the fixture was made. As init() makes a new one, a test can compare
    // with absolute numbers: after opening the page and one refresh, get_apn_config stands at 2.
    int sent(const char* cmd) const { return r->sim->dealerFramesWithCmd(QString::fromLatin1(cmd)).size(); }
    void openPage(ApnConfigPage::Showing expected = ApnConfigPage::Showing::content) {
        window = std::make_unique<QWidget>();
        window->resize(900, 760);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        page = new ApnConfigPage(window.get());
        col->addWidget(page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Waits for the view and also for the end of the read. Otherwise the next step of a test,
        // such as a refresh or a new answer for get_apn_config, could meet the first read still
        // under way.
        QVERIFY(QTest::qWaitFor([&] { return page->showing() == expected && !page->state().isLoading(); }, 5000));
    }
    // The condition is tried at once, so this is true straight away if the page has not yet begun
    // its work. Steps that go through a dialog therefore first wait until sent() has counted the
    // command, as deleteRow() does.
    bool idle() {
        return QTest::qWaitFor([&] { return !page->state().isBusy() && !page->state().isLoading(); }, 5000);
    }
    // Dialogs are windows of their own, so they are searched among the top-level widgets and not
    // below the page. Hidden ones are skipped, because a dialog that was just closed may still
    // exist under the same name. When none comes the full timeout passes, so a caller that expects
    // none hands in a short one.
    AppDialog* openDialog(const char* name, int timeoutMs = 3000) {
        AppDialog* found = nullptr;
        // Also asks for a dialog that must not come: the caller asserts the answer.
        if (!QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible() && d->objectName() == QLatin1String(name)) found = d;
            return found != nullptr;
        }, timeoutMs))
            return nullptr;
        return found;
    }
    // The page knows its own sheet, so no search by name is needed. The wait ends when the sheet
    // reports itself open, not when the object first exists. The result may be null if none
    // opened, or a sheet that never finished opening.
    BottomSheet* openSheet() {
        CHECK_WAITED(QTest::qWaitFor([&] { return page->openSheet() && page->openSheet()->isOpen(); }, 3000));
        return page->openSheet();
    }
    QString notice() {
        CHECK_WAITED(QTest::qWaitFor([&] { return NoticeHost::of(page)->current().has_value(); }, 2000));
        // Read again after the wait, and the notice may have run out by now. The empty text then
        // fails the comparison in the test, where reading an empty optional would be undefined.
        const auto c = NoticeHost::of(page)->current();
        return c ? c->message : QString();
    }
    // Waits for the notice on screen and for those queued behind it, so that the next notice()
    // cannot return the message of an earlier step.
    void clearNotices() {
        QVERIFY(QTest::qWaitFor([&] { return !NoticeHost::of(page)->current() && NoticeHost::of(page)->pending() == 0; }, 5000));
    }
    void shoot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        // Runs the event loop for a moment so that pending layouts and paints are in the picture.
        // The target directory comes from an environment variable that must be set, since an empty
        // one would make the path start at the file system root.
        QTest::qWait(60);
        QVERIFY(w->grab().save(dir + "/apn-" + name + ".png"));
    }
    // The event goes to w itself without a hit test, so it would also arrive at a widget that
    // something else covers. That is why busyLayerCoversAndBlocks() asks childAt() instead of
    // clicking through the layer.
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    QWidget* row(int i) { return page->rows().value(i); }
    // Deletes row i through its confirmation; true once the vehicle took the command and the tab is idle.
    bool deleteRow(int i) {
        const int before = sent("delete_custom_apn");
        click(row(i)->findChild<QPushButton*>("apnRowDelete"));
        AppDialog* del = openDialog("apnDeleteDialog");
        // For the entry in use the page opens apnDeleteActiveDialog instead, so deleteRow() ends
        // here with false after the timeout.
        if (!del) return false;
        QTest::mouseClick(del->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);
        // The frame is awaited before idle(), because right after the click the page may not be
        // busy yet and idle() alone would pass too early.
        return QTest::qWaitFor([&] { return sent("delete_custom_apn") == before + 1; }, 3000) && idle();
    }
    QStringList texts(QWidget* w) const {
        QStringList out;
        // isVisibleTo(w) leaves out labels in views hidden inside w, but does not depend on w or
        // its window being on screen.
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisibleTo(w) && !l->text().isEmpty()) out << l->text();
        return out;
    }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        noticeScale = std::make_unique<NoticeTimeScale>(0.05);
        r = std::make_unique<VehicleLinkFixture>();
        // The language is shared by the whole application and survives a test:
        // viewsByLinkLoadAndFirmware() ends in Chinese. The English texts compared below need it
        // set back each time.
        setLanguage("en", "US");
        link();
    }
    void cleanup() {
        // The page goes first, while the fixture it talks to still exists, and the time scale
        // last, after everything that could show a notice.
        window.reset();
        r.reset();
        noticeScale.reset();
    }

    void contentSheetsAndPickerInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    void contentSheetsAndPickerInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        setLanguage(language, country);
        // Effective 7 while 8 is selected: 7 is the one in use, the tile and the picker show 8.
        preset(Json{{"custom_apns", entries({{7, "iot.fleet"}, {8, "cmiot.<b>x</b>"}})},
                    {"selected", Json{{"source", "custom"}, {"entry_id", 8}}},
                    {"effective_target", Json{{"source", "custom"}, {"entry_id", 7}}},
                    {"effective_delay_ms", 600000}});
        openPage();
        QCOMPARE(page->rows().size(), 2);
        // The names count positions, not ids: the entries 7 and 8 become APN_1 and APN_2.
        QCOMPARE(childText(row(0), "apnRowName"), QStringLiteral("APN_1"));
        QCOMPARE(childText(row(1), "apnRowName"), QStringLiteral("APN_2"));
        QCOMPARE(childText(row(1), "apnRowApn"), QStringLiteral("cmiot.<b>x</b>"));
        // text() returns the same string whether or not the label renders it as markup, so the
        // format needs a check of its own. With QLabel's default, AutoText, the x would appear
        // bold and the tags would vanish.
        QCOMPARE(row(1)->findChild<QLabel*>("apnRowApn")->textFormat(), Qt::PlainText);
        const Translator& t = translatorProvider().state();
        QCOMPARE(childText(row(0), "apnRowUse"), t.translate("apnCurrentUsing"));
        QCOMPARE(childText(row(1), "apnRowUse"), t.translate("apnNotUsed"));
        QCOMPARE(row(0)->findChild<QPushButton*>("apnRowEdit")->toolTip(), t.translate("apnEditActiveContent"));
        QCOMPARE(row(1)->findChild<QPushButton*>("apnRowEdit")->toolTip(), t.translate("apnEdit"));
        QVERIFY(page->customTile()->isSelected() && !page->systemTile()->isSelected());
        QCOMPARE(page->customTile()->subtitle(), QStringLiteral("cmiot.<b>x</b>"));
        QCOMPARE(page->systemTile()->subtitle(), t.translate("apnSystemPresetDesc"));
        // Two entries fill the limit in force here, so the limit text takes the place of the add
        // button. Raising max_custom_count to 3 below brings the button back.
        QVERIFY(!page->addButton()->isVisible());
        QCOMPARE(page->limitLabel()->text(), t.translate("apnLimitReached"));
        shoot(window.get(), "content-" + language);

        // The add sheet with an error under its field (room for one more first).
        preset(Json{{"max_custom_count", 3}});
        // The preset above names one key and leaves the rest of the store alone, so both entries
        // are still there for the picker further down. The refresh makes the page read the new
        // limit.
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(idle());
        QVERIFY(page->addButton()->isVisible());
        QCOMPARE(texts(page).contains(t.translate("apnMaxCountHint")), true);
        click(page->addButton());
        BottomSheet* sheet = openSheet();
        QVERIFY(sheet);
        auto* edit = sheet->findChild<ApnEditSheet*>();
        QCOMPARE(edit->submitButton()->text(), t.translate("apnSubmit"));
        // The underscore is what gets refused. The text is judged on submit, so the error appears
        // only after the click.
        QTest::keyClicks(edit->field(), "iot_fleet");
        click(edit->submitButton());
        QCOMPARE(edit->errorLabel()->text(), t.translate("apnInvalidError"));
        QVERIFY(edit->errorLabel()->isVisible());
        shoot(window.get(), "add-sheet-error-" + language);
        // Leaves "iot_flee", which still has the underscore. The label disappearing thus shows
        // that any typing clears the error, without a new check of the text.
        QTest::keyClick(edit->field(), Qt::Key_Backspace);
        QVERIFY(!edit->errorLabel()->isVisible()); // typing clears it
        QTest::keyClick(edit->field(), Qt::Key_Escape);
        QTRY_VERIFY(!page->openSheet());
        QCOMPARE(sent("add_custom_apn"), 0);

        // The picker: entry 8 carries the filled mark.
        click(page->customTile());
        sheet = openSheet();
        QVERIFY(sheet);
        const QList<ApnOptionTile*> picks = sheet->findChildren<ApnOptionTile*>("apnPickerRow");
        QCOMPARE(picks.size(), 2);
        QVERIFY(!picks[0]->isSelected() && picks[1]->isSelected());
        QCOMPARE(picks[1]->title(), QStringLiteral("cmiot.<b>x</b>"));
        shoot(window.get(), "picker-" + language);
        click(picks[0]);
        // Held by a QPointer because the dialog may delete itself when it closes. The wait after
        // the cancel accepts both a deleted and a hidden dialog.
        QPointer<AppDialog> confirm = openDialog("apnSwitchDialog");
        QVERIFY(confirm);
        QTest::mouseClick(confirm->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!confirm || !confirm->isVisible());
        QCOMPARE(sent("apply_apn"), 0);
    }

    // One entry goes through its whole life here, and the order matters: the counts of sent
    // commands add up from step to step, and the entry can be deleted only after the system preset
    // is in use again.
    void addEditSwitchAndDeleteThroughTheScreen() {
        openPage();
        QVERIFY(page->findChild<QWidget*>("apnEmpty")->isVisible());
        // With no entries the custom tile only warns.
        click(page->customTile());
        QCOMPARE(notice(), QStringLiteral("Please add a custom APN first"));
        clearNotices();

        click(page->addButton());
        auto* edit = openSheet()->findChild<ApnEditSheet*>();
        QTest::keyClicks(edit->field(), "iot.one");
        click(edit->submitButton());
        QTRY_VERIFY(!page->openSheet());
        QVERIFY(idle());
        // The store of the vehicle is compared first and the rows of the page after it, so both
        // ends of the change are covered.
        QCOMPARE(stored()["custom_apns"], entries({{1, "iot.one"}}));
        QCOMPARE(page->rows().size(), 1);

        // Edit, unchanged text is no duplicate.
        click(row(0)->findChild<QPushButton*>("apnRowEdit"));
        edit = openSheet()->findChild<ApnEditSheet*>();
        QCOMPARE(edit->field()->text(), QStringLiteral("iot.one"));
        QCOMPARE(edit->submitButton()->text(), QStringLiteral("Save"));
        click(edit->submitButton());
        QTRY_VERIFY(!page->openSheet());
        QVERIFY(idle());
        // Saving the text unchanged passes the duplicate check and still sends the command once.
        QCOMPARE(sent("update_custom_apn"), 1);

        // A tap on the row switches to it after the confirmation.
        click(row(0)->findChild<QLabel*>("apnRowName"));
        AppDialog* confirm = openDialog("apnSwitchDialog");
        QVERIFY(confirm);
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return sent("apply_apn") == 1; }, 3000));
        QVERIFY(idle());
        QCOMPARE(stored()["selected"], Json({{"source", "custom"}, {"entry_id", 1}}));
        QCOMPARE(childText(row(0), "apnRowUse"), QStringLiteral("In use"));
        QCOMPARE(page->customTile()->subtitle(), QStringLiteral("iot.one"));

        // The entry in use: editing shows the error toast, deleting the info dialog; nothing is sent.
        click(row(0)->findChild<QPushButton*>("apnRowEdit"));
        QCOMPARE(notice(), QStringLiteral("The APN in use cannot be edited. Switch to another APN first."));
        QVERIFY(!page->openSheet() || !page->openSheet()->isOpen());
        click(row(0)->findChild<QPushButton*>("apnRowDelete"));
        AppDialog* info = openDialog("apnDeleteActiveDialog");
        QVERIFY(info);
        QTest::mouseClick(info->findChild<QPushButton*>("gotItButton"), Qt::LeftButton);
        QCOMPARE(sent("delete_custom_apn"), 0);

        // Back to the preset, then the entry goes.
        click(page->systemTile());
        confirm = openDialog("apnSwitchDialog");
        QVERIFY(confirm);
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return sent("apply_apn") == 2; }, 3000));
        QVERIFY(idle());
        QVERIFY(page->systemTile()->isSelected());
        QVERIFY(deleteRow(0));
        QCOMPARE(stored()["custom_apns"], Json::array());
        QVERIFY(page->findChild<QWidget*>("apnEmpty")->isVisible());
        QVERIFY(page->rows().isEmpty());
    }

    // The vehicle pushes its status every second; a load or a change lists
    // the same entries again: the rows, tiles and buttons stay the objects
    // they were, and a press held across a push still counts.
    void rowsTilesAndButtonsOutlastPushesAndReloads() {
        // The link made by init() is dropped, page first, because this test needs a vehicle with
        // another push interval, and that has to be in the spec before the vehicle is plugged in.
        window.reset();
        r.reset();
        r = std::make_unique<VehicleLinkFixture>();
        SimVehicleSpec v = r->vehicle();
        v.notifyIntervalMs = 1000;
        r->sim->plug(v);
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
        preset(Json{{"custom_apns", entries({{3, "iot.a"}, {5, "iot.b"}})}});
        openPage();
        // Collects the widgets anew at each call. The QPointers matter: a destroyed widget turns
        // null in the earlier list, so the comparison fails even if a new widget was given the
        // same address.
        const auto touchable = [&] {
            QList<QPointer<QWidget>> out{page->systemTile(), page->customTile(), page->refreshButton(), page->addButton()};
            for (QWidget* w : page->rows())
                out << w << w->findChild<QPushButton*>("apnRowEdit") << w->findChild<QPushButton*>("apnRowDelete");
            return out;
        };
        const QList<QPointer<QWidget>> before = touchable();
        // Four fixed controls and, for each of the two rows, the row and its two buttons: 4 + 2 *
        // 3 = 10. The count also guards against comparing lists of nulls left by a changed object
        // name further down.
        QCOMPARE(before.size(), 10);
        int pushes = 0;
        Subscription count =
            deviceDetailProvider(kDemoSerial).listen([&](const DeviceDetailState&, const DeviceDetailState&) { ++pushes; });
        QVERIFY(QTest::qWaitFor([&] { return pushes >= 3; }, 10000));
        QCOMPARE(touchable(), before);

        int atPress = pushes;
        // Held for 1100 ms, longer than the 1000 ms between pushes, so that at least one falls
        // between press and release. The line after it checks that this really happened.
        pressLikeAHand(page->refreshButton(), 1100);
        QVERIFY(pushes > atPress);
        // One read came from opening the page and one from this press, so the press counted
        // exactly once.
        QVERIFY(QTest::qWaitFor([&] { return sent("get_apn_config") == 2; }, 3000));
        QVERIFY(idle());
        QCOMPARE(touchable(), before);

        atPress = pushes;
        pressLikeAHand(row(1)->findChild<QPushButton*>("apnRowEdit"), 1100);
        QVERIFY(pushes > atPress);
        BottomSheet* sheet = openSheet();
        QVERIFY(sheet && sheet->isOpen());
        QCOMPARE(sheet->findChild<ApnEditSheet*>()->field()->text(), QStringLiteral("iot.b"));
        sheet->dismiss();
        QTRY_VERIFY(!page->openSheet());

        // The first entry goes: the second keeps its row, now APN_1.
        QPointer<QWidget> second = row(1);
        QVERIFY(deleteRow(0));
        QCOMPARE(page->rows().size(), 1);
        // The row belongs to its entry and not to a position: the widget of entry 5 moves from
        // index 1 to 0 and only its name changes, from APN_2 to APN_1.
        QCOMPARE(row(0), second.data());
        QCOMPARE(childText(row(0), "apnRowName"), QStringLiteral("APN_1"));
        QCOMPARE(childText(row(0), "apnRowApn"), QStringLiteral("iot.b"));
    }

    void rowsCountPositionsAndLimits() {
        preset(Json{{"custom_apns", entries({{5, "a.one"}, {9, "b.two"}})}, {"max_custom_count", 3}, {"preset_status", 0}});
        openPage();
        QCOMPARE(childText(row(0), "apnRowName"), QStringLiteral("APN_1"));
        QCOMPARE(childText(row(1), "apnRowName"), QStringLiteral("APN_2"));
        QVERIFY(page->addButton()->isVisible() && !page->limitLabel()->isVisible());
        QVERIFY(texts(page).contains(QStringLiteral("Up to 2")));
        // No preset: the tile is unavailable and only warns.
        QVERIFY(!page->systemTile()->isAvailable());
        click(page->systemTile());
        QCOMPARE(notice(), QStringLiteral("No system preset APN detected. Switching is unavailable."));
        // The dialog must stay away, so this wait runs its full length and is kept to 300 ms.
        QVERIFY(!openDialog("apnSwitchDialog", 300));
        // Absent: available.
        SimDealerAnswer a;
        // Answers from the store but leaves preset_status out, for one read. A vehicle that does
        // not report the key is thus told apart from one that reports 0, as preset above.
        a.fromStore = true;
        a.dropKeys = {QStringLiteral("preset_status")};
        a.times = 1;
        r->sim->setDealerAnswer("get_apn_config", a);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(idle());
        QVERIFY(page->systemTile()->isAvailable());
    }

    void viewsByLinkLoadAndFirmware() {
        // A read time-out: the error view with Retry, which reads again.
        apnService().timings.read = 200ms;
        SimDealerAnswer silent;
        silent.noReply = true;
        // Only the first read stays without reply, so the one started by Retry gets the normal
        // answer.
        silent.times = 1;
        r->sim->setDealerAnswer("get_apn_config", silent);
        openPage(ApnConfigPage::Showing::error);
        QCOMPARE(page->errorView()->text(), QStringLiteral("Failed to load APN configuration"));
        apnService().timings = ApnTimings{}; // the reads below must not run into a short limit on a busy machine
        click(page->errorView()->retryButton());
        QVERIFY(QTest::qWaitFor([&] { return page->showing() == ApnConfigPage::Showing::content; }, 3000));

        // A failed reload keeps the content.
        SimDealerAnswer refused;
        // A refusal with this code leaves the loaded content up. The same kind of answer with
        // detail_code 2 leads to the legacy view further down.
        refused.data = Json{{"detail_code", 19}};
        refused.times = 1;
        r->sim->setDealerAnswer("get_apn_config", refused);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(page->showing(), ApnConfigPage::Showing::content);

        // Old firmware: the legacy view, no error text.
        r->sim->setDealerAnswer("get_apn_config", SimDealerAnswer::unknownCommand());
        // A new page is needed, since the answer set above has to meet a first load. It has no
        // limit on its uses and stays until clearDealerAnswers().
        window.reset();
        openPage(ApnConfigPage::Showing::legacy);
        QVERIFY(!page->state().errorText());
        shoot(window.get(), "legacy-en");
        // Switched while the page is open, so the second picture shows the same page after it has
        // followed the new language.
        setLanguage("zh", "CN");
        QTest::qWait(20);
        shoot(window.get(), "legacy-zh");
        r->sim->clearDealerAnswers();
        SimDealerAnswer detail2;
        detail2.data = Json{{"detail_code", 2}};
        r->sim->setDealerAnswer("get_apn_config", detail2);
        window.reset();
        openPage(ApnConfigPage::Showing::legacy);

        // The link goes: only the disconnected text, whatever the state.
        r->sim->clearDealerAnswers();
        window.reset();
        openPage();
        connectionProvider().disconnect();
        QTRY_COMPARE(page->showing(), ApnConfigPage::Showing::disconnected);
        QCOMPARE(page->findChild<QLabel*>("apnDisconnected")->text(), translatorProvider().state().translate("apnDisconnected"));
    }

    void busyLayerCoversAndBlocks() {
        preset(Json{{"custom_apns", entries({{1, "a.one"}})}});
        openPage();
        SimDealerAnswer slow;
        slow.fromStore = true;
        // The late answer keeps the page busy for about 400 ms, and the checks on the layer and
        // the refresh button have to run within that time.
        slow.delayMs = 400;
        r->sim->setDealerAnswer("delete_custom_apn", slow);
        click(row(0)->findChild<QPushButton*>("apnRowDelete"));
        QVERIFY(openDialog("apnDeleteDialog"));
        QTest::mouseClick(openDialog("apnDeleteDialog")->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return page->state().isBusy(); }, 3000));
        QVERIFY(page->busyLayer()->isVisible());
        QVERIFY(!page->refreshButton()->isEnabled());
        QCOMPARE(page->busyLayer()->geometry(), page->busyLayer()->parentWidget()->rect());
        // A press on a control under it reaches the layer, not the control.
        QCOMPARE(page->busyLayer()->parentWidget()->childAt(page->busyLayer()->mapTo(page->busyLayer()->parentWidget(),
                                                                                     QPoint(20, 20))),
                 page->busyLayer());
        QVERIFY(idle());
        QVERIFY(!page->busyLayer()->isVisible());
        QCOMPARE(sent("delete_custom_apn"), 1);
    }

    void tabGoesWithASheetOrDialogOpen() {
        preset(Json{{"custom_apns", entries({{1, "a.one"}})}});
        openPage();
        click(page->addButton());
        QPointer<BottomSheet> sheet = openSheet();
        QVERIFY(sheet);
        // Deletes the page alone and leaves the window, as when a tab is taken away. The sheet was
        // never closed, so the QPointer turning null shows that it goes with its page. openPage()
        // then builds a new window and a new page.
        delete page;
        QTRY_VERIFY(!sheet);

        openPage();
        click(row(0)->findChild<QLabel*>("apnRowName"));
        QPointer<AppDialog> confirm = openDialog("apnSwitchDialog");
        QVERIFY(confirm);
        delete page;
        QTRY_VERIFY(!confirm);
        // Leaves time for work the closing dialog may have queued, before the check that no
        // command came of it.
        QTest::qWait(50);
        QCOMPARE(sent("get_sim_info"), 0);
    }
};

QTEST_MAIN(TestApnConfigPage)
#include "tst_ApnConfigPage.moc"
