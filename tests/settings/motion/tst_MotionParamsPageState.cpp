// The motion tab's state against the simulated vehicle and cloud: the
// vehicle's journal and settings store are the witnesses, the prompts are
// answered by a script.
#include "VehicleLinkFixture.h"
#include "SimParameterChanges.h"

#include "settings/motion/MotionParamsPageState.h"
#include "settings/motion/ParameterChangeReporter.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using motionparams::Param;

namespace {

// Stands in for the dialogs. The answers are set before a call, and asked keeps the questions in
// order, so a test can tell which step stopped a save. Results go into separate lists for success
// and error texts.
struct ScriptedPrompts : MotionParamsPrompts {
    bool moving = false;
    bool acceptSave = true;
    bool acceptReset = true;
    QStringList asked;
    QStringList success;
    QStringList errors;
    // True means the save may go on, so the flag is inverted.
    bool checkNotMoving() override {
        asked << QStringLiteral("moving");
        return !moving;
    }
    // Returns without suspending, so the caller goes straight on with the scripted answer.
    QCoro::Task<bool> confirmSave() override {
        asked << QStringLiteral("save");
        co_return acceptSave;
    }
    // Puts both arguments into one entry, such as "reset:Comfort:custom", so a single comparison
    // checks the mode's label and whether that mode was taken to be at its defaults.
    QCoro::Task<bool> confirmReset(QString modeLabel, bool atDefault) override {
        asked << QStringLiteral("reset:") + modeLabel + (atDefault ? QStringLiteral(":default") : QStringLiteral(":custom"));
        co_return acceptReset;
    }
    void showSuccess(QString text) override { success << text; }
    void showError(QString text) override { errors << text; }
};

// Mode 0 and all eight scales at 1000, which is slider position 8. Tests change or erase single
// keys before presetting the vehicle with it.
Json factory() {
    Json v = Json::object();
    for (const char* k : {"motion_mode", "sport_max_acc_linear_scale", "sport_min_acc_linear_scale",
                          "sport_max_acc_angular_scale", "sport_min_acc_angular_scale", "comfort_max_acc_linear_scale",
                          "comfort_min_acc_linear_scale", "comfort_max_acc_angular_scale", "comfort_min_acc_angular_scale"})
        v[k] = std::string(k) == "motion_mode" ? 0 : 1000;
    return v;
}

// Limited to one use, so that a later attempt at the same command gets the vehicle's normal
// answer.
SimDealerAnswer refusedOnce(qint64 code, const QString& msg) {
    SimDealerAnswer a;
    a.code = code;
    a.msg = msg;
    a.times = 1;
    return a;
}

} // namespace

class TestMotionParamsPageState : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;
    // A member, so that it is still there for every page state a test holds in a local variable.
    // init() assigns a new value to the same object.
    ScriptedPrompts prompts;

    SimVehicleSpec vehicle() const {
        SimVehicleSpec v = r->vehicle();
        v.notifyIntervalMs = 0;
        return v;
    }
    // Publishes the identity the vehicle reports as the current device while connecting. A failed
    // check here marks the test as failed but returns from this helper only.
    void link() {
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
    }
    // The copy is "active" for the values in force or "persisted" for those that survive a reboot.
    // A set changes the active one, and the save command carries it over to the persisted one.
    Json motion(const char* copy) const { return r->sim->settings(kDemoSerial)->snapshot()["motion"][copy]; }
    void preset(Json values) { r->sim->settings(kDemoSerial)->preset("motion", values); }
    // Names of the motion commands the vehicle received, in order. Other traffic on the link is
    // left out, and a frame without a cmd counts as an empty name instead of throwing.
    QStringList motionCommands() const {
        QStringList cmds;
        for (const SimDealerFrame& f : r->sim->dealerFrames()) {
            const QString cmd = QString::fromStdString(f.message.value("cmd", std::string()));
            if (cmd.contains(QLatin1String("motion"))) cmds << cmd;
        }
        return cmds;
    }
    const QList<SimParameterChanges::Record>& records() const { return SimParameterChanges::of(*r->cloud).records(); }
    // Reports started so far have finished.
    bool reportsDone() {
        // A save returns without waiting for its report, so records() may be read only after this.
        // It gives up after 5 seconds and returns false, which is why callers verify the result.
        return QTest::qWaitFor([] { return parameterChangeReporter().inFlight() == 0; }, 5000);
    }
    // Reads the vehicle once, which leaves a get_motion_params in the journal. Tests that compare
    // the full command list clear the journal first or expect that entry.
    std::unique_ptr<MotionParamsPageState> loaded() {
        auto s = std::make_unique<MotionParamsPageState>(kDemoSerial, prompts);
        QCoro::waitFor(s->load());
        return s;
    }

private slots:
    // The order matters: the expected texts are English, so the locale is set first; the vehicle
    // has to be plugged in before the link can be made; and without the login the reporter would
    // skip its requests.
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        prompts = ScriptedPrompts{};
        QCoro::waitFor(localeProvider().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")}));
        r->sim->plug(vehicle());
        link();
        QVERIFY(r->login());
    }
    // A report still running uses the fixture's cloud, so it has to end before the fixture is
    // destroyed.
    void cleanup() {
        QVERIFY(reportsDone());
        r.reset();
    }

    // Covers a half step, a value a hair below its step and a missing key in one read. Loading
    // also fills lastSaved(), the record that later saves are compared with; there 1050, position
    // 8.5, is gear 9.
    void readTakesOverTheVehiclesValues() {
        Json v = factory();
        v["motion_mode"] = 1;
        v["sport_max_acc_linear_scale"] = 1050;
        v["comfort_min_acc_angular_scale"] = 500;
        v.erase("sport_min_acc_linear_scale"); // an old vehicle without the key: 1000
        preset(v);
        auto s = loaded();
        QVERIFY(!s->isLoading());
        QVERIFY(!s->errorText());
        QVERIFY(!s->warningAcknowledged());
        QCOMPARE(s->mode(), 1);
        QCOMPARE(s->sport(), (MotionPositions{8.5, 8.0, 8.0, 8.0}));
        // Compared with == because QCOMPARE on doubles is fuzzy and would accept 3.0.
        QVERIFY(s->comfort()[3] == 2.9999999999999996);
        QVERIFY(s->lastSaved());
        QCOMPARE(s->lastSaved()->mode, QStringLiteral("sport"));
        QCOMPARE(s->lastSaved()->sport.maxAccLinear.gear, 9);
        QVERIFY(r->capture.has("[MotionParams] 获取参数成功: {motion_mode: 1, sport_max_acc_linear_scale: 1050,"));
    }

    // A failed read shows one text built from the exception. For a value of the wrong type it
    // names the key and both types, so a single bad value fails the whole read.
    void readFailures_data() {
        QTest::addColumn<QString>("answer"); // how get_motion_params is answered
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "code" << "Failed to read parameters: Exception: code=5 not ready";
        QTest::newRow("real value") << "real"
                                    << "Failed to read parameters: JSON key \"comfort_max_acc_linear_scale\": expected integer, got number";
        QTest::newRow("text value") << "text"
                                    << "Failed to read parameters: JSON key \"sport_min_acc_angular_scale\": expected integer, got string";
        QTest::newRow("old firmware") << "old" << "Failed to read parameters: Exception: code=-1 unknown command";
        QTest::newRow("no reply") << "silent"
                                  << "Failed to read parameters: TimeoutException: 命令 get_motion_params 响应超时";
        QTest::newRow("link drops") << "drop" << "Failed to read parameters: Exception: 连接已断开";
    }
    void readFailures() {
        QFETCH(QString, answer);
        QFETCH(QString, text);
        // The first read has to succeed before the fault is scripted. That gives lastSaved() a
        // real record, which the failed second read must leave as it was.
        auto s = loaded();
        const std::optional<MotionModeParams> before = s->lastSaved();
        SimDealerAnswer a;
        if (answer == "code") {
            a.code = 5;
            a.msg = QStringLiteral("not ready");
        } else if (answer == "real" || answer == "text") {
            a.fromStore = true;
            // The answer is the vehicle's own settings with this one key replaced, so the error
            // can only come from that key.
            a.mergeData = answer == "real" ? Json{{"comfort_max_acc_linear_scale", 1000.5}}
                                           : Json{{"sport_min_acc_angular_scale", "1000"}};
        } else if (answer == "old") {
            a = SimDealerAnswer::unknownCommand();
        } else if (answer == "silent") {
            a.noReply = true;
        } else {
            a.dropLink = SimDealerAnswer::DropLink::before;
        }
        a.times = 1;
        r->sim->setDealerAnswer(QStringLiteral("get_motion_params"), a);
        // An unsaved edit ahead of the failing read: neither of the two may reach lastSaved().
        s->setPosition(Param::maxAccLinear, 3.0);
        QCoro::waitFor(s->load());
        QCOMPARE(s->errorText().value_or(QString()), text);
        QVERIFY(!s->isLoading());
        QCOMPARE(s->lastSaved(), before);
        QVERIFY(r->capture.has("[MotionParams] 读取设备参数失败"));
    }

    void saveWritesPersistsAndRereads() {
        auto s = loaded();
        r->sim->clearJournal();
        // setPosition() changes the mode selected at that moment. Switching to sport and back
        // leaves one edit in each mode, and the save sends both in a single set: position 10 as
        // 1200 and position 0 as 200.
        s->setMode(1);
        s->setPosition(Param::maxAccLinear, 10.0);
        s->setMode(0);
        s->setPosition(Param::minAccAngular, 0.0);
        QCoro::waitFor(s->confirmSave());
        // The moving check comes before the question, so the user is not asked about a save that
        // could not go ahead.
        QCOMPARE(prompts.asked, (QStringList{"moving", "save"}));
        // The set puts the values in force, the save makes them survive a reboot, and the get
        // reads them again. The journal was cleared after loading, so this get belongs to the
        // save.
        QCOMPARE(motionCommands(), (QStringList{"set_motion_params", "save_motion_params", "get_motion_params"}));
        const SimDealerFrame set = r->sim->dealerFramesWithCmd(QStringLiteral("set_motion_params")).first();
        QVERIFY2(set.payload.contains(
                     R"("data":{"motion_mode":0,"sport_max_acc_linear_scale":1200,"sport_min_acc_linear_scale":1000,)"
                     R"("sport_max_acc_angular_scale":1000,"sport_min_acc_angular_scale":1000,)"
                     R"("comfort_max_acc_linear_scale":1000,"comfort_min_acc_linear_scale":1000,)"
                     R"("comfort_max_acc_angular_scale":1000,"comfort_min_acc_angular_scale":200})"),
                 set.payload.constData());
        QCOMPARE(motion("persisted")["comfort_min_acc_angular_scale"], Json(200));
        QCOMPARE(prompts.success, QStringList{"Parameters saved"});
        QVERIFY(!s->isSaving());
        QCOMPARE(s->lastSaved()->sport.maxAccLinear.gear, 10);
        QVERIFY(reportsDone());
        // One record for the whole save, although both modes changed.
        QCOMPARE(records().size(), 1);

        // A reboot keeps what was saved and loses a set whose save was refused.
        s->setPosition(Param::maxAccLinear, 2.0);
        r->sim->setDealerAnswer(QStringLiteral("save_motion_params"), refusedOnce(7, QStringLiteral("flash busy")));
        QCoro::waitFor(s->save());
        QCOMPARE(prompts.errors, QStringList{"Save failed: Exception: save failed: code=7 flash busy"});
        // The set was accepted before the save was refused, so position 2 is in force as 400 but
        // not persisted; the reboot then brings back 1000.
        QCOMPARE(motion("active")["comfort_max_acc_linear_scale"], Json(400));
        r->sim->reboot(kDemoSerial, 10);
        QCOMPARE(motion("active")["comfort_max_acc_linear_scale"], Json(1000));
        QCOMPARE(motion("active")["comfort_min_acc_angular_scale"], Json(200));
        QVERIFY(reportsDone());
        QCOMPARE(records().size(), 1); // the refused save is not reported
    }

    // A save writes all nine values even when nothing was edited. The half step 8.5 goes back as
    // 1050, while 150 was read as position 0 and goes back as 200.
    void untouchedValuesGoBackAsRead() {
        Json v = factory();
        v["sport_max_acc_angular_scale"] = 1050;
        v["comfort_max_acc_linear_scale"] = 150;
        v["motion_mode"] = 2;
        preset(v);
        auto s = loaded();
        QCoro::waitFor(s->save());
        const Json data = r->sim->dealerFramesWithCmd(QStringLiteral("set_motion_params")).first().message["data"];
        QCOMPARE(data["sport_max_acc_angular_scale"], Json(1050));
        QCOMPARE(data["comfort_max_acc_linear_scale"], Json(200));
        QCOMPARE(data["motion_mode"], Json(2)); // the mode it holds is accepted back
        QVERIFY(prompts.errors.isEmpty());
        QVERIFY(reportsDone());
        // Written back, 150 became 200: the same gear, so nothing to report.
        QVERIFY(r->capture.has("📊 [调参上报] 模式和参数均未变化，跳过上报"));
        QVERIFY(records().isEmpty());
    }

    void movingOrDeclinedSendsNothing() {
        auto s = loaded();
        // Drops the read made by loaded(), so that an empty command list means the two attempts
        // sent nothing.
        r->sim->clearJournal();
        prompts.moving = true;
        QCoro::waitFor(s->confirmSave());
        prompts.moving = false;
        prompts.acceptSave = false;
        QCoro::waitFor(s->confirmSave());
        // The first attempt ends at the moving check; the second passes it and ends at the
        // declined question.
        QCOMPARE(prompts.asked, (QStringList{"moving", "moving", "save"}));
        QVERIFY(motionCommands().isEmpty());
    }

    // Whether a change is reported depends on the answer to save_motion_params. Failures up to
    // that point leave no record and keep the old lastSaved(); once the save is confirmed, the
    // change counts even if the re-read fails.
    void saveFailures_data() {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("reported");
        QTest::newRow("set refused") << "set_motion_params" << "code"
                                     << "Save failed: Exception: set failed: code=3 busy" << false;
        QTest::newRow("set times out") << "set_motion_params" << "silent"
                                       << "Save failed: TimeoutException: 命令 set_motion_params 响应超时" << false;
        // The confirmation never arrives, so the page treats the save as failed and reports
        // nothing.
        QTest::newRow("link drops after the save") << "save_motion_params" << "dropAfter"
                                                   << "Save failed: Exception: 连接已断开" << false;
        QTest::newRow("re-read times out") << "get_motion_params" << "silent"
                                           << "Save failed: TimeoutException: 命令 get_motion_params 响应超时" << true;
        // An empty error stands for success: a refused re-read is still a reply, whereas a missing
        // one ends in a timeout error.
        QTest::newRow("re-read refused") << "get_motion_params" << "code" << "" << true;
    }
    void saveFailures() {
        QFETCH(QString, cmd);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(bool, reported);
        // Loaded before the answer is scripted; otherwise the single use of a get_motion_params
        // fault would be spent on this first read.
        auto s = loaded();
        SimDealerAnswer a;
        if (answer == "code") {
            a.code = 3;
            a.msg = QStringLiteral("busy");
        } else if (answer == "silent") {
            a.noReply = true;
        } else {
            a.dropLink = SimDealerAnswer::DropLink::after;
        }
        a.times = 1;
        r->sim->setDealerAnswer(cmd, a);
        s->setPosition(Param::minAccLinear, 5.0);
        QCoro::waitFor(s->save());
        // The re-read's reply is not looked at.
        QCOMPARE(prompts.errors, error.isEmpty() ? QStringList{} : QStringList{error});
        QCOMPARE(prompts.success.size(), error.isEmpty() ? 1 : 0);
        QVERIFY(!s->isSaving());
        // The edited position stays on the slider whether the save succeeded or failed, so the
        // user can try again.
        QCOMPARE(s->comfort()[1], 5.0);
        QVERIFY(reportsDone());
        QCOMPARE(records().size(), reported ? 1 : 0);
        // Gear 5 is the edit and gear 8 the value loaded at the start.
        QCOMPARE(s->lastSaved()->comfort.minAccLinear.gear, reported ? 5 : 8);
        if (!error.isEmpty()) QVERIFY(r->capture.has("[MotionParams] 保存失败"));
        if (!reported) return;
        // The same values again: on the vehicle and recorded already.
        QCoro::waitFor(s->save());
        QVERIFY(reportsDone());
        QCOMPARE(records().size(), 1);
    }

    void resetWritesBothModesWithoutReadOrReport() {
        // The save below writes both modes, so sport's position 2 reaches the vehicle as 400
        // although comfort is selected by then.
        auto s = loaded();
        s->setMode(1);
        s->setPosition(Param::maxAccAngular, 2.0); // sport, unsaved
        s->setMode(0);
        s->setPosition(Param::maxAccLinear, 10.0);
        QCoro::waitFor(s->save());
        QVERIFY(reportsDone());
        s->setPosition(Param::minAccLinear, 4.0); // comfort, unsaved, lost by the reset
        r->sim->clearJournal();
        QCoro::waitFor(s->confirmReset());
        QCOMPARE(prompts.asked.last(), QStringLiteral("reset:Comfort:custom"));
        // A reset writes both modes but, unlike a save, does not read the vehicle again. Only the
        // selected mode goes back to the defaults; sport keeps its 400.
        QCOMPARE(motionCommands(), (QStringList{"set_motion_params", "save_motion_params"}));
        QCOMPARE(s->comfort(), (MotionPositions{8.0, 8.0, 8.0, 8.0}));
        QCOMPARE(motion("persisted")["sport_max_acc_angular_scale"], Json(400));
        QCOMPARE(motion("persisted")["comfort_max_acc_linear_scale"], Json(1000));
        QCOMPARE(prompts.success.last(), QStringLiteral("Comfort reset to factory defaults and saved"));
        QVERIFY(reportsDone());
        // Still the one record of the first save: the reset itself is not reported, and it leaves
        // lastSaved() alone.
        QCOMPARE(records().size(), 1);

        // The next save is compared with the record from before the reset.
        QCoro::waitFor(s->save());
        QVERIFY(reportsDone());
        QCOMPARE(records().size(), 2);
        QCOMPARE(records().last().oldValue["comfort"]["maxAccLinear"]["gear"], Json(10));
        QCOMPARE(records().last().newValue["comfort"]["maxAccLinear"]["gear"], Json(8));

        // A mode at the default asks with the plain note; the reset still writes.
        s->setMode(1);
        // Sport is still 400 on the vehicle, but the prompt below says default: the question goes
        // by the sliders. That is why the reset has to write even then.
        s->setPosition(Param::maxAccAngular, 8.0);
        r->sim->clearJournal();
        QCoro::waitFor(s->confirmReset());
        QCOMPARE(prompts.asked.last(), QStringLiteral("reset:Sport:default"));
        QCOMPARE(motionCommands(), (QStringList{"set_motion_params", "save_motion_params"}));
        QCOMPARE(prompts.success.last(), QStringLiteral("Sport reset to factory defaults and saved"));
    }

    // The sliders move to the defaults before the write and are not put back when it fails, so
    // position 1 becomes 8 and stays there.
    void failedResetKeepsTheDefaults() {
        auto s = loaded();
        s->setPosition(Param::maxAccLinear, 1.0);
        r->sim->setDealerAnswer(QStringLiteral("set_motion_params"), refusedOnce(3, QStringLiteral("busy")));
        QCoro::waitFor(s->resetToFactory());
        QCOMPARE(prompts.errors, QStringList{"Reset failed: Exception: set failed: code=3 busy"});
        QCOMPARE(s->comfort()[0], 8.0);
        QVERIFY(!s->isSaving());
        QVERIFY(r->capture.has("[MotionParams] 恢复出厂参数失败"));
    }

    void heldSaveReportsWhatItWrote() {
        auto s = loaded();
        s->setMode(1);
        // With replies held, the save stops at its first command, which lets the test change the
        // page in the middle of it.
        r->sim->holdReplies(kDemoSerial, true);
        auto task = s->save();
        QVERIFY(QTest::qWaitFor([&] { return r->sim->heldCount(kDemoSerial) == 1; }, 3000));
        QVERIFY(s->isSaving());
        s->setMode(0); // the selector stays usable
        // Holding is switched off before the release, so the replies to the commands that follow
        // are not held as well.
        r->sim->holdReplies(kDemoSerial, false);
        r->sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(task));
        QVERIFY(reportsDone());
        QCOMPARE(r->sim->dealerFramesWithCmd(QStringLiteral("set_motion_params")).first().message["data"]["motion_mode"],
                 Json(1));
        // The mode alone differs from the loaded record, and that is enough for a report. The
        // report and lastSaved() use the mode that was sent, not the one selected meanwhile.
        QCOMPARE(records().size(), 1);
        QVERIFY(records().first().record["driving_mode"] == "sport");
        QCOMPARE(s->lastSaved()->mode, QStringLiteral("sport"));
        QVERIFY(r->capture.has("[MotionParams] 准备上报参数修改记录 (vehicleSn=" + kDemoSn + ", mode=sport)"));
    }

    void saveOutlivesItsTab() {
        auto s = loaded();
        s->setPosition(Param::maxAccLinear, 9.0);
        r->sim->holdReplies(kDemoSerial, true);
        auto task = s->save();
        QVERIFY(QTest::qWaitFor([&] { return r->sim->heldCount(kDemoSerial) == 1; }, 3000));
        // Destroys the page state while its save waits for a reply. The remaining commands and the
        // report must still follow, so the running save may not depend on the object.
        s.reset();
        r->sim->holdReplies(kDemoSerial, false);
        r->sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(task));
        // The first entry is the read made by loaded(), as the journal is not cleared here.
        QCOMPARE(motionCommands(), (QStringList{"get_motion_params", "set_motion_params", "save_motion_params",
                                                "get_motion_params"}));
        QVERIFY(reportsDone());
        QCOMPARE(records().size(), 1);
        // With the tab gone, neither a success nor an error is shown.
        QVERIFY(prompts.success.isEmpty() && prompts.errors.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMotionParamsPageState)
#include "tst_MotionParamsPageState.moc"
