#pragma once

#include "cloud/AuthState.h"
#include "cloud/AuthTypes.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <functional>

// Why a forced logout ended the session, as login error keys.
inline constexpr const char* kLoginErrRefreshFailed = "loginErrSessionRefreshFailed";
inline constexpr const char* kLoginErrAccountDisabled = "loginErrAccountDisabled";
inline constexpr const char* kLoginErrSessionExpired = "loginErrSessionExpired";

// Three process-wide slots a forced logout calls; empty slots do nothing.
struct ForceLogoutHooks {
    std::function<void()> refreshFailed;   // passwordChanged or failed
    std::function<void()> accountDisabled;
    std::function<void()> sessionExpired;
};
ForceLogoutHooks& forceLogoutHooks();
// Calls the slot when it holds a callback.
void callLogoutHook(const std::function<void()>& hook);

class AuthService;

// The log lines a caller of the token refresh writes for each outcome other
// than success; refreshFailed holds "%1" for the result's text form.
struct RefreshReactionLines {
    QString sessionExpired;
    QString accountDisabled;
    QString refreshFailed;
    QString networkError;
};
// Logs the caller's line for r and, when r shows the session is over and the
// session is the caller's to end, logs the dealer out and calls the matching
// forced-logout hook: one logout however many callers were refused. A success
// or a network error keeps the session.
QCoro::Task<void> reactToRefreshResult(AuthService* auth, RefreshResult r, bool endsSession,
                                       RefreshReactionLines lines);

class AuthNotifier : public StateNotifier<AuthState> {
    Q_OBJECT
public:
    // Puts forceLoggedOut into the three hooks.
    AuthNotifier();
    ~AuthNotifier() override;

    // true when the dealer is now logged in.
    QCoro::Task<bool> login(QString email, DealerEnvType env, QString password);
    QCoro::Task<void> logout();
    // reasonKey: the login error key the login page shows for why the
    // session ended.
    void forceLoggedOut(std::optional<QString> reasonKey = std::nullopt);
    void syncFromSession();
};

AuthNotifier& authProvider();
