/*
 * Turns the reply with the log folders into sorted DeviceLogPath records and picks their texts for
 * a language. parseReply() finds the array and fromJson() checks each element. An unreadable body
 * gives an empty list, while a wrong field type in an element throws.
 */
#include "diagnostics/DeviceLogPath.h"

#include <algorithm>

namespace {

// A string is taken without its JSON quotes; other values become their JSON text, so the number 5
// gives "5".
QString textOf(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromUtf8(json::dump(v));
}

// Anything but an object is an empty map; values as text, null as "".
QMap<QString, QString> translations(const Json& obj, const char* key) {
    QMap<QString, QString> out;
    if (!obj.contains(key) || !obj[key].is_object()) return out;
    for (const auto& [k, v] : obj[key].items()) out.insert(QString::fromStdString(k), textOf(v));
    return out;
}

// Absent and null both give none; an empty string is kept as a value.
std::optional<QString> optText(const Json& obj, const char* key) {
    if (!obj.contains(key) || obj[key].is_null()) return std::nullopt;
    if (!obj[key].is_string()) throw DeviceLogPathError(std::string("\"") + key + "\" is not a text: " + obj[key].dump());
    return QString::fromStdString(obj[key].get<std::string>());
}

// An empty translation counts as missing: for "de" with {"de": "", "en": "Logs"} the result is
// "Logs". Without an "en" entry it is empty and the caller falls back to the plain field.
QString pick(const QMap<QString, QString>& map, const QString& tag) {
    if (const QString t = map.value(tag); !t.isEmpty()) return t;
    return map.value(QStringLiteral("en"));
}

} // namespace

DeviceLogPath DeviceLogPath::fromJson(const Json& value) {
    if (!value.is_object()) throw DeviceLogPathError("path element is not an object: " + value.dump());
    DeviceLogPath p;
    // The presence test must come first, since reading an absent key of a const object is
    // undefined. A number written as 3.0 is not an integer here and is refused.
    if (!value.contains("id") || !value["id"].is_number_integer())
        throw DeviceLogPathError("\"id\" is not an integer: " + (value.contains("id") ? value["id"].dump() : "absent"));
    p.id = value["id"].get<qint64>();
    p.name = optText(value, "name").value_or(QString());
    p.path = optText(value, "path").value_or(QString());
    p.description = optText(value, "description");
    p.nameTranslations = translations(value, "name_translations");
    p.descriptionTranslations = translations(value, "description_translations");
    // Absent or null leaves the default 0.
    if (value.contains("sort_order") && !value["sort_order"].is_null()) {
        if (!value["sort_order"].is_number_integer())
            throw DeviceLogPathError("\"sort_order\" is not an integer: " + value["sort_order"].dump());
        p.sortOrder = value["sort_order"].get<qint64>();
    }
    return p;
}

QString DeviceLogPath::localizedName(const QString& tag) const {
    const QString t = pick(nameTranslations, tag);
    return t.isEmpty() ? name : t;
}

std::optional<QString> DeviceLogPath::localizedDescription(const QString& tag) const {
    const QString t = pick(descriptionTranslations, tag);
    // The plain description may itself be none, which is passed on.
    return t.isEmpty() ? description : std::optional<QString>(t);
}

namespace devicelogpaths {

QList<DeviceLogPath> parseReply(const QByteArray& body) {
    const std::optional<Json> parsed = json::tryParse(body);
    if (!parsed) return {};
    // Points into parsed, so it is valid only while parsed lives.
    const Json* list = nullptr;
    if (parsed->is_array()) list = &*parsed;
    else if (parsed->is_object() && parsed->contains("data") && (*parsed)["data"].is_array()) list = &(*parsed)["data"];
    if (!list) return {};
    QList<DeviceLogPath> paths;
    // One broken element throws out of the loop, so no partial list is returned.
    for (const Json& element : *list) paths.append(DeviceLogPath::fromJson(element));
    // Orders 2, 0, 0 become 0, 0, 2, with the two zeros still in reply order.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const DeviceLogPath& a, const DeviceLogPath& b) { return a.sortOrder < b.sortOrder; });
    return paths;
}

} // namespace devicelogpaths
