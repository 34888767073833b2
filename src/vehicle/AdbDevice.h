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

// Result of one AdbClient::shellEnhanced call. At most one of timedOut and
// deviceLost is true; exitCode only when the child ended by itself.
struct AdbShellResult {
    QString output;
    bool timedOut = false;
    bool deviceLost = false;
    std::optional<int> exitCode;
    // Output beyond the cap was dropped: output is only its start.
    bool outputCut = false;
    // Of the texts the caller watched for, those that came anywhere in the
    // whole stream, kept part or not, in the order they were asked for.
    QStringList markers;
};
