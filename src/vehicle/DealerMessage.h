#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

// A message of the dealer service that cannot be read (UTF-8, JSON or a type).
class DealerParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reply to a dealer command; code 0 is success.
struct DealerResponse {
    QString cmd;
    qint64 seq = 0;
    qint64 code = -1;
    QString msg;
    Json data = Json::object();

    QString toString() const;
    // Throws DealerParseError when a present value has another type.
    static DealerResponse fromJson(const Json& reply);
};

// The vehicle's pushed status ("notify_status" data).
struct VehicleStatus {
    double speed = 0;          // m/s
    qint64 battery = 0;        // percent
    qint64 networkType = 0;    // 0 none, 1 Wi-Fi, 2 4G, 3 Wi-Fi and 4G
    bool bleConnected = false;
    qint64 batteryHealth = 0;  // percent
    qint64 totalMileage = 0;   // m
    qint64 sosAvailable = 0;   // 1: available
    std::optional<qint64> chargeCycleCount;
    std::optional<QString> tcpVersion;

    bool hasValidTcpVersion() const;
    // Throws DealerParseError when any known key has a value of the wrong type.
    static VehicleStatus fromJson(const Json& data);
};

// What one received payload is.
struct DealerMessage {
    enum class Kind { Reply, Status, Other };
    Kind kind = Kind::Other;
    std::optional<QString> cmd;
    std::optional<qint64> seq;
    Json object;
};

namespace dealermessage {
// Strict UTF-8, JSON, an object, "cmd" text and "seq" integer when present;
// throws DealerParseError otherwise.
DealerMessage classify(const QByteArray& payload);
// The value of every "password" key, at any depth, replaced by a mask.
Json maskPasswords(Json value);
// Compact text for the debug log, passwords masked.
QString maskedText(const Json& value);
inline constexpr const char* kPasswordMask = "******";
} // namespace dealermessage
