// The controller-image step of OtaFlashNotifier.
#include "ota/OtaFlashNotifier.h"

#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"
#include "ota/OtaFlashOutputs.h"
#include "ota/OtaTimings.h"
#include "vehicle/AdbClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

// A file of exactly this size is already refused: 10485759 bytes is the largest image findEcuImage
// returns.
constexpr qint64 kEcuImageLimit = 10485760;

// Counts in units of 1024 * 1024 bytes: 1572864 bytes with two decimals give "1.50".
QString megabytes(qint64 bytes, int decimals) { return QString::number(double(bytes) / 1048576.0, 'f', decimals); }

// One argument for the vehicle's sh: the file name comes from the archive,
// and unquoted a name such as "zuv;reboot;.img" would run commands there.
QString shellQuoted(const QString& word) {
    QString quoted = word;
    // Within single quotes sh treats everything but the quote itself as plain text. So each quote
    // closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

std::optional<QString> OtaFlashNotifier::findEcuImage(const QString& folder) {
    // Directly in the folder only: an image in a subfolder belongs to something else.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    // The listing is sorted by name, so with several candidates the first one by name that passes
    // every test is taken, the same one on each run.
    for (const QFileInfo& f : files) {
        // Lower case serves the comparison only: "ZUV_A.IMG" matches too, and the returned path
        // keeps its own spelling.
        const QString name = f.fileName().toLower();
        if (!name.endsWith(QLatin1String(".img")) || name == QLatin1String("update.img") ||
            !name.startsWith(QLatin1String("zuv")))
            continue;
        // An oversized match is passed over and does not end the search; a later, smaller one can
        // still be taken.
        if (f.size() >= kEcuImageLimit) continue;
        return f.filePath();
    }
    return std::nullopt;
}

// Push, start and poll run strictly in this order, each only after the one before returned true. A
// false from them means that the state is already failed or that the notifier is gone, so nothing
// is reported here.
QCoro::Task<bool> OtaFlashNotifier::updateEcu() {
    // Becomes null when the notifier is destroyed while this coroutine is suspended. It has to be
    // checked after each co_await before a member is touched; the other coroutines here follow the
    // same rule.
    QPointer<OtaFlashNotifier> self(this);
    std::optional<QString> image;
    // An unset extract root or a folder that no longer exists counts as "no controller image",
    // which is a success and not a failure.
    if (_extractRoot && QDir(*_extractRoot).exists()) image = findEcuImage(*_extractRoot);
    if (!image) {
        debugLog(QStringLiteral("__ota_log_ecu_not_found__"));
        co_return true;
    }
    const QFileInfo file(*image);
    addLog(QStringLiteral("__ota_log_ecu_found__|") + file.fileName() + QLatin1Char('|') + megabytes(file.size(), 2),
           OtaLogLevel::success);
    // The name is used as the archive spelled it. The push takes it raw as one argument, while
    // startEcuOta must quote it because there a shell reads it.
    const QString vehiclePath = QStringLiteral("/tmp/") + file.fileName();
    const bool pushed = co_await pushEcuImage(*image, vehiclePath);
    if (!self || !pushed) co_return false;
    const bool started = co_await startEcuOta(vehiclePath);
    if (!self || !started) co_return false;
    const bool done = co_await pollEcuStatus();
    co_return self && done;
}

QCoro::Task<bool> OtaFlashNotifier::pushEcuImage(QString localPath, QString vehiclePath) {
    QPointer<OtaFlashNotifier> self(this);
    // Progress is given explicitly because an omitted field keeps its old value, and the previous
    // step's progress would stay on the bar.
    update({.status = OTAStatus::pushingEcu, .progress = 0.0, .message = QStringLiteral("__ota_ecu_pushing__")});
    debugLog(QStringLiteral("__ota_log_ecu_push_start__|") + vehiclePath + QLatin1Char('|') +
             megabytes(QFileInfo(localPath).size(), 2));
    // The path goes to adb as its own argument, unchanged: no shell reads it.
    const QStringList arguments = targetArguments() << QStringLiteral("push") << localPath << vehiclePath;
    const QString adb = co_await _services.adb.adbPath();
    if (!self) co_return false;
    debugLog(QStringLiteral("__ota_log_adb_cmd__|") + QFileInfo(adb).fileName() + QLatin1Char(' ') +
             arguments.join(QLatin1Char(' ')));

    QElapsedTimer clock;
    clock.start();
    // No time limit: a slow cable still finishes.
    const ProcessResult pushed = co_await runAdb(arguments);
    if (!self) co_return false;
    const int code = pushed.endCode();
    if (code != 0) {
        // Asked before the push failure is reported: when the vehicle is gone, the flash has
        // already failed as a lost device, and a second failure would replace that reason with a
        // mere exit code.
        const bool lost = co_await failIfTargetLost();
        if (!self || lost) co_return false;
        failWith(QStringLiteral("__ota_log_ecu_push_failed__|") + QString::number(code),
                 QStringLiteral("__ota_err_ecu__|push failed: exit ") + QString::number(code));
        co_return false;
    }
    addLog(QStringLiteral("__ota_log_ecu_push_done__|") + QString::number(clock.elapsed() / 1000.0, 'f', 1),
           OtaLogLevel::success);
    co_return true;
}

QCoro::Task<bool> OtaFlashNotifier::lostDuring(AdbShellResult run) {
    if (run.deviceLost) {
        failDeviceLost();
        co_return true;
    }
    // adb's own error exit may be the cable, not the client: its output
    // ("error: closed") must not be read as the controller's answer.
    if (run.exitCode() && *run.exitCode() != 0) co_return co_await failIfTargetLost();
    // Reached with exit code 0 and also with no exit code at all, as after a time limit; the
    // caller then judges the output itself.
    co_return false;
}

// Repeats the start command only while the client answers with one of two passing errors. An
// accepted start returns true without proving that the update runs; pollEcuStatus has to follow
// for that.
QCoro::Task<bool> OtaFlashNotifier::startEcuOta(QString vehiclePath) {
    QPointer<OtaFlashNotifier> self(this);
    const OtaTimings& t = otaTimings();
    update({.status = OTAStatus::installingEcu, .progress = 0.0, .message = QStringLiteral("__ota_ecu_installing__")});
    debugLog(QStringLiteral("__ota_log_ecu_start_ota__"));
    const QString command = QStringLiteral("zuv_hardware_client start-ota -f ") + shellQuoted(vehiclePath);
    debugLog(QStringLiteral("[adb cmd] adb ") + targetArguments().join(QLatin1Char(' ')) + QStringLiteral(" shell ") +
             command);

    QString last;
    // The delay precedes every attempt but the first: with ecuStartAttempts at 3 there are at most
    // three commands and two waits.
    for (int attempt = 1; attempt <= t.ecuStartAttempts; ++attempt) {
        if (attempt > 1) {
            SimpleLogger::info(QStringLiteral("[OTA] start-ota 第 ") + QString::number(attempt) +
                               QStringLiteral(" 次重试..."));
            co_await sleepUnlessStopped(t.ecuStartRetryDelay, {});
            if (!self) co_return false;
        }
        const AdbShellResult run =
            co_await _services.adb.shellEnhancedOn(command, ShellCheck::none, _target, t.ecuStartTimeout);
        if (!self) co_return false;
        // Comes before the output is read, and a true ends the retries, since the flash has
        // already failed as a lost device.
        if (co_await lostDuring(run)) co_return false;
        if (!self) co_return false;
        // Debug lines go first, so that an error text quoted in one of them can trigger neither a
        // retry nor a failure.
        const QString cleaned = otaoutputs::withoutDebugLines(run.output);
        SimpleLogger::info(QStringLiteral("[OTA] __ota_log_ecu_status__|") +
                           (cleaned.isEmpty() ? QStringLiteral("(no output)") : SimpleLogger::excerpt(cleaned)));
        // Either text asks for a retry whatever the exit code, even 0.
        const bool retryable =
            cleaned.contains(QStringLiteral("接收帧长失败")) || cleaned.contains(QStringLiteral("通用错误"));
        // All three conditions are needed. Exit 1 with "启动OTA失败" alone fails at once; with "通用错误"
        // beside it the start is retried; with exit 0 it is accepted.
        if (run.exitCode() && *run.exitCode() != 0 && cleaned.contains(QStringLiteral("启动OTA失败")) && !retryable) {
            failWith(QStringLiteral("__ota_log_ecu_failed__|start-ota: ") + cleaned,
                     QStringLiteral("__ota_err_ecu__|start-ota failed: ") + cleaned);
            co_return false;
        }
        // Accepted whatever the exit code, also after the time limit: the
        // status poll tells whether the controller really updates.
        if (!retryable) co_return true;
        // Overwritten by each retry, so the closing log line quotes the final attempt's answer.
        last = cleaned;
    }
    const QString attempts = QString::number(t.ecuStartAttempts);
    addLog(QStringLiteral("__ota_log_ecu_failed__|start-ota 重试 ") + attempts + QStringLiteral(" 次仍失败: ") + last,
           OtaLogLevel::error);
    fail(QStringLiteral("__ota_err_ecu__|start-ota failed after ") + attempts + QStringLiteral(" retries"));
    co_return false;
}

// Each round waits, asks once and looks for a verdict in a fixed order: failure reason, finished
// status, then plain words. An answer without a verdict only moves the progress and uses up a
// round.
QCoro::Task<bool> OtaFlashNotifier::pollEcuStatus() {
    QPointer<OtaFlashNotifier> self(this);
    const OtaTimings& t = otaTimings();
    for (int round = 0; round < t.ecuPollRounds; ++round) {
        co_await sleepUnlessStopped(t.ecuPollDelay, {});
        if (!self) co_return false;
        // The USB watch can set this during the wait; checking here avoids sending a command to a
        // vehicle already seen to go.
        if (_usbDisconnected) {
            failDeviceLost();
            co_return false;
        }
        const AdbShellResult run = co_await _services.adb.shellEnhancedOn(
            QStringLiteral("zuv_hardware_client ota-status"), ShellCheck::none, _target, t.ecuStatusTimeout);
        if (!self) co_return false;
        if (co_await lostDuring(run)) co_return false;
        if (!self) co_return false;
        const QString output = run.output.trimmed();
        const auto [status, progress, reason] = otaoutputs::readEcuStatus(output);

        // Tested before completion, so status 5 at 100 % with reason 3 still fails. A reason of 0
        // or none lets the round go on.
        if (reason && *reason != 0) {
            const QString n = QString::number(*reason);
            failWith(QStringLiteral("__ota_log_ecu_failed__|ota-status: 失败原因=") + n,
                     QStringLiteral("__ota_err_ecu__|ECU OTA 失败，失败原因=") + n);
            co_return false;
        }
        // Both values are needed, and an absent one never compares equal: status 5 at 80 %, or
        // without a progress, keeps polling.
        if (status == 5 && progress == 100) {
            addLog(QStringLiteral("__ota_log_ecu_done__"), OtaLogLevel::success);
            co_return true;
        }
        // Words count only when no status number could be read; an answer with a number is never
        // judged by its wording.
        if (!status) {
            const QString lower = output.toLower();
            if (lower.contains(QLatin1String("success")) || lower.contains(QLatin1String("complete")) ||
                lower.contains(QLatin1String("done"))) {
                addLog(QStringLiteral("__ota_log_ecu_done__"), OtaLogLevel::success);
                co_return true;
            }
            if (lower.contains(QLatin1String("error")) || lower.contains(QLatin1String("abort"))) {
                failWith(QStringLiteral("__ota_log_ecu_failed__|ota-status: ") + output,
                         QStringLiteral("__ota_err_ecu__|ota-status: ") + output);
                co_return false;
            }
        }
        // Without a reported progress the bar follows the rounds: round 30 of 60 shows 0.5, and
        // round 59 would give 0.98 but is held at 0.95, so that waiting alone never looks
        // finished.
        const double shown =
            progress ? *progress / 100.0 : std::clamp(double(round) / double(t.ecuPollRounds), 0.0, 0.95);
        update({.progress = shown, .message = QStringLiteral("__ota_ecu_installing__")});
    }
    // Reached only when every round passed without a verdict; silence is treated as a failure.
    failWith(QStringLiteral("__ota_log_ecu_failed__|ota-status polling timeout (180s)"),
             QStringLiteral("__ota_err_ecu__|ECU OTA 超时"));
    co_return false;
}
