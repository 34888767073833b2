// The smart-passage tab on screen against the simulated vehicle: its views and
// badges, the two pages pushed over it with their dialogs (warning, tips,
// unsaved changes), the link loss, and the screenshots in Chinese and English.
#include "ParamPageRig.h"
#include "ui/TabTestSetup.h"
#include "ui/NoticeTimeScale.h"
#include "ui/OpenDialogs.h"

#include "app/ui/PageStack.h"
#include "core/ui/AppTheme.h"
#include "settings/common/ui/ParamPageElements.h"
#include "settings/common/ui/ParamTabViews.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/common/ui/ValueSlider.h"
#include "settings/kelvarr/ui/KelvarrFootWallPage.h"
#include "settings/kelvarr/ui/KelvarrSensitivityPage.h"
#include "settings/kelvarr/ui/KelvarrSettingsPage.h"
#include "settings/kelvarr/ui/SensitivityOptionCard.h"

#include <QApplication>
#include <QVariantAnimation>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

// Each case runs on its own rig and window. A case sets the language or a prepared vehicle answer
// first and calls openTab() afterwards, because the tab reads the vehicle and builds its texts on
// opening.
class TestKelvarrSettingsUi : public QObject {
    Q_OBJECT
    std::unique_ptr<ParamPageRig> r;
    std::unique_ptr<QWidget> window;
    // The stack is a child of the window and is destroyed with it. These raw pointers are not
    // cleared in cleanup(), so a case may use them only after its own openTab().
    PageStack* stack = nullptr;
    KelvarrSettingsPage* tab = nullptr;

    // Returns once the tab has left its loading view, which can mean the settings or the error
    // view. The caller checks which one it got.
    void openTab() {
        window = std::make_unique<QWidget>();
        window->resize(1060, 760);
        stack = new PageStack(window.get());
        stack->resize(1060, 760);
        tab = new KelvarrSettingsPage;
        stack->setBase(tab);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(QTest::qWaitFor([&] { return tab->showing() != KelvarrSettingsPage::Showing::loading; }, 5000));
    }
    // The path is built from DRAVENLY_BUILD_DIR, so that variable has to be set for the run. The
    // name must be unique among the cases, as a later shot with the same name overwrites the
    // earlier one.
    void shoot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        // qWait runs the event loop, so pending layout and paint events are handled before the
        // grab.
        QTest::qWait(60);
        QVERIFY(w->grab().save(dir + "/kelvarr-" + name + ".png"));
    }
    // The window with the dialogs over it, as the technician sees it.
    void shootWithDialog(AppDialog* d, const QString& name) {
        // The dialog is a window of its own and is missing from the grab of the main window. The
        // picture is therefore put together by hand: the window, a black veil of alpha 90 out of
        // 255 (about 35 percent), then the dialog in the centre. A dialog 400 wide in a shot 1060
        // wide starts at x = 330.
        QTest::qWait(60);
        QPixmap shot = window->grab();
        QPainter p(&shot);
        p.fillRect(shot.rect(), QColor(0, 0, 0, 90));
        const QPixmap dialog = d->grab();
        p.drawPixmap((shot.width() - dialog.width()) / 2, (shot.height() - dialog.height()) / 2, dialog);
        // The painter has to let go of the pixmap before it is saved.
        p.end();
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + "/kelvarr-" + name + ".png"));
    }
    // The warning's four lines: each as tall as its text, the same gap between each two.
    static void checkEvenLines(AppDialog* d) {
        // The gaps below are taken between neighbours in this list, so the labels must be found in
        // their order from top to bottom.
        const QList<QLabel*> lines = d->findChildren<QLabel*>("warningLine");
        QCOMPARE(lines.size(), 4);
        QList<int> gaps;
        for (int i = 0; i < lines.size(); ++i) {
            // heightForWidth gives the height the wrapped text needs at the label's actual width.
            // A taller label would add hidden space to the visible gap, a shorter one would cut
            // the text.
            QCOMPARE(lines[i]->height(), lines[i]->heightForWidth(lines[i]->width()));
            if (i > 0) gaps << lines[i]->y() - (lines[i - 1]->y() + lines[i - 1]->height());
        }
        // Four lines leave three gaps, compared with three copies of the first. With a line at y 0
        // and height 20 and the next at y 28, the gap is 8, and the other two must be 8 as well.
        QCOMPARE(gaps, QList<int>(3, gaps.first()));
    }
    // The value label sits over the handle, above the slider.
    static void checkLabelOverHandle(ValueSlider* s) {
        const QRect handle = s->handleRect();
        const QRect label = s->valueLabel()->geometry();
        // The label has to span the handle's centre but need not be centred on it, which leaves
        // room to keep it inside the widget at the ends of the track.
        QVERIFY2(label.left() <= handle.center().x() && handle.center().x() <= label.right(),
                 qPrintable(QStringLiteral("handle %1, label %2-%3").arg(handle.center().x()).arg(label.left()).arg(label.right())));
        // The handle's top is measured within the slider, so the slider's own y is added before
        // comparing it with the label.
        QVERIFY(label.bottom() < s->slider()->y() + handle.top());
        QVERIFY(s->rect().contains(label));
    }
    template <typename Page>
    Page* pushedPage() {
        // QVERIFY contains a bare return and cannot stand in a function that returns a value,
        // hence the other macro. If the page does not come to the top within 3 seconds the result
        // is null, so callers test the pointer.
        CHECK_WAITED(QTest::qWaitFor([&] { return qobject_cast<Page*>(stack->top()) != nullptr; }, 3000));
        return qobject_cast<Page*>(stack->top());
    }
    // Opens the page by the card's button, as a user would. With acknowledge set it also answers
    // the opening warning and waits until no dialog is visible, so the page is ready for clicks
    // and keys. Otherwise the warning stays up for the caller. The result is null if the page did
    // not open.
    KelvarrFootWallPage* openFootPage(bool acknowledge = true) {
        QTest::mouseClick(tab->footWallCard()->adjustButton(), Qt::LeftButton);
        auto* page = pushedPage<KelvarrFootWallPage>();
        if (page && acknowledge) {
            AppDialog* d = visibleAppDialog("paramWarningDialog", 3000);
            if (d) QTest::mouseClick(d->findChild<QPushButton*>("warningGotItButton"), Qt::LeftButton);
            CHECK_WAITED(QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000));
        }
        return page;
    }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        // The cases compare the full list of sent commands, so a new rig is made for each of them
        // and nothing sent earlier is counted.
        r = std::make_unique<ParamPageRig>();
        QVERIFY(r->linkQuiet());
    }
    void cleanup() {
        // The window goes first, so that no page outlives the rig it works against.
        window.reset();
        r.reset();
    }

    void tabAndFootPageInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    void tabAndFootPageInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        // Set before the tab is built, so its widgets get their texts in this language.
        setUiLanguage(language, country);
        openTab();
        QCOMPARE(tab->showing(), KelvarrSettingsPage::Showing::settings);
        QCOMPARE(tab->footWallCard()->badge()->tone(), SettingsBadge::Tone::grey);
        QCOMPARE(tab->sensitivityCard()->badge()->tone(), SettingsBadge::Tone::grey);
        // The expected text is translated with the current locale, so the same check serves both
        // rows.
        QCOMPARE(tab->bannerText(), Translator(languageTag(localeProvider().state())).translate("kelvarrBannerDefault"));
        shoot(window.get(), "tab-default-" + language);
        // The description wraps rather than widening the tab.
        for (const char* name : {"tabDescription", "bannerText"}) {
            // A label that did not wrap would ask for at least the width of its whole text on one
            // line and push the tab wider.
            auto* l = tab->findChild<QLabel*>(name);
            QVERIFY(l->minimumSizeHint().width() < l->fontMetrics().horizontalAdvance(l->text()));
        }

        // The page with its warning at the opening.
        QTest::mouseClick(tab->footWallCard()->adjustButton(), Qt::LeftButton);
        auto* page = pushedPage<KelvarrFootWallPage>();
        QVERIFY(page);
        AppDialog* warning = visibleAppDialog("paramWarningDialog", 3000);
        QVERIFY(warning);
        // A click beside the warning must not dismiss it; it has to be answered by a button.
        QVERIFY(!warning->closesOnOutsideClick());
        checkEvenLines(warning);
        shootWithDialog(warning, "foot-warning-" + language);
        QTest::mouseClick(warning->findChild<QPushButton*>("warningGotItButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000));
        // The vehicle still has its default distance of 10, so the badge shows the default tone
        // and there is nothing to reset.
        QCOMPARE(page->badge()->tone(), SettingsBadge::Tone::defaultGreen);
        QVERIFY(!page->resetButton()->isEnabled());
        int lastLeft = -1;
        // The values go down from one end of the track through the middle to the other, so the
        // label's x must shrink at each step. The -1 above marks that the first value has no
        // predecessor to compare with.
        for (int value : {20, 10, 0}) {
            page->slider()->setValue(value);
            QCOMPARE(page->sliderLabelText(), QString::number(value) + " " + Translator(languageTag(localeProvider().state())).translate("paramGearLabel"));
            checkLabelOverHandle(page->valueSlider());
            const int left = page->valueSlider()->valueLabel()->x();
            QVERIFY(lastLeft < 0 || left < lastLeft); // it follows the handle
            lastLeft = left;
        }
        // The loop ended on 0, which differs from the default 10, so the badge turns amber before
        // anything is saved.
        QCOMPARE(page->badge()->tone(), SettingsBadge::Tone::amber);
        QCOMPARE(page->lengthText(), Translator(languageTag(localeProvider().state())).translate("kelvarrFootWallExtensionLength").replace("{value}", "0"));
        shoot(window.get(), "foot-page-" + language);

        // The tips, with the diagram.
        QTest::mouseClick(page->tipsButton(), Qt::LeftButton);
        AppDialog* tips = visibleAppDialog("footWallTipsDialog", 3000);
        QVERIFY(tips);
        QVERIFY(tips->findChild<QLabel*>("diagram"));
        QVERIFY(tips->closesOnOutsideClick());
        shootWithDialog(tips, "tips-" + language);
        QTest::mouseClick(tips->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000));

        // Saved: the tab marks it pending.
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // A depth of 0 means that the pushed page is gone and the base tab is on top again. A
        // successful save closes the page by itself.
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 5000));
        QCOMPARE(r->sent("set_foot_extension_distance"), QStringList{R"({"distance_cm":0})"});
        // Retried, as the tab may update its badge after the page has closed. The vehicle answers
        // the old 10 until it reboots, so the card relies on the pending note checked next, which
        // ties the saved 0 to the serial number.
        QTRY_COMPARE(tab->footWallCard()->badge()->tone(), SettingsBadge::Tone::amber);
        QCOMPARE(r->bench.prefs->getString("kelvarr_foot_wall_pending"),
                 std::optional<QString>(R"({"sn":"ZUV-DEMO000001A1B2","distance_cm":0})"));
        QCOMPARE(tab->bannerText(), Translator(languageTag(localeProvider().state())).translate("kelvarrBannerCustomized"));
        shoot(window.get(), "tab-pending-" + language);
        r->bench.prefs->remove("kelvarr_foot_wall_pending");
    }

    void warningAtEveryOpeningAndCancel() {
        openTab();
        // Three rounds show that the warning is not remembered as seen, not even after it was
        // cancelled. Cancel closes both the dialog and the page under it, and no set command is
        // sent.
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(tab->footWallCard()->adjustButton(), Qt::LeftButton);
            QVERIFY(pushedPage<KelvarrFootWallPage>());
            AppDialog* d = visibleAppDialog("paramWarningDialog", 3000);
            QVERIFY(d);
            QTest::mouseClick(d->findChild<QPushButton*>("warningCancelButton"), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0 && !anyAppDialogVisible(); }, 3000));
        }
        QVERIFY(r->sent("set_foot_extension_distance").isEmpty());
        QCOMPARE(tab->footWallCard()->badge()->tone(), SettingsBadge::Tone::grey);
    }

    void escapeLeavesTheTwoDialogsOpen() {
        openTab();
        QTest::mouseClick(tab->footWallCard()->adjustButton(), Qt::LeftButton);
        auto* page = pushedPage<KelvarrFootWallPage>();
        QVERIFY(page);
        // Esc where the keyboard is, and a close from the window's frame: neither is a way out.
        const auto tryToDismiss = [](AppDialog* d) {
            // Esc goes first to the widget with the focus, which may handle the key itself, and
            // then to the dialog directly. close() returns false when the dialog refuses, so true
            // from this helper means it stayed open.
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Escape);
            QTest::keyClick(d, Qt::Key_Escape);
            return !d->close();
        };
        AppDialog* warning = visibleAppDialog("paramWarningDialog", 3000);
        QVERIFY(warning);
        QVERIFY(tryToDismiss(warning));
        // Gives a close that was merely queued the time to happen before visibility is checked.
        QTest::qWait(100);
        QVERIFY(warning->isVisible());
        QCOMPARE(stack->top(), page);
        QTest::mouseClick(warning->findChild<QPushButton*>("warningGotItButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000));
        QCOMPARE(stack->top(), page);

        // 13 differs from the vehicle's 10, so the page has unsaved changes and the back button
        // asks instead of leaving.
        page->slider()->setValue(13);
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        AppDialog* unsaved = visibleAppDialog("paramUnsavedDialog", 3000);
        QVERIFY(unsaved);
        QVERIFY(tryToDismiss(unsaved));
        QTest::qWait(100);
        QVERIFY(unsaved->isVisible());
        QCOMPARE(stack->top(), page);
        // The refused dismissals must not touch the edit: the value is still 13 and nothing was
        // sent, neither here nor after the discard below.
        QCOMPARE(page->state().current(), 13.0);
        QVERIFY(r->sent("set_foot_extension_distance").isEmpty());
        QTest::mouseClick(unsaved->findChild<QPushButton*>("discardButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0 && !anyAppDialogVisible(); }, 2000));
        QVERIFY(r->sent("set_foot_extension_distance").isEmpty());
    }

    void tipsPlaceholderWithoutTheImage() {
        // Put in place before the page is opened, so the dialog finds no image under its path and
        // has to show the placeholder instead of the diagram.
        ValueOverride<QString> missing(KelvarrFootWallPage::diagramPath(), QStringLiteral(":/images/none.png"));
        openTab();
        KelvarrFootWallPage* page = openFootPage();
        QVERIFY(page);
        QTest::mouseClick(page->tipsButton(), Qt::LeftButton);
        AppDialog* tips = visibleAppDialog("footWallTipsDialog", 3000);
        QVERIFY(tips);
        QVERIFY(tips->findChild<QLabel*>("diagramPlaceholder"));
        QVERIFY(!tips->findChild<QLabel*>("diagram"));
        tips->reject();
    }

    void leaveChecksOnScreen() {
        NoticeTimeScale fast(0.2);
        openTab();
        // Clean: Esc leaves at once.
        KelvarrFootWallPage* page = openFootPage();
        QVERIFY(page);
        // The slider was not moved, so Esc closes the page without asking. On the dirty page
        // further down the same exit through the back button brings up the question.
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 2000));
        QVERIFY(!anyAppDialogVisible());

        // Dirty: the question, not closed by an outside click; refused save stays.
        page = openFootPage();
        page->slider()->setValue(13);
        // The vehicle refuses the next set command once, with the code it also uses for a stray
        // value. This has to be in place before the save is clicked.
        SimDealerAnswer refused;
        refused.code = 3;
        refused.times = 1;
        r->bench.sim->setDealerAnswer("set_foot_extension_distance", refused);
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        AppDialog* d = visibleAppDialog("paramUnsavedDialog", 3000);
        QVERIFY(d);
        QVERIFY(!d->closesOnOutsideClick());
        auto* title = d->findChild<LineLimitedLabel*>("unsavedTitle");
        QVERIFY(title && title->wordWrap());
        // The spy is attached before the click so that the notice cannot be missed.
        QSignalSpy shown(NoticeHost::of(page), &NoticeHost::shown);
        QTest::mouseClick(d->findChild<QPushButton*>("saveAndLeaveButton"), Qt::LeftButton);
        // The notice may already have come during the click. wait() counts only later signals, so
        // the count is looked at first.
        QVERIFY(shown.count() == 1 || shown.wait(3000));
        QCOMPARE(shown.first().at(0).toString(), Translator().translate("paramSaveFailed"));
        // The signal carries the full 4000 although the time scale of 0.2 is in force.
        QCOMPARE(shown.first().at(2).toInt(), 4000);
        QCOMPARE(stack->top(), page);
        // A refused save keeps the edit and leaves the button enabled, so the user can try again.
        QVERIFY(page->state().isDirty() && page->saveButton()->isEnabled());
        // Asked again; discard sends nothing more.
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        d = visibleAppDialog("paramUnsavedDialog", 3000);
        QVERIFY(d);
        QTest::mouseClick(d->findChild<QPushButton*>("discardButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 2000));
        // The one command is the refused attempt; refused commands are recorded too, and the
        // discard added none.
        QCOMPARE(r->sent("set_foot_extension_distance").size(), 1);
    }

    // The extra English line on the cards belongs to zh with CN alone. The zh_HK row shows that
    // the country counts and not just the language.
    void sensitivityPage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("englishLine");
        QTest::newRow("zh") << "zh" << "CN" << true;
        QTest::newRow("zh_HK") << "zh" << "HK" << false;
        QTest::newRow("en") << "en" << "US" << false;
    }
    void sensitivityPage() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        QFETCH(bool, englishLine);
        setUiLanguage(language, country);
        openTab();
        QTest::mouseClick(tab->sensitivityCard()->adjustButton(), Qt::LeftButton);
        auto* page = pushedPage<KelvarrSensitivityPage>();
        QVERIFY(page);
        QVERIFY(!anyAppDialogVisible()); // no warning on this page
        // isVisibleTo asks whether the line would show if the page did, so the result does not
        // depend on the state of the window around it.
        for (SensitivityLevel l : {SensitivityLevel::aggressive, SensitivityLevel::standard, SensitivityLevel::conservative})
            QCOMPARE(page->card(l)->englishLine()->isVisibleTo(page), englishLine);
        // Kept for later: after another card is picked, the header must still show this text until
        // the choice is saved.
        const QString standard = page->headerLevelText();
        SensitivityOptionCard* chosen = page->card(SensitivityLevel::aggressive);
        SensitivityOptionCard* left = page->card(SensitivityLevel::standard);
        // Built off screen: the opening selection shows its look at once.
        QCOMPARE(left->selectionProgress(), 1.0);
        QCOMPARE(chosen->selectionProgress(), 0.0);
        const QColor selectedBorder = left->borderColor(), plainBorder = chosen->borderColor();
        const QColor selectedName = left->nameColor(), plainName = chosen->nameColor();
        QVERIFY(selectedBorder != plainBorder && selectedName != plainName);
        QTest::mouseClick(chosen, Qt::LeftButton);
        QVERIFY(chosen->isSelected() && !left->isSelected());
        // On screen the change fades over 180 ms into the same two looks.
        for (SensitivityOptionCard* c : {chosen, left}) {
            QCOMPARE(c->selectionAnimation()->duration(), 180);
            QCOMPARE(c->selectionAnimation()->easingCurve().type(), QEasingCurve::InOutQuad);
            QCOMPARE(c->selectionAnimation()->endValue().toReal(), c == chosen ? 1.0 : 0.0);
        }
        // The selection itself changed at the click, but the colours reach their final values only
        // when the fade is over, so the checks wait for both cards.
        QTRY_COMPARE(chosen->selectionProgress(), 1.0);
        QTRY_COMPARE(left->selectionProgress(), 0.0);
        QCOMPARE(chosen->borderColor(), selectedBorder);
        QCOMPARE(chosen->nameColor(), selectedName);
        QCOMPARE(left->borderColor(), plainBorder);
        QCOMPARE(left->nameColor(), plainName);
        QCOMPARE(page->headerLevelText(), standard); // the saved level
        QCOMPARE(page->card(SensitivityLevel::standard)->defaultBadge()->tone(), SettingsBadge::Tone::plainGrey);
        // The file name holds the language alone, so the zh_HK row would overwrite the zh picture.
        if (country != "HK") shoot(window.get(), "sensitivity-" + language);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 5000));
        // The aggressive level is sent as mode 2, and in a single command, although the vehicle
        // opened at mode 0 with the standard card selected.
        QCOMPARE(r->sent("set_safety_mode"), QStringList{R"({"mode":2})"});
        // The tab is updated after the page closes, hence the retry. Any level other than the
        // default turns the badge amber, and its text names the level.
        QTRY_COMPARE(tab->sensitivityCard()->badge()->tone(), SettingsBadge::Tone::amber);
        QCOMPARE(tab->sensitivityCard()->badge()->text(),
                 Translator(languageTag(localeProvider().state())).translate("kelvarrSensitivityAggressive"));
    }

    void readFailedViewAndRetry() {
        // Prepared before openTab(), since the tab reads the distance while it opens. The answer
        // fails once, so the retry below gets the real value and reaches the settings view.
        SimDealerAnswer a;
        a.code = 4;
        a.msg = QStringLiteral("<b>no</b>");
        a.times = 1;
        r->bench.sim->setDealerAnswer("get_foot_extension_distance", a);
        openTab();
        QCOMPARE(tab->showing(), KelvarrSettingsPage::Showing::error);
        // The vehicle's message is kept as it came, with its tags as plain characters, behind the
        // name of the failed command and the code.
        QCOMPARE(tab->errorText(), QStringLiteral("Exception: get_foot_extension_distance 失败: code=4 <b>no</b>"));
        QTest::mouseClick(tab->retryButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return tab->showing() == KelvarrSettingsPage::Showing::settings; }, 5000));
    }

    void linkLossClosesThePageAndLeavesItsDialog() {
        openTab();
        QTest::mouseClick(tab->footWallCard()->adjustButton(), Qt::LeftButton);
        QVERIFY(pushedPage<KelvarrFootWallPage>());
        AppDialog* d = visibleAppDialog("paramWarningDialog", 3000);
        QVERIFY(d);
        // The link is cut while the warning is still open over the page. The page closes on its
        // own and logs this once.
        r->bench.unlink();
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 2000));
        QCOMPARE(r->logCount("[INFO] [KelvarrFootWallPage] 设备断连，自动返回"), 1);
        QVERIFY(d->isVisible());
        // The dialog stays behind without its page, and its button must still close it.
        QTest::mouseClick(d->findChild<QPushButton*>("warningCancelButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000));
    }
};

// Widgets and screenshots need a QApplication, which this macro creates when widgets are in use.
QTEST_MAIN(TestKelvarrSettingsUi)
#include "tst_KelvarrSettingsUi.moc"
