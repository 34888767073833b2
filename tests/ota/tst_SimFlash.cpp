// The simulated vehicle's firmware side as a standalone vehicle is driven:
// through its JSON control and the adb stand-in.
#include "FlashRig.h"

#include "vehicle/ProcessRunner.h"

namespace {
ProcessResult adb(const QStringList& args) { return QCoro::waitFor(process::run(SimVehicle::adbPath(), args, 10s)); }
}

class TestSimFlash : public QObject {
    Q_OBJECT
private slots:
    void pushKeepsSizeDigestAndFirstLine() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        // The 7 bytes beyond 3 MiB give 3145735, so a size rounded to whole blocks would not pass
        // the comparison below.
        const QString img = rig.putImage(QStringLiteral("a.img"), 3 * 1024 * 1024 + 7, "1.2.3");
        const ProcessResult r = adb({QStringLiteral("push"), img, QStringLiteral("/userdata/update.img")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.standardOutput.contains("[100%] /userdata/update.img\r"));
        QVERIFY(r.standardOutput.contains("1 file pushed, 0 skipped."));
        const Json files = rig.sim->control(Json{{"op", "flash_files"}, {"serial", "ZUV-AB1"}})["files"];
        const Json f = files["/userdata/update.img"];
        QCOMPARE(f["size"].get<qint64>(), 3 * 1024 * 1024 + 7);
        QCOMPARE(f["first_line"].get<std::string>(), std::string("SIMFW 1.2.3"));
        QProcess md5;
        // The host's own tool gives an independent digest. It prints 32 hex digits and then the
        // file name, hence left(32).
        md5.start(QStringLiteral("md5sum"), {img});
        QVERIFY(md5.waitForFinished(10000));
        QCOMPARE(QByteArray::fromStdString(f["md5"].get<std::string>()), md5.readAllStandardOutput().left(32));
    }

    void controlOpsScriptFaults() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        const QString img = rig.putImage(QStringLiteral("a.img"), 10000);
        QCOMPARE(rig.sim->control(Json{{"op", "flash_push"}, {"fail_at", 0}, {"stream", "err"}})["ok"], true);
        ProcessResult r = adb({QStringLiteral("push"), img, QStringLiteral("/userdata/update.img")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.standardError.contains("adb: error: failed to copy"));
        rig.sim->control(Json{{"op", "flash_push"}, {"reset", true}});
        rig.sim->control(Json{{"op", "flash_ls"}, {"stream", "out"}});
        r = adb({QStringLiteral("shell"), QStringLiteral("ls -l /userdata/update.img")});
        QCOMPARE(r.exitCode, 1);
        // With stream "out" the error text arrives on standard output although the exit code is
        // still 1, so a caller has to look at both.
        QCOMPARE(r.standardOutput, QByteArray("ls: /userdata/update.img: No such file or directory\n"));
        QCOMPARE(rig.sim->control(Json{{"op", "flash_engine"}, {"mode", "not_found"}})["ok"], true);
        r = adb({QStringLiteral("shell"), QStringLiteral("updateEngine --misc=update")});
        // 127 is the shell's status for a command it cannot find.
        QCOMPARE(r.exitCode, 127);
        QCOMPARE(r.standardError, QByteArray("/bin/sh: updateEngine: not found\n"));
        QCOMPARE(rig.sim->control(Json{{"op", "flash_engine"}, {"mode", "nonsense"}})["ok"], false);
        const Json journal = rig.sim->control(Json{{"op", "flash_journal"}})["events"];
        QStringList what;
        for (const Json& e : journal) what << QString::fromStdString(e["what"].get<std::string>());
        // The reset of the push script left its two events in the journal. The engine call counts
        // as begun and done even in mode not_found, and the refused mode added nothing.
        QCOMPARE(what, (QStringList{"push", "push_failed", "ls", "engine", "engine_done"}));
    }

    void pushHangsUntilKilledAndLeavesNoCall() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        // The push stops at 0 %, so the 500 ms limit is what ends it.
        rig.sim->flash().push.hangAtPercent = 0;
        const QString img = rig.putImage(QStringLiteral("a.img"), 10000);
        const ProcessResult r = QCoro::waitFor(
            process::run(SimVehicle::adbPath(), {QStringLiteral("push"), img, QStringLiteral("/userdata/update.img")}, 500ms));
        QVERIFY(r.timedOut);
        // Retried, because the simulator may learn of the killed process after run() has returned.
        QTRY_COMPARE(rig.sim->runningCalls(), 0);
        // isEmpty() has to come first, since last() needs a non-empty list.
        QTRY_VERIFY(!rig.sim->flash().journal().isEmpty() &&
                    rig.sim->flash().journal().last().what == QLatin1String("push_killed"));
    }

    void plugWithAnSnOtherThanTheSerial() {
        FlashRig rig;
        QCOMPARE(rig.sim->control(Json{{"op", "plug"}, {"serial", "ZUV-1B2"}, {"sn", "ZUV-DEMO000001A1B2"}})["ok"], true);
        // The lookup still goes by the adb serial; the SN appears in the device info.
        QCOMPARE(rig.sim->vehicleSpec(QStringLiteral("ZUV-1B2"))->deviceInfo["sn"].get<std::string>(),
                 std::string("ZUV-DEMO000001A1B2"));
    }
};

QTEST_GUILESS_MAIN(TestSimFlash)
#include "tst_SimFlash.moc"
