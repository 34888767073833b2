/*
 * Drives one vehicle link from authentication to a shell session and tears it down again.
 * connect() supersedes whatever attempt is running, takes a new attempt number and awaits run(),
 * which authenticates, forwards the port, probes the dealer service, collects the vehicle's facts,
 * settles the Bluetooth question and opens the shell, moving the state along. After an await,
 * run() must check that its attempt is still current, because disconnect(), checkListed() or
 * another connect() may have changed the shared members meanwhile. Without the dealer service the
 * link can still complete, in the shellOnly state.
 */
#include "vehicle/ConnectionNotifier.h"

#include "core/ErrorText.h"
#include "cloud/ZuvApi.h"
#include "core/Json.h"
#include "core/LimitTimer.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"
#include "vehicle/AdbAuthenticator.h"
#include "vehicle/AdbClient.h"
#include "vehicle/DealerClient.h"
#include "vehicle/ShellSession.h"
#include "vehicle/VehicleFacts.h"
#include "vehicle/VehicleTarget.h"
#include "core/VehicleSession.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

// The two keys must stay the ones parseOsRelease() looks for.
const QString kOsReleaseCommand = QStringLiteral("grep -E \"^ZUV_MODEL=|^SYSTEM_VERSION=\" /etc/os-release");

bool nonEmpty(const std::optional<QString>& s) { return s && !s->isEmpty(); }

std::optional<QString> noneIfEmpty(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

// The first address is the local end and the second the vehicle's end of the forward.
QStringList forwardArguments() {
    return {QStringLiteral("forward"), QStringLiteral("tcp:55556"), QStringLiteral("tcp:55556")};
}

// The next status push within limit (one that came before the call does not
// count); none at the limit or once stop is requested.
QCoro::Task<std::optional<VehicleStatus>> nextStatusPush(DealerClient& dealer, std::chrono::milliseconds limit,
                                                         std::stop_token stop) {
    std::optional<VehicleStatus> pushed;
    LimitTimer timer;
    // The timer is also the receiver, so the connection ends with it and the lambda cannot touch
    // these locals after the coroutine has finished. Only the first push is kept.
    QObject::connect(&dealer, &DealerClient::statusStream, &timer, [&pushed, &timer](const VehicleStatus& s) {
        if (pushed) return;
        pushed = s;
        timer.expireSoon();
    });
    timer.start(limit);
    // If stop was already requested, the callback runs right here in the constructor, before the
    // wait below has begun. Push, limit and stop all end that wait through the same signal.
    std::stop_callback onStop(stop, [&timer] { timer.expireSoon(); });
    co_await qCoro(&timer, &LimitTimer::expired);
    co_return pushed;
}

} // namespace

ConnectionNotifier::ConnectionNotifier(Services services, ConnectionTimings timings)
    : StateNotifier<DeviceTcpState>(DeviceTcpState::disconnected), _s(services), _timings(timings) {
    QObject::connect(&_s.dealer, &DealerClient::connectionStream, this, [this](bool connected) {
        // A link this notifier closed (a disconnect, a re-authentication, a
        // failed step) is no drop.
        if (connected || _closingDealer) return;
        if (state() == DeviceTcpState::connected) {
            SimpleLogger::warn(
                QStringLiteral("[Connection] DealerClient 运行中断开（通常为 USB 拔出），等待设备扫描确认后断开"));
        }
        // Emitted whatever the state is, so a drop in the middle of an attempt is reported too.
        // The state itself is left untouched here.
        emit _unaskedDrops.changed();
    });
}

// Stops a running attempt and closes the dealer link and the shell while the members still exist.
// A run() that resumes later finds its guarded pointer empty and returns.
ConnectionNotifier::~ConnectionNotifier() { disconnect(); }

// The codes are searched for inside the exception's text, so they may have other words around
// them. The first test wins if both appear, and any other text counts as a plain refusal.
QString ConnectionNotifier::failureReason(const QString& failureText) {
    if (failureText.contains(QLatin1String("AUTH_TOO_MANY_FAILURES"))) return QStringLiteral("too_many_failures");
    if (failureText.contains(QLatin1String("AUTH_DEVICE_OFFLINE"))) return QStringLiteral("device_offline");
    return QStringLiteral("auth_failed");
}

// Returns the model first and the version second, the order run() unpacks them in. Lines without
// "=" are skipped, a missing key leaves its text empty, and of repeated keys the last non-empty
// value wins.
std::pair<QString, QString> ConnectionNotifier::parseOsRelease(const QString& output) {
    QString model;
    QString version;
    for (const QString& rawLine : output.split(QLatin1Char('\n'))) {
        const QStringList parts = rawLine.trimmed().split(QLatin1Char('='));
        if (parts.size() < 2) continue;
        const QString key = parts.first().trimmed();
        // Only the first "=" separates key and value: SYSTEM_VERSION="1.2=b" is split into three
        // parts, and the last two are joined again to give 1.2=b once the quotes are removed.
        QString value = parts.mid(1).join(QLatin1Char('=')).trimmed();
        value.remove(QLatin1Char('"'));
        if (key == QLatin1String("ZUV_MODEL") && !value.isEmpty()) model = value;
        if (key == QLatin1String("SYSTEM_VERSION") && !value.isEmpty()) version = value;
    }
    return {model, version};
}

// The flag is up only during the call, so a link-down signal emitted inside it is recognised as
// our own closing and not reported as a drop.
void ConnectionNotifier::closeDealer() {
    _closingDealer = true;
    _s.dealer.disconnect();
    _closingDealer = false;
}

// True tells the caller to return at once: the notifier is gone, a newer attempt runs, or the
// vehicle has left the list, in which case endAsLeave() has already set the final state. False
// means the failed step had another cause and the attempt may go on.
QCoro::Task<bool> ConnectionNotifier::leftOrOvertaken(QString serial, quint64 attempt) {
    QPointer<ConnectionNotifier> self(this);
    // "?" and the empty text name nothing to look for.
    if (!VehicleTarget::namesVehicle(serial)) co_return false;
    const QList<AdbDevice> devices = co_await _s.adb.listDevices();
    if (!self || overtaken(attempt)) co_return true;
    if (VehicleTarget::present(devices, serial, VehicleTarget::Presence::listed)) co_return false;
    endAsLeave(serial);
    co_return true;
}

// Clears the link like endLink() but leaves the attempt number alone, so the calling run() has to
// return right after it. The serial is noted before the state changes, so that whoever reacts to
// disconnected can already tell a leave from a requested end.
void ConnectionNotifier::endAsLeave(const QString& serial) {
    SimpleLogger::info(QStringLiteral("[Connection] 设备 ") + serial + QStringLiteral(" 已不在设备列表中，取消连接"));
    closeDealer();
    closeShell();
    _serial.reset();
    _instance.reset();
    _s.session.reset();
    _leftDuringAttempt = serial;
    _s.authFailureReason.set(std::nullopt);
    setState(DeviceTcpState::disconnected);
}

void ConnectionNotifier::closeShell() {
    // The member is emptied before close() is called, so a repeated call finds nothing left to
    // close.
    if (auto shell = std::exchange(_shell, nullptr)) shell->close();
}

// Names no transport id, so a link that is already up is matched by serial alone and the call
// returns without doing anything.
QCoro::Task<void> ConnectionNotifier::connect(QString serial, QString code, ConfirmBleTakeover confirmBleTakeover,
                                              OnDeviceInfo onDeviceInfo, std::optional<QString> expectedSn) {
    DeviceInstance vehicle{serial, std::nullopt};
    co_await connect(std::move(vehicle), std::move(code), std::move(confirmBleTakeover), std::move(onDeviceInfo),
                     std::move(expectedSn));
}

QCoro::Task<void> ConnectionNotifier::connect(DeviceInstance vehicle, QString code,
                                              ConfirmBleTakeover confirmBleTakeover, OnDeviceInfo onDeviceInfo,
                                              std::optional<QString> expectedSn) {
    const bool up = isLinkUp(state());
    // The same vehicle: the same serial, and the same connection when the caller names one.
    if (up && _serial == vehicle.serial && (!vehicle.transportId || _instance == vehicle)) co_return;
    // Wakes the waits of the previous attempt. A stop source cannot be reset once stopped, so the
    // new attempt needs a fresh one; tokens already handed out stay tied to the old source.
    _stop.request_stop();
    _stop = std::stop_source();
    _leftDuringAttempt.reset();
    _returnedAs.reset();
    // If attempt 3 is suspended when this call takes number 4, attempt 3 finds itself overtaken on
    // resuming and returns without writing.
    const quint64 attempt = ++_attempt;
    QPointer<ConnectionNotifier> self(this);
    try {
        co_await run(vehicle, code, std::move(confirmBleTakeover), std::move(onDeviceInfo), std::move(expectedSn),
                     attempt, _stop.get_token());
    } catch (const std::exception& e) {
        // An error from a superseded attempt is dropped, because closing the dealer and the shell
        // now would hit the link of the newer one.
        if (!self || overtaken(attempt)) co_return;
        SimpleLogger::error(QStringLiteral("[Connection] 连接流程异常"), errortext::what(e));
        closeDealer();
        closeShell();
        setState(DeviceTcpState::failed);
    } catch (...) {
        if (!self || overtaken(attempt)) co_return;
        SimpleLogger::error(QStringLiteral("[Connection] 连接流程异常"), QStringLiteral("unknown error"));
        closeDealer();
        closeShell();
        setState(DeviceTcpState::failed);
    }
}

// The state goes from authenticating to connecting and then to connected or shellOnly. A refused
// code, a mismatching SN or a declined takeover ends in unauthorized, a vehicle that left in
// disconnected. Exceptions not handled here reach connect(), which sets failed. The arguments are
// taken by value because they must outlive the suspensions.
QCoro::Task<void> ConnectionNotifier::run(DeviceInstance vehicle, QString code, ConfirmBleTakeover confirmBleTakeover,
                                          OnDeviceInfo onDeviceInfo, std::optional<QString> expectedSn,
                                          quint64 attempt, std::stop_token stop) {
    QPointer<ConnectionNotifier> self(this);
    // The pointer has to be tested first, since overtaken() may only be called on a living object.
    // Once this is true the members belong to someone else, so the steps below return without
    // cleaning them up.
    auto gone = [&] { return !self || overtaken(attempt); };

    const QString serial = vehicle.serial;
    _serial = serial;
    _instance.reset();
    setState(DeviceTcpState::authenticating);
    SimpleLogger::info(QStringLiteral("[Connection] 开始认证: ") + serial);

    DeviceInstance linked;
    try {
        linked = co_await _s.authenticator.authenticate(vehicle, code, stop);
    } catch (const AdbAuthVehicleGone& e) {
        if (gone()) co_return;
        // Not a refusal: the vehicle left before its code was taken.
        endAsLeave(serial);
        co_return;
    } catch (const std::exception& e) {
        if (gone()) co_return;
        SimpleLogger::error(QStringLiteral("[Connection] 认证失败"), errortext::what(e));
        // The reason is set before the state, so whoever reacts to unauthorized can already read
        // it.
        _s.authFailureReason.set(failureReason(errortext::what(e)));
        setState(DeviceTcpState::unauthorized);
        co_return;
    }
    if (gone()) co_return;
    // Later commands go to the connection the authenticator returned, not to the caller's value,
    // which may lack a transport id. checkListed() also needs this member and does nothing while
    // it is empty.
    _instance = linked;
    _s.authFailureReason.set(std::nullopt);
    SimpleLogger::info(QStringLiteral("[Connection] 认证成功"));

    setState(DeviceTcpState::connecting);
    SimpleLogger::info(QStringLiteral("[Connection] 建立端口转发 55556 -> 55556"));
    const std::optional<QString> forwarded = co_await _s.adb.run(forwardArguments(), linked);
    if (gone()) co_return;

    // Becomes true only after both the connect and the probe have succeeded. It then decides where
    // the facts come from, whether Bluetooth is checked and which state ends the attempt.
    bool withDealer = false;
    if (!forwarded) {
        if (co_await leftOrOvertaken(serial, attempt)) co_return;
        // Without our forward, port 55556 may belong to some other local program.
        SimpleLogger::warn(QStringLiteral("[Connection] dealer 服务不可用（可能是老固件）: 端口转发失败"));
        closeDealer();
    } else {
        SimpleLogger::info(QStringLiteral("[Connection] 连接 TCP 127.0.0.1:55556"));
        // Carries the failure out of the handler, because C++ does not allow co_await inside a
        // catch block and the check for a vehicle that left has to await.
        std::optional<QString> dealerFailure;
        try {
            co_await _s.dealer.connect();
            if (gone()) co_return;
            // adb itself accepts connections on a forwarded local port, so a successful connect
            // does not show that a service answers on the vehicle. The reply's content is not
            // looked at; that it arrives is enough.
            co_await _s.dealer.request(QStringLiteral("get_speed"), Json::object(), _timings.dealerProbe);
            if (gone()) co_return;
            SimpleLogger::info(QStringLiteral("[Connection] dealer 服务连接成功"));
            withDealer = true;
        } catch (const std::exception& e) {
            if (gone()) co_return;
            dealerFailure = errortext::what(e);
        }
        if (dealerFailure) {
            // A step that failed because the vehicle left ends as its leave.
            if (co_await leftOrOvertaken(serial, attempt)) co_return;
            SimpleLogger::warn(QStringLiteral("[Connection] dealer 服务不可用（可能是老固件）: ") + *dealerFailure);
            // The connect may have succeeded and only the probe failed, so the link is closed
            // before going on without the dealer.
            closeDealer();
        }
    }

    VehicleFacts v;
    // These names are references into v, so whatever fills v shows up in them, and writing to one
    // changes v.
    QString &sn = v.sn, &model = v.model, &version = v.version, &romv = v.romv, &dfid = v.dfid, &dhid = v.dhid,
            &region = v.region, &lang = v.lang, &cdata = v.cdata;
    if (withDealer) {
        SimpleLogger::info(QStringLiteral("[Connection] 获取设备基础信息..."));
        // Neither of the two queries is required. After an error or a non-zero code the attempt
        // goes on with the facts it has, which may be empty.
        try {
            const DealerResponse info =
                co_await _s.dealer.request(QStringLiteral("get_device_info"), Json::object(), _timings.deviceInfo);
            if (gone()) co_return;
            if (info.code == 0) {
                v.readDeviceInfo(info.data);
                SimpleLogger::info(QStringLiteral("[Connection] 设备信息: SN=") + sn + QStringLiteral(", model=") +
                                   model + QStringLiteral(", ver=") + version + QStringLiteral(", romv=") + romv +
                                   QStringLiteral(", region=") + region + QStringLiteral(", lang=") + lang +
                                   QStringLiteral(", dfid=") + dfid + QStringLiteral(", dhid=") + dhid);
            }
        } catch (const std::exception& e) {
            if (gone()) co_return;
            SimpleLogger::warn(QStringLiteral("[Connection] 获取设备基础信息失败（可忽略）: ") + errortext::what(e));
        }

        SimpleLogger::info(QStringLiteral("[Connection] 获取车端公开信息（补充 region/romv 等）..."));
        try {
            const DealerResponse pub = co_await _s.dealer.request(QStringLiteral("get_public_device_info"),
                                                                  Json::object(), _timings.deviceInfo);
            if (gone()) co_return;
            if (pub.code == 0) {
                v.mergePublicInfo(pub.data);
                SimpleLogger::info(QStringLiteral("[Connection] 车端公开信息（补充后）: region=") + region +
                                   QStringLiteral(", romv=") + romv + QStringLiteral(", dfid=") + dfid +
                                   QStringLiteral(", dhid=") + dhid + QStringLiteral(", lang=") + lang);
            }
        } catch (const std::exception& e) {
            if (gone()) co_return;
            SimpleLogger::warn(QStringLiteral("[Connection] 获取车端公开信息失败（可忽略）: ") + errortext::what(e));
        }
    } else {
        SimpleLogger::info(QStringLiteral("[Connection] shellOnly 模式：尝试从 /etc/os-release 读取设备信息..."));
        try {
            const std::optional<QString> out = co_await _s.adb.shell(kOsReleaseCommand, linked);
            if (gone()) co_return;
            if (!out) {
                // No output may mean that the vehicle was unplugged. If it is still listed, empty
                // text is parsed instead, and model and version stay empty.
                if (co_await leftOrOvertaken(serial, attempt)) co_return;
            }
            std::tie(model, version) = parseOsRelease(out.value_or(QString()));
            SimpleLogger::info(QStringLiteral("[Connection] /etc/os-release 读取结果: model=") + model +
                               QStringLiteral(", version=") + version);
        } catch (const std::exception& e) {
            if (gone()) co_return;
            SimpleLogger::warn(QStringLiteral("[Connection] 读取 /etc/os-release 失败（可忽略）: ") +
                               errortext::what(e));
        }
        // No SN is read on this path, so the adb serial takes its place in the region query, the
        // last link and the identity handed on. The line stands after the try block so that it
        // also holds when the reading failed.
        sn = serial;
    }

    // The dealer service names the vehicle behind the forwarded port: it must
    // be the one whose code was sent, or nothing of it is handed on.
    if (withDealer && nonEmpty(expectedSn) && !sn.isEmpty() && sn != *expectedSn) {
        SimpleLogger::error(QStringLiteral("[Connection] 车端报告的 SN 与认证所用的车辆记录不一致，断开连接"),
                            QStringLiteral("SN=") + sn + QStringLiteral(", 记录=") + *expectedSn);
        // The comparison comes before the session update and onDeviceInfo, so neither receives
        // facts of a mismatching vehicle. It is skipped when either side has no SN.
        closeDealer();
        closeShell();
        _serial.reset();
        _instance.reset();
        _s.session.reset();
        _s.authFailureReason.set(QStringLiteral("auth_failed"));
        setState(DeviceTcpState::unauthorized);
        co_return;
    }

    if (!VehicleTarget::namesVehicle(sn)) {
        SimpleLogger::info(QStringLiteral("[Connection] devSn 为空或未知，跳过服务端 region 查询"));
    } else {
        SimpleLogger::info(QStringLiteral("[Connection] 从服务端获取 trevim_region (sn=") + sn + QStringLiteral(")..."));
        try {
            const std::optional<QString> cloudRegion = co_await _s.cloud.fetchTrevimRegion(sn);
            if (gone()) co_return;
            if (cloudRegion && !cloudRegion->isEmpty()) {
                SimpleLogger::info(QStringLiteral("[Connection] 服务端 region=") + *cloudRegion +
                                   QStringLiteral(" 覆盖本地 region=") + region);
                // The cloud's value wins over the vehicle's own. As region refers into v, the
                // session and the identity below both get the replaced value; an empty answer or a
                // failed query keeps the local one.
                region = *cloudRegion;
            } else {
                SimpleLogger::info(QStringLiteral("[Connection] 服务端未返回 trevim_region，保留本地 region=") + region);
            }
        } catch (const std::exception& e) {
            if (gone()) co_return;
            SimpleLogger::warn(QStringLiteral("[Connection] 获取服务端 trevim_region 失败，保留本地 region: ") +
                               errortext::what(e));
        }
    }

    // All seven arguments have the same type, so swapping two of them would still compile. Facts
    // that were not read are passed as none instead of as empty text.
    _s.session.update(noneIfEmpty(cdata), noneIfEmpty(dfid), noneIfEmpty(dhid), noneIfEmpty(lang), noneIfEmpty(model),
                      noneIfEmpty(region), noneIfEmpty(version));
    SimpleLogger::info(QStringLiteral("[Connection] 最终 region=") + _s.session.region().value_or(QStringLiteral("null")) +
                       QStringLiteral(" logBaseUrl=") + _s.session.logBaseUrl().value_or(QStringLiteral("null")) +
                       QStringLiteral(" isTestEnv=") +
                       (_s.session.isTestEnv() ? QStringLiteral("true") : QStringLiteral("false")));

    // Neither endLink() nor endAsLeave() clears this record, so it outlasts the link.
    if (_instance) _lastLink = LastLink{*_instance, sn};
    if (onDeviceInfo) onDeviceInfo(DeviceIdentity{sn, model, version, region});
    // Needed although nothing was awaited: the callback is the caller's code and may itself have
    // disconnected or started another attempt.
    if (gone()) co_return;

    if (withDealer) {
        const std::optional<VehicleStatus> push = co_await nextStatusPush(_s.dealer, _timings.statusPushWait, stop);
        if (gone()) co_return;
        // Without a push in time the vehicle counts as having no Bluetooth link, so nobody is
        // asked and the attempt goes on.
        bool bleConnected = false;
        if (push) {
            bleConnected = push->bleConnected;
            SimpleLogger::info(QStringLiteral("[Connection] BLE 状态: bleConnected=") +
                               (bleConnected ? QStringLiteral("true") : QStringLiteral("false")));
        } else {
            SimpleLogger::warn(QStringLiteral("[Connection] 等待 notify_status 超时，跳过 BLE 检测"));
        }
        if (bleConnected) {
            SimpleLogger::info(QStringLiteral("[Connection] 检测到 BLE 连接中，等待用户确认"));
            bool takeOver = false;
            // Without a callback the answer stays false, so an active Bluetooth link then ends the
            // attempt just as a refusal by the user does.
            if (confirmBleTakeover) takeOver = co_await confirmBleTakeover();
            if (gone()) co_return;
            if (!takeOver) {
                SimpleLogger::info(QStringLiteral("[Connection] 用户取消，断开 ADB 连接"));
                closeDealer();
                closeShell();
                _serial.reset();
                _instance.reset();
                _s.session.reset();
                // The failure reason was cleared after authentication and is not set again, which
                // distinguishes this unauthorized from that of a refused code.
                setState(DeviceTcpState::unauthorized);
                co_return;
            }
            try {
                co_await _s.dealer.request(QStringLiteral("disconnect_ble_connection"), Json::object(),
                                           _timings.bleCommand);
                if (gone()) co_return;
                SimpleLogger::info(QStringLiteral("[Connection] 已发送 disconnect_ble_connection"));
            } catch (const std::exception& e) {
                // A failed command does not end the attempt; the link is completed even if
                // Bluetooth was not released.
                if (gone()) co_return;
                SimpleLogger::warn(QStringLiteral("[Connection] 发送断开 BLE 命令失败: ") + errortext::what(e));
            }
        }
    }

    SimpleLogger::info(QStringLiteral("[Connection] 打开持久 shell session..."));
    try {
        const QString adbPath = co_await _s.adb.adbPath();
        if (gone()) co_return;
        std::shared_ptr<ShellSession> opened = co_await ShellSession::open(adbPath, linked);
        if (gone()) {
            // The new session is not in _shell yet, so the closeShell() of whoever overtook this
            // attempt could not reach it. It has to be closed here.
            if (opened) opened->close();
            co_return;
        }
        // A stop request cuts this pause short, and the check after it then closes the new
        // session.
        co_await sleepUnlessStopped(_timings.shellSettle, stop);
        if (gone()) {
            if (opened) opened->close();
            co_return;
        }
        // The replaced session belongs to a vehicle no longer held; its child must not linger.
        closeShell();
        _shell = std::move(opened);
        SimpleLogger::info(QStringLiteral("[Connection] Shell session 已就绪"));
    } catch (const std::exception& e) {
        if (gone()) co_return;
        SimpleLogger::warn(QStringLiteral("[Connection] Shell session 打开失败（可忽略）: ") + errortext::what(e));
    }

    // The final state comes last, so whoever reacts to it finds the session facts filled in and
    // the shell already opened or given up. A failed shell does not change which state is chosen.
    const DeviceTcpState end = withDealer ? DeviceTcpState::connected : DeviceTcpState::shellOnly;
    setState(end);
    SimpleLogger::info(QStringLiteral("[Connection] 设备 ") + serial + QStringLiteral(" 连接完成 (state=") +
                       deviceTcpStateText(end) + QStringLiteral(")"));
}

// None as the argument marks an end that was asked for, as opposed to a vehicle that came back
// under a new connection.
void ConnectionNotifier::disconnect() { endLink(std::nullopt); }

// Ends a held link only when the list shows the vehicle replaced by a new connection. A vehicle
// merely missing from the list is not acted on here, nor is an attempt that is still
// authenticating.
void ConnectionNotifier::checkListed(const QList<AdbDevice>& devices) {
    const DeviceTcpState s = state();
    const bool held = s == DeviceTcpState::connected || s == DeviceTcpState::shellOnly || s == DeviceTcpState::connecting;
    if (!held || !_instance) return;
    const VehicleTarget::Choice there =
        VehicleTarget::choose(devices, {_instance->serial, _instance}, VehicleTarget::Policy::commands);
    if (there.outcome != VehicleTarget::Outcome::replaced || !there.target) return;
    // Copies the list entry of the new connection, so that endLink() can keep it after the list is
    // gone. If no entry matches, it stays none and the end looks like a requested one.
    std::optional<AdbDevice> now;
    for (const AdbDevice& d : devices)
        if (there.target->isListedAs(d)) now = d;
    SimpleLogger::warn(QStringLiteral("[Connection] 设备 ") + _instance->toString() + QStringLiteral(" 以新的连接 ") +
                       there.target->toString() + QStringLiteral(" 出现（重新插入或同序列号的另一台车），断开连接"));
    endLink(now);
}

void ConnectionNotifier::endLink(std::optional<AdbDevice> returnedAs) {
    // A running attempt stops at its next step and writes nothing more.
    _stop.request_stop();
    // The stop request only cuts waits short; the raised number is what makes a resumed run()
    // return. It rises even when no attempt is running, which does no harm.
    ++_attempt;
    _leftDuringAttempt.reset();
    // Stored before the state changes, so whoever reacts to disconnected can already see which
    // connection the vehicle came back as.
    _returnedAs = std::move(returnedAs);
    closeDealer();
    closeShell();
    _serial.reset();
    _instance.reset();
    _s.session.reset();
    _s.authFailureReason.set(std::nullopt);
    setState(DeviceTcpState::disconnected);
    SimpleLogger::info(QStringLiteral("[Connection] 已主动断开"));
}

ValueNotifier<std::optional<QString>>& authFailureReasonProvider() {
    return ProviderScope::current().obtain<ValueNotifier<std::optional<QString>>>(QStringLiteral("authFailureReason"));
}

ValueNotifier<DeviceIdentity>& currentDeviceProvider() {
    return ProviderScope::current().obtain<ValueNotifier<DeviceIdentity>>(QStringLiteral("currentDevice"));
}

ConnectionNotifier& connectionProvider() {
    return ProviderScope::current().obtain<ConnectionNotifier>(QStringLiteral("connection"), [] {
        // Services is filled by position, so the order here must follow its members. The failure
        // reason comes from its provider, so the connection writes to the same notifier that
        // others obtain in this scope.
        return std::make_unique<ConnectionNotifier>(ConnectionNotifier::Services{
            AdbClient::instance(), adbAuthenticator(), DealerClient::instance(), VehicleSession::instance(), zuvApi(),
            authFailureReasonProvider()});
    });
}
