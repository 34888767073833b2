/*
 * Holds the current location and lets the login state decide where a requested path ends. Both go
 * and refresh pass through navigate, which follows redirects until the path settles and then
 * announces a change. RouterHolder refreshes on changes of the login state, so logging in at
 * /login leads to / and logging out elsewhere leads to /login.
 */
#include "app/Router.h"

#include "cloud/AuthNotifier.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"

std::optional<QString> authRedirect(const AuthState& state, const QString& matchedLocation) {
    SimpleLogger::info(QStringLiteral("[Router] redirect: status=%1, matchedLocation=%2")
                           .arg(authStatusText(state.status), matchedLocation));
    // An undecided status moves nobody; the refresh on the next status change decides.
    if (state.status == AuthStatus::unknown) return std::nullopt;
    const bool atLogin = matchedLocation == QLatin1String("/login");
    if (state.status != AuthStatus::loggedIn && !atLogin) {
        SimpleLogger::info(QStringLiteral("[Router] 未登录且不在登录页，重定向到 /login"));
        return QStringLiteral("/login");
    }
    if (state.status == AuthStatus::loggedIn && atLogin) return QStringLiteral("/");
    return std::nullopt;
}

bool isNavSelected(const QString& location, const QString& route) {
    if (location == route) return true;
    // Every path starts with "/", so the root matches only exactly, while /ota/x still selects
    // /ota.
    return route != QLatin1String("/") && location.startsWith(route);
}

Router::Router(QObject* parent) : QObject(parent) {
    redirect = [](const QString& location) { return authRedirect(authProvider().state(), location); };
}

const QStringList& Router::routes() {
    static const QStringList r{QStringLiteral("/login"), QStringLiteral("/"), QStringLiteral("/ota")};
    return r;
}

bool Router::isShellRoute(const QString& path) { return path == QLatin1String("/") || path == QLatin1String("/ota"); }

// The first navigation is forced, so it is announced even when the path equals the initial
// location.
void Router::go(const QString& path) { navigate(path, !_started); }

void Router::refresh() { navigate(_location, !_started); }

void Router::navigate(QString path, bool force) {
    if (!routes().contains(path)) {
        SimpleLogger::warn(QStringLiteral("[Router] 未知路由: ") + path);
        return;
    }
    // Logged out, /ota becomes /login, and the second round returns nothing and ends the loop.
    // Past maxRedirects the location stays unchanged.
    for (int redirects = 0;; ++redirects) {
        const std::optional<QString> next = redirect ? redirect(path) : std::nullopt;
        if (!next || *next == path) break;
        if (redirects >= maxRedirects) {
            SimpleLogger::warn(QStringLiteral("[Router] 重定向次数超过 %1 次，停止于 %2").arg(maxRedirects).arg(path));
            return;
        }
        path = *next;
    }
    _started = true;
    if (path == _location && !force) return;
    // Stored before the signal, so slots already see the new location.
    _location = path;
    emit locationChanged(_location);
}

namespace {
struct RouterHolder {
    Router router;
    // Declared after router and so destroyed before it, as the callback uses router.
    Subscription authSub;
    RouterHolder() {
        authSub = authProvider().listen([this](const AuthState& prev, const AuthState& next) {
            SimpleLogger::info(QStringLiteral("[Router] authProvider 状态变化: %1 -> %2")
                                   .arg(authStatusText(prev.status), authStatusText(next.status)));
            router.refresh();
        });
    }
};
} // namespace

Router& routerProvider() {
    return ProviderScope::current().obtain<RouterHolder>(QStringLiteral("routerProvider")).router;
}
