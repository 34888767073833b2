/*
 * Runs PC log uploads in the background and clears away folders that earlier runs left behind.
 * start counts the run and hands its task to startGuarded; run awaits runSteps, then lowers the
 * count and emits runFinished. runSteps collects, packs, uploads and reports through one
 * PcLogClient and logs the failures it catches. The service may be destroyed while a run is
 * suspended, so after an await run uses its members only behind a QPointer check.
 */
#include "diagnostics/PcLogUploadService.h"

#include "core/ErrorText.h"
#include "cloud/AbortingNetworkManager.h"
#include "cloud/AuthService.h"
#include "cloud/SessionGuard.h"
#include "core/GuardedTask.h"
#include "core/LeftoverSweep.h"
#include "core/Paths.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "diagnostics/PcLogArchive.h"
#include "diagnostics/PcLogClient.h"
#include "diagnostics/PcLogFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <optional>

namespace {

// A run's working folder, as QTemporaryDir names it from this prefix.
constexpr const char* kFolderPrefix = "dravenly_pclogs_";

// Empty and absent text both come out as "null", so a log line never shows a bare "msg=".
QString orNull(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? *text : QStringLiteral("null");
}

struct RunArgs {
    quint64 id;
    QDateTime faultDateTime;
    int beforeHours;
    QString taskId;
    QString region;
};

// The steps of one run. Everything it makes lives in this frame, so whichever
// way it ends, its folder goes with it; it stops after any await that finds
// the service gone.
QCoro::Task<void> runSteps(QPointer<PcLogUploadService> service, RunArgs args, PcLogOptions options,
                           AuthService* auth, QNetworkAccessManager* nam) {
    SimpleLogger::info(QStringLiteral("[LogReport] 启动 PC 日志后台上传, taskId=") + args.taskId +
                       QStringLiteral(", faultDateTime=") +
                       args.faultDateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                       QStringLiteral(", beforeHours=") + QString::number(args.beforeHours));
    // Names the phase for the "at step" line of the catch blocks, so it has to be set before each
    // phase begins. It stands outside the try, like archive, because code after the try body reads
    // it.
    QString step = QStringLiteral("prepare");
    // Empty until there are files to pack. QTemporaryDir deletes its folder and contents when
    // destroyed, which also covers an early co_return.
    std::optional<QTemporaryDir> folder;
    QString archive;
    const QString taskId = args.taskId;
    // Every argument of an awaited call is a named value: g++ 12 destroys a
    // temporary inside a co_await expression twice.
    const QString kPrepare = QStringLiteral("prepare"), kPack = QStringLiteral("pack"), kUpload = QStringLiteral("upload");
    const QString kStart = QStringLiteral("start"), kProc = QStringLiteral("proc"), kComplete = QStringLiteral("complete");
    const QStringList noFiles;
    // The report's session: once it has ended, the run sends nothing more.
    const SessionGuard session(*auth);
    // Asked before the first request and again after the awaits. A service that is gone ends the
    // run silently; an ended session leaves a line in the log.
    const auto over = [&service, &session] {
        if (!service) return true;
        if (!session.ended()) return false;
        SimpleLogger::info(QStringLiteral("[LogReport] 登录已结束，停止 PC 日志后台上传"));
        return true;
    };
    try {
        if (over()) co_return;
        // Lives in this frame for the whole try block, so the pointer handed to reportLogProgress
        // stays valid across each await. Its headers and query are those of this moment for all of
        // the run's requests.
        PcLogClient client(*auth, args.region, options, nam);
        co_await reportLogProgress(&client, taskId, kPrepare, 0, kStart, kStart, noFiles);
        if (over()) co_return;
        co_await reportLogProgress(&client, taskId, kPack, 0, kStart, kProc, noFiles);
        if (over()) co_return;

        step = QStringLiteral("collect");
        const QStringList files = co_await collectPcLogFiles(args.faultDateTime, args.beforeHours, options);
        if (over()) co_return;
        if (files.isEmpty()) {
            SimpleLogger::warn(QStringLiteral("[LogReport] 无可用日志文件，跳过上传"));
            // Closes the whole task as well as the pack stage; otherwise the last total status
            // sent would stay "proc".
            co_await reportLogProgress(&client, taskId, kPack, 100, kComplete, kComplete, noFiles);
            co_return;
        }
        SimpleLogger::info(QStringLiteral("[LogReport] 收集到 ") + QString::number(files.size()) +
                           QStringLiteral(" 个日志文件"));

        step = QStringLiteral("pack");
        // Owner-only and the run's alone: overlapping runs and other users
        // never see its copies, and it goes whole at the end.
        QString tempRoot;
        // Turned into a PcLogError so that the log says which action failed, not just the
        // underlying text.
        try {
            tempRoot = options.pathsRef().tempDir();
        } catch (const std::exception& e) {
            throw PcLogError(QStringLiteral("无法创建临时目录: ") + errortext::what(e));
        }
        // QTemporaryDir replaces the six X with random characters. removeLeftoverFolders looks for
        // this prefix and six characters, so the two have to change together.
        folder.emplace(tempRoot + QLatin1Char('/') + QLatin1String(kFolderPrefix) + QStringLiteral("XXXXXX"));
        if (!folder->isValid())
            throw PcLogError(QStringLiteral("无法创建临时目录: ") + tempRoot + QStringLiteral(" (") +
                             folder->errorString() + QLatin1Char(')'));
        const QString folderPath = folder->path();
        archive = co_await buildLogArchive(files, args.faultDateTime, args.beforeHours, folderPath, options);
        if (over()) co_return;
        // Measured once on the finished file; the same value goes into the log and into the
        // upload's size and byte range.
        const qint64 size = QFileInfo(archive).size();
        SimpleLogger::info(QStringLiteral("[LogReport] ZIP 压缩完成: ") + QString::number(double(size) / 1048576.0, 'f', 2) +
                           QStringLiteral(" MB"));
        // The stage status and the total status differ here: packing is complete while the task as
        // a whole is still in "proc".
        co_await reportLogProgress(&client, taskId, kPack, 100, kComplete, kProc, noFiles);
        if (over()) co_return;
        co_await reportLogProgress(&client, taskId, kUpload, 0, kStart, kProc, noFiles);
        if (over()) co_return;

        step = QStringLiteral("upload");
        // The text form without braces has 36 characters, 4 of them dashes, which leaves 32 hex
        // digits, new for each run.
        const QString sid = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'));
        SimpleLogger::info(QStringLiteral("[LogReport] 开始上传 ZIP, size=") + QString::number(size) +
                           QStringLiteral("B, sid=") + sid);
        const HttpResponse response = co_await client.upload(archive, size, sid);
        if (over()) co_return;
        SimpleLogger::info(QStringLiteral("[LogReport] 上传响应: status=") + QString::number(response.status) +
                           QStringLiteral(", data=") + SimpleLogger::excerpt(response.text()));
        // Throws PcLogError for a body of another shape; step still says "upload" then, so the log
        // puts the failure there.
        const UploadReply reply = UploadReply::parse(response);
        // A missing file id does not stop the run: it is logged as a warning, and the final report
        // goes out with an empty id list.
        if (reply.fileId.isEmpty())
            SimpleLogger::warn(QStringLiteral("[LogReport] 上传响应缺少 file_id, code=") + reply.code +
                               QStringLiteral(" msg=") + reply.msg);
        else
            SimpleLogger::info(QStringLiteral("[LogReport] PC 日志上传成功, file_id=") + reply.fileId);
        step = QStringLiteral("report");
        QStringList fileIds;
        if (!reply.fileId.isEmpty()) fileIds << reply.fileId;
        co_await reportLogProgress(&client, taskId, kUpload, 100, kComplete, kComplete, fileIds);
        if (over()) co_return;
        SimpleLogger::info(QStringLiteral("[LogReport] PC 日志上报流程完成"));
    } catch (const HttpError& e) {
        // An error may carry no response or status, for instance when no reply came; the line
        // below then shows "null" in their place.
        const std::optional<HttpResponse>& r = e.response();
        SimpleLogger::error(QStringLiteral("[LogReport] PC 日志后台上传失败 status=") +
                                (e.status() ? QString::number(*e.status()) : QStringLiteral("null")) +
                                QStringLiteral(" data=") + orNull(r ? std::optional(r->text()) : std::nullopt) +
                                QStringLiteral(" msg=") + orNull(e.message()),
                            e.describe());
        SimpleLogger::error(QStringLiteral("[LogReport] StackTrace"), QStringLiteral("at step ") + step);
    } catch (const PcLogError& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] PC 日志后台上传失败（不影响上报结果）"), e.message());
        SimpleLogger::error(QStringLiteral("[LogReport] StackTrace"), QStringLiteral("at step ") + step);
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] PC 日志后台上传失败（不影响上报结果）"), errortext::what(e));
        SimpleLogger::error(QStringLiteral("[LogReport] StackTrace"), QStringLiteral("at step ") + step);
    }
    // Runs after a normal end and after a caught failure. An early co_return skips it and leaves
    // the archive to the removal of the folder.
    if (!archive.isEmpty() && QFileInfo::exists(archive)) QFile::remove(archive);
}

} // namespace

int PcLogUploadService::removeLeftoverFolders(const Paths& paths) {
    // The trimmed copies, the archive and the zip writer's temporary file of the archive.
    static const QRegularExpression folderName(QStringLiteral("^") + QLatin1String(kFolderPrefix) +
                                               QStringLiteral("[A-Za-z0-9]{6}$"));
    // Matches names such as "trimmed_1700000000000000_app.log", "dealer_logs_1700000000000.zip"
    // and the same zip name followed by ".aB3x9Z". It mirrors the names built in trimLogFile and
    // buildLogArchive, so a change there has to be made here too.
    static const QRegularExpression runFile(
        QStringLiteral("^(trimmed_[0-9]+_.+|dealer_logs_[0-9]+\\.zip(\\.[A-Za-z0-9]{6})?)$"));
    try {
        const LeftoverSweep sweep{paths.tempDir(), folderName, QString(), QStringLiteral("[LogReport]"),
                                  QStringLiteral("已删除上次未清理的日志打包目录: "),
                                  QStringLiteral("上次的日志打包目录未能删除: "),
                                  QStringLiteral("清理上次的日志打包目录失败: ")};
        return sweep.removeFolders(runFile);
    } catch (const std::exception& e) {
        // A std::exception, such as one from tempDir, becomes a warning and a count of 0, so the
        // caller does not have to handle it.
        SimpleLogger::warn(QStringLiteral("[LogReport] 清理上次的日志打包目录失败: ") + errortext::what(e));
    }
    return 0;
}

PcLogUploadService::PcLogUploadService(QObject* parent) : QObject(parent), _nam(new AbortingNetworkManager(this)) {}

PcLogUploadService::~PcLogUploadService() = default;

quint64 PcLogUploadService::start(QDateTime faultDateTime, int beforeHours, QString taskId, QString region) {
    const quint64 id = ++_lastRun;
    // Raised before run is called, because a QCoro task starts at once and runs inside this call
    // up to its first suspension. If the session has already ended, run lowers the count and emits
    // runFinished before start returns the id.
    ++_running;
    startGuarded(QStringLiteral("PC 日志上传 ") + taskId,
                 run(id, std::move(faultDateTime), beforeHours, std::move(taskId), std::move(region)));
    return id;
}

QCoro::Task<void> PcLogUploadService::run(quint64 id, QDateTime faultDateTime, int beforeHours, QString taskId,
                                          QString region) {
    // The service can be deleted during the await below; this pointer then reads null, and neither
    // the count nor the signal is touched.
    QPointer<PcLogUploadService> self(this);
    AuthService* auth = _auth ? _auth : &authService();
    try {
        RunArgs args{id, std::move(faultDateTime), beforeHours, std::move(taskId), std::move(region)};
        // The options are passed by value, so runSteps keeps its own copy if the service goes
        // during an await.
        co_await runSteps(self, std::move(args), _options, auth, _nam);
    } catch (...) {
        // runSteps logs its own failures; anything else is the guard's to log, after the count is right.
        if (self) {
            --_running;
            emit runFinished(id);
        }
        throw;
    }
    if (!self) co_return;
    // Lowered before the signal, so a slot that looks at the count sees this run as ended.
    --_running;
    emit runFinished(id);
}

PcLogUploadService& pcLogUploadService() {
    // Asks the current scope at each call instead of keeping a static reference, so a change of
    // scope takes effect at the next call.
    return ProviderScope::current().obtain<PcLogUploadService>(QStringLiteral("pcLogUploadService"));
}

void uploadPcLogsInBackground(QDateTime faultDateTime, int beforeHours, QString taskId, QString region) {
    // The run's id is dropped here; a caller that wants to match it with runFinished has to call
    // start itself.
    pcLogUploadService().start(std::move(faultDateTime), beforeHours, std::move(taskId), std::move(region));
}
