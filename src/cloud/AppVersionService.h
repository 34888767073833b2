#pragma once

#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The running program's version and the constant build identifier.
struct AppVersionInfo {
    QString version;
    QString buildId;

    // "v1.2.0 (0cb4e0de)"; without a usable build identifier just "v1.2.0".
    QString displayText() const;
    bool operator==(const AppVersionInfo&) const = default;
};

// Loads the version once and keeps it for the run; also read by event tracking.
class AppVersionService {
public:
    static constexpr const char* buildId = "0cb4e0de";

    explicit AppVersionService(QString version = QString());

    QCoro::Task<AppVersionInfo> load();
    // The kept value; loads it synchronously when load() has not run yet.
    const AppVersionInfo& info();

private:
    QString _version;
    std::optional<AppVersionInfo> _info;
};

AppVersionService& appVersionService();

// The version as an asynchronous value: none while it loads.
ValueNotifier<std::optional<AppVersionInfo>>& appVersionProvider();
