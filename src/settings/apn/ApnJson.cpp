/*
 * Reads typed members out of a JSON reply by way of the shared json helpers, adding a saturating
 * conversion to 64-bit integers and an empty-object default.
 */
#include "settings/apn/ApnJson.h"

#include <cmath>
#include <limits>

namespace apnjson {

std::optional<qint64> number(const Json& obj, const char* key) {
    // optDouble checks the type and names the key in its error.
    const std::optional<double> d = json::optDouble(obj, key);
    // Past this line the key exists and holds a number, so at() below cannot miss.
    if (!d) return std::nullopt;
    const Json& v = obj.at(key);
    // Integers are read again from the JSON value because a double is exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992. The unsigned test comes first, since
    // an unsigned value also counts as an integer.
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (v.is_number_integer()) return v.get<qint64>();
    const double t = std::trunc(*d);
    // Casting a double beyond the qint64 range is undefined, so it saturates. 9.2e18 lies a little
    // below the true limit of about 9.223e18.
    if (t >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (t <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(t);
}

std::optional<QString> text(const Json& obj, const char* key) { return json::optString(obj, key); }

std::optional<bool> boolean(const Json& obj, const char* key) { return json::optBool(obj, key); }

Json object(const Json& obj, const char* key) { return json::optObject(obj, key).value_or(Json::object()); }

} // namespace apnjson
