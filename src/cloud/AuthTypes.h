#pragma once

#include <QString>
#include <optional>

// Cloud environment chosen at login; the index is what is stored.
enum class DealerEnvType { test = 0, gray = 1, prod = 2 };

// "test", "gray", "prod": the bare name that log lines use.
QString dealerEnvName(DealerEnvType env);
// "DealerEnvType.test" and so on.
QString dealerEnvText(DealerEnvType env);
// Stored index clamped to 0..2.
DealerEnvType dealerEnvFromIndex(qint64 index);

// The logged-in dealer; every field is text (other reply types are converted).
struct AuthUser {
    QString id;
    QString email;
    QString name;
    QString company;
    bool operator==(const AuthUser&) const = default;
};

enum class RefreshResult { success, sessionExpired, accountDisabled, passwordChanged, failed, networkError };
// "RefreshResult.success" and so on.
QString refreshResultText(RefreshResult result);
