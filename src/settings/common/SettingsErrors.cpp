/*
 * Turns failures of settings commands into the text a tab shows.
 */
#include "settings/common/SettingsErrors.h"

#include "core/ErrorText.h"
#include "core/Json.h"
#include "vehicle/DealerClient.h"

namespace settingserrors {

QString text(const std::exception& error) {
    if (dynamic_cast<const json::TypeError*>(&error)) return errortext::what(error);
    return errortext::prefixed(error);
}

// Prefix "set failed: ", code 5 and msg "busy" give "set failed: code=5 busy".
QString codeMessage(const QString& prefix, qint64 code, const QString& msg) {
    return prefix + QStringLiteral("code=") + QString::number(code) + QLatin1Char(' ') + msg;
}

} // namespace settingserrors
