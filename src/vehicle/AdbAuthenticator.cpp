#include "vehicle/AdbAuthenticator.h"
#include "core/ErrorText.h"

#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"
#include "vehicle/AdbClient.h"

#include "vehicle/ProcessRunner.h"
#include "vehicle/VehicleTarget.h"

#include <QRegularExpression>
#include <QStringDecoder>

using namespace std::chrono_literals;

namespace {

const QString kMask = QStringLiteral("******");

using VehicleTarget::namesVehicle;

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw AdbAuthCancelled();
}

// One adb command of its own; a stop kills it and ends the authentication.
QCoro::Task<ProcessResult> runOrThrow(QString program, QStringList args, process::RunOptions options) {
    ProcessResult result;
    try {
        result = co_await process::run(program, args, options);
    } catch (const ProcessError& e) { throw AdbAuthError(QStringLiteral("无法启动 adb: ") + errortext::what(e)); }
    throwIfStopped(options.stop);
    co_return result;
}

// One short adb command, standard input closed at once.
QCoro::Task<ProcessResult> runChild(QString program, QStringList args, std::chrono::milliseconds limit,
                                    std::stop_token stop) {
    process::RunOptions options;
    options.limit = limit;
    options.stop = stop;
    co_return co_await runOrThrow(std::move(program), std::move(args), std::move(options));
}

// The device option followed by blank-separated words; built outside the
// coroutines, whose frames g++ 12 cannot give braced lists of texts.
QStringList withArgs(QStringList option, const char* words) {
    return option + QString::fromLatin1(words).split(QLatin1Char(' '));
}

std::optional<QString> decodeStrict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString quoteDevices(const QList<AdbDevice>& candidates) {
    QStringList parts;
    for (const auto& d : candidates)
        parts << d.serial + QStringLiteral("(tid:") +
                     (d.transportId ? QString::number(*d.transportId) : QStringLiteral("null")) +
                     QStringLiteral(")");
    return parts.join(QStringLiteral(", "));
}

} // namespace

AdbAuthenticator::AdbAuthenticator(AdbClient& adb, AdbAuthTimings timings, LoginIdentity login)
    : _adb(adb), _timings(timings), _login(std::move(login)) {}

std::optional<quint64> AdbAuthenticator::currentLogin() {
    if (authProvider().state().status != AuthStatus::loggedIn) return std::nullopt;
    return authService().sessionGeneration();
}

bool AdbAuthenticator::unlockedByThisLogin(const DeviceInstance& vehicle) const {
    const std::optional<quint64> login = _login ? _login() : std::nullopt;
    const QString key = vehicle.toString();
    // A vehicle whose serial adb cannot read is never spared: its connection
    // may be told apart, the vehicle behind it not.
    return login && namesVehicle(vehicle.serial) && _unlocked.contains(key) && _unlocked.value(key) == *login;
}

void AdbAuthenticator::remember(const DeviceInstance& vehicle, bool unlocked) {
    const std::optional<quint64> login = _login ? _login() : std::nullopt;
    if (unlocked && login && namesVehicle(vehicle.serial))
        _unlocked.insert(vehicle.toString(), *login);
    else
        _unlocked.remove(vehicle.toString());
}

AdbAuthenticator::Target AdbAuthenticator::chooseTarget(const QList<AdbDevice>& devices, const DeviceInstance& wanted) {
    using VehicleTarget::Outcome;
    const bool named = wanted.transportId || namesVehicle(wanted.serial);
    const VehicleTarget::Choice choice = VehicleTarget::choose(
        devices, {wanted.serial, wanted.transportId ? std::optional(wanted) : std::nullopt},
        VehicleTarget::Policy::authentication);
    if (choice.target && !choice.target->addressable())
        // "?" without a transport id: no option would name it, and without
        // one adb hands the code to whatever single device is attached.
        throw AdbAuthError(QStringLiteral("设备 ? 没有 transport_id，无法定位，未发送认证"));
    switch (choice.outcome) {
    case Outcome::instance:
    case Outcome::exact:
        return *choice.target;
    case Outcome::fuzzy:
        SimpleLogger::info(QStringLiteral("[ADB] 业务SN ") + wanted.serial + QStringLiteral(" 模糊匹配为: ") +
                           choice.target->serial);
        return *choice.target;
    case Outcome::onlyVehicle:
        SimpleLogger::info(QStringLiteral("[ADB] 使用唯一 ZUV 设备: ") + choice.target->serial + QStringLiteral(" (tid:") +
                           (choice.target->transportId ? QString::number(*choice.target->transportId)
                                                       : QStringLiteral("null")) +
                           QStringLiteral(")"));
        return *choice.target;
    case Outcome::several:
        throw AdbAuthError(QStringLiteral("检测到多台 ZUV 设备 (") + quoteDevices(choice.candidates) +
                           QStringLiteral(")，无法确定目标，请仅连接一台设备后重试"));
    case Outcome::notVehicle:
        // Another device's adb daemon must never receive the vehicle's code.
        if (!named)
            throw AdbAuthError(QStringLiteral("未检测到 ZUV 设备：已连接的 adb 设备均不是车辆，请连接车辆后重试"));
        break;
    case Outcome::replaced:
        SimpleLogger::info(QStringLiteral("[ADB] 设备 ") + wanted.toString() + QStringLiteral(" 已重新连接为 ") +
                           choice.target->toString() + QStringLiteral("，不是检查过的连接，不发送认证"));
        throw AdbAuthVehicleGone(wanted.serial);
    case Outcome::gone:
        break;
    }
    if (!named) {
        // Nothing listed yet (still enumerating): never "no device option".
        SimpleLogger::info(QStringLiteral("[ADB] 未发现 ZUV 设备，不以无 -s 模式继续（设备可能正在枚举），未发送认证"));
        throw AdbAuthVehicleGone(wanted.serial);
    }
    // The vehicle meant has gone (unplugged, swapped, not yet listed): the
    // code is its own, and whichever device is there now must not receive it.
    SimpleLogger::info(QStringLiteral("[ADB] 设备 ") + wanted.serial + QStringLiteral(" 不在设备列表中，不发送认证"));
    throw AdbAuthVehicleGone(wanted.serial);
}

QStringList AdbAuthenticator::deviceOption(const Target& target) {
    if (target.transportId)
        SimpleLogger::info(QStringLiteral("[ADB] 使用 transport_id: ") + QString::number(*target.transportId) +
                           QStringLiteral(" 定位设备 (serial=") + target.serial + QStringLiteral(")"));
    return target.adbOption();
}

QString AdbAuthenticator::masked(QString text, const QString& code) {
    for (const QString& secret : {code, code.trimmed()}) {
        if (!secret.isEmpty()) text.replace(secret, kMask, Qt::CaseInsensitive);
    }
    return text;
}

// Its own child with its own limit; at the limit the list is empty.
QCoro::Task<QList<AdbDevice>> AdbAuthenticator::listDevices(QString adb, std::stop_token stop) {
    const ProcessResult listed = co_await runChild(adb, withArgs({}, "devices -l"), _timings.deviceList, stop);
    if (listed.endCode() != 0) co_return QList<AdbDevice>{};
    co_return AdbClient::parseDeviceList(QString::fromUtf8(listed.standardOutput));
}

QCoro::Task<AdbAuthenticator::Target> AdbAuthenticator::rebuildTarget(QString adb, Target previous,
                                                                      std::stop_token stop) {
    // A restarted server numbers its transports anew: the vehicle is found
    // again by its serial (by nothing, for "?"). Left while the server
    // restarted: the code is not sent to whatever took its place.
    const QList<AdbDevice> devices = co_await listDevices(adb, stop);
    const DeviceInstance bySerial{previous.serial, std::nullopt};
    co_return chooseTarget(devices, bySerial);
}

QCoro::Task<void> AdbAuthenticator::throwIfLeft(QString adb, Target target, std::stop_token stop) {
    if (!namesVehicle(target.serial)) co_return;
    const QList<AdbDevice> devices = co_await listDevices(adb, stop);
    throwIfStopped(stop);
    if (VehicleTarget::present(devices, target, VehicleTarget::Presence::listed)) co_return;
    SimpleLogger::info(QStringLiteral("[ADB] 设备 ") + target.serial + QStringLiteral(" 已离开设备列表"));
    throw AdbAuthVehicleGone(target.serial, true);
}

QCoro::Task<DeviceInstance> AdbAuthenticator::authenticate(QString serial, QString code, std::stop_token stop) {
    DeviceInstance vehicle{serial, std::nullopt};
    co_return co_await authenticate(std::move(vehicle), std::move(code), stop);
}

QCoro::Task<DeviceInstance> AdbAuthenticator::authenticate(DeviceInstance vehicle, QString code, std::stop_token stop) {
    const QString adb = co_await _adb.adbPath();
    throwIfStopped(stop);
    const QList<AdbDevice> devices = co_await listDevices(adb, stop);

    Target target = chooseTarget(devices, vehicle);
    QStringList option = deviceOption(target);
    const QString checkSerial = target.serial;

    SimpleLogger::info(QStringLiteral("[ADB] 探测设备端认证程序..."));
    const ProcessResult probe = co_await runChild(adb, withArgs(option, "shell echo __probe__"), _timings.probe, stop);
    // A probe that ran out of its limit proves nothing, whatever it wrote.
    if (!probe.timedOut && QString::fromUtf8(probe.standardOutput).contains(QLatin1String("__probe__"))) {
        if (unlockedByThisLogin(target)) {
            SimpleLogger::info(QStringLiteral("[ADB] 已认证，跳过认证流程"));
            co_return Target(target);
        }
        // Unlocked by an earlier login or by someone else: the dealer signed
        // in now has not shown that this vehicle is theirs.
        SimpleLogger::info(QStringLiteral("[ADB] 设备已可执行命令，但不是本次登录认证的，仍执行认证"));
    }

    const ProcessResult listed = co_await runChild(adb, withArgs({}, "devices"), _timings.devices, stop);
    // A list that ran out of its limit is no list.
    const QString listing = listed.timedOut ? QString() : QString::fromUtf8(listed.standardOutput);
    // The list read after the probe: a vehicle that left meanwhile is not
    // sent its code (a list that could not be read proves nothing).
    if (namesVehicle(target.serial) && listed.endCode() == 0) {
        // This listing names no transports: the serial is all it can tell.
        const QList<AdbDevice> now = AdbClient::parseDeviceList(listing);
        if (!VehicleTarget::present(now, target.serial, VehicleTarget::Presence::listed)) {
            SimpleLogger::info(QStringLiteral("[ADB] 设备 ") + target.serial + QStringLiteral(" 已离开设备列表"));
            throw AdbAuthVehicleGone(target.serial);
        }
    }
    const bool unauthorized = !namesVehicle(checkSerial) ? listing.contains(QLatin1String("unauthorized"))
                                                         : listing.contains(checkSerial + QStringLiteral("\tunauthorized"));
    if (unauthorized) {
        SimpleLogger::info(QStringLiteral("[ADB] 设备处于 unauthorized，kill-server 清除认证缓存..."));
        co_await runChild(adb, withArgs({}, "kill-server"), _timings.killServer, stop);
        co_await sleepUnlessStopped(_timings.afterKill, stop);
        throwIfStopped(stop);
        co_await runChild(adb, withArgs({}, "start-server"), _timings.startServer, stop);
        co_await sleepUnlessStopped(_timings.afterStart, stop);
        throwIfStopped(stop);
        SimpleLogger::info(QStringLiteral("[ADB] adb server 重启完成"));
        target = co_await rebuildTarget(adb, target, stop);
        throwIfStopped(stop);
        option = deviceOption(target);
    } else {
        SimpleLogger::info(QStringLiteral("[ADB] 设备未处于 unauthorized，跳过 kill-server，直接认证"));
    }

    SimpleLogger::info(QStringLiteral("[ADB] 执行认证: adb shell auth"));
    process::RunOptions answer;
    answer.stdinData = (code + QLatin1Char('\n')).toUtf8();
    answer.stdinDelay = _timings.codeDelay;
    answer.limit = _timings.authAnswer;
    answer.stop = stop;
    const ProcessResult auth = co_await runOrThrow(adb, withArgs(option, "shell auth"), std::move(answer));
    if (auth.timedOut) {
        co_await throwIfLeft(adb, target, stop);
        throw AdbAuthError(QStringLiteral("Auth timeout: 设备未响应，请检查 USB 连接"));
    }

    const auto outText = decodeStrict(auth.standardOutput);
    const auto errText = decodeStrict(auth.standardError);
    if (!outText || !errText) {
        co_await throwIfLeft(adb, target, stop);
        throw AdbAuthError(QStringLiteral("Auth 结果未知，请重试\n输出: （输出不是有效的 UTF-8）"));
    }
    const QString out = outText->trimmed();
    const QString err = errText->trimmed();
    const int exitCode = auth.endCode();
    const QString shownOut = masked(out, code);
    const QString shownErr = masked(err, code);
    SimpleLogger::info(QStringLiteral("[ADB] Auth 退出码: ") + QString::number(exitCode) +
                       QStringLiteral(", stdout: \"") + SimpleLogger::excerpt(shownOut) + QStringLiteral("\""));
    if (!err.isEmpty()) SimpleLogger::warn(QStringLiteral("[ADB] Auth stderr: \"") + SimpleLogger::excerpt(shownErr) + QStringLiteral("\""));

    const Verdict verdict = classify(out, err);
    // An answer that is not the vehicle's own verdict (adb's "error: closed",
    // "no device", "offline") may be its leave: then nothing was refused.
    if (verdict == Verdict::Unknown || verdict == Verdict::Offline) co_await throwIfLeft(adb, target, stop);
    remember(target, verdict == Verdict::Success || verdict == Verdict::NoAuthProgram);
    switch (verdict) {
    case Verdict::NoAuthProgram:
        SimpleLogger::warn(QStringLiteral("[ADB] 设备端未找到 auth 命令，跳过认证。"));
        co_return Target(target);
    case Verdict::TooManyFailures:
        throw AdbAuthError(QStringLiteral("AUTH_TOO_MANY_FAILURES: ") + shownOut);
    case Verdict::Locked:
        throw AdbAuthError(QStringLiteral("设备已锁定: ") + shownOut);
    case Verdict::WrongCode:
        throw AdbAuthError(QStringLiteral("SN 不正确，认证失败"));
    case Verdict::Offline:
        throw AdbAuthError(QStringLiteral("AUTH_DEVICE_OFFLINE: ") + shownErr);
    case Verdict::Success:
        co_return Target(target);
    case Verdict::Unknown:
        break;
    }
    throw AdbAuthError(QStringLiteral("Auth 结果未知，请重试\n输出: ") + shownOut);
}

AdbAuthenticator& adbAuthenticator() {
    return ProviderScope::current().obtain<AdbAuthenticator>(
        QStringLiteral("adbAuthenticator"), [] { return std::make_unique<AdbAuthenticator>(AdbClient::instance()); });
}
