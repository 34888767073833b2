#pragma once

#include "core/StateNotifier.h"
#include "device/DeviceDetailInfo.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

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

// The identity, adb model, kernel, time zone and last status push of one
// vehicle, keyed by its adb serial. Lives for the run once made, so the device
// screen shows the last info at once when it comes back.
class DeviceDetailNotifier : public StateNotifier<DeviceDetailState> {
public:
    explicit DeviceDetailNotifier(QString serial);
    ~DeviceDetailNotifier() override;

    const QString& serial() const { return _serial; }

    // Reloads everything; never fails towards its caller. Without an identity
    // the present one of currentDeviceProvider() is used.
    QCoro::Task<void> load(std::optional<DeviceIdentity> identity = std::nullopt);

private:
    QString _serial;
};

// One notifier per adb serial, made at first use and kept for the run.
DeviceDetailNotifier& deviceDetailProvider(const QString& serial);
