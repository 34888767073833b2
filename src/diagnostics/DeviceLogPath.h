#pragma once

#include "core/Json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <stdexcept>

// A field of a path record with the wrong type, or an element that is not an object.
class DeviceLogPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One vehicle log folder the cloud offers for the advanced navigation logs.
// The path is a text for the vehicle only; nothing on the PC opens it.
struct DeviceLogPath {
    qint64 id = 0;
    QString name;
    QString path;
    std::optional<QString> description;
    QMap<QString, QString> nameTranslations;
    QMap<QString, QString> descriptionTranslations;
    qint64 sortOrder = 0;

    // Throws DeviceLogPathError.
    static DeviceLogPath fromJson(const Json& value);
    // The translation of tag, else the "en" one, else the plain field.
    QString localizedName(const QString& tag) const;
    std::optional<QString> localizedDescription(const QString& tag) const;

    bool operator==(const DeviceLogPath&) const = default;
};

namespace devicelogpaths {
// The paths of a reply body, sorted by sortOrder (stable). A body that is
// neither an array nor an object whose "data" is one gives none; a broken
// element throws DeviceLogPathError.
QList<DeviceLogPath> parseReply(const QByteArray& body);
} // namespace devicelogpaths
