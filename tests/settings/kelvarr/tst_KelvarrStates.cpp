// The smart-passage tab and its two pages as states against the simulated
// vehicle: what each reads and sends, the events, the leave check, the link
// loss, and the pending foot extension of one vehicle through a reboot.
#include "ParamPageRig.h"
#include "settings/kelvarr/KelvarrFootWallPageState.h"
#include "settings/kelvarr/KelvarrSensitivityPageState.h"
#include "settings/kelvarr/KelvarrSettingsPageState.h"

#include <QtTest>
#include <limits>

namespace {
// Pages that answer from a script; the foot page writes the distance on the
// vehicle as the real one does.
class ScriptedPages : public KelvarrSettingsPages {
public:
    // Empty stands for a page closed without a save: the tab gets no value and no command goes to
    // the vehicle.
    std::optional<qint64> footResult;
    std::optional<qint64> levelResult;
    // The argument of each opening in order, so that a test can check which value the tab passed
    // in.
    QList<std::optional<qint64>> footOpened, levelOpened;
    // With hold set, the foot page stops after its command was answered and raises holding;
    // emitting released.changed lets it return. This gives a test a point at which the tab is
    // still waiting for its page.
    bool hold = false;
    bool holding = false;
    NotifierBase released;

    QCoro::Task<std::optional<qint64>> pushFootWallPage(std::optional<qint64> distanceCm) override {
        footOpened << distanceCm;
        // Taken before the first suspension, so the value sent and the value returned agree even
        // if a test changes footResult meanwhile.
        const std::optional<qint64> result = footResult;
        if (result) {
            const QString cmd = QStringLiteral("set_foot_extension_distance");
            Json data{{"distance_cm", *result}};
            co_await DealerClient::instance().request(cmd, std::move(data));
        }
        if (hold) {
            // Raised before the wait, but control does not get back to the event loop in between,
            // so a test that sees holding can emit released.changed without the signal being
            // missed.
            holding = true;
            co_await qCoro(&released, &NotifierBase::changed);
        }
        co_return result;
    }
    QCoro::Task<std::optional<qint64>> pushSensitivityPage(std::optional<qint64> levelIndex) override {
        // Unlike the foot page, this one sends nothing, so a level the tab shows afterwards can
        // have come only from the returned index.
        levelOpened << levelIndex;
        co_return levelResult;
    }
};

// Preferences whose writes and removals fail, and whose reads fail on demand.
class FailingPreferences : public MemoryPreferences {
public:
    // Switches the reads only; writes and removals throw whatever it says. A test can thus let a
    // load succeed and still have the following save fail.
    bool failReads = false;
    std::optional<QString> getString(const QString& key) const override {
        if (failReads) throw std::runtime_error("read failed");
        return MemoryPreferences::getString(key);
    }
    std::optional<qint64> getInt(const QString& key) const override {
        if (failReads) throw std::runtime_error("read failed");
        return MemoryPreferences::getInt(key);
    }
    // These overrides never reach the base class, so a failed write leaves the stored values as
    // they were.
    void setString(const QString&, const QString&) override { throw std::runtime_error("disk full"); }
    void setInt(const QString&, qint64) override { throw std::runtime_error("disk full"); }
    void remove(const QString&) override { throw std::runtime_error("disk full"); }
};

// Preferences where only a text write fails, as a full disk may fail any one write.
class TextWriteFails : public MemoryPreferences {
public:
    // Integer writes and removals still work here. A save spread over several keys could therefore
    // get half way, which is what aFailedWriteKeepsTheOldPairWhole looks for.
    void setString(const QString&, const QString&) override { throw std::runtime_error("disk full"); }
};

const QString kOtherSn = QStringLiteral("ZUV-DEMO000002C3D4");

// An answer with an error code for the given number of requests. With the default of 1 the next
// request is answered normally, so a retry can succeed without resetting the simulator. The text
// "busy" turns up again in the error the tab shows.
SimDealerAnswer refusal(qint64 code, int times = 1) {
    SimDealerAnswer a;
    a.code = code;
    a.msg = QStringLiteral("busy");
    a.times = times;
    return a;
}
} // namespace

// Each test drives real page and tab states against a simulated vehicle and then checks four sides
// of the result: the commands sent, the queued events, the log lines and what the view was asked
// to do. The fixture is rebuilt for every test and every data row, so counts start from zero.
// Tests that need a slow or failing vehicle script the simulator first and act afterwards.
class TestKelvarrStates : public QObject {
    Q_OBJECT
    std::unique_ptr<ParamPageRig> r;
    // The view records closes, questions and failure notices for the foot and sensitivity pages;
    // the scripted pages stand in for those pages when the tab is tested. States hold references
    // to them, so both must outlive the states.
    std::unique_ptr<ScriptedParamView> v;
    std::unique_ptr<ScriptedPages> p;

    // Sets the values on the simulated vehicle, not in the tab; a tab that is already loaded shows
    // them after its next load.
    void presetKelvarr(const Json& values) { r->bench.sim->settings(kDemoSerial)->preset("kelvarr", values); }
    // Returns once the load has finished, whether it succeeded or not, so the caller has to look
    // at errorText itself.
    std::unique_ptr<KelvarrSettingsPageState> loadedTab() {
        auto tab = std::make_unique<KelvarrSettingsPageState>(*p);
        QCoro::waitFor(tab->load());
        return tab;
    }
    // Reads the rig's own preferences, past the tab, and gives nothing for a missing or an
    // unreadable value alike. A test that swaps in other preferences must inspect those instead,
    // as this helper would not see them.
    std::optional<KelvarrSettingsPageState::Pending> stored() const {
        const std::optional<QString> text = r->bench.prefs->getString(KelvarrSettingsPageState::pendingKey);
        return text ? KelvarrSettingsPageState::readPending(*text) : std::nullopt;
    }
    // Drops the serial, so it cannot tell whose distance it is. The local p hides the fixture's
    // pages of the same name.
    std::optional<qint64> storedPending() const {
        const auto p = stored();
        return p ? std::optional<qint64>(p->distanceCm) : std::nullopt;
    }
    // Writes the text form that a save produces, which lets a test plant a value for any vehicle,
    // including one that is not linked.
    void storePending(const QString& sn, qint64 distance) {
        r->bench.prefs->setString(KelvarrSettingsPageState::pendingKey,
                                  KelvarrSettingsPageState::pendingText({sn, distance}));
    }

private slots:
    void init() {
        r = std::make_unique<ParamPageRig>();
        v = std::make_unique<ScriptedParamView>();
        p = std::make_unique<ScriptedPages>();
        // A failed check in init makes Qt Test skip the test itself, so no test runs against a
        // vehicle that did not link.
        QVERIFY(r->linkQuiet());
    }
    void cleanup() {
        // The rig is taken down while the view and the pages still exist, so nothing its teardown
        // sets off can reach a destroyed one.
        r.reset();
        v.reset();
        p.reset();
    }

    // --- foot extension page ---------------------------------------------

    void footSaveSendsTheDistanceAndQueuesTheChange() {
        KelvarrFootWallPageState page(10, *v);
        QVERIFY(page.isDefault() && !page.isDirty());
        // 0 is the lowest valid distance and must be sent like any other; code that took it for
        // "no value" would fail here.
        page.setCurrent(0);
        QVERIFY(page.isDirty() && !page.isDefault());
        QCoro::waitFor(page.save());
        QCOMPARE(r->sent("set_foot_extension_distance"), QStringList{R"({"distance_cm":0})"});
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{QVariant::fromValue(qint64(0))});
        QCOMPARE(r->queued("dpc_kelvarr_clearance_set"),
                 QList<Json>{Json::parse(R"({"old_value":10,"new_value":0,"status":1})")});
        QCOMPARE(r->logCount("[Kelvarr] 脚部距离保存成功: 0cm"), 1);
        // The vehicle keeps two distances. A save changes the configured one to 0, while the
        // active one stays at 10, and this gap is what the tab calls pending.
        QCOMPARE(r->settings("kelvarr")["configured_distance_cm"], Json(0));
        QCOMPARE(r->settings("kelvarr")["active_distance_cm"], Json(10)); // until a reboot
    }

    void footUnchangedSaveSendsAndQueuesNothing() {
        // Opening with 14 and saving 14 still sends the command and closes with the value. The
        // event alone depends on a change, since its old and new value would be equal.
        KelvarrFootWallPageState page(14, *v);
        QCoro::waitFor(page.save());
        QCOMPARE(r->sent("set_foot_extension_distance"), QStringList{R"({"distance_cm":14})"});
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{QVariant::fromValue(qint64(14))});
        QVERIFY(r->queued("dpc_kelvarr_clearance_set").isEmpty());
        // No distance from the tab: as if 10, clamped on the way in.
        QCOMPARE(KelvarrFootWallPageState(std::nullopt, *v).current(), 10.0);
        QCOMPARE(KelvarrFootWallPageState(25, *v).current(), 20.0);
    }

    void footFailuresKeepThePageAndQueueStatusZero_data() {
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("code 2") << false;
        QTest::newRow("time-out") << true;
    }
    void footFailuresKeepThePageAndQueueStatusZero() {
        QFETCH(bool, timeOut);
        // One answer serves both rows: with noReply set the code is never delivered and the
        // request runs into its time-out instead.
        SimDealerAnswer a = refusal(2);
        a.noReply = timeOut;
        r->bench.sim->setDealerAnswer("set_foot_extension_distance", a);
        KelvarrFootWallPageState page(10, *v);
        page.setCurrent(15);
        QCoro::waitFor(page.save());
        QVERIFY(v->closes.isEmpty());
        QCOMPARE(v->saveFailedShown, 1);
        // The page must leave the saving state after a failure, or the user could not try again.
        // It stays dirty because the saved value is still 10, and the event reports the 15 that
        // was attempted.
        QVERIFY(!page.isSaving() && page.isDirty());
        QCOMPARE(r->queued("dpc_kelvarr_clearance_set"),
                 QList<Json>{Json::parse(R"({"old_value":10,"new_value":15,"status":0})")});
        // The error line belongs to a request that broke off; a vehicle that answers with a code
        // gives the notice and the event but not this line.
        QCOMPARE(r->logCount("[ERROR] [Kelvarr] 脚部距离保存失败"), timeOut ? 1 : 0);
    }

    void doublePressSendsOneCommand() {
        KelvarrFootWallPageState page(10, *v);
        page.setCurrent(12);
        // A QCoro task runs at once up to its first suspension, so the first save has marked the
        // page as saving before the second call starts. The second then ends without a command and
        // without closing the page again.
        auto first = page.save();
        auto second = page.save();
        QVERIFY(page.isSaving());
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(r->sent("set_foot_extension_distance").size(), 1);
        QCOMPARE(v->closes.size(), 1);
    }

    void leaveCheck() {
        KelvarrFootWallPageState page(14, *v);
        // Changed and changed back is clean: no question.
        page.setCurrent(3);
        page.setCurrent(14);
        {
            KelvarrFootWallPageState clean(14, *v);
            QCoro::waitFor(clean.confirmLeave());
            QCOMPARE(v->asked, 0);
            QCOMPARE(v->closes, QList<std::optional<QVariant>>{std::nullopt});
            // All pages here share one view, so the close of this page must be cleared before the
            // next check counts closes.
            v->closes.clear();
        }
        // Dirty, refused save (code 3): the notice, still dirty, asked again; then discard.
        page.reset();
        // Dirty and default are measured against different values: reset moves 14 to 10, which is
        // the default but no longer the value the page was opened with.
        QVERIFY(page.isDirty() && page.isDefault());
        r->bench.sim->setDealerAnswer("set_foot_extension_distance", refusal(3));
        // One answer is used per question, true to save and false to discard. The first leads to
        // the refused save, the second closes the page, and the third question further down finds
        // the list empty.
        v->answers = {true, false};
        QCoro::waitFor(page.confirmLeave());
        QCOMPARE(v->asked, 1);
        QCOMPARE(v->saveFailedShown, 1);
        QVERIFY(v->closes.isEmpty() && page.isDirty());
        QCoro::waitFor(page.confirmLeave());
        QCOMPARE(v->asked, 2);
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{std::nullopt});
        QCOMPARE(r->sent("set_foot_extension_distance").size(), 1); // discard sent nothing
        // No answer (the dialog closed another way): stay.
        KelvarrFootWallPageState other(14, *v);
        other.setCurrent(5);
        v->closes.clear();
        QCoro::waitFor(other.confirmLeave());
        QVERIFY(v->closes.isEmpty());
    }

    void editsDuringASaveChangeNothing() {
        // The foot page: sent, kept, tracked and handed back is the distance of the press.
        KelvarrFootWallPageState foot(10, *v);
        foot.setCurrent(12);
        // The simulator carries out the command but keeps its reply back, which freezes the page
        // in the middle of a save. A held count of 1 tells that the command has arrived, so the
        // edits below surely fall into that gap.
        r->bench.sim->holdReplies(kDemoSerial, true);
        auto save = foot.save();
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        foot.setCurrent(3);
        foot.reset();
        // Neither the 3 nor the reset to 10 took effect: the page ignores edits while it is
        // saving, so screen and vehicle cannot drift apart.
        QCOMPARE(foot.current(), 12.0);
        // Lets the waiting reply go but leaves holding on, so the sensitivity save below is held
        // as well without another call.
        r->bench.sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(save));
        QCOMPARE(r->settings("kelvarr")["configured_distance_cm"], Json(12));
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{QVariant::fromValue(qint64(12))});
        // A successful save moves the reference value too, from 10 to 12, so the page would count
        // as clean from here on.
        QCOMPARE(foot.saved(), 12.0);
        QCOMPARE(r->queued("dpc_kelvarr_clearance_set"),
                 QList<Json>{Json::parse(R"({"old_value":10,"new_value":12,"status":1})")});

        // The sensitivity page: the level of the press.
        v->closes.clear();
        KelvarrSensitivityPageState level(1, *v);
        level.select(SensitivityLevel::conservative);
        save = level.save();
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        level.select(SensitivityLevel::aggressive);
        level.reset();
        QCOMPARE(level.current(), SensitivityLevel::conservative);
        // Holding is switched off before the release, so later replies would pass straight
        // through.
        r->bench.sim->holdReplies(kDemoSerial, false);
        r->bench.sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(save));
        QCOMPARE(r->settings("kelvarr")["mode"], Json(1));
        // The page returns the screen index 2, while the vehicle was sent wire code 1 for the same
        // level. Mixing the two up would turn conservative into aggressive.
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{QVariant::fromValue(qint64(2))});
        QCOMPARE(r->queued("dpc_kelvarr_sensitivity_change").value(0),
                 Json::parse(R"({"old_value":"standard","new_value":"conservative","status":1})"));
    }

    void linkLossClosesThePage() {
        KelvarrSensitivityPageState page(1, *v);
        page.select(SensitivityLevel::aggressive);
        // Neither change counts as a loss: the first still leaves a link with a shell, and the
        // second starts from a state that was not connected. The page has to stay open for both,
        // even with an unsaved choice.
        page.closeOnLinkLoss(DeviceTcpState::connected, DeviceTcpState::shellOnly);
        page.closeOnLinkLoss(DeviceTcpState::disconnected, DeviceTcpState::failed);
        QVERIFY(v->closes.isEmpty());
        // No method of the page is called here; it follows the link state by itself. It closes
        // without a value and without a question, although the choice is unsaved.
        r->bench.unlink();
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{std::nullopt});
        QCOMPARE(r->logCount("[INFO] [KelvarrSensitivityPage] 设备断连，自动返回"), 1);
        QVERIFY(!page.isShown());
    }

    void dropMidSaveWritesOnlyTheErrorLine() {
        KelvarrFootWallPageState page(10, *v);
        page.setCurrent(4);
        r->bench.sim->holdReplies(kDemoSerial, true);
        auto save = page.save();
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        // The link goes while the reply is still held, so the page closes first and the save fails
        // afterwards.
        r->bench.unlink();
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{std::nullopt});
        // The held reply is never released; the save must end through the lost link, or this wait
        // would not return.
        QCoro::waitFor(std::move(save));
        QCOMPARE(r->logCount("[ERROR] [Kelvarr] 脚部距离保存失败"), 1);
        // With the page gone there is nobody to show the notice to, and no event is queued. The
        // single close shows that the ending save does not close the page a second time.
        QCOMPARE(v->saveFailedShown, 0);
        QCOMPARE(v->closes.size(), 1);
        QVERIFY(r->queued("dpc_kelvarr_clearance_set").isEmpty());
    }

    // --- sensitivity page ------------------------------------------------

    void sensitivitySaves_data() {
        // opened, chosen and result are screen indexes, while data carries the wire code. The
        // first row goes from index 1 to index 0 and sends mode 2.
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("event"); // empty: none
        QTest::newRow("aggressive") << 1 << 0 << R"({"mode":2})" << 0
                                    << R"({"old_value":"standard","new_value":"aggressive","status":1})";
        QTest::newRow("conservative") << 1 << 2 << R"({"mode":1})" << 2
                                      << R"({"old_value":"standard","new_value":"conservative","status":1})";
        QTest::newRow("standard unchanged") << 1 << 1 << R"({"mode":0})" << 1 << "";
        // The opening index is clamped before it becomes the saved level: 5 turns into 2, so
        // choosing 2 is no change and queues no event, though the command is still sent.
        QTest::newRow("5 clamps to conservative") << 5 << 2 << R"({"mode":1})" << 2 << "";
        QTest::newRow("-1 clamps to aggressive") << -1 << 0 << R"({"mode":2})" << 0 << "";
    }
    void sensitivitySaves() {
        QFETCH(int, opened);
        QFETCH(int, chosen);
        QFETCH(QString, data);
        QFETCH(int, result);
        QFETCH(QString, event);
        KelvarrSensitivityPageState page(opened, *v);
        // The cast works because the enumerators are numbered in screen order, from aggressive at
        // 0 to conservative at 2. Renumbering them would break the rows.
        page.select(SensitivityLevel(chosen));
        QCoro::waitFor(page.save());
        QCOMPARE(r->sent("set_safety_mode"), QStringList{data});
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{QVariant::fromValue(qint64(result))});
        const QList<Json> events = r->queued("dpc_kelvarr_sensitivity_change");
        QCOMPARE(events.size(), event.isEmpty() ? 0 : 1);
        if (!event.isEmpty()) QCOMPARE(events.first(), Json::parse(event.toStdString()));
        QCOMPARE(r->logCount(QStringLiteral("[Kelvarr] 灵敏度保存成功: ") + sensitivity::eventName(SensitivityLevel(chosen)) +
                             QStringLiteral(" (protocol=") + QString::number(sensitivity::wireCode(SensitivityLevel(chosen))) + ")"),
                 1);
    }

    void sensitivityRefusedKeepsTheChoice() {
        r->bench.sim->setDealerAnswer("set_safety_mode", refusal(1));
        // Without an index from the tab the page starts at standard, which is also the old value
        // in the event below.
        KelvarrSensitivityPageState page(std::nullopt, *v);
        QVERIFY(page.isDefault());
        page.select(SensitivityLevel::conservative);
        QCoro::waitFor(page.save());
        // The refused choice stays on screen while the saved level stays at standard, so the user
        // can press save again without choosing anew.
        QCOMPARE(page.current(), SensitivityLevel::conservative);
        QCOMPARE(page.saved(), SensitivityLevel::standard);
        QCOMPARE(v->saveFailedShown, 1);
        QCOMPARE(r->queued("dpc_kelvarr_sensitivity_change"),
                 QList<Json>{Json::parse(R"({"old_value":"standard","new_value":"conservative","status":0})")});
    }

    // --- tab ---------------------------------------------------------------

    void tabReadsRawDistances_data() {
        // The preset is what the vehicle reports and may lie outside the range the pages can set.
        // Numbers are clamped, but a wrong type fails the load and is not converted: 12.5 is not
        // rounded and "12" is not parsed.
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("distance"); // -1: the read-failed view
        QTest::newRow("25") << R"({"distance_cm":25,"mode":0})" << 20;
        QTest::newRow("-3") << R"({"distance_cm":-3,"mode":0})" << 0;
        QTest::newRow("absent") << R"({"mode":0})" << 10;
        QTest::newRow("text") << R"({"distance_cm":"12","mode":0})" << -1;
        QTest::newRow("real") << R"({"distance_cm":12.5,"mode":0})" << -1;
    }
    void tabReadsRawDistances() {
        QFETCH(QString, preset);
        QFETCH(int, distance);
        presetKelvarr(Json::parse(preset.toStdString()));
        auto tab = loadedTab();
        QVERIFY(!tab->isLoading());
        if (distance < 0) {
            QVERIFY(tab->errorText());
            QVERIFY(tab->errorText()->contains("distance_cm"));
            // The distance is read first and its failure ends the load, so the mode is never
            // requested. The remaining checks do not apply to such a row.
            QVERIFY(r->bench.sim->dealerFramesWithCmd("get_safety_mode").isEmpty());
            return;
        }
        QVERIFY(!tab->errorText());
        QCOMPARE(tab->distanceCm(), std::optional<qint64>(distance));
        QCOMPARE(tab->footIsDefault(), distance == 10);
        // The line shows the clamped distance: a vehicle reporting 25 is logged as 20cm.
        QCOMPARE(r->logCount(QStringLiteral("[Kelvarr] 脚部距离获取成功: %1cm").arg(distance)), 1);
    }

    void tabErrorReplyThenRetry() {
        // The refusal is used up by the first load, so the second one reaches the simulator's
        // normal answer and must clear the old error text.
        r->bench.sim->setDealerAnswer("get_foot_extension_distance", refusal(5));
        auto tab = loadedTab();
        QCOMPARE(tab->errorText(), std::optional<QString>("Exception: get_foot_extension_distance 失败: code=5 busy"));
        QCOMPARE(r->logCount("[ERROR] [Kelvarr] 脚部距离获取失败"), 1);
        QCoro::waitFor(tab->load());
        QVERIFY(!tab->errorText() && tab->distanceCm() == 10);
    }

    void tabSensitivity() {
        // 7 is no known mode. The tab shows index 1 for it and counts it as default, but the log
        // keeps the raw 7 beside the index, so the odd value can still be traced.
        presetKelvarr(Json{{"distance_cm", 10}, {"mode", 7}});
        auto tab = loadedTab();
        QCOMPARE(tab->levelIndex(), std::optional<qint64>(1));
        QVERIFY(tab->sensitivityIsDefault() && !tab->isCustomised());
        QCOMPARE(r->logCount("[Kelvarr] 灵敏度获取成功: mode=7 uiIndex=1"), 1);

        presetKelvarr(Json{{"distance_cm", 10}, {"mode", 2}});
        QCoro::waitFor(tab->load());
        QCOMPARE(tab->levelIndex(), std::optional<qint64>(0));
        QVERIFY(tab->isCustomised());

        // Old firmware for the sensitivity only: standard, with the WARN line.
        r->bench.sim->setDealerAnswer("get_safety_mode", SimDealerAnswer::unknownCommand());
        QCoro::waitFor(tab->load());
        QVERIFY(!tab->errorText());
        QCOMPARE(tab->levelIndex(), std::optional<qint64>(1));
        QCOMPARE(r->logCount("[WARN] [Kelvarr] 灵敏度获取失败，降级为默认值 standard: Exception: get_safety_mode 失败: code=-1"), 1);

        // The index returned by the page is taken over directly, with no new load. The tab passed
        // in 1, the fallback of the failed read, and shows 2 afterwards.
        p->levelResult = 2;
        QCoro::waitFor(tab->openSensitivityPage());
        QCOMPARE(p->levelOpened, QList<std::optional<qint64>>{1});
        QCOMPARE(tab->levelIndex(), std::optional<qint64>(2));
        // An empty result means nothing was saved, so the 2 from before must survive.
        p->levelResult.reset();
        QCoro::waitFor(tab->openSensitivityPage());
        QCOMPARE(tab->levelIndex(), std::optional<qint64>(2));
    }

    void pendingFootExtensionThroughAReboot() {
        auto tab = loadedTab();
        // The scripted page really sends 12, so the simulator has it configured and will run it
        // after the reboot at the end.
        p->footResult = 12;
        QCoro::waitFor(tab->openFootWallPage());
        // One value: the distance with the vehicle it was saved on.
        QCOMPARE(r->bench.prefs->getString(KelvarrSettingsPageState::pendingKey),
                 std::optional<QString>(R"({"sn":"ZUV-DEMO000001A1B2","distance_cm":12})"));
        // The value is stored as text. An integer under this key is the earlier form, which needs
        // a second key for its serial.
        QVERIFY(!r->bench.prefs->getInt(KelvarrSettingsPageState::pendingKey));
        QVERIFY(tab->footIsPending() && tab->isCustomised());
        QCOMPARE(r->logCount("[Kelvarr] 脚部距离已保存 12cm，标记为 pending"), 1);

        // The vehicle still runs 10: pending stays, the page opens with 10.
        QCoro::waitFor(tab->load());
        QCOMPARE(tab->pendingDistanceCm(), std::optional<qint64>(12));
        QCOMPARE(tab->distanceCm(), std::optional<qint64>(10));
        QVERIFY(tab->isCustomised());
        // This time the page closes without saving; that must not erase the 12 still waiting for
        // the reboot.
        p->footResult.reset();
        QCoro::waitFor(tab->openFootWallPage());
        QCOMPARE(p->footOpened.last(), std::optional<qint64>(10));
        QCOMPARE(storedPending(), std::optional<qint64>(12));

        // A reboot applies it; the next link reads 12.
        r->bench.unlink();
        // Remembered so that the old connection can be told from the new one.
        const std::optional<qint64> before = r->bench.sim->transportId(kDemoSerial);
        r->bench.sim->reboot(kDemoSerial, 200);
        // Linked once the scanner lists it back from the reboot, under its new connection.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<qint64> now = r->bench.sim->transportId(kDemoSerial);
                // The vehicle may be absent for a while or still have its old id, and the
                // scanner's list can lag behind the simulator. Both must agree on a new id first,
                // or the link below could aim at a connection that is gone.
                if (!now || now == before) return false;
                for (const AdbDevice& d : adbScannerProvider().state())
                    if (d.serial == kDemoSerial && d.transportId == now) return true;
                return false;
            },
            outcomewait::kMs));
        QVERIFY(r->bench.linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
        auto fresh = loadedTab();
        QVERIFY(fresh->footIsActive());
        QCOMPARE(fresh->distanceCm(), std::optional<qint64>(12));
        // The running distance now equals the pending one, 12 and 12, so the load removes the
        // stored value and logs it.
        QVERIFY(!r->bench.prefs->contains(KelvarrSettingsPageState::pendingKey));
        QCOMPARE(r->logCount("[Kelvarr] 脚部距离已生效，清除 pending (12 cm)"), 1);
    }

    void pendingBelongsToItsVehicle() {
        // Both vehicles are given 12 on purpose: the running distance matches the stored one, so
        // the serial alone keeps this load from clearing a value that belongs to the other
        // vehicle.
        storePending(kOtherSn, 12);
        presetKelvarr(Json{{"distance_cm", 12}, {"mode", 0}});
        auto tab = loadedTab();
        QVERIFY(!tab->footIsPending());
        QVERIFY(tab->footIsActive());
        QCOMPARE(stored()->serial, kOtherSn); // untouched
        QCOMPARE(storedPending(), std::optional<qint64>(12));

        // The other vehicle (the tool knows it by the serial its dealer service
        // reports) sees its own pending value.
        r->bench.unlink();
        // The bench serial stays the same and just the reported one changes. It is set while
        // unlinked, so that the next link picks it up; the check on the device provider confirms
        // this before the tab loads.
        r->bench.sim->vehicleSpec(kDemoSerial)->deviceInfo["sn"] = kOtherSn.toStdString();
        presetKelvarr(Json{{"distance_cm", 10}, {"mode", 0}});
        QVERIFY(r->bench.linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
        QCOMPARE(currentDeviceProvider().state().sn, kOtherSn);
        auto other = loadedTab();
        QCOMPARE(other->pendingDistanceCm(), std::optional<qint64>(12));
        QCOMPARE(other->distanceCm(), std::optional<qint64>(10));
    }

    void pendingOfEarlierVersionsIsRead() {
        // The two keys an earlier version wrote, for this vehicle.
        r->bench.prefs->setInt(KelvarrSettingsPageState::pendingKey, 12);
        r->bench.prefs->setString(KelvarrSettingsPageState::legacyPendingSerialKey, kDemoSn);
        auto tab = loadedTab();
        QCOMPARE(tab->pendingDistanceCm(), std::optional<qint64>(12));
        // Without its serial, or for another vehicle, it is no pending value of this one.
        r->bench.prefs->remove(KelvarrSettingsPageState::legacyPendingSerialKey);
        QCoro::waitFor(tab->load());
        QVERIFY(!tab->footIsPending());
        r->bench.prefs->setString(KelvarrSettingsPageState::legacyPendingSerialKey, kOtherSn);
        QCoro::waitFor(tab->load());
        QVERIFY(!tab->footIsPending());
        // A new save replaces both with the one value.
        p->footResult = 7;
        // The save overwrites the integer with the text form and drops the old serial key. Left
        // behind, that key could be paired with a value it does not belong to.
        QCoro::waitFor(tab->openFootWallPage());
        QCOMPARE(stored()->serial, kDemoSn);
        QCOMPARE(storedPending(), std::optional<qint64>(7));
        QVERIFY(!r->bench.prefs->contains(KelvarrSettingsPageState::legacyPendingSerialKey));
        // Unreadable text counts as none.
        r->bench.prefs->setString(KelvarrSettingsPageState::pendingKey, QStringLiteral("{\"sn\":12}\n"));
        QCoro::waitFor(tab->load());
        QVERIFY(!tab->footIsPending() && !tab->errorText());
        // The stored text ends in a real line break, which the log shows as a backslash and an n,
        // so the entry stays on one line.
        QCOMPARE(r->logCount(QStringLiteral("[WARN] [Kelvarr] pending 无法识别，忽略: {\"sn\":12}\\n")), 1);
    }

    // The preferences file is anyone's to edit: a distance the tab would
    // never save is no pending value, in either form.
    void pendingOutsideTheRangeIsNone_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("legacy");
        QTest::addColumn<std::optional<qint64>>("pending");
        const QString sn = kDemoSn;
        // The distance goes in as bare digits, so the largest 64-bit number passes through the
        // JSON reader just as it would from an edited file.
        const auto text = [&sn](const char* distance) { return "{\"sn\":\"" + sn + "\",\"distance_cm\":" + distance + "}"; };
        QTest::newRow("0") << text("0") << std::optional<qint64>() << std::optional<qint64>(0);
        QTest::newRow("20") << text("20") << std::optional<qint64>() << std::optional<qint64>(20);
        QTest::newRow("21") << text("21") << std::optional<qint64>() << std::optional<qint64>();
        QTest::newRow("-1") << text("-1") << std::optional<qint64>() << std::optional<qint64>();
        // The extreme values must be turned away like 21 and -1; a check that did arithmetic
        // before comparing could overflow on them.
        QTest::newRow("largest") << text("9223372036854775807") << std::optional<qint64>() << std::optional<qint64>();
        QTest::newRow("earlier form, 20") << QString() << std::optional<qint64>(20) << std::optional<qint64>(20);
        QTest::newRow("earlier form, 21") << QString() << std::optional<qint64>(21) << std::optional<qint64>();
        QTest::newRow("earlier form, smallest")
            << QString() << std::optional<qint64>(std::numeric_limits<qint64>::min()) << std::optional<qint64>();
    }
    void pendingOutsideTheRangeIsNone() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, legacy);
        QFETCH(std::optional<qint64>, pending);
        MemoryPreferences prefs;
        // An empty text marks the rows of the earlier form, which fill the integer and the serial
        // key instead. The lookup runs on its own preferences, without a tab or a load.
        if (!text.isEmpty()) prefs.setString(KelvarrSettingsPageState::pendingKey, text);
        if (legacy) {
            prefs.setInt(KelvarrSettingsPageState::pendingKey, *legacy);
            prefs.setString(KelvarrSettingsPageState::legacyPendingSerialKey, kDemoSn);
        }
        QCOMPARE(KelvarrSettingsPageState::pendingFor(prefs, kDemoSn), pending);
    }

    void aFailedWriteKeepsTheOldPairWhole() {
        auto prefs = std::make_shared<TextWriteFails>();
        // The qualified call bypasses the throwing override, which is the one way to put a text
        // into these preferences.
        prefs->MemoryPreferences::setString(KelvarrSettingsPageState::pendingKey, KelvarrSettingsPageState::pendingText({kOtherSn, 12}));
        // Must be in place before the tab loads and save, and it holds to the end of the test. The
        // checks below therefore look into prefs and not into the rig's preferences.
        InstanceOverride<Preferences> swap(prefs);
        auto tab = loadedTab();
        p->footResult = 6;
        QCoro::waitFor(tab->openFootWallPage());
        QCOMPARE(r->logCount("[WARN] [Kelvarr] 保存 pending 失败: disk full"), 1);
        // The other vehicle keeps its own distance; this one's is not paired with it.
        QCOMPARE(prefs->values().size(), 1);
        QCOMPARE(prefs->getString(KelvarrSettingsPageState::pendingKey),
                 std::optional<QString>(KelvarrSettingsPageState::pendingText({kOtherSn, 12})));
    }

    void pendingStoredWhenTheTabWentFirst() {
        auto tab = loadedTab();
        p->footResult = 6;
        // Stops the page after its command has gone out, so the vehicle already has the 6 when the
        // tab is destroyed.
        p->hold = true;
        auto open = tab->openFootWallPage();
        QVERIFY(QTest::qWaitFor([&] { return p->holding; }, 3000));
        // The open call outlives its tab. After the page returns it must not touch the tab any
        // more, yet it still has to store the distance, or the change on the vehicle would be
        // forgotten.
        tab.reset();
        emit p->released.changed();
        QCoro::waitFor(std::move(open));
        QCOMPARE(storedPending(), std::optional<qint64>(6));
        // The log line for marking the tab as pending is absent, since no tab is left to mark.
        QCOMPARE(r->logCount("标记为 pending"), 0);
    }

    void failingPreferences() {
        auto failing = std::make_shared<FailingPreferences>();
        InstanceOverride<Preferences> swap(failing);
        // Unreadable preferences must not block the tab: the load goes through, warns once and
        // treats the pending value as none.
        failing->failReads = true;
        auto tab = loadedTab();
        QVERIFY(!tab->errorText() && !tab->footIsPending());
        QCOMPARE(r->logCount("[WARN] [Kelvarr] 读取 pending 失败: read failed"), 1);
        // Reads work again but writes still throw. The tab keeps 12 as pending in its own state,
        // so the user sees the right status although nothing was stored.
        failing->failReads = false;
        p->footResult = 12;
        QCoro::waitFor(tab->openFootWallPage());
        QCOMPARE(r->logCount("[WARN] [Kelvarr] 保存 pending 失败: disk full"), 1);
        QVERIFY(tab->footIsPending());
        QCOMPARE(tab->pendingDistanceCm(), std::optional<qint64>(12));
    }
};

QTEST_GUILESS_MAIN(TestKelvarrStates)
#include "tst_KelvarrStates.moc"
