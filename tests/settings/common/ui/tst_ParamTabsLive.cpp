// The motion, smart-passage and reverse speed tabs in the device screen while
// the vehicle pushes its status every second, pressed as a hand presses (down,
// held over a push, up): every press lands, the tabs and their pages keep
// their widgets (compared by identity) across the pushes, a save runs with
// the value it took, and the wheel scrolls past their sliders.
#include "ui/HandPress.h"
#include "ParamPageRig.h"
#include "ui/OpenDialogs.h"
#include "ui/TabTestSetup.h"

#include "app/ui/PageStack.h"
#include "core/ui/AppTheme.h"
#include "device/ui/DeviceScreen.h"
#include "settings/common/ui/ParamPageElements.h"
#include "settings/common/NumberText.h"
#include "settings/common/ui/ParamTabViews.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/kelvarr/ui/KelvarrFootWallPage.h"
#include "settings/kelvarr/ui/KelvarrSensitivityPage.h"
#include "settings/kelvarr/ui/KelvarrSettingsPage.h"
#include "settings/kelvarr/ui/SensitivityOptionCard.h"
#include "settings/motion/ParameterChangeReporter.h"
#include "settings/motion/ui/MotionParamCard.h"
#include "settings/motion/ui/MotionParamsPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitTab.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QtTest>

using motionparams::Param;

namespace {
// The widgets of root's own window (dialogs come and go on their own).
QList<QPointer<QWidget>> widgetsOf(QWidget* root) {
    // Held as QPointers so that a widget destroyed later shows up as null. The window filter
    // leaves out dialogs that have a widget below root as their parent.
    QList<QPointer<QWidget>> out{root};
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->window() == root->window()) out << w;
    return out;
}

// None of before gone, and no widget made since.
bool sameWidgets(const QList<QPointer<QWidget>>& before, QWidget* root) {
    QSet<QWidget*> then;
    for (const QPointer<QWidget>& w : before) {
        // Tested before the sets are compared: a new widget may get the address of a destroyed
        // one, and bare pointers would then look the same.
        if (!w) return false;
        then.insert(w.data());
    }
    QSet<QWidget*> now;
    for (const QPointer<QWidget>& w : widgetsOf(root)) now.insert(w.data());
    // Sets are compared, so a changed order among siblings does not matter, while a widget added
    // since does.
    return now == then;
}

// At least n pushes of the vehicle's status from now on.
bool pushesPass(int n) {
    // The spy counts from its creation, so pushes that arrived earlier do not help to reach n.
    QSignalSpy pushes(&DealerClient::instance(), &DealerClient::statusStream);
    return QTest::qWaitFor([&] { return pushes.size() >= n; }, outcomewait::kMs);
}

// Down, held until a status push has arrived, up.
bool handPress(QWidget* w, QPoint at = {}) {
    // The spy starts before the press, so no push during the hold is missed. The result says only
    // whether a push came while the button was down; whether the press had an effect is for the
    // caller to check. With the default position QTest presses at the centre of the widget.
    QSignalSpy pushes(&DealerClient::instance(), &DealerClient::statusStream);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    const bool pushed = pushes.wait(outcomewait::kMs);
    // Gives whatever the push set off time to run while the button is still down, since a widget
    // replaced at that moment is what would lose the press.
    QTest::qWait(40);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    return pushed;
}

// The handle's centre at value v.
QPoint handleAt(QSlider* s, int v) {
    // The option is filled by hand because the slider's own initStyleOption() is protected. This
    // way the style can be asked where the handle would be at v without moving the slider.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = v;
    opt.sliderValue = v;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// Takes the handle from where it is to value v, held over a push before letting go.
bool handDrag(QSlider* s, int v) {
    QSignalSpy pushes(&DealerClient::instance(), &DealerClient::statusStream);
    const QPoint from = handleAt(s, s->value());
    // The press has to hit the handle itself. On the groove a slider would usually step or jump
    // instead of starting a drag.
    QTest::mousePress(s, Qt::LeftButton, {}, from);
    const QPoint to = handleAt(s, v);
    // Five moves with 20 ms before each, like a hand on its way. Multiplying before dividing makes
    // the last one land on the target: over a distance of 42 pixels the first move covers 42 * 1 /
    // 5, rounded to 8, and the fifth exactly 42.
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(s, from + (to - from) * i / 5, 20);
    const bool pushed = pushes.wait(outcomewait::kMs);
    QTest::mouseRelease(s, Qt::LeftButton, {}, to);
    return pushed;
}
// Finds the nearest scroll area around w, which is the one that would move if w let the wheel
// pass. Null when w is in none.
QScrollBar* pageScrollBar(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area->verticalScrollBar();
    return nullptr;
}

// Unfocused, each slider lets the wheel scroll its page and keeps its value;
// focused, it takes the wheel. Empty when all held, else what failed.
QString wheelCheck(const QList<QSlider*>& sliders, QWidget* elsewhere) {
    for (QSlider* s : sliders) {
        const QString name = s->objectName() + QLatin1Char('/') + s->parentWidget()->objectName();
        // Takes the focus off the slider first, as it may still have it from an earlier step.
        elsewhere->setFocus();
        QScrollBar* bar = pageScrollBar(s);
        // On a page that fits its window the wheel could not scroll anything and the check would
        // prove nothing, so this counts as a failure. The caller has to make the window small
        // enough.
        if (!bar || bar->maximum() == 0) return name + QStringLiteral(": the page does not scroll");
        // From the top, so that any scrolling shows as a value other than 0.
        bar->setValue(0);
        const int value = s->value();
        wheelOver(s);
        if (s->value() != value) return name + QStringLiteral(": moved by the wheel without focus");
        if (bar->value() == 0) return name + QStringLiteral(": the page did not scroll");
        s->setFocus(Qt::MouseFocusReason); // as a click gives it
        if (!s->hasFocus()) return name + QStringLiteral(": took no focus");
        wheelOver(s);
        if (s->value() == value) return name + QStringLiteral(": ignored the wheel with focus");
    }
    return {};
}
} // namespace

// Each test gets a vehicle that pushes its status every 1000 ms and a new device screen on a page
// stack. The tabs are reached by their index, and their Adjust buttons push a page onto the stack
// that leaves it again after a save. The tests list the widgets of a tab or page early, work it
// with handPress() and handDrag(), and compare the list again later, along with the state, the
// vehicle's store, the log and the queued events.
class TestParamTabsLive : public QObject {
    Q_OBJECT
    std::unique_ptr<ParamPageRig> r;
    // The stack is a child of this window, so stack and screen are valid only until the reset in
    // cleanup().
    std::unique_ptr<QWidget> window;
    PageStack* stack = nullptr;
    DeviceScreen* screen = nullptr;

    void openScreen() {
        window = std::make_unique<QWidget>();
        window->resize(1060, 760);
        stack = new PageStack(window.get());
        // No layout ties the stack to the window, so both are sized by hand.
        // wheelScrollsPastEverySlider() has to do the same when it shrinks them.
        stack->resize(1060, 760);
        screen = new DeviceScreen(kDemoSerial);
        stack->setBase(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The tab at index once ready says it has read the vehicle; nullptr when it never did.
    template <typename Tab, typename Ready>
    Tab* loadedTab(int index, Ready ready) {
        screen->tabs()->setCurrentIndex(index);
        // The cast gives null if another tab sits at this index, so a changed order of the tabs
        // ends as a failed QVERIFY in the test and not as work on the wrong page.
        auto* tab = qobject_cast<Tab*>(screen->page(index));
        return tab && QTest::qWaitFor([&] { return ready(tab); }, 5000) ? tab : nullptr;
    }
    ReverseSpeedLimitTab* reverseTab() {
        return loadedTab<ReverseSpeedLimitTab>(7, [](ReverseSpeedLimitTab* t) { return !t->showsReading(); });
    }
    KelvarrSettingsPage* smartPassageTab() {
        return loadedTab<KelvarrSettingsPage>(6, [](KelvarrSettingsPage* t) { return t->showing() == KelvarrSettingsPage::Showing::settings; });
    }
    MotionParamsPage* loadedMotionTab() {
        // The motion tab has finished reading when its warning shows. The parameters come up only
        // after warningConfirmButton() is pressed, which is left to the tests.
        return loadedTab<MotionParamsPage>(3, [](MotionParamsPage* t) { return t->showing() == MotionParamsPage::Showing::warning; });
    }
    // The foot page opened by Adjust, its warning acknowledged, each press made as press.
    template <typename Press>
    KelvarrFootWallPage* footPage(KelvarrSettingsPage* tab, Press press) {
        // How a press is made is up to the caller: the live tests hold it over a push, the wheel
        // test clicks plainly. A press that reports false, a missing page or a missing warning
        // each end in nullptr.
        if (!press(tab->footWallCard()->adjustButton())) return nullptr;
        auto* foot = pushedPage<KelvarrFootWallPage>();
        AppDialog* warning = visibleAppDialog("paramWarningDialog", 3000);
        if (!foot || !warning || !press(warning->findChild<QPushButton*>("warningGotItButton"))) return nullptr;
        // Waits until no dialog is left, so that the next step starts on the uncovered page.
        return QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000) ? foot : nullptr;
    }
    template <typename Page>
    Page* pushedPage() {
        const bool up = QTest::qWaitFor([&] { return qobject_cast<Page*>(stack->top()) != nullptr; }, 3000);
        return up ? qobject_cast<Page*>(stack->top()) : nullptr;
    }
    bool pageClosed() {
        // The base screen does not count towards the depth, so 0 means that just the tabs are
        // left.
        return QTest::qWaitFor([&] { return stack->depth() == 0; }, 5000);
    }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        r = std::make_unique<ParamPageRig>();
        QVERIFY(r->bench.login());
        SimVehicleSpec v = r->bench.vehicle();
        // Set in the spec before plug(), which hands the spec to the simulated vehicle.
        v.notifyIntervalMs = 1000; // as the demo vehicle sends them
        r->bench.sim->plug(v);
        QVERIFY(r->bench.linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
        setUiLanguage("en", "US");
        openScreen();
    }
    void cleanup() {
        // A save is reported on its own after the page is done, and the reporter is shared by all
        // tests. Waiting for it here keeps a report from running on after the rig is gone.
        QVERIFY(QTest::qWaitFor([] { return parameterChangeReporter().inFlight() == 0; }, 5000));
        window.reset();
        r.reset();
    }

    void motionTabAndItsSave() {
        auto* tab = loadedMotionTab();
        QVERIFY(tab);
        // Every view is made once; the pushes replace none of them.
        const QList<QPointer<QWidget>> widgets = widgetsOf(tab);
        QVERIFY(pushesPass(2));
        // The list includes the hidden views of the tab too. That is why the same list still holds
        // after the change from the warning to the parameters below.
        QVERIFY(sameWidgets(widgets, tab));

        QVERIFY(handPress(tab->warningConfirmButton()));
        QCOMPARE(tab->showing(), MotionParamsPage::Showing::params);
        QVERIFY(handPress(tab->modeButton(1)));
        // With mode 1 the drag below edits the values read back through sport(), and the save is
        // found under a key that starts with sport_.
        QCOMPARE(tab->state().mode(), 1);
        QSlider* brake = tab->card(Param::minAccLinear)->slider();
        QVERIFY(handDrag(brake, 3));
        QCOMPARE(brake->value(), 3);
        QCOMPARE(tab->state().sport()[std::size_t(Param::minAccLinear)], 3.0);
        QVERIFY(sameWidgets(widgets, tab));

        QVERIFY(handPress(tab->saveButton()));
        AppDialog* confirm = visibleAppDialog("motionSaveDialog", 3000);
        QVERIFY(confirm);
        QVERIFY(handPress(confirm->findChild<QPushButton*>("confirmButton")));
        // Both conditions are needed: directly after the press isSaving() may still be false
        // because nothing has begun, and the frame count alone would not tell that the save has
        // ended.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !tab->state().isSaving() && r->bench.sim->dealerFramesWithCmd("save_motion_params").size() == 1;
            },
            5000));
        // The vehicle stores another scale than the slider shows: position 3 arrives as 500.
        QCOMPARE(r->settings("motion")["active"]["sport_min_acc_linear_scale"], Json(500));
        QVERIFY(pushesPass(1));
        QVERIFY(sameWidgets(widgets, tab));
    }

    void reverseTabAndPage() {
        auto* tab = reverseTab();
        QVERIFY(tab);
        const QList<QPointer<QWidget>> widgets = widgetsOf(tab);
        QVERIFY(handPress(tab->card()->adjustButton()));
        auto* page = pushedPage<ReverseSpeedLimitPage>();
        QVERIFY(page);
        const QList<QPointer<QWidget>> pageWidgets = widgetsOf(page);
        QVERIFY(handPress(page->minusButton()));
        QVERIFY(handPress(page->minusButton()));
        QCOMPARE(page->valueBoxText(), QStringLiteral("1.8 km/h"));
        // The slider counts tenths of a km/h, so position 16 is 1.6 km/h.
        QVERIFY(handDrag(page->slider(), 16));
        QCOMPARE(page->valueBoxText(), QStringLiteral("1.6 km/h"));
        QVERIFY(sameWidgets(pageWidgets, page));
        QVERIFY(handPress(page->saveButton()));
        QVERIFY(pageClosed());
        // The vehicle keeps a share of 2.0 km/h and not the speed: 1.6 / 2.0 = 0.8.
        QCOMPARE(r->settings("reverse_speed")["cur_scale"], Json(0.8));
        QVERIFY(QTest::qWaitFor([&] { return tab->card()->badge()->text() == QStringLiteral("1.6 km/h"); }, 2000));
        QVERIFY(pushesPass(1));
        QVERIFY(sameWidgets(widgets, tab));
    }

    void reverseSliderMovedDuringASave() {
        auto* tab = reverseTab();
        QVERIFY(tab);
        QVERIFY(handPress(tab->card()->adjustButton()));
        auto* page = pushedPage<ReverseSpeedLimitPage>();
        QVERIFY(page);
        QVERIFY(handDrag(page->slider(), 13));
        QCOMPARE(page->valueBoxText(), QStringLiteral("1.3 km/h"));
        // The command still reaches the vehicle, but its reply is kept back, so the page stays in
        // its saving state for as long as the test needs. The held count of 1 shows that this
        // point is reached.
        r->bench.sim->holdReplies(kDemoSerial, true);
        QVERIFY(handPress(page->saveButton()));
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        // The controls are off; a hand on them changes nothing.
        QVERIFY(!page->slider()->isEnabled() && !page->minusButton()->isEnabled() && !page->plusButton()->isEnabled());
        QVERIFY(!page->saveButton()->isEnabled());
        // The result is ignored because a push arrives here either way. What counts is that the
        // speed compared below is still 1.3 after the drag, the press and the key, where a working
        // Left key would have changed it.
        handDrag(page->slider(), 11);
        handPress(page->minusButton());
        page->slider()->setFocus();
        QTest::keyClick(page->slider(), Qt::Key_Left);
        QCOMPARE(page->state().current(), 1.3);
        QCOMPARE(page->valueBoxText(), QStringLiteral("1.3 km/h"));
        // Holding ends before the kept reply is released, so that replies to commands that follow
        // the save are not held in turn.
        r->bench.sim->holdReplies(kDemoSerial, false);
        r->bench.sim->releaseHeld(kDemoSerial);
        QVERIFY(pageClosed());

        // What the vehicle holds is what the tab, the log and the event show.
        const Json held = r->settings("reverse_speed")["cur_scale"];
        QCOMPARE(held, Json(0.65));
        // Worked out from what the vehicle holds and not from the page: 0.65 * 2.0 gives "1.3".
        // The badge, the log lines and the event are all compared with this one text.
        const QString kmh = numbertext::fixed(held.get<double>() * 2.0, 1);
        QVERIFY(QTest::qWaitFor([&] { return tab->card()->badge()->text() == kmh + QStringLiteral(" km/h"); }, 2000));
        // Found by exact text, including the scale and the speed, and expected once. A changed
        // wording in the log needs the same change here.
        QCOMPARE(r->logCount(QStringLiteral("[ReverseSpeedLimit] 保存成功: scale=0.65 (") + kmh + QStringLiteral(" km/h)")), 1);
        QCOMPARE(r->logCount(QStringLiteral("[ReverseSpeedLimit] scale 已更新: 0.65 (") + kmh + QStringLiteral(" km/h)")), 1);
        const QList<Json> events = r->queued("dpc_max_reverse_speed_set");
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first()["new_value"], Json(kmh.toDouble()));
        QCOMPARE(events.first()["new_scale"], held);
        QCOMPARE(events.first()["status"], Json(1));
    }

    // A save outlives its page: with the reply held, the back arrow and Esc
    // leave nothing (the page waits for the reply), a rail entry takes the
    // page away at once; either way the tab, the log line and the event end
    // with what the vehicle holds.
    void aSaveOutlivesItsPage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("rail");
        // Three pages with two ways of leaving each make six rows. The page name picks the branch
        // in the test, and reverse stays null for the two smart-passage pages.
        for (const char* page : {"reverse", "foot", "sensitivity"}) {
            QTest::addRow("%s, back and Esc", page) << QString::fromLatin1(page) << false;
            QTest::addRow("%s, rail entry", page) << QString::fromLatin1(page) << true;
        }
    }
    void aSaveOutlivesItsPage() {
        QFETCH(QString, page);
        QFETCH(bool, rail);
        const Translator en(QStringLiteral("en"));
        ReverseSpeedLimitTab* reverse = nullptr;
        KelvarrSettingsPage* kelvarr = nullptr;
        ParamPage* shown = nullptr;
        QPushButton* save = nullptr;
        if (page == QLatin1String("reverse")) {
            reverse = reverseTab();
            QVERIFY(reverse);
            QVERIFY(handPress(reverse->card()->adjustButton()));
            auto* p = pushedPage<ReverseSpeedLimitPage>();
            QVERIFY(p);
            QVERIFY(handDrag(p->slider(), 13));
            shown = p;
            save = p->saveButton();
        } else if (page == QLatin1String("foot")) {
            kelvarr = smartPassageTab();
            QVERIFY(kelvarr);
            auto* p = footPage(kelvarr, [](QWidget* w) { return handPress(w); });
            QVERIFY(p);
            QVERIFY(handDrag(p->slider(), 14));
            shown = p;
            save = p->saveButton();
        } else {
            kelvarr = smartPassageTab();
            QVERIFY(kelvarr);
            QVERIFY(handPress(kelvarr->sensitivityCard()->adjustButton()));
            auto* p = pushedPage<KelvarrSensitivityPage>();
            QVERIFY(p);
            QVERIFY(handPress(p->card(SensitivityLevel::conservative)));
            shown = p;
            save = p->saveButton();
        }
        // shown becomes a dangling pointer once the page is deleted. This one turns null instead
        // and so can tell at the end that the page is really gone.
        QPointer<ParamPage> held(shown);
        r->bench.sim->holdReplies(kDemoSerial, true);
        QVERIFY(handPress(save));
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));

        if (rail) {
            stack->popAll(); // what a rail entry runs
            QCOMPARE(stack->depth(), 0);
            // The page is off the stack but not yet destroyed, so it can still be asked.
            QVERIFY(!shown->isVisible());
            QVERIFY((reverse ? static_cast<QWidget*>(reverse) : kelvarr)->isVisible());
        } else {
            QVERIFY(!shown->backButton()->isEnabled());
            // It looks off too: the arrow drawn faded, not white.
            const QImage arrow = shown->backButton()->grab().toImage();
            // Looks for the brightest pixel of the grabbed button. A white arrow would reach 255,
            // a faded one has to stay below 200, and a failure prints the value measured.
            int brightest = 0;
            for (int y = 0; y < arrow.height(); ++y)
                for (int x = 0; x < arrow.width(); ++x) brightest = std::max(brightest, qGray(arrow.pixel(x, y)));
            QVERIFY2(brightest < 200, qPrintable(QString::number(brightest)));
            handPress(shown->backButton());
            QTest::keyClick(shown, Qt::Key_Escape);
            // Time for a delayed reaction to the press or to Esc. Neither may take the page off
            // the stack or bring up a dialog.
            QTest::qWait(100);
            QVERIFY(stack->top() == shown);
            QVERIFY(!anyAppDialogVisible());
        }
        r->bench.sim->holdReplies(kDemoSerial, false);
        r->bench.sim->releaseHeld(kDemoSerial);
        // After a rail entry the stack is empty already and this passes at once. In the other case
        // the page closes by itself when the released reply arrives, without a further press.
        QVERIFY(pageClosed());
        QVERIFY(QTest::qWaitFor([&] { return held.isNull(); }, 2000));

        // Read back from the vehicle: the tab, the log line and the event say the same.
        if (reverse) {
            const Json scale = r->settings("reverse_speed")["cur_scale"];
            QCOMPARE(scale, Json(0.65));
            QVERIFY(QTest::qWaitFor([&] { return reverse->card()->badge()->text() == QStringLiteral("1.3 km/h"); }, 2000));
            QCOMPARE(r->logCount(QStringLiteral("[ReverseSpeedLimit] 保存成功: scale=0.65 (1.3 km/h)")), 1);
            const QList<Json> events = r->queued("dpc_max_reverse_speed_set");
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first()["new_scale"], scale);
            QCOMPARE(events.first()["status"], Json(1));
        } else if (page == QLatin1String("foot")) {
            QCOMPARE(r->settings("kelvarr")["configured_distance_cm"], Json(14));
            // The expected badge and hint come from a translator of the test's own, and the hint
            // has its {value} placeholder filled with the saved distance.
            QVERIFY(QTest::qWaitFor([&] { return kelvarr->footWallCard()->badge()->text() == en.translate("kelvarrModified"); }, 2000));
            // The reboot hint.
            QCOMPARE(kelvarr->footWallCard()->descriptionText(),
                     en.translate("kelvarrFootWallSubtitlePending").replace(QStringLiteral("{value}"), QStringLiteral("14")));
            // The new distance counts as pending and not yet as the one in force, which is what
            // the hint about the reboot goes with.
            QCOMPARE(kelvarr->state().pendingDistanceCm(), std::optional<qint64>(14));
            QCOMPARE(r->logCount(QStringLiteral("[Kelvarr] 脚部距离保存成功: 14cm")), 1);
            const QList<Json> events = r->queued("dpc_kelvarr_clearance_set");
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first()["new_value"], Json(14));
            QCOMPARE(events.first()["status"], Json(1));
        } else {
            // The vehicle stores the level as a number, here 1, while the event carries it by name
            // as "conservative".
            QCOMPARE(r->settings("kelvarr")["mode"], Json(1));
            QVERIFY(QTest::qWaitFor([&] { return kelvarr->sensitivityCard()->badge()->text() == en.translate("kelvarrSensitivityConservative"); }, 2000));
            QCOMPARE(r->logCount(QStringLiteral("[Kelvarr] 灵敏度保存成功: conservative (protocol=1)")), 1);
            const QList<Json> events = r->queued("dpc_kelvarr_sensitivity_change");
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first()["new_value"], Json("conservative"));
            QCOMPARE(events.first()["status"], Json(1));
        }
    }

    void wheelScrollsPastEverySlider() {
        // Low enough that each page is taller than its view, which wheelCheck() insists on.
        window->resize(1060, 460);
        stack->resize(1060, 460);
        // A widget has the focus only while its window is active, and wheelCheck() tests
        // hasFocus().
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        auto* motion = loadedMotionTab();
        QVERIFY(motion);
        QTest::mouseClick(motion->warningConfirmButton(), Qt::LeftButton);
        QList<QSlider*> sliders;
        for (Param p : {Param::maxAccLinear, Param::minAccLinear, Param::maxAccAngular, Param::minAccAngular})
            sliders << motion->card(p)->slider();
        QString failed = wheelCheck(sliders, motion->saveButton());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        auto* reverse = reverseTab();
        QVERIFY(reverse);
        QTest::mouseClick(reverse->card()->adjustButton(), Qt::LeftButton);
        auto* page = pushedPage<ReverseSpeedLimitPage>();
        QVERIFY(page);
        failed = wheelCheck({page->slider()}, page->saveButton());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Leaves without saving although the wheel has changed the value. The last two checks of
        // this test confirm that no such value was sent.
        page->leave();
        QVERIFY(pageClosed());

        auto* kelvarr = smartPassageTab();
        QVERIFY(kelvarr);
        auto* foot = footPage(kelvarr, [](QWidget* w) {
            QTest::mouseClick(w, Qt::LeftButton);
            return true;
        });
        QVERIFY(foot);
        // The warning dialog was a window of its own and may have taken the activation, which the
        // focus check needs back.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        failed = wheelCheck({foot->slider()}, foot->saveButton());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        foot->leave();
        QVERIFY(pageClosed());
        QVERIFY(r->bench.sim->dealerFramesWithCmd("set_reverse_vel_scale").isEmpty());
        QVERIFY(r->bench.sim->dealerFramesWithCmd("set_foot_extension_distance").isEmpty());
    }

    void smartPassageTabAndPages() {
        auto* tab = smartPassageTab();
        QVERIFY(tab);
        const QList<QPointer<QWidget>> widgets = widgetsOf(tab);

        auto* foot = footPage(tab, [](QWidget* w) { return handPress(w); });
        QVERIFY(foot);
        const QList<QPointer<QWidget>> footWidgets = widgetsOf(foot);
        QVERIFY(handDrag(foot->slider(), 14));
        QCOMPARE(foot->state().current(), 14.0);
        QVERIFY(handPress(foot->resetButton()));
        // Reset puts the distance at 10, away from the 14 just dragged. The drag to 12 afterwards
        // makes the saved value differ from both, so the store shows that the last one was taken.
        QCOMPARE(foot->state().current(), 10.0);
        QVERIFY(handDrag(foot->slider(), 12));
        QVERIFY(sameWidgets(footWidgets, foot));
        QVERIFY(handPress(foot->saveButton()));
        QVERIFY(pageClosed());
        QCOMPARE(r->settings("kelvarr")["configured_distance_cm"], Json(12));

        QVERIFY(handPress(tab->sensitivityCard()->adjustButton()));
        auto* level = pushedPage<KelvarrSensitivityPage>();
        QVERIFY(level);
        const QList<QPointer<QWidget>> levelWidgets = widgetsOf(level);
        QVERIFY(handPress(level->card(SensitivityLevel::conservative)));
        QCOMPARE(level->state().current(), SensitivityLevel::conservative);
        QVERIFY(sameWidgets(levelWidgets, level));
        QVERIFY(handPress(level->saveButton()));
        QVERIFY(pageClosed());
        QCOMPARE(r->settings("kelvarr")["mode"], Json(1));

        // One more push after both saves, then the list from the start of the test is compared
        // again: opening, saving and closing two pages has replaced nothing in the tab below them.
        QVERIFY(pushesPass(1));
        QVERIFY(sameWidgets(widgets, tab));
        QCOMPARE(tab->footWallCard()->badge()->text(), Translator(QStringLiteral("en")).translate("kelvarrModified"));
    }
};

QTEST_MAIN(TestParamTabsLive)
#include "tst_ParamTabsLive.moc"
