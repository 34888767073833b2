#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

// JSON on the wire and on disk keeps its key order and tells 1 from 1.0.
using Json = nlohmann::ordered_json;

namespace json {

// A present value of the wrong type; the message names the key.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws std::runtime_error (nlohmann's parse_error) on malformed text.
Json parse(const QByteArray& utf8);
// Same, but returns nullopt instead of throwing.
std::optional<Json> tryParse(const QByteArray& utf8);
// Compact UTF-8 text; invalid UTF-8 in strings is replaced, never thrown on.
QByteArray dump(const Json& value);

Json fromString(const QString& s);
QString toQString(const Json& stringValue); // requires a string value

// Typed readers of an object's member: nullopt when the object is not an
// object, the key is absent or the value is null; TypeError when present with
// another type. An integer is read only from an integer token (50.0 is not an
// integer); a double accepts both.
std::optional<QString> optString(const Json& obj, const char* key);
std::optional<qint64> optInt(const Json& obj, const char* key);
std::optional<double> optDouble(const Json& obj, const char* key);
std::optional<bool> optBool(const Json& obj, const char* key);
std::optional<Json> optObject(const Json& obj, const char* key);
std::optional<Json> optArray(const Json& obj, const char* key);

// Required forms: TypeError when absent too.
QString reqString(const Json& obj, const char* key);
qint64 reqInt(const Json& obj, const char* key);
double reqDouble(const Json& obj, const char* key);
bool reqBool(const Json& obj, const char* key);

} // namespace json
