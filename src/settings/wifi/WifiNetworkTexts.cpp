// The tab's failure texts, apart from the readers of the replies so that those
// build without the translations.
#include "settings/wifi/WifiNetwork.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "settings/common/SettingsErrors.h"

namespace wifinetworks {

QString describeWifiConfigError(qint64 code, const QString& message) {
    const Translator& t = translatorProvider().state();
    if (message.contains(QLatin1String("wifi config failed")) || code == -3) return tk::wifiConfigFailed(t);
    if (message.contains(QLatin1String("timeout")) || code == -4) return tk::wifiConfigTimeout(t);
    if (message.contains(QLatin1String("not supported")) || code == -5) return tk::wifiConfigUnsupported(t);
    return tk::wifiConfigFailed(t) + QStringLiteral(" (code=") + QString::number(code) + QLatin1Char(')');
}

QString stripExceptionPrefix(const std::exception& error) {
    static const QString prefix = QStringLiteral("Exception: ");
    const QString text = settingserrors::text(error);
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

} // namespace wifinetworks
