/*
 * Answers a refused request by renewing the access token and sending the request again. An empty
 * result leaves the original error to the client; a response takes its place. The early exits come
 * first, so the refresh starts only for a first refusal in a session that still stands.
 */
#include "cloud/AuthErrorInterceptor.h"

#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "core/SimpleLogger.h"

QCoro::Task<std::optional<HttpResponse>> AuthErrorInterceptor::onError(HttpClient& client, HttpRequest request,
                                                                       HttpError error) {
    // An error without an HTTP status, such as a lost connection, becomes 0 and passes through.
    const int status = error.status().value_or(0);
    if (status != 401 && status != 403) co_return std::nullopt;
    const QString fullPath = client.resolveUrl(request.path, {}).path();
    // Both forms are searched, because the base URL may supply part of the path. A refused refresh
    // that set off another refresh would go round in circles.
    for (const QString& p : {request.path, fullPath}) {
        if (p.contains(QLatin1String("/auth/refresh")) || p.contains(QLatin1String("/auth/login")))
            co_return std::nullopt;
    }
    // Set below before the repeat; without it a server that refuses the new token too would cause
    // refresh after refresh.
    if (request.extra.value(QStringLiteral("_retried")).toBool()) co_return std::nullopt;
    if (_session.ended()) {
        SimpleLogger::info(QStringLiteral("[ZuvApi] 收到 ") + QString::number(status) +
                           QStringLiteral("，发出请求时的会话已结束，不再续签"));
        co_return std::nullopt;
    }

    SimpleLogger::info(QStringLiteral("[ZuvApi] 收到 ") + QString::number(status) +
                       QStringLiteral("，尝试续签 access_token..."));
    const AuthService::SessionRefresh refreshed = co_await _auth.refreshSession(_session.generation());
    const RefreshResult r = refreshed.result;
    // Another dealer signed in meanwhile: the request was not theirs.
    if (r == RefreshResult::success && _session.ended()) co_return std::nullopt;
    if (r == RefreshResult::success) {
        SimpleLogger::info(QStringLiteral("[ZuvApi] 续签成功，重试原请求"));
        // The request still carries the old token, so the header has to be set anew before the
        // repeat.
        http::setHeader(request.headers, QStringLiteral("Authorization"),
                        QStringLiteral("Bearer ") + _auth.accessToken().value_or(QString()));
        request.extra.insert(QStringLiteral("_retried"), true);
        co_return co_await client.send(std::move(request));
    }
    const RefreshReactionLines lines{QStringLiteral("[ZuvApi] session 已过期（同平台其他设备登录），强制退出"),
        QStringLiteral("[ZuvApi] 账号已被禁用，强制退出"),
        QStringLiteral("[ZuvApi] 续签失败（%1），需要重新登录"),
        QStringLiteral("[ZuvApi] 续签网络超时，不退出登录")};
    co_await reactToRefreshResult(&_auth, r, refreshed.endsSession, lines);
    co_return std::nullopt;
}
