// An issue report from the tab to both simulators over a fixture log folder
// that the tool's own logger also writes into: the task, the vehicle's
// command, the upload's stages and the archive it stored, nothing left in
// the temporary folder, and no seeded secret in the archive or any log file.
#include "../diagnostics/LogReportRig.h"
#include "SimFaultLogs.h"
#include "SimFaultReports.h"
#include "ui/OpenDialogs.h"

#include "cloud/RequestUtils.h"
#include "core/Clock.h"
#include "core/SimpleLogger.h"
#include "diagnostics/PcLogUploadService.h"
#include "diagnostics/ui/LogReportPage.h"
#include "diagnostics/ui/LogReportSection.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace logfixture;

namespace {
// Seeded values, each distinct enough to be searched for as plain bytes at the end. A secret that
// never passed through the tool would make that search pass for nothing, so each has to be really
// used on the way.
const QString kAccess = QStringLiteral("AT-SEEDED-REPORT-71c2e9");
const QString kRefresh = QStringLiteral("RT-SEEDED-REPORT-0f4d8a");
const QString kWifiPassword = QStringLiteral("Wifi-Seeded-Pass-3141");
const QString kTestKey = QStringLiteral("cccccccccccccccccccccccccccccccc");
const QString kReleaseKey = QStringLiteral("dddddddddddddddddddddddddddddddd");
} // namespace

class TestLogReportE2E : public QObject {
    Q_OBJECT

private slots:
    // Runs in three stages: a fixture log folder with known stamps, then the report sent from the
    // page while the simulators live, then checks on what was kept after they are gone.
    void submitToStoredArchiveWithoutSecrets() {
        LogFolder logs;
        // The logger is static, so it is reset and pointed at the fixture folder before init; its
        // own lines then land beside the two fixture files.
        SimpleLogger::resetForTest();
        SimpleLogger::setPaths(logs.paths().get());
        QCoro::waitFor(SimpleLogger::init());
        SigningKeys::setCurrent(SigningKeys{kTestKey, kReleaseKey});
        const QDateTime now = Clock::instance().localNow();
        // Cut to the whole minute, then ten minutes back: at 14:32:45 the fault is 14:22:00. With
        // one hour before it the window opens at 13:22:00, so the line at -4000 s falls outside
        // and those at -1800 s and -1700 s inside.
        const QDateTime fault = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(-600);
        // The window: an hour before the fault to now.
        const QByteArray stamped = line(fault.addSecs(-4000), "[Fixture] before the window") +
                                   line(fault.addSecs(-1800), "[Fixture] inside") + "  Error details: kept too\n" +
                                   line(fault.addSecs(-1700), "[Fixture] inside, last");
        // The unstamped details line stays with the stamped line above it. The trimmed text ends
        // without its last newline, hence chopped(1).
        const QByteArray stampedKept = line(fault.addSecs(-1800), "[Fixture] inside") + "  Error details: kept too\n" +
                                       line(fault.addSecs(-1700), "[Fixture] inside, last").chopped(1);
        // The times given to the two files, 20 and 5 minutes ago, settle their order in the
        // archive, which is checked below.
        logs.write(QStringLiteral("fixture_a.log"), stamped, now.addSecs(-1200));
        // With no stamp to judge by, the file is expected whole, its final newline included.
        const QByteArray plain = "notes without a stamp\n";
        logs.write(QStringLiteral("fixture_b.log"), plain, now.addSecs(-300));
        // Declared outside the block because the archive's folder goes at the block's end, while
        // the checks come after it.
        QStringList archiveNames;
        QList<QByteArray> archiveData;
        QString storedAt;
        {
            VehicleLinkFixture r;
            r.cloud->setSigningKeys(kTestKey, kReleaseKey);
            r.cloud->acceptTokens({kAccess, kRefresh});
            r.cloud->scriptReply("POST", SimCloud::loginPath,
                                 SimReply::json(QStringLiteral(R"({"access_token":"%1","refresh_token":"%2","user":{"id":"7",)"
                                                               R"("email":"demo@dealer.example","name":"D","company":"C"}})")
                                                    .arg(kAccess, kRefresh)
                                                    .toUtf8()));
            QVERIFY(r.login());
            // Proves that the seeded token is the one in use, so its absence from the logs means
            // something.
            QCOMPARE(authService().accessToken(), std::optional<QString>(kAccess));
            QTemporaryDir stored;
            SimFaultLogs::of(*r.cloud).keepArchivesIn(stored.path());
            QVERIFY(logreportrig::linkQuietDemo(r));
            // Sends the password through the dealer client, where logging of the request could
            // leak it.
            Json wifi{{"ssid", "Workshop"}, {"password", kWifiPassword.toStdString()}};
            QCoro::waitFor(DealerClient::instance().request(QStringLiteral("start_config_network"), wifi));
            // Outside text that looks like a stamp, on lines of the tool's own log inside the window.
            SimpleLogger::error(QStringLiteral("[Auth] 认证失败"), QStringLiteral("[2020-01-01T00:00:00.000] auth refused"));
            // The second line carries a stamp later than the window, as the error above carries
            // one before it. Neither may be taken for the line's own time, or the trimming would
            // drop text that belongs to an entry.
            SimpleLogger::warnLines({QStringLiteral("[OTA] 云端固件:"), QStringLiteral("pkg_version [2099-12-31T23:59:59] v9")});
            logreportrig::uploadFrom(logs);

            QWidget window;
            window.resize(900, 820);
            auto* col = new QVBoxLayout(&window);
            auto* page = new LogReportPage(kDemoSerial, &window);
            col->addWidget(page);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Fault time and hours before it fix the window that the fixture lines were stamped
            // for.
            page->state().setFaultDateTime(fault);
            page->state().setBeforeHours(1);
            QTest::mouseClick(page->sections()[3]->header(), Qt::LeftButton);
            QTest::mouseClick(page->typeBoxes()[2], Qt::LeftButton);
            // The path boxes are waited for, since submitting earlier could send fewer than the
            // three paths that the vehicle's command must carry.
            QVERIFY(QTest::qWaitFor([&] { return page->pathBoxes().size() == 3; }, 5000));
            page->descriptionField()->setPlainText(QStringLiteral("Stopped at the door"));
            QTest::mouseClick(page->submitButton(), Qt::LeftButton);

            AppDialog* success = visibleAppDialog(QStringLiteral("reportSuccessDialog"));
            QVERIFY(success);
            success->accept();
            SimFaultReports& reports = SimFaultReports::of(*r.cloud);
            QCOMPARE(reports.tasks().size(), 1);
            // The command and the upload stages name the task in lower case without dashes, so
            // "AB-12" would be looked up as "ab12".
            const QString hex = reports.tasks().first().taskId.toLower().remove(QLatin1Char('-'));
            const QList<SimDealerFrame> cmds = r.sim->dealerFramesWithCmd(QStringLiteral("control_report_task"));
            QCOMPARE(cmds.size(), 1);
            QCOMPARE(cmds.first().message["data"]["task_id"], hex.toStdString());
            QCOMPARE(cmds.first().message["data"]["adv_custom_paths"].size(), 3u);
            // Submitting does not wait for the upload; stages read before it is done could be an
            // incomplete list.
            QVERIFY(logreportrig::uploadsDone(15000));
            QStringList stages;
            // Each stage becomes type/progress/status/total, such as "pack/100/complete/proc", so
            // one comparison checks both values and order.
            for (const SimFaultLogs::Stage& s : SimFaultLogs::of(*r.cloud).stages(hex))
                stages << QStringLiteral("%1/%2/%3/%4").arg(s.type).arg(s.progress).arg(s.status, s.total);
            QCOMPARE(stages, (QStringList{"prepare/0/start/start", "pack/0/start/proc", "pack/100/complete/proc",
                                          "upload/0/start/proc", "upload/100/complete/complete"}));
            QCOMPARE(SimFaultLogs::of(*r.cloud).uploads().size(), 1);
            storedAt = SimFaultLogs::of(*r.cloud).uploads().first().storedAt;
            // Read here, while the temporary folder holding the archive still exists.
            for (const ZipEntry& e : readZip(storedAt)) {
                archiveNames << e.name;
                archiveData << e.data;
            }
            window.close();
        }
        SigningKeys::setCurrent(std::nullopt);

        // Newest first: the tool's own log of today, the stamp-less notes, the trimmed fixture.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
        QCOMPARE(archiveNames, (QStringList{today, "fixture_b.log", "fixture_a.log"}));
        QCOMPARE(archiveData[1], plain);
        QCOMPARE(archiveData[2], stampedKept);
        // A line of this very report shows that the tool's current log was packed too.
        QVERIFY(archiveData[0].contains("[LogReport] Step1 OK: raw="));
        QVERIFY(archiveData[0].contains("  Error details: [2020-01-01T00:00:00.000] auth refused\n"));
        QVERIFY(archiveData[0].contains("\npkg_version [2099-12-31T23:59:59] v9\n"));
        // Hidden entries and subfolders count as well, so a leftover of either kind fails the
        // test.
        QDirIterator temp(logs.tempDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!temp.hasNext(), qPrintable(temp.hasNext() ? temp.next() : QString()));

        // The log files are searched besides the archive because they hold lines that trimming
        // left out and lines written after packing.
        QList<QByteArray> contents = archiveData;
        QDirIterator it(logs.folder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            contents << f.readAll();
        }
        // The archive gives three entries, so a fourth proves that at least one file was read from
        // the folder.
        QVERIFY(contents.size() >= 4);
        for (const QByteArray& content : contents)
            for (const QString& secret : {kAccess, kRefresh, kDemoCode, kWifiPassword, kTestKey, kReleaseKey})
                QVERIFY2(!content.contains(secret.toUtf8()), qPrintable(secret + " found"));
        SimpleLogger::resetForTest();
    }
};

QTEST_MAIN(TestLogReportE2E)
#include "tst_LogReportE2E.moc"
