#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// A settings command the vehicle refused, or a read it answered with data the
// tab cannot use. Shown as "Exception: " and the message, like the dealer
// link's own failures.
class SettingsCommandError : public std::runtime_error {
public:
    explicit SettingsCommandError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

namespace settingserrors {
// How a tab shows a failure: a value of the wrong type in a reply reads as its
// own message; the dealer link's time-out as "TimeoutException: " and the
// message; everything else as "Exception: " and the message.
QString text(const std::exception& error);
// "code=" + code + " " + msg, led by prefix ("set failed: ").
QString codeMessage(const QString& prefix, qint64 code, const QString& msg);
} // namespace settingserrors
