#pragma once

#include "core/StateNotifier.h"
#include "device/DeviceDetailInfo.h"
#include "vehicle/AdbDevice.h"
#include "vehicle/DeviceTcpState.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AdbClient;
class ConnectionNotifier;
class DealerClient;
class QTimer;
class ShellSession;
class VehicleSession;

// loading, info or error; starts as loading.
struct DeviceDetailState {
    enum class Kind { loading, info, error };
    Kind kind = Kind::loading;
    std::optional<DeviceDetailInfo> info; // set exactly when kind is info
    QString error;                        // the failure's text, when kind is error
    QString stackTrace;

    static DeviceDetailState loading() { return {}; }
    static DeviceDetailState of(DeviceDetailInfo info) { return {Kind::info, std::move(info), {}, {}}; }
    static DeviceDetailState failure(QString error, QString stackTrace = {}) {
        return {Kind::error, std::nullopt, std::move(error), std::move(stackTrace)};
    }
};

// What the notifiers of one provider scope are made with; a test sets it
// before the first deviceDetailProvider() call.
struct DeviceDetailOptions {
    std::chrono::milliseconds systemInfoPeriod{5000};
    // Replaces AdbClient::listDevices, which never fails (tests: a list that does).
    std::function<QCoro::Task<QList<AdbDevice>>()> listDevices;
};

// The identity, adb model, kernel, time zone and last status push of one
// vehicle, keyed by its adb serial. Lives for the run once made, so the device
// screen shows the last info at once when it comes back.
//
// It follows the link only while the linked vehicle is its own: another
// vehicle's identity, pushes and load are not its business, and a vehicle that
// is gone gets no system-load poll.
class DeviceDetailNotifier : public StateNotifier<DeviceDetailState> {
public:
    struct Services {
        AdbClient& adb;
        DealerClient& dealer;
        ConnectionNotifier& connection;
        VehicleSession& session;
        ValueNotifier<DeviceIdentity>& currentDevice;
    };

    // Registers with the link and starts the first load (see the class comment).
    DeviceDetailNotifier(QString serial, Services services, DeviceDetailOptions options = {});
    ~DeviceDetailNotifier() override;

    const QString& serial() const { return _serial; }

    // Reloads everything; never fails towards its caller. Without an identity
    // the present one of currentDeviceProvider() is used.
    QCoro::Task<void> load(std::optional<DeviceIdentity> identity = std::nullopt);
    // Only the adb model, for a vehicle that is not connected to its dealer
    // service; a failure becomes the error state.
    QCoro::Task<void> loadBasic();

    bool isListening() const { return bool(_statusConnection); }
    bool isPolling() const;

private:
    void onLinkStateChanged(DeviceTcpState next);
    void forgetStatus();
    bool ownVehicleLinked() const;
    void follow();
    void stopFollowing(bool logStop);
    void startStatusListening();
    void stopStatusListening();
    void onStatus(const VehicleStatus& status);
    void startSystemInfoTimer();
    void stopSystemInfoTimer();
    void onSystemInfoTick();
    QCoro::Task<void> systemInfoTick();
    QCoro::Task<QList<AdbDevice>> listDevices();

    QString _serial;
    Services _s;
    DeviceDetailOptions _options;
    std::shared_ptr<ShellSession> _shellSession;
    QMetaObject::Connection _statusConnection;
    QTimer* _systemInfoTimer = nullptr;
    bool _tickRunning = false;
    // Counts ended links: a load that outlives its link keeps no status.
    quint64 _linkGeneration = 0;
    // Requested when the notifier goes: a tick under way asks nothing more.
    std::stop_source _stop;
    Subscription _linkSubscription;
};

// One notifier per adb serial, made at first use and kept for the run.
DeviceDetailNotifier& deviceDetailProvider(const QString& serial);
// The options of the notifiers the current scope makes.
DeviceDetailOptions& deviceDetailOptions();
