#include "vehicle/VehicleAuthFlow.h"

#include "core/ErrorText.h"
#include "app/Router.h"
#include "cloud/AuthNotifier.h"
#include "cloud/SessionGuard.h"
#include "cloud/ZuvApi.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/Preferences.h"
#include "core/SimpleLogger.h"
#include "ota/OtaFlashStatusBoard.h"
#include "ota/OtaRestartGate.h"
#include "TranslationKeys.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/AuthDialogs.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"
#include "vehicle/VehicleTarget.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>

const QString VehicleAuthFlow::suffixPreferenceKey = QStringLiteral("device_last_sn_suffix4");

namespace {

void info(const QString& line) { SimpleLogger::info(line); }
void warn(const QString& line) { SimpleLogger::warn(line); }

bool loggedIn() { return authProvider().state().status == AuthStatus::loggedIn; }

bool isReadyVehicle(const AdbDevice& d) {
    return VehicleTarget::inState(d, VehicleTarget::Presence::notUnauthorized) && VehicleTarget::isZuvDevice(d);
}

// Listed now, as a vehicle in a state the flow may ask about.
bool isListedReady(const QList<AdbDevice>& devices, const QString& serial) {
    return std::any_of(devices.begin(), devices.end(),
                       [&serial](const AdbDevice& d) { return d.serial == serial && isReadyVehicle(d); });
}

bool isListed(const QList<AdbDevice>& devices, const QString& serial) {
    return VehicleTarget::present(devices, serial, VehicleTarget::Presence::listed);
}

// A link that is up or on its way: no second connection may start.
bool linkBusy(DeviceTcpState s) {
    return s == DeviceTcpState::connected || s == DeviceTcpState::shellOnly || s == DeviceTcpState::connecting ||
           s == DeviceTcpState::authenticating;
}

DeviceTcpState linkState() { return connectionProvider().state(); }

bool nonEmpty(const std::optional<QString>& s) { return s && !s->isEmpty(); }

QString orNull(const std::optional<QString>& s) { return s ? *s : QStringLiteral("null"); }

// The failure as the log shows it: a user-text failure with its "Exception: " form.
QString notFoundText(const QString& suffix) {
    return QStringLiteral("未找到 SN 末尾为 ") + suffix +
           QStringLiteral(" 的设备。\n\n可能原因：\n• SN 后4位输入有误\n• 该设备尚未在云端备案");
}

// A free coroutine, so that the callback handed to the connection is no
// capturing coroutine lambda.
QCoro::Task<bool> askBleTakeover(QPointer<VehicleAuthFlow> flow, std::function<QCoro::Task<bool>()> ask) {
    if (!flow) co_return false;
    co_return co_await ask();
}

} // namespace

VehicleAuthFlow::VehicleAuthFlow(AuthDialogs& dialogs, Frame frame, QObject* parent)
    : QObject(parent), _dialogs(dialogs), _frame(std::move(frame)) {
    _loadLastSnSuffix();
    // A dealer link that dropped by itself usually means an unplugged cable:
    // look at the list now rather than at the scanner's next tick.
    connect(&connectionProvider().unaskedDrops(), &NotifierBase::changed, this,
            [] { startGuarded(QStringLiteral("AdbScanner::refresh"), adbScannerProvider().refresh()); });
}

VehicleAuthFlow::~VehicleAuthFlow() = default;

void VehicleAuthFlow::listen() {
    _triggerSub = manualConnectTriggerProvider().listen([this](int previous, int next) {
        if (next != previous && next > 0) QTimer::singleShot(0, this, &VehicleAuthFlow::_onManualConnectTrigger);
    });
    _scanSub = adbScannerProvider().listen(
        [this](const QList<AdbDevice>& previous, const QList<AdbDevice>& next) { _onScanListChanged(previous, next); });
    _linkSub = connectionProvider().listen([this](DeviceTcpState previous, DeviceTcpState next) {
        if (next != previous) _onConnectionStateChanged(previous, next);
    });
    _loginSub = authProvider().listen(
        [this](const AuthState& previous, const AuthState& next) { _onLoginChanged(previous.status, next.status); });
}

void VehicleAuthFlow::_onLoginChanged(AuthStatus previous, AuthStatus next) {
    if (next != AuthStatus::loggedOut || previous == AuthStatus::loggedOut) return;
    // The link was authenticated with the code the leaving dealer was given:
    // whoever signs in next must be given it again.
    if (linkState() == DeviceTcpState::disconnected) return;
    info(QStringLiteral("[Auth] 已退出登录，断开车辆连接"));
    connectionProvider().disconnect();
}

// --- phase and holds -------------------------------------------------------

void VehicleAuthFlow::_setPhase(Phase next, std::optional<AdbDevice> about) {
    const bool wasShown = dialogShown();
    _phase = next;
    _about = std::move(about);
    ++_turn;
    if (dialogShown() != wasShown && _frame.setDialogShown) _frame.setDialogShown(dialogShown());
}

VehicleAuthFlow::Hold VehicleAuthFlow::_hold() const {
    if (otaRestartGate().state()) return Hold::restartGate;
    if (_selectedFlashSucceeded()) return Hold::flashSuccess;
    if (!loggedIn()) return Hold::loggedOut;
    return Hold::none;
}

// --- remembered values ---------------------------------------------------------

void VehicleAuthFlow::_loadLastSnSuffix() {
    _remembered.snSuffix = Preferences::instance().getString(suffixPreferenceKey);
    info(QStringLiteral("[Auth] 已加载上次认证 SN 后4位: ") + orNull(_remembered.snSuffix));
}

// A preference that cannot be written costs the next automatic try, never
// the link or the flow that is running.
void VehicleAuthFlow::_saveSnSuffix(const QString& suffix) {
    _remembered.snSuffix = suffix;
    try {
        Preferences::instance().setString(suffixPreferenceKey, suffix);
    } catch (const std::exception& e) {
        warn(QStringLiteral("[Auth] 保存 SN 后4位失败: ") + errortext::what(e));
        return;
    }
    info(QStringLiteral("[Auth] 已保存 SN 后4位: ") + suffix);
}

void VehicleAuthFlow::_forgetSnSuffix() {
    _remembered.snSuffix.reset();
    try {
        Preferences::instance().remove(suffixPreferenceKey);
    } catch (const std::exception& e) { warn(QStringLiteral("[Auth] 清除 SN 后4位失败: ") + errortext::what(e)); }
}

void VehicleAuthFlow::_forgetAll() {
    _remembered.fullSn.reset();
    _remembered.serial.reset();
    _remembered.vanished.reset();
    _forgetSnSuffix();
}

// The connection is the one the phase is about when it is that vehicle's.
void VehicleAuthFlow::_rememberVanished(const QString& serial, const QList<AdbDevice>& listed, int graceScans) {
    if (serial.isEmpty()) return;
    Vanished v;
    v.instance = _about && _about->serial == serial ? DeviceInstance::of(*_about) : DeviceInstance{serial, std::nullopt};
    v.scansLeft = graceScans;
    for (const AdbDevice& d : listed)
        if (d.serial != serial) v.beside.insert(d.serial);
    _remembered.vanished = std::move(v);
}

bool VehicleAuthFlow::_besideVanished(const QString& serial) const {
    const std::optional<Vanished>& v = _remembered.vanished;
    return v && v->instance.serial != serial && v->beside.contains(serial);
}

std::optional<AdbDevice> VehicleAuthFlow::_returnToTakeUp() {
    if (!_remembered.vanished || !_remembered.vanished->back) return std::nullopt;
    if (linkBusy(linkState()) || _hold() != Hold::none) return std::nullopt;
    const QString serial = _remembered.vanished->instance.serial;
    for (const AdbDevice& d : adbScannerProvider().state()) {
        if (d.serial == serial && isReadyVehicle(d)) {
            info(QStringLiteral("[Scan] 设备 ") + serial + QStringLiteral(" 已重新上线，继续其重连"));
            return d;
        }
    }
    _remembered.vanished->back = false; // gone again: awaited anew
    return std::nullopt;
}

bool VehicleAuthFlow::_codeFits(const AdbDevice& device, const QString& sn) const {
    // "?" cannot be told; old firmware lists the SN itself.
    if (device.serial == QLatin1String("?") || device.serial == sn) return true;
    const std::optional<QString> expected = VehicleTarget::serialForSn(sn);
    if (expected && device.serial.toUpper() == *expected) return true;
    info(QStringLiteral("[Auth] 记录 ") + sn + QStringLiteral(" 的车辆不是设备 ") + device.serial +
         QStringLiteral("，不发送其认证码，直接询问"));
    return false;
}

// --- helpers -------------------------------------------------------------------

void VehicleAuthFlow::_startFlow(const AdbDevice& device, bool askOnly) {
    // A vehicle that stood beside a vanished one is not it: asked about
    // without touching what is remembered of that one.
    askOnly = askOnly || _besideVanished(device.serial);
    // A vanished vehicle's return is handled by this flow.
    if (_remembered.vanished && _remembered.vanished->instance.serial == device.serial) _remembered.vanished.reset();
    _setPhase(Phase::asking, device);
    startGuarded(QStringLiteral("VehicleAuthFlow::_showAuthDialog"), _showAuthDialog(device, askOnly, _turn));
}

void VehicleAuthFlow::_passOn(std::optional<AdbDevice> next, bool askOnly) {
    if (const std::optional<AdbDevice> back = _returnToTakeUp()) {
        _startFlow(*back);
        return;
    }
    if (next && _hold() == Hold::none)
        _startFlow(*next, askOnly);
    else
        _setPhase(Phase::idle);
}

bool VehicleAuthFlow::_stillReady(const QString& serial) const {
    return isListedReady(adbScannerProvider().state(), serial);
}

bool VehicleAuthFlow::_flowVehicleLeft() const {
    return _phase == Phase::asking && _about && !_stillReady(_about->serial);
}

// The flow's vehicle has gone: nothing more is sent to it, it is awaited, and
// the first vehicle that is ready on the list given is asked about instead.
void VehicleAuthFlow::_abandonFlow(const QString& serial, const QList<AdbDevice>& listed) {
    info(QStringLiteral("[Auth] 设备 ") + serial + QStringLiteral(" 已不在列表中，放弃本次认证"));
    if (!isListed(listed, serial)) _rememberVanished(serial, listed, 0);
    _handOverAmong(listed, serial);
}

void VehicleAuthFlow::_startForFirstReady() {
    if (dialogShown() || _hold() != Hold::none) return;
    if (const std::optional<AdbDevice> ready = _firstReadyVehicle()) _startFlow(*ready);
}

// Passes the flag held now on to a flow for the first vehicle of the list that
// is ready and is not the one that left. That vehicle is another one than the
// remembered values are about: it is asked about, and they stay.
void VehicleAuthFlow::_handOverAmong(const QList<AdbDevice>& listed, const QString& leaver) {
    std::optional<AdbDevice> next;
    for (const AdbDevice& d : listed) {
        if (d.serial != leaver && isReadyVehicle(d)) {
            next = d;
            break;
        }
    }
    _passOn(next, true);
}

// The link's vehicle had left before its code was taken: as for a flow whose
// vehicle leaves, the first vehicle listed now is asked about.
QCoro::Task<void> VehicleAuthFlow::_handOverAfterLeaving(QString serial, quint64 turn) {
    QPointer<VehicleAuthFlow> self(this);
    const QList<AdbDevice> listed = co_await adbScannerProvider().listNow();
    if (!self || !_stillTurn(turn)) co_return; // released or taken over meanwhile
    info(QStringLiteral("[Auth] 设备 ") + serial + QStringLiteral(" 已不在列表中，放弃本次认证"));
    _handOverAmong(listed, serial);
}

// Passes the flag held now on to a flow for the first ready vehicle, or
// releases it when no flow may start.
void VehicleAuthFlow::_handOver() { _passOn(_firstReadyVehicle(), false); }

// A question about a vehicle closes when that vehicle leaves: the flow's
// own, the refused link's notice and the takeover question of a connection
// under way.
void VehicleAuthFlow::_closeQuestionsAboutLeavers(const QList<AdbDevice>& next) {
    const auto listed = [&next](const QString& serial) { return isListed(next, serial); };
    const bool asks = _phase == Phase::asking || _phase == Phase::failureNotice;
    const std::optional<QString>& selected = selectedDeviceSerialProvider().state();
    const DeviceTcpState s = linkState();
    const bool connecting = s == DeviceTcpState::authenticating || s == DeviceTcpState::connecting;
    const bool gone = (asks && _about && !listed(_about->serial)) || (connecting && selected && !listed(*selected));
    if (gone) _dialogs.closeQuestions();
}

void VehicleAuthFlow::_navigateToLogin() { routerProvider().go(QStringLiteral("/login")); }

bool VehicleAuthFlow::_selectedFlashSucceeded() const {
    const std::optional<QString>& selected = selectedDeviceSerialProvider().state();
    return nonEmpty(selected) && flashStatusForAdbSerial(*selected) == OTAStatus::success;
}

std::optional<AdbDevice> VehicleAuthFlow::_firstReadyVehicle() const {
    for (const AdbDevice& d : adbScannerProvider().state()) {
        if (isReadyVehicle(d)) return d;
    }
    return std::nullopt;
}

// After a firmware update's reboot the flashed vehicle comes first, whatever
// else is plugged in.
QCoro::Task<void> VehicleAuthFlow::_handBack(quint64 turn) {
    QPointer<VehicleAuthFlow> self(this);
    const QList<AdbDevice> listed = co_await adbScannerProvider().listNow();
    if (!self || !_stillTurn(turn)) co_return;
    const std::optional<DeviceInstance> flashed = otaReconnectInstanceProvider().state();
    std::optional<AdbDevice> ready;
    for (const AdbDevice& d : listed) {
        if (!isReadyVehicle(d)) continue;
        if (flashed && flashed->isListedAs(d)) {
            ready = d;
            break;
        }
        if (!ready) ready = d;
    }
    if (!ready) {
        info(QStringLiteral("[Trigger] 设备尚未进入扫描列表，等待扫描器检测后由插入逻辑处理"));
        _release();
        co_return;
    }
    _startFlow(*ready);
}

DeviceIdentity VehicleAuthFlow::_storeDeviceIdentity(const DeviceIdentity& identity) {
    currentDeviceProvider().set(identity);
    return identity;
}

// Connects only to the instance the flow is about, listed and ready on a list
// read now (the scanner's may be 3 s old, from before a swap or an
// unplugging); the scanner publishes it, so that a vehicle handed over to here
// is no news at its next tick. The same serial under another transport id (a
// replug, a twin) is not it. false when the vehicle has gone: the flow is
// then abandoned and nothing is sent. sn: the record whose code this is, which
// the vehicle's dealer service must confirm.
QCoro::Task<bool> VehicleAuthFlow::_connect(AdbDevice device, QString code, std::optional<QString> sn) {
    QPointer<VehicleAuthFlow> self(this);
    const QList<AdbDevice> listed = co_await adbScannerProvider().listNow();
    if (!self) co_return false;
    const DeviceInstance asked = DeviceInstance::of(device);
    std::optional<AdbDevice> now;
    for (const AdbDevice& d : listed) {
        if (asked.isListedAs(d) && isReadyVehicle(d)) now = d;
    }
    if (!now) {
        // Replugged (or its twin plugged in) meanwhile: a vehicle plugged in,
        // asked about anew; this code is not sent to it.
        for (const AdbDevice& d : listed) {
            if (d.serial != device.serial || !isReadyVehicle(d)) continue;
            info(QStringLiteral("[Auth] 设备 ") + asked.toString() + QStringLiteral(" 已重新接入为 ") +
                 DeviceInstance::of(d).toString() + QStringLiteral("，重新认证"));
            _startFlow(d);
            co_return false;
        }
        _abandonFlow(device.serial, listed);
        co_return false;
    }
    _setPhase(Phase::linking, now); // the flow ends here; the link holds the flag
    selectedDeviceSerialProvider().set(device.serial);
    ConnectionNotifier::ConfirmBleTakeover confirm = [self]() -> QCoro::Task<bool> {
        auto ask = [self]() -> QCoro::Task<bool> { return self->_confirmBleTakeover(); };
        return askBleTakeover(self, ask);
    };
    ConnectionNotifier::OnDeviceInfo onInfo = [self](const DeviceIdentity& identity) {
        if (self) self->_storeDeviceIdentity(identity);
    };
    startGuarded(QStringLiteral("ConnectionNotifier::connect"),
                 connectionProvider().connect(DeviceInstance::of(*now), code, std::move(confirm), std::move(onInfo),
                                              sn));
    co_return true;
}

// --- triggers ------------------------------------------------------------------

void VehicleAuthFlow::checkAndConnect() {
    switch (_hold()) {
    case Hold::restartGate:
        info(QStringLiteral("[Auth] _checkAndConnect 被 OTA 升级成功重启全局大闸熔断拦截。"));
        return;
    case Hold::loggedOut:
        info(QStringLiteral("[Auth] _checkAndConnect: 用户未登录，跳过设备连接检查"));
        return;
    case Hold::flashSuccess: // the flow itself stops at it, with its own line
    case Hold::none:
        break;
    }
    const DeviceTcpState s = linkState();
    if (linkBusy(s) || s == DeviceTcpState::unauthorized) return;
    const std::optional<AdbDevice> ready = _firstReadyVehicle();
    if (!ready) return;
    if (!dialogShown()) _startFlow(*ready);
}

void VehicleAuthFlow::_onScanListChanged(const QList<AdbDevice>& previous, const QList<AdbDevice>& next) {
    QSet<QString> before;
    for (const AdbDevice& d : previous) before.insert(d.serial);
    QSet<QString> now;
    for (const AdbDevice& d : next) now.insert(d.serial);

    _closeQuestionsAboutLeavers(next);

    const std::optional<QString> selected = selectedDeviceSerialProvider().state();
    // The linked vehicle replugged, or swapped for its twin: the link ends
    // and the vehicle there now is taken up below (_onConnectionStateChanged).
    if (!selected || !isRunningOtaStatus(flashStatusForAdbSerial(*selected))) connectionProvider().checkListed(next);
    if (selected && !now.contains(*selected)) {
        const OTAStatus flash = flashStatusForAdbSerial(*selected);
        const auto drop = [&selected] {
            warn(QStringLiteral("[Scan] 设备 ") + *selected + QStringLiteral(" 已从列表消失，触发断开"));
            connectionProvider().disconnect(); // its reaction clears the selection
        };
        // A running flash keeps its vehicle linked while it reboots or re-enumerates.
        if (isRunningOtaStatus(flash)) return;
        const DeviceTcpState s = linkState();
        if (linkBusy(s)) {
            const QString gone = *selected;
            if (s == DeviceTcpState::authenticating) {
                // Before its code was taken: as when a question's vehicle
                // leaves, the vehicle listed now is asked about at once.
                _rememberVanished(gone, next, 0);
                _setPhase(Phase::handingOver); // the link's end is no release
                drop();
                info(QStringLiteral("[Auth] 设备 ") + gone + QStringLiteral(" 已不在列表中，放弃本次认证"));
                _handOverAmong(next, gone);
                return;
            }
            // A vehicle whose flash succeeded is going down for its reboot,
            // however soon its link ends: the reboot wait hands it back, as
            // when the wait's own disconnect comes first.
            if (flash == OTAStatus::success) {
                drop();
                return;
            }
            // A cable that drops for a moment is no hand-over: the vehicle
            // gets two scans to come back (and be reconnected by its SN)
            // before another one plugged in meanwhile is asked about.
            _rememberVanished(gone, next, 2);
            drop();
            info(QStringLiteral("[Scan] 等待设备 ") + gone + QStringLiteral(" 重新上线（两次扫描）"));
            return;
        }
        // A successful flash keeps the selection, which holds every prompt
        // back until the reboot's hand-back.
        if (flash == OTAStatus::success) return;
        // A refused, failed or dropped link of a vehicle that is gone: its
        // failure view goes with it, and a vehicle listed anew is considered.
        if (s == DeviceTcpState::unauthorized) {
            drop();
        } else {
            selectedDeviceSerialProvider().set(std::nullopt);
            currentDeviceProvider().set(DeviceIdentity{});
        }
    }

    // A vanished vehicle: counted down while away, noted once back.
    if (_remembered.vanished) {
        Vanished& v = *_remembered.vanished;
        const QString& serial = v.instance.serial;
        const auto listed =
            std::find_if(next.begin(), next.end(), [&serial](const AdbDevice& d) { return d.serial == serial; });
        if (listed == next.end()) {
            v.back = false;
            if (v.scansLeft > 0) {
                if (--v.scansLeft > 0) return; // new vehicles wait too
                info(QStringLiteral("[Scan] 设备 ") + serial + QStringLiteral(" 两次扫描内未重新上线，询问其他设备"));
                const std::optional<AdbDevice> ready = _firstReadyVehicle();
                if (!ready || linkBusy(linkState())) return;
                // One plugged in since may be it under another serial, and
                // goes the ordinary way, which tells.
                _startForFirstReady();
                return;
            }
        } else if (!v.back) {
            // Another connection under its serial, or listed anew: it left
            // and came back. The same connection still listed is an old list.
            v.back = v.instance.transportId ? !v.instance.isListedAs(*listed) : !before.contains(serial);
        }
    }

    // The vehicle that came back goes first, then new vehicles in list order.
    std::optional<AdbDevice> fresh;
    if (_remembered.vanished && _remembered.vanished->back) {
        for (const AdbDevice& d : next) {
            if (d.serial == _remembered.vanished->instance.serial && isReadyVehicle(d)) {
                fresh = d;
                break;
            }
        }
    }
    for (const AdbDevice& d : next) {
        if (fresh) break;
        if (!before.contains(d.serial) && isReadyVehicle(d)) fresh = d;
    }
    if (!fresh || linkBusy(linkState())) return;
    if (dialogShown()) return; // a vehicle that is back is taken up when the flow is idle again
    switch (_hold()) {
    case Hold::restartGate:
        info(QStringLiteral("[Scan] 设备重新上线，但在 OTA 全局大闸保护内，阻止自动弹出认证"));
        return;
    case Hold::flashSuccess:
        info(QStringLiteral("[Scan] 设备重新上线，但在 OTA 重启保护内，阻止自动弹出认证"));
        return;
    case Hold::loggedOut:
        info(QStringLiteral("[Scan] 检测到新设备，但用户未登录，导航到登录页面"));
        _navigateToLogin();
        return;
    case Hold::none:
        break;
    }
    _startFlow(*fresh);
}

void VehicleAuthFlow::_onManualConnectTrigger() {
    if (dialogShown()) return;
    if (loggedIn() && otaReconnectInstanceProvider().state()) {
        // The firmware update's hand-back: the scanner's list may be from
        // before the flashed vehicle came back, so the flow takes it from a
        // list read now.
        _setPhase(Phase::handingOver);
        startGuarded(QStringLiteral("VehicleAuthFlow::_handBack"), _handBack(_turn));
    } else if (loggedIn()) {
        const std::optional<AdbDevice> ready = _firstReadyVehicle();
        if (!ready) {
            info(QStringLiteral("[Trigger] 设备尚未进入扫描列表，等待扫描器检测后由插入逻辑处理"));
            return;
        }
        if (const std::optional<AdbDevice> back = _returnToTakeUp()) {
            _startFlow(*back);
            return;
        }
        _startFlow(*ready);
    } else {
        info(QStringLiteral("[Trigger] 手动连接触发，但用户未登录，导航到登录页面"));
        _navigateToLogin();
    }
}

void VehicleAuthFlow::_onConnectionStateChanged(DeviceTcpState previous, DeviceTcpState next) {
    if (next != DeviceTcpState::unauthorized && next != DeviceTcpState::disconnected && next != DeviceTcpState::failed)
        return;
    if (next != DeviceTcpState::unauthorized && !_selectedFlashSucceeded()) {
        const std::optional<QString> selected = selectedDeviceSerialProvider().state();
        const QString sn = currentDeviceProvider().state().sn;
        if (!sn.isEmpty()) {
            _remembered.fullSn = sn;
            _remembered.serial = selected;
            info(QStringLiteral("[Auth] 设备断开，暂存完整SN供快速重连: ") + sn + QStringLiteral(" (serial=") +
                 orNull(selected) + QStringLiteral(")"));
        }
        selectedDeviceSerialProvider().set(std::nullopt);
        currentDeviceProvider().set(DeviceIdentity{});
    }
    // The link ended because its vehicle came back under a new transport id
    // (or its twin took its place): that is a vehicle plugged in, reconnected
    // by its SN, which checks its code.
    if (next == DeviceTcpState::disconnected) {
        if (const std::optional<AdbDevice> back = connectionProvider().returnedAs()) {
            QTimer::singleShot(0, this, [this, device = *back] {
                if (dialogShown() || _hold() != Hold::none) return;
                if (_stillReady(device.serial)) _startFlow(device);
            });
        }
    }
    if (next == DeviceTcpState::unauthorized) {
        // The failure reaction holds the flag until it has ended (it may go
        // on to a new flow).
        if (_phase != Phase::linking && _phase != Phase::idle) return;
        _setPhase(Phase::failureNotice, _about);
        QTimer::singleShot(0, this, [this, turn = _turn] {
            startGuarded(QStringLiteral("VehicleAuthFlow::_handleAuthFailure"), _handleAuthFailure(turn));
        });
        return;
    }
    // Only the link's own end releases the flag: a disconnect while a flow
    // or a failure reaction runs (the flow's own, before it connects again)
    // keeps it.
    if (_phase != Phase::linking) return;
    // The vehicle left while the link was under way: nothing was refused.
    const std::optional<QString> leaver =
        next == DeviceTcpState::disconnected ? connectionProvider().leftDuringAttempt() : std::nullopt;
    if (!leaver) {
        _release();
        return;
    }
    if (previous == DeviceTcpState::authenticating) {
        // Before its code was taken: the flag goes on to the vehicle listed
        // now, as when a flow's vehicle leaves.
        _rememberVanished(*leaver, adbScannerProvider().state(), 0);
        _setPhase(Phase::handingOver);
        startGuarded(QStringLiteral("VehicleAuthFlow::_handOverAfterLeaving"), _handOverAfterLeaving(*leaver, _turn));
        return;
    }
    // After: as when the scanner sees a linked vehicle go.
    _rememberVanished(*leaver, adbScannerProvider().state(), 2);
    info(QStringLiteral("[Scan] 等待设备 ") + *leaver + QStringLiteral(" 重新上线（两次扫描）"));
    _release();
}

// Runs with the flag held since the refused link; every way out without a
// new flow releases it.
QCoro::Task<void> VehicleAuthFlow::_handleAuthFailure(quint64 turn) {
    QPointer<VehicleAuthFlow> self(this);
    if (!_stillTurn(turn)) co_return;
    const std::optional<QString> reason = authFailureReasonProvider().state();
    if (reason == QLatin1String("too_many_failures")) {
        info(QStringLiteral("[Scan] 车端认证锁定（too_many_failures），阻断自动弹出认证框"));
        _release();
        co_return;
    }
    if (reason == QLatin1String("device_offline")) {
        authFailureReasonProvider().set(std::nullopt);
        info(QStringLiteral("[Scan] 设备 offline，弹出线缆检查提示框"));
        co_await _dialogs.showDeviceOfflineDialog();
        if (self && _stillTurn(turn)) _release();
        co_return;
    }
    switch (_hold()) {
    case Hold::restartGate:
        info(QStringLiteral("[Scan] 检测到处于 OTA 升级成功后的重启全局大闸保护期，阻断设备安全认证自动弹出"));
        _release();
        co_return;
    case Hold::flashSuccess:
        info(QStringLiteral("[Scan] 检测到处于 OTA 升级成功后的重启重连保护期，阻断设备安全认证自动弹出"));
        _release();
        co_return;
    case Hold::loggedOut:
        info(QStringLiteral("[Scan] 设备断开后检测到用户未登录，跳过自动重连"));
        _release();
        co_return;
    case Hold::none:
        break;
    }
    if (reason == QLatin1String("auth_failed")) {
        authFailureReasonProvider().set(std::nullopt);
        info(QStringLiteral("[Scan] ADB 认证失败，弹出提示框"));
        const bool retry = co_await _dialogs.showAuthFailedDialog();
        if (!self || !_stillTurn(turn)) co_return;
        const std::optional<AdbDevice> refused = _about;
        // A notice closed because its vehicle left hands over to the next one.
        if (refused && !_stillReady(refused->serial))
            _handOverAmong(adbScannerProvider().state(), refused->serial);
        else if (retry)
            _handOver();
        else
            _release();
        co_return;
    }
    _handOver();
}

// --- one flow ------------------------------------------------------------------

QCoro::Task<void> VehicleAuthFlow::_showAuthDialog(AdbDevice device, bool askOnly, quint64 turn) {
    QPointer<VehicleAuthFlow> self(this);
    // After every await: the frame is still there and this flow still the one that runs.
    const auto over = [this, &self, turn] { return !self || !_stillTurn(turn); };
    if (VehicleTarget::inState(device, VehicleTarget::Presence::unauthorized)) {
        _release();
        co_return;
    }
    switch (_hold()) {
    case Hold::restartGate:
        info(QStringLiteral("[Auth] _showAuthDialog 被 OTA 升级成功重启全局大闸熔断拦截。"));
        _release();
        co_return;
    case Hold::flashSuccess:
        info(QStringLiteral("[Auth] 检测到处于 OTA 重启保护内，强行熔断安全认证输入弹窗的显示。"));
        _release();
        co_return;
    case Hold::loggedOut:
        info(QStringLiteral("[Auth] 用户未登录，导航到登录页面"));
        _release();
        _navigateToLogin();
        co_return;
    case Hold::none:
        break;
    }
    const QString serial = device.serial;
    // A flow that outlives its session asks nothing more of the cloud.
    const SessionGuard session;
    const auto sessionOver = [this, &session] {
        if (!session.ended()) return false;
        info(QStringLiteral("[Auth] 登录已结束，停止本次车辆认证"));
        _release();
        return true;
    };

    // After a firmware update's reboot: exactly the flashed vehicle. Its SN
    // names its code, which no other vehicle may be sent; another vehicle the
    // hand-back lands on is asked about as a vehicle of its own.
    const std::optional<QString> reconnectSn = otaReconnectSnProvider().state();
    const std::optional<DeviceInstance> flashed = otaReconnectInstanceProvider().state();
    if (nonEmpty(reconnectSn) || flashed) {
        otaReconnectSnProvider().set(std::nullopt);
        otaReconnectInstanceProvider().set(std::nullopt);
    }
    if (flashed && !flashed->isListedAs(device)) {
        info(QStringLiteral("[Auth] OTA重启后精确重连跳过：设备 ") + serial + QStringLiteral(" 不是升级的设备 ") +
             (flashed->serial == serial ? flashed->toString() : flashed->serial));
        askOnly = true;
    } else if (nonEmpty(reconnectSn)) {
        info(QStringLiteral("[Auth] OTA重启后精确重连，业务SN=") + *reconnectSn + QStringLiteral(" (serial=") + serial +
             QStringLiteral(")"));
        if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
        const std::optional<QString> code = co_await _exactTokenBySn(*reconnectSn);
        if (over() || sessionOver()) co_return;
        if (code && _codeFits(device, *reconnectSn)) {
            info(QStringLiteral("[Auth] OTA重启精确重连成功，直接连接"));
            _remembered.fullSn = *reconnectSn;
            _remembered.serial = serial;
            const bool connecting = co_await _connect(device, *code, *reconnectSn);
            if (self && connecting) _listenAfterAutoAuth(_remembered.snSuffix.value_or(QString()));
            co_return;
        }
        if (code) {
            askOnly = true;
        } else {
            info(QStringLiteral("[Auth] OTA重启精确查询失败，回退到常规流程"));
        }
    }
    if (askOnly) {
        // What is remembered belongs to another vehicle: neither sent to this
        // one nor cleared because this one is not it.
        info(QStringLiteral("[Auth] 设备 ") + serial + QStringLiteral(" 不是缓存所属的车辆，跳过自动认证，直接询问"));
    }
    if (!askOnly && nonEmpty(_remembered.fullSn)) {
        // After an unplugging: the same vehicle, when its adb serial says so.
        const std::optional<QString>& lastSerial = _remembered.serial;
        const bool unconfirmed = !lastSerial || *lastSerial == QLatin1String("?") || serial == QLatin1String("?");
        if (unconfirmed || *lastSerial != serial) {
            const QString why = unconfirmed ? QStringLiteral("serial含?(老固件，无法确认设备身份)")
                                            : QStringLiteral("serial不一致(上次=") + *lastSerial +
                                                  QStringLiteral(", 当前=") + serial + QStringLiteral(")");
            info(QStringLiteral("[Auth] 无法确认设备身份，清除所有缓存，直接弹授权框：") + why);
            _forgetAll();
        } else {
            const QString sn = *_remembered.fullSn;
            info(QStringLiteral("[Auth] 尝试用上次完整SN精确自动重连: ") + sn + QStringLiteral(" (serial=") + serial +
                 QStringLiteral(")"));
            if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
            const std::optional<QString> code = co_await _exactTokenBySn(sn);
            if (over() || sessionOver()) co_return;
            if (code && _codeFits(device, sn)) {
                info(QStringLiteral("[Auth] 完整SN精确重连成功，直接连接"));
                const bool connecting = co_await _connect(device, *code, sn);
                if (!self || sessionOver()) co_return;
                // A vehicle that left again keeps its SN for when it is back.
                if (connecting) {
                    _remembered.fullSn.reset();
                    _remembered.serial.reset();
                    _listenAfterAutoAuth(_remembered.snSuffix.value_or(QString()));
                }
                co_return;
            }
            _remembered.fullSn.reset();
            _remembered.serial.reset();
            info(QStringLiteral("[Auth] 完整SN精确查询失败，回退到后4位缓存流程"));
        }
    }

    if (!askOnly && nonEmpty(_remembered.snSuffix)) {
        const QString suffix = *_remembered.snSuffix;
        info(QStringLiteral("[Auth] 尝试用上次 SN 后4位自动认证: ") + suffix);
        if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
        const std::optional<RecordCode> found = co_await _quickTokenBySuffix(suffix);
        if (over() || sessionOver()) co_return;
        if (found && _codeFits(device, found->sn)) {
            info(QStringLiteral("[Auth] 自动认证成功，直接连接"));
            const bool connecting = co_await _connect(device, found->code, found->sn);
            if (self && connecting) _listenAfterAutoAuth(suffix);
            co_return;
        }
        // Characters of another vehicle stay for that one.
        if (!found) {
            info(QStringLiteral("[Auth] 自动认证失败，清除缓存，回退到手动输入"));
            _forgetSnSuffix();
        }
    }

    if (!_stillReady(serial)) {
        _abandonFlow(serial, adbScannerProvider().state());
        co_return;
    }
    const std::optional<QString> typed = co_await _showSnSuffixInputDialog();
    if (over() || sessionOver()) co_return;
    if (!_stillReady(serial)) {
        _abandonFlow(serial, adbScannerProvider().state());
        co_return;
    }
    if (!typed) {
        _release();
        co_return;
    }
    if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
    const std::optional<FoundCode> found = co_await _resolveAdbToken(*typed);
    if (over() || sessionOver()) co_return;
    if (!_stillReady(serial)) {
        // The characters were right for a vehicle that left: kept for its return.
        if (found) _saveSnSuffix(found->suffix);
        _abandonFlow(serial, adbScannerProvider().state());
        co_return;
    }
    if (!found) {
        _release();
        selectedDeviceSerialProvider().set(std::nullopt);
        co_return;
    }
    const bool connecting = co_await _connect(device, found->code, found->sn);
    if (!self || sessionOver()) co_return;
    // Also when the vehicle left before its code: nothing was refused.
    _saveSnSuffix(found->suffix);
    if (connecting) _listenAfterTypedAuth(found->suffix);
}

void VehicleAuthFlow::_listenAfterAutoAuth(QString suffix) {
    // Serves only the attempt it was made for: a newer one replaces it, and
    // an unplugging ends it, so that it never stores these characters for
    // another vehicle's link.
    _autoAuthSub = connectionProvider().listen([this, suffix](DeviceTcpState previous, DeviceTcpState next) {
        if (next == previous) return;
        switch (next) {
        case DeviceTcpState::connected:
        case DeviceTcpState::shellOnly:
            _autoAuthSub.reset();
            _saveSnSuffix(suffix);
            break;
        case DeviceTcpState::unauthorized:
        case DeviceTcpState::failed:
            // The flag goes with the link's own reaction (the failure notice
            // for a refused one), not here.
            _autoAuthSub.reset();
            info(QStringLiteral("[Auth] 自动认证后连接失败，清除 SN 后4位缓存"));
            _remembered.fullSn.reset();
            _remembered.serial.reset();
            _forgetSnSuffix();
            break;
        case DeviceTcpState::disconnected:
            _autoAuthSub.reset();
            break;
        default:
            break;
        }
    });
}

// Typed characters whose link does not come up are forgotten at once, so that
// the retry asks for them again instead of sending the same code a second
// time (each refusal counts towards the vehicle's lock-out). A leave is no
// such end: the link then ends disconnected, and the characters stay.
void VehicleAuthFlow::_listenAfterTypedAuth(QString suffix) {
    _autoAuthSub = connectionProvider().listen([this, suffix](DeviceTcpState previous, DeviceTcpState next) {
        if (next == previous) return;
        switch (next) {
        case DeviceTcpState::unauthorized:
        case DeviceTcpState::failed: {
            _autoAuthSub.reset();
            const std::optional<QString> reason = authFailureReasonProvider().state();
            const bool refused = next == DeviceTcpState::unauthorized &&
                                 (reason == QLatin1String("auth_failed") || reason == QLatin1String("too_many_failures"));
            info((refused ? QStringLiteral("[Auth] 输入的 SN 后4位认证未通过，清除缓存: ")
                          : QStringLiteral("[Auth] 输入的 SN 后4位未完成认证连接，清除缓存: ")) +
                 suffix);
            _forgetSnSuffix();
            break;
        }
        case DeviceTcpState::connected:
        case DeviceTcpState::shellOnly:
        case DeviceTcpState::disconnected:
            _autoAuthSub.reset();
            break;
        default:
            break;
        }
    });
}

// --- code resolution -----------------------------------------------------------

QCoro::Task<std::optional<QString>> VehicleAuthFlow::_exactTokenBySn(QString sn) {
    info(QStringLiteral("[Auth] OTA重连：用完整SN精确查询 adb_token, sn=") + sn);
    try {
        const TrevimInfo record = co_await zuvApi().fetchTrevimInfo(sn);
        if (!record.adbToken.isEmpty()) {
            info(QStringLiteral("[Auth] OTA重连：精确获取 adb_token 成功"));
            co_return record.adbToken;
        }
        warn(QStringLiteral("[Auth] OTA重连：adb_token 为空，将回退到正常弹窗流程"));
    } catch (const std::exception& e) {
        warn(QStringLiteral("[Auth] OTA重连：精确查询失败 (") + errortext::full(e) +
             QStringLiteral(")，将回退到正常弹窗流程"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<VehicleAuthFlow::RecordCode>> VehicleAuthFlow::_quickTokenBySuffix(QString suffix) {
    try {
        const QList<TrevimSnEntry> found = co_await zuvApi().searchTrevimSn(suffix);
        if (found.size() != 1) co_return std::nullopt;
        const QString sn = found.first().trevimSn;
        const TrevimInfo record = co_await zuvApi().fetchTrevimInfo(sn);
        if (!record.adbToken.isEmpty()) co_return RecordCode{sn, record.adbToken};
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<VehicleAuthFlow::FoundCode>> VehicleAuthFlow::_resolveAdbToken(QString suffix) {
    QPointer<VehicleAuthFlow> self(this);
    // No further question once the flow's vehicle has left.
    const SessionGuard session;
    const auto over = [this, &self, &session] { return !self || session.ended() || _flowVehicleLeft(); };
    QList<TrevimSnEntry> found;
    std::optional<QString> failure;
    bool refusedByCloud = false; // the cloud answered with an error of its own
    try {
        found = co_await zuvApi().searchTrevimSn(suffix);
    } catch (const ZuvApiBusinessError& e) {
        failure = e.message();
        refusedByCloud = true;
    } catch (const std::exception& e) { failure = errortext::shown(e); }
    info(QStringLiteral("[Auth] SN后缀[") + suffix + QStringLiteral("] 匹配 ") + QString::number(found.size()) +
         QStringLiteral(" 辆车"));
    if (over()) co_return std::nullopt;

    if (!failure && !found.isEmpty()) {
        QString sn = found.first().trevimSn;
        if (found.size() > 1) {
            const std::optional<QString> chosen = co_await _dialogs.showVehicleSelectDialog(found);
            if (over() || !chosen) co_return std::nullopt;
            sn = *chosen;
        }
        QString notice;
        try {
            const TrevimInfo record = co_await zuvApi().fetchTrevimInfo(sn);
            if (over()) co_return std::nullopt;
            if (!record.adbToken.isEmpty()) {
                info(QStringLiteral("[Auth] 获取 adb_token 成功，SN=") + sn);
                co_return FoundCode{record.adbToken, suffix, sn};
            }
            warn(QStringLiteral("[Auth] adb_token 为空，降级手动输入"));
            notice = QStringLiteral("adb_token 为空，请手动输入");
        } catch (const std::exception& e) {
            if (over()) co_return std::nullopt;
            notice = QStringLiteral("获取车信息失败（") + errortext::shown(e) + QStringLiteral("），请手动输入");
        }
        const std::optional<QString> typed = co_await _dialogs.showManualTokenDialog(notice);
        if (over() || !typed) co_return std::nullopt;
        co_return FoundCode{*typed, suffix, sn};
    }

    if (!failure) {
        info(QStringLiteral("[Auth] dealer 不匹配：账号 ptn 与车辆绑定代理商不一致"));
        const NotFoundAction action =
            co_await _dialogs.showNotFoundDialog(tk::authDealerMismatchBody(translatorProvider().state()),
                                                 QStringLiteral("authDealerMismatchTitle"), NotFoundForm::refusal);
        if (over()) co_return std::nullopt;
        co_return co_await _afterNotFound(action);
    }
    const QString& text = *failure;
    const bool notFound =
        text.isEmpty() || (text.contains(QStringLiteral("在企业")) && text.contains(QStringLiteral("未找到")));
    if (refusedByCloud || notFound) {
        // The cloud looked and said no: the characters may be wrong, so its
        // retry asks for them again.
        const NotFoundAction action = co_await _dialogs.showNotFoundDialog(
            notFound ? notFoundText(suffix) : text, QStringLiteral("authNotFoundTitle"), NotFoundForm::warning);
        if (over()) co_return std::nullopt;
        co_return co_await _afterNotFound(action);
    }
    // The search itself failed: the characters may be right, so its retry
    // searches for them again.
    warn(QStringLiteral("[Auth] SN后缀[") + suffix + QStringLiteral("] 查询失败: ") + text);
    const NotFoundAction action =
        co_await _dialogs.showNotFoundDialog(text, QStringLiteral("authSearchFailedTitle"), NotFoundForm::failedSearch);
    if (over() || action != NotFoundAction::retry) co_return std::nullopt;
    co_return co_await _resolveAdbToken(suffix);
}

QCoro::Task<std::optional<VehicleAuthFlow::FoundCode>> VehicleAuthFlow::_afterNotFound(NotFoundAction action) {
    QPointer<VehicleAuthFlow> self(this);
    if (action != NotFoundAction::retry) co_return std::nullopt;
    const std::optional<QString> typed = co_await _showSnSuffixInputDialog();
    if (!self || !typed || _flowVehicleLeft()) co_return std::nullopt;
    co_return co_await _resolveAdbToken(*typed);
}

// --- questions -----------------------------------------------------------------

QCoro::Task<std::optional<QString>> VehicleAuthFlow::_showSnSuffixInputDialog() {
    if (otaRestartGate().state()) {
        info(QStringLiteral("[Auth] _showSnSuffixInputDialog 拦截成功（全局大闸）。"));
        co_return std::nullopt;
    }
    if (_selectedFlashSucceeded()) {
        info(QStringLiteral("[Auth] _showSnSuffixInputDialog 拦截成功"));
        co_return std::nullopt;
    }
    co_return co_await _dialogs.showSnSuffixInputDialog();
}

QCoro::Task<bool> VehicleAuthFlow::_confirmBleTakeover() { co_return co_await _dialogs.confirmBleTakeover(); }
