#pragma once

#include "vehicle/AdbClientOutputs.h"
#include "vehicle/AdbDevice.h"
#include "vehicle/OutputCap.h"
#include "vehicle/ProcessRunner.h"
#include "vehicle/VehicleTarget.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>
#include <stop_token>
#include <utility>

// Result of one AdbClient::shellEnhanced call.
struct AdbShellResult {
    // The child's run: timedOut, and outputCut for both streams together
    // (their text is output, not the child's own two buffers).
    ProcessResult child;
    // Both streams in the order they came, up to the cap.
    QString output;
    // The device left while the command ran (it was killed), or was not
    // listed (nothing ran). Never together with child.timedOut.
    bool deviceLost = false;
    // Of the texts the caller watched for, those that came anywhere in the
    // whole stream, kept part or not, in the order they were asked for.
    QStringList markers;

    // The exit code when the child ended by itself; none otherwise.
    std::optional<int> exitCode() const {
        if (deviceLost || child.timedOut || child.stopped) return std::nullopt;
        return child.exitCode;
    }
};

// Whether shellEnhanced watches the device while its command runs.
enum class ShellCheck { none, device };

// Finds the Android Debug Bridge executable, runs one-shot commands with a
// time limit, lists devices and runs watched shell commands. The
// authenticator, the persistent shell and the firmware update start adb
// children of their own with the path resolved here. One process-wide
// instance (instance()); tests make their own with shorter limits.
class AdbClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Executable to use instead of the lookup; empty: the environment
        // variable DRAVENLY_ADB (build/test override), then the lookup.
        std::optional<QString> adbPath;
        std::chrono::milliseconds runTimeout{10000};
        // Exit wait of one pass of shellEnhanced's watch loop.
        std::chrono::milliseconds exitPoll{500};
        // At most this many bytes of a command's output are kept; tests lower it.
        qsizetype outputCap = OutputCap::defaultBytes;
        // Where the shipped Windows files are read from.
        QString assetPrefix = QStringLiteral(":/assets/tools/windows/");
    };

    explicit AdbClient(QObject* parent = nullptr);
    explicit AdbClient(Options options, QObject* parent = nullptr);

    // The process-wide instance of the current provider scope.
    static AdbClient& instance();

    // Resolved once per instance: override, then (Windows) the unpacked
    // bundled files or (elsewhere) "adb/adb" beside the executable, then "adb"
    // on the search path.
    QCoro::Task<QString> adbPath();

    // Unpacks adb.exe and its two libraries into "adb" beside the executable;
    // none on failure (logged). Only the Windows lookup calls it.
    QCoro::Task<std::optional<QString>> extractBundledAdb();

    // Standard output of a child that exited 0; none on any failure, a non-zero
    // exit or the time limit (the child is then killed). Never throws. An adb
    // that is missing or cannot be executed is logged as an ERROR, once per path.
    QCoro::Task<std::optional<QString>> run(QStringList arguments, std::optional<QString> serial = std::nullopt);
    // run() with "shell" and the whole command as one argument.
    QCoro::Task<std::optional<QString>> shell(QString command, std::optional<QString> serial = std::nullopt);
    // The same for a command only that connection may receive: named by its
    // instance ("-t <id>"); an instance that names nothing runs nothing (none).
    QCoro::Task<std::optional<QString>> run(QStringList arguments, DeviceInstance target);
    QCoro::Task<std::optional<QString>> shell(QString command, DeviceInstance target);

    // Never fails: any failure gives an empty list.
    QCoro::Task<QList<AdbDevice>> listDevices();
    // The same, but none when adb ran out of its time limit: a read that gave
    // no answer in time says nothing of the devices, it is no empty list.
    QCoro::Task<std::optional<QList<AdbDevice>>> readDeviceList();
    QCoro::Task<bool> isDeviceOnline(QString serial);

    // Runs a shell command in its own child and watches it until it ends, the
    // time limit passes or (ShellCheck::device) the device leaves the list. A serial
    // (not empty) is always named with "-s"; one that is not listed is a lost
    // device, and nothing runs. Throws ProcessError only when the child cannot
    // be started. Output beyond the cap is dropped (outputCut), but the texts
    // of watchFor are looked for in all of it (markers).
    QCoro::Task<AdbShellResult> shellEnhanced(QString command, ShellCheck check, std::optional<QString> serial,
                                              std::chrono::milliseconds timeout, QStringList watchFor = {});
    // The same for one connection: named by its instance, and (ShellCheck::device)
    // lost once that connection is no longer listed online, whatever else
    // is listed under its serial.
    QCoro::Task<AdbShellResult> shellEnhancedOn(QString command, ShellCheck check, std::optional<DeviceInstance> target,
                                                std::chrono::milliseconds timeout, QStringList watchFor = {});

    // Authenticates the vehicle's adb daemon with the cloud-issued code (see
    // AdbAuthenticator); throws AdbAuthError with the failure text.
    QCoro::Task<DeviceInstance> authenticate(QString serial, QString code, std::stop_token stop = {});

    // "内存使用率" from /proc/meminfo and "CPU 负载" from top, of that connection
    // only; a command that fails adds no entry. Never throws. Once stop is
    // requested, or this client is gone, the second command is not started
    // and nothing is returned.
    QCoro::Task<SystemInfo> getSystemInfo(DeviceInstance vehicle, std::stop_token stop = {});
    // The readers of AdbClientOutputs.h, for this class and the authenticator.
    static SystemInfo parseSystemInfo(const std::optional<QString>& meminfo, const std::optional<QString>& top) {
        return adboutputs::parseSystemInfo(meminfo, top);
    }
    static QList<AdbDevice> parseDeviceList(const QString& output) { return adboutputs::parseDeviceList(output); }

    const Options& options() const { return _options; }

private:
    struct RunOutcome {
        std::optional<QString> output;
        bool timedOut = false;
    };
    QCoro::Task<RunOutcome> runOutcome(QStringList arguments, std::optional<QString> serial);
    // shellEnhanced's device check: the target (any device, without one) still listed online.
    QCoro::Task<bool> stillListed(std::optional<DeviceInstance> target);

    Options _options;
    std::optional<QString> _adbPath;
    QSet<QString> _unusableReported;
};
