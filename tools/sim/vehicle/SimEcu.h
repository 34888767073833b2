#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What one run of the controller client answers.
struct SimEcuReply {
    QByteArray out;
    int exitCode = 0;
    int delayMs = 0;   // the answer comes this much later
    bool hang = false; // never ends by itself

    // start-ota
    static SimEcuReply accepted();        // debug lines, "OTA 启动成功", exit 0
    static SimEcuReply refused();         // "启动OTA失败", exit 1
    static SimEcuReply debugRefusal();    // only "[调试] 启动OTA失败", exit 1
    static SimEcuReply frameLengthError(); // "启动OTA失败" and "接收帧长失败", exit 1
    static SimEcuReply genericError();    // "通用错误", exit 1
    // ota-status: "状态: s 进度: p", with full-width colons when asked.
    static SimEcuReply status(int status, int progress, bool fullWidth = false);
    static SimEcuReply text(const QByteArray& out, int exitCode = 0);
};

// The vehicle's controller client `zuv_hardware_client`: "start-ota -f PATH"
// and "ota-status", each following a script of replies (one per attempt or
// poll round; the last status reply repeats), with a journal of what ran.
// Without a start script a start is accepted; without a status script the
// update runs for updateMs after the last accepted start and then reports
// "状态：5 进度：100".
class SimEcu {
public:
    QList<SimEcuReply> startScript;
    QList<SimEcuReply> statusScript;
    int updateMs = 10000;

    // Whether the vehicle holds a file at a path (set by the vehicle).
    std::function<bool(const QString& path)> hasFile;

    // One run of the client with its arguments (after the program name).
    SimEcuReply run(const QStringList& args);

    // Journal.
    QStringList startedPaths; // the PATH of every start-ota, accepted or not
    int startRuns = 0;
    int statusRuns = 0;
    void clearJournal();

    // Control ops: "ecu_start_script" {replies}, "ecu_status_script" {replies},
    // "ecu_update_ms" {ms}, "ecu_journal". A reply is {"out", "code", "delay_ms",
    // "hang"} or one of the names "accepted", "refused", "debug_refusal",
    // "frame_length", "generic_error". Answers none for any other op.
    std::optional<Json> control(const std::string& op, const Json& request);

private:
    SimEcuReply startOta(const QStringList& args);
    SimEcuReply otaStatus();

    std::optional<QElapsedTimer> _updating;
};
