// The fault tab's widgets over a real link to the simulated vehicle: its
// sub-tabs and when their views are made, the panels of a diagnosis and its
// turning spinners, the history's chips, filter and list (no widget per
// record, a selection that outlives status pushes, rows that fit in every
// language), and (with DRAVENLY_GRAB_DIR) pictures of them in Chinese,
// English and German.
#include "VehicleLinkFixture.h"
#include "SimDiagnostics.h"
#include "ui/TabTestSetup.h"

#include "core/ui/Icons.h"
#include "core/ui/Spinner.h"
#include "diagnostics/FaultDiagnosisReporter.h"
#include "diagnostics/ui/FaultDetectionPage.h"
#include "diagnostics/ui/FaultDiagnosisView.h"
#include "diagnostics/ui/FaultHistoryItemDelegate.h"
#include "diagnostics/ui/FaultHistoryListModel.h"
#include "diagnostics/ui/FaultHistoryView.h"
#include "diagnostics/ui/FaultLevelBadge.h"
#include "vehicle/DealerClient.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QtTest>

using Panel = FaultDiagnosisViewState::Panel;

namespace {
// Builds one history record in the form the vehicle sends. Times are in seconds since the epoch.
// An end of 0 marks a fault that is still active, and a start of 0 one whose start is not known.
Json record(qint64 code, qint64 start, qint64 end, qint64 count = 1) {
    return Json{{"error_code", code}, {"start_time", start}, {"end_time", end}, {"count", count}};
}
// Labels come first and buttons after them, so a name used for both kinds does not give screen
// order. isHidden() looks at the widget's own flag, not its parents', so a text inside a hidden
// panel still counts.
QStringList texts(QWidget* root, const QString& name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(name))
        if (!l->isHidden()) out << l->text();
    for (QPushButton* b : root->findChildren<QPushButton*>(name))
        if (!b->isHidden()) out << b->text();
    return out;
}
// The codes of the history list's rows, in order (the footer left out).
QStringList listedCodes(FaultHistoryView* h) {
    QStringList out;
    const FaultHistoryListModel* m = h->listModel();
    for (int i = 0; i < m->recordCount(); ++i) out << m->index(i).data(FaultHistoryListModel::CodeRole).toString();
    return out;
}
// The row as the list hands it to its delegate.
QStyleOptionViewItem rowOption(QListView* list, const QModelIndex& index) {
    QStyleOptionViewItem o;
    // The rectangle comes from the list's own layout, so the delegate gets the real row width. The
    // fit check depends on that width.
    o.initFrom(list->viewport());
    o.font = list->font();
    o.rect = list->visualRect(index);
    return o;
}
// Every text a row draws, as drawn.
QStringList drawnRow(FaultHistoryView* h, int row) {
    QStringList out;
    // The delegate reports its texts without painting. Each entry has the text as drawn and in
    // full; this takes the drawn one, and historyRowsFitInEveryLanguage compares the two.
    auto* d = qobject_cast<FaultHistoryItemDelegate*>(h->listView()->itemDelegate());
    const QModelIndex i = h->listModel()->index(row);
    for (const FaultHistoryItemDelegate::DrawnText& t : d->drawnTexts(rowOption(h->listView(), i), i)) out << t.drawn;
    return out;
}
bool isLoaded(FaultHistoryView* h) { return std::holds_alternative<FaultHistoryLoaded>(h->state().loadState()); }
// Finds a chip by its "filter" property, not its caption, because two chips share the warning
// caption. -1 is the chip for all records and 0 to 3 are the levels, 1 being alert. Returns null
// if no chip carries the value.
QPushButton* chip(FaultHistoryView* h, int filter) {
    for (QPushButton* b : h->findChildren<QPushButton*>("levelChip"))
        if (b->property("filter").toInt() == filter) return b;
    return nullptr;
}
} // namespace

// Each test, and each data row, gets a new simulated vehicle and link from init(). The page is
// built later by showPage() or shownHistory(), so a test can change the vehicle's data before
// anything is fetched. The language is not reset by init(): a test that needs a certain one sets
// it itself.
class TestFaultDetectionPage : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> rig;
    // Declared after rig, so it is destroyed before the link its views work on; cleanup() keeps
    // the same order.
    std::unique_ptr<FaultDetectionPage> page;
    QString grabDir;
    QString lang = QStringLiteral("zh");

    // Points at the simulator's live data, not a copy: a change made here shows in the answer to
    // the next request. Usable once init() has plugged the vehicle in.
    SimVehicleSpec* vehicle() { return rig->sim->vehicleSpec(kDemoSerial); }
    // The fixed size keeps the pictures comparable and gives the rows a known width for the fit
    // check.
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
        // The search runs again on each poll, so a button that is built or shown meanwhile is
        // found.
        QTRY_VERIFY2(shown(), qPrintable(name));
        QPushButton* b = shown();
        b->click();
    }
    // Does nothing without a picture folder. Otherwise it lets the event loop run for a moment, so
    // pending layout and painting are done, and saves under the panel and language: "results" in
    // English gives fault_results_en.png.
    void grab(const QString& name) {
        if (grabDir.isEmpty()) return;
        QTest::qWait(120);
        const QString path = grabDir + QLatin1Char('/') + QStringLiteral("fault_") + name + QLatin1Char('_') + lang + QStringLiteral(".png");
        QVERIFY2(page->grab().save(path), qPrintable(path));
    }
    // Runs the event loop until the panel is shown and gives false on timeout, so callers wrap it
    // in QVERIFY.
    bool panelBecomes(Panel p) {
        return QTest::qWaitFor([&] { return diagnosis()->shownPanel() == p; }, outcomewait::kMs);
    }
    void setLanguage(const QString& l) {
        lang = l;
        static const QHash<QString, QString> countries{{"zh", "CN"}, {"zh_HK", "HK"}, {"en", "US"}, {"de", "DE"}, {"fr", "FR"},
                                                       {"es", "ES"}, {"it", "IT"}, {"nl", "NL"}, {"pt", "PT"}};
        // The two Chinese variants share the language code and differ by country: "zh_HK" becomes
        // zh with HK, "zh" becomes zh with CN. lang keeps the whole key, so their pictures do not
        // overwrite each other.
        const QString language = l == QLatin1String("zh_HK") ? QStringLiteral("zh") : l;
        setUiLanguage(language, countries.value(l));
    }
    // Opens the page on the history tab and waits for the first fetch to end. The view does not
    // exist before the tab is chosen, so the order matters. Returns null on timeout; a history
    // other than the one from init() must be set before the call.
    FaultHistoryView* shownHistory() {
        showPage();
        page->tabBar()->setCurrentIndex(1);
        FaultHistoryView* h = page->historyView();
        return QTest::qWaitFor([&] { return isLoaded(h); }, 60000) ? h : nullptr;
    }

private slots:
    void initTestCase() {
        grabDir = qEnvironmentVariable("DRAVENLY_GRAB_DIR");
        if (!grabDir.isEmpty()) QDir().mkpath(grabDir);
    }
    void init() {
        rig = std::make_unique<VehicleLinkFixture>();
        QVERIFY(rig->login());
        SimVehicleSpec v = rig->vehicle();
        // The push test expects exactly the three status pushes it sends itself, so none may come
        // on a timer.
        v.notifyIntervalMs = 0;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Covers the forms a timestamp can take: zero, absent, and a time in milliseconds. 999 is
        // a code without a known title.
        v.activeFaults = Json::parse(R"([{"code":24,"timestamp":0},{"code":999},{"code":60,"timestamp":1741309502000},{"code":10,"timestamp":1741309502000}])");
        // Relative to now: 24 began 12 minutes ago and is still active, 30 began 25 hours ago,
        // lasted 1000 seconds and occurred three times, and 81 has an end but no start. The tests
        // below rely on these five codes, their order and their levels.
        v.faultHistory = Json::array({record(24, now - 720, 0), record(30, now - 90000, now - 89000, 3), record(60, now - 400000, now - 396000),
                                      record(10, now - 800000, now - 799000), record(81, 0, now - 5000, 2)});
        rig->sim->plug(v);
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
    }
    void cleanup() {
        // The page goes first, then reports still under way are waited for, since the reporter is
        // shared and outlives the page. Only then is the link they may depend on taken down.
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
        // A QPointer turns null when its object is deleted, so the comparisons below fail if a tab
        // or language change rebuilds a view.
        QPointer<FaultHistoryView> history = page->historyView();
        QPointer<FaultDiagnosisView> diag = diagnosis();
        // One load of the history sends five requests. The count is still five after the tab and
        // language changes, which shows that neither starts another load.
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
    // Walks one page through its panels in turn: start, scanning, results, healthy, failed. The
    // later scans start from the button of the panel before, so the steps depend on their order.
    void diagnosisPanels() {
        QFETCH(QString, language);
        setLanguage(language);
        const Translator t(language == "zh" ? QStringLiteral("zh") : QStringLiteral("en"));
        showPage();
        QCOMPARE(diagnosis()->shownPanel(), Panel::start);
        grab("start");

        // The reply is held until four groups are revealed: finished rows read
        // OK until it lands, then the motor rows turn red.
        rig->sim->dealerHook = [&](const QString& cmd, const Json&) -> std::optional<SimDealerAnswer> {
            // Other commands get no answer from the hook and are left to the simulator.
            if (cmd != "get_fault_data") return std::nullopt;
            SimDealerAnswer a;
            a.data = Json{{"fault_list", vehicle()->activeFaults}};
            return a;
        };
        // Must be set before the click, or the reply could arrive before the scan has revealed its
        // first groups.
        rig->sim->holdReplies(kDemoSerial, true);
        const auto rowStatuses = [this] {
            QStringList statuses;
            for (QWidget* row : diagnosis()->findChildren<QWidget*>("checkRow"))
                statuses << row->property("status").toString();
            return statuses;
        };
        // The rows as the change that brought the codes left them.
        std::optional<QStringList> atCodes;
        // Ends the connection when the test function returns. The slot writes to locals by
        // reference, and context is declared after atCodes, so it is destroyed first.
        QObject context;
        connect(&diagnosis()->state(), &NotifierBase::changed, &context, [&] {
            // Takes the first change that has codes and no later one, because further changes go
            // on to finish more rows. Qt calls slots in the order they were connected, so those
            // the view connected while it was built have already updated the rows.
            if (!atCodes && !diagnosis()->state().activeCodes().isEmpty()) atCodes = rowStatuses();
        });
        // A double click: the second start is ignored.
        auto* start = page->findChild<QPushButton*>("startButton");
        start->click();
        start->click();
        QCOMPARE(diagnosis()->shownPanel(), Panel::scanning);
        // The spinners and rows stay from step to step, so they turn.
        QPointer<Spinner> spinner = diagnosis()->scanningSpinner();
        // Held through QPointers: a spinner rebuilt at each step would start again from its first
        // angle and seem to stand still, and the pointer would be null or differ from the new one.
        QVERIFY(spinner);
        QTRY_VERIFY(diagnosis()->state().progressStep() >= 1);
        QPointer<QWidget> firstRow = diagnosis()->findChild<QWidget*>("checkRow");
        QVERIFY(firstRow);
        QPointer<Spinner> rowSpinner = firstRow->findChild<Spinner*>("rowSpinner");
        QVERIFY(rowSpinner);
        QTRY_VERIFY(diagnosis()->state().progressStep() >= 4);
        QVERIFY(!diagnosis()->state().activeCodes().size());
        QVERIFY(!rowStatuses().contains("abnormal"));
        QCOMPARE(diagnosis()->shownPanel(), Panel::scanning); // the scan waits for its reply
        QCOMPARE(diagnosis()->scanningSpinner(), spinner.data());
        QCOMPARE(diagnosis()->findChild<QWidget*>("checkRow"), firstRow.data());
        QVERIFY(rowSpinner && rowSpinner->isHidden()); // its group is done: the icon shows
        // The same spinner has turned on through the steps, and turns on.
        const int before = spinner->angle();
        // Polled, since the angle moves only while the event loop runs. A changed angle shows that
        // the animation is still going while the scan waits.
        QTRY_VERIFY(spinner->angle() != before);
        QList<Spinner*> running;
        for (Spinner* s : diagnosis()->findChildren<Spinner*>("rowSpinner"))
            if (!s->isHidden()) running << s;
        // The finished groups have hidden their spinners, so the one still showing belongs to the
        // group that waits for the reply.
        QCOMPARE(running.size(), 1);
        grab("scanning");
        // Holding is switched off first, so replies after the released one pass straight through.
        rig->sim->holdReplies(kDemoSerial, false);
        rig->sim->releaseHeld(kDemoSerial);
        QTRY_VERIFY(atCodes);
        // The codes colour the rows already finished, while the last row is still running: the
        // result does not cut the scan short.
        QCOMPARE(atCodes->mid(0, 3), (QStringList{"abnormal", "normal", "abnormal"}));
        QCOMPARE(atCodes->last(), QString("running"));

        QVERIFY(panelBecomes(Panel::results));
        // One request in all, although start was clicked twice.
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
        // The cards keep the order of the vehicle's reply (24, 999, 60, 10) and are not sorted by
        // severity: the red card of code 10 comes last.
        QCOMPARE(colours, (QStringList{"#ff9800", "#ffa000", "#2196f3", "#f44336"}));
        // The title of an unknown code is the same Chinese text in both languages, so it is
        // compared with a literal and not with a translation.
        QCOMPARE(titles.at(1), QString("未知故障 (code=999)"));
        QCOMPARE(titles.at(0), t.translate("faultTitle_24"));
        QList<FaultLevelBadge*> badges = diagnosis()->findChildren<FaultLevelBadge*>();
        QCOMPARE(badges.at(2)->text(), t.translate("faultLevelWarning")); // 60 is info: the warning label, in blue
        grab("results");

        vehicle()->activeFaults = Json::array();
        rig->sim->dealerHook = nullptr;
        // The first scan needed its normal pace so the steps could be watched. From here only the
        // outcome counts, so the steps are shortened. Clearing the hook lets the simulator answer
        // from the vehicle's data and from setDealerAnswer.
        diagnosis()->state().stepInterval = std::chrono::milliseconds(20);
        click("reDiagButton");
        QVERIFY(panelBecomes(Panel::healthy));
        grab("healthy");

        // The vehicle's message is shown as it stands, never as markup.
        SimDealerAnswer busy;
        // A code other than 0 makes the diagnosis fail, and both the code and the message go into
        // the text shown.
        busy.code = 3;
        busy.msg = QStringLiteral("<b>busy</b>");
        rig->sim->setDealerAnswer("get_fault_data", busy);
        click("reDiagButton");
        QVERIFY(panelBecomes(Panel::failed));
        auto* failed = diagnosis()->findChild<QLabel*>("failedText");
        // A QLabel left on its default format would detect the tags and show the word in bold.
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
        const Translator t(language);
        FaultHistoryView* h = shownHistory();
        QVERIFY(h);
        const QString crit = t.translate("faultLevelCritical"), alert = t.translate("faultLevelAlert"),
                      warn = t.translate("faultLevelWarning");
        // The first chip counts all five records. Codes 24 and 81 are the two alerts. Code 60 is
        // of the info level, which has its own chip but the warning caption, hence two entries
        // reading warning 1.
        QCOMPARE(texts(h, "levelChip"), (QStringList{t.translate("faultCurrentTab") + " 5", crit + " 1", alert + " 2",
                                                      warn + " 1", warn + " 1"}));
        QCOMPARE(texts(h, "summaryTitle"), QStringList{t.translate("faultHistoryFetched").replace("{count}", "5")});
        QCOMPARE(listedCodes(h), (QStringList{"24", "30", "60", "10", "81"})); // newest first, no start time last
        // What the rows draw: the still-active tag on 24, the occurrences of 30 and 81, "--" for 81's start.
        QVERIFY(drawnRow(h, 0).contains(t.translate("faultHistoryActive")));
        QVERIFY(!drawnRow(h, 1).contains(t.translate("faultHistoryActive")));
        QVERIFY(drawnRow(h, 1).contains(t.translate("faultHistoryCount").replace("{count}", "3")));
        QVERIFY(drawnRow(h, 4).contains(t.translate("faultHistoryCount").replace("{count}", "2")));
        QVERIFY(drawnRow(h, 4).contains("--"));
        QVERIFY(drawnRow(h, 2).contains("code: 60"));
        QVERIFY(drawnRow(h, 2).contains(warn)); // info: the warning label, in blue
        grab("history");

        // Alerts only: the chips still count everything.
        chip(h, 1)->click();
        QCOMPARE(listedCodes(h), (QStringList{"24", "81"}));
        QCOMPARE(texts(h, "levelChip").first(), t.translate("faultCurrentTab") + " 5");
        QVERIFY(chip(h, 1)->property("selected").toBool());
        QVERIFY(!chip(h, -1)->property("selected").toBool());
        grab("history_filtered");

        // A retry that finds no alert keeps the filter; Cancel clears it.
        vehicle()->faultHistory = Json::array({record(30, 1741309502, 1741309600)});
        // Code 30 is not an alert, so the load succeeds and the list is still empty under the
        // filter that was kept. Cancelling it brings the record back without another fetch.
        h->findChild<QPushButton*>("summaryRetry")->click();
        QTRY_VERIFY(isLoaded(h));
        QCOMPARE(h->state().levelFilter(), std::optional<int>(1));
        auto* empty = h->findChild<QWidget*>("historyEmpty");
        QTRY_VERIFY(empty->isVisible());
        h->findChild<QPushButton*>("cancelFilter")->click();
        QVERIFY(!h->state().levelFilter());
        QCOMPARE(listedCodes(h), QStringList{"30"});
        QTRY_VERIFY(h->listView()->isVisible());
    }

    // A long history, each chip and a retry build no widget per record: the
    // view holds as many widgets as with five records.
    void historyBuildsNoWidgetPerRecord() {
        FaultHistoryView* h = shownHistory();
        QVERIFY(h);
        // Lets widgets that are still being made or deleted settle, so the count taken next is a
        // sound base for the comparisons.
        QTest::qWait(50);
        const qsizetype withFive = h->findChildren<QWidget*>().size();
        vehicle()->faultHistory = simdiagnostics::generatedFaultHistory(150, QDateTime::currentSecsSinceEpoch());
        h->findChild<QPushButton*>("summaryRetry")->click();
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded(h), 60000);
        QTest::qWait(50);
        QCOMPARE(h->listModel()->recordCount(), 150);
        QCOMPARE(h->findChildren<QWidget*>().size(), withFive);
        QPointer<QPushButton> endRetry = h->findChild<QPushButton*>("listRetry");
        // Ends with -1, so the list is unfiltered again when its 150 records are counted below.
        for (int filter : {0, 1, 2, 3, -1}) {
            chip(h, filter)->click();
            QTest::qWait(20);
            QCOMPARE(h->findChildren<QWidget*>().size(), withFive);
        }
        QCOMPARE(h->listModel()->recordCount(), 150);
        // The list's own retry button is the footer's, kept through every change.
        QCOMPARE(h->findChild<QPushButton*>("listRetry"), endRetry.data());
        // The footer with this button is the list's last row and comes into view only at the
        // bottom.
        h->listView()->scrollToBottom();
        QTRY_VERIFY(endRetry->isVisible());
        endRetry->click();
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded(h), 60000);
        QCOMPARE(h->findChildren<QWidget*>().size(), withFive);
        QCOMPARE(h->findChild<QPushButton*>("listRetry"), endRetry.data());
    }

    // A row selected deep in the list keeps its selection and the list its
    // scroll position while the vehicle pushes its status and the language changes.
    void historyKeepsSelectionAndScrollOnPushes() {
        // Set before the view is made, so its first fetch already brings the long history.
        vehicle()->faultHistory = simdiagnostics::generatedFaultHistory(120, QDateTime::currentSecsSinceEpoch());
        FaultHistoryView* h = shownHistory();
        QVERIFY(h);
        QListView* list = h->listView();
        // Row 90 of 120 lies far enough down that the list must scroll, and has rows on both
        // sides, so a jump to either end would be noticed.
        const QModelIndex target = h->listModel()->index(90);
        list->scrollTo(target, QAbstractItemView::PositionAtCenter);
        QTest::qWait(50);
        const QRect r = list->visualRect(target);
        // A click outside the viewport would select nothing, so the row's centre must be in view
        // first.
        QVERIFY(list->viewport()->rect().contains(r.center()));
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, r.center());
        // The event loop runs between press and release, as it does in a real click, so the list
        // handles the press before the release comes.
        QTest::qWait(80);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(list->selectionModel()->selectedRows(), QModelIndexList{target});
        const QString code = target.data(FaultHistoryListModel::CodeRole).toString();
        const int scroll = list->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        QSignalSpy pushes(&DealerClient::instance(), &DealerClient::statusStream);
        for (int i = 0; i < 3; ++i) {
            rig->sim->pushStatus(kDemoSerial);
            QTest::qWait(150);
        }
        // Shows that the pushes did arrive; without this, an unchanged scroll position would prove
        // nothing.
        QCOMPARE(pushes.size(), 3);
        QCOMPARE(list->verticalScrollBar()->value(), scroll);
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(list->selectionModel()->selectedRows().first().row(), 90);
        setLanguage("en");
        QTest::qWait(50);
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        // Compared by the code read before the pushes, which does not depend on the language. The
        // scroll position is not compared after the language change.
        QCOMPARE(list->selectionModel()->selectedRows().first().data(FaultHistoryListModel::CodeRole).toString(), code);
    }

    // Every row draws its texts whole in every language, on the background of
    // its level; with DRAVENLY_GRAB_DIR, a picture per language.
    void historyRowsFitInEveryLanguage() {
        FaultHistoryView* h = shownHistory();
        QVERIFY(h);
        QListView* list = h->listView();
        auto* delegate = qobject_cast<FaultHistoryItemDelegate*>(list->itemDelegate());
        for (const QString l : {"zh", "zh_HK", "en", "de", "fr", "es", "it", "nl", "pt"}) {
            setLanguage(l);
            QTest::qWait(50);
            // Row rectangles are in viewport coordinates, so they can be used directly on a
            // picture of the viewport. It is taken again for each language, after the rows have
            // been laid out anew.
            const QImage shot = list->viewport()->grab().toImage();
            for (int row = 0; row < h->listModel()->recordCount(); ++row) {
                const QModelIndex i = h->listModel()->index(row);
                for (const FaultHistoryItemDelegate::DrawnText& t : delegate->drawnTexts(rowOption(list, i), i))
                    QVERIFY2(t.drawn == t.full, qPrintable(QStringLiteral("%1 row %2: \"%3\" drawn as \"%4\"").arg(l).arg(row).arg(t.full, t.drawn)));
                const QRect r = list->visualRect(i);
                const FaultHistoryRecord* rec = h->listModel()->record(i);
                // Samples a spot near the lower left corner, away from the texts. For a row at 0,0
                // and 60 high, bottom() is 59, so the pixel is 8,57. The row must be in view, as a
                // point outside the picture gives no valid colour.
                QCOMPARE(shot.pixelColor(r.left() + 8, r.bottom() - 2), FaultHistoryItemDelegate::colorsOf(rec->info).background);
            }
            if (l == "zh" || l == "en" || l == "de") grab("history_rows");
        }
    }

    // No history: the history icon and the title in green; with records, both slate.
    void historySummaryIcon() {
        vehicle()->faultHistory = Json::array();
        FaultHistoryView* h = shownHistory();
        QVERIFY(h);
        // Looks the label up on each call, so it also works if the view has replaced it. A missing
        // label gives a null image, which does not match the expected icon.
        auto iconOf = [&] {
            auto* l = h->findChild<QLabel*>("summaryIcon");
            return l ? l->pixmap().toImage() : QImage();
        };
        QCOMPARE(iconOf(), iconPixmap(IconName::History, QColor(0x4C, 0xAF, 0x50), 30).toImage());
        vehicle()->faultHistory = Json::array({record(30, 1741309502, 1741309600)});
        h->findChild<QPushButton*>("summaryRetry")->click();
        // The state before the retry is also a loaded one, with no records. Asking for records as
        // well makes sure the new result is the one being checked.
        QTRY_VERIFY(isLoaded(h) && !std::get<FaultHistoryLoaded>(h->state().loadState()).records.isEmpty());
        QCOMPARE(iconOf(), iconPixmap(IconName::History, QColor(0x2C, 0x3E, 0x50), 30).toImage());
    }
};

// The page is made of widgets, so the test needs a full application object and not the GUI-less
// main.
QTEST_MAIN(TestFaultDetectionPage)
#include "tst_FaultDetectionPage.moc"
