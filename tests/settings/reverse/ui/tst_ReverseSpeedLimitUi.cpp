// The reverse speed tab and page on screen against the simulated vehicle: the
// tab's limit, banner and old-firmware hint, the page's header, chips and
// buttons, the moving notice, and the screenshots in Chinese and English.
#include "ParamPageRig.h"
#include "ui/TabTestSetup.h"
#include "ui/NoticeTimeScale.h"
#include "ui/OpenDialogs.h"

#include "app/ui/PageStack.h"
#include "core/ui/AppTheme.h"
#include "settings/common/ui/ParamTabViews.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/common/ui/ValueSlider.h"
#include "settings/reverse/ui/ReverseSpeedLimitPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitTab.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

// Drives the real tab and page widgets against a simulated vehicle and checks both what they show
// and which frames the vehicle received. Each test gets a fresh rig with a quiet link, prepares
// the vehicle's settings or answers, and only then calls openTab(), since the tab reads the limit
// as it opens. openPage() then clicks the tab's adjust button and hands back the page on top of
// the stack. Saving or leaving brings the stack back to depth 0, where the tab alone is left.
class TestReverseSpeedLimitUi : public QObject {
    Q_OBJECT
    std::unique_ptr<ParamPageRig> r;
    // Owns the whole widget tree: the stack is its child and the tab is the stack's base. The two
    // raw pointers below are therefore stale once the window is reset, until openTab() sets them
    // again.
    std::unique_ptr<QWidget> window;
    PageStack* stack = nullptr;
    ReverseSpeedLimitTab* tab = nullptr;

    void openTab() {
        window = std::make_unique<QWidget>();
        window->resize(1060, 760);
        stack = new PageStack(window.get());
        stack->resize(1060, 760);
        tab = new ReverseSpeedLimitTab;
        stack->setBase(tab);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The badge, banner and hint mean something only once the first read has ended, so every
        // test starts from a tab that no longer shows it as running.
        QVERIFY(QTest::qWaitFor([&] { return !tab->showsReading(); }, 5000));
    }
    void shoot(const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        // Gives pending layout and paint events time to run, so that the grab shows the settled
        // state.
        QTest::qWait(60);
        QVERIFY(window->grab().save(dir + "/reverse-" + name + ".png"));
    }
    // Returns null when the page did not come to the top, for instance because the button did
    // nothing. Callers check the pointer before using it.
    ReverseSpeedLimitPage* openPage() {
        QTest::mouseClick(tab->card()->adjustButton(), Qt::LeftButton);
        CHECK_WAITED(QTest::qWaitFor([&] { return qobject_cast<ReverseSpeedLimitPage*>(stack->top()) != nullptr; }, 3000));
        return qobject_cast<ReverseSpeedLimitPage*>(stack->top());
    }
    void resizeTo(int width) {
        window->resize(width, 760);
        // The stack was sized by hand in openTab(), so it is resized along with the window here.
        // Events run afterwards because the chips' positions are measured right after this call.
        stack->resize(width, 760);
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }
    // The chips' places in the gear card, in the table's order.
    QList<QRect> chipPlaces(ReverseSpeedLimitPage* page) {
        QWidget* card = page->findChild<QWidget*>("gearCard");
        QList<QRect> out;
        // Positions are mapped into the card's own coordinates, so they can be compared with each
        // other and with the card's rect even if a chip sits in a nested widget.
        for (QLabel* chip : card->findChildren<QLabel*>("gearChip"))
            out << QRect(chip->mapTo(card, QPoint(0, 0)), chip->size());
        return out;
    }
    // Built anew on each call from the current locale, so the expected texts follow the language
    // that setUiLanguage() chose for the row.
    Translator texts() const { return Translator(languageTag(localeProvider().state())); }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        r = std::make_unique<ParamPageRig>();
        QVERIFY(r->linkQuiet());
    }
    void cleanup() {
        // The widgets go before the rig, so none of them is left running while the link and the
        // simulated vehicle are torn down.
        window.reset();
        r.reset();
    }

    void setLimitAndPage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    void setLimitAndPage() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        setUiLanguage(language, country);
        // Set before the tab opens so that its first read finds it. 0.75 of the full 2.0 km/h is
        // the 1.5 km/h expected below.
        r->bench.sim->settings(kDemoSerial)->preset("reverse_speed", Json{{"cur_scale", 0.75}});
        openTab();
        QCOMPARE(tab->card()->badge()->text(), QStringLiteral("1.5 km/h"));
        QCOMPARE(tab->card()->badge()->tone(), SettingsBadge::Tone::amber);
        QVERIFY(tab->banner()->isVisibleTo(tab) && !tab->legacyHint()->isVisibleTo(tab));
        QCOMPARE(tab->card()->descriptionText(), texts().translate("reverseSpeedLimitSubtitleActive").replace("{speed}", "1.5"));
        shoot("tab-set-" + language);
        // The description wraps rather than widening the tab.
        auto* desc = tab->findChild<QLabel*>("tabDescription");
        // A label that doesn't wrap needs at least the full width of its text. A smaller minimum
        // shows that it can break the line.
        QVERIFY(desc->minimumSizeHint().width() < desc->fontMetrics().horizontalAdvance(desc->text()));

        ReverseSpeedLimitPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->headerValueText(), QStringLiteral("1.5"));
        QCOMPARE(page->headerBadge()->text(), texts().translate("reverseSpeedLimitActive"));
        QVERIFY(page->headerBadge()->height() >= 2 * 9 && tab->card()->badge()->height() >= 2 * 9);
        // The slider counts in tenths of a km/h, so 15 stands for 1.5.
        QCOMPARE(page->slider()->value(), 15);
        // Its value label rides over the handle.
        const QRect handle = page->valueSlider()->handleRect();
        const QRect label = page->valueSlider()->valueLabel()->geometry();
        QCOMPARE(page->valueSlider()->valueLabel()->text(), QStringLiteral("1.5 km/h"));
        QVERIFY(label.left() <= handle.center().x() && handle.center().x() <= label.right());
        // The handle's rect is relative to the slider, so the slider's own y is added before
        // comparing it with the label. The label must end above the handle.
        QVERIFY(label.bottom() < page->slider()->y() + handle.top());
        shoot("page-" + language);
        // The gear chips wrap as the width requires, in the table's order.
        for (int width : {380, 560, 1060}) {
            resizeTo(width);
            const QList<QRect> chips = chipPlaces(page);
            QCOMPARE(chips.size(), 6);
            int rows = 1;
            for (int i = 1; i < chips.size(); ++i) {
                // A chip either starts lower than the one before it, which counts as a new row, or
                // must lie fully to its right. Together with the check that a new row begins below
                // the previous chip, this rules out overlaps and a changed order.
                const bool newRow = chips[i].top() > chips[i - 1].top();
                QVERIFY2(newRow || chips[i].left() > chips[i - 1].right(), qPrintable(QString::number(i)));
                if (newRow) {
                    ++rows;
                    QVERIFY(chips[i].top() > chips[i - 1].bottom());
                }
            }
            const QRect card = page->findChild<QWidget*>("gearCard")->rect();
            for (const QRect& c : chips) {
                QVERIFY(card.contains(c));
                QVERIFY(c.height() >= 2 * 10); // round ends: Qt squares corners past half the height
            }
            // The widest window must hold all six chips in one row and the narrowest needs three
            // or more. The width between them is only checked for order and fit.
            if (width == 1060) QCOMPARE(rows, 1);
            if (width == 380) QVERIFY(rows >= 3);
            shoot(QStringLiteral("page-%1-%2").arg(language).arg(width));
        }
        resizeTo(1060);
        // From 1.5 in steps of 0.1, five clicks reach 2.0. The sixth must change nothing.
        QTest::mouseClick(page->plusButton(), Qt::LeftButton);
        QTest::mouseClick(page->plusButton(), Qt::LeftButton);
        QTest::mouseClick(page->plusButton(), Qt::LeftButton);
        QTest::mouseClick(page->plusButton(), Qt::LeftButton);
        QTest::mouseClick(page->plusButton(), Qt::LeftButton);
        QTest::mouseClick(page->plusButton(), Qt::LeftButton); // stops at 2.0
        QCOMPARE(page->valueBoxText(), QStringLiteral("2.0 km/h"));
        QVERIFY(!page->plusButton()->isEnabled());
        QCOMPARE(page->chipTexts(), QStringList({"L6  2.00 km/h", "L5  2.00 km/h", "L4  1.68 km/h", "L3  1.34 km/h",
                                                 "L2  1.00 km/h", "L1  0.68 km/h"}));
        QCOMPARE(page->headerBadge()->text(), texts().translate("reverseSpeedLimitModified"));
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // Saving closes the page by itself. Depth 0 means that only the tab is left.
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 5000));
        // The raw payload is searched because the text must be 1.0, which a comparison of parsed
        // numbers could not tell from 1. If no frame was sent, value(0) yields an empty one and
        // the check fails instead of reading past the list.
        QVERIFY(r->bench.sim->dealerFramesWithCmd("set_reverse_vel_scale")
                    .value(0)
                    .payload.contains(R"("data":{"scale":1.0})"));
        // The tab catches up with the saved limit some time after the page has closed, hence the
        // retrying compare. The full 2.0 km/h counts as no limit: grey badge, no banner.
        QTRY_COMPARE(tab->card()->badge()->tone(), SettingsBadge::Tone::grey);
        QVERIFY(!tab->banner()->isVisibleTo(tab));
    }

    void oldFirmware_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    void oldFirmware() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        setUiLanguage(language, country);
        // Must be in place before openTab(), because the tab decides on its old-firmware hint from
        // the answer to its first read.
        r->bench.sim->setDealerAnswer("get_reverse_vel_scale", SimDealerAnswer::unknownCommand());
        openTab();
        QVERIFY(tab->legacyHint()->isVisibleTo(tab) && !tab->banner()->isVisibleTo(tab));
        QCOMPARE(tab->card()->badge()->text(), texts().translate("reverseSpeedLimitDefault"));
        shoot("tab-old-firmware-" + language);
        QTest::mouseClick(tab->card()->adjustButton(), Qt::LeftButton);
        // No signal announces that a click did nothing, so the test allows 100 ms for a page to
        // open and then checks that none did.
        QTest::qWait(100);
        QCOMPARE(stack->depth(), 0);
    }

    void movingNoticeAndCleanBack() {
        NoticeTimeScale fast(0.2);
        openTab();
        ReverseSpeedLimitPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->headerBadge()->text(), Translator().translate("reverseSpeedLimitDefault"));
        // Nothing was preset, so the page starts at the maximum of 2.0 km/h and can't go higher.
        QVERIFY(!page->plusButton()->isEnabled());
        // Moving 1.5 -> 1.4 -> 1.5 is clean: back leaves without a question.
        page->slider()->setValue(14);
        // Back at the start value 20, that is 2.0 km/h, the page is clean again: dirty means that
        // the value differs from the start, not that the slider was touched.
        page->slider()->setValue(20);
        QVERIFY(!page->state().isDirty());
        r->bench.sim->setStatus(kDemoSerial, Json{{"speed_ms", 0.4}});
        // The save must find the vehicle moving, so the test first waits until the client holds
        // the new speed. Before the first status there is nothing to read, hence the check ahead
        // of the dereference.
        QVERIFY(QTest::qWaitFor([] { return DealerClient::instance().latestStatus() &&
                                            DealerClient::instance().latestStatus()->speed > 0.3; }, 3000));
        // The spy exists before the click, since the notice may appear during the click itself.
        // The count covers that case and wait() covers a later one.
        QSignalSpy shown(NoticeHost::of(page), &NoticeHost::shown);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QVERIFY(shown.count() == 1 || shown.wait(2000));
        QCOMPARE(shown.first().at(0).toString(), Translator().translate("deviceMovingWarning").replace("{speed}", "0.4"));
        // The warning replaces the save: no command has reached the vehicle, and the page is still
        // open for the Escape below.
        QVERIFY(r->bench.sim->dealerFramesWithCmd("set_reverse_vel_scale").isEmpty());
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 2000));
        QVERIFY(!anyAppDialogVisible());
    }
};

QTEST_MAIN(TestReverseSpeedLimitUi)
#include "tst_ReverseSpeedLimitUi.moc"
