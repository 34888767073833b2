/*
 * Supplies the program's version and build identifier, as a plain value and as a notifier. The
 * service builds the value at the first request and keeps it; the notifier starts empty and takes
 * it from the service in a later pass of the event loop.
 */
#include "cloud/AppVersionService.h"

#include "core/ErrorText.h"
#include "BuildConfig.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"

#include <QTimer>

QString AppVersionInfo::displayText() const {
    const QString id = buildId.trimmed();
    // A blank or "unknown" identifier would tell the reader nothing, so the brackets are left out.
    if (id.isEmpty() || id == QLatin1String("unknown")) return QStringLiteral("v") + version;
    return QStringLiteral("v%1 (%2)").arg(version, buildId);
}

// An empty version stands for the one built into the program.
AppVersionService::AppVersionService(QString version)
    : _version(version.isEmpty() ? QString::fromLatin1(buildconfig::appVersion) : std::move(version)) {}

// Filled once and not replaced, so the returned reference stays good as long as the service lives.
const AppVersionInfo& AppVersionService::info() {
    if (!_info) _info = AppVersionInfo{_version, QString::fromLatin1(buildId)};
    return *_info;
}

QCoro::Task<AppVersionInfo> AppVersionService::load() { co_return info(); }

AppVersionService& appVersionService() {
    return ProviderScope::current().obtain<AppVersionService>(QStringLiteral("appVersionService"));
}

namespace {
struct AppVersionNotifier : ValueNotifier<std::optional<AppVersionInfo>> {
    // With this as its context, the pending call is dropped if the notifier is destroyed first.
    AppVersionNotifier() {
        // The value arrives like any asynchronous load: after the current event.
        QTimer::singleShot(0, this, [this] {
            // An exception must not escape into Qt's event loop; after a failure the value stays
            // empty.
            try {
                set(appVersionService().info());
            } catch (const std::exception& e) {
                SimpleLogger::warn(QStringLiteral("[AppVersion] 读取版本失败: ") + errortext::what(e));
            }
        });
    }
};
} // namespace

ValueNotifier<std::optional<AppVersionInfo>>& appVersionProvider() {
    return ProviderScope::current().obtain<AppVersionNotifier>(QStringLiteral("appVersionProvider"));
}
