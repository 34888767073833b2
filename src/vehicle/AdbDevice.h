#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One line of `adb devices -l`.
struct AdbDevice {
    QString serial;
    QString state;
    std::optional<QString> model; // "_" already replaced by " "
    std::optional<QString> product;
    std::optional<QString> device;
    std::optional<qint64> transportId;

    QString toString() const;
    bool operator==(const AdbDevice&) const = default;
};
