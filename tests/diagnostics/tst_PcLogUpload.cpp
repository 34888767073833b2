// The background upload of the tool's own logs against the simulated cloud.
#include "CloudFixture.h"
#include "LogCapture.h"
#include "LogFolderFixture.h"
#include "SimFaultLogs.h"

#include "core/Clock.h"
#include "core/SimpleLogger.h"
#include "diagnostics/PcLogClient.h"
#include "diagnostics/PcLogUploadService.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace logfixture;
using Answer = SimFaultLogs::UploadAnswer;

namespace {

const QString kTask = QStringLiteral("0a1b2c3d4e5f");
const QStringList kFullRun{"prepare/0/start/start",    "pack/0/start/proc",       "pack/100/complete/proc",
                             "upload/0/start/proc",      "upload/100/complete/complete"};

QStringList stageRows(const QList<SimFaultLogs::Stage>& stages) {
    QStringList out;
    for (const auto& s : stages) out << QStringLiteral("%1/%2/%3/%4").arg(s.type).arg(s.progress).arg(s.status, s.total);
    return out;
}

// The logger writes into a folder of its own, apart from the one that is packed.
struct LoggerFile {
    QTemporaryDir root;
    RootedPaths paths{root.path()};
    LoggerFile() {
        SimpleLogger::setPaths(&paths);
        QCoro::waitFor(SimpleLogger::init());
    }
    ~LoggerFile() { SimpleLogger::resetForTest(); }
};

struct Rig {
    LoggerFile logger;
    CloudFixture fx;
    LogFolder logs;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Clock::fromLocal(local(2026, 3, 7, 11, 0)));
    SimFaultLogs& sim = SimFaultLogs::of(fx.cloud);
    PcLogUploadService& service = pcLogUploadService();
    PcLogOptions options;

    Rig() {
        if (!fx.loginDemo(DealerEnvType::prod)) qFatal("demo login failed");
        options.clock = clock;
        options.paths = logs.paths();
        options.logDirectory = logs.folder();
        options.connectTimeout = std::chrono::milliseconds(3000);
        options.receiveTimeout = std::chrono::milliseconds(3000);
        service.setOptions(options);
    }
    // Starts one run and waits for its end.
    bool run(const QString& task = kTask, const QString& region = QStringLiteral("EUR")) {
        QSignalSpy finished(&service, &PcLogUploadService::runFinished);
        service.start(local(2026, 3, 7, 10, 0), 2, task, region);
        // A run that fails before its first wait has ended inside start().
        return (!finished.isEmpty() || finished.wait(20000)) && service.runningCount() == 0;
    }
    // The log file as written (the console leaves out the error details).
    QString written() const {
        QFile f(SimpleLogger::currentFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

class TestPcLogUpload : public QObject {
    Q_OBJECT

private slots:
    void uploadsTheTrimmedFolder() {
        Rig rig;
        const LogFolder::Standard st = rig.logs.writeStandard();
        const Snapshot before = rig.logs.snapshot();
        LogCapture log;
        QVERIFY(rig.run());

        QCOMPARE(stageRows(rig.sim.stages(kTask)), kFullRun);
        QCOMPARE(rig.sim.rejections(), QStringList{});
        QCOMPARE(rig.sim.uploads().size(), 1);
        const SimFaultLogs::Upload& up = rig.sim.uploads().first();
        QCOMPARE(rig.sim.stages(kTask).last().logFiles, Json::parse(R"([{"file_id":")" + up.fileId.toStdString() + R"("}])"));
        QCOMPARE(up.fileName, "dealer_logs_" + QString::number(rig.clock->nowMicros() / 1000) + ".zip");

        QTemporaryDir out;
        QFile stored(out.filePath(up.fileName));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(up.archive);
        stored.close();
        const QList<ZipEntry> entries = readZip(stored.fileName());
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, "2026-03-07_1.log");
        QCOMPARE(entries[0].data, st.rotatedKept);
        QCOMPARE(entries[1].name, "2026-03-07.log");
        QCOMPARE(entries[1].data, st.todayKept);
        QCOMPARE(entries[2].name, "notes.log");
        QCOMPARE(entries[2].data, st.notes);

        const QStringList expected{
            "[LogReport] 启动 PC 日志后台上传, taskId=" + kTask + ", faultDateTime=2026-03-07 10:00:00.000, beforeHours=2",
            "[LogReport] 收集到 3 个日志文件",
            "[LogReport] 日志压缩完成: 0.00 MB, 包含 3 个文件",
            "[LogReport] ZIP 压缩完成: 0.00 MB",
            "[LogReport] 开始上传 ZIP, size=" + QString::number(up.archive.size()) + "B, sid=",
            "[LogReport] 上传响应: status=200, data={\"code\":0,\"data\":{\"file_id\":\"" + up.fileId + "\"}}",
            "[LogReport] PC 日志上传成功, file_id=" + up.fileId,
            "[LogReport] PC 日志上报流程完成"};
        int from = 0;
        for (const QString& fragment : expected) {
            from = log.indexOf(fragment, from);
            QVERIFY2(from >= 0, qPrintable(fragment));
        }
        const QString token = *rig.fx.auth.accessToken();
        QVERIFY(!rig.written().contains(token));
        QVERIFY(!rig.written().contains("Bearer"));

        QCOMPARE(rig.logs.tempEntries(), QStringList{});
        QCOMPARE(rig.logs.snapshot(), before);
    }

    // Every other outcome of a run: the stages the task got, the line that
    // says what happened, and always an empty temporary folder and an
    // untouched log folder.
    void outcomes_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("notLogged");
        const QStringList packFailed{"prepare/0/start/start", "pack/0/start/proc"};
        const QStringList uploadFailed = kFullRun.mid(0, 4);
        const QString generic = "[LogReport] PC 日志后台上传失败（不影响上报结果）";
        QTest::newRow("a stage answered 500") << "stage500" << kFullRun
                                              << "[LogReport] progress 上报失败（可忽略）: HttpError[badResponse]" << "";
        // A connection closed before any reply is not answered by a second send.
        QTest::newRow("a stage refused") << "stageRefused" << kFullRun << "[LogReport] progress 上报失败（可忽略）: "
                                         << "上传失败";
        QTest::newRow("upload 500")
            << "upload500" << uploadFailed
            << "[LogReport] PC 日志后台上传失败 status=500 data={\"code\":500,\"msg\":\"internal error\"} msg=HTTP 状态码 500"
            << "PC 日志上传成功";
        QTest::newRow("upload refused") << "uploadRefused" << uploadFailed
                                        << "[LogReport] PC 日志后台上传失败 status=null data=null msg=" << "";
        QTest::newRow("no file id") << "noData" << kFullRun << "[LogReport] 上传响应缺少 file_id, code=0 msg=ok"
                                    << "PC 日志上传成功";
        QTest::newRow("code 1 alone") << "codeOne" << kFullRun << "[LogReport] 上传响应缺少 file_id, code=1 msg=null"
                                      << "PC 日志上传成功";
        QTest::newRow("JSON as a text body") << "jsonText" << kFullRun << "[LogReport] PC 日志上传成功, file_id=fid_" << "";
        QTest::newRow("numeric file id") << "numericId" << uploadFailed << generic << "PC 日志上传成功";
        QTest::newRow("reply not an object") << "nonObject" << uploadFailed << generic << "PC 日志上传成功";
        QTest::newRow("no log file")
            << "noFiles" << QStringList{"prepare/0/start/start", "pack/0/start/proc", "pack/100/complete/complete"}
            << "[LogReport] 无可用日志文件，跳过上传" << "收集到";
        QTest::newRow("region refused by the environment") << "noRegion" << QStringList{} << generic << "收集到";
        QTest::newRow("invalid UTF-8 in the third file") << "badUtf8" << packFailed << "不是有效的 UTF-8" << "ZIP 压缩完成";
        QTest::newRow("unwritable temporary folder") << "noTemp" << packFailed << "无法创建临时目录" << "ZIP 压缩完成";
        QTest::newRow("one file too large") << "oneTooLarge" << packFailed << "单个日志文件过大" << "ZIP 压缩完成";
        QTest::newRow("no fit in ten attempts") << "tenAttempts" << packFailed << "日志文件优化失败，请联系技术支持"
                                                << "ZIP 压缩完成";
    }
    void outcomes() {
        QFETCH(QString, setup);
        QFETCH(QStringList, stages);
        QFETCH(QString, logged);
        QFETCH(QString, notLogged);
        Rig rig;
        if (setup != "noFiles") rig.logs.writeStandard();
        QString region = QStringLiteral("EUR");
        PcLogOptions o = rig.options;
        if (setup == "stage500") rig.sim.failStage("pack", 0, SimReply::json("{}", 500));
        if (setup == "stageRefused") {
            SimReply refused;
            refused.refuse = true;
            rig.sim.failStage("prepare", 0, refused);
        }
        if (setup == "upload500") rig.sim.scriptUpload(Answer::status500);
        if (setup == "uploadRefused") rig.sim.scriptUpload(Answer::refuse);
        if (setup == "noData") rig.sim.scriptUpload(Answer::noData);
        if (setup == "codeOne") rig.sim.scriptUpload(Answer::codeOneOnly);
        if (setup == "jsonText") rig.sim.scriptUpload(Answer::jsonAsText);
        if (setup == "numericId") rig.sim.scriptUpload(Answer::numericFileId);
        if (setup == "nonObject") rig.sim.scriptUpload(Answer::nonObject);
        if (setup == "noRegion") region.clear();
        if (setup == "badUtf8") // newest first: the third file packed
            rig.logs.write("2026-03-07_2.log", line(local(2026, 3, 7, 9, 0), "bad \xff"), local(2026, 3, 7, 9, 10));
        if (setup == "noTemp") {
            QFile blocker(rig.logs.root() + "/blocker");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            o.paths = std::make_shared<RootedPaths>(blocker.fileName());
        }
        if (setup == "oneTooLarge") {
            for (const QString name : {"2026-03-07_1.log", "notes.log"}) QFile::remove(rig.logs.path(name));
            o.maxArchiveBytes = 10;
        }
        if (setup == "tenAttempts") {
            for (int i = 0; i < 12; ++i)
                rig.logs.write(QStringLiteral("extra%1.log").arg(i), "text\n", local(2026, 3, 7, 9, i));
            o.maxArchiveBytes = 10;
        }
        rig.service.setOptions(o);
        const Snapshot before = rig.logs.snapshot();
        LogCapture log;
        QVERIFY(rig.run(kTask, region));

        QCOMPARE(stageRows(rig.sim.stages(kTask)), stages);
        QCOMPARE(rig.sim.rejections(), QStringList{});
        QVERIFY2(rig.written().contains(logged), qPrintable(rig.written()));
        if (!notLogged.isEmpty()) QVERIFY(!log.has(notLogged));
        const bool failed = log.has("PC 日志后台上传失败");
        QCOMPARE(log.has("[LogReport] StackTrace"), failed);
        QCOMPARE(log.has("[LogReport] PC 日志上报流程完成"), !failed && setup != "noFiles");
        if (setup == "noData" || setup == "codeOne")
            QCOMPARE(rig.sim.stages(kTask).last().logFiles, Json::array());
        QVERIFY(!rig.written().contains(*rig.fx.auth.accessToken()));
        QCOMPARE(rig.logs.tempEntries(), QStringList{});
        QCOMPARE(rig.logs.snapshot(), before);
    }

    // While the upload is under way the run's folder is its own (owner-only)
    // and holds only the archive: the copies went when packing ended.
    void privateFolderDuringUpload() {
        Rig rig;
        rig.logs.writeStandard();
        rig.fx.cloud.holdNext("POST", SimFaultLogs::uploadPath);
        QSignalSpy finished(&rig.service, &PcLogUploadService::runFinished);
        rig.service.start(local(2026, 3, 7, 10, 0), 2, kTask, "EUR");
        QTRY_COMPARE_WITH_TIMEOUT(rig.fx.cloud.heldCount(), 1, 20000);
        QStringList inside = rig.logs.tempEntries();
        inside.sort();
        QCOMPARE(inside.size(), 2);
        const QFileInfo folder(inside[0]);
        QVERIFY(folder.isDir());
        QVERIFY(folder.fileName().startsWith("dravenly_pclogs_"));
        QCOMPARE(folder.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                          QFile::WriteUser | QFile::ExeUser),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(inside[1]).absolutePath(), folder.absoluteFilePath());
        QVERIFY(QFileInfo(inside[1]).fileName().startsWith("dealer_logs_"));
        rig.fx.cloud.releaseHeld();
        QVERIFY(finished.wait(20000));
        QCOMPARE(stageRows(rig.sim.stages(kTask)), kFullRun);
        QCOMPARE(rig.logs.tempEntries(), QStringList{});
    }

    // Two reports in a row: the runs overlap and each uploads its own
    // archive, though the clock gives both the same archive name.
    void overlappingRuns() {
        Rig rig;
        rig.logs.writeStandard();
        rig.sim.scriptUpload(Answer::fileId, 300);
        QSignalSpy finished(&rig.service, &PcLogUploadService::runFinished);
        rig.service.start(local(2026, 3, 7, 10, 0), 2, "task-a", "EUR");
        rig.service.start(local(2026, 3, 7, 8, 0), 1, "task-b", "EUR");
        QCOMPARE(rig.service.runningCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
        QCOMPARE(stageRows(rig.sim.stages("task-a")), kFullRun);
        QCOMPARE(stageRows(rig.sim.stages("task-b")), kFullRun);
        QCOMPARE(rig.sim.uploads().size(), 2);
        QTemporaryDir out;
        QStringList firstNames;
        for (const auto& up : rig.sim.uploads()) {
            const QString p = out.filePath(QString::number(firstNames.size()) + ".zip");
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(up.archive);
            f.close();
            const QList<ZipEntry> entries = readZip(p);
            QVERIFY(!entries.isEmpty());
            firstNames << entries.first().name;
        }
        firstNames.sort();
        // a: the morning's rotation is newest; b (07:00 to 08:30) holds only today's first lines.
        QCOMPARE(firstNames, (QStringList{"2026-03-07.log", "2026-03-07_1.log"}));
        QCOMPARE(rig.logs.tempEntries(), QStringList{});
    }

    // An archive whose sending takes longer than the receive limit (the cloud
    // reads none of it for a while) is answered; a reply that does not come
    // once the body is in fails at the limit.
    void receiveLimitCountsFromTheEndOfSending_data() {
        QTest::addColumn<int>("replyDelayMs");
        QTest::newRow("answered once read") << 0;
        QTest::newRow("no reply within the limit") << 12000;
    }
    void receiveLimitCountsFromTheEndOfSending() {
        QFETCH(int, replyDelayMs);
        // 16 MiB are far more than the socket buffers take, so the client is
        // still sending while the cloud reads nothing for longer than the
        // limit, however fast or slow the machine. What the limit must leave
        // room for is what follows the client's last byte: the buffers'
        // drain, the cloud's handling and its answer, which take a loaded
        // machine up to a few seconds.
        constexpr qint64 limitMs = 6000;
        constexpr qint64 stallMs = limitMs + 2000;
        QByteArray archive(16 * 1048576, Qt::Uninitialized);
        QRandomGenerator(24).fillRange(reinterpret_cast<quint32*>(archive.data()), archive.size() / 4);
        Rig rig;
        QTemporaryDir dir;
        QFile file(dir.filePath("dealer_logs_1772877600000.zip"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size());
        file.close();
        rig.sim.scriptStalledRead(int(stallMs));
        if (replyDelayMs > 0) rig.sim.scriptUpload(Answer::fileId, replyDelayMs);
        PcLogOptions o = rig.options;
        o.receiveTimeout = std::chrono::milliseconds(limitMs);
        QNetworkAccessManager nam;
        PcLogClient client(rig.fx.auth, "EUR", o, &nam);
        QElapsedTimer clock;
        qint64 bodyInMs = -1;
        connect(&rig.fx.cloud, &SimCloud::requestReceived, this, [&] { bodyInMs = clock.elapsed(); });
        // waitFor does not carry an exception out: caught inside.
        auto upload = [&]() -> QCoro::Task<QString> {
            try {
                co_await client.upload(file.fileName(), archive.size(), QString(32, QLatin1Char('a')));
            } catch (const HttpError& e) {
                co_return httpErrorKindName(e.kind());
            }
            co_return QString();
        };
        clock.start();
        const QString error = QCoro::waitFor(upload());
        const qint64 endMs = clock.elapsed();
        const QString times = QStringLiteral("body in at %1 ms, ended at %2 ms").arg(bodyInMs).arg(endMs);
        QCOMPARE(rig.sim.rejections(), QStringList{});
        QCOMPARE(rig.sim.uploads().size(), 1);
        QVERIFY(rig.sim.uploads().first().archive == archive);
        if (replyDelayMs == 0) {
            QVERIFY2(error.isEmpty(), qPrintable(error + QStringLiteral(": ") + times));
            QVERIFY2(endMs >= stallMs, qPrintable(times)); // a limit from the start would have ended it
        } else {
            QVERIFY2(error == QLatin1String("receiveTimeout"), qPrintable(error + QStringLiteral(": ") + times));
            QVERIFY2(endMs > bodyInMs && endMs < bodyInMs + replyDelayMs, qPrintable(times));
        }
    }

    // The starter is gone at once; the run belongs to the service and ends on its own.
    // A sign-out while the run waits for its first stage report: the run
    // stops there and sends nothing more, neither a stage nor the archive.
    void aRunEndsWithItsSession() {
        Rig rig;
        rig.logs.writeStandard();
        rig.fx.cloud.holdNext("POST", SimFaultLogs::progressPath);
        QSignalSpy finished(&rig.service, &PcLogUploadService::runFinished);
        LogCapture log;
        rig.service.start(local(2026, 3, 7, 10, 0), 2, kTask, "EUR");
        QTRY_COMPARE_WITH_TIMEOUT(rig.fx.cloud.heldCount(), 1, 20000);
        QCoro::waitFor(rig.fx.auth.logout());
        rig.fx.cloud.releaseHeld();
        QVERIFY(finished.wait(20000));
        QCOMPARE(stageRows(rig.sim.stages(kTask)), QStringList{"prepare/0/start/start"});
        QCOMPARE(rig.sim.uploads().size(), 0);
        QVERIFY(log.has("[LogReport] 登录已结束，停止 PC 日志后台上传"));
        QCOMPARE(rig.logs.tempEntries(), QStringList{});
    }

    // What runs of an earlier start left when the tool was closed mid-way
    // goes at the next start: only folders named as a run names them, holding
    // only a run's own files, and nothing through a link.
    void leftoverFoldersOfAnEarlierStartGo() {
        LogFolder logs;
        const QString temp = logs.tempDir();
        const auto make = [](const QString& path, const QByteArray& bytes = "x") {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        const QStringList runFiles{"trimmed_1772863509000000_2026-03-07.log", "dealer_logs_1772863509000.zip",
                                   "dealer_logs_1772863509000.zip.a1B2c3"};
        // A run's folder as a closed tool left it.
        QVERIFY(QDir().mkpath(temp + "/dravenly_pclogs_Ab12Cd"));
        for (const QString& f : runFiles) QVERIFY(make(temp + "/dravenly_pclogs_Ab12Cd/" + f));
        // One that also holds something the tool did not make: that stays.
        QVERIFY(QDir().mkpath(temp + "/dravenly_pclogs_Ef34Gh"));
        QVERIFY(make(temp + "/dravenly_pclogs_Ef34Gh/" + runFiles[0]));
        QVERIFY(make(temp + "/dravenly_pclogs_Ef34Gh/notes.txt"));
        // Another's folder with a run's names, reached through links of a run's names.
        QTemporaryDir elsewhere;
        QVERIFY(make(elsewhere.filePath(runFiles[1])));
        QVERIFY(QFile::link(elsewhere.path(), temp + "/dravenly_pclogs_Ij56Kl"));
        QVERIFY(QDir().mkpath(temp + "/dravenly_pclogs_Mn78Op"));
        QVERIFY(QFile::link(elsewhere.filePath(runFiles[1]), temp + "/dravenly_pclogs_Mn78Op/" + runFiles[1]));
        // Not a run's name.
        QVERIFY(QDir().mkpath(temp + "/dravenly_pclogs_toolong7"));
        QVERIFY(make(temp + "/dravenly_pclogs_toolong7/" + runFiles[0]));

        LogCapture log;
        QCOMPARE(PcLogUploadService::removeLeftoverFolders(*logs.paths()), 1);
        QStringList left = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        QCOMPARE(left, (QStringList{"dravenly_pclogs_Ef34Gh", "dravenly_pclogs_Ij56Kl", "dravenly_pclogs_Mn78Op",
                                    "dravenly_pclogs_toolong7"}));
        QCOMPARE(QDir(temp + "/dravenly_pclogs_Ef34Gh").entryList(QDir::Files), QStringList{"notes.txt"});
        QVERIFY(QFileInfo(temp + "/dravenly_pclogs_Mn78Op/" + runFiles[1]).isSymLink());
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{runFiles[1]});
        QCOMPARE(QDir(temp + "/dravenly_pclogs_toolong7").entryList(QDir::Files), QStringList{runFiles[0]});
        QVERIFY(log.has("[LogReport] 已删除上次未清理的日志打包目录: dravenly_pclogs_Ab12Cd"));
        QVERIFY(log.has("[LogReport] 上次的日志打包目录未能删除: " + temp + "/dravenly_pclogs_Ef34Gh"));
    }

    void runOutlivesItsStarter() {
        Rig rig;
        rig.logs.writeStandard();
        QSignalSpy finished(&rig.service, &PcLogUploadService::runFinished);
        auto* page = new QObject;
        QTimer::singleShot(0, page, [page] {
            uploadPcLogsInBackground(local(2026, 3, 7, 10, 0), 2, kTask, "EUR");
            page->deleteLater();
        });
        QVERIFY(finished.wait(20000));
        QCOMPARE(stageRows(rig.sim.stages(kTask)), kFullRun);
    }
};

QTEST_GUILESS_MAIN(TestPcLogUpload)
#include "tst_PcLogUpload.moc"
