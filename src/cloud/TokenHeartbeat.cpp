/*
 * Refreshes the session on each timer tick and lets reactToRefreshResult() act on the outcome. The
 * timer starts runTick() as a guarded task, which awaits heartbeatTick() and then signals the end
 * of the tick. Calling heartbeatTick() directly does the same work without the signal.
 */
#include "cloud/TokenHeartbeat.h"

#include "core/ErrorText.h"
#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "core/GuardedTask.h"
#include "core/SimpleLogger.h"

#include <QPointer>

TokenHeartbeat::TokenHeartbeat(std::chrono::milliseconds period, QObject* parent) : QObject(parent) {
    _timer.setInterval(period);
    connect(&_timer, &QTimer::timeout, this, [this] { startGuarded(QStringLiteral("TokenHeartbeat::runTick"), runTick()); });
}

TokenHeartbeat::~TokenHeartbeat() = default;

void TokenHeartbeat::start() {
    _timer.stop();
    _timer.start();
}

void TokenHeartbeat::stop() { _timer.stop(); }

QCoro::Task<void> TokenHeartbeat::runTick() {
    // The object may be destroyed while the tick is suspended; the pointer then reads null and
    // nothing is emitted.
    QPointer<TokenHeartbeat> self(this);
    co_await heartbeatTick();
    if (self) emit self->tickFinished();
}

QCoro::Task<void> TokenHeartbeat::heartbeatTick() {
    try {
        AuthService& auth = authService();
        // Without both a user and a token there is nothing to renew; runTick() still emits
        // tickFinished().
        if (!auth.user() || !auth.accessToken()) co_return;
        SimpleLogger::info(QStringLiteral("[TokenHeartbeat] 定时续签..."));
        const AuthService::SessionRefresh refreshed = co_await auth.refreshSession(auth.sessionGeneration());
        const RefreshResult r = refreshed.result;
        SimpleLogger::info(QStringLiteral("[TokenHeartbeat] 续签结果: ") + refreshResultText(r));
        const RefreshReactionLines lines{QStringLiteral("[TokenHeartbeat] 会话被踢出，强制退出登录"),
            QStringLiteral("[TokenHeartbeat] 账号已被禁用，强制退出登录"),
            QStringLiteral("[TokenHeartbeat] 续签失败（%1），强制退出登录"),
            QStringLiteral("[TokenHeartbeat] 续签网络超时，保持登录态，稍后重试")};
        co_await reactToRefreshResult(&auth, r, refreshed.endsSession, lines);
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[TokenHeartbeat] 定时续签异常"), errortext::what(e));
    } catch (...) {
        // Catches what does not derive from std::exception, which has no text to log.
        SimpleLogger::error(QStringLiteral("[TokenHeartbeat] 定时续签异常"));
    }
}
