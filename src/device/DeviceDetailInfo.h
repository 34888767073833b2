#pragma once

#include "core/Json.h"
#include "vehicle/DealerMessage.h"
#include "vehicle/DeviceIdentity.h"

#include <QString>
#include <limits>
#include <optional>

// What the device screen knows of one vehicle. sn, model and version are
// fixed when the info is made; the rest is learnt afterwards.
class DeviceDetailInfo {
public:
    DeviceDetailInfo() = default;
    explicit DeviceDetailInfo(const DeviceIdentity& identity)
        : _sn(identity.sn), _model(identity.model), _version(identity.version) {}

    const QString& sn() const { return _sn; }
    const QString& model() const { return _model; }
    const QString& version() const { return _version; }
    const QString& adbModel() const { return _adbModel; }
    const QString& kernelVersion() const { return _kernelVersion; }
    int timezoneMode() const { return _timezoneMode; }
    int timezoneOffset() const { return _timezoneOffset; }
    const QString& timezoneName() const { return _timezoneName; }
    const std::optional<VehicleStatus>& status() const { return _status; }

    // Each given field replaced; the others kept.
    struct Changes {
        std::optional<QString> adbModel = std::nullopt;
        std::optional<QString> kernelVersion = std::nullopt;
        std::optional<int> timezoneMode = std::nullopt;
        std::optional<int> timezoneOffset = std::nullopt;
        std::optional<QString> timezoneName = std::nullopt;
        std::optional<std::optional<VehicleStatus>> status = std::nullopt;
    };
    DeviceDetailInfo copyWith(const Changes& changes) const {
        DeviceDetailInfo c = *this;
        if (changes.adbModel) c._adbModel = *changes.adbModel;
        if (changes.kernelVersion) c._kernelVersion = *changes.kernelVersion;
        if (changes.timezoneMode) c._timezoneMode = *changes.timezoneMode;
        if (changes.timezoneOffset) c._timezoneOffset = *changes.timezoneOffset;
        if (changes.timezoneName) c._timezoneName = *changes.timezoneName;
        if (changes.status) c._status = *changes.status;
        return c;
    }

    // The three fields of a "get_timezone" reply (mode -1 and offset 0 when
    // absent, or beyond what an int holds); json::TypeError for a value of
    // another type.
    static Changes timezoneOf(const Json& data) {
        return {.timezoneMode = intOf(json::optInt(data, "mode")).value_or(-1),
                .timezoneOffset = intOf(json::optInt(data, "timezone_offset")).value_or(0),
                .timezoneName = json::optString(data, "timezone_name").value_or(QString())};
    }

private:
    static std::optional<int> intOf(std::optional<qint64> v) {
        if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
        return int(*v);
    }

    QString _sn, _model, _version;
    QString _adbModel, _kernelVersion;
    int _timezoneMode = -1;
    int _timezoneOffset = 0;
    QString _timezoneName;
    std::optional<VehicleStatus> _status;
};
