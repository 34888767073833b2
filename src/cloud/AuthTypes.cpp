/*
 * Converts the environment and refresh result enums to the fixed texts and stored index used
 * elsewhere.
 */
#include "cloud/AuthTypes.h"

#include <algorithm>

QString dealerEnvName(DealerEnvType env) {
    switch (env) {
    case DealerEnvType::test: return QStringLiteral("test");
    case DealerEnvType::gray: return QStringLiteral("gray");
    case DealerEnvType::prod: break;
    }
    // Placed after the switch so that a value outside the enum also reads "prod".
    return QStringLiteral("prod");
}

QString dealerEnvText(DealerEnvType env) { return QStringLiteral("DealerEnvType.") + dealerEnvName(env); }

// Clamped before the cast, so a stored index always lands on an enumerator: -1 becomes test, 7
// becomes prod.
DealerEnvType dealerEnvFromIndex(qint64 index) { return DealerEnvType(std::clamp<qint64>(index, 0, 2)); }

QString refreshResultText(RefreshResult result) {
    const char* name = "failed";
    switch (result) {
    case RefreshResult::success: name = "success"; break;
    case RefreshResult::sessionExpired: name = "sessionExpired"; break;
    case RefreshResult::accountDisabled: name = "accountDisabled"; break;
    case RefreshResult::passwordChanged: name = "passwordChanged"; break;
    case RefreshResult::failed: name = "failed"; break;
    case RefreshResult::networkError: name = "networkError"; break;
    }
    return QStringLiteral("RefreshResult.") + QLatin1String(name);
}
