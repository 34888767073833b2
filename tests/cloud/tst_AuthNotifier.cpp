/*
 * Drives the login state holder, the token heartbeat and the API client against a simulated cloud,
 * and checks that they agree on whether a dealer is logged in. A test scripts, holds or revokes
 * what the cloud will answer, then lets a heartbeat tick or a refused API call start a token
 * refresh, whose result decides whether a logout is forced. The notifier is reached through
 * authProvider() and a sign-in made directly on the session is unknown to it until
 * syncFromSession() runs. Replies and holds must be set before the call that is to meet them.
 */
#include "CloudFixture.h"
#include "LogCapture.h"
#include "cloud/AuthErrorInterceptor.h"
#include "cloud/AuthNotifier.h"
#include "cloud/TokenHeartbeat.h"
#include "cloud/ZuvApi.h"
#include "core/SimpleLogger.h"

using namespace std::chrono_literals;

namespace {
const QString kRefresh = SimCloud::refreshPath;
const QString kInfo = QString(SimCloud::proxyPath) + "/sapi/v1/trevim/trevim_info";

// The demo dealer logged in on the simulated cloud, the notifier in step with
// the session, the log captured and a cloud client on that session. A test
// names its parts: auto& [f, log, n, api] = s;
struct SignedIn {
    // The order of the members matters twice: api takes the address of f.auth, so f must be built
    // before it and destroyed after it, and the tests unpack the parts in this order.
    CloudFixture f;
    LogCapture log;
    AuthNotifier& n = authProvider();
    ZuvApi api{&f.auth};

    // A test that lets a held refresh run into the time-out passes a shorter limit, so that it
    // does not wait for the default.
    explicit SignedIn(std::chrono::milliseconds limit = 3000ms) : f(limit) {}
    // Returns false instead of checking with QVERIFY, because that macro returns without a value
    // and so cannot stand in a bool function. Callers wrap the call in QVERIFY themselves.
    bool signIn() {
        if (!f.loginDemo()) return false;
        n.syncFromSession();
        return true;
    }
};

// Wraps a ZuvApi call that may fail with a user text.
QString failureText(QCoro::Task<TrevimInfo>&& task) {
    // An empty result stands for a call that did not fail, so comparing with a text also proves
    // that the error was thrown.
    auto e = awaitError<ZuvApiError>(std::move(task));
    return e ? e->message() : QString();
}
} // namespace

// Lets SimReply be the type of a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SimReply)

class TestAuthNotifier : public QObject {
    Q_OBJECT
private slots:
    void copyWithDropsTheErrorKey() {
        // Starts with both a user and an error key, so that the copy shows which of the two is
        // carried over.
        const AuthState s{AuthStatus::loggedOut, AuthUser{"1", "e", "n", "c"}, QString("loginErrWrongPassword"), false};
        const AuthState loading = s.copyWith(true);
        QCOMPARE(loading.status, AuthStatus::loggedOut);
        QCOMPARE(loading.user, s.user);
        QVERIFY(!loading.errorKey);
        QVERIFY(loading.isLoading);
        // Passing an empty optional clears the user, whereas leaving the argument out, as in the
        // first copy, keeps it.
        QVERIFY(!s.copyWith(false, AuthStatus::loggedIn, std::optional<AuthUser>()).user);
        QCOMPARE(authStatusText(AuthStatus::loggedIn), QString("AuthStatus.loggedIn"));
        QCOMPARE(refreshResultText(RefreshResult::networkError), QString("RefreshResult.networkError"));
    }

    void loginLogoutAndForcedLogout() {
        CloudFixture f;
        AuthNotifier& n = authProvider();
        // Before any login or sync the state is unknown, which listeners can tell from loggedOut.
        QCOMPARE(n.state().status, AuthStatus::unknown);
        // The callback writes into this list by reference, so the list is declared before the
        // subscription and outlives it. The failed login accounts for entries 0 and 1, which makes
        // entry 2 the first state of the second attempt.
        QList<AuthState> seen;
        auto sub = n.listen([&](const AuthState&, const AuthState& next) { seen << next; });

        QVERIFY(!await(n.login("demo@dravenly.test", DealerEnvType::prod, "bad")));
        QCOMPARE(n.state(), (AuthState{AuthStatus::loggedOut, std::nullopt, QString("loginErrWrongPassword"), false}));
        QVERIFY(await(n.login("demo@dravenly.test", DealerEnvType::prod, "demo1234")));
        // The second attempt dropped the old error key as soon as it started.
        QCOMPARE(seen[2].isLoading, true);
        QVERIFY(!seen[2].errorKey);
        QCOMPARE(n.state().status, AuthStatus::loggedIn);
        QCOMPARE(n.state().user->email, QString("demo@dravenly.test"));

        await(n.logout());
        QCOMPARE(n.state(), (AuthState{AuthStatus::loggedOut, std::nullopt, std::nullopt, false}));
        QVERIFY(!f.auth.accessToken());

        // A sync without a session must leave the state at loggedOut. After the next login, which
        // goes past the notifier, the same call has to raise it to loggedIn.
        n.syncFromSession();
        QCOMPARE(n.state().status, AuthStatus::loggedOut);
        QVERIFY(f.loginDemo());
        n.syncFromSession();
        QCOMPARE(n.state().status, AuthStatus::loggedIn);

        // Created only now, so that the count covers the two hook calls and none of the earlier
        // changes.
        QSignalSpy changed(&n, &NotifierBase::changed);
        callLogoutHook(forceLogoutHooks().accountDisabled);
        callLogoutHook(forceLogoutHooks().sessionExpired); // already logged out: no second notice
        QCOMPARE(changed.count(), 1);
        QCOMPARE(n.state().status, AuthStatus::loggedOut);
    }

    void heartbeatLogsOutOnlyWhenTheSessionIsOver() {
        // The short limit matters below, where a held refresh has to run into it.
        CloudFixture f(300ms);
        LogCapture log;
        AuthNotifier& n = authProvider();
        // The interval counts only once start() is called. Until then heartbeatTick() runs single
        // ticks directly, which keeps the order of events fixed.
        TokenHeartbeat heartbeat(30ms);

        // Without a session a tick does nothing.
        await(heartbeat.heartbeatTick());
        QCOMPARE(f.cloud.refreshCount(), 0);

        QVERIFY(f.loginDemo());
        n.syncFromSession();
        // A network error keeps the session.
        SimReply held = SimReply::json("{}");
        // The held reply is not delivered, so the client's time-out ends the request and the tick
        // sees a network error.
        held.hold = true;
        f.cloud.scriptReply("POST", kRefresh, held);
        await(heartbeat.heartbeatTick());
        QVERIFY(log.has("[TokenHeartbeat] 续签网络超时，保持登录态，稍后重试"));
        QCOMPARE(n.state().status, AuthStatus::loggedIn);
        QVERIFY(f.auth.accessToken());

        // A successful tick from the timer.
        QSignalSpy ticks(&heartbeat, &TokenHeartbeat::tickFinished);
        heartbeat.start();
        QVERIFY(ticks.wait(3000));
        // Stops the timer before the next reply is scripted; otherwise a timed tick could use up
        // the 401 meant for the direct one.
        heartbeat.stop();
        QVERIFY(log.has("[TokenHeartbeat] 续签结果: RefreshResult.success"));
        QCOMPARE(n.state().status, AuthStatus::loggedIn);

        f.cloud.scriptReply("POST", kRefresh, SimReply::json(R"({"detail":"session_expired"})", 401));
        await(heartbeat.heartbeatTick());
        QVERIFY(log.has("[TokenHeartbeat] 会话被踢出，强制退出登录"));
        QCOMPARE(n.state().status, AuthStatus::loggedOut);
        QVERIFY(!f.auth.accessToken() && !f.auth.user());
        // The stored index 2 is prod, the value a cleared session leaves behind.
        QCOMPARE(f.prefs->getInt("auth_dealer_env"), 2);
    }

    // A forced logout leaves its reason where a failed login leaves its error.
    void forcedLogoutSaysWhy_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        // This row and the next end in the same reason key, although the refresh results differ;
        // only the log line tells a changed password from a plain refusal.
        QTest::newRow("password changed") << 403 << QByteArray(R"({"detail":"password_changed"})")
                                          << "[TokenHeartbeat] 续签失败（RefreshResult.passwordChanged），强制退出登录"
                                          << "loginErrSessionRefreshFailed";
        QTest::newRow("refused") << 401 << QByteArray(R"({"detail":"nope"})")
                                 << "[TokenHeartbeat] 续签失败（RefreshResult.failed），强制退出登录"
                                 << "loginErrSessionRefreshFailed";
        QTest::newRow("account disabled") << 403 << QByteArray(R"({"detail":"account_disabled"})")
                                          << "[TokenHeartbeat] 账号已被禁用，强制退出登录" << "loginErrAccountDisabled";
        QTest::newRow("ended elsewhere") << 401 << QByteArray(R"({"detail":"token_revoked"})")
                                         << "[TokenHeartbeat] 会话被踢出，强制退出登录" << "loginErrSessionExpired";
    }
    void forcedLogoutSaysWhy() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        QFETCH(QString, reason);
        SignedIn s;
        QVERIFY(s.signIn());
        auto& [f, log, n, api] = s;
        f.cloud.scriptReply("POST", kRefresh, SimReply::json(body, status));
        TokenHeartbeat heartbeat;
        await(heartbeat.heartbeatTick());
        QVERIFY(log.has(line));
        QCOMPARE(n.state(), (AuthState{AuthStatus::loggedOut, std::nullopt, reason, false}));
        // The next attempt drops it, as it drops a login error.
        QVERIFY(await(n.login(f.cloud.account().email, DealerEnvType::prod, f.cloud.account().password)));
        QVERIFY(!n.state().errorKey);
    }

    void refusedCallIsRefreshedAndRepeatedOnce() {
        SignedIn s;
        QVERIFY(s.signIn());
        auto& [f, log, n, api] = s;
        // A copy taken before the refresh replaces the token, needed to compare the two requests
        // below.
        const QString oldToken = *f.auth.accessToken();
        f.cloud.revokeAccessTokens(); // the next call is refused with 401

        const TrevimInfo info = await(api.fetchTrevimInfo("ZUV-DEMO000001A1B2"));
        QCOMPARE(info.adbToken, QString("demo-adb-a1b2"));
        QCOMPARE(f.cloud.refreshCount(), 1);
        const auto calls = f.cloud.requestsTo(kInfo);
        QCOMPARE(calls.size(), 2);
        // The repeated request must carry the new token: sending the old one again would only be
        // refused again.
        QCOMPARE(calls[0].header("Authorization"), "Bearer " + oldToken.toUtf8());
        QCOMPARE(calls[1].header("Authorization"), "Bearer " + f.auth.accessToken()->toUtf8());
        QVERIFY(oldToken != *f.auth.accessToken());

        // Refused again after the refresh: that refusal reaches the caller, no second refresh.
        f.cloud.scriptReply("GET", kInfo, SimReply::json(R"({"detail":"unauthorized"})", 401), 2);
        QCOMPARE(failureText(api.fetchTrevimInfo("ZUV-DEMO000001A1B2")), QString("未授权，请重新登录"));
        QCOMPARE(f.cloud.refreshCount(), 2);
        QCOMPARE(f.cloud.requestsTo(kInfo).size(), 4);
        QCOMPARE(n.state().status, AuthStatus::loggedIn);

        // Not a refusal: no refresh.
        f.cloud.scriptReply("GET", kInfo, SimReply::json("{}", 500));
        QCOMPARE(failureText(api.fetchTrevimInfo("ZUV-DEMO000001A1B2")), QString("网络错误（HTTP 状态码 500）"));
        QCOMPARE(f.cloud.refreshCount(), 2);
    }

    void overlappingRefusalsShareOneRefresh() {
        CloudFixture f;
        QVERIFY(f.loginDemo());
        ZuvApi api(&f.auth);
        f.cloud.revokeAccessTokens();
        f.cloud.holdNext("POST", kRefresh);
        // The tasks start when they are created, so all three calls are under way before the first
        // one is awaited.
        auto a = api.fetchTrevimInfo("ZUV-DEMO000001A1B2");
        auto b = api.fetchTrevimInfo("ZUV-DEMO000002C3D4");
        auto c = api.searchTrevimSn("C3D4");
        // One call sends the refresh and the other two wait for it. Both counts must be reached
        // before the release, or a slow call could miss the shared refresh.
        QTRY_COMPARE(f.cloud.heldCount(), 1);
        QTRY_COMPARE(f.auth.refreshWaiterCount(), 2);
        f.cloud.releaseHeld();
        QCOMPARE(await(std::move(a)).trevimSn, QString("ZUV-DEMO000001A1B2"));
        QCOMPARE(await(std::move(b)).trevimSn, QString("ZUV-DEMO000002C3D4"));
        QCOMPARE(await(std::move(c)).size(), 1);
        QCOMPARE(f.cloud.refreshCount(), 1);
    }

    void endedSessionForcesLogoutAndNetworkErrorDoesNot() {
        {
            SignedIn s;
            QVERIFY(s.signIn());
            auto& [f, log, n, api] = s;
            f.cloud.revokeAllTokens(); // refresh answers 401 token_revoked
            // The caller gets the same text here as in the time-out case below; only the log and
            // the login state tell them apart.
            QCOMPARE(failureText(api.fetchTrevimInfo("ZUV-DEMO000001A1B2")), QString("未授权，请重新登录"));
            QVERIFY(log.has("[ZuvApi] session 已过期（同平台其他设备登录），强制退出"));
            QCOMPARE(n.state().status, AuthStatus::loggedOut);
            QVERIFY(!f.auth.accessToken());
        }
        {
            SignedIn s(300ms);
            QVERIFY(s.signIn());
            auto& [f, log, n, api] = s;
            f.cloud.revokeAccessTokens();
            // Never released, so the refresh ends by time-out.
            f.cloud.holdNext("POST", kRefresh);
            QCOMPARE(failureText(api.fetchTrevimInfo("ZUV-DEMO000001A1B2")), QString("未授权，请重新登录"));
            QVERIFY(log.has("[ZuvApi] 续签网络超时，不退出登录"));
            QCOMPARE(n.state().status, AuthStatus::loggedIn);
            QVERIFY(f.auth.accessToken());
        }
    }

    // Three calls refused together share a refresh that ends the session: the
    // dealer is logged out once, for the reason the refresh gave, and a call
    // made after that is not sent (no empty uid or sid reaches the cloud) and
    // logs nobody out again.
    void refusalsOfAnEndingSessionLogOutOnce_data() {
        QTest::addColumn<SimReply>("refreshReply");
        QTest::addColumn<QString>("reaction");
        QTest::newRow("refresh refused") << SimReply::json(R"({"detail":"token_revoked"})", 401)
                                         << "[ZuvApi] session 已过期（同平台其他设备登录），强制退出";
        // A 500 leaves the session in place as far as the refresh itself goes. The logout in this
        // row comes from the API client's reaction to the failed result.
        QTest::newRow("refresh failed") << SimReply::json("{}", 500)
                                        << "[ZuvApi] 续签失败（RefreshResult.failed），需要重新登录";
    }
    void refusalsOfAnEndingSessionLogOutOnce() {
        QFETCH(SimReply, refreshReply);
        QFETCH(QString, reaction);
        SignedIn s;
        QVERIFY(s.signIn());
        auto& [f, log, n, api] = s;
        f.cloud.revokeAccessTokens();
        f.cloud.scriptReply("POST", kRefresh, refreshReply);
        // Works together with the scripted reply: the script sets what is answered, the hold sets
        // when.
        f.cloud.holdNext("POST", kRefresh);
        auto a = api.fetchTrevimInfo("ZUV-DEMO000001A1B2");
        auto b = api.fetchTrevimInfo("ZUV-DEMO000002C3D4");
        auto c = api.searchTrevimSn("C3D4");
        QTRY_COMPARE(f.cloud.heldCount(), 1);
        QTRY_COMPARE(f.auth.refreshWaiterCount(), 2);
        f.cloud.releaseHeld();
        QCOMPARE(failureText(std::move(a)), QString("未授权，请重新登录"));
        QCOMPARE(failureText(std::move(b)), QString("未授权，请重新登录"));
        QVERIFY(awaitError<ZuvApiError>(std::move(c)));
        QCOMPARE(f.cloud.refreshCount(), 1);
        // Three callers see the ending, yet there may be one logout and one logged reaction.
        QCOMPARE(log.count("[Auth] 已登出"), 1);
        QCOMPARE(log.count(reaction), 1);
        QCOMPARE(n.state().status, AuthStatus::loggedOut);

        const int sent = int(f.cloud.requestsTo(kInfo).size());
        QVERIFY(!failureText(api.fetchTrevimInfo("ZUV-DEMO000001A1B2")).isEmpty());
        QCOMPARE(int(f.cloud.requestsTo(kInfo).size()), sent);
        QCOMPARE(f.cloud.refreshCount(), 1);
        QCOMPARE(log.count("[Auth] 已登出"), 1);
    }

    void loginAndRefreshPathsPassThrough() {
        CloudFixture f;
        QVERIFY(f.loginDemo());
        HttpOptions o;
        o.baseUrl = f.cloud.baseUrl();
        HttpClient client(o);
        // A bare client with just this interceptor, so that the two paths can be posted to
        // directly.
        client.addErrorInterceptor(std::make_shared<AuthErrorInterceptor>(f.auth));
        for (const QString& path : {QString(SimCloud::loginPath), QString(SimCloud::refreshPath)}) {
            f.cloud.scriptReply("POST", path, SimReply::json(R"({"detail":"x"})", 403));
            const int before = f.cloud.refreshCount();
            auto e = awaitError<HttpError>(client.post(path, "{}"));
            QVERIFY(e);
            QCOMPARE(e->status(), 403);
            // The posted refresh is itself counted, hence 1 for that path and 0 for login. A
            // refresh started by the interceptor would give 2 and 1.
            QCOMPARE(f.cloud.refreshCount() - before, path == kRefresh ? 1 : 0); // only the request itself
        }
        QVERIFY(f.auth.accessToken());
    }
};

// The tests need an event loop but no GUI. The moc output is included after it because the test
// class is declared in a source file.
QTEST_GUILESS_MAIN(TestAuthNotifier)
#include "tst_AuthNotifier.moc"
