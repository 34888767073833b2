#include "vehicle/AdbClient.h"
#include "core/ErrorText.h"
#include "vehicle/AdbAuthenticator.h"

#include "core/Paths.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "vehicle/ProcessRunner.h"
#include "vehicle/StreamMarkers.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

using namespace std::chrono_literals;

namespace {

// Path of the unpacked adb.exe once an extraction succeeded, for the whole run.
std::optional<QString> g_extractedAdb;

const char* const kBundledFiles[] = {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"};

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString AdbDevice::toString() const {
    QString s = "AdbDevice(" + serial + ", " + state;
    if (model) s += ", model:" + *model;
    if (product) s += ", product:" + *product;
    if (device) s += ", device:" + *device;
    if (transportId) s += ", tid:" + QString::number(*transportId);
    return s + ")";
}

AdbClient::AdbClient(QObject* parent) : AdbClient(Options{}, parent) {}

AdbClient::AdbClient(Options options, QObject* parent) : QObject(parent), _options(std::move(options)) {}

AdbClient& AdbClient::instance() {
    return ProviderScope::current().obtain<AdbClient>(QStringLiteral("adbClient"));
}

QCoro::Task<QString> AdbClient::adbPath() {
    // A copy: QCoro's return_value moves from any non-const lvalue it is given.
    if (_adbPath) co_return QString(*_adbPath);
    QString path;
    if (_options.adbPath && !_options.adbPath->isEmpty()) {
        path = *_options.adbPath;
    } else if (const QString env = qEnvironmentVariable("DRAVENLY_ADB"); !env.isEmpty()) {
        path = env;
    } else {
#ifdef Q_OS_WIN
        const auto extracted = co_await extractBundledAdb();
        path = extracted.value_or(QStringLiteral("adb"));
#else
        const QString beside = QDir(Paths::instance().executableDir()).filePath(QStringLiteral("adb/adb"));
        const QFileInfo info(beside);
        path = info.isFile() && info.isExecutable() ? beside : QStringLiteral("adb");
#endif
    }
    _adbPath = path;
    co_return QString(path);
}

QCoro::Task<std::optional<QString>> AdbClient::extractBundledAdb() {
    if (g_extractedAdb && QFileInfo::exists(*g_extractedAdb)) co_return std::optional<QString>(g_extractedAdb);
    try {
        const QDir target(QDir(Paths::instance().executableDir()).filePath(QStringLiteral("adb")));
        if (!QDir().mkpath(target.path())) throw std::runtime_error("cannot create " + target.path().toStdString());
        bool complete = true;
        for (const char* name : kBundledFiles) complete = complete && QFileInfo::exists(target.filePath(name));
        if (!complete) {
            for (const char* name : kBundledFiles) {
                QFile source(_options.assetPrefix + name);
                if (!source.open(QIODevice::ReadOnly))
                    throw std::runtime_error(("cannot read asset " + source.fileName() + ": " + source.errorString()).toStdString());
                // Written under a temporary name and renamed, so a broken run
                // never leaves a half-written adb.exe that counts as present.
                QSaveFile out(target.filePath(name));
                if (!out.open(QIODevice::WriteOnly) || out.write(source.readAll()) < 0 || !out.commit())
                    throw std::runtime_error(("cannot write " + out.fileName() + ": " + out.errorString()).toStdString());
            }
        }
        g_extractedAdb = target.filePath(QStringLiteral("adb.exe"));
        co_return std::optional<QString>(g_extractedAdb);
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("Failed to extract bundled ADB: ") + errortext::what(e));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AdbClient::run(QStringList arguments, std::optional<QString> serial) {
    const RunOutcome outcome = co_await runOutcome(std::move(arguments), std::move(serial));
    co_return std::optional<QString>(outcome.output);
}

QCoro::Task<AdbClient::RunOutcome> AdbClient::runOutcome(QStringList arguments, std::optional<QString> serial) {
    QPointer<AdbClient> self(this);
    QString adb;
    try {
        adb = co_await adbPath();
        if (serial) arguments = QStringList{QStringLiteral("-s"), *serial} + arguments;
        const ProcessResult result = co_await process::run(adb, arguments, _options.runTimeout, std::nullopt, _options.outputCap);
        if (result.timedOut) co_return RunOutcome{std::nullopt, true};
        if (result.exitStatus != QProcess::NormalExit || result.exitCode != 0) co_return RunOutcome{};
        // Half an answer reads as a whole one (a device list, a figure): none.
        if (result.outputCut) {
            SimpleLogger::error(QStringLiteral("[AdbClient] adb 输出超过 ") + QString::number(_options.outputCap) +
                                QStringLiteral(" 字节，不予读取: ") + arguments.join(QLatin1Char(' ')));
            co_return RunOutcome{};
        }
        co_return RunOutcome{QString::fromUtf8(result.standardOutput), false};
    } catch (const ProcessError& e) {
        // Without this line a broken adb looks like a PC with no vehicle
        // attached; once per path, as the scanner asks every 3 s.
        if (self && !_unusableReported.contains(adb)) {
            _unusableReported.insert(adb);
            SimpleLogger::error(QStringLiteral("[AdbClient] 无法运行 adb: ") + errortext::what(e));
        }
        co_return RunOutcome{};
    } catch (...) {
        co_return RunOutcome{};
    }
}

QCoro::Task<std::optional<QString>> AdbClient::shell(QString command, std::optional<QString> serial) {
    QStringList arguments{QStringLiteral("shell"), command};
    co_return co_await run(arguments, serial);
}

QCoro::Task<std::optional<QString>> AdbClient::run(QStringList arguments, DeviceInstance target) {
    const QStringList option = target.adbOption();
    if (option.isEmpty()) co_return std::nullopt;
    co_return co_await run(option + arguments);
}

QCoro::Task<std::optional<QString>> AdbClient::shell(QString command, DeviceInstance target) {
    QStringList arguments{QStringLiteral("shell"), command};
    co_return co_await run(arguments, std::move(target));
}

QCoro::Task<QList<AdbDevice>> AdbClient::listDevices() {
    const std::optional<QList<AdbDevice>> devices = co_await readDeviceList();
    co_return devices.value_or(QList<AdbDevice>{});
}

QCoro::Task<std::optional<QList<AdbDevice>>> AdbClient::readDeviceList() {
    QStringList arguments{QStringLiteral("devices"), QStringLiteral("-l")};
    const RunOutcome outcome = co_await runOutcome(std::move(arguments), std::nullopt);
    if (outcome.timedOut) co_return std::nullopt;
    if (!outcome.output) co_return QList<AdbDevice>{};
    co_return parseDeviceList(*outcome.output);
}

QCoro::Task<bool> AdbClient::isDeviceOnline(QString serial) {
    const QList<AdbDevice> devices = co_await listDevices();
    co_return VehicleTarget::present(devices, serial, VehicleTarget::Presence::online);
}

QCoro::Task<SystemInfo> AdbClient::getSystemInfo(DeviceInstance vehicle, std::stop_token stop) {
    QPointer<AdbClient> self(this);
    const std::optional<QString> meminfo = co_await shell(QStringLiteral("cat /proc/meminfo"), vehicle);
    if (!self || stop.stop_requested()) co_return SystemInfo{};
    const std::optional<QString> top = co_await shell(QStringLiteral("top -n 1 -b | head -n 5"), vehicle);
    co_return parseSystemInfo(meminfo, top);
}

QCoro::Task<AdbShellResult> AdbClient::shellEnhanced(QString command, ShellCheck check, std::optional<QString> serial,
                                                     std::chrono::milliseconds timeout, QStringList watchFor) {
    std::optional<DeviceInstance> target;
    if (serial && !serial->isEmpty()) target = DeviceInstance{*serial, std::nullopt};
    co_return co_await shellEnhancedOn(std::move(command), check, std::move(target), timeout, std::move(watchFor));
}

QCoro::Task<bool> AdbClient::stillListed(std::optional<DeviceInstance> target) {
    const QList<AdbDevice> now = co_await listDevices();
    co_return target ? VehicleTarget::present(now, *target, VehicleTarget::Presence::online) : !now.isEmpty();
}

namespace {

// Both streams go into one buffer in the order they arrive. Invalid UTF-8
// is decoded with replacement characters rather than ending the call.
// Both streams share one cap: what follows it is dropped and said in the
// log. The watched texts are looked for in everything, before the cap.
struct ShellCollector {
    ShellCollector(qsizetype capBytes, const QStringList& watchFor)
        : cap(capBytes), outMarkers(watchFor), errMarkers(watchFor) {}
    QString output;
    OutputCap cap;
    QStringDecoder outDecoder{QStringDecoder::Utf8};
    QStringDecoder errDecoder{QStringDecoder::Utf8};
    StreamMarkers outMarkers;
    StreamMarkers errMarkers;
    bool warned = false;
    void take(process::Stream stream, const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        const bool out = stream == process::Stream::out;
        (out ? outMarkers : errMarkers).feed(bytes);
        QByteArray kept;
        if (cap.admit(kept, bytes))
            SimpleLogger::warn(QStringLiteral("[AdbClient] shellEnhanced 输出超过 ") + QString::number(cap.limit()) +
                               QStringLiteral(" 字节，超出部分已丢弃"));
        if (kept.isEmpty()) return;
        QStringDecoder& decoder = out ? outDecoder : errDecoder;
        output += decoder.decode(kept);
        if (decoder.hasError() && !warned) {
            warned = true;
            SimpleLogger::warn(QStringLiteral("[AdbClient] shellEnhanced 输出含非法 UTF-8，已替换为替换字符"));
        }
    }
    // The watched texts seen in either stream, in the order asked for.
    QStringList seen(const QStringList& watchFor) const {
        QStringList found;
        const QStringList out = outMarkers.seen();
        const QStringList err = errMarkers.seen();
        for (const QString& m : watchFor)
            if ((out.contains(m) || err.contains(m)) && !found.contains(m)) found.append(m);
        return found;
    }
};

} // namespace

QCoro::Task<AdbShellResult> AdbClient::shellEnhancedOn(QString command, ShellCheck check,
                                                       std::optional<DeviceInstance> target,
                                                       std::chrono::milliseconds timeout, QStringList watchFor) {
    const QString adb = co_await adbPath();
    const QList<AdbDevice> devices = co_await listDevices();
    QStringList visible;
    for (const AdbDevice& d : devices) visible.append(d.serial);
    const bool matches = target && VehicleTarget::present(devices, *target, VehicleTarget::Presence::listed);
    // A command for one vehicle goes to that vehicle or nowhere: without a
    // device option adb hands it to whatever single device is attached.
    const bool useSerial = target.has_value();

    QStringList arguments;
    if (useSerial) arguments << target->adbOption();
    arguments << QStringLiteral("shell") << command;
    const QString flags = "  (useSerial=" + boolText(useSerial) + ", snMatchesAdb=" + boolText(matches) + ", visible=[" +
                          visible.join(QStringLiteral(", ")) + "])";
    AdbShellResult result;
    if (useSerial && (!matches || !target->addressable())) {
        SimpleLogger::warn(QStringLiteral("[AdbClient] shellEnhanced 目标设备未列出，按设备丢失处理，未执行: ") +
                           arguments.join(QLatin1Char(' ')) + flags);
        result.deviceLost = true;
        co_return result;
    }
    SimpleLogger::info(QStringLiteral("[AdbClient] shellEnhanced exec: ") + arguments.join(QLatin1Char(' ')) + flags);

    auto collector = std::make_shared<ShellCollector>(_options.outputCap, watchFor);
    process::RunOptions options;
    options.limit = timeout;
    options.owner = this;
    options.checkEvery = _options.exitPoll;
    options.onOutput = [collector](process::Stream stream, const QByteArray& bytes) { collector->take(stream, bytes); };
    if (check == ShellCheck::device) options.keepGoing = [this, target] { return stillListed(target); };
    result.child = co_await process::run(adb, arguments, std::move(options));
    result.child.outputCut = collector->cap.hit();
    result.deviceLost = result.child.stopped;
    result.output = collector->output;
    result.markers = collector->seen(watchFor);
    co_return result;
}

QCoro::Task<DeviceInstance> AdbClient::authenticate(QString serial, QString code, std::stop_token stop) {
    AdbAuthenticator authenticator(*this);
    co_return co_await authenticator.authenticate(std::move(serial), std::move(code), stop);
}
