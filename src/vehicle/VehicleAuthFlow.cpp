#include "vehicle/VehicleAuthFlow.h"

#include "app/Router.h"
#include "cloud/AuthNotifier.h"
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

#include <QPointer>
#include <QSet>
#include <QTimer>

const QString VehicleAuthFlow::suffixPreferenceKey = QStringLiteral("device_last_sn_suffix4");

namespace {

void info(const QString& line) { SimpleLogger::info(line); }
void warn(const QString& line) { SimpleLogger::warn(line); }

bool loggedIn() { return authProvider().state().status == AuthStatus::loggedIn; }

bool isUnauthorizedAdbState(const AdbDevice& d) { return d.state == QLatin1String("unauthorized"); }

bool isReadyVehicle(const AdbDevice& d) { return !isUnauthorizedAdbState(d) && AdbClient::isZuvDevice(d); }

// A link that is up or on its way: no second connection may start.
bool linkBusy(DeviceTcpState s) {
    return s == DeviceTcpState::connected || s == DeviceTcpState::shellOnly || s == DeviceTcpState::connecting ||
           s == DeviceTcpState::authenticating;
}

DeviceTcpState linkState() { return connectionProvider().state(); }

bool nonEmpty(const std::optional<QString>& s) { return s && !s->isEmpty(); }

QString orNull(const std::optional<QString>& s) { return s ? *s : QStringLiteral("null"); }

// The failure as the log shows it: a user-text failure with its "Exception: " form.
QString fullFailureText(const std::exception& e) {
    if (const auto* z = dynamic_cast<const ZuvApiError*>(&e)) return z->toString();
    return QString::fromUtf8(e.what());
}

// The failure as the technician sees it: without a leading "Exception: ".
QString shownFailureText(const std::exception& e) {
    if (const auto* z = dynamic_cast<const ZuvApiError*>(&e)) return z->message();
    QString text = QString::fromUtf8(e.what());
    if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
    return text;
}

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
    // A dropped dealer link usually means an unplugged cable: look at the list
    // now rather than at the scanner's next tick.
    connect(&DealerClient::instance(), &DealerClient::connectionStream, this, [](bool connected) {
        if (!connected) startGuarded(QStringLiteral("AdbScanner::refresh"), adbScannerProvider().refresh());
    });
}

VehicleAuthFlow::~VehicleAuthFlow() = default;

void VehicleAuthFlow::listen() {
    _triggerSub = manualConnectTriggerProvider().listen([this](int previous, int next) {
        if (next != previous && next > 0) QTimer::singleShot(0, this, &VehicleAuthFlow::_onManualConnectTrigger);
    });
    _scanSub = adbScannerProvider().listen(
        [this](const QList<AdbDevice>& previous, const QList<AdbDevice>& next) { _onScanListChanged(previous, next); });
    _linkSub = connectionProvider().listen([this](DeviceTcpState previous, DeviceTcpState next) {
        if (next != previous) _onConnectionStateChanged(next);
    });
}

// --- remembered suffix -------------------------------------------------------

void VehicleAuthFlow::_loadLastSnSuffix() {
    _lastSnSuffix = Preferences::instance().getString(suffixPreferenceKey);
    info(QStringLiteral("[Auth] 已加载上次认证 SN 后4位: ") + orNull(_lastSnSuffix));
}

void VehicleAuthFlow::_saveSnSuffix(const QString& suffix) {
    _lastSnSuffix = suffix;
    Preferences::instance().setString(suffixPreferenceKey, suffix);
    info(QStringLiteral("[Auth] 已保存 SN 后4位: ") + suffix);
}

void VehicleAuthFlow::_forgetSnSuffix() {
    _lastSnSuffix.reset();
    Preferences::instance().remove(suffixPreferenceKey);
}

// --- helpers -------------------------------------------------------------------

void VehicleAuthFlow::_startFlow(const AdbDevice& device) {
    _frame.setDialogShown(true);
    startGuarded(QStringLiteral("VehicleAuthFlow::_showAuthDialog"), _showAuthDialog(device));
}

void VehicleAuthFlow::_release() { _frame.setDialogShown(false); }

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

DeviceIdentity VehicleAuthFlow::_storeDeviceIdentity(const DeviceIdentity& identity) {
    currentDeviceProvider().set(identity);
    return identity;
}

void VehicleAuthFlow::_connect(const AdbDevice& device, const QString& code) {
    selectedDeviceSerialProvider().set(device.serial);
    QPointer<VehicleAuthFlow> self(this);
    ConnectionNotifier::ConfirmBleTakeover confirm = [self]() -> QCoro::Task<bool> {
        auto ask = [self]() -> QCoro::Task<bool> { return self->_confirmBleTakeover(); };
        return askBleTakeover(self, ask);
    };
    ConnectionNotifier::OnDeviceInfo onInfo = [self](const DeviceIdentity& identity) {
        if (self) self->_storeDeviceIdentity(identity);
    };
    startGuarded(QStringLiteral("ConnectionNotifier::connect"),
                 connectionProvider().connect(device.serial, code, std::move(confirm), std::move(onInfo)));
}

// --- triggers ------------------------------------------------------------------

void VehicleAuthFlow::checkAndConnect() {
    if (otaRestartGate().state()) {
        info(QStringLiteral("[Auth] _checkAndConnect 被 OTA 升级成功重启全局大闸熔断拦截。"));
        return;
    }
    if (!loggedIn()) {
        info(QStringLiteral("[Auth] _checkAndConnect: 用户未登录，跳过设备连接检查"));
        return;
    }
    const DeviceTcpState s = linkState();
    if (linkBusy(s) || s == DeviceTcpState::unauthorized) return;
    const std::optional<AdbDevice> ready = _firstReadyVehicle();
    if (!ready) return;
    if (!_frame.dialogShown()) _startFlow(*ready);
}

void VehicleAuthFlow::_onScanListChanged(const QList<AdbDevice>& previous, const QList<AdbDevice>& next) {
    QSet<QString> before;
    for (const AdbDevice& d : previous) before.insert(d.serial);
    QSet<QString> now;
    for (const AdbDevice& d : next) now.insert(d.serial);

    const std::optional<QString> selected = selectedDeviceSerialProvider().state();
    if (selected && !now.contains(*selected)) {
        const OTAStatus flash = flashStatusForAdbSerial(*selected);
        // A running flash keeps its vehicle linked while it reboots or
        // re-enumerates. A refusal (a cable pulled during "auth") belongs to
        // the vehicle that left: it goes too, so the next vehicle is taken up.
        const DeviceTcpState link = linkState();
        if (!isRunningOtaStatus(flash) && (linkBusy(link) || link == DeviceTcpState::unauthorized)) {
            warn(QStringLiteral("[Scan] 设备 ") + *selected + QStringLiteral(" 已从列表消失，触发断开"));
            connectionProvider().disconnect();
        }
        return;
    }

    std::optional<AdbDevice> fresh;
    for (const AdbDevice& d : next) {
        if (!before.contains(d.serial) && isReadyVehicle(d)) {
            fresh = d;
            break;
        }
    }
    if (!fresh || linkBusy(linkState())) return;
    if (_frame.dialogShown()) return;
    if (otaRestartGate().state()) {
        info(QStringLiteral("[Scan] 设备重新上线，但在 OTA 全局大闸保护内，阻止自动弹出认证"));
        return;
    }
    if (_selectedFlashSucceeded()) {
        info(QStringLiteral("[Scan] 设备重新上线，但在 OTA 重启保护内，阻止自动弹出认证"));
        return;
    }
    if (loggedIn()) {
        _startFlow(*fresh);
    } else {
        info(QStringLiteral("[Scan] 检测到新设备，但用户未登录，导航到登录页面"));
        _navigateToLogin();
    }
}

void VehicleAuthFlow::_onManualConnectTrigger() {
    if (_frame.dialogShown()) return;
    if (loggedIn()) {
        const std::optional<AdbDevice> ready = _firstReadyVehicle();
        if (!ready) {
            info(QStringLiteral("[Trigger] 设备尚未进入扫描列表，等待扫描器检测后由插入逻辑处理"));
            return;
        }
        _startFlow(*ready);
    } else {
        info(QStringLiteral("[Trigger] 手动连接触发，但用户未登录，导航到登录页面"));
        _navigateToLogin();
    }
}

void VehicleAuthFlow::_onConnectionStateChanged(DeviceTcpState next) {
    if (next != DeviceTcpState::unauthorized && next != DeviceTcpState::disconnected && next != DeviceTcpState::failed)
        return;
    if (_frame.dialogShown()) _release();
    if (next != DeviceTcpState::unauthorized && !_selectedFlashSucceeded()) {
        const std::optional<QString> selected = selectedDeviceSerialProvider().state();
        const QString sn = currentDeviceProvider().state().sn;
        if (!sn.isEmpty()) {
            _lastFullSn = sn;
            _lastSerial = selected;
            info(QStringLiteral("[Auth] 设备断开，暂存完整SN供快速重连: ") + sn + QStringLiteral(" (serial=") +
                 orNull(selected) + QStringLiteral(")"));
        }
        selectedDeviceSerialProvider().set(std::nullopt);
        currentDeviceProvider().set(DeviceIdentity{});
    }
    if (next == DeviceTcpState::unauthorized) {
        QTimer::singleShot(0, this, [this] {
            startGuarded(QStringLiteral("VehicleAuthFlow::_handleAuthFailure"), _handleAuthFailure());
        });
    }
}

QCoro::Task<void> VehicleAuthFlow::_handleAuthFailure() {
    if (_frame.dialogShown()) co_return;
    QPointer<VehicleAuthFlow> self(this);
    const std::optional<QString> reason = authFailureReasonProvider().state();
    if (reason == QLatin1String("too_many_failures")) {
        info(QStringLiteral("[Scan] 车端认证锁定（too_many_failures），阻断自动弹出认证框"));
        co_return;
    }
    if (reason == QLatin1String("device_offline")) {
        authFailureReasonProvider().set(std::nullopt);
        info(QStringLiteral("[Scan] 设备 offline，弹出线缆检查提示框"));
        co_await _dialogs.showDeviceOfflineDialog();
        co_return;
    }
    if (otaRestartGate().state()) {
        info(QStringLiteral("[Scan] 检测到处于 OTA 升级成功后的重启全局大闸保护期，阻断设备安全认证自动弹出"));
        co_return;
    }
    if (_selectedFlashSucceeded()) {
        info(QStringLiteral("[Scan] 检测到处于 OTA 升级成功后的重启重连保护期，阻断设备安全认证自动弹出"));
        co_return;
    }
    if (!loggedIn()) {
        info(QStringLiteral("[Scan] 设备断开后检测到用户未登录，跳过自动重连"));
        co_return;
    }
    if (reason == QLatin1String("auth_failed")) {
        authFailureReasonProvider().set(std::nullopt);
        info(QStringLiteral("[Scan] ADB 认证失败，弹出提示框"));
        const bool retry = co_await _dialogs.showAuthFailedDialog();
        if (!self || !retry) co_return;
        // The flag is clear while this notice is open; a flow that another
        // trigger began meanwhile already asks for the characters.
        if (_frame.dialogShown()) co_return;
    }
    const std::optional<AdbDevice> ready = _firstReadyVehicle();
    if (ready) _startFlow(*ready);
}

// --- one flow ------------------------------------------------------------------

QCoro::Task<void> VehicleAuthFlow::_showAuthDialog(AdbDevice device) {
    QPointer<VehicleAuthFlow> self(this);
    if (isUnauthorizedAdbState(device)) {
        _release();
        co_return;
    }
    if (otaRestartGate().state()) {
        info(QStringLiteral("[Auth] _showAuthDialog 被 OTA 升级成功重启全局大闸熔断拦截。"));
        _release();
        co_return;
    }
    if (_selectedFlashSucceeded()) {
        info(QStringLiteral("[Auth] 检测到处于 OTA 重启保护内，强行熔断安全认证输入弹窗的显示。"));
        _release();
        co_return;
    }
    if (!loggedIn()) {
        info(QStringLiteral("[Auth] 用户未登录，导航到登录页面"));
        _release();
        _navigateToLogin();
        co_return;
    }
    const QString serial = device.serial;

    // After a firmware update's reboot: exactly the flashed vehicle.
    const std::optional<QString> reconnectSn = otaReconnectSnProvider().state();
    if (nonEmpty(reconnectSn)) {
        otaReconnectSnProvider().set(std::nullopt);
        info(QStringLiteral("[Auth] OTA重启后精确重连，业务SN=") + *reconnectSn + QStringLiteral(" (serial=") + serial +
             QStringLiteral(")"));
        if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
        const std::optional<QString> code = co_await _exactTokenBySn(*reconnectSn);
        if (!self) co_return;
        if (code) {
            info(QStringLiteral("[Auth] OTA重启精确重连成功，直接连接"));
            _lastFullSn = *reconnectSn;
            _lastSerial = serial;
            _connect(device, *code);
            _listenAfterAutoAuth(_lastSnSuffix.value_or(QString()));
            co_return;
        }
        info(QStringLiteral("[Auth] OTA重启精确查询失败，回退到常规流程"));
    }
    if (nonEmpty(_lastFullSn)) {
        // After an unplugging: the same vehicle, when its adb serial says so.
        const bool unconfirmed = !_lastSerial || *_lastSerial == QLatin1String("?") || serial == QLatin1String("?");
        if (unconfirmed || *_lastSerial != serial) {
            const QString why = unconfirmed ? QStringLiteral("serial含?(老固件，无法确认设备身份)")
                                            : QStringLiteral("serial不一致(上次=") + *_lastSerial +
                                                  QStringLiteral(", 当前=") + serial + QStringLiteral(")");
            info(QStringLiteral("[Auth] 无法确认设备身份，清除所有缓存，直接弹授权框：") + why);
            _lastFullSn.reset();
            _lastSerial.reset();
            _forgetSnSuffix();
        } else {
            const QString sn = *_lastFullSn;
            info(QStringLiteral("[Auth] 尝试用上次完整SN精确自动重连: ") + sn + QStringLiteral(" (serial=") + serial +
                 QStringLiteral(")"));
            if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
            const std::optional<QString> code = co_await _exactTokenBySn(sn);
            if (!self) co_return;
            _lastFullSn.reset();
            _lastSerial.reset();
            if (code) {
                info(QStringLiteral("[Auth] 完整SN精确重连成功，直接连接"));
                _connect(device, *code);
                _listenAfterAutoAuth(_lastSnSuffix.value_or(QString()));
                co_return;
            }
            info(QStringLiteral("[Auth] 完整SN精确查询失败，回退到后4位缓存流程"));
        }
    }

    if (nonEmpty(_lastSnSuffix)) {
        const QString suffix = *_lastSnSuffix;
        info(QStringLiteral("[Auth] 尝试用上次 SN 后4位自动认证: ") + suffix);
        if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
        const std::optional<QString> code = co_await _quickTokenBySuffix(suffix);
        if (!self) co_return;
        if (code) {
            info(QStringLiteral("[Auth] 自动认证成功，直接连接"));
            _connect(device, *code);
            _listenAfterAutoAuth(suffix);
            co_return;
        }
        info(QStringLiteral("[Auth] 自动认证失败，清除缓存，回退到手动输入"));
        _forgetSnSuffix();
    }

    const std::optional<QString> typed = co_await _showSnSuffixInputDialog();
    if (!self) co_return;
    if (!typed) {
        _release();
        co_return;
    }
    if (linkState() == DeviceTcpState::unauthorized) connectionProvider().disconnect();
    const std::optional<FoundCode> found = co_await _resolveAdbToken(*typed);
    if (!self) co_return;
    if (!found) {
        _release();
        selectedDeviceSerialProvider().set(std::nullopt);
        co_return;
    }
    _connect(device, found->code);
    _saveSnSuffix(found->suffix);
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
            _autoAuthSub.reset();
            info(QStringLiteral("[Auth] 自动认证后连接失败，清除 SN 后4位缓存"));
            _lastFullSn.reset();
            _lastSerial.reset();
            _forgetSnSuffix();
            _release();
            break;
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
        warn(QStringLiteral("[Auth] OTA重连：精确查询失败 (") + fullFailureText(e) +
             QStringLiteral(")，将回退到正常弹窗流程"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> VehicleAuthFlow::_quickTokenBySuffix(QString suffix) {
    try {
        const QList<TrevimSnEntry> found = co_await zuvApi().searchTrevimSn(suffix);
        if (found.size() != 1) co_return std::nullopt;
        const TrevimInfo record = co_await zuvApi().fetchTrevimInfo(found.first().trevimSn);
        if (!record.adbToken.isEmpty()) co_return record.adbToken;
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<VehicleAuthFlow::FoundCode>> VehicleAuthFlow::_resolveAdbToken(QString suffix) {
    QPointer<VehicleAuthFlow> self(this);
    QList<TrevimSnEntry> found;
    std::optional<QString> failure;
    try {
        found = co_await zuvApi().searchTrevimSn(suffix);
    } catch (const std::exception& e) {
        failure = shownFailureText(e);
    }
    info(QStringLiteral("[Auth] SN后缀[") + suffix + QStringLiteral("] 匹配 ") + QString::number(found.size()) +
         QStringLiteral(" 辆车"));
    if (!self) co_return std::nullopt;

    if (!failure && !found.isEmpty()) {
        QString sn = found.first().trevimSn;
        if (found.size() > 1) {
            const std::optional<QString> chosen = co_await _dialogs.showVehicleSelectDialog(found);
            if (!self || !chosen) co_return std::nullopt;
            sn = *chosen;
        }
        QString notice;
        try {
            const TrevimInfo record = co_await zuvApi().fetchTrevimInfo(sn);
            if (!self) co_return std::nullopt;
            if (!record.adbToken.isEmpty()) {
                info(QStringLiteral("[Auth] 获取 adb_token 成功，SN=") + sn);
                co_return FoundCode{record.adbToken, suffix};
            }
            warn(QStringLiteral("[Auth] adb_token 为空，降级手动输入"));
            notice = QStringLiteral("adb_token 为空，请手动输入");
        } catch (const std::exception& e) {
            if (!self) co_return std::nullopt;
            notice = QStringLiteral("获取车信息失败（") + shownFailureText(e) + QStringLiteral("），请手动输入");
        }
        const std::optional<QString> typed = co_await _dialogs.showManualTokenDialog(notice);
        if (!self || !typed) co_return std::nullopt;
        co_return FoundCode{*typed, suffix};
    }

    NotFoundAction action;
    if (!failure) {
        info(QStringLiteral("[Auth] dealer 不匹配：账号 ptn 与车辆绑定代理商不一致"));
        action = co_await _dialogs.showNotFoundDialog(tk::authDealerMismatchBody(translatorProvider().state()),
                                                      QStringLiteral("authDealerMismatchTitle"), NotFoundForm::refusal);
    } else {
        QString message = *failure;
        if (message.isEmpty() ||
            (message.contains(QStringLiteral("在企业")) && message.contains(QStringLiteral("未找到"))))
            message = notFoundText(suffix);
        action = co_await _dialogs.showNotFoundDialog(message, QStringLiteral("authNotFoundTitle"), NotFoundForm::warning);
    }
    if (!self) co_return std::nullopt;
    co_return co_await _afterNotFound(action);
}

QCoro::Task<std::optional<VehicleAuthFlow::FoundCode>> VehicleAuthFlow::_afterNotFound(NotFoundAction action) {
    QPointer<VehicleAuthFlow> self(this);
    if (action != NotFoundAction::retry) co_return std::nullopt;
    const std::optional<QString> typed = co_await _showSnSuffixInputDialog();
    if (!self || !typed) co_return std::nullopt;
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
