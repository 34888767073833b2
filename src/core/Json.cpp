/*
 * Wraps the JSON library so that callers get Qt types and errors of the std::runtime_error family.
 * The typed readers share one path: member() folds the three forms of "nothing there" into
 * nullptr, the reader checks the type and converts, and the required forms turn an empty result
 * into a TypeError. The type checks come before each get, so a mismatch is reported with the key's
 * name and not in the library's own words.
 */
#include "core/Json.h"

#include <limits>

namespace json {

namespace {

// The library's type_name() says "number" for integers and floats alike, which would make
// "expected integer, got number" hard to read for 50.0 beside a real integer; the two are told
// apart here first.
const char* kindName(const Json& v) {
    if (v.is_number_float())
        return "number";
    if (v.is_number_integer())
        return "integer";
    return v.type_name();
}

[[noreturn]] void wrongType(const char* key, const char* expected, const Json& got) {
    throw TypeError(std::string("JSON key \"") + key + "\": expected " + expected + ", got " + kindName(got));
}

[[noreturn]] void missing(const char* key, const char* expected) {
    throw TypeError(std::string("JSON key \"") + key + "\": expected " + expected + ", but it is missing");
}

// The member, or nullptr when the object is not an object, lacks the key or holds null.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    // Points into obj, so it holds only while obj lives unchanged; the readers copy the value out
    // before they return.
    return &*it;
}

// Unwraps what an optional reader returned. A wrong type has already thrown inside that reader, so
// an empty value here means absent, null or not an object, and all three are reported as missing.
template <typename T>
T required(std::optional<T> v, const char* key, const char* expected) {
    if (!v)
        missing(key, expected);
    return std::move(*v);
}

} // namespace

Json parse(const QByteArray& utf8) {
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::exception& e) {
        // The library's exceptions derive from std::exception but not from std::runtime_error;
        // rethrowing lets callers catch the latter, with the text kept.
        throw std::runtime_error(e.what());
    }
}

std::optional<Json> tryParse(const QByteArray& utf8) {
    Json v = Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off, malformed text yields a discarded value, which is different from a
    // valid JSON null; null is returned as a value.
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

QByteArray dump(const Json& value) {
    // The arguments mean no indentation and no escaping of non-ASCII characters; the replace
    // handler puts U+FFFD where strict handling would throw.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

Json fromString(const QString& s) {
    return Json(s.toStdString());
}

QString toQString(const Json& stringValue) {
    if (!stringValue.is_string())
        throw TypeError(std::string("JSON value: expected string, got ") + kindName(stringValue));
    return QString::fromStdString(stringValue.get_ref<const std::string&>());
}

std::optional<QString> optString(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "string", *v);
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<qint64> optInt(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    // The parser stores non-negative integers as unsigned 64-bit, so these need a range check
    // before the cast: 9223372036854775807 passes, while 9223372036854775808 throws and does not
    // wrap to a negative number.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw TypeError(std::string("JSON key \"") + key + "\": integer out of range");
        return qint64(u);
    }
    if (!v->is_number_integer())
        wrongType(key, "integer", *v);
    return v->get<qint64>();
}

std::optional<double> optDouble(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    // True for integer tokens as well, so 5 reads as 5.0; integers beyond 2^53 may be rounded.
    if (!v->is_number())
        wrongType(key, "number", *v);
    return v->get<double>();
}

std::optional<bool> optBool(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(key, "boolean", *v);
    return v->get<bool>();
}

std::optional<Json> optObject(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_object())
        wrongType(key, "object", *v);
    // Returns a copy of the whole subtree, which stays valid after obj is gone.
    return *v;
}

std::optional<Json> optArray(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        wrongType(key, "array", *v);
    return *v;
}

QString reqString(const Json& obj, const char* key) {
    return required(optString(obj, key), key, "string");
}

qint64 reqInt(const Json& obj, const char* key) {
    return required(optInt(obj, key), key, "integer");
}

double reqDouble(const Json& obj, const char* key) {
    return required(optDouble(obj, key), key, "number");
}

bool reqBool(const Json& obj, const char* key) {
    return required(optBool(obj, key), key, "boolean");
}

} // namespace json
