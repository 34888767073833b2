// The fault tab's widgets over a real link to the simulated vehicle: its
// sub-tabs and when their views are made, the panels of a diagnosis, the
// history's chips and filter, and (with DRAVENLY_GRAB_DIR) pictures of them in
// Chinese and English.
#include "DeviceLinkRig.h"

#include "core/ui/Icons.h"
#include "diagnostics/FaultDiagnosisReporter.h"
#include "diagnostics/ui/FaultDetectionPage.h"
#include "diagnostics/ui/FaultDiagnosisView.h"
#include "diagnostics/ui/FaultHistoryView.h"
#include "diagnostics/ui/FaultLevelBadge.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

using Panel = FaultDiagnosisViewState::Panel;

namespace {
Json record(qint64 code, qint64 start, qint64 end, qint64 count = 1) {
    return Json{{"error_code", code}, {"start_time", start}, {"end_time", end}, {"count", count}};
}
QStringList texts(QWidget* root, const QString& name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(name)) out << l->text();
    for (QPushButton* b : root->findChildren<QPushButton*>(name)) out << b->text();
    return out;
}
} // namespace

class TestFaultDetectionPage : public QObject {
    Q_OBJECT
    std::unique_ptr<DeviceLinkRig> rig;
    std::unique_ptr<FaultDetectionPage> page;
    QString grabDir;
    QString lang = QStringLiteral("zh");

    SimVehicleSpec* vehicle() { return rig->sim->vehicleSpec(kDemoSerial); }
    void showPage() {
        page = std::make_unique<FaultDetectionPage>(kDemoSerial);
        page->resize(900, 640);
        page->show();
    }
    FaultDiagnosisView* diagnosis() { return page->diagnosisView(); }
    void click(const QString& name) {
        // Several panels carry a button of that name: the shown one counts, and a panel
        // built a moment ago shows its children only on the next turn of the event loop.
        const auto shown = [&]() -> QPushButton* {
            for (QPushButton* c : page->findChildren<QPushButton*>(name))
                if (c->isVisible()) return c;
            return nullptr;
        };
        QTRY_VERIFY2(shown(), qPrintable(name));
        QPushButton* b = shown();
        b->click();
    }
    void grab(const QString& name) {
        if (grabDir.isEmpty()) return;
        QTest::qWait(120);
        const QString path = grabDir + QLatin1Char('/') + QStringLiteral("fault_") + name + QLatin1Char('_') + lang + QStringLiteral(".png");
        QVERIFY2(page->grab().save(path), qPrintable(path));
    }
    bool panelBecomes(Panel p) {
        return QTest::qWaitFor([&] { return diagnosis()->shownPanel() == p; }, 8000);
    }
    void setLanguage(const QString& l) {
        lang = l;
        rig->setLanguage(l, l == QLatin1String("zh") ? QStringLiteral("CN") : QStringLiteral("US"));
    }

private slots:
    void initTestCase() {
        grabDir = qEnvironmentVariable("DRAVENLY_GRAB_DIR");
        if (!grabDir.isEmpty()) QDir().mkpath(grabDir);
    }
    void init() {
        rig = std::make_unique<DeviceLinkRig>();
        QVERIFY(rig->login());
        SimVehicleSpec v = rig->vehicle();
        v.notifyIntervalMs = 0;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        v.activeFaults = Json::parse(R"([{"code":24,"timestamp":0},{"code":999},{"code":60,"timestamp":1741309502000},{"code":10,"timestamp":1741309502000}])");
        v.faultHistory = Json::array({record(24, now - 720, 0), record(30, now - 90000, now - 89000, 3), record(60, now - 400000, now - 396000),
                                      record(10, now - 800000, now - 799000), record(81, 0, now - 5000, 2)});
        rig->sim->plug(v);
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
    }
    void cleanup() {
        page.reset();
        QVERIFY(QTest::qWaitFor([] { return faultDiagnosisReporter().inFlight() == 0; }, 5000));
        rig.reset();
    }

    void subTabsAreMadeWhenFirstShownAndKept() {
        showPage();
        QCOMPARE(page->serial(), kDemoSerial);
        QCOMPARE(page->tabBar()->tabText(0), Translator().translate("faultCurrentTab"));
        QVERIFY(diagnosis());
        QVERIFY(!page->historyView());
        QVERIFY(rig->sim->dealerFramesWithCmd("get_fault_history").isEmpty());
        page->tabBar()->setCurrentIndex(1);
        QVERIFY(page->historyView());
        QPointer<FaultHistoryView> history = page->historyView();
        QPointer<FaultDiagnosisView> diag = diagnosis();
        QTRY_COMPARE(rig->sim->dealerFramesWithCmd("get_fault_history").size(), 5);
        page->tabBar()->setCurrentIndex(0);
        page->tabBar()->setCurrentIndex(1);
        setLanguage("en");
        QCOMPARE(page->historyView(), history.data());
        QCOMPARE(diagnosis(), diag.data());
        QCOMPARE(page->tabBar()->tabText(0), QString("Active"));
        QCOMPARE(page->tabBar()->tabText(1), QString("History"));
        QCOMPARE(rig->sim->dealerFramesWithCmd("get_fault_history").size(), 5); // fetched once
    }

    void diagnosisPanels_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void diagnosisPanels() {
        QFETCH(QString, language);
        setLanguage(language);
        const Translator t(language == "zh" ? QStringLiteral("zh") : QStringLiteral("en"));
        showPage();
        QCOMPARE(diagnosis()->shownPanel(), Panel::start);
        grab("start");

        // The reply waits 1.2 s: finished rows read OK until it lands, then the motor rows turn red.
        rig->sim->dealerHook = [&](const QString& cmd, const Json&) -> std::optional<SimDealerAnswer> {
            if (cmd != "get_fault_data") return std::nullopt;
            SimDealerAnswer a;
            a.data = Json{{"fault_list", vehicle()->activeFaults}};
            a.delayMs = 1200;
            return a;
        };
        // A double click: the second start is ignored.
        auto* start = page->findChild<QPushButton*>("startButton");
        start->click();
        start->click();
        QCOMPARE(diagnosis()->shownPanel(), Panel::scanning);
        QTRY_VERIFY_WITH_TIMEOUT(diagnosis()->state().progressStep() >= 3, 3000);
        QVERIFY(!diagnosis()->state().activeCodes().size());
        for (QWidget* row : diagnosis()->findChildren<QWidget*>("checkRow"))
            QVERIFY(row->property("status").toString() != "abnormal");
        QTRY_VERIFY_WITH_TIMEOUT(diagnosis()->state().progressStep() >= 6 && !diagnosis()->state().activeCodes().isEmpty(), 3000);
        QStringList statuses;
        for (QWidget* row : diagnosis()->findChildren<QWidget*>("checkRow")) statuses << row->property("status").toString();
        QCOMPARE(statuses.mid(0, 3), (QStringList{"abnormal", "normal", "abnormal"}));
        QCOMPARE(statuses.last(), QString("running"));
        grab("scanning");

        QVERIFY(panelBecomes(Panel::results));
        QCOMPARE(rig->sim->dealerFramesWithCmd("get_fault_data").size(), 1);
        QCOMPARE(texts(diagnosis(), "foundCount"), QStringList{t.translate("faultFoundCount").replace("{count}", "4")});
        QCOMPARE(texts(diagnosis(), "countChip"),
                 (QStringList{t.translate("faultLevelCritical") + " 1", t.translate("faultLevelAlert") + " 1",
                              t.translate("faultLevelWarning") + " 1"}));
        QStringList colours, titles;
        for (QWidget* card : diagnosis()->findChildren<QWidget*>("faultCard")) {
            colours << card->property("mainColor").toString();
            titles << card->findChild<QLabel*>("cardTitle")->text();
        }
        QCOMPARE(colours, (QStringList{"#ff9800", "#ffa000", "#2196f3", "#f44336"}));
        QCOMPARE(titles.at(1), QString("未知故障 (code=999)"));
        QCOMPARE(titles.at(0), t.translate("faultTitle_24"));
        QList<FaultLevelBadge*> badges = diagnosis()->findChildren<FaultLevelBadge*>();
        QCOMPARE(badges.at(2)->text(), t.translate("faultLevelWarning")); // 60 is info: the warning label, in blue
        grab("results");

        vehicle()->activeFaults = Json::array();
        rig->sim->dealerHook = nullptr;
        diagnosis()->state().stepInterval = std::chrono::milliseconds(20);
        click("reDiagButton");
        QVERIFY(panelBecomes(Panel::healthy));
        grab("healthy");

        // The vehicle's message is shown as it stands, never as markup.
        SimDealerAnswer busy;
        busy.code = 3;
        busy.msg = QStringLiteral("<b>busy</b>");
        rig->sim->setDealerAnswer("get_fault_data", busy);
        click("reDiagButton");
        QVERIFY(panelBecomes(Panel::failed));
        auto* failed = diagnosis()->findChild<QLabel*>("failedText");
        QCOMPARE(failed->textFormat(), Qt::PlainText);
        QCOMPARE(failed->text(), t.translate("faultDiagFailed").replace("{msg}", "Exception: code=3 <b>busy</b>"));
        grab("failed");
    }

    void historyChipsAndFilter_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void historyChipsAndFilter() {
        QFETCH(QString, language);
        setLanguage(language);
        const Translator t(language == "zh" ? QStringLiteral("zh") : QStringLiteral("en"));
        showPage();
        page->tabBar()->setCurrentIndex(1);
        FaultHistoryView* h = page->historyView();
        QTRY_VERIFY(std::holds_alternative<FaultHistoryLoaded>(h->state().loadState()));
        QTest::qWait(20);
        const QString crit = t.translate("faultLevelCritical"), alert = t.translate("faultLevelAlert"),
                      warn = t.translate("faultLevelWarning");
        QCOMPARE(texts(h, "levelChip"), (QStringList{t.translate("faultCurrentTab") + " 5", crit + " 1", alert + " 2",
                                                      warn + " 1", warn + " 1"}));
        QCOMPARE(texts(h, "summaryTitle"), QStringList{t.translate("faultHistoryFetched").replace("{count}", "5")});
        QStringList codes;
        for (QWidget* item : h->findChildren<QWidget*>("historyItem")) codes << item->property("code").toString();
        QCOMPARE(codes, (QStringList{"24", "30", "60", "10", "81"})); // newest first, no start time last
        QCOMPARE(texts(h, "itemActive"), QStringList{t.translate("faultHistoryActive")});
        QCOMPARE(texts(h, "itemCount").size(), 2);
        QVERIFY(texts(h, "itemStart").contains("--"));
        grab("history");

        // Alerts only: the chips still count everything.
        for (QPushButton* b : h->findChildren<QPushButton*>("levelChip"))
            if (b->property("filter").toInt() == 1) b->click();
        QTest::qWait(20);
        codes.clear();
        for (QWidget* item : h->findChildren<QWidget*>("historyItem"))
            if (item->isVisible()) codes << item->property("code").toString();
        QCOMPARE(codes, (QStringList{"24", "81"}));
        QCOMPARE(texts(h, "levelChip").first(), t.translate("faultCurrentTab") + " 5");
        grab("history_filtered");

        // A retry that finds no alert keeps the filter; Cancel clears it.
        vehicle()->faultHistory = Json::array({record(30, 1741309502, 1741309600)});
        for (QPushButton* b : h->findChildren<QPushButton*>("summaryRetry")) b->click();
        QTRY_VERIFY(std::holds_alternative<FaultHistoryLoaded>(h->state().loadState()));
        QTest::qWait(20);
        QCOMPARE(h->state().levelFilter(), std::optional<int>(1));
        QVERIFY(h->findChild<QWidget*>("historyEmpty"));
        h->findChild<QPushButton*>("cancelFilter")->click();
        QTest::qWait(20);
        QVERIFY(!h->state().levelFilter());
        QCOMPARE(h->findChildren<QWidget*>("historyItem").size(), 1);
    }

    // No history: the history icon and the title in green; with records, both slate.
    void historySummaryIcon() {
        vehicle()->faultHistory = Json::array();
        showPage();
        page->tabBar()->setCurrentIndex(1);
        FaultHistoryView* h = page->historyView();
        QTRY_VERIFY(std::holds_alternative<FaultHistoryLoaded>(h->state().loadState()));
        auto iconOf = [&] {
            auto* l = h->findChild<QLabel*>("summaryIcon");
            return l ? l->pixmap().toImage() : QImage();
        };
        QCOMPARE(iconOf(), iconPixmap(IconName::History, QColor(0x4C, 0xAF, 0x50), 30).toImage());
        vehicle()->faultHistory = Json::array({record(30, 1741309502, 1741309600)});
        h->findChild<QPushButton*>("summaryRetry")->click();
        QTRY_VERIFY(std::holds_alternative<FaultHistoryLoaded>(h->state().loadState()) &&
                    !std::get<FaultHistoryLoaded>(h->state().loadState()).records.isEmpty());
        QTest::qWait(20);
        QCOMPARE(iconOf(), iconPixmap(IconName::History, QColor(0x2C, 0x3E, 0x50), 30).toImage());
    }
};

QTEST_MAIN(TestFaultDetectionPage)
#include "tst_FaultDetectionPage.moc"
