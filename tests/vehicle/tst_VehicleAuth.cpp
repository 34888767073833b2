// AdbAuthenticator against the simulated vehicle: the adb stand-in's journal
// is the witness of every argument list, of the code on standard input and of
// the timings.
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "vehicle/AdbAuthenticator.h"
#include "vehicle/AdbAuthenticatorOutputs.h"
#include "vehicle/AdbClient.h"

#include "SimVehicleFixture.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The code of every vehicle made by vehicle() below. It must be a text that no log line holds by
// chance, because the last step of the run searches the whole log for it.
const QString kCode = QStringLiteral("Qx7-4417-zr");

// An authentication either returns or throws; this turns both into values that a test can compare
// after waiting.
struct Outcome {
    bool ok = false;
    QString error;
    bool gone = false; // the vehicle was not there: nothing was sent, nothing refused
};

// C++ takes the first handler that matches, so the one for the missing vehicle stands before the
// general one and its flag is not lost. Serial and code are taken by value because the coroutine
// goes on using them after it suspends; the authenticator is a reference and must outlive the
// wait. Other exception types pass through.
QCoro::Task<Outcome> tryAuthenticate(AdbAuthenticator& auth, QString serial, QString code) {
    try {
        co_await auth.authenticate(serial, code);
        co_return Outcome{true, {}};
    } catch (const AdbAuthVehicleGone& e) {
        co_return Outcome{false, e.message(), true};
    } catch (const AdbAuthError& e) {
        co_return Outcome{false, e.message()};
    }
}

// A vehicle with the common code and no dealer service, which these tests do not use. Tests that
// need it locked set requiresAuth themselves.
SimVehicleSpec vehicle(const QString& serial, const QString& state = QStringLiteral("device")) {
    SimVehicleSpec s;
    s.serial = serial;
    s.adbState = state;
    s.authCode = kCode;
    s.dealerService = false;
    return s;
}

} // namespace

// Each test, and each data row, gets a new simulator, client and authenticator, while the log is
// collected over the whole run.
class TestVehicleAuth : public QObject {
    Q_OBJECT

    QStringList _log;
    // The four objects are built in this order and taken down in reverse, since the authenticator
    // works on the client and the client's calls end at the simulator.
    std::unique_ptr<ProviderScope> _scope;
    std::unique_ptr<SimVehicle> _sim;
    std::unique_ptr<AdbClient> _adb;
    std::unique_ptr<AdbAuthenticator> _auth;
    // Read through a callback at the time of the authentication, so a test can change the login
    // between two runs without building a new authenticator.
    std::optional<quint64> _login; // the signed-in login the authenticator sees

    // Blocks the test but keeps the event loop turning, which the simulator in this same process
    // needs to answer.
    Outcome run(const QString& serial, const QString& code = kCode) {
        return QCoro::waitFor(tryAuthenticate(*_auth, serial, code));
    }
    // The calls in the order of the journal. A key leaves out the device option: "-t 3 shell auth"
    // and "-s X shell auth" both have the key "shell auth", so tests that care about the target
    // compare args as well.
    QStringList keys() const {
        QStringList k;
        for (const auto& c : _sim->calls()) k << c.key();
        return k;
    }
    // Looks for a part of a line in everything logged since the run began. The log is not emptied
    // between tests, so a check that a line is absent depends on which tests ran earlier.
    bool logged(const QString& part) const {
        for (const auto& l : _log)
            if (l.contains(part)) return true;
        return false;
    }
    // Waits until every stand-in the authentication started has gone.
    bool noStandInLeft() {
        // Polls for up to 5 s, because a killed child needs a moment before the simulator sees it
        // leave.
        return QTest::qWaitFor([this] { return _sim->runningCalls() == 0; }, 5000);
    }

private slots:
    // Installed once for the class, so the final check for the code covers the output of every
    // test. The sink holds "this" and is therefore removed in cleanupTestCase.
    void initTestCase() {
        SimpleLogger::setConsoleSink([this](const QString& line) { _log << line; });
    }

    // Runs before each test and each data row. Transport ids, journal and remembered logins thus
    // start fresh, and nobody is signed in unless the test sets a login.
    void init() {
        _scope = std::make_unique<ProviderScope>();
        _sim = std::make_unique<SimVehicle>();
        AdbClient::Options o = simAdbOptions();
        _adb = std::make_unique<AdbClient>(o);
        _login.reset();
        // The callback returns the member's value at the moment it is called, not the one it has
        // here.
        _auth = std::make_unique<AdbAuthenticator>(*_adb, AdbAuthTimings{}, [this] { return _login; });
    }

    // Reverse order of init: what uses an object goes before the object it uses.
    void cleanup() {
        _auth.reset();
        _adb.reset();
        _sim.reset();
        _scope.reset();
    }

    // Each way of choosing the device, seen in the probe's arguments.
    void targetSelection_data() {
        QTest::addColumn<QStringList>("plugged");     // serial[:state]
        QTest::addColumn<QByteArray>("listing");      // replaces "devices -l" when set
        QTest::addColumn<QString>("given");
        // The device option expected in front of both the probe and the auth command. Rows that
        // expect an error leave it empty, and it is not looked at there.
        QTest::addColumn<QStringList>("option");      // "#<serial>#" stands for its transport id
        QTest::addColumn<QString>("logLine");
        // Empty means that the authentication must succeed; placeholders are resolved here too.
        QTest::addColumn<QString>("error");

        // The exact match wins although another candidate stands before it in the list.
        QTest::newRow("exact serial") << QStringList{"ZUV-AAA111", "ZUV-BBB222"} << QByteArray() << "ZUV-BBB222"
                                      << QStringList{"-t", "#ZUV-BBB222#"} << "[ADB] 使用 transport_id: " << "";
        // "TRV9000C3d" and "zuv-c3d" agree in their last three characters when case is ignored,
        // and that is enough for a match.
        QTest::newRow("fuzzy last three") << QStringList{"ZUV-AAA111", "zuv-c3d"} << QByteArray() << "TRV9000C3d"
                                          << QStringList{"-t", "#zuv-c3d#"}
                                          << "[ADB] 业务SN TRV9000C3d 模糊匹配为: zuv-c3d" << "";
        // Only a call that names no vehicle takes the one there is.
        QTest::newRow("one candidate, no serial named")
            << QStringList{"emulator-5554", "ZUV-ONLY01"} << QByteArray() << "" << QStringList{"-t", "#ZUV-ONLY01#"}
            << "[ADB] 使用唯一 ZUV 设备: ZUV-ONLY01 (tid:" << "";
        // "1B2" does not match the ending "Y01" of the one vehicle present, so a named serial
        // fails even though there is no other candidate.
        QTest::newRow("one candidate, another serial asked for")
            << QStringList{"emulator-5554", "ZUV-ONLY01"} << QByteArray() << "ZUV-1B2" << QStringList{}
            << "[ADB] 设备 ZUV-1B2 不在设备列表中，不发送认证" << "设备 ZUV-1B2 不在设备列表中，未发送认证";
        // The message lists each candidate with its transport id, so the expected text holds two
        // placeholders that are filled in at run time. "?" counts as naming no vehicle.
        QTest::newRow("several candidates, no serial named")
            << QStringList{"ZUV-AAA111", "ZUV-BBB222"} << QByteArray() << "?" << QStringList{} << ""
            << "检测到多台 ZUV 设备 (ZUV-AAA111(tid:#ZUV-AAA111#), ZUV-BBB222(tid:#ZUV-BBB222#))，无法确定目标，"
               "请仅连接一台设备后重试";
        QTest::newRow("several candidates, none asked for")
            << QStringList{"ZUV-AAA111", "ZUV-BBB222"} << QByteArray() << "TRV-NOMATCH" << QStringList{} << ""
            << "设备 TRV-NOMATCH 不在设备列表中，未发送认证";
        // The serial says nothing here, but the transport id still names exactly one device.
        QTest::newRow("question mark with transport id") << QStringList{"?"} << QByteArray() << "?"
                                                         << QStringList{"-t", "#?#"} << "" << "";
        // Nothing would name it: the code is not sent with no device option.
        QTest::newRow("question mark without transport id")
            << QStringList{"?"} << QByteArray("List of devices attached\n?              device usb:1-1 product:zuv_s1\n")
            << "?" << QStringList{} << "" << "设备 ? 没有 transport_id，无法定位，未发送认证";
        // With no transport id in the listing the option falls back to "-s" and the serial, which
        // is possible because the serial is a real one.
        QTest::newRow("serial without transport id")
            << QStringList{"ZUV-NOTID1"}
            << QByteArray("List of devices attached\nZUV-NOTID1     device usb:1-1 product:zuv_s1 model:ZUV_S1\n")
            << "ZUV-NOTID1" << QStringList{"-s", "ZUV-NOTID1"} << "" << "";
        QTest::newRow("empty list, no serial named")
            << QStringList{"ZUV-ENUM01"} << QByteArray("List of devices attached\n\n") << "" << QStringList{}
            << "[ADB] 未发现 ZUV 设备，不以无 -s 模式继续（设备可能正在枚举），未发送认证"
            << "设备  不在设备列表中，未发送认证";
        QTest::newRow("empty list, serial asked for")
            << QStringList{"ZUV-ENUM01"} << QByteArray("List of devices attached\n\n") << "ZUV-ENUM01" << QStringList{}
            << "" << "设备 ZUV-ENUM01 不在设备列表中，未发送认证";
        // Unlike the empty list, this one shows devices, none of them a vehicle, and the error
        // text says so.
        QTest::newRow("only other devices, no serial named")
            << QStringList{"emulator-5554", "R58M123ABC"} << QByteArray() << "" << QStringList{} << ""
            << "未检测到 ZUV 设备：已连接的 adb 设备均不是车辆，请连接车辆后重试";
        QTest::newRow("only other devices, serial asked for")
            << QStringList{"emulator-5554", "R58M123ABC"} << QByteArray() << "ZUV-GONE01" << QStringList{} << ""
            << "设备 ZUV-GONE01 不在设备列表中，未发送认证";
    }

    void targetSelection() {
        QFETCH(QStringList, plugged);
        QFETCH(QByteArray, listing);
        QFETCH(QString, given);
        QFETCH(QStringList, option);
        QFETCH(QString, logLine);
        QFETCH(QString, error);

        for (const QString& p : plugged) _sim->plug(vehicle(p));
        // Replaces what the simulator would list by itself, so a row can show a listing that
        // differs from what is plugged.
        if (!listing.isEmpty()) _sim->setAnswer(QStringLiteral("devices -l"), SimAdbAnswer::text(listing));
        // Replaces one "#serial#" after another by the transport id the simulator gave that
        // vehicle. Each round removes a pair of marks and puts in digits, so the loop ends. A
        // serial that is not plugged becomes -1, which no expected call carries.
        auto resolve = [this](QString s) {
            static const QRegularExpression placeholder(QStringLiteral("#([^#]+)#"));
            for (auto m = placeholder.match(s); m.hasMatch(); m = placeholder.match(s))
                s.replace(m.capturedStart(), m.capturedLength(),
                          QString::number(_sim->transportId(m.captured(1)).value_or(-1)));
            return s;
        };
        // Done after plugging, because the ids do not exist before that.
        for (QString& o : option) o = resolve(o);
        error = resolve(error);

        const Outcome out = run(given);
        // Checked ahead of the error branch, which returns, so that rows with an error can ask for
        // a log line too.
        if (!logLine.isEmpty()) QVERIFY2(logged(logLine), qPrintable(logLine));
        if (!error.isEmpty()) {
            QVERIFY(!out.ok);
            QCOMPARE(out.error, error);
            // The code went nowhere: only the device list was read.
            QCOMPARE(keys(), QStringList{"devices -l"});
            return;
        }
        QVERIFY2(out.ok, qPrintable(out.error));
        const auto probes = _sim->callsWithKey(QStringLiteral("shell echo __probe__"));
        QCOMPARE(probes.size(), 1);
        // Comparing the full list proves the place of the option as well: it stands before
        // "shell", where adb reads it as its own.
        QCOMPARE(probes.first().args, option + QStringList({"shell", "echo", "__probe__"}));
        // A vehicle that accepts commands already, but not since this
        // login's code, is sent the code all the same, on the same device.
        const auto auths = _sim->callsWithKey(QStringLiteral("shell auth"));
        // Nobody is signed in here, so there is no login for which the vehicle could be spared the
        // code.
        QCOMPARE(auths.size(), 1);
        QCOMPARE(auths.first().args, option + QStringList({"shell", "auth"}));
        QVERIFY(logged(QStringLiteral("[ADB] 设备已可执行命令，但不是本次登录认证的，仍执行认证")));
        // Searches the log of the whole run, so it needs this test to come before the ones that do
        // skip the code. Qt Test runs the slots in the order they are declared.
        QVERIFY(!logged(QStringLiteral("[ADB] 已认证，跳过认证流程")));
    }

    // A vehicle that accepts commands is spared the code only under the
    // login that unlocked it, and only while its answer to that code stands.
    void unlockedVehicleIsSparedTheCodeOnlyForItsLogin() {
        // The vehicle starts locked, so the first step has to unlock it with a real code.
        auto plugged = vehicle(QStringLiteral("ZUV-LOGN01"));
        plugged.requiresAuth = true;
        _sim->plug(plugged);
        const QString serial = plugged.serial;
        const auto codesSent = [this] { return _sim->callsWithKey(QStringLiteral("shell auth")).size(); };
        // One authentication and what must hold after it; the count is cumulative, not per step.
        struct Step {
            const char* what;
            std::optional<quint64> login;
            QString code;
            qsizetype codes; // "shell auth" runs so far
            QString error;
        };
        // The expected counts go 1, 1, 2, 3, 4, 5: just the second step sends nothing. A change of
        // login, a refused code and an absent login each bring the question back. The steps share
        // one vehicle and one authenticator, so their order matters.
        const QList<Step> steps = {
            {"first code of login 1", 1, kCode, 1, {}},
            {"login 1 again: spared", 1, kCode, 1, {}},
            {"login 2: unlocked, yet asked", 2, kCode, 2, {}},
            {"login 3 with another vehicle's code", 3, QStringLiteral("other-vehicle-code"), 3,
             QStringLiteral("SN 不正确，认证失败")},
            {"login 3 after the refusal: asked", 3, kCode, 4, {}},
            {"nobody signed in: asked", std::nullopt, kCode, 5, {}},
        };
        for (const Step& step : steps) {
            _login = step.login;
            const Outcome out = run(serial, step.code);
            // The vehicle stays unlocked after every step, even after the refused code. The
            // repeated questions therefore come from the login rule and not from a vehicle that
            // locked itself.
            QVERIFY2(_sim->isAuthenticated(serial), step.what);
            QVERIFY2(out.ok == step.error.isEmpty(), step.what);
            QCOMPARE(out.error, step.error);
            QCOMPARE(codesSent(), step.codes);
        }
        // Index 2 is the third code sent, the one for login 3 that the vehicle refused.
        QCOMPARE(_sim->callsWithKey(QStringLiteral("shell auth"))[2].stdinData, QByteArray("other-vehicle-code\n"));
        QVERIFY(logged(QStringLiteral("[ADB] 已认证，跳过认证流程")));
    }

    // A vehicle whose serial is unknown ("?") cannot be told from another: never spared.
    void vehicleWithoutSerialIsAlwaysAsked() {
        auto plugged = vehicle(QStringLiteral("?"));
        plugged.requiresAuth = true;
        _sim->plug(plugged);
        // The login is the same for both runs, so the second question can come from nothing but
        // the unknown serial.
        _login = 1;
        QVERIFY(run(QStringLiteral("?")).ok);
        QVERIFY(run(QStringLiteral("?")).ok);
        QCOMPARE(_sim->callsWithKey(QStringLiteral("shell auth")).size(), 2);
    }

    // The serial asked for leaves while the unauthorized server restarts:
    // the code is not sent to whatever is listed afterwards.
    void vehicleGoneDuringTheServerRestartIsSentNothing() {
        auto plugged = vehicle(QStringLiteral("ZUV-UNAU02"), QStringLiteral("unauthorized"));
        plugged.unauthorizedUntilRestart = true;
        plugged.requiresAuth = true;
        _sim->plug(plugged);
        _sim->plug(vehicle(QStringLiteral("ZUV-OTHR02")));
        // Pulls the vehicle at the moment the server is stopped, which falls between the first
        // device list and the one read after the restart. Returning nullopt leaves the answer to
        // the simulator, so the restart itself goes on as usual.
        _sim->answerHook = [this](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (call.key() == QLatin1String("kill-server")) _sim->unplug(QStringLiteral("ZUV-UNAU02"));
            return std::nullopt;
        };
        const Outcome out = run(QStringLiteral("ZUV-UNAU02"));
        // Removed before the checks, because a failing one leaves the function at once and the
        // hook would stay behind.
        _sim->answerHook = {};
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("设备 ZUV-UNAU02 不在设备列表中，未发送认证"));
        // The other vehicle is still plugged and is a candidate, yet it must not receive a code
        // meant for the first.
        QVERIFY(_sim->callsWithKey(QStringLiteral("shell auth")).isEmpty());
        QVERIFY(noStandInLeft());
    }

    // The vehicle leaves, or is swapped for another, the moment the probe or
    // the "auth" child starts (the product's 800 ms before the code): adb
    // ends the child with its own error, and the list read afterwards tells
    // the leave from a refusal. An error of adb's while the vehicle stays
    // listed is still no success.
    void leaveDuringAStep_data() {
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("swap");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QString>("error");
        const QString probe = QStringLiteral("shell echo __probe__");
        const QString auth = QStringLiteral("shell auth");
        // The two messages tell how far it came: the first says that nothing was sent, the second
        // that the vehicle left while the authentication was under way.
        const QString beforeCode = QStringLiteral("设备 ZUV-STEP01 不在设备列表中，未发送认证");
        const QString afterCode = QStringLiteral("设备 ZUV-STEP01 已离开设备列表，认证未完成");
        QTest::newRow("unplug at the probe") << probe << false << true << beforeCode;
        QTest::newRow("swap at the probe") << probe << true << true << beforeCode;
        QTest::newRow("unplug at auth") << auth << false << true << afterCode;
        QTest::newRow("swap at auth") << auth << true << true << afterCode;
        // adb reports the same kind of failure, but the vehicle stays on the list, so the result
        // is adb's own error and not a departure.
        QTest::newRow("adb's error, the vehicle still listed")
            << auth << false << false << QStringLiteral("AUTH_DEVICE_OFFLINE: error: closed");
    }
    void leaveDuringAStep() {
        QFETCH(QString, child);
        QFETCH(bool, swap);
        QFETCH(bool, leaves);
        QFETCH(QString, error);
        auto stepVehicle = vehicle(QStringLiteral("ZUV-STEP01"));
        stepVehicle.requiresAuth = true;
        _sim->plug(stepVehicle);
        if (leaves) {
            // Acts on one child alone; for the others nullopt keeps the simulator's normal answer.
            _sim->answerHook = [this, child, swap](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
                if (call.key() != child) return std::nullopt;
                // A zero timer runs from the event loop, after the hook has returned, so the child
                // is already hanging when its vehicle goes. The simulator is the timer's context
                // object, which cancels the timer if the simulator is destroyed first.
                QTimer::singleShot(0, _sim.get(), [this, swap] {
                    _sim->unplug(QStringLiteral("ZUV-STEP01"));
                    if (swap) _sim->plug(vehicle(QStringLiteral("ZUV-OTHR03")));
                });
                return SimAdbAnswer::hanging(); // until adb ends it with the vehicle
            };
        } else {
            // Without a departure no hook is needed: a fixed answer with adb's error text and exit
            // code 255 is enough.
            _sim->setAnswer(child, SimAdbAnswer::error("error: closed\n", 255));
        }
        const Outcome out = run(QStringLiteral("ZUV-STEP01"));
        _sim->answerHook = {};
        QVERIFY(!out.ok);
        QCOMPARE(out.error, error);
        // A vehicle lost at the probe must end the attempt before the auth child is started at
        // all.
        if (child.contains(QLatin1String("__probe__"))) QVERIFY(_sim->callsWithKey(QStringLiteral("shell auth")).isEmpty());
        // The loop has nothing to visit unless the row swaps vehicles; then the newcomer may be
        // asked other things, but not be sent the code.
        for (const SimAdbCall& c : _sim->callsTo(QStringLiteral("ZUV-OTHR03"))) QVERIFY(c.key() != QLatin1String("shell auth"));
        QVERIFY(noStandInLeft());
    }

    // A call that names no vehicle, with none listed yet: nothing goes out
    // without a device option, and it is a vehicle not there (no refusal).
    void enumeratingDeviceWithoutSerial() {
        auto vehicleSpec = vehicle(QStringLiteral("ZUV-ENUM02"), QStringLiteral("unauthorized"));
        vehicleSpec.unauthorizedUntilRestart = true;
        vehicleSpec.requiresAuth = true;
        _sim->plug(vehicleSpec);
        // The vehicle is plugged, but the list hides it, as during enumeration. A restart would
        // authorize it, so a wrong turn towards the restart would show in the calls below.
        _sim->setAnswer(QStringLiteral("devices -l"), SimAdbAnswer::text("List of devices attached\n\n"));

        const Outcome out = run(QString());
        QVERIFY(!out.ok);
        // The flag is set by the handler for a missing vehicle alone, which separates this from a
        // refused code.
        QVERIFY(out.gone);
        QCOMPARE(keys(), QStringList{"devices -l"});
    }

    // Unauthorized: the server is restarted, the list read again, and "-t"
    // names the transport the restarted server gave the vehicle.
    void unauthorizedDeviceRestartsServer() {
        auto vehicleSpec = vehicle(QStringLiteral("ZUV-UNAU01"), QStringLiteral("unauthorized"));
        vehicleSpec.unauthorizedUntilRestart = true;
        vehicleSpec.requiresAuth = true;
        // A vehicle plugged and pulled before leaves a gap the restart closes.
        _sim->plug(vehicle(QStringLiteral("ZUV-PREV01")));
        _sim->plug(vehicleSpec);
        _sim->unplug(QStringLiteral("ZUV-PREV01"));
        // Read before the run, because the restart gives out new ids. The vehicle pulled above
        // took an earlier id; without that gap the id could be the same before and after, and the
        // test could not tell which one was used.
        const qint64 before = _sim->transportId(QStringLiteral("ZUV-UNAU01")).value();

        const Outcome out = run(QStringLiteral("ZUV-UNAU01"));
        QVERIFY2(out.ok, qPrintable(out.error));
        // The probe runs once, with the old id. Plain "devices" then shows the unauthorized state,
        // the server is stopped and started, and the long list is read again for the new id before
        // the code goes out.
        QCOMPARE(keys(), (QStringList{"devices -l", "shell echo __probe__", "devices", "kill-server", "start-server",
                                      "devices -l", "shell auth"}));
        const auto calls = _sim->calls();
        QCOMPARE(calls[1].args, (QStringList{"-t", QString::number(before), "shell", "echo", "__probe__"}));
        QCOMPARE(calls[2].args, QStringList{"devices"});
        const qint64 after = _sim->transportId(QStringLiteral("ZUV-UNAU01")).value();
        // Guards the test itself: with equal ids the comparison below would prove nothing.
        QVERIFY(after != before);
        QCOMPARE(calls.last().args, (QStringList{"-t", QString::number(after), "shell", "auth"}));
        // The 500 ms pause between stopping and starting the server.
        QVERIFY(calls[4].startedMs - calls[3].endedMs.value() >= 450);
        QVERIFY(logged(QStringLiteral("[ADB] 设备处于 unauthorized，kill-server 清除认证缓存...")));
        QVERIFY(logged(QStringLiteral("[ADB] adb server 重启完成")));
        QVERIFY(_sim->isAuthenticated(QStringLiteral("ZUV-UNAU01")));
    }

    void authorizedDeviceSkipsRestart() {
        auto vehicleSpec = vehicle(QStringLiteral("ZUV-AUTH01"));
        vehicleSpec.requiresAuth = true;
        _sim->plug(vehicleSpec);
        const Outcome out = run(QStringLiteral("ZUV-AUTH01"));
        QVERIFY2(out.ok, qPrintable(out.error));
        // Same start as in the unauthorized case, but the plain "devices" call finds nothing to
        // repair, so the restart and the second long list are left out.
        QCOMPARE(keys(), (QStringList{"devices -l", "shell echo __probe__", "devices", "shell auth"}));
        QVERIFY(logged(QStringLiteral("[ADB] 设备未处于 unauthorized，跳过 kill-server，直接认证")));
    }

    // The runner's own entry point authenticates the same way.
    void adbClientAuthenticates() {
        auto vehicleSpec = vehicle(QStringLiteral("ZUV-MEMB01"));
        vehicleSpec.requiresAuth = true;
        _sim->plug(vehicleSpec);
        // The lambda captures nothing, and serial and code are parameters taken by value, so the
        // coroutine does not depend on the lambda object once it is suspended.
        auto viaClient = [](AdbClient& adb, QString serial, QString code) -> QCoro::Task<Outcome> {
            try {
                co_await adb.authenticate(serial, code);
                co_return Outcome{true, {}};
            } catch (const AdbAuthError& e) {
                co_return Outcome{false, e.message()};
            }
        };
        const Outcome ok = QCoro::waitFor(viaClient(*_adb, QStringLiteral("ZUV-MEMB01"), kCode));
        QVERIFY2(ok.ok, qPrintable(ok.error));
        // The vehicle reads the code as one line, hence the newline at the end.
        QCOMPARE(_sim->callsWithKey(QStringLiteral("shell auth")).first().stdinData, (kCode + "\n").toUtf8());
    }

    // The code arrives alone, once, at least 800 ms after the start, and
    // standard input is closed after it.
    void codeOnStandardInputAfterDelay() {
        auto vehicleSpec = vehicle(QStringLiteral("ZUV-CODE01"));
        vehicleSpec.requiresAuth = true;
        _sim->plug(vehicleSpec);
        const Outcome out = run(QStringLiteral("ZUV-CODE01"));
        QVERIFY2(out.ok, qPrintable(out.error));
        const auto authCall = _sim->callsWithKey(QStringLiteral("shell auth")).first();
        // Equality, not containment: nothing may come before or after the code and its newline.
        QCOMPARE(authCall.stdinData, (kCode + "\n").toUtf8());
        QVERIFY(!authCall.stdinChunks.isEmpty());
        // The child is started only after the "devices" call has ended; the
        // simulator sees the start itself later, once the stand-in is up.
        const auto listed = _sim->callsWithKey(QStringLiteral("devices")).first();
        // Each chunk is a pair whose first part is its arrival time. Counting from the end of the
        // "devices" call starts no later than the child itself, so the measured delay cannot come
        // out shorter than the real one.
        const qint64 delay = authCall.stdinChunks.first().first - listed.endedMs.value();
        QVERIFY2(delay >= 800, qPrintable(QString::number(delay)));
        QVERIFY(authCall.stdinClosedMs.has_value());
        // Closing is what tells the child that no more input follows; it may share the millisecond
        // of the last chunk, hence ">=".
        QVERIFY(*authCall.stdinClosedMs >= authCall.stdinChunks.last().first);
        QVERIFY(noStandInLeft());
    }

    // The answer limit runs from the close of standard input, not from the
    // start: a limit shorter than the code delay still lets the code arrive.
    void answerLimitCountsFromClose() {
        _sim->plug(vehicle(QStringLiteral("ZUV-HANG01")));
        // A failing probe sends the authentication on to the auth step, which is the one under
        // test.
        _sim->setAnswer(QStringLiteral("shell echo __probe__"), SimAdbAnswer::error("error: closed\n"));
        _sim->setAnswer(QStringLiteral("shell auth"), SimAdbAnswer::hanging());
        // The code goes out after 1000 ms and the limit is 300 ms. Counted from the start, the
        // child would be killed at 300 ms without having received anything; counted from the
        // close, it ends at about 1300 ms.
        AdbAuthTimings t;
        t.codeDelay = 1000ms;
        t.authAnswer = 300ms;
        _auth->setTimings(t);

        QElapsedTimer clock;
        clock.start();
        const Outcome out = run(QStringLiteral("ZUV-HANG01"));
        // The sum of both times, as a lower bound alone: a loaded machine may take longer.
        QVERIFY2(clock.elapsed() >= 1300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("Auth timeout: 设备未响应，请检查 USB 连接"));
        QVERIFY(noStandInLeft());
        const auto authCalls = _sim->callsWithKey(QStringLiteral("shell auth"));
        QCOMPARE(authCalls.size(), 1);
        // The code did arrive in full, so the timeout struck while waiting for the answer.
        QCOMPARE(authCalls.first().stdinData, (kCode + "\n").toUtf8());
        QVERIFY(authCalls.first().stdinClosedMs.has_value());
        QVERIFY(!authCalls.first().exitCode.has_value()); // killed, not ended by itself
    }

    // Every rule of the answer table; the exit code plays no part.
    void classification_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error"); // empty: success

        // A vehicle without an auth command has nothing to unlock, so this counts as success in
        // spite of exit code 127.
        QTest::newRow("command not found") << QByteArray() << QByteArray("/system/bin/sh: auth: command not found")
                                           << 127 << "";
        QTest::newRow("no such file") << QByteArray("auth: No such file or directory") << QByteArray() << 1 << "";
        QTest::newRow("too many failures") << QByteArray("Too many failures, retry later\n") << QByteArray() << 1
                                           << "AUTH_TOO_MANY_FAILURES: Too many failures, retry later";
        // A failure although the exit code is 0: the words decide.
        QTest::newRow("please wait") << QByteArray("Please wait 60 s") << QByteArray() << 0
                                     << "AUTH_TOO_MANY_FAILURES: Please wait 60 s";
        QTest::newRow("access denied") << QByteArray("Access denied") << QByteArray() << 1 << "设备已锁定: Access denied";
        QTest::newRow("locked") << QByteArray("device LOCKED") << QByteArray() << 1 << "设备已锁定: device LOCKED";
        QTest::newRow("incorrect") << QByteArray("incorrect code") << QByteArray() << 1 << "SN 不正确，认证失败";
        QTest::newRow("permission denied") << QByteArray() << QByteArray("Permission denied") << 1
                                           << "SN 不正确，认证失败";
        QTest::newRow("invalid") << QByteArray("invalid token") << QByteArray() << 0 << "SN 不正确，认证失败";
        QTest::newRow("device offline") << QByteArray() << QByteArray("error: device offline") << 1
                                        << "AUTH_DEVICE_OFFLINE: error: device offline";
        // Both streams carry text here, and the message quotes the one from standard error.
        QTest::newRow("offline") << QByteArray("went offline") << QByteArray("adb: gone offline") << 1
                                 << "AUTH_DEVICE_OFFLINE: adb: gone offline";
        QTest::newRow("success") << QByteArray("auth success\n") << QByteArray() << 0 << "";
        QTest::newRow("successful") << QByteArray("Authentication successful") << QByteArray() << 0 << "";
        QTest::newRow("successfully") << QByteArray("Authenticated SUCCESSFULLY.") << QByteArray() << 0 << "";
        // The counterpart to "please wait": exit code 3 does not spoil a success.
        QTest::newRow("success with failing exit") << QByteArray("Success") << QByteArray() << 3 << "";
        QTest::newRow("success on stderr only") << QByteArray() << QByteArray("success") << 0 << "";
        // The text contains "success" as part of a longer word, which must not pass for the word
        // itself.
        QTest::newRow("unsuccessful") << QByteArray("Authentication unsuccessful") << QByteArray() << 0
                                      << "Auth 结果未知，请重试\n输出: Authentication unsuccessful";
        QTest::newRow("nothing") << QByteArray() << QByteArray() << 0 << "Auth 结果未知，请重试\n输出: ";
        // The text fits a success rule and a refusal; the missing command is looked for first and
        // wins.
        QTest::newRow("rule order: not found before denied")
            << QByteArray("denied: no such file") << QByteArray() << 1 << "";
        // The error text quotes the output, so an echoed code would reach the user and the log. It
        // is replaced by six asterisks, and the rest of the output stays.
        QTest::newRow("code echoed is masked") << (kCode + " ???").toUtf8() << QByteArray() << 0
                                               << "Auth 结果未知，请重试\n输出: ****** ???";
        QTest::newRow("code echoed under too many failures")
            << ("code " + kCode + ": too many failures").toUtf8() << QByteArray() << 1
            << "AUTH_TOO_MANY_FAILURES: code ******: too many failures";
    }

    void classification() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, exitCode);
        QFETCH(QString, error);

        auto vehicleSpec = vehicle(QStringLiteral("ZUV-CLAS01"));
        vehicleSpec.requiresAuth = true;
        _sim->plug(vehicleSpec);
        SimAdbAnswer answer;
        // A list with one chunk: the whole output arrives at once.
        answer.out = {out};
        answer.err = err;
        answer.exitCode = exitCode;
        _sim->setAnswer(QStringLiteral("shell auth"), answer);
        AdbAuthTimings t;
        // Shortened from the product's 800 ms, as this test runs once per row and the delay has
        // its own test.
        t.codeDelay = 50ms;
        _auth->setTimings(t);

        const Outcome result = run(QStringLiteral("ZUV-CLAS01"));
        if (error.isEmpty()) {
            QVERIFY2(result.ok, qPrintable(result.error));
        } else {
            QVERIFY(!result.ok);
            QCOMPARE(result.error, error);
        }
        // The exit code has no say in the verdict but must still be logged, for whoever reads the
        // log later.
        QVERIFY(logged(QStringLiteral("[ADB] Auth 退出码: ") + QString::number(exitCode) + QStringLiteral(", stdout: \"")));
        if (!err.isEmpty()) QVERIFY(logged(QStringLiteral("[ADB] Auth stderr: \"")));
    }

    // A device list that hangs is cut at its own limit and counts as empty:
    // the vehicle asked for is not on it, and nothing is sent.
    void hungDeviceListCountsAsEmpty() {
        _sim->plug(vehicle(QStringLiteral("ZUV-SLOW01")));
        _sim->setAnswer(QStringLiteral("devices -l"), SimAdbAnswer::hanging());
        AdbAuthTimings t;
        // The list gets its own limit; without one a hanging adb would hold the authentication up.
        t.deviceList = 200ms;
        _auth->setTimings(t);
        const Outcome out = run(QStringLiteral("ZUV-SLOW01"));
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("设备 ZUV-SLOW01 不在设备列表中，未发送认证"));
        QVERIFY(_sim->callsWithKey(QStringLiteral("shell echo __probe__")).isEmpty());
        QVERIFY(_sim->callsWithKey(QStringLiteral("shell auth")).isEmpty());
        QVERIFY(noStandInLeft());
        // Killed at the limit (a stand-in killed before it reached the vehicle leaves no entry).
        for (const auto& c : _sim->callsWithKey(QStringLiteral("devices -l"))) QVERIFY(!c.exitCode.has_value());
    }

    // Calls the classifier directly, without vehicle or child, to pin down where a word begins and
    // ends.
    void pureClassificationOfSuccessWords() {
        using V = authoutputs::Verdict;
        // An underscore separates words here, unlike in a regular expression's \b, where
        // "auth_success" would be a single word.
        QCOMPARE(authoutputs::classify("auth_success", ""), V::Success);
        QCOMPARE(authoutputs::classify("unsuccessfully", ""), V::Unknown);
        // A longer word that begins with "success" does not count, just as one that merely
        // contains it does not.
        QCOMPARE(authoutputs::classify("successes", ""), V::Unknown);
        QCOMPARE(authoutputs::classify("", "SUCCESS."), V::Success);
        // An offline message on standard error outweighs a success on standard output.
        QCOMPARE(authoutputs::classify("success", "device offline"), V::Offline);
    }

    void missingAdbFailsAsRunnerError() {
        AdbClient::Options o;
        o.adbPath = QStringLiteral("/nonexistent/adb");
        AdbClient missing(o);
        // Built without timings or a login callback, so it also covers the constructor's defaults.
        AdbAuthenticator auth(missing);
        const Outcome out = QCoro::waitFor(tryAuthenticate(auth, QStringLiteral("ZUV-NONE01"), kCode));
        QVERIFY(!out.ok);
        // Just the beginning is compared, because the reason after it depends on the system. That
        // an error arrives here at all shows it was thrown as one of the types tryAuthenticate()
        // catches.
        QVERIFY(out.error.startsWith(QStringLiteral("无法启动 adb: ")));
    }

    // The run's whole log never holds the code.
    void cleanupTestCase() {
        // Without this check the loop below would also pass on an empty log, for instance if the
        // sink had not been installed.
        QVERIFY(!_log.isEmpty());
        // Covers the rows in which the vehicle echoes the code and the step with the refused one,
        // since all of them wrote to this log.
        for (const QString& line : _log) QVERIFY2(!line.contains(kCode), qPrintable(line));
        // The sink holds a pointer to this object, so it is taken out before the object is gone.
        SimpleLogger::setConsoleSink({});
    }
};

// A QCoreApplication is enough: the tests need an event loop for processes and timers, but no
// display.
QTEST_GUILESS_MAIN(TestVehicleAuth)
#include "tst_VehicleAuth.moc"
