// The simulated vehicle's motion settings: what "set_motion_params" accepts,
// what every reboot path restores, and the answer controls and control ops the
// tab's tests drive it with.
#include "SimVehicle.h"

#include "vehicle/DealerClient.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
const QString kSerial = QStringLiteral("ZUV-SIMM01");

// A set the vehicle accepts as it stands. It holds both ends of the range, 200 and 1200, so the
// limits themselves count as valid, and its 1200 and 300 differ from the 1000 the tests expect
// beforehand, so a set that was applied can be told from one that was not.
Json validSet() {
    return Json{{"motion_mode", 1},
                {"sport_max_acc_linear_scale", 1200},         {"sport_min_acc_linear_scale", 200},
                {"sport_max_acc_angular_scale", 1050},        {"sport_min_acc_angular_scale", 1000},
                {"comfort_max_acc_linear_scale", 300},        {"comfort_min_acc_linear_scale", 1000},
                {"comfort_max_acc_angular_scale", 1000},      {"comfort_min_acc_angular_scale", 1000}};
}
} // namespace

// Commands go out through a real DealerClient, while the results are read from the simulated
// vehicle through its control ops. A wrong answer on the link therefore cannot hide a wrong store.
// Each test gets a fresh vehicle and a fresh client.
class TestSimMotionSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<SimVehicle> sim;
    // Declared after the vehicle so that it is destroyed first, in the same order as in cleanup().
    std::unique_ptr<DealerClient> dealer;

    // Runs an event loop until the reply is in. A refusal comes back as a non-zero code, but a
    // lost link throws, so tests that expect one call failure() instead.
    DealerResponse request(const QString& cmd, Json data = Json::object()) {
        return QCoro::waitFor(dealer->request(cmd, std::move(data)));
    }
    // The failure's text, empty when the command was answered (waitFor must not see a throw).
    static QCoro::Task<QString> failureOf(DealerClient* d, QString cmd, Json data) {
        // The command and its data are taken by value, so they live in the coroutine's frame
        // across the co_await and do not dangle once the caller's arguments are gone.
        try {
            co_await d->request(cmd, std::move(data));
        } catch (const std::exception& e) {
            co_return QString::fromUtf8(e.what());
        }
        // A reply with a non-zero code ends here too: it is an answer, not a failure of the link.
        co_return QString();
    }
    QString failure(const QString& cmd, Json data = Json::object()) {
        return QCoro::waitFor(failureOf(dealer.get(), cmd, std::move(data)));
    }
    // Reads the "active" or "persisted" copy by a control op, not over the dealer link, so it
    // still works after a test has dropped that link.
    Json motion(const char* copy) { return sim->control(Json{{"op", "settings"}, {"serial", kSerial.toStdString()}})["settings"]["motion"][copy]; }
    // For use after a dropped link. The client closes its own side first, then the vehicle must be
    // plugged before a new connection is tried.
    void reconnect() {
        dealer->disconnect();
        QVERIFY(QTest::qWaitFor([&] { return sim->isPlugged(kSerial); }, 5000));
        QCoro::waitFor(dealer->connect());
    }

private slots:
    void init() {
        sim = std::make_unique<SimVehicle>();
        // The simulated settings are tested through the dealer service
        // itself, without the connection manager and its adb forward.
        sim->dealerNeedsForward = false;
        SimVehicleSpec v;
        v.serial = kSerial;
        // Short enough for the restored settings to appear well within the 3 seconds the reboot
        // test waits.
        v.rebootMs = 50;
        // The port is known only once the vehicle is plugged, so plugging comes before the client
        // is built.
        const quint16 port = sim->plug(v);
        DealerClient::Options o;
        o.port = port;
        o.settleDelay = 10ms;
        // Must stay above the 150 ms delay scripted in answersFromTheStore(), or that late answer
        // would end as a time-out.
        o.defaultTimeout = 2s;
        dealer = std::make_unique<DealerClient>(o);
        QCoro::waitFor(dealer->connect());
    }
    void cleanup() {
        // The client goes first, while the vehicle it is connected to still exists.
        dealer.reset();
        sim.reset();
    }

    void setAcceptsOnlyNineIntegersInRange_data() {
        QTest::addColumn<QString>("change"); // key=value applied to a valid set; "-key" drops it
        QTest::addColumn<int>("code");
        QTest::newRow("valid") << "" << 0;
        QTest::newRow("key missing") << "-comfort_min_acc_angular_scale" << 3;
        QTest::newRow("below 200") << "sport_min_acc_linear_scale=199" << 3;
        QTest::newRow("above 1200") << "sport_max_acc_linear_scale=1201" << 3;
        // 1000.5 lies inside the range, so what gets it refused is that it is not an integer. The
        // text row works the same way: the number in its quotes would be in range.
        QTest::newRow("real") << "sport_max_acc_angular_scale=1000.5" << 3;
        QTest::newRow("text") << "comfort_max_acc_linear_scale=\"1000\"" << 3;
        // Refused because this vehicle does not hold mode 2 at the moment.
        // heldOddModeIsAcceptedBack() covers the opposite case.
        QTest::newRow("mode 2 not held") << "motion_mode=2" << 3;
        QTest::newRow("mode 0") << "motion_mode=0" << 0;
    }
    void setAcceptsOnlyNineIntegersInRange() {
        QFETCH(QString, change);
        QFETCH(int, code);
        Json data = validSet();
        // "sport_min_acc_linear_scale=199" splits at the first '=' into the key and the JSON text
        // 199. Parsing the right side as JSON is what lets a row give a real or a quoted string.
        if (change.startsWith('-')) data.erase(change.mid(1).toStdString());
        else if (!change.isEmpty()) data[change.section('=', 0, 0).toStdString()] = json::parse(change.section('=', 1).toUtf8());
        const DealerResponse r = request("set_motion_params", data);
        QCOMPARE(r.code, code);
        // Refused: nothing applied; accepted: the active copy only.
        QCOMPARE(motion("active")["sport_max_acc_linear_scale"], Json(code == 0 ? 1200 : 1000));
        QCOMPARE(motion("persisted")["sport_max_acc_linear_scale"], Json(1000));
        // Compares the whole object, so the read command must hand out the active copy and no key
        // more or less.
        QCOMPARE(request("get_motion_params").data, motion("active"));
    }

    void heldOddModeIsAcceptedBack() {
        Json preset = validSet();
        preset["motion_mode"] = 2;
        preset.erase("comfort_min_acc_linear_scale"); // an old vehicle's copy
        // The control op skips the checks of set_motion_params, which is how a mode of 2 and a
        // missing key get into the store at all.
        QCOMPARE(sim->control(Json{{"op", "set_settings"}, {"serial", kSerial.toStdString()}, {"domain", "motion"},
                                   {"values", preset}})["ok"], Json(true));
        QVERIFY(!request("get_motion_params").data.contains("comfort_min_acc_linear_scale"));
        Json back = validSet();
        back["motion_mode"] = 2;
        // The same mode 2 that was refused above passes here because the vehicle already holds it,
        // so a client can write back what it has read.
        QCOMPARE(request("set_motion_params", back).code, 0);
        QCOMPARE(sim->control(Json{{"op", "set_settings"}, {"serial", kSerial.toStdString()}, {"domain", "nope"},
                                   {"values", Json::object()}})["ok"], Json(false));
    }

    void everyRebootRestoresThePersistedCopy_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("control") << "control";
        QTest::newRow("adb reboot") << "adb";
        QTest::newRow("adb shell reboot") << "shell";
    }
    void everyRebootRestoresThePersistedCopy() {
        QFETCH(QString, path);
        // Setting and saving puts 300 in both copies. The 700 that follows is set but not saved,
        // so it is in the active copy alone and a reboot has to lose it.
        QCOMPARE(request("set_motion_params", validSet()).code, 0);
        QCOMPARE(request("save_motion_params").code, 0);
        Json lost = validSet();
        lost["comfort_max_acc_linear_scale"] = 700;
        QCOMPARE(request("set_motion_params", lost).code, 0);
        // Makes sure the 700 had arrived; otherwise the 300 awaited below could be the value from
        // before the reboot.
        QCOMPARE(motion("active")["comfort_max_acc_linear_scale"], Json(700));
        if (path == "control") {
            sim->control(Json{{"op", "reboot"}, {"serial", kSerial.toStdString()}, {"ms", 50}});
        } else {
            const QStringList args = path == "adb" ? QStringList{"-s", kSerial, "reboot"}
                                                   : QStringList{"-s", kSerial, "shell", "reboot"};
            // Exit code 0 says that adb took the command, not that the vehicle is back, hence the
            // polling below.
            QCOMPARE(QCoro::waitFor(process::run(SimVehicle::adbPath(), args, 5s)).exitCode, 0);
        }
        QVERIFY(QTest::qWaitFor([&] { return motion("active")["comfort_max_acc_linear_scale"] == Json(300); }, 3000));
        // One restored key could be luck; the full comparison shows that the whole copy came back.
        QCOMPARE(motion("active"), motion("persisted"));
    }

    void answersFromTheStore() {
        // Raw keys merged and dropped, after a delay, once.
        const Json a = sim->control(Json{{"op", "set_dealer_answer"}, {"cmd", "get_motion_params"}, {"from_store", true},
                                         {"merge_data", Json{{"sport_max_acc_linear_scale", 1000.5}, {"motion_mode", nullptr}}},
                                         {"drop_keys", Json::array({"comfort_min_acc_angular_scale"})},
                                         {"delay_ms", 150}, {"times", 1}});
        QCOMPARE(a["ok"], Json(true));
        QElapsedTimer t;
        t.start();
        const DealerResponse r = request("get_motion_params");
        QVERIFY(t.elapsed() >= 150);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.data["sport_max_acc_linear_scale"], Json(1000.5));
        // A null in merge_data is sent as a null value and the key stays in the answer. Removing a
        // key takes drop_keys.
        QVERIFY(r.data["motion_mode"].is_null());
        QVERIFY(!r.data.contains("comfort_min_acc_angular_scale"));
        QCOMPARE(request("get_motion_params").data, motion("active")); // used up

        // The link drops after the command took effect: applied, no reply.
        sim->control(Json{{"op", "set_dealer_answer"}, {"cmd", "set_motion_params"}, {"drop_link", "after"}, {"times", 1}});
        QCOMPARE(failure("set_motion_params", validSet()), QStringLiteral("连接已断开"));
        QCOMPARE(motion("active")["sport_max_acc_linear_scale"], Json(1200));
        reconnect();
        // Before: nothing applied.
        sim->control(Json{{"op", "set_dealer_answer"}, {"cmd", "save_motion_params"}, {"drop_link", "before"}, {"times", 1}});
        QCOMPARE(failure("save_motion_params"), QStringLiteral("连接已断开"));
        // The active copy holds 1200 by now, so a save that had run would have put 1200 here.
        QCOMPARE(motion("persisted")["sport_max_acc_linear_scale"], Json(1000));
        reconnect();
        // Old firmware: the command is unknown.
        sim->setDealerAnswer("get_motion_params", SimDealerAnswer::unknownCommand());
        QCOMPARE(request("get_motion_params").code, -1);
    }

    void setStatusMergesAndPushesAtOnce() {
        // Listening starts before the control op, so a status pushed while that op runs is not
        // missed.
        auto pushed = qCoro(dealer.get(), &DealerClient::statusStream);
        QCOMPARE(sim->control(Json{{"op", "set_status"}, {"serial", kSerial.toStdString()}, {"data", Json{{"speed_ms", 1.26}}}})["ok"],
                 Json(true));
        QCoro::waitFor(std::move(pushed));
        QCOMPARE(dealer->latestStatus()->speed, 1.26);
        // The op named speed_ms alone; the battery still has its default, which shows that the
        // data was merged into the status and did not replace it.
        QCOMPARE(dealer->latestStatus()->battery, SimVehicle::defaultStatus()["battery"].get<qint64>());
    }
};

QTEST_GUILESS_MAIN(TestSimMotionSettings)
#include "tst_SimMotionSettings.moc"
