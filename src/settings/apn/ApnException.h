#pragma once

#include "settings/apn/ApnDetailCode.h"

#include <QString>
#include <optional>
#include <stdexcept>

// A refusal of the vehicle to an APN request. what() is its text form, the
// one log lines show: "ApnException(revisionConflict(5), outer=-1, msg)".
class ApnException : public std::runtime_error {
public:
    ApnException(ApnDetailCode detail, std::optional<qint64> outerCode = std::nullopt,
                 std::optional<QString> message = std::nullopt);

    ApnDetailCode detail() const { return _detail; }
    const std::optional<qint64>& outerCode() const { return _outerCode; }
    const std::optional<QString>& message() const { return _message; }
    QString text() const { return QString::fromUtf8(what()); }

    static QString textOf(ApnDetailCode detail, const std::optional<qint64>& outerCode,
                          const std::optional<QString>& message);

private:
    ApnDetailCode _detail;
    std::optional<qint64> _outerCode;
    std::optional<QString> _message;
};
