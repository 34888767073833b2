/*
 * Checks how AdbClient finds, starts, limits and reads adb, by running it against simulated
 * vehicles with scripted answers. The parser tests hand fixed text to adboutputs and start no
 * process; most others plug a vehicle into a SimVehicle, block on a coroutine with QCoro::waitFor,
 * then compare the result with the calls the simulation recorded. Log lines count as results too,
 * collected in _log between init() and cleanup(). Plain commands come back empty on failure, while
 * shellEnhanced reports exit code, time limit and lost device apart and throws ProcessError when
 * adb cannot start. Two tests replace the process-wide Paths instance and put it back at their
 * end.
 */
#include "SimVehicleFixture.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbClientOutputs.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// Test data columns are stored and fetched through QMetaType, so the types used with addColumn and
// QFETCH are declared here.
Q_DECLARE_METATYPE(QList<AdbDevice>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds an expected device; the optional fields are positional, so a test that wants only a
// transport id passes {} for model, product and device. The model is given as the parser returns
// it, with spaces for underscores, while the product keeps its underscores.
AdbDevice dev(QString serial, QString state, std::optional<QString> model = {}, std::optional<QString> product = {},
              std::optional<QString> device = {}, std::optional<qint64> tid = {}) {
    return AdbDevice{std::move(serial), std::move(state), std::move(model), std::move(product), std::move(device), tid};
}

// Options for the simulated adb with a time limit of 10 s for plain commands. Tests about the
// limit, the cap or the path copy these and change one field, so they keep reaching the simulated
// program unless they replace adbPath themselves.
AdbClient::Options simOptions() {
    AdbClient::Options o = simAdbOptions();
    o.runTimeout = 10s;
    o.exitPoll = 50ms;
    return o;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. init() and cleanup() run around each row, not just around each function,
// so no row sees the log lines of the row before.
class TestAdbClient : public QObject {
    Q_OBJECT
private slots:
    void init() {
        _log.clear();
        // The sink captures this, so cleanup() must detach it before the object goes away.
        // Clearing the log first matters to the tests that count lines, such as the one expecting
        // exactly one error.
        SimpleLogger::setConsoleSink([this](const QString& line) { _log.append(line); });
    }
    void cleanup() { SimpleLogger::resetForTest(); }

    void parsesDeviceList_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<AdbDevice>>("expected");
        QTest::newRow("no device") << "List of devices attached\n\n" << QList<AdbDevice>{};
        QTest::newRow("empty output") << "" << QList<AdbDevice>{};
        // Only the first line is dropped by position. The real header is then the third line and
        // its first two words become a device "List" in state "of"; the blank line at the end adds
        // nothing.
        QTest::newRow("daemon notices mixed in")
            << "* daemon not running; starting now at tcp:5037\n* daemon started successfully\nList of devices attached\n"
               "ZUV-0001               device usb:1-1 product:zuv_s1 model:ZUV_S1 device:zuv transport_id:2\n\n"
            // The first line is always the header, whatever it holds; the notice
            // lines after it are read as devices only when they have two tokens.
            << QList<AdbDevice>{dev("*", "daemon"), dev("List", "of"),
                                dev("ZUV-0001", "device", "ZUV S1", "zuv_s1", "zuv", 2)};
        QTest::newRow("crlf, no trailing newline")
            << "List of devices attached\r\nZUV-0002\tdevice\r\nZUV-0003\toffline"
            << QList<AdbDevice>{dev("ZUV-0002", "device"), dev("ZUV-0003", "offline")};
        // The usb token has no field in AdbDevice and is passed over. Model, product and device
        // stay unset rather than empty, which the comparison tells apart.
        QTest::newRow("unauthorized with usb token and transport id")
            << "List of devices attached\nZUV-0004               unauthorized usb:3-2 transport_id:7\n"
            << QList<AdbDevice>{dev("ZUV-0004", "unauthorized", {}, {}, {}, 7)};
        // A transport id that is not a number leaves tid unset and reading goes on: the model
        // after it is still taken.
        QTest::newRow("non-numeric transport id keeps the device")
            << "List of devices attached\nZUV-0005 device transport_id:x7 model:A\n"
            << QList<AdbDevice>{dev("ZUV-0005", "device", "A")};
        QTest::newRow("one-token line skipped")
            << "List of devices attached\nlonely\nZUV-0006 device\n" << QList<AdbDevice>{dev("ZUV-0006", "device")};
        QTest::newRow("model with underscores, later token wins")
            << "List of devices attached\n? device model:old model:ZUV_S1_Pro_Max\n"
            << QList<AdbDevice>{dev("?", "device", "ZUV S1 Pro Max")};
    }
    void parsesDeviceList() {
        QFETCH(QString, output);
        QFETCH(QList<AdbDevice>, expected);
        const QList<AdbDevice> got = adboutputs::parseDeviceList(output);
        // The sizes come first because the loop indexes both lists. Comparing the text forms
        // before the whole lists makes a mismatch name the device that differs.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) QCOMPARE(got[i].toString(), expected[i].toString());
        QCOMPARE(got, expected);
    }

    void textFormAndVehicleLine() {
        QCOMPARE(dev("ZUV-1", "device", "S 1", "p", "d", 3).toString(),
                 QStringLiteral("AdbDevice(ZUV-1, device, model:S 1, product:p, device:d, tid:3)"));
        // Unset fields are left out of the text altogether, with no empty "model:" or "tid:" in
        // it.
        QCOMPARE(dev("X", "offline").toString(), QStringLiteral("AdbDevice(X, offline)"));
        // The serial alone decides: "?" or the prefix "ZUV-" in either case. The hyphen is
        // required, so "ZUV12" fails, and the state does not count, so an unauthorized vehicle
        // still passes.
        QVERIFY(VehicleTarget::isZuvDevice(dev("?", "device")));
        QVERIFY(VehicleTarget::isZuvDevice(dev("zuv-12", "device")));
        QVERIFY(VehicleTarget::isZuvDevice(dev("ZUV-12", "unauthorized")));
        QVERIFY(!VehicleTarget::isZuvDevice(dev("ZUV12", "device")));
        QVERIFY(!VehicleTarget::isZuvDevice(dev("emulator-5554", "device")));
    }

    void listsSimulatedDevices() {
        SimVehicle sim;
        SimVehicleSpec a;
        a.serial = "ZUV-A1";
        sim.plug(a);
        SimVehicleSpec b;
        b.serial = "ZUV-B2";
        b.adbState = "unauthorized";
        sim.plug(b);
        AdbClient adb(simOptions());
        const QList<AdbDevice> devices = QCoro::waitFor(adb.listDevices());
        QCOMPARE(devices.size(), 2);
        // Devices keep the order they were plugged in, and transport ids count up from 1. The
        // unauthorized one is listed without model, product or device.
        QCOMPARE(devices[0], dev("ZUV-A1", "device", "ZUV S1 Pro", "zuv_s1", "zuv", 1));
        QCOMPARE(devices[1], dev("ZUV-B2", "unauthorized", {}, {}, {}, 2));
        QVERIFY(QCoro::waitFor(adb.isDeviceOnline("ZUV-A1")));
        // Being listed is not being online: ZUV-B2 is in the list, but its state is "unauthorized"
        // instead of "device".
        QVERIFY(!QCoro::waitFor(adb.isDeviceOnline("ZUV-B2")));
        // The last recorded call belongs to isDeviceOnline, which shows that it asks adb for a
        // fresh list instead of reusing the one fetched above.
        QCOMPARE(sim.calls().last().args, (QStringList{"devices", "-l"}));
    }

    // The stand-in's own behaviour that later vehicle tests build on.
    void simulatedAuthAndReboot() {
        // These calls go through process::run and not AdbClient, because the test needs the raw
        // exit code, the output of a refused command and a way to feed standard input. AdbClient
        // turns a non-zero exit into an empty optional.
        SimVehicle sim;
        SimVehicleSpec vehicleSpec;
        vehicleSpec.requiresAuth = true;
        sim.plug(vehicleSpec);
        const QString serial = vehicleSpec.serial;
        const QStringList probe{"shell", "echo", "__probe__"};
        const QStringList auth{"-s", serial, "shell", "auth"};
        QCOMPARE(QCoro::waitFor(process::run(SimVehicle::adbPath(), probe, 30s)).exitCode, 1);
        ProcessResult wrong = QCoro::waitFor(process::run(SimVehicle::adbPath(), auth, 30s, QByteArray("000000\n")));
        QVERIFY(wrong.standardOutput.contains("incorrect"));
        ProcessResult right = QCoro::waitFor(process::run(SimVehicle::adbPath(), auth, 30s, QByteArray("246810\n")));
        QCOMPARE(right.exitCode, 0);
        QVERIFY(right.standardOutput.contains("success"));
        QCOMPARE(sim.calls().last().stdinData, QByteArray("246810\n"));
        QVERIFY(sim.calls().last().stdinClosedMs.has_value());
        // The same probe that exited with 1 now succeeds in a new adb process, so the accepted
        // code is remembered by the vehicle and not by the process that sent it.
        QCOMPARE(QCoro::waitFor(process::run(SimVehicle::adbPath(), probe, 30s)).standardOutput, QByteArray("__probe__\n"));
        // A reboot drops the vehicle for a while and asks for the code again.
        sim.reboot(serial, 100);
        // Checked before the event loop runs again, while the vehicle is still away for its 100
        // ms. The QTRY_VERIFY after it spins the loop until it is back.
        QVERIFY(!sim.isPlugged(serial));
        QTRY_VERIFY(sim.isPlugged(serial));
        QVERIFY(!sim.isAuthenticated(serial));
        // The first plug got transport 1; coming back counts as a new plug and gets 2. Code that
        // holds on to a transport id across a reboot therefore addresses a connection that no
        // longer exists.
        QCOMPARE(sim.transportId(serial), std::optional<qint64>(2));
    }

    // The erase script answers, then the vehicle restarts as after "reboot".
    void simulatedEraseScriptReboots() {
        SimVehicle sim;
        SimVehicleSpec vehicleSpec;
        vehicleSpec.requiresAuth = true;
        vehicleSpec.rebootMs = 200;
        sim.plug(vehicleSpec);
        const QString serial = vehicleSpec.serial;
        // Marks the code as already entered, so the erase command is accepted. It also gives the
        // last check its meaning: the flag must be gone after the restart.
        sim.setAuthenticated(serial, true);
        // Taken before the command, since the wait below recognises the restart by a different id.
        // Waiting for isPlugged alone could succeed before the vehicle has even left.
        const auto transport = sim.transportId(serial);
        AdbClient adb(simOptions());
        QCOMPARE(QCoro::waitFor(adb.shell("/usr/bin/brantivox_erase_userdata.sh", serial)),
                 std::optional<QString>("userdata erase scheduled\n"));
        // Back on a new transport, which only a plug after an unplug gives.
        QTRY_VERIFY(sim.isPlugged(serial) && sim.transportId(serial) != transport);
        QVERIFY(!sim.isAuthenticated(serial));
    }

    void systemInfoFromOutputs_data() {
        QTest::addColumn<std::optional<QString>>("meminfo");
        QTest::addColumn<std::optional<QString>>("top");
        QTest::addColumn<QString>("expected");
        const QString top = "Tasks: 12 total\n800%cpu  12%user   0%nice  20%sys 768%idle\n";
        // Used memory is total minus available: 2048000 - 1024000 = 1024000 kB, half of the total,
        // shown as 1000M of 2000M after division by 1024. MemFree plays no part. "800%cpu" does
        // not yield a load figure, so the CPU entry only says that it is running.
        QTest::newRow("half used, toybox top")
            << std::optional<QString>("MemTotal:        2048000 kB\nMemFree: 1 kB\nMemAvailable:    1024000 kB\n")
            << std::optional<QString>(top) << "{内存使用率: 50.0% (1000M / 2000M), CPU 负载: 正在运行}";
        // The second MemAvailable counts: 1000 - 250 = 750 kB used, which is 75.0%. 750 / 1024 is
        // about 0.73 and 1000 / 1024 about 0.98, so both show as 1M, which means megabytes are
        // rounded and not cut off.
        QTest::newRow("CRLF, later line wins, upper case")
            << std::optional<QString>("MemTotal: 1000 kB\r\nMemAvailable: 900 kB\r\nMemAvailable: 250 kB\r\n")
            << std::optional<QString>("Load: 35% CPU 3% user") << "{内存使用率: 75.0% (1M / 1M), CPU 负载: 35%}";
        QTest::newRow("no MemTotal, top without the pattern")
            << std::optional<QString>("MemAvailable: 1024 kB\n") << std::optional<QString>("%Cpu(s):  6.2 us\n")
            << "{CPU 负载: 正在运行}";
        // An empty top answer is still an answer and gives the CPU entry its fallback text. A top
        // that failed, an empty optional, gives no CPU entry, as the rows below show. An
        // unreadable total drops the memory entry but leaves the CPU one.
        QTest::newRow("MemTotal without digits, empty top")
            << std::optional<QString>("MemTotal: unknown\n") << std::optional<QString>("") << "{CPU 负载: 正在运行}";
        QTest::newRow("no MemAvailable: all used")
            << std::optional<QString>("MemTotal: 4096 kB") << std::optional<QString>() << "{内存使用率: 100.0% (4M / 4M)}";
        // 100 - 900 would be a negative use, so the memory entry is left out instead of being
        // shown below zero.
        QTest::newRow("more available than the total")
            << std::optional<QString>("MemTotal: 100 kB\nMemAvailable: 900 kB\n") << std::optional<QString>() << "{}";
        // 400 digits exceed the range of a double, which ends near 1.8e308. Such a total counts as
        // unreadable and never reaches the division.
        QTest::newRow("a total too long for a number")
            << std::optional<QString>("MemTotal: " + QString(400, '9') + " kB\nMemAvailable: 5 kB\n")
            << std::optional<QString>() << "{}";
        QTest::newRow("empty meminfo, failed top") << std::optional<QString>("") << std::optional<QString>() << "{}";
        QTest::newRow("both failed") << std::optional<QString>() << std::optional<QString>() << "{}";
    }
    void systemInfoFromOutputs() {
        QFETCH(std::optional<QString>, meminfo);
        QFETCH(std::optional<QString>, top);
        QFETCH(QString, expected);
        QCOMPARE(adboutputs::systemInfoText(adboutputs::parseSystemInfo(meminfo, top)), expected);
    }

    // The two one-shot commands for that connection, never its twin under
    // the same serial; a failed one adds nothing.
    void systemInfoFromTheVehicle() {
        SimVehicle sim;
        sim.plug();
        SimVehicleSpec twin;
        twin.deviceInfo = Json{{"sn", "ZUV-SIM0002"}};
        // The twin is listed under the same serial as the first vehicle, so only the transport id
        // tells them apart. That is why getSystemInfo takes a DeviceInstance, serial and id
        // together.
        const qint64 twinTid = sim.plugTwin(twin);
        const qint64 tid = sim.transportIds(QStringLiteral("ZUV-SIM0001")).first();
        QVERIFY(tid != twinTid);
        AdbClient adb(simOptions());
        // Answers are keyed by the command without its device option: this key also matches the
        // call recorded below with "-t" and the id in front. Exit code 127 makes top fail, so the
        // result holds memory only.
        sim.setAnswer("shell top -n 1 -b | head -n 5", SimAdbAnswer::error("top: not found\n", 127));
        const SystemInfo info = QCoro::waitFor(adb.getSystemInfo(DeviceInstance{QStringLiteral("ZUV-SIM0001"), tid}));
        QCOMPARE(adboutputs::systemInfoText(info), QStringLiteral("{内存使用率: 41.4% (775M / 1872M)}"));
        QCOMPARE(sim.calls().size(), 2);
        const QString t = QString::number(tid);
        QCOMPARE(sim.calls()[0].args, (QStringList{"-t", t, "shell", "cat /proc/meminfo"}));
        QCOMPARE(sim.calls()[1].args, (QStringList{"-t", t, "shell", "top -n 1 -b | head -n 5"}));
        QVERIFY(sim.callsToTransport(twinTid).isEmpty());
    }

    void runPassesSerialAndReturnsUntrimmedOutput() {
        SimVehicle sim;
        sim.plug();
        AdbClient adb(simOptions());
        QCOMPARE(QCoro::waitFor(adb.shell("echo hello", QString("ZUV-SIM0001"))), std::optional<QString>("hello\n"));
        QCOMPARE(sim.calls().last().args, (QStringList{"-s", "ZUV-SIM0001", "shell", "echo hello"}));
        // An empty serial still selects: adb answers for a device named "".
        QCOMPARE(QCoro::waitFor(adb.shell("echo hi", QString(""))), std::nullopt);
        QCOMPARE(sim.calls().last().args, (QStringList{"-s", "", "shell", "echo hi"}));
        // Without a serial no device option; a non-zero exit gives none.
        sim.setAnswer("shell false-ish", SimAdbAnswer::text("partial\n", 3));
        QCOMPARE(QCoro::waitFor(adb.shell("false-ish")), std::nullopt);
        QCOMPARE(sim.calls().last().args, (QStringList{"shell", "false-ish"}));
    }

    void runGivesNoneWhenAdbIsMissingOrHangs() {
        AdbClient::Options o = simOptions();
        o.adbPath = "/nonexistent/adb";
        // A limit far above the 30 s checked below, so that a start failure wrongly waited out as
        // a timeout would show in the elapsed time.
        o.runTimeout = 60s;
        AdbClient missing(o);
        QElapsedTimer t;
        t.start();
        QCOMPARE(QCoro::waitFor(missing.listDevices()), QList<AdbDevice>{});
        QVERIFY(t.elapsed() < 30000); // fails at once, not at the time limit

        SimVehicle sim;
        sim.plug();
        sim.setAnswer("forward tcp:55556 tcp:55556", SimAdbAnswer::hanging());
        o = simOptions();
        // Long enough for the stand-in to reach the vehicle first on a loaded machine.
        o.runTimeout = 2s;
        AdbClient adb(o);
        const QStringList arguments{"forward", "tcp:55556", "tcp:55556"};
        // A command killed at its limit gives the same empty result as one that failed or never
        // started. Callers that must know the difference use shellEnhanced, whose result has
        // timedOut.
        QCOMPARE(QCoro::waitFor(adb.run(arguments, QString("ZUV-SIM0001"))), std::nullopt);
        // The child was killed at its limit and is gone.
        QCOMPARE(sim.calls().size(), 1);
        QVERIFY(!SimVehicle::processAlive(sim.calls().last().pid));
        // Polled, because the simulation needs the event loop to notice that the connection of a
        // killed child has closed.
        QTRY_VERIFY(sim.runningCalls() == 0);
    }

    // A broken adb must not pass for "no vehicle attached" in silence, nor
    // fill the log on every scan.
    void unusableAdbLoggedOncePerPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "/nonexistent/adb" << "program not found: /nonexistent/adb";
        QTest::newRow("not executable") << "<plain file>" << "program not executable: <plain file>";
        QTest::newRow("not on the search path") << "dravenly-no-such-adb"
                                                << "program not found on the search path: dravenly-no-such-adb";
    }
    void unusableAdbLoggedOncePerPath() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString plain = dir.filePath("adb");
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The data function runs before the temporary folder exists, so its rows carry a
        // placeholder that is filled in here, in the path and in the expected reason alike. The
        // plain file is created without execute permission.
        path.replace("<plain file>", plain);
        reason.replace("<plain file>", plain);
        AdbClient::Options o = simOptions();
        o.adbPath = path;
        AdbClient adb(o);
        // Three scans and one run make four failed starts on one client, and the log must hold a
        // single line for them. listDevices gives an empty list here, the same as with no vehicle
        // attached, so that line is the only sign of a broken adb.
        for (int i = 0; i < 3; ++i) QCOMPARE(QCoro::waitFor(adb.listDevices()), QList<AdbDevice>{});
        QCOMPARE(QCoro::waitFor(adb.run({"version"})), std::nullopt);
        QCOMPARE(_log.filter("[AdbClient] 无法运行 adb").size(), 1);
        QVERIFY2(_log.join('\n').contains("[ERROR] [AdbClient] 无法运行 adb: " + reason), qPrintable(_log.join('\n')));
    }

    void shellEnhancedReportsExitAndBothStreams() {
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer a = SimAdbAnswer::text("out-1\n", 4);
        a.err = "err-1\n";
        sim.setAnswer("shell do-it", a);
        AdbClient adb(simOptions());
        const AdbShellResult r =
            QCoro::waitFor(adb.shellEnhanced("do-it", ShellCheck::device, QString("ZUV-SIM0001"), 30s));
        // A non-zero exit is a normal result here: the code is kept along with the output of both
        // streams, where shell() would have dropped everything and returned none.
        QCOMPARE(r.exitCode(), std::optional<int>(4));
        QVERIFY(!r.child.timedOut && !r.deviceLost);
        QVERIFY(r.output.contains("out-1\n") && r.output.contains("err-1\n"));
        QVERIFY(_log.join('\n').contains(
            "[AdbClient] shellEnhanced exec: -s ZUV-SIM0001 shell do-it  (useSerial=true, snMatchesAdb=true, visible=[ZUV-SIM0001])"));
    }

    // Half an answer reads as a whole one: a plain command's output beyond
    // the cap is no output; shellEnhanced keeps the beginning of both streams.
    void outputBeyondTheCap() {
        SimVehicle sim;
        sim.plug();
        // The device list each call asks for first stays below the cap.
        SimAdbAnswer a;
        // The two chunks are 21 and 226 bytes, 247 in all against a cap of 200. Cut at the cap,
        // the text would hold MemTotal but no MemAvailable, which the parser reads as 100% used;
        // hence no output at all instead of a part.
        a.out = {"MemTotal: 1917292 kB\n", QByteArray(200, ' ') + "\nMemAvailable: 1123508 kB\n"};
        a.chunkGapMs = 20;
        sim.setAnswer("shell cat /proc/meminfo", a);
        SimAdbAnswer b = SimAdbAnswer::text(QByteArray(150, 'o'));
        b.err = QByteArray(150, 'e');
        sim.setAnswer("shell do-it", b);
        AdbClient::Options o = simOptions();
        o.outputCap = 200;
        AdbClient adb(o);
        QCOMPARE(QCoro::waitFor(adb.shell("cat /proc/meminfo", QString("ZUV-SIM0001"))), std::nullopt);
        QVERIFY2(_log.join('\n').contains("[ERROR] [AdbClient] adb 输出超过 200 字节，不予读取: -s ZUV-SIM0001 shell cat /proc/meminfo"),
                 qPrintable(_log.join('\n')));

        const AdbShellResult r =
            QCoro::waitFor(adb.shellEnhanced("do-it", ShellCheck::none, QString("ZUV-SIM0001"), 30s));
        QCOMPARE(r.exitCode(), std::optional<int>(0));
        QVERIFY(!r.deviceLost);
        // The cap covers both streams together: 150 + 150 = 300 bytes arrive and 200 are kept. How
        // many come from each stream depends on arrival order, so only the sum of both letters is
        // checked.
        QCOMPARE(r.output.size(), 200);
        QCOMPARE(r.output.count('o') + r.output.count('e'), 200);
        QCOMPARE(_log.filter("[AdbClient] shellEnhanced 输出超过 200 字节，超出部分已丢弃").size(), 1);
    }

    // Without "-s" adb would hand the command to whatever single device is
    // attached: an unlisted serial is a lost device, and nothing runs.
    void shellEnhancedWithUnlistedSerialRunsNothing() {
        SimVehicle sim;
        sim.plug();
        AdbClient adb(simOptions());
        // Both modes must refuse, which shows that the look at the device list before the start
        // does not depend on the ShellCheck value; ShellCheck::none does not skip it.
        for (const ShellCheck check : {ShellCheck::device, ShellCheck::none}) {
            const AdbShellResult r = QCoro::waitFor(adb.shellEnhanced("echo x", check, QString("ZUV-OTHER"), 30s));
            QVERIFY(r.deviceLost);
            QVERIFY(!r.child.timedOut);
            // Lost device, timeout and exit code are separate outcomes. Since no child ran there
            // is no exit code, and a caller must look at deviceLost before it reads a missing code
            // as a timeout.
            QCOMPARE(r.exitCode(), std::nullopt);
            QCOMPARE(r.output, QString());
        }
        QVERIFY(sim.callsWithKey("shell echo x").isEmpty());
        QVERIFY(sim.shellCommands().isEmpty());
        QVERIFY(_log.join('\n').contains("[AdbClient] shellEnhanced 目标设备未列出，按设备丢失处理，未执行: -s ZUV-OTHER shell echo x  "
                                         "(useSerial=true, snMatchesAdb=false, visible=[ZUV-SIM0001])"));
    }

    void shellEnhancedNoticesVanishedDevice_data() {
        QTest::addColumn<bool>("unplugged");
        QTest::newRow("listed offline: the check kills the child") << false;
        QTest::newRow("unplugged: adb ends the child with its own error") << true;
    }
    void shellEnhancedNoticesVanishedDevice() {
        QFETCH(bool, unplugged);
        SimVehicle sim;
        sim.plug();
        SimAdbAnswer hang = SimAdbAnswer::hanging();
        hang.out = {"started\n"};
        sim.setAnswer("shell long-job", hang);
        AdbClient adb(simOptions());
        connect(&sim, &SimVehicle::callStarted, this, [&sim, unplugged](int) {
            // shellEnhanced asks for the device list as well, and those calls emit callStarted
            // too. Only the long job may start the timer, or the vehicle would vanish before the
            // job runs.
            if (sim.calls().last().key() != "shell long-job") return;
            // The 300 ms give the job time to print "started" first, so the test can check that
            // output from before the loss is kept. With sim as context object, the timer cannot
            // fire after sim is destroyed.
            QTimer::singleShot(300, &sim, [&sim, unplugged] {
                if (unplugged) sim.vanish("ZUV-SIM0001", 60000);
                else sim.vehicleSpec("ZUV-SIM0001")->adbState = QStringLiteral("offline");
            });
        });
        const AdbShellResult r =
            QCoro::waitFor(adb.shellEnhanced("long-job", ShellCheck::device, QString("ZUV-SIM0001"), 60s));
        QVERIFY(!r.child.timedOut);
        const SimAdbCall job = sim.callsWithKey("shell long-job").last();
        if (unplugged) {
            // adb ended it; the result is that exit unless a look at the list
            // came first, so a caller must ask the list again after an error exit.
            QCOMPARE(job.exitCode, std::optional<int>(255));
            if (!r.deviceLost) {
                QCOMPARE(r.exitCode(), std::optional<int>(255));
                QCOMPARE(r.output, QStringLiteral("started\nerror: closed\n"));
            }
        } else {
            QVERIFY(r.deviceLost);
            QCOMPARE(r.exitCode(), std::nullopt);
            QCOMPARE(r.output, QStringLiteral("started\n"));
            // The simulated adb never got to report an exit because shellEnhanced killed it, in
            // contrast to the 255 of the unplugged case.
            QCOMPARE(job.exitCode, std::nullopt);
        }
        QVERIFY(!SimVehicle::processAlive(job.pid));
        QTRY_COMPARE(sim.runningCalls(), 0);
    }

    void shellEnhancedKillsAtItsLimit() {
        SimVehicle sim;
        sim.plug();
        sim.setAnswer("shell stuck", SimAdbAnswer::hanging());
        AdbClient adb(simOptions());
        QElapsedTimer t;
        t.start();
        const AdbShellResult r =
            QCoro::waitFor(adb.shellEnhanced("stuck", ShellCheck::none, QString("ZUV-SIM0001"), 2s));
        QVERIFY(r.child.timedOut);
        QVERIFY(!r.deviceLost);
        QCOMPARE(r.exitCode(), std::nullopt);
        // Shows that the child really was left running for its full 2 s, and did not end early for
        // some other reason that was reported as a timeout.
        QVERIFY(t.elapsed() >= 2000);
        QCOMPARE(sim.callsWithKey("shell stuck").size(), 1);
        QVERIFY(!SimVehicle::processAlive(sim.callsWithKey("shell stuck").last().pid));
        QTRY_COMPARE(sim.runningCalls(), 0);
    }

    void shellEnhancedReplacesInvalidUtf8() {
        SimVehicle sim;
        sim.plug();
        // The bytes 0xFF and 0xFE never occur in valid UTF-8. The space after \xfe also ends the
        // escape; without it the "e" of "end" would be read as a further hex digit.
        sim.setAnswer("shell bytes", SimAdbAnswer::text(QByteArray("ok \xff\xfe end\n")));
        AdbClient adb(simOptions());
        const AdbShellResult r = QCoro::waitFor(adb.shellEnhanced("bytes", ShellCheck::none, std::nullopt, 30s));
        QCOMPARE(r.exitCode(), std::optional<int>(0));
        QVERIFY(r.output.startsWith("ok ") && r.output.endsWith(" end\n"));
        QVERIFY(r.output.contains(QChar::ReplacementCharacter));
        QCOMPARE(_log.filter("[AdbClient] shellEnhanced 输出含非法 UTF-8").size(), 1);
    }

    void shellEnhancedFailsWhenAdbCannotStart() {
        AdbClient::Options o = simOptions();
        o.adbPath = "/nonexistent/adb";
        AdbClient adb(o);
        // The exception comes out of the co_await, so it has to be caught inside a coroutine and
        // turned into a bool for waitFor. The lambda is kept in a named variable because a
        // suspended coroutine still reaches its captures through it.
        auto call = [&]() -> QCoro::Task<bool> {
            try {
                co_await adb.shellEnhanced("x", ShellCheck::none, std::nullopt, 1s);
                co_return false;
            } catch (const ProcessError&) {
                co_return true;
            }
        };
        QVERIFY(QCoro::waitFor(call()));
    }

    // Walks the sources of the adb path from last resort to first choice: the bare name "adb",
    // then a file in bin/adb under the root, then the DRAVENLY_ADB variable, which wins although
    // that file is still there. Each step makes a new AdbClient because an instance keeps the path
    // it resolved first.
    void locatesExecutable() {
        QTemporaryDir root;
        Paths::setInstance(std::make_shared<RootedPaths>(root.path()));
        // Put back on every way out: the later tests of this program must not
        // reach the machine's adb.
        struct StandInBack {
            QByteArray path = qgetenv("DRAVENLY_ADB");
            ~StandInBack() { qputenv("DRAVENLY_ADB", path); }
        } standInBack;
        // Must come after standInBack is constructed, since its member reads the variable at that
        // moment and the destructor writes that value back.
        qunsetenv("DRAVENLY_ADB");
        {
            AdbClient plain;
            QCOMPARE(QCoro::waitFor(plain.adbPath()), QStringLiteral("adb"));
        }
        QVERIFY(QDir().mkpath(root.path() + "/bin/adb"));
        QFile beside(root.path() + "/bin/adb/adb");
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.write("#!/bin/sh\n");
        beside.close();
        beside.setPermissions(beside.permissions() | QFile::ExeUser);
        {
            AdbClient plain;
            QCOMPARE(QCoro::waitFor(plain.adbPath()), root.path() + "/bin/adb/adb");
        }
        qputenv("DRAVENLY_ADB", "/opt/override/adb");
        {
            AdbClient plain;
            QCOMPARE(QCoro::waitFor(plain.adbPath()), QStringLiteral("/opt/override/adb"));
            qunsetenv("DRAVENLY_ADB");
            // Resolved once per instance.
            QCOMPARE(QCoro::waitFor(plain.adbPath()), QStringLiteral("/opt/override/adb"));
        }
        Paths::setInstance(nullptr);
    }

    void extractsBundledFilesCompletely() {
        QTemporaryDir root;
        Paths::setInstance(std::make_shared<RootedPaths>(root.path()));
        QDir().mkpath(root.path() + "/assets");
        for (const char* name : {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"}) {
            QFile f(root.path() + "/assets/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("content of ") + name);
        }
        AdbClient::Options o;
        o.assetPrefix = root.path() + "/assets/";
        // A folder holding only adb.exe (an interrupted earlier run) gets its libraries.
        QDir().mkpath(root.path() + "/bin/adb");
        // The leftover has the right name but the wrong content. The comparison at the end
        // therefore fails if extraction skips files that already exist, as well as if it leaves
        // out the two libraries.
        QFile stale(root.path() + "/bin/adb/adb.exe");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        AdbClient adb(o);
        const auto path = QCoro::waitFor(adb.extractBundledAdb());
        QCOMPARE(path, std::optional<QString>(root.path() + "/bin/adb/adb.exe"));
        for (const char* name : {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"}) {
            QFile f(root.path() + "/bin/adb/" + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("content of ") + name);
        }
        Paths::setInstance(nullptr);
    }

private:
    // Filled by the sink set in init(), one entry per log line. filter() counts matching entries,
    // while join('\n') serves searches and gives the whole log as the failure message.
    QStringList _log;
};

// Creates a QCoreApplication without any GUI, so these tests run without a display and still have
// the event loop that waitFor, the timers and the child processes need.
QTEST_GUILESS_MAIN(TestAdbClient)
#include "tst_AdbClient.moc"
