/*
 * Runs the Wi-Fi steps of one vehicle as coroutines: commands go out through DealerClient, replies
 * land in a few fields, and changed() tells the page to redraw. A step that goes on using the
 * object after a co_await first looks at a QPointer to itself, since the tab may be deleted during
 * the wait. _isScanning and _isConfiguring turn away a second scan or join, so a path that leaves
 * the object alive has to reset them. The reply to a join does not prove it, so success is judged
 * afterwards from the pushed network type or the saved list.
 */
#include "settings/wifi/NetworkConfigPageState.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"
#include "device/DeviceDetailNotifier.h"
#include "settings/common/SettingsErrors.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"

#include <QPointer>
#include <memory>

using wifinetworks::stripExceptionPrefix;

namespace {
const Translator& texts() { return translatorProvider().state(); }

bool isWifi(qint64 type) { return type == 1 || type == 3; }

// Replaces by name instead of QString::arg, so an SSID holding "%1" comes through unchanged.
QString withSsid(QString text, const QString& ssid) { return text.replace(QStringLiteral("{ssid}"), ssid); }

QString requestError(const DealerResponse& r) { return settingserrors::codeMessage({}, r.code, r.msg); }
} // namespace

// Keeps prompts by reference: whoever answers the questions must outlive this state.
NetworkConfigPageState::NetworkConfigPageState(QString serial, NetworkConfigPrompts& prompts, QObject* parent)
    : NotifierBase(parent), _serial(std::move(serial)), _prompts(prompts) {}

// One set of waits shared by the states. The two polling waits copy it at their start, so a change
// made meanwhile counts from the next wait on.
NetworkConfigTimings& NetworkConfigPageState::timings() {
    static NetworkConfigTimings t;
    return t;
}

bool NetworkConfigPageState::linkConnected() { return connectionProvider().state() == DeviceTcpState::connected; }

// The fallback stands for "no status yet". Callers that ask about Wi-Fi pass 0, which isWifi
// refuses; the polling waits pass -1, so that a missing status is not mistaken for a reported type
// 0.
qint64 NetworkConfigPageState::networkType(qint64 fallback) const {
    const DeviceDetailState& s = deviceDetailProvider(_serial).state();
    if (!s.info || !s.info->status()) return fallback;
    return s.info->status()->networkType;
}

bool NetworkConfigPageState::reportsWifi() const { return isWifi(networkType(0)); }

bool NetworkConfigPageState::hasStatus() const {
    const DeviceDetailState& s = deviceDetailProvider(_serial).state();
    return s.info && s.info->status();
}

// The busy SSID is checked besides _isConfiguring because a removal sets only the former: while
// "Garage" is being removed its row cannot be tapped, but other rows still can.
bool NetworkConfigPageState::isJoinable(const WifiNetwork& network) const {
    return linkConnected() && !network.isGreyed() && !_isConfiguring && _busySsid != network.ssid;
}

void NetworkConfigPageState::setBusy(std::optional<QString> ssid) {
    _busySsid = std::move(ssid);
    emit changed();
}

// loadSaved catches its own failures, so the scan follows even when the saved list could not be
// read.
QCoro::Task<void> NetworkConfigPageState::start() {
    QPointer<NetworkConfigPageState> self(this);
    co_await loadSaved();
    if (!self) co_return;
    startGuarded(QStringLiteral("NetworkConfigPageState::scan"), scan());
}

QCoro::Task<void> NetworkConfigPageState::scan(bool retryOnEmpty) {
    if (_isScanning) co_return;
    QPointer<NetworkConfigPageState> self(this);
    // Kept so that a failed scan can put back the list that is cleared for its duration.
    const QList<WifiNetwork> before = _networks;
    _isScanning = true;
    _networks.clear();
    emit changed();
    bool again = false;
    try {
        const DealerResponse r = co_await DealerClient::instance().request(QStringLiteral("scan_wifi"));
        if (r.code != 0) throw SettingsCommandError(requestError(r));
        // Parsed into a local before the list is touched: a malformed reply throws here and ends
        // in the catch below like a refused command.
        const QList<WifiNetwork> found = wifinetworks::fromScan(r.data);
        if (!self) co_return;
        _networks = found;
        emit changed();
        SimpleLogger::info(QStringLiteral("[NetworkConfig] 扫描到 %1 个网络").arg(found.size()));
        if (retryOnEmpty && found.isEmpty()) {
            SimpleLogger::info(QStringLiteral("[NetworkConfig] 扫描结果为空，3s 后重试"));
            // _isScanning stays true through this pause, so the tab goes on showing a scan and a
            // tap on the scan button starts no second one.
            co_await sleepUnlessStopped(timings().emptyScanRetry, {});
            if (!self) co_return;
            again = true;
        }
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[NetworkConfig] WiFi 扫描失败"), settingserrors::text(e));
        if (!self) co_return;
        // An error leaves the technician with the networks seen before, not with an empty list.
        _networks = before;
        _prompts.showError(tk::wifiScanFailed(texts()) + QStringLiteral(": ") + stripExceptionPrefix(e));
    }
    _isScanning = false;
    emit changed();
    // Started after the flag is cleared, or the new scan would return at its first line. It runs
    // with retryOnEmpty false, so an empty result is repeated once at most.
    if (again) startGuarded(QStringLiteral("NetworkConfigPageState::scan"), scan());
}

// A reply that marks no network as connected clears _connectedSsid; a failed read leaves the
// earlier value in place.
QCoro::Task<void> NetworkConfigPageState::loadSaved() {
    QPointer<NetworkConfigPageState> self(this);
    _isLoadingSaved = true;
    emit changed();
    try {
        const DealerResponse r = co_await DealerClient::instance().request(QStringLiteral("get_saved_wifi_list"));
        if (r.code != 0) throw SettingsCommandError(requestError(r));
        const std::optional<QString> ssid = wifinetworks::connectedSsid(r.data);
        if (!self) co_return;
        _connectedSsid = ssid;
        SimpleLogger::info(QStringLiteral("[NetworkConfig] 当前已连接 SSID: ") +
                           (ssid ? *ssid : QStringLiteral("null")));
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[NetworkConfig] 读取已配置网络列表失败: ") + settingserrors::text(e));
        if (!self) co_return;
    }
    _isLoadingSaved = false;
    emit changed();
}

// An empty password and no password differ here: skipPassword hands join an empty text, which is
// sent as it is, while none makes join open the password dialog.
QCoro::Task<void> NetworkConfigPageState::connect(QString ssid, bool skipPassword) {
    co_await join(std::move(ssid), skipPassword ? std::optional<QString>(QString()) : std::nullopt);
}

QCoro::Task<void> NetworkConfigPageState::connectManually() {
    QPointer<NetworkConfigPageState> self(this);
    std::optional<std::pair<QString, QString>> typed;
    try {
        typed = co_await _prompts.askManualNetwork();
    } catch (const std::exception& e) {
        // A dialog that throws leaves typed empty and so ends the step just as a cancelled one
        // does.
        SimpleLogger::warn(QStringLiteral("[NetworkConfig] 手动连接对话框失败: ") + settingserrors::text(e));
    }
    if (!self || !typed) co_return;
    // A password typed here is sent as it stands; only an empty one skips the question.
    if (typed->second.isEmpty())
        co_await connect(typed->first, true);
    else
        co_await join(typed->first, std::move(typed->second));
}

QCoro::Task<void> NetworkConfigPageState::join(QString ssid, std::optional<QString> password) {
    if (_isConfiguring) co_return;
    QPointer<NetworkConfigPageState> self(this);
    // Set before the password dialog opens, so a tap on another row meanwhile cannot open a second
    // dialog. Leaving the dialog has to take it back.
    _isConfiguring = true;
    emit changed();
    if (!password) {
        try {
            password = co_await _prompts.askPassword(ssid);
        } catch (const std::exception& e) {
            SimpleLogger::warn(QStringLiteral("[NetworkConfig] 密码对话框失败: ") + settingserrors::text(e));
            password.reset();
        }
        if (!self) co_return;
        if (!password) {
            _isConfiguring = false;
            emit changed();
            co_return;
        }
    }
    if (!self) co_return;
    // The row is marked busy only now that a password is settled, not while the question is open.
    setBusy(ssid);
    // On Wi-Fi already, the network type proves nothing, and the saved list
    // naming ssid proves nothing while it already did before the command.
    // Before the first status the vehicle may well be on Wi-Fi, and a saved
    // network marked connected says it is.
    const bool fromWifi = reportsWifi() || !hasStatus() || _connectedSsid.has_value();
    // With "Home" connected and "Garage" asked for, this is true, and the first read naming
    // "Garage" proves the join. With "Garage" already connected, or nothing known, it is false and
    // the vehicle must first be seen off it.
    const bool elsewhere = _connectedSsid.has_value() && *_connectedSsid != ssid;
    try {
        Json data = Json{{"ssid", ssid.toStdString()}, {"password", password->toStdString()}};
        // The JSON has its own copy by now; without the reset this one would stay in the
        // coroutine's frame through the whole wait.
        password.reset();
        const DealerResponse r =
            co_await DealerClient::instance().request(QStringLiteral("start_config_network"), std::move(data));
        // Code -3 is not taken as final: the command counts as sent, and the wait below decides
        // whether the vehicle joined.
        if (r.code != 0 && r.code != -3)
            throw SettingsCommandError(wifinetworks::describeWifiConfigError(r.code, r.msg));
        if (!self) co_return;
        _prompts.showSuccess(withSsid(tk::wifiConfigSuccess(texts()), ssid));
        // The SSID is outside text: never read as a placeholder, and kept on one line.
        SimpleLogger::info(QStringLiteral("[NetworkConfig] 配网指令已发送: ") + ssid +
                           QStringLiteral(" (code=") + QString::number(r.code) + QLatin1Char(')'));
        bool joined = false;
        if (fromWifi) {
            joined = co_await waitForRejoin(ssid, elsewhere);
        } else {
            const std::function<bool(qint64)> onWifi = isWifi;
            co_await waitForNetworkType(onWifi);
            // The wait returns nothing, so the type is read again to tell a join from a timeout;
            // self comes first because networkType needs the object.
            joined = self && isWifi(networkType(0));
        }
        if (!self) co_return;
        if (joined) {
            _prompts.showSuccess(tk::wifiConfigConnected(texts()));
            // After waitForRejoin the connected SSID is already up to date; on the other path
            // nothing has read the saved list since the command.
            if (!fromWifi) startGuarded(QStringLiteral("NetworkConfigPageState::loadSaved"), loadSaved());
        } else {
            _prompts.showError(wifinetworks::describeWifiConfigError(-3, QStringLiteral("wifi config failed")));
        }
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[NetworkConfig] 配网失败"), settingserrors::text(e));
        if (!self) co_return;
        _prompts.showError(stripExceptionPrefix(e));
    }
    // Success, timeout and failure meet here, so a new join is possible after each of them.
    _busySsid.reset();
    _isConfiguring = false;
    emit changed();
}

// Polls the saved list and listens to pushes at once, because a short drop of Wi-Fi may fall
// between two reads. By default a round starts every 600 ms at the soonest, which allows about 14
// rounds in 8000 ms.
QCoro::Task<bool> NetworkConfigPageState::waitForRejoin(QString ssid, bool elsewhere) {
    QPointer<NetworkConfigPageState> self(this);
    // Seen off ssid after the command: a push without Wi-Fi, or a read of the
    // saved networks that does not name it.
    auto away = std::make_shared<bool>(elsewhere);
    // Shares the flag through a shared_ptr and captures no this, so the listener does not depend
    // on the state being alive.
    const auto onPush = [away](const DeviceDetailState&, const DeviceDetailState& next) {
        if (next.info && next.info->status() && !isWifi(next.info->status()->networkType)) *away = true;
    };
    Subscription pushes = deviceDetailProvider(_serial).listen(onPush);
    const NetworkConfigTimings t = timings();
    const auto deadline = std::chrono::steady_clock::now() + t.networkWait;
    while (std::chrono::steady_clock::now() < deadline) {
        co_await sleepUnlessStopped(t.pollPause, {});
        if (!self) co_return false;
        SimpleLogger::info(QStringLiteral("[NetworkConfig] 等待网络状态变化，network_type=%1").arg(networkType(-1)));
        // The wait's own reads: they keep the connection card's network up to
        // date, but its refresh button stays a button and the network is
        // logged once, when the join is proven.
        std::optional<QString> named;
        try {
            const DealerResponse r = co_await DealerClient::instance().request(QStringLiteral("get_saved_wifi_list"));
            if (!self) co_return false;
            if (r.code != 0) throw SettingsCommandError(requestError(r));
            named = wifinetworks::connectedSsid(r.data);
        } catch (const std::exception& e) {
            if (!self) co_return false;
            SimpleLogger::warn(QStringLiteral("[NetworkConfig] 读取已配置网络列表失败: ") + settingserrors::text(e));
            // A failed read says nothing about where the vehicle is: away keeps its value and the
            // next round tries again.
            continue;
        }
        if (named != _connectedSsid) {
            _connectedSsid = named;
            emit changed();
        }
        // No connected network at all also differs from ssid and counts as away. A read naming
        // ssid while away is still false may be the old connection, so the loop goes on.
        if (named != ssid) {
            *away = true;
        } else if (*away) {
            SimpleLogger::info(QStringLiteral("[NetworkConfig] 当前已连接 SSID: ") + ssid);
            co_return true;
        }
    }
    SimpleLogger::warn(QStringLiteral("[NetworkConfig] 等待网络状态超时"));
    co_return false;
}

// Pauses before the first look, since the held status may still date from before the command. Ends
// the same way on a match and on a timeout; a caller that needs to know which must check again.
QCoro::Task<void> NetworkConfigPageState::waitForNetworkType(std::function<bool(qint64)> predicate) {
    QPointer<NetworkConfigPageState> self(this);
    const NetworkConfigTimings t = timings();
    const auto deadline = std::chrono::steady_clock::now() + t.networkWait;
    while (self && std::chrono::steady_clock::now() < deadline) {
        co_await sleepUnlessStopped(t.pollPause, {});
        if (!self) break;
        const qint64 type = networkType(-1);
        SimpleLogger::info(QStringLiteral("[NetworkConfig] 等待网络状态变化，network_type=%1").arg(type));
        if (predicate(type)) co_return;
    }
    SimpleLogger::warn(QStringLiteral("[NetworkConfig] 等待网络状态超时"));
}

QCoro::Task<void> NetworkConfigPageState::deleteSaved(QString ssid) {
    QPointer<NetworkConfigPageState> self(this);
    // The page passes an empty SSID when it knows of no connected network; the saved list is then
    // asked once more before giving up.
    if (ssid.isEmpty()) {
        co_await loadSaved();
        if (!self) co_return;
        ssid = _connectedSsid.value_or(QString());
    }
    if (ssid.isEmpty()) co_return;
    // Stays false when the dialog throws, so a failed question never removes anything.
    bool confirmed = false;
    try {
        confirmed = co_await _prompts.confirmDelete(ssid);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[NetworkConfig] 删除确认对话框失败: ") + settingserrors::text(e));
    }
    if (!self || !confirmed) co_return;
    setBusy(ssid);
    bool removed = false;
    try {
        Json data = Json{{"ssid", ssid.toStdString()}};
        const DealerResponse r = co_await DealerClient::instance().request(QStringLiteral("delete_saved_wifi"), std::move(data));
        if (r.code != 0) throw SettingsCommandError(requestError(r));
        removed = true;
        // The vehicle has carried out the removal even if the tab is gone; then it is only logged.
        if (self) {
            _prompts.showSuccess(withSsid(tk::wifiDeleteSuccess(texts()), ssid));
            _connectedSsid.reset();
        }
        SimpleLogger::info(QStringLiteral("[NetworkConfig] 删除网络: ") + ssid);
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[NetworkConfig] 删除失败"), settingserrors::text(e));
        if (self)
            _prompts.showError(tk::wifiDeleteFailed(texts()).replace(QStringLiteral("{msg}"), stripExceptionPrefix(e)));
    }
    if (!self) co_return;
    // Also announces the cleared _connectedSsid. The busy mark ends here, before the wait for the
    // network type, which may take seconds.
    setBusy(std::nullopt);
    if (!removed) co_return;
    // Exactly 0, not merely "no Wi-Fi": the -1 read without a status must not end the wait.
    const std::function<bool(qint64)> offWifi = [](qint64 type) { return type == 0; };
    co_await waitForNetworkType(offWifi);
    if (!self) co_return;
    // Scans after a timeout too, and asks for a repeat because the first scan after leaving a
    // network may come back empty.
    startGuarded(QStringLiteral("NetworkConfigPageState::scan"), scan(true));
}
