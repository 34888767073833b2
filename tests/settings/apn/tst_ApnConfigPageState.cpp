// The APN tab's state against the simulated vehicle: its stored APN state and
// journal are the witnesses, the prompts are answered by a script.
#include "ApnTestRig.h"

#include "core/Locale.h"
#include "settings/apn/ApnConfigPageState.h"

#include <QtTest>

namespace {

// Answers the tab's prompts from its fields without suspending, so no test waits for a user.
// Questions, notices that need a tap and opened sheets are noted in asked in the order they came;
// errors and warnings go to lists of their own, so a check on asked is not disturbed by them.
struct ScriptedPrompts : ApnPrompts {
    bool acceptSwitch = true;
    bool acceptDelete = true;
    std::optional<int> pickIndex; // none: the picker is closed
    QStringList asked;
    QStringList errors;
    QStringList warnings;
    // The sheet opened last, shared with the page state. It is kept after closing, so a test can
    // still ask whether it is open.
    std::shared_ptr<ApnSheetState> sheet;
    // What the picker was last called with, kept for the checks.
    QList<ApnEntry> offered;
    std::optional<qint64> offeredSelected;

    QCoro::Task<bool> confirmSwitch() override {
        asked << QStringLiteral("switch");
        co_return acceptSwitch;
    }
    QCoro::Task<std::optional<ApnEntry>> pickCustomEntry(QList<ApnEntry> entries, std::optional<qint64> selectedId) override {
        asked << QStringLiteral("pick");
        // Stored before the early return, so a picker closed without a choice leaves them for
        // checking too.
        offered = entries;
        offeredSelected = selectedId;
        if (!pickIndex) co_return std::nullopt;
        // An index past the end gives a default entry, not "no choice", so pickIndex has to lie
        // within the offered list.
        co_return entries.value(*pickIndex);
    }
    QCoro::Task<void> showDeleteActive() override {
        asked << QStringLiteral("deleteActive");
        co_return;
    }
    QCoro::Task<bool> confirmDelete() override {
        asked << QStringLiteral("delete");
        co_return acceptDelete;
    }
    void showApnSheet(std::shared_ptr<ApnSheetState> s) override {
        asked << QStringLiteral("sheet");
        sheet = std::move(s);
    }
    void showError(QString text) override { errors << text; }
    void showWarning(QString text) override { warnings << text; }
};

Json entries(std::initializer_list<std::pair<int, const char*>> list) {
    // Starts as an array and not as null, so an empty list compares equal to an empty store.
    // entries({{1, "a.one"}}) gives [{"id": 1, "apn": "a.one"}]; the order counts in comparisons.
    Json a = Json::array();
    for (const auto& [id, apn] : list) a.push_back(Json{{"id", id}, {"apn", apn}});
    return a;
}

} // namespace

// Every test gets its own vehicle, link and prompts, then loads the page state and acts through
// it. The results are read in three places: what the vehicle stored, which commands it was sent,
// and what the prompts recorded. A change made on the vehicle through preset or control after a
// load is unknown to the page until it reads again, which is how the conflicts are staged.
class TestApnConfigPageState : public QObject {
    Q_OBJECT
    std::unique_ptr<ApnTestRig> r;
    // The page state reports into this very object, so it has to outlive s; init assigns fresh
    // contents in place.
    ScriptedPrompts prompts;
    std::unique_ptr<ApnConfigPageState> s;

    // Counts the frames the vehicle received, so a command the page held back does not appear.
    int sentCount(const char* cmd) const { return r->sent(QString::fromLatin1(cmd)).size(); }
    void loaded() {
        s = std::make_unique<ApnConfigPageState>(prompts);
        // The state counts as loading from its construction on, before load is called.
        QVERIFY(s->isLoading());
        QCoro::waitFor(s->load());
        QVERIFY(s->config());
    }
    // Needs a sheet opened through openApnSheet before; it types the text and submits it in one
    // go.
    void submit(const QString& text) {
        prompts.sheet->setText(text);
        QCoro::waitFor(s->submitApn(prompts.sheet));
    }
    // An empty string stands for no error, which lets the data rows use one column for both cases.
    QString sheetError() const { return prompts.sheet->errorText().value_or(QString()); }

private slots:
    void init() {
        r = std::make_unique<ApnTestRig>();
        // The tests compare English texts, so the language is fixed, once the rig's provider scope
        // exists.
        QCoro::waitFor(localeProvider().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")}));
        prompts = ScriptedPrompts{};
    }
    void cleanup() {
        // The page state goes before the rig, whose destructor ends the provider scope and then
        // the simulated vehicle.
        s.reset();
        r.reset();
    }

    // Two answers mark the vehicle as legacy, outer code -1 and detail 2, and those show no error
    // text. The other rows show the same text and differ only in the log, of which the last column
    // holds a part.
    void loadOutcomes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logged");
        QTest::newRow("old firmware") << "code -1" << true << "" << "[Apn] 配置读取失败: ApnException(unsupported(2), outer=-1, unknown command)";
        QTest::newRow("detail 2") << "detail 2" << true << "" << "[Apn] 配置读取失败: ApnException(unsupported(2))";
        QTest::newRow("detail 16") << "detail 16" << false << "Failed to load APN configuration" << "[Apn] 配置读取失败: ApnException(busy(16))";
        QTest::newRow("code 7") << "code 7" << false << "Failed to load APN configuration" << "outer=7";
        QTest::newRow("time-out") << "silent" << false << "Failed to load APN configuration" << "[Apn] 配置读取异常";
        QTest::newRow("unreadable") << "revision text" << false << "Failed to load APN configuration" << "[Apn] 配置读取异常";
    }
    void loadOutcomes() {
        QFETCH(QString, answer);
        QFETCH(bool, legacy);
        QFETCH(QString, error);
        QFETCH(QString, logged);
        // Shortens the row whose answer never comes; it has to be set before the load starts.
        apnService().timings.read = 200ms;
        if (answer == "code -1") r->sim->setDealerAnswer("get_apn_config", SimDealerAnswer::unknownCommand());
        else if (answer == "code 7") r->answer("get_apn_config", Json::object(), 7, "nope");
        else if (answer.startsWith("detail")) r->answer("get_apn_config", Json{{"detail_code", answer.mid(7).toInt()}});
        else if (answer == "revision text") r->answerFromStore("get_apn_config", Json{{"revision", "4"}});
        else {
            SimDealerAnswer a;
            a.noReply = true;
            r->sim->setDealerAnswer("get_apn_config", a);
        }
        // Built by hand, because loaded() insists on a configuration and these loads must leave
        // none.
        s = std::make_unique<ApnConfigPageState>(prompts);
        QCoro::waitFor(s->load());
        QVERIFY(!s->isLoading());
        QCOMPARE(s->isLegacy(), legacy);
        QCOMPARE(s->errorText().value_or(QString()), error);
        QVERIFY(!s->config());
        QVERIFY2(r->capture.has(logged), qPrintable(r->capture.lines().join('\n')));
        apnService().timings = ApnTimings{}; // the reads below must not run into the short limit

        // A failed load after a good one keeps the configuration.
        r->sim->clearDealerAnswers();
        QCoro::waitFor(s->load());
        // One good read clears the legacy mark and the error text together.
        QVERIFY(s->config() && !s->errorText() && !s->isLegacy());
        // Refused once only. The error appears again, but the configuration from the read before
        // stays usable.
        r->answer("get_apn_config", Json{{"detail_code", 19}});
        QCoro::waitFor(s->load());
        QVERIFY(s->config());
        QCOMPARE(s->errorText().value_or(QString()), QStringLiteral("Failed to load APN configuration"));
    }

    // Follows one entry through its life: added, renamed, selected, deselected and deleted, with
    // id 1 throughout. After each step both the vehicle's store and the page's copy are checked,
    // without the test asking for another load.
    void addEditDeleteAndBothSwitches() {
        loaded();
        s->openApnSheet(std::nullopt);
        QVERIFY(prompts.sheet && !prompts.sheet->isEditing());
        submit("iot.one");
        QVERIFY(!prompts.sheet->isOpen()); // closed by its success
        QCOMPARE(r->apn()["custom_apns"], entries({{1, "iot.one"}}));
        QCOMPARE(s->config()->customApns.size(), 1);
        QVERIFY(r->capture.has("[Apn] add_custom_apn 成功"));

        // Copied out, since the edit that follows replaces the configuration it comes from.
        const ApnEntry first = s->config()->customApns.at(0);
        s->openApnSheet(first);
        QCOMPARE(prompts.sheet->text(), QStringLiteral("iot.one"));
        submit("iot.uno");
        QCOMPARE(r->apn()["custom_apns"], entries({{1, "iot.uno"}}));

        QCoro::waitFor(s->switchToEntry(s->config()->customApns.at(0)));
        // Only the newest prompt matters: asked holds sheet, sheet, switch by now, and mid(2)
        // leaves switch.
        QCOMPARE(prompts.asked.mid(prompts.asked.size() - 1), QStringList{"switch"});
        QCOMPARE(r->apn()["selected"], Json({{"source", "custom"}, {"entry_id", 1}}));
        QCOMPARE(s->config()->selectedSource, ApnSource::custom);
        QVERIFY(s->isEntryInUse(s->config()->customApns.at(0)));
        // Counted before the repeated switch, which must end before anything is sent.
        const int applies = sentCount("apply_apn");
        QCoro::waitFor(s->switchToEntry(s->config()->customApns.at(0))); // already selected: nothing
        QCOMPARE(sentCount("apply_apn"), applies);

        // Going back to the preset also frees the entry, since one that is in use could not be
        // deleted below.
        QCoro::waitFor(s->switchToSystem());
        QCOMPARE(r->apn()["selected"], Json({{"source", "system"}}));
        QCOMPARE(s->config()->selectedSource, ApnSource::system);
        // A system selection names no entry, so the field must be absent and not merely null.
        QVERIFY(!r->sent("apply_apn").last().contains("entry_id"));

        // The default script accepts the delete question, so this goes through to the vehicle.
        QCoro::waitFor(s->deleteEntry(s->config()->customApns.at(0)));
        QCOMPARE(r->apn()["custom_apns"], Json::array());
        QVERIFY(s->config()->customApns.isEmpty());
        QVERIFY(prompts.errors.isEmpty() && prompts.warnings.isEmpty());
        QVERIFY(!s->isBusy());
    }

    void sheetChecks_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: sent
        QTest::newRow("empty") << false << "" << "Please enter an APN";
        QTest::newRow("leading blank") << false << " iot" << "Invalid APN format";
        QTest::newRow("underscore") << false << "iot_one" << "Invalid APN format";
        QTest::newRow("non-latin letter") << false << "iöt" << "Invalid APN format";
        // With the next row this pins the limit: 127 characters are sent, 128 are refused.
        QTest::newRow("128 characters") << false << QString(128, 'a') << "Invalid APN format";
        QTest::newRow("127 characters") << false << QString(127, 'a') << "";
        QTest::newRow("duplicate") << false << "b.two" << "APN already exists, please re-enter";
        // Duplicates are compared with regard to case, so B.TWO may stand beside b.two.
        QTest::newRow("case differs") << false << "B.TWO" << "";
        // An entry is no duplicate of itself; saving it unchanged is still sent.
        QTest::newRow("unchanged edit") << true << "a.one" << "";
        QTest::newRow("edit to another's") << true << "b.two" << "APN already exists, please re-enter";
    }
    void sheetChecks() {
        QFETCH(bool, editing);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // Two entries with room for three, so an accepted add is not turned down for lack of
        // space.
        r->preset(Json{{"custom_apns", entries({{1, "a.one"}, {2, "b.two"}})}, {"max_custom_count", 3}});
        loaded();
        // Editing opens a.one, so b.two in the data rows is the name of the other entry.
        s->openApnSheet(editing ? std::optional<ApnEntry>(s->config()->customApns.at(0)) : std::nullopt);
        // Cleared after the load and the opening, so the count below covers the submit alone.
        r->sim->clearJournal();
        submit(text);
        QCOMPARE(sheetError(), error);
        // Adding and editing use different commands; the sum lets one check serve both: one frame
        // for an accepted text, none for a refused one.
        const int sent = sentCount("add_custom_apn") + sentCount("update_custom_apn");
        QCOMPARE(sent, error.isEmpty() ? 1 : 0);
        // The sheet closes on success only, so the user can correct a refused text.
        QCOMPARE(prompts.sheet->isOpen(), !error.isEmpty());
        if (!error.isEmpty()) {
            prompts.sheet->setText(text + "x"); // typing clears the error
            QVERIFY(!prompts.sheet->errorText());
        }
    }

    void refusedAddReloadsWarnsAndKeepsTheSheet() {
        loaded();
        s->openApnSheet(std::nullopt);
        // The vehicle's revision moves on after the page has read it, so the add below is sent
        // with an outdated one.
        r->control("apn_change_elsewhere");
        const int reads = sentCount("get_apn_config");
        submit("iot.one");
        QCOMPARE(prompts.warnings, QStringList{"Configuration updated, please refresh and retry"});
        // Exactly one read more: the conflict makes the page load again by itself.
        QCOMPARE(sentCount("get_apn_config"), reads + 1);
        QVERIFY(prompts.sheet->isOpen() && !prompts.sheet->isSaving());
        // The typed text survives the refusal, which is what makes the plain retry below possible.
        QCOMPARE(prompts.sheet->text(), QStringLiteral("iot.one"));
        QVERIFY(r->capture.has("[Apn] 操作失败: ApnException(revisionConflict(5))"));
        // The reload took the new revision: the same sheet goes through now.
        QCoro::waitFor(s->submitApn(prompts.sheet));
        QVERIFY(!prompts.sheet->isOpen());
        QCOMPARE(r->apn()["custom_apns"], entries({{1, "iot.one"}}));
        // A refusal of another kind shows the operation's own text.
        r->preset(Json{{"max_custom_count", 1}});
        QCoro::waitFor(s->load());
        // Changed after the load, so the page still holds the limit of 1 it has just read.
        r->preset(Json{{"max_custom_count", 0}});
        s->openApnSheet(std::nullopt);
        submit("iot.two");
        // A single entry, although the conflict came first: that one was reported as a warning.
        QCOMPARE(prompts.errors, QStringList{"Failed to save APN, please retry"});
    }

    void deleteInUseSendsNothing() {
        r->preset(Json{{"custom_apns", entries({{1, "a.one"}, {2, "b.two"}})}, {"selected", Json{{"source", "custom"}, {"entry_id", 2}}}});
        loaded();
        // Entry 2 is the selected one, so the page shows its notice and does not even ask for a
        // confirmation.
        QCoro::waitFor(s->deleteEntry(s->config()->customApns.at(1)));
        QCOMPARE(prompts.asked, QStringList{"deleteActive"});
        prompts.acceptDelete = false;
        // Entry 1 is free, so the question is asked, but the script declines it; neither attempt
        // reaches the vehicle.
        QCoro::waitFor(s->deleteEntry(s->config()->customApns.at(0)));
        QCOMPARE(prompts.asked, (QStringList{"deleteActive", "delete"}));
        QCOMPARE(sentCount("delete_custom_apn"), 0);
    }

    void switchStopsOrFails_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("notice");  // "error:..." or "warning:..." or ""
        QTest::addColumn<bool>("applied");    // apply_apn sent
        QTest::addColumn<bool>("reloaded");   // a read after the change
        QTest::newRow("declined") << "decline" << "" << false << false;
        QTest::newRow("SIM inserted") << "inserted" << "error:SIM card detected. Please remove it before switching APN" << false << false;
        // The number 1 counts as inserted, while the text "1" in the next row does not and lets
        // the switch go on.
        QTest::newRow("inserted as 1") << "inserted 1" << "error:SIM card detected. Please remove it before switching APN" << false << false;
        QTest::newRow("inserted as text") << "inserted text" << "" << true << true;
        // When the SIM cannot be queried the switch stops before apply_apn, and the text is the
        // one of a failed load.
        QTest::newRow("SIM query refused") << "sim refused" << "error:Failed to load APN configuration" << false << false;
        QTest::newRow("SIM not ready") << "not ready" << "error:SIM card not ready" << true << true;
        QTest::newRow("SIM swapped") << "swap" << "warning:Configuration updated, please refresh and retry" << true << true;
        QTest::newRow("modem reset") << "reset" << "warning:Configuration updated, please refresh and retry" << true << true;
        // Both rows with 13 report a failed state. The read that follows decides: if it shows the
        // wanted entry selected, nothing is reported, otherwise the switch counts as failed.
        QTest::newRow("13, target reached") << "13 reached" << "" << true << true;
        QTest::newRow("13, not reached") << "13" << "error:Failed to switch APN, please retry" << true << true;
        // Without an answer there is no read afterwards, here and when the link drops, unlike
        // after a refusal.
        QTest::newRow("time-out") << "silent" << "error:Failed to switch APN, please retry" << true << false;
        QTest::newRow("link drops after") << "drop" << "error:Failed to switch APN, please retry" << true << false;
    }
    void switchStopsOrFails() {
        QFETCH(QString, setup);
        QFETCH(QString, notice);
        QFETCH(bool, applied);
        QFETCH(bool, reloaded);
        r->preset(Json{{"custom_apns", entries({{4, "a.one"}})}});
        loaded();
        // Each branch prepares one obstacle after the page has loaded, so the load itself is not
        // affected.
        if (setup == "decline") prompts.acceptSwitch = false;
        else if (setup == "inserted") r->control("apn_sim", Json{{"inserted", true}});
        else if (setup == "inserted 1") r->answer("get_sim_info", Json{{"inserted", 1}});
        else if (setup == "inserted text") r->answer("get_sim_info", Json{{"inserted", "1"}});
        else if (setup == "sim refused") r->answer("get_sim_info", Json{{"detail_code", 17}});
        else if (setup == "not ready") r->control("apn_sim", Json{{"ready", false}});
        else if (setup == "swap") r->control("apn_sim_swap");
        else if (setup == "reset") r->control("apn_modem_reset");
        else if (setup == "13 reached") r->answerFromStore("apply_apn", Json{{"state", "failed"}, {"operation_detail_code", 13}});
        else if (setup == "13") r->answer("apply_apn", Json{{"state", "failed"}, {"operation_detail_code", 13}});
        else if (setup == "silent") {
            // Shortens the limit for changes, so the row without an answer ends quickly.
            apnService().timings.change = 300ms;
            SimDealerAnswer a;
            a.noReply = true;
            r->sim->setDealerAnswer("apply_apn", a);
        } else if (setup == "drop") {
            SimDealerAnswer a;
            a.dropLink = SimDealerAnswer::DropLink::after;
            r->sim->setDealerAnswer("apply_apn", a);
        }
        // The load above has read once already, so the check below works with the difference.
        const int reads = sentCount("get_apn_config");
        QCoro::waitFor(s->switchToEntry(s->config()->customApns.at(0)));
        // Both kinds are put in one list with a prefix, so an additional notice of either kind
        // fails the comparison as well.
        QStringList shown;
        for (const QString& e : prompts.errors) shown << "error:" + e;
        for (const QString& w : prompts.warnings) shown << "warning:" + w;
        QCOMPARE(shown, notice.isEmpty() ? QStringList{} : QStringList{notice});
        QCOMPARE(sentCount("apply_apn"), applied ? 1 : 0);
        QCOMPARE(sentCount("get_apn_config"), reads + (reloaded ? 1 : 0));
        QVERIFY(!s->isBusy());
        if (setup == "sim refused") QVERIFY(r->capture.has("[Apn] SIM 卡状态查询失败: ApnException(hwUnavailable(17))"));
        if (setup == "silent") QVERIFY(r->capture.has("[Apn] 操作异常"));
        if (setup == "13 reached") QCOMPARE(s->config()->selectedEntryId, std::optional<qint64>(4));
        // The question comes before the SIM check: the rows stopped by the SIM have asked it
        // exactly once.
        if (!applied && setup != "decline") QCOMPARE(prompts.asked, QStringList{"switch"});
    }

    void oneChangeAtATime() {
        r->preset(Json{{"custom_apns", entries({{1, "a.one"}, {2, "b.two"}})}});
        loaded();
        SimDealerAnswer slow;
        slow.fromStore = true;
        // Long enough for the other actions to fall into the time while the first deletion is
        // still running.
        slow.delayMs = 300;
        r->sim->setDealerAnswer("delete_custom_apn", slow);
        // Kept and not awaited, so it is still under way when the next calls come.
        auto first = s->deleteEntry(s->config()->customApns.at(0));
        QVERIFY(QTest::qWaitFor([&] { return s->isBusy(); }, 2000));
        // This and the next three calls must come to nothing while the page is busy; each returns
        // without waiting for the first change.
        QCoro::waitFor(s->deleteEntry(s->config()->customApns.at(1)));
        QCoro::waitFor(s->switchToEntry(s->config()->customApns.at(1)));
        s->openApnSheet(std::nullopt);
        submit("c.three");
        // A submit turned down for being busy leaves the sheet as it was, neither closed nor stuck
        // in saving.
        QVERIFY(prompts.sheet->isOpen() && !prompts.sheet->isSaving());
        // Finished before counting, so a command sent late would be noticed too.
        QCoro::waitFor(std::move(first));
        QCOMPARE(sentCount("delete_custom_apn"), 1);
        QCOMPARE(sentCount("add_custom_apn"), 0);
        QCOMPARE(sentCount("apply_apn"), 0);
        QCOMPARE(r->apn()["custom_apns"], entries({{2, "b.two"}}));
    }

    void pickerAndPresetGuards() {
        loaded();
        QCoro::waitFor(s->chooseCustomApn());
        // With no entries there is nothing to pick, so a warning takes the place of the picker.
        QCOMPARE(prompts.warnings, QStringList{"Please add a custom APN first"});
        QCoro::waitFor(s->switchToSystem()); // the preset is selected already
        // The selection moves to entry 8 and the preset is taken away, so the next switchToSystem
        // is stopped for a different reason than the one before.
        r->preset(Json{{"custom_apns", entries({{7, "a.one"}, {8, "b.two"}})}, {"selected", Json{{"source", "custom"}, {"entry_id", 8}}},
                       {"preset_status", 0}});
        QCoro::waitFor(s->load());
        QCoro::waitFor(s->switchToSystem()); // no preset
        QCoro::waitFor(s->chooseCustomApn()); // closed without a choice
        QCOMPARE(prompts.offered.size(), 2);
        // The picker is told which entry is selected, here id 8, the second of the two.
        QCOMPARE(prompts.offeredSelected, std::optional<qint64>(8));
        prompts.pickIndex = 1; // the selected one: nothing more
        QCoro::waitFor(s->chooseCustomApn());
        // Two picks and nothing else: neither of the switchToSystem calls nor the choice of the
        // selected entry led to the switch question.
        QCOMPARE(prompts.asked, (QStringList{"pick", "pick"}));
        // Index 0 is entry 7, which is not selected, so the choice goes on to the question and
        // then to the vehicle.
        prompts.pickIndex = 0;
        QCoro::waitFor(s->chooseCustomApn());
        QCOMPARE(prompts.asked, (QStringList{"pick", "pick", "pick", "switch"}));
        QCOMPARE(r->apn()["selected"], Json({{"source", "custom"}, {"entry_id", 7}}));
    }

    // Works on a configuration built by hand, without a vehicle, and changes one field at a time,
    // so each check depends on the values set by those before it.
    void entryInUse() {
        ApnConfig c;
        c.customApns = {ApnEntry{7, "a"}, ApnEntry{8, "b"}};
        c.selectedSource = ApnSource::custom;
        c.selectedEntryId = 8;
        QCOMPARE(ApnConfigPageState::entryInUse(c), std::optional<qint64>(8));
        c.effectiveSource = ApnSource::custom;
        c.effectiveEntryId = 7;
        QCOMPARE(ApnConfigPageState::entryInUse(c), std::optional<qint64>(8)); // effective counts only while valid
        c.effectiveValid = true;
        // Once valid, the effective entry 7 wins over the selected 8.
        QCOMPARE(ApnConfigPageState::entryInUse(c), std::optional<qint64>(7));
        // No entry has id 9. The result is none; it does not fall back to the selected entry.
        c.effectiveEntryId = 9;
        QCOMPARE(ApnConfigPageState::entryInUse(c), std::nullopt);
        // An effective source of system does not free the selected custom entry: 8 still counts as
        // in use, whatever the effective id says.
        c.effectiveSource = ApnSource::system;
        QCOMPARE(ApnConfigPageState::entryInUse(c), std::optional<qint64>(8));
        // With both sources at system the remaining ids 8 and 9 no longer matter.
        c.selectedSource = ApnSource::system;
        QCOMPARE(ApnConfigPageState::entryInUse(c), std::nullopt);
    }

    // The page state is destroyed while its own switch waits for the vehicle. The task must still
    // come to an end, without a read or a notice for a page that is gone.
    void tabGoneMidChange() {
        r->preset(Json{{"custom_apns", entries({{1, "a.one"}})}});
        loaded();
        SimDealerAnswer slow;
        slow.fromStore = true;
        slow.delayMs = 200;
        r->sim->setDealerAnswer("apply_apn", slow);
        auto task = s->switchToEntry(s->config()->customApns.at(0));
        // Waits until the change is really under way; destroying the state earlier would test
        // nothing.
        QVERIFY(QTest::qWaitFor([&] { return s->isBusy(); }, 2000));
        const int reads = sentCount("get_apn_config");
        s.reset();
        QCoro::waitFor(std::move(task));
        // Longer than the 200 ms the answer is held back, so a late read would still be seen by
        // the count below.
        QTest::qWait(300);
        QCOMPARE(sentCount("get_apn_config"), reads); // nothing read for a tab that went
        QCOMPARE(r->apn()["selected"]["entry_id"], Json(1)); // the vehicle carried it out
        QVERIFY(prompts.errors.isEmpty() && prompts.warnings.isEmpty());
    }
};

// No widget is created, since the prompts are scripted, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestApnConfigPageState)
#include "tst_ApnConfigPageState.moc"
