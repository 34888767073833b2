/*
 * Keeps the login state that the interface shows and brings it in line when a token refresh ends
 * the session. reactToRefreshResult logs the service out and then calls one of the
 * ForceLogoutHooks; the AuthNotifier constructor points these at forceLoggedOut, which records the
 * reason. The refreshing code thus needs no reference to the notifier.
 */
#include "cloud/AuthNotifier.h"

#include "cloud/AuthService.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"

#include <QPointer>

QString authStatusText(AuthStatus status) {
    switch (status) {
    case AuthStatus::unknown: return QStringLiteral("AuthStatus.unknown");
    case AuthStatus::loggedIn: return QStringLiteral("AuthStatus.loggedIn");
    case AuthStatus::loggedOut: break;
    }
    return QStringLiteral("AuthStatus.loggedOut");
}

ForceLogoutHooks& forceLogoutHooks() {
    return ProviderScope::current().obtain<ForceLogoutHooks>(QStringLiteral("forceLogoutHooks"));
}

// A hook is empty until an AuthNotifier has filled it, and calling an empty std::function throws.
void callLogoutHook(const std::function<void()>& hook) {
    if (hook) hook();
}

QCoro::Task<void> reactToRefreshResult(AuthService* auth, RefreshResult r, bool endsSession,
                                       RefreshReactionLines lines) {
    if (r == RefreshResult::success) co_return;
    // A network error says nothing about the session, so the dealer stays logged in.
    if (r == RefreshResult::networkError) {
        SimpleLogger::warn(lines.networkError);
        co_return;
    }
    if (!endsSession) {
        SimpleLogger::info(QStringLiteral("[Auth] 会话已结束，不再重复登出 (") + refreshResultText(r) + QLatin1Char(')'));
        co_return;
    }
    // Only the choice of hook is stored; the hook itself is read after the logout, so the one set
    // at that time is called.
    std::function<void()> ForceLogoutHooks::*hook = nullptr;
    switch (r) {
    // Both have returned above; they are listed so that the switch names each result.
    case RefreshResult::success:
    case RefreshResult::networkError: co_return;
    case RefreshResult::sessionExpired:
        SimpleLogger::warn(lines.sessionExpired);
        hook = &ForceLogoutHooks::sessionExpired;
        break;
    case RefreshResult::accountDisabled:
        SimpleLogger::warn(lines.accountDisabled);
        hook = &ForceLogoutHooks::accountDisabled;
        break;
    // A changed password shares the hook of a failed refresh; only the log line tells the two
    // apart.
    case RefreshResult::passwordChanged:
    case RefreshResult::failed:
        SimpleLogger::warn(lines.refreshFailed.arg(refreshResultText(r)));
        hook = &ForceLogoutHooks::refreshFailed;
        break;
    }
    // The service is logged out before the hook runs, so whoever reacts to the new state no longer
    // finds the old session.
    co_await auth->logout();
    callLogoutHook(forceLogoutHooks().*hook);
}

AuthNotifier::AuthNotifier() {
    // The hooks are not cleared when the notifier goes; the QPointer turns a later call into
    // nothing.
    QPointer<AuthNotifier> self(this);
    auto hookFor = [self](const char* reasonKey) {
        return [self, reason = QString::fromLatin1(reasonKey)] {
            if (self) self->forceLoggedOut(reason);
        };
    };
    ForceLogoutHooks& hooks = forceLogoutHooks();
    hooks.refreshFailed = hookFor(kLoginErrRefreshFailed);
    hooks.accountDisabled = hookFor(kLoginErrAccountDisabled);
    hooks.sessionExpired = hookFor(kLoginErrSessionExpired);
}

AuthNotifier::~AuthNotifier() = default;

AuthNotifier& authProvider() { return ProviderScope::current().obtain<AuthNotifier>(QStringLiteral("authProvider")); }

QCoro::Task<bool> AuthNotifier::login(QString email, DealerEnvType env, QString password) {
    QPointer<AuthNotifier> self(this);
    setState(state().copyWith(true));
    // The result is an error key, so an empty one means success.
    const std::optional<QString> key = co_await authService().login(email, env, password);
    // The service has done its login by now, so the outcome is still returned; only the state
    // update is left out.
    if (!self) co_return !key;
    if (!key) {
        setState(state().copyWith(false, AuthStatus::loggedIn, authService().user()));
        co_return true;
    }
    setState(state().copyWith(false, AuthStatus::loggedOut, std::nullopt, key));
    co_return false;
}

QCoro::Task<void> AuthNotifier::logout() {
    QPointer<AuthNotifier> self(this);
    // The state changes only after the service has finished its logout.
    co_await authService().logout();
    if (!self) co_return;
    setState(AuthState{AuthStatus::loggedOut, std::nullopt, std::nullopt, false});
}

void AuthNotifier::forceLoggedOut(std::optional<QString> reasonKey) {
    // A second forced logout must not replace the reason already shown, nor put one on a logout
    // the dealer chose.
    if (state().status == AuthStatus::loggedOut) return;
    // The reason stays until the next login attempt, like a failed login's error.
    setState(AuthState{AuthStatus::loggedOut, std::nullopt, std::move(reasonKey), false});
}

void AuthNotifier::syncFromSession() {
    const AuthService& auth = authService();
    // A user without a token, or a token without a user, does not count as logged in.
    const bool loggedIn = auth.user().has_value() && auth.accessToken().has_value();
    setState(AuthState{loggedIn ? AuthStatus::loggedIn : AuthStatus::loggedOut, auth.user(), std::nullopt, false});
}
