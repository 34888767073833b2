// The image copy: its progress from the time estimate and from adb's own
// percentages on either stream, its failures and the verification after it.
#include "FlashRig.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace {
const QString kRemote = QStringLiteral(" /userdata/update.img");

struct Sample {
    qint64 ms;
    double progress;
};
} // namespace

class TestOtaFlashPush : public QObject {
    Q_OBJECT
private slots:
    void timeEstimateRisesToItsCap() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        // 1 MB at 1 MB per second: the estimate is 1 s.
        ValueOverride<double> rate(otaTimings().pushMegabytesPerSecond, 1.0);
        const QString img = rig.putImage(QStringLiteral("a.img"), 1048576);
        rig.sim->setAnswer(QStringLiteral("push ") + img + kRemote, SimAdbAnswer::hanging());
        // The stand-in's copy stored nothing: the vehicle lists the image all the same.
        rig.sim->setAnswer(QStringLiteral("shell ls -l /userdata/update.img"),
                           SimAdbAnswer::text("-rw-rw-rw- 1 root root 1048576 2026-12-16 20:00 /userdata/update.img\n"));
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        QList<Sample> samples;
        QElapsedTimer clock;
        std::optional<qint64> releasedMs;
        QObject context;
        // Let go 1.6 s after the copy began, however long the flash took to
        // get there; the cap is due at 0.95 s.
        const QString pushKey = QStringLiteral("push ") + img + kRemote;
        SimVehicle* sim = rig.sim.get();
        QObject::connect(sim, &SimVehicle::callStarted, &context, [&, sim, pushKey](int id) {
            for (const SimAdbCall& c : sim->calls())
                if (c.id == id && c.key() == pushKey)
                    QTimer::singleShot(1600, &context, [&, sim, pushKey] {
                        if (clock.isValid()) releasedMs = clock.elapsed();
                        sim->release(pushKey, 0);
                    });
        });
        QObject::connect(&n, &NotifierBase::changed, &context, [&] {
            if (n.state().status != OTAStatus::pushing) return;
            if (samples.isEmpty() || samples.last().progress != n.state().progress) {
                if (samples.isEmpty()) clock.start();
                samples.append({clock.elapsed(), n.state().progress});
            }
        });
        rig.run(n, img);
        // The stand-in's copy stored nothing, so the installer fails; the copy itself counted.
        QCOMPARE(rig.logCodes(n).filter(QStringLiteral("__ota_log_push_done__|")).size(), 1);
        // It rises by steps, not at once: samples all along the way.
        for (const auto& [low, high] : {std::pair{0.0, 0.3}, {0.3, 0.6}, {0.6, 0.95}})
            QVERIFY2(std::any_of(samples.cbegin(), samples.cend(),
                                 [low, high](const Sample& s) { return s.progress > low && s.progress <= high; }),
                     qPrintable(QStringLiteral("none in %1..%2").arg(low).arg(high)));
        for (const Sample& s : samples) {
            QVERIFY2(s.progress <= 0.95, qPrintable(QString::number(s.progress)));
            // Never ahead of the clock (the first sample is the push's start).
            QVERIFY2(s.progress <= double(s.ms) / 1000.0 + 0.1, qPrintable(QStringLiteral("%1 at %2").arg(s.progress).arg(s.ms)));
        }
        // Half way the estimate follows the clock; ticks may come late on a
        // loaded machine, so the sample is matched to its own time.
        bool nearHalf = false;
        for (const Sample& s : samples)
            if (s.ms >= 350 && s.ms <= 900) nearHalf = nearHalf || std::abs(s.progress - double(s.ms) / 1000.0) <= 0.15;
        QVERIFY(nearHalf);
        // The cap itself is published only when it is more than 0.005 above
        // the last published value; a tick may land just below it.
        QVERIFY2(samples.last().progress >= 0.945, qPrintable(QString::number(samples.last().progress)));
        // Reached by the estimate while the copy still ran.
        QVERIFY(releasedMs);
        QVERIFY2(samples.last().ms < *releasedMs,
                 qPrintable(QStringLiteral("%1 >= %2").arg(samples.last().ms).arg(*releasedMs)));
        // Moves of 0.005 or less are not published.
        for (qsizetype i = 1; i < samples.size(); ++i) QVERIFY(samples[i].progress - samples[i - 1].progress > 0.005);
    }

    void tinyImageStartsAtTheCap() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        const QString img = rig.putImage(QStringLiteral("a.img"), 1000);
        SimAdbAnswer slow = SimAdbAnswer::text("");
        slow.delayMs = 200;
        rig.sim->setAnswer(QStringLiteral("push ") + img + kRemote, slow);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        double maxSeen = 0;
        QObject context;
        QObject::connect(&n, &NotifierBase::changed, &context, [&] {
            if (n.state().status == OTAStatus::pushing) maxSeen = std::max(maxSeen, n.state().progress);
        });
        rig.run(n, img);
        QCOMPARE(maxSeen, 0.95);
    }

    void parsedPercentagesLogEveryTwentieth() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        const QString img = rig.putImage(QStringLiteral("a.img"), 4096);
        SimAdbAnswer a;
        a.out = {"[ 45%] /userdata/update.img\r", "[ 59%] /userdata/update.img\r", "[ 60%] /userdata/update.img\r",
                 "a.img: 1 file pushed, 0 skipped.\n"};
        a.chunkGapMs = 150;
        rig.sim->setAnswer(QStringLiteral("push ") + img + kRemote, a);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, img);
        QCOMPARE(rig.logCodes(n).filter(QStringLiteral("__ota_log_push_progress__")),
                 (QStringList{QStringLiteral("__ota_log_push_progress__|40"), QStringLiteral("__ota_log_push_progress__|60")}));
    }

    void realCopyPiecesOnEitherStream_data() {
        QTest::addColumn<int>("stream");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("standard error") << int(SimPushBehaviour::Stream::err) << true;
        QTest::newRow("both") << int(SimPushBehaviour::Stream::both) << true;
        QTest::newRow("neither") << int(SimPushBehaviour::Stream::none) << false;
    }
    void realCopyPiecesOnEitherStream() {
        QFETCH(int, stream);
        QFETCH(bool, parsed);
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().push.progressStream = SimPushBehaviour::Stream(stream);
        rig.sim->flash().push.bytesPerSecond = 200 * 1024;
        const QString img = rig.putImage(QStringLiteral("a.img"), 120 * 1024);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        double maxSeen = 0;
        QObject context;
        QObject::connect(&n, &NotifierBase::changed, &context, [&] {
            if (n.state().status == OTAStatus::pushing) maxSeen = std::max(maxSeen, n.state().progress);
        });
        rig.run(n, img);
        QCOMPARE(n.state().status, OTAStatus::success);
        const QStringList logged = rig.logCodes(n).filter(QStringLiteral("__ota_log_push_progress__"));
        if (!parsed) {
            QVERIFY(logged.isEmpty());
            QVERIFY(maxSeen <= 0.95);
            return;
        }
        QVERIFY(!logged.isEmpty());
        QCOMPARE(logged.last(), QStringLiteral("__ota_log_push_progress__|100"));
        int previous = -1;
        for (const QString& code : logged) {
            const int pct = code.section(QLatin1Char('|'), 1).toInt();
            QCOMPARE(pct % 20, 0);
            QVERIFY(pct > previous);
            previous = pct;
        }
        QCOMPARE(maxSeen, 1.0); // only adb's own 100 % reaches the end
        QVERIFY(rig.logCodes(n).filter(QStringLiteral("__ota_log_push_done__|")).size() == 1);
    }

    void copyFailureStopsTheFlash() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().push.failAtPercent = 30;
        rig.sim->flash().push.bytesPerSecond = 400 * 1024;
        const QString img = rig.putImage(QStringLiteral("a.img"), 100 * 1024);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, img);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_push_failed__|1"));
        QCOMPARE(n.state().message, QStringLiteral("__ota_pushing__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_push_failed__|1"), OtaLogLevel::error));
        QVERIFY(!rig.sim->flash().file(QStringLiteral("ZUV-AB1"), QStringLiteral("/userdata/update.img")));
        QVERIFY(rig.sim->callsWithKey(QStringLiteral("shell sync")).isEmpty());
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 1);
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }

    void imageMissingAfterTheCopy_data() {
        QTest::addColumn<int>("stream");
        QTest::newRow("error on standard error") << int(SimPushBehaviour::Stream::err);
        QTest::newRow("error on standard output") << int(SimPushBehaviour::Stream::out);
    }
    void imageMissingAfterTheCopy() {
        QFETCH(int, stream);
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        rig.sim->flash().push.exitZeroWithoutStoring = true;
        rig.sim->flash().lsErrorStream = SimPushBehaviour::Stream(stream);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, rig.putImage(QStringLiteral("a.img")));
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_file_not_on_device__"));
        QCOMPARE(n.state().message, QStringLiteral("__ota_verifying__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_verify_failed__"), OtaLogLevel::error));
        QVERIFY(rig.sim->callsWithKey(
                    QStringLiteral("shell updateEngine --image_url=/userdata/update.img --misc=update --savepath=/userdata/update.img"))
                    .isEmpty());
    }

    void verifiedListingIsLogged() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, rig.putImage(QStringLiteral("a.img"), 5000));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_verify_ok__|-rw-rw-rw- 1 root root 5000 2026-12-16 20:00 /userdata/update.img"),
                           OtaLogLevel::success));
    }

    void verificationThatCannotRunIsOnlyAWarning() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        // An adb that goes away while the copy runs: the verification cannot start it.
        // Named apart from adb, so the by-hand run's exec trace never takes it for another adb.
        const QString adb = rig.root.path() + QStringLiteral("/bin/sim-adb-copy");
        QDir().mkpath(rig.root.path() + QStringLiteral("/bin"));
        QVERIFY(QFile::copy(SimVehicle::adbPath(), adb));
        rig.useAdb(adb);
        const QString img = rig.putImage(QStringLiteral("a.img"));
        SimAdbAnswer slow = SimAdbAnswer::text("[100%] /userdata/update.img\r");
        slow.delayMs = 300;
        rig.sim->setAnswer(QStringLiteral("push ") + img + kRemote, slow);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        QObject context;
        QObject::connect(&n, &NotifierBase::changed, &context, [&] {
            // The first estimate comes once the copy runs.
            if (n.state().status == OTAStatus::pushing && n.state().progress > 0 && QFileInfo::exists(adb)) QFile::remove(adb);
        });
        rig.run(n, img);
        const QStringList warnings = [&] {
            QStringList w;
            for (const OtaLogEntry& e : n.state().logs)
                if (e.level == OtaLogLevel::warning) w << e.message;
            return w;
        }();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(QLatin1String("__ota_log_verify_warn__|program not found")), qPrintable(warnings.first()));
        QCOMPARE(rig.logCodes(n).filter(QStringLiteral("__ota_log_push_done__|")).size(), 1);
        // The copy counted; what stops the flash afterwards is adb being gone for the next steps too.
        QCOMPARE(n.state().status, OTAStatus::failed);
        QVERIFY(n.state().error != QStringLiteral("__ota_err_file_not_on_device__"));
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashPush)
#include "tst_OtaFlashPush.moc"
