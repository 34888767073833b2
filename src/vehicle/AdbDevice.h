#pragma once

#include <QList>
#include <QString>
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

// Result of one AdbClient::shellEnhanced call. At most one of timedOut and
// deviceLost is true; exitCode only when the child ended by itself.
struct AdbShellResult {
    QString output;
    bool timedOut = false;
    bool deviceLost = false;
    std::optional<int> exitCode;
};
