/*
 * Builds and keeps current what is known of one vehicle, as a single loading, info or error state.
 * Link changes drive it: when its own vehicle connects, a full load starts along with the
 * listening for status pushes; when that link ends, the last status is dropped, and the listening
 * and the poll stop on a disconnect or when another vehicle takes the link. The loads are
 * coroutines that can outlive the notifier, so each holds a QPointer to it and checks that after
 * an await before touching a member. Status pushes are merged only into an info state. The poll's
 * result goes to the log alone.
 */
#include "device/DeviceDetailNotifier.h"

#include "core/ErrorText.h"
#include "core/GuardedTask.h"
#include "core/Json.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/VehicleSession.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbClientOutputs.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"
#include "vehicle/ShellSession.h"

#include <QPointer>
#include <QTimer>

namespace {

// Errors of uname are discarded and the echo lets the command end normally, so a vehicle without
// uname is no shell failure.
const QString kKernelCommand = QStringLiteral("uname -r 2>/dev/null || echo \"\"");

// An empty string means either that the serial is not listed or that its entry has no model;
// callers cannot tell the two apart.
QString modelOf(const QList<AdbDevice>& devices, const QString& serial) {
    for (const AdbDevice& d : devices) {
        if (d.serial == serial) return d.model.value_or(QString());
    }
    return QString();
}

} // namespace

DeviceDetailNotifier::DeviceDetailNotifier(QString serial, Services services, DeviceDetailOptions options)
    : StateNotifier<DeviceDetailState>(DeviceDetailState::loading()), _serial(std::move(serial)), _s(services),
      _options(std::move(options)) {
    _systemInfoTimer = new QTimer(this);
    _systemInfoTimer->setTimerType(Qt::PreciseTimer);
    _systemInfoTimer->setInterval(_options.systemInfoPeriod);
    QObject::connect(_systemInfoTimer, &QTimer::timeout, this, &DeviceDetailNotifier::onSystemInfoTick);

    _linkSubscription =
        _s.connection.listen([this](const DeviceTcpState&, const DeviceTcpState& next) { onLinkStateChanged(next); });
    // Only a full connection to this serial gets the complete load. In any other state, shellOnly
    // included, just the adb model is asked for.
    if (_s.connection.state() == DeviceTcpState::connected && _s.connection.serial() == _serial) {
        follow();
    } else {
        startGuarded(QStringLiteral("DeviceDetail loadBasic ") + _serial, loadBasic());
    }
}

DeviceDetailNotifier::~DeviceDetailNotifier() {
    // The stop request comes first so that a poll under way is told to end; the link subscription
    // goes next, so no link change can start new work during the teardown.
    _stop.request_stop();
    _linkSubscription.reset();
    stopStatusListening();
    stopSystemInfoTimer();
    // The member is emptied before close() runs, so nothing reached from there finds the session
    // through this object.
    if (auto shell = std::exchange(_shellSession, nullptr)) shell->close();
}

bool DeviceDetailNotifier::isPolling() const { return _systemInfoTimer->isActive(); }

bool DeviceDetailNotifier::ownVehicleLinked() const {
    return isLinkUp(_s.connection.state()) && _s.connection.serial() == _serial;
}

// The shell session must be taken before load() starts, because load() reads _shellSession for the
// kernel version.
void DeviceDetailNotifier::follow() {
    _shellSession = _s.connection.shellSession();
    startGuarded(QStringLiteral("DeviceDetail load ") + _serial, load(_s.currentDevice.state()));
    startStatusListening();
}

void DeviceDetailNotifier::stopFollowing(bool logStop) {
    // A disconnect logs the stop even when nothing was listening; a link to another vehicle does
    // so only if there was something to stop.
    if (logStop || isListening()) stopStatusListening();
    // The connection closes its shell itself.
    _shellSession.reset();
    stopSystemInfoTimer();
}

void DeviceDetailNotifier::forgetStatus() {
    // The count goes up even when there is no status to clear: a load that began at 3 and finds 4
    // at its end knows that its remembered status is out of date.
    ++_linkGeneration;
    if (state().info && state().info->status())
        setState(DeviceDetailState::of(state().info->copyWith({.status = std::optional<VehicleStatus>()})));
}

void DeviceDetailNotifier::onLinkStateChanged(DeviceTcpState next) {
    const bool own = _s.connection.serial() == _serial;
    // A status belongs to the link that pushed it: once that link is over it
    // is never shown again, not even until the next link's first push.
    if (next != DeviceTcpState::connected || !own) forgetStatus();
    // The order of the branches matters: a connected link of its own is followed, a lost or
    // foreign link stops everything, and only then are the states in between looked at, which
    // touch the timer but leave the status listening alone.
    if (next == DeviceTcpState::connected && own) {
        follow();
    } else if (next == DeviceTcpState::disconnected || !own) {
        stopFollowing(next == DeviceTcpState::disconnected);
    } else if (next == DeviceTcpState::shellOnly && state().kind == DeviceDetailState::Kind::info) {
        // Relinked without the dealer service: the poll that the unplug stopped goes on.
        startSystemInfoTimer();
    } else if (!ownVehicleLinked()) {
        stopSystemInfoTimer();
    }
}

QCoro::Task<QList<AdbDevice>> DeviceDetailNotifier::listDevices() {
    if (_options.listDevices) return _options.listDevices();
    return _s.adb.listDevices();
}

// Gathers the info in a local copy and publishes it once at the end, so watchers see loading and
// then the full result. Each of the three queries has its own try block: one that fails leaves its
// fields at their defaults and the next still runs. Values from an earlier load are not carried
// over, apart from the status.
QCoro::Task<void> DeviceDetailNotifier::load(std::optional<DeviceIdentity> identity) {
    QPointer<DeviceDetailNotifier> self(this);
    std::optional<VehicleStatus> remembered;
    // Has to be read before the loading state below replaces the info that holds it.
    if (state().info) remembered = state().info->status();
    const quint64 link = _linkGeneration;
    setState(DeviceDetailState::loading());

    DeviceDetailInfo info(identity.value_or(_s.currentDevice.state()));

    try {
        const QList<AdbDevice> devices = co_await listDevices();
        if (!self) co_return;
        info = info.copyWith({.adbModel = modelOf(devices, _serial)});
    } catch (const std::exception& e) {
        if (!self) co_return;
        SimpleLogger::warn(QStringLiteral("[DeviceDetail] 获取 ADB 型号失败: ") + errortext::prefixed(e));
    }

    // The local shared_ptr keeps the session alive through the await, even if stopFollowing()
    // resets the member meanwhile.
    if (std::shared_ptr<ShellSession> shell = _shellSession; shell && !shell->isClosed()) {
        try {
            const QString output = (co_await shell->exec(kKernelCommand)).trimmed();
            if (!self) co_return;
            // Only the first line counts: "5.10\nnote" gives "5.10". Blank output leaves the
            // version empty.
            if (!output.isEmpty()) info = info.copyWith({.kernelVersion = output.section(QLatin1Char('\n'), 0, 0)});
        } catch (const std::exception& e) {
            if (!self) co_return;
            SimpleLogger::warn(QStringLiteral("[DeviceDetail] 获取内核版本失败: ") + errortext::withShellKind(e));
        }
    }

    if (_s.dealer.isConnected()) {
        try {
            const DealerResponse reply = co_await _s.dealer.request(QStringLiteral("get_timezone"));
            if (!self) co_return;
            // With another code the mode stays -1, the offset 0 and the name empty, and the
            // session's time zone is not touched.
            if (reply.code == 0) {
                const DeviceDetailInfo::Changes zone = DeviceDetailInfo::timezoneOf(reply.data);
                // timezoneOf() sets all three fields, with defaults for absent ones, so these
                // optionals always hold a value.
                const QString name = *zone.timezoneName;
                const int mode = *zone.timezoneMode;
                const int offset = *zone.timezoneOffset;
                info = info.copyWith(zone);
                _s.session.setTimezoneName(name);
                SimpleLogger::info(QStringLiteral("[DeviceDetail] 时区信息: mode=%1 offset=%2 name=%3")
                                       .arg(mode)
                                       .arg(offset)
                                       .arg(name));
            }
        } catch (const std::exception& e) {
            if (!self) co_return;
            SimpleLogger::warn(QStringLiteral("[DeviceDetail] 获取时区信息失败（可忽略）: ") + errortext::prefixed(e));
        }
    }

    // A refresh keeps the status of its link, not one of a link that ended meanwhile.
    if (remembered && link == _linkGeneration) info = info.copyWith({.status = remembered});
    setState(DeviceDetailState::of(std::move(info)));
    startSystemInfoTimer();
}

// The info made here has no sn, so the header label falls back on the adb serial. Unlike in
// load(), a failed listing is the error state, as there is nothing else to show.
QCoro::Task<void> DeviceDetailNotifier::loadBasic() {
    QPointer<DeviceDetailNotifier> self(this);
    try {
        const QList<AdbDevice> devices = co_await listDevices();
        if (!self) co_return;
        setState(DeviceDetailState::of(DeviceDetailInfo().copyWith({.adbModel = modelOf(devices, _serial)})));
        startSystemInfoTimer();
    } catch (const std::exception& e) {
        if (!self) co_return;
        setState(DeviceDetailState::failure(errortext::prefixed(e)));
    }
}

void DeviceDetailNotifier::startStatusListening() {
    // Dropping the former connection first keeps a second follow() from having every push
    // delivered twice.
    QObject::disconnect(_statusConnection);
    _statusConnection = QObject::connect(&_s.dealer, &DealerClient::statusStream, this, &DeviceDetailNotifier::onStatus);
    SimpleLogger::info(QStringLiteral("[DeviceDetail] 开始监听 notify_status"));
}

void DeviceDetailNotifier::stopStatusListening() {
    QObject::disconnect(_statusConnection);
    // isListening() tests this handle, so it is reset along with the disconnect.
    _statusConnection = {};
    SimpleLogger::info(QStringLiteral("[DeviceDetail] 停止监听 notify_status"));
}

void DeviceDetailNotifier::onStatus(const VehicleStatus& status) {
    // During a load or after an error there is no info to merge into, so the push then reaches
    // only the session's network type.
    if (state().kind == DeviceDetailState::Kind::info)
        setState(DeviceDetailState::of(state().info->copyWith({.status = status})));
    _s.session.setNetworkType(int(status.networkType));
    SimpleLogger::debug(QStringLiteral("[DeviceDetail] 状态更新: 电量=") + QString::number(status.battery) +
                        QStringLiteral("% 速度=") + QString::number(status.speed, 'f', 1) + QStringLiteral("m/s"));
}

void DeviceDetailNotifier::startSystemInfoTimer() {
    // Stopping comes first so that a vehicle no longer linked ends up without a timer; a linked
    // one waits a full period for its next poll.
    _systemInfoTimer->stop();
    // Only the linked vehicle answers; polling any other would only start adb children that fail.
    if (ownVehicleLinked()) _systemInfoTimer->start();
}

void DeviceDetailNotifier::stopSystemInfoTimer() { _systemInfoTimer->stop(); }

void DeviceDetailNotifier::onSystemInfoTick() {
    // A slow adb must not pile up children.
    if (_tickRunning) return;
    startGuarded(QStringLiteral("DeviceDetail systemInfo ") + _serial, systemInfoTick());
}

QCoro::Task<void> DeviceDetailNotifier::systemInfoTick() {
    QPointer<DeviceDetailNotifier> self(this);
    // The linked connection, never a twin or a replug under its serial.
    const std::optional<DeviceInstance> linked = _s.connection.instance();
    if (!linked || linked->serial != _serial) co_return;
    // Set only after the early return above, which would otherwise leave the flag up and block
    // later ticks. Both the normal path and the catch clear it.
    _tickRunning = true;
    try {
        const SystemInfo info = co_await _s.adb.getSystemInfo(*linked, _stop.get_token());
        if (!self) co_return;
        _tickRunning = false;
        if (state().kind == DeviceDetailState::Kind::info && !info.isEmpty())
            SimpleLogger::debug(QStringLiteral("[DeviceDetail] 系统信息: ") + adboutputs::systemInfoText(info));
    } catch (...) {
        if (self) _tickRunning = false;
    }
}

DeviceDetailOptions& deviceDetailOptions() {
    return ProviderScope::current().obtain<DeviceDetailOptions>(QStringLiteral("deviceDetailOptions"));
}

// The serial is part of the key, so each vehicle has its own notifier. The options are copied in
// when it is made; changing them later does not reach it.
DeviceDetailNotifier& deviceDetailProvider(const QString& serial) {
    return ProviderScope::current().obtain<DeviceDetailNotifier>(QStringLiteral("deviceDetail/") + serial, [&serial] {
        DeviceDetailNotifier::Services services{AdbClient::instance(), DealerClient::instance(), connectionProvider(),
                                                VehicleSession::instance(), currentDeviceProvider()};
        return std::make_unique<DeviceDetailNotifier>(serial, services, deviceDetailOptions());
    });
}
