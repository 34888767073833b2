// The reverse speed tab and page as states against the simulated vehicle:
// the scale read and its fall-back, the page's start value, the scale sent,
// the event or its skip line, the moving check and the leave check.
#include "ParamPageRig.h"
#include "settings/reverse/ReverseSpeedLimitPageState.h"
#include "settings/reverse/ReverseSpeedLimitTabState.h"

#include <QtTest>

namespace {
// Stands in for the navigation to the page. It notes the scale it was opened with and finishes at
// once with the scripted result; no value means that the page was left without a save.
class ScriptedPage : public ReverseSpeedLimitPages {
public:
    std::optional<double> result;
    QList<std::optional<double>> opened;
    QCoro::Task<std::optional<double>> pushReverseSpeedLimitPage(std::optional<double> scale) override {
        opened << scale;
        co_return result;
    }
};

// Answers the moving check as scripted. True means that the save may go on, and the counter shows
// how often it was asked.
class Standing : public ReverseSpeedLimitPageState::Prompts {
public:
    bool moving = false;
    int asked = 0;
    bool checkNotMoving() override {
        ++asked;
        return !moving;
    }
};
// QCOMPARE on doubles is fuzzy; the page's limits must be the rounded tenths.
QString exact(double v) { return QString::number(v, 'g', 17); }
} // namespace

// The tab state and the page state are tested apart: the tab gets a scripted page, and the page
// gets a scripted view and a scripted moving check. Both still talk to the simulated vehicle.
class TestReverseSpeedLimitStates : public QObject {
    Q_OBJECT
    std::unique_ptr<ParamPageRig> r;
    std::unique_ptr<ScriptedParamView> v;
    std::unique_ptr<ScriptedPage> page;
    Standing standing;

    void presetScale(const Json& values) { r->bench.sim->settings(kDemoSerial)->preset("reverse_speed", values); }
    // The tab opens its page through *page, so the scripted page must outlive it. Loading has
    // finished when this returns.
    std::unique_ptr<ReverseSpeedLimitTabState> loadedTab() {
        auto tab = std::make_unique<ReverseSpeedLimitTabState>(*page);
        QCoro::waitFor(tab->loadScale());
        return tab;
    }
    // The page state does not read the vehicle on opening; it starts from the scale handed in, as
    // the tab would pass it.
    std::unique_ptr<ReverseSpeedLimitPageState> openPage(std::optional<double> scale) {
        return std::make_unique<ReverseSpeedLimitPageState>(scale, *v, standing);
    }

private slots:
    void init() {
        r = std::make_unique<ParamPageRig>();
        v = std::make_unique<ScriptedParamView>();
        page = std::make_unique<ScriptedPage>();
        standing = Standing();
        QVERIFY(r->linkQuiet());
    }
    void cleanup() {
        r.reset();
        v.reset();
        page.reset();
    }

    void tabReadsTheScale_data() {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<double>("kmh");
        QTest::addColumn<bool>("isDefault");
        // The limit in km/h is twice the scale: 0.75 gives 1.5.
        QTest::newRow("0.75") << R"({"cur_scale":0.75})" << 1.5 << false;
        QTest::newRow("1") << R"({"cur_scale":1})" << 2.0 << true;
        // Close enough to 1 to count as the default, yet the limit stays 1.999 and is not rounded.
        QTest::newRow("0.9995") << R"({"cur_scale":0.9995})" << 1.999 << true;
        // Scales above 1 are cut to 1, which gives 2.0.
        QTest::newRow("1.3") << R"({"cur_scale":1.3})" << 2.0 << true;
        QTest::newRow("absent") << "{}" << 2.0 << true;
        // The tab shows a low scale as it is, 0.6 km/h. The page raises it to its own minimum, see
        // pageStartValues().
        QTest::newRow("0.3") << R"({"cur_scale":0.3})" << 0.6 << false;
    }
    void tabReadsTheScale() {
        QFETCH(QString, preset);
        QFETCH(double, kmh);
        QFETCH(bool, isDefault);
        presetScale(Json::parse(preset.toStdString()));
        auto tab = loadedTab();
        QVERIFY(!tab->isLoading() && !tab->isLegacy());
        QCOMPARE(tab->limitKmh(), kmh);
        QCOMPARE(tab->isDefault(), isDefault);
        QCOMPARE(r->logCount("[INFO] [ReverseSpeedLimit] scale 获取成功: "), 1);
    }

    void anyFailedReadIsOldFirmware_data() {
        QTest::addColumn<int>("fault"); // 0 code 5, 1 time-out, 2 old firmware, 3 not a number
        QTest::newRow("code 5") << 0;
        QTest::newRow("time-out") << 1;
        QTest::newRow("-1") << 2;
        QTest::newRow("x") << 3;
    }
    void anyFailedReadIsOldFirmware() {
        QFETCH(int, fault);
        SimDealerAnswer a;
        a.code = 5;
        a.msg = QStringLiteral("nope");
        if (fault == 1) a.noReply = true;
        if (fault == 2) a = SimDealerAnswer::unknownCommand();
        // The command itself succeeds here and the stored value is what cannot be read; the other
        // faults replace the answer.
        if (fault == 3)
            presetScale(Json{{"cur_scale", "x"}});
        else r->bench.sim->setDealerAnswer("get_reverse_vel_scale", a);
        auto tab = loadedTab();
        QVERIFY(tab->isLegacy() && tab->isDefault());
        QCOMPARE(tab->scale(), std::optional<double>(1.0));
        QCOMPARE(r->logCount("[WARN] [ReverseSpeedLimit] ⚠️ get_reverse_vel_scale 不支持（固件版本过低），降级为默认值 2.0 km/h。原始错误: "), 1);
        QCOMPARE(r->bench.sim->dealerFramesWithCmd("get_reverse_vel_scale").size(), 1); // no retry
        // Nothing to adjust.
        QCoro::waitFor(tab->openPage());
        QVERIFY(page->opened.isEmpty());
    }

    void tabTakesThePageResult() {
        presetScale(Json{{"cur_scale", 0.75}});
        auto tab = loadedTab();
        page->result = 0.65;
        QCoro::waitFor(tab->openPage());
        QCOMPARE(page->opened, QList<std::optional<double>>{0.75});
        QCOMPARE(tab->limitKmh(), 1.3);
        // The count is still one: the tab takes over the page's result and does not read the
        // vehicle again.
        QCOMPARE(r->bench.sim->dealerFramesWithCmd("get_reverse_vel_scale").size(), 1);
        QCOMPARE(r->logCount("[ReverseSpeedLimit] scale 已更新: 0.65 (1.3 km/h)"), 1);
        // A page left without a result keeps the limit at the 1.3 from before.
        page->result.reset();
        QCoro::waitFor(tab->openPage());
        QCOMPARE(tab->limitKmh(), 1.3);
    }

    // The start value is the scale doubled, rounded to a tenth and kept within 1.0 to 2.0. 0.86
    // gives 1.72 and so 1.7; 0.3 gives 0.6 and is raised to 1.0, where it can no longer be
    // decreased. No scale at all starts at 2.0.
    void pageStartValues() {
        const struct {
            std::optional<double> scale;
            double kmh;
            bool isDefault, canIncrease, canDecrease;
        } rows[] = {{0.75, 1.5, false, true, true},
                    {1.0, 2.0, true, false, true},
                    {0.3, 1.0, false, true, false},
                    {0.86, 1.7, false, true, true},
                    {std::nullopt, 2.0, true, false, true}};
        for (const auto& row : rows) {
            auto p = openPage(row.scale);
            QCOMPARE(exact(p->current()), exact(row.kmh));
            QCOMPARE(exact(p->saved()), exact(row.kmh));
            QCOMPARE(p->isDefault(), row.isDefault);
            QCOMPARE(p->canIncrease(), row.canIncrease);
            QCOMPARE(p->canDecrease(), row.canDecrease);
            // The saved value is rounded and limited in the same way, so opening the page does not
            // by itself count as a change.
            QVERIFY(!p->isDirty());
        }
    }

    void editing() {
        auto p = openPage(0.95);
        QCOMPARE(p->current(), 1.9);
        p->increase();
        QCOMPARE(p->current(), 2.0);
        QVERIFY(!p->canIncrease());
        // At the upper limit a further increase does nothing.
        p->increase();
        QCOMPARE(p->current(), 2.0);
        auto q = openPage(0.75);
        q->setCurrent(1.4);
        QVERIFY(q->isDirty());
        // Dirty means different from the saved value, so going back to 1.5 clears it even after an
        // edit.
        q->setCurrent(1.5);
        QVERIFY(!q->isDirty());
        q->setCurrent(1.44); // a slider position between steps rounds
        QCOMPARE(q->current(), 1.4);
        q->decrease();
        QCOMPARE(q->current(), 1.3);
    }

    void saves_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("kmh");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<double>("result");
        QTest::newRow("1.3") << 0.75 << 1.3 << R"({"scale":0.65})" << 0.65;
        // The frame must say 1.0 and not 1: the scale goes out as a real number even when it is
        // whole.
        QTest::newRow("2.0") << 0.75 << 2.0 << R"({"scale":1.0})" << 1.0;
        // The page opens at 1.0 for a stored 0.3, so saving without an edit still sends 0.5 and
        // changes the vehicle.
        QTest::newRow("0.3 unchanged") << 0.3 << 1.0 << R"({"scale":0.5})" << 0.5;
    }
    void saves() {
        QFETCH(double, scale);
        QFETCH(double, kmh);
        QFETCH(QString, frame);
        QFETCH(double, result);
        auto p = openPage(scale);
        const double opened = p->current();
        p->setCurrent(kmh);
        QCoro::waitFor(p->save());
        // The frame as it went on the wire.
        const QByteArray payload = r->bench.sim->dealerFramesWithCmd("set_reverse_vel_scale").value(0).payload;
        // Compared as text, because a JSON comparison would treat 1 and 1.0 as equal.
        QVERIFY2(payload.contains(frame.toUtf8()), payload.constData());
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{QVariant(result)});
        QCOMPARE(r->settings("reverse_speed")["cur_scale"], Json(result));
        const QList<Json> events = r->queued("dpc_max_reverse_speed_set");
        // True for the row that saves its start value. The event compares the limits shown on the
        // page, 1.0 and 1.0, and not the stored 0.3, so it is skipped and a log line takes its
        // place.
        if (opened == kmh) {
            QVERIFY(events.isEmpty());
            QCOMPARE(r->logCount(QStringLiteral("[埋点] 倒车限速新旧值一致，跳过上报 old_value=1.0 new_value=1.0")), 1);
        } else {
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first()["old_value"], Json(opened));
            QCOMPARE(events.first()["new_value"], Json(kmh));
            QCOMPARE(events.first()["new_scale"], Json(result));
            QCOMPARE(events.first()["status"], Json(1));
        }
        QCOMPARE(r->logCount(QStringLiteral("[ReverseSpeedLimit] 保存成功: scale=")), 1);
    }

    void editsDuringASaveChangeNothing() {
        auto p = openPage(0.75);
        p->setCurrent(1.3);
        r->bench.sim->holdReplies(kDemoSerial, true);
        auto save = p->save();
        // The command is with the vehicle and its reply is held, so the edits below fall in the
        // middle of the save.
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        p->setCurrent(1.1);
        p->increase();
        p->decrease();
        QCOMPARE(exact(p->current()), exact(1.3));
        r->bench.sim->holdReplies(kDemoSerial, false);
        r->bench.sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(save));
        // Sent, logged, tracked and handed back: the limit of the press.
        QCOMPARE(r->settings("reverse_speed")["cur_scale"], Json(0.65));
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{QVariant(0.65)});
        QCOMPARE(r->logCount(QStringLiteral("[ReverseSpeedLimit] 保存成功: scale=0.65 (1.3 km/h)")), 1);
        // Comparing the dumped text also fixes the order of the keys and the way the numbers are
        // written.
        QCOMPARE(json::dump(r->queued("dpc_max_reverse_speed_set").value(0)),
                 QByteArray(R"({"old_value":1.5,"new_value":1.3,"old_scale":0.75,"new_scale":0.65,"status":1})"));
    }

    // A successful save of an unchanged limit queues no event, but a failed one does, with status
    // 0 and equal old and new values. The page stays open and shows the failure once.
    void failedUnchangedSaveStillQueues() {
        SimDealerAnswer a;
        a.code = 3;
        a.times = 1;
        r->bench.sim->setDealerAnswer("set_reverse_vel_scale", a);
        auto p = openPage(0.75);
        QCoro::waitFor(p->save());
        QCOMPARE(v->saveFailedShown, 1);
        QVERIFY(v->closes.isEmpty() && !p->isSaving());
        QCOMPARE(json::dump(r->queued("dpc_max_reverse_speed_set").value(0)),
                 QByteArray(R"({"old_value":1.5,"new_value":1.5,"old_scale":0.75,"new_scale":0.75,"status":0})"));
    }

    void movingVehicleSendsNothing() {
        standing.moving = true;
        auto p = openPage(0.75);
        p->setCurrent(1.2);
        // Also through the unsaved-changes question: the page stays.
        v->answers = {true};
        QCoro::waitFor(p->confirmLeave());
        QCOMPARE(standing.asked, 1);
        QVERIFY(!p->isSaving() && v->closes.isEmpty());
        QVERIFY(r->bench.sim->dealerFramesWithCmd("set_reverse_vel_scale").isEmpty());
        QVERIFY(r->queued("dpc_max_reverse_speed_set").isEmpty());
    }

    void dropMidSave() {
        auto p = openPage(0.75);
        r->bench.sim->holdReplies(kDemoSerial, true);
        auto save = p->save();
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        r->bench.unlink();
        // The page closes during unlink(), without a result, before the waiting save has ended.
        QCOMPARE(v->closes, QList<std::optional<QVariant>>{std::nullopt});
        QCOMPARE(r->logCount("[INFO] [ReverseSpeedLimitPage] 设备断连，自动返回"), 1);
        // The save now fails for want of a reply. The failure is logged, but as the page has
        // already closed, no message is shown and no event is queued.
        QCoro::waitFor(std::move(save));
        QCOMPARE(r->logCount("[ERROR] [ReverseSpeedLimit] 保存失败"), 1);
        QCOMPARE(v->saveFailedShown, 0);
        QVERIFY(r->queued("dpc_max_reverse_speed_set").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReverseSpeedLimitStates)
#include "tst_ReverseSpeedLimitStates.moc"
