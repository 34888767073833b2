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
#include "settings/reverse/ui/ReverseSpeedLimitPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitTab.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

class TestReverseSpeedLimitUi : public QObject {
    Q_OBJECT
    std::unique_ptr<ParamPageRig> r;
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
        QVERIFY(QTest::qWaitFor([&] { return !tab->showsReading(); }, 5000));
    }
    void shoot(const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QTest::qWait(60);
        QVERIFY(window->grab().save(dir + "/reverse-" + name + ".png"));
    }
    ReverseSpeedLimitPage* openPage() {
        QTest::mouseClick(tab->card()->adjustButton(), Qt::LeftButton);
        QTest::qWaitFor([&] { return qobject_cast<ReverseSpeedLimitPage*>(stack->top()) != nullptr; }, 3000);
        return qobject_cast<ReverseSpeedLimitPage*>(stack->top());
    }
    Translator texts() const { return Translator(languageTag(localeProvider().state())); }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        r = std::make_unique<ParamPageRig>();
        QVERIFY(r->linkQuiet());
    }
    void cleanup() {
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
        r->sim->settings(kDemoSerial)->preset("reverse_speed", Json{{"cur_scale", 0.75}});
        openTab();
        QCOMPARE(tab->card()->badge()->text(), QStringLiteral("1.5 km/h"));
        QCOMPARE(tab->card()->badge()->tone(), SettingsBadge::Tone::amber);
        QVERIFY(tab->banner()->isVisibleTo(tab) && !tab->legacyHint()->isVisibleTo(tab));
        QCOMPARE(tab->card()->descriptionText(), texts().translate("reverseSpeedLimitSubtitleActive").replace("{speed}", "1.5"));
        shoot("tab-set-" + language);

        ReverseSpeedLimitPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->headerValueText(), QStringLiteral("1.5"));
        QCOMPARE(page->headerBadge()->text(), texts().translate("reverseSpeedLimitActive"));
        QCOMPARE(page->slider()->value(), 15);
        shoot("page-" + language);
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
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 5000));
        QVERIFY(r->sim->dealerFramesWithCmd("set_reverse_vel_scale").value(0).payload.contains(R"("data":{"scale":1.0})"));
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
        r->sim->setDealerAnswer("get_reverse_vel_scale", SimDealerAnswer::unknownCommand());
        openTab();
        QVERIFY(tab->legacyHint()->isVisibleTo(tab) && !tab->banner()->isVisibleTo(tab));
        QCOMPARE(tab->card()->badge()->text(), texts().translate("reverseSpeedLimitDefault"));
        shoot("tab-old-firmware-" + language);
        QTest::mouseClick(tab->card()->adjustButton(), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(stack->depth(), 0);
    }

    void movingNoticeAndCleanBack() {
        NoticeTimeScale fast(0.2);
        openTab();
        ReverseSpeedLimitPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->headerBadge()->text(), Translator().translate("reverseSpeedLimitDefault"));
        QVERIFY(!page->plusButton()->isEnabled());
        // Moving 1.5 -> 1.4 -> 1.5 is clean: back leaves without a question.
        page->slider()->setValue(14);
        page->slider()->setValue(20);
        QVERIFY(!page->state().isDirty());
        r->sim->setStatus(kDemoSerial, Json{{"speed_ms", 0.4}});
        QVERIFY(QTest::qWaitFor([] { return DealerClient::instance().latestStatus() &&
                                            DealerClient::instance().latestStatus()->speed > 0.3; }, 3000));
        QSignalSpy shown(NoticeHost::of(page), &NoticeHost::shown);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QVERIFY(shown.count() == 1 || shown.wait(2000));
        QCOMPARE(shown.first().at(0).toString(), Translator().translate("deviceMovingWarning").replace("{speed}", "0.4"));
        QVERIFY(r->sim->dealerFramesWithCmd("set_reverse_vel_scale").isEmpty());
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return stack->depth() == 0; }, 2000));
        QVERIFY(!anyAppDialogVisible());
    }
};

QTEST_MAIN(TestReverseSpeedLimitUi)
#include "tst_ReverseSpeedLimitUi.moc"
