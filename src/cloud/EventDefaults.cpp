#include "cloud/EventDefaults.h"

#include "BuildConfig.h"

namespace eventdefaults {

eventrecord::VehicleContext vehicle() { return {}; }

std::optional<QString> regionBaseUrl(const QString& region) {
    const QString code = region.trimmed().toUpper();
    if (code == QLatin1String("T1")) return QString::fromUtf8(buildconfig::regionUrlT1);
    if (code == QLatin1String("CHN")) return QString::fromUtf8(buildconfig::regionUrlChn);
    if (code == QLatin1String("EUR")) return QString::fromUtf8(buildconfig::regionUrlEur);
    if (code == QLatin1String("USA")) return QString::fromUtf8(buildconfig::regionUrlUsa);
    return std::nullopt;
}

std::optional<QString> loggedInUserId() { return std::nullopt; }

} // namespace eventdefaults
