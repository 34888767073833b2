/*
 * Plays the command-line client of a controller: run() picks the subcommand and returns the text,
 * exit code and timing of one call without waiting itself. Starts and status polls take their
 * replies from scripts filled by control(); without a script, a start is accepted and the status
 * follows the time since the last start that counted. The wording of the replies matters, because
 * startOta() searches it to decide whether an update began.
 */
#include "SimEcu.h"

SimEcuReply SimEcuReply::accepted() {
    return text("[调试] 打开串口 /dev/ttyS3\n[调试] 发送启动帧\n[调试] 收到应答 0x5A\nOTA 启动成功\n");
}
// The failure text stands on a line without the debug prefix, so startOta() starts no update for
// it.
SimEcuReply SimEcuReply::refused() { return text("[调试] 发送启动帧\n启动OTA失败\n", 1); }
// Here the prefix stands right before the failure text, so startOta() counts it as started despite
// exit code 1.
SimEcuReply SimEcuReply::debugRefusal() { return text("[调试] 启动OTA失败\n", 1); }
SimEcuReply SimEcuReply::frameLengthError() { return text("启动OTA失败\n接收帧长失败\n", 1); }
// Has no failure text at all and therefore also counts as a start.
SimEcuReply SimEcuReply::genericError() { return text("通用错误\n", 1); }

SimEcuReply SimEcuReply::status(int status, int progress, bool fullWidth) {
    const QString colon = fullWidth ? QStringLiteral("：") : QStringLiteral(": ");
    return text((QStringLiteral("状态") + colon + QString::number(status) + QStringLiteral(" 进度") + colon +
                 QString::number(progress) + QLatin1Char('\n'))
                    .toUtf8());
}

SimEcuReply SimEcuReply::text(const QByteArray& out, int exitCode) {
    SimEcuReply r;
    r.out = out;
    r.exitCode = exitCode;
    return r;
}

SimEcuReply SimEcu::run(const QStringList& args) {
    // value(0) gives an empty string when there are no arguments, so such a call ends at the usage
    // text with code 2.
    if (args.value(0) == QLatin1String("start-ota")) return startOta(args.mid(1));
    if (args.value(0) == QLatin1String("ota-status")) return otaStatus();
    return SimEcuReply::text("usage: zuv_hardware_client start-ota -f PATH | ota-status\n", 2);
}

SimEcuReply SimEcu::startOta(const QStringList& args) {
    // Counted before the arguments are checked, so startRuns can exceed the number of
    // startedPaths.
    ++startRuns;
    // Exactly "-f PATH": a path cut into several words is not the image.
    if (args.size() != 2 || args[0] != QLatin1String("-f"))
        return SimEcuReply::text("[调试] 参数错误\n启动OTA失败\n", 1);
    const QString path = args[1];
    startedPaths.append(path);
    // Returns before the script is touched: a start with a missing file uses up no scripted reply.
    // With no hasFile set, any path counts as present.
    if (hasFile && !hasFile(path))
        return SimEcuReply::text(("[调试] 打开文件失败: " + path + "\n启动OTA失败\n").toUtf8(), 1);
    SimEcuReply reply = startScript.isEmpty() ? SimEcuReply::accepted() : startScript.takeFirst();
    // A start the client took counts even when it reported a failure code
    // (the tool's rule): the controller then updates.
    if (!reply.out.contains("启动OTA失败") || reply.out.contains("[调试] 启动OTA失败")) {
        // A second start replaces the timer, so the progress begins again at 0.
        _updating.emplace();
        _updating->start();
    }
    return reply;
}

SimEcuReply SimEcu::otaStatus() {
    ++statusRuns;
    // While a status script is set, the timer is not asked, but it keeps running; emptying the
    // script shows the time passed meanwhile.
    if (!statusScript.isEmpty()) return statusScript.size() > 1 ? statusScript.takeFirst() : statusScript.first();
    if (!_updating) return SimEcuReply::status(0, 0);
    const qint64 elapsed = _updating->elapsed();
    if (elapsed >= updateMs) return SimEcuReply::status(5, 100, true);
    // With updateMs at 10000, 2500 ms give 25. The test above has already handled an elapsed time
    // at or past the limit, so this stays below 100.
    return SimEcuReply::status(3, int(elapsed * 100 / std::max(1, updateMs)));
}

// Clears only the records; scripts and a running update go on.
void SimEcu::clearJournal() {
    startedPaths.clear();
    startRuns = 0;
    statusRuns = 0;
}

namespace {

SimEcuReply replyFrom(const Json& j) {
    if (j.is_string()) {
        const std::string name = j;
        if (name == "accepted") return SimEcuReply::accepted();
        if (name == "refused") return SimEcuReply::refused();
        if (name == "debug_refusal") return SimEcuReply::debugRefusal();
        if (name == "frame_length") return SimEcuReply::frameLengthError();
        if (name == "generic_error") return SimEcuReply::genericError();
        // Any other string is taken as the literal output, with exit code 0.
        return SimEcuReply::text(QByteArray::fromStdString(name));
    }
    SimEcuReply r;
    r.out = QByteArray::fromStdString(j.value("out", std::string()));
    r.exitCode = j.value("code", 0);
    r.delayMs = j.value("delay_ms", 0);
    r.hang = j.value("hang", false);
    return r;
}

// Anything but an array gives an empty list, which brings back the behaviour without a script.
QList<SimEcuReply> repliesFrom(const Json& list) {
    QList<SimEcuReply> out;
    if (list.is_array())
        for (const Json& j : list) out.append(replyFrom(j));
    return out;
}

} // namespace

std::optional<Json> SimEcu::control(const std::string& op, const Json& request) {
    if (op == "ecu_start_script") {
        startScript = repliesFrom(request.value("replies", Json::array()));
    } else if (op == "ecu_status_script") {
        statusScript = repliesFrom(request.value("replies", Json::array()));
    } else if (op == "ecu_update_ms") {
        updateMs = request.value("ms", updateMs);
    } else if (op == "ecu_journal") {
        Json paths = Json::array();
        for (const QString& p : std::as_const(startedPaths)) paths.push_back(p.toStdString());
        return Json{{"ok", true}, {"started_paths", paths}, {"start_runs", startRuns}, {"status_runs", statusRuns}};
    } else {
        return std::nullopt;
    }
    return Json{{"ok", true}};
}
