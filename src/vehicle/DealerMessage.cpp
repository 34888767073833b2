/*
 * Turns one frame's payload into typed values. classify() parses the JSON and decides whether it
 * is a reply, a status or something else; the two fromJson() functions then read the fields of the
 * first two kinds. The read helpers share one rule: a missing key gives nullopt, while a present
 * value of the wrong type, null included, throws DealerParseError. Log text goes through
 * maskedText(), which hides passwords.
 */
#include "vehicle/DealerMessage.h"

#include <QStringList>
#include <limits>

namespace {

[[noreturn]] void typeError(const char* key, const char* expected) {
    throw DealerParseError(std::string("\"") + key + "\" is not " + expected);
}

// A JSON number without fraction and exponent, within 64 bits.
std::optional<qint64> readInt(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    // nlohmann keeps parsed non-negative integers as unsigned; one above 9223372036854775807 would
    // turn negative in the cast, so it is refused.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) typeError(key, "a 64-bit integer");
        return static_cast<qint64>(u);
    }
    if (!it->is_number_integer()) typeError(key, "an integer");
    return it->get<qint64>();
}

std::optional<double> readNumber(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    // Whole numbers pass too: 3 is read as 3.0.
    if (!it->is_number()) typeError(key, "a number");
    return it->get<double>();
}

std::optional<QString> readText(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (!it->is_string()) typeError(key, "a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<Json> readObject(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (!it->is_object()) typeError(key, "an object");
    return *it;
}

} // namespace

QString DealerResponse::toString() const {
    return "DealerResponse(cmd=" + cmd + ", seq=" + QString::number(seq) + ", code=" + QString::number(code) +
           ", msg=" + msg + ")";
}

DealerResponse DealerResponse::fromJson(const Json& reply) {
    DealerResponse r;
    r.cmd = readText(reply, "cmd").value_or(QString());
    r.seq = readInt(reply, "seq").value_or(0);
    // Without a code the reply must not look successful, so -1 stands in for it.
    r.code = readInt(reply, "code").value_or(-1);
    r.msg = readText(reply, "msg").value_or(QString());
    r.data = readObject(reply, "data").value_or(Json::object());
    return r;
}

VehicleStatus VehicleStatus::fromJson(const Json& data) {
    if (!data.is_object()) throw DealerParseError("status data is not an object");
    static const char* const numbers[] = {"speed_ms", "gps_lat", "gps_lng", "pose_x", "pose_y", "pose_theta"};
    static const char* const integers[] = {"mileage_m", "battery", "network_type", "ble_connected", "gear",
                                           "charging_status", "error_code", "online", "map_status",
                                           "remain_mileage_m", "gps_valid", "motion_mode", "battery_health",
                                           "total_mileage_m", "fault_count", "vehicle_locked",
                                           "network_probe_status", "sos_available", "charge_cycle_count"};
    static const char* const texts[] = {"br_name", "tcp_version"};
    // Checks each listed key first, also those that are not kept: "gear": "P" rejects the whole
    // status although gear is stored nowhere below.
    for (const char* key : numbers) readNumber(data, key);
    for (const char* key : integers) readInt(data, key);
    for (const char* key : texts) readText(data, key);

    VehicleStatus s;
    s.speed = readNumber(data, "speed_ms").value_or(0);
    s.battery = readInt(data, "battery").value_or(0);
    s.networkType = readInt(data, "network_type").value_or(0);
    s.bleConnected = readInt(data, "ble_connected").value_or(0) == 1;
    s.batteryHealth = readInt(data, "battery_health").value_or(0);
    s.totalMileage = readInt(data, "total_mileage_m").value_or(0);
    s.sosAvailable = readInt(data, "sos_available").value_or(0);
    // Stays empty when absent, so that an unreported count differs from a count of 0.
    s.chargeCycleCount = readInt(data, "charge_cycle_count");
    s.tcpVersion = readText(data, "tcp_version");
    return s;
}

bool VehicleStatus::hasValidTcpVersion() const {
    if (!tcpVersion || tcpVersion->isEmpty()) return false;
    const QStringList parts = tcpVersion->split(QLatin1Char('.'));
    if (parts.size() < 3) return false;
    for (const QString& p : parts) {
        if (p.isEmpty()) return false;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    // Digits only, so "above 0" means any digit other than 0.
    for (const QChar c : parts.first())
        if (c != QLatin1Char('0')) return true;
    return false;
}

DealerMessage dealermessage::classify(const QByteArray& payload) {
    // nlohmann's parser rejects ill-formed UTF-8 inside strings and any
    // non-ASCII byte outside them, which makes this a strict UTF-8 decode.
    Json object;
    try {
        object = Json::parse(payload.cbegin(), payload.cend());
    } catch (const std::exception& e) {
        throw DealerParseError(e.what());
    }
    if (!object.is_object()) throw DealerParseError("message is not an object");
    DealerMessage m;
    m.cmd = readText(object, "cmd");
    m.seq = readInt(object, "seq");
    // The reply test comes first: notify_status with seq 7 and a code is a reply, while with seq 0
    // or no code it is a status. Another command's message without a code stays Other.
    if (m.seq && *m.seq > 0 && object.contains("code")) {
        m.kind = DealerMessage::Kind::Reply;
    } else if (m.cmd && *m.cmd == QLatin1String("notify_status")) {
        m.kind = DealerMessage::Kind::Status;
    }
    m.object = std::move(object);
    return m;
}

// Takes a copy and works on it, so the caller's object keeps its passwords. Moving each child into
// the call and back avoids copying the subtrees.
Json dealermessage::maskPasswords(Json value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The value is replaced whatever its type, so an object under this key is hidden
            // whole.
            if (it.key() == "password") *it = kPasswordMask;
            else *it = maskPasswords(std::move(*it));
        }
    } else if (value.is_array()) {
        for (auto& element : value) element = maskPasswords(std::move(element));
    }
    return value;
}

QString dealermessage::maskedText(const Json& value) {
    // The default dump() throws on ill-formed UTF-8; with replace, writing a log line cannot fail
    // a command for that reason.
    return QString::fromStdString(maskPasswords(value).dump(-1, ' ', false, Json::error_handler_t::replace));
}
