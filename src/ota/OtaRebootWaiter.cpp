#include "ota/OtaRebootWaiter.h"

#include "core/ErrorText.h"
#include "core/GuardedTask.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaRestartGate.h"
#include "ota/OtaTimings.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"

#include <algorithm>

OtaRebootWaiter::OtaRebootWaiter(QString dialogSerial, std::optional<QString> pendingReconnectSn, QObject* parent)
    : QObject(parent), _dialogSerial(std::move(dialogSerial)), _pendingReconnectSn(std::move(pendingReconnectSn)) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &OtaRebootWaiter::onTimer);
}

OtaRebootWaiter::~OtaRebootWaiter() = default;

QCoro::Task<bool> OtaRebootWaiter::rebootAfterFlash() {
    if (std::exchange(_started, true)) co_return false;
    QPointer<OtaRebootWaiter> self(this);
    AdbClient& adb = AdbClient::instance();
    // The flashed connection, or (a flash that chose none) the dialog's
    // serial listed online; never "the only vehicle there is": rebooting
    // whichever vehicle happens to answer could restart a customer's vehicle
    // mid-ride.
    // A flash that chose none: the connection the vehicle was linked through.
    OtaFlashNotifier& flash = otaFlashProvider(_dialogSerial);
    const std::optional<DeviceInstance> flashed = flash.target() ? flash.target() : flash.lastLinked();
    const QList<AdbDevice> devices = co_await adb.listDevices();
    if (!self) co_return false;
    const VehicleTarget::Choice choice =
        VehicleTarget::choose(devices, {_dialogSerial, flashed}, VehicleTarget::Policy::rebootWait);
    const bool found =
        choice.outcome == VehicleTarget::Outcome::instance || choice.outcome == VehicleTarget::Outcome::exact;
    if (!found) {
        if (flashed)
            // Gone since its success (or replugged, or its twin is there): a
            // reboot then restarts nothing but the gate and a wait nobody can end.
            SimpleLogger::error(QStringLiteral("[OTA] 刷机目标设备已不在设备列表中，拒绝下发 reboot: ") + flashed->toString());
        else
            SimpleLogger::error(QStringLiteral("[OTA] 无法安全确定目标 ZUV 设备，拒绝下发 reboot，请手动重启设备"));
        deleteLater();
        co_return false;
    }
    _target = choice.target;
    const QString serial = _target->serial;
    for (const AdbDevice& d : devices)
        if (d.serial == serial && !_target->isListedAs(d) && d.transportId) _twins << DeviceInstance::of(d);
    const QStringList option = _target->adbOption();
    SimpleLogger::info(QStringLiteral("[OTA] 执行重启命令: adb ") + option.join(QLatin1Char(' ')) +
                       QStringLiteral(" shell reboot  (resolvedSerial=") + serial + QStringLiteral(")"));
    try {
        // The answer is not looked at: a vehicle that did not reboot is still
        // listed and counts as back at the first tick that may.
        const QStringList arguments{QStringLiteral("shell"), QStringLiteral("reboot")};
        co_await adb.run(arguments, *_target);
        if (!self) co_return false;
        SimpleLogger::info(QStringLiteral("[OTA] 弹窗下发重启设备成功, targetDeviceId=") + serial);
    } catch (const std::exception& e) {
        if (!self) co_return false;
        SimpleLogger::error(QStringLiteral("[OTA] 弹窗下发重启设备失败"), errortext::what(e));
    }
    otaRestartGate().set(true);
    currentDeviceProvider().set(DeviceIdentity{});
    connectionProvider().disconnect();
    _timer.start(otaTimings().rebootTickPeriod);
    co_return true;
}

void OtaRebootWaiter::onTimer() {
    if (_ended) return;
    if (_tickRunning) {
        // The device query of an earlier tick still runs. This tick counts
        // (the wait keeps its ceiling) but asks nothing; at the last tick it
        // ends the wait, and the late answer finds the wait ended.
        const int last = otaTimings().rebootLastTick;
        if (_ticks < last) ++_ticks;
        if (_ticks >= last) startGuarded(QStringLiteral("OtaRebootWaiter::finish"), finish(true));
        return;
    }
    startGuarded(QStringLiteral("OtaRebootWaiter::waitForVehicleTick"), waitForVehicleTick());
}

QCoro::Task<void> OtaRebootWaiter::waitForVehicleTick() {
    if (_ended || _tickRunning) co_return;
    QPointer<OtaRebootWaiter> self(this);
    const OtaTimings& t = otaTimings();
    const int tick = ++_ticks;
    _tickRunning = true;
    const QList<AdbDevice> devices = co_await AdbClient::instance().listDevices();
    if (!self) co_return;
    _tickRunning = false;
    if (_ended) co_return;

    bool back = false;
    if (tick >= t.rebootBackFromTick && _target) {
        // The flashed vehicle comes back under a new transport id (or, when it
        // did not reboot, its own): one online under its serial. Another
        // vehicle on the bench is not it, nor a twin that stayed plugged
        // beside it; two new ones under its serial are not told apart, and
        // the wait goes on.
        const VehicleTarget::Choice there =
            VehicleTarget::choose(devices, {_target->serial, _target, _twins}, VehicleTarget::Policy::rebootWait);
        back = there.outcome == VehicleTarget::Outcome::instance || there.outcome == VehicleTarget::Outcome::replaced;
        if (back) _returned = there.target;
    }
    if (!back && tick < t.rebootLastTick) co_return;
    co_await finish(!back);
}

QCoro::Task<void> OtaRebootWaiter::finish(bool timedOut) {
    if (_ended) co_return;
    _ended = true;
    _timer.stop();
    QPointer<OtaRebootWaiter> self(this);
    if (timedOut)
        SimpleLogger::warn(QStringLiteral("[OTA] 等待设备重新上线超时。"));
    else
        SimpleLogger::info(QStringLiteral("[OTA] 设备重启检测成功，已上线并完成重新链接，关闭等待弹窗。"));
    // The dialog closes and the page clears its selection (and, when back, its
    // pending reconnect SN).
    emit finished(timedOut);
    if (!self) co_return;
    // Its status is success, so the reset also drops the selection and the link.
    otaFlashProvider(_dialogSerial).reset();
    // The flashed vehicle goes with the hand-back: the connection it came
    // back as, or after a time-out its serial, so that the flow it starts
    // knows another vehicle for what it is. A twin that stayed under that
    // serial is not it: then only the connection that rebooted is named,
    // which no device listed now is.
    std::optional<DeviceInstance> handed;
    if (_returned)
        handed = _returned;
    else if (_target && VehicleTarget::namesVehicle(_target->serial))
        handed = _twins.isEmpty() ? DeviceInstance{_target->serial, std::nullopt} : *_target;
    otaReconnectInstanceProvider().set(handed);
    if (!timedOut) {
        const QString sn = _pendingReconnectSn && !_pendingReconnectSn->isEmpty() ? *_pendingReconnectSn : _dialogSerial;
        if (!sn.isEmpty()) otaReconnectSnProvider().set(sn);
    }
    otaRestartGate().set(false);
    co_await sleepUnlessStopped(otaTimings().reconnectTriggerDelay, {});
    if (!self) co_return;
    ValueNotifier<int>& trigger = manualConnectTriggerProvider();
    trigger.set(trigger.state() + 1);
    emit handedBack();
    deleteLater();
}
