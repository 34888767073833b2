/*
 * Signs a dealer in, renews the token pair and carries the session over to the next run, with the
 * tokens in the credential store and the user and environment in the preferences. login,
 * runRefresh and restoreSteps fill the in-memory fields from a token reply and then save; a logout
 * or a refused renewal goes through clearSession. The session generation ties them together: login
 * and clearSession bump it, and a refresh compares it after its request before touching the
 * fields. Saving and clearing first wait for the store calls the start left running, so their own
 * calls come after those.
 */
#include "cloud/AuthService.h"

#include "cloud/AuthServiceReplies.h"
#include "core/ErrorText.h"
#include "cloud/RequestUtils.h"
#include "core/Endpoints.h"
#include "core/GuardedTask.h"
#include "core/LimitTimer.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "core/SimpleLogger.h"
#include "core/StateNotifier.h"
#include "core/VehicleSession.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Preference keys of the session; the two token keys name SecretStore entries.
const QString kAccessToken = QStringLiteral("auth_access_token");
const QString kRefreshToken = QStringLiteral("auth_refresh_token");
const QString kUserId = QStringLiteral("auth_user_id");
const QString kUserEmail = QStringLiteral("auth_user_email");
const QString kUserName = QStringLiteral("auth_user_name");
const QString kUserCompany = QStringLiteral("auth_user_company");
const QString kDealerEnv = QStringLiteral("auth_dealer_env");
// Written beside kDealerEnv and read back only when that key is absent. It holds true for gray as
// well as prod, so it can tell test from the rest but not gray from prod.
const QString kUseProdEnv = QStringLiteral("auth_use_prod_env");
// Set before every sign-out and before a pair is replaced: whatever pair the
// credential store still holds is void until a save has written both halves.
// A locked keyring answers a delete with success and keeps the item, so no
// answer of the store can be trusted to clear it; only a successful save does.
const QString kStoredSessionVoid = QStringLiteral("auth_stored_session_void");

QString statusText(const HttpError& e) {
    if (auto s = e.status()) return QString::number(*s);
    return QStringLiteral("null");
}

// Gives a null Json when there was no response at all, as after a network failure; the readers of
// the body check is_object first, so null simply means no detail.
Json errorBody(const HttpError& e) {
    if (!e.response()) return Json();
    return decodeResponseBodyLenient(*e.response());
}

// Yields nullopt when the body is no object or its detail is absent or not a string. In login that
// matches none of the known details, so the generic credentials key is chosen.
std::optional<QString> exactDetail(const Json& body) {
    if (body.is_object() && body.contains("detail") && body["detail"].is_string())
        return QString::fromStdString(body["detail"].get<std::string>());
    return std::nullopt;
}

// Rounds the wait up to whole minutes, so the dealer is never told a shorter time than the server
// asked for: 60 gives (60 + 59) / 60 = 1, 61 gives 2 and 90 gives 2. An absent header, a date, a
// number too large for qint64, zero or a negative number all end in the generic key.
QString tooManyAttemptsKey(const std::optional<QString>& retryAfter) {
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (retryAfter && wholeNumber.match(*retryAfter).hasMatch()) {
        bool ok = false;
        const qint64 seconds = retryAfter->toLongLong(&ok);
        if (ok && seconds >= 1) return QStringLiteral("loginErrTooManyAttempts:") + QString::number((seconds + 59) / 60);
    }
    return QStringLiteral("loginErrTooManyAttemptsGeneric");
}

} // namespace

// What the start asked of the credential store: the stored pair, or the
// removal of a void one. It runs on without the start once its budget is spent.
struct StartStoreWork {
    NotifierBase relay; // changed once it has ended
    // Becomes true on success and on failure alike. The two optionals below count only once it is
    // true; until then an empty one may just mean that the read is still going on.
    bool done = false;
    std::optional<QString> refresh;
    std::optional<QString> access;
};

namespace {

// Holds the store itself: the session may go while a locked store keeps it waiting.
QCoro::Task<void> runStartStoreWork(std::shared_ptr<SecretStore> store, std::shared_ptr<StartStoreWork> work,
                                    bool dropVoidPair) {
    // Nothing may leave this coroutine before done is set and changed is emitted, because
    // settleStartStore waits for it with no time limit. An unavailable store therefore also ends
    // as done, with both tokens empty.
    try {
        if (store->available()) {
            if (dropVoidPair) {
                // The marker stays whatever the outcome: only a successful save clears it.
                co_await store->remove(kAccessToken);
                co_await store->remove(kRefreshToken);
            } else {
                work->refresh = co_await store->read(kRefreshToken);
                work->access = co_await store->read(kAccessToken);
            }
        }
    } catch (const std::exception& e) {
        // Whoever waits for it must hear that it ended.
        SimpleLogger::warn(QStringLiteral("[Auth] 读取系统凭据存储异常: ") + errortext::what(e));
        // A throw from the second read would otherwise leave the refresh token behind alone; after
        // a failure the start sees no stored token at all.
        work->refresh.reset();
        work->access.reset();
    }
    // Set before the signal, because awaitStartStoreWork tests the flag and only then waits.
    // Someone who comes after the emit finds done true and does not wait for a signal that has
    // already passed.
    work->done = true;
    emit work->relay.changed();
}

// Until work has ended, or at most limit when one is given.
QCoro::Task<void> awaitStartStoreWork(std::shared_ptr<StartStoreWork> work, std::optional<std::chrono::milliseconds> limit) {
    // The signal is emitted once, so work that has already ended must return here.
    if (work->done) co_return;
    if (limit) {
        // Both the end of the work and the limit arrive as the timer's expired signal, so one
        // await covers the two. The return therefore doesn't say which came first: a caller that
        // gave a limit has to look at work->done.
        LimitTimer timer;
        QObject::connect(&work->relay, &NotifierBase::changed, &timer, &LimitTimer::expireSoon);
        timer.start(*limit);
        co_await qCoro(&timer, &LimitTimer::expired);
    } else {
        co_await qCoro(&work->relay, &NotifierBase::changed);
    }
}

} // namespace

AuthServiceConfig AuthServiceConfig::fromDefaults() {
    const Endpoints& e = defaultEndpoints();
    AuthServiceConfig c;
    c.dealerHostTest = e.dealerHostTest;
    c.dealerHostGray = e.dealerHostGray;
    c.dealerHostProd = e.dealerHostProd;
    return c;
}

// The three environments share one address, while the timeouts and the store budget keep their
// defaults.
AuthServiceConfig AuthServiceConfig::allHosts(const QString& baseUrl) {
    AuthServiceConfig c;
    c.dealerHostTest = c.dealerHostGray = c.dealerHostProd = baseUrl;
    return c;
}

AuthService::AuthService(AuthServiceConfig config, QObject* parent) : QObject(parent), _config(std::move(config)) {}

AuthService::~AuthService() = default;

AuthService& authService() {
    return ProviderScope::current().obtain<AuthService>(QStringLiteral("authService"));
}

Preferences& AuthService::prefs() const { return _prefs ? *_prefs : Preferences::instance(); }
SecretStore& AuthService::secrets() const { return _secrets ? *_secrets : SecretStore::instance(); }

// Hands out a handle that a background task can hold longer than this object lives. For the
// process-wide store the pointer is built by aliasing an empty shared_ptr: it points at the store
// but owns nothing, so dropping it never deletes the store.
std::shared_ptr<SecretStore> AuthService::secretsHandle() const {
    if (_secrets) return _secrets;
    // The process-wide store is kept for the run.
    return std::shared_ptr<SecretStore>(std::shared_ptr<SecretStore>(), &SecretStore::instance());
}

// Follows _env at the moment of the call. prod leaves the switch instead of returning, so the
// production host is also the answer for a value that matches no case.
QString AuthService::dealerBaseUrl() const {
    switch (_env) {
    case DealerEnvType::test: return _config.dealerHostTest;
    case DealerEnvType::gray: return _config.dealerHostGray;
    case DealerEnvType::prod: break;
    }
    return _config.dealerHostProd;
}

QString AuthService::proxyBaseUrl() const { return dealerBaseUrl() + QLatin1String(proxyPath); }

HttpHeaders AuthService::buildHeaders(const QString& vehicleRegion, bool json) const {
    HttpHeaders headers;
    // An empty token counts as none, which avoids sending a bare "Bearer " header.
    if (_accessToken && !_accessToken->isEmpty())
        headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *_accessToken});
    if (json) headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    // Asks the server to send the body without compression.
    headers.append({QStringLiteral("Accept-Encoding"), QStringLiteral("identity")});
    // Outside test this throws when the region can't be normalized, so a caller gets either the
    // complete header set or an exception, never a set that lacks the region.
    headers.append(vehicleRegionHeader(_env != DealerEnvType::test, vehicleRegion));
    return headers;
}

HttpHeaders AuthService::vehicleRegionHeader(bool required, const QString& vehicleRegion) {
    if (!required) return {};
    if (auto code = VehicleSession::normalizedRegion(vehicleRegion))
        return {{QStringLiteral("X-Vehicle-Region"), *code}};
    throw InvalidArgumentError(QStringLiteral("vehicleRegion"), QStringLiteral("生产环境缺少或不支持该区域"),
                               vehicleRegion);
}

// The uid is the user's id, or the email when the id is empty; without a user it stays empty. The
// ptn is the user's company, or the default when there is no user or the company is empty.
QueryParams AuthService::commonParams() const {
    QString uid;
    QString ptn = QStringLiteral("BRANTIVOX");
    if (_user) {
        uid = _user->id.isEmpty() ? _user->email : _user->id;
        if (!_user->company.isEmpty()) ptn = _user->company;
    }
    return {{QStringLiteral("pf"), QStringLiteral("dpcs")}, {QStringLiteral("uid"), uid}, {QStringLiteral("ptn"), ptn}};
}

HttpOptions AuthService::dealerOptions() const {
    HttpOptions o;
    o.baseUrl = dealerBaseUrl();
    o.connectTimeout = _config.connectTimeout;
    o.receiveTimeout = _config.receiveTimeout;
    return o;
}

QCoro::Task<std::optional<QString>> AuthService::login(QString email, DealerEnvType env, QString password) {
    // Must come before the client is built, since dealerOptions picks the host from _env.
    _env = env;
    SimpleLogger::info(QStringLiteral("[Auth] 登录: ") + email + QStringLiteral(", env=") + dealerEnvName(env));
    // Carries the HTTP error out of its handler, so the long mapping to login error keys can stand
    // after the try block.
    std::optional<HttpError> failure;
    try {
        HttpClient client(dealerOptions(), &_nam);
        Json body = Json::object();
        body["email"] = email.toStdString();
        body["password"] = password.toStdString();
        body["client_type"] = "pc";
        const HttpResponse response = co_await client.postJson(QLatin1String(loginPath), std::move(body));
        const auto [access, refresh, u] =
            authreplies::readTokenReply(decodeResponseBody(response), "登录响应不是 JSON 对象");
        SimpleLogger::info(QStringLiteral("[Auth] 登录响应 user 字段: ") + (u ? jsonText(*u) : QStringLiteral("null")));
        // A reply without a token is no login, whatever its status.
        if (!access || access->isEmpty()) throw std::runtime_error("登录响应缺少 access_token");
        // The address typed at login stands in for both the email and the name when the reply
        // doesn't give them, whereas id and company fall back to empty.
        AuthUser user{authreplies::fieldText(u, "id", QString()), authreplies::fieldText(u, "email", email),
                      authreplies::fieldText(u, "name", email), authreplies::fieldText(u, "company", QString())};
        // The bump and the three fields change with no await between them, so no other coroutine
        // sees a half-replaced session. A refresh still running for the earlier session then finds
        // the generation changed and drops its result.
        ++_sessionGeneration;
        _accessToken = access;
        _refreshToken = refresh;
        _user = user;
        co_await saveSession();
        SimpleLogger::info(QStringLiteral("[Auth] 登录成功: ") + user.email);
        co_return std::nullopt;
    } catch (const HttpError& e) {
        failure = e;
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[Auth] 登录异常"), errortext::what(e));
        co_return QStringLiteral("loginErrUnknown");
    }

    const HttpError& e = *failure;
    const Json body = errorBody(e);
    SimpleLogger::error(QStringLiteral("[Auth] 登录请求失败 status=") + statusText(e) + QStringLiteral(" data=") +
                            jsonText(body),
                        e.describe());
    // A failure without a response counts as status 0. It matches none of the cases below and
    // becomes the network error key, as does a server error such as 500.
    const int status = e.status().value_or(0);
    if (status == 401 || status == 403) {
        const auto detail = exactDetail(body);
        if (detail == QStringLiteral("account_disabled")) co_return QStringLiteral("loginErrAccountDisabled");
        if (detail == QStringLiteral("user_not_found")) co_return QStringLiteral("loginErrAccountNotFound");
        if (detail == QStringLiteral("wrong_password")) co_return QStringLiteral("loginErrWrongPassword");
        co_return QStringLiteral("loginErrInvalidCredentials");
    }
    if (status == 404) co_return QStringLiteral("loginErrAccountNotFound");
    if (status == 429) co_return tooManyAttemptsKey(e.response()->header(QStringLiteral("Retry-After")));
    co_return QStringLiteral("loginErrNetworkError");
}

QCoro::Task<Json> AuthService::requestTokenRefresh(QString refreshToken) {
    HttpClient client(dealerOptions(), &_nam);
    Json body = Json::object();
    body["refresh_token"] = refreshToken.toStdString();
    const HttpResponse response = co_await client.postJson(QLatin1String(refreshPath), std::move(body));
    co_return decodeResponseBody(response);
}

QCoro::Task<RefreshResult> AuthService::refreshAccessToken() {
    // Without a refresh token no request is made and the session fields stay as they are. This
    // happens after a logout, and also after a login whose reply carried no refresh token.
    if (!_refreshToken) co_return RefreshResult::failed;
    // A caller that arrives during a refresh sends nothing and takes its result from the signal.
    // With three overlapping calls, one request goes out and refreshWaiterCount reads 2 until it
    // settles.
    if (_refreshing) {
        ++_refreshWaiters;
        const int joined = co_await qCoro(this, &AuthService::refreshSettled);
        --_refreshWaiters;
        co_return RefreshResult(joined);
    }
    _refreshing = true;
    RefreshResult result = RefreshResult::failed;
    try {
        // runRefresh gets its own copy of the token, as _refreshToken may be replaced or reset
        // while the request is under way.
        result = co_await runRefresh(*_refreshToken);
    } catch (...) {
        // Whatever went wrong, the flag must drop and the joined callers must hear.
        SimpleLogger::error(QStringLiteral("[Auth] 续签异常"));
    }
    // Lowered before the signal, so a joined caller that resumes and asks for another refresh
    // starts one instead of waiting for a signal already emitted.
    _refreshing = false;
    // Joined callers learn success, a network error (which must not log the
    // dealer out) or failure.
    const RefreshResult joined = (result == RefreshResult::success || result == RefreshResult::networkError)
                                     ? result
                                     : RefreshResult::failed;
    emit refreshSettled(int(joined));
    co_return result;
}

QCoro::Task<AuthService::SessionRefresh> AuthService::refreshSession(quint64 seen) {
    // Has to be read before the call, which raises the flag itself and leaves it lowered by the
    // time it returns.
    const bool runs = !_refreshing;
    const RefreshResult result = co_await refreshAccessToken();
    // Example with seen = 4: a 401 makes runRefresh record 4 as the ended session, and
    // clearSession moves the generation to 5. current is then false for everyone, but the caller
    // that ran the refresh still gets endsSession = true through the recorded 4, while a joined
    // caller gets false. On a success endsSession is normally true as well, so it has meaning only
    // together with the result.
    const bool current = seen == _sessionGeneration && holdsSession();
    co_return SessionRefresh{result, current || (runs && _refreshEndedSession == seen)};
}

RefreshResult AuthService::supersededRefresh() const {
    SimpleLogger::info(QStringLiteral("[Auth] 续签期间会话已变更，忽略本次续签结果"));
    // A newer login holds fresh tokens; after a logout there is nothing to keep.
    return (_user && _accessToken) ? RefreshResult::success : RefreshResult::failed;
}

QCoro::Task<RefreshResult> AuthService::runRefresh(QString refreshToken) {
    // Taken before the first await. Each path that resumes from the request compares it before it
    // changes the session, so a late reply can't overwrite a newer login or bring back a session
    // that was logged out.
    const quint64 generation = _sessionGeneration;
    // C++ allows no co_await inside a catch handler, and a refused refresh has to await
    // clearSession. The error is therefore copied here and dealt with after the try block.
    std::optional<HttpError> failure;
    try {
        const Json reply = co_await requestTokenRefresh(refreshToken);
        if (sessionChangedSince(generation)) co_return supersededRefresh();
        // An empty reply counts as a failure but leaves the session in place, unlike in
        // restoreSteps, which clears it.
        if (reply.is_null()) co_return RefreshResult::failed;
        const auto [access, refresh, u] = authreplies::readTokenReply(reply, "续签响应不是 JSON 对象");
        // Without a new token the old session stays as it was.
        if (!access || access->isEmpty()) throw std::runtime_error("续签响应缺少 access_token");
        // The generation stays the same here: renewed tokens still belong to the same session, so
        // callers that remembered it go on matching.
        _accessToken = access;
        // A reply may renew the access token alone; the refresh token held so far then remains in
        // use.
        if (refresh && !refresh->isEmpty()) _refreshToken = refresh;
        if (u && _user) {
            _user = AuthUser{
                authreplies::fieldText(u, "id", _user->id), authreplies::fieldText(u, "email", _user->email),
                authreplies::fieldText(u, "name", _user->name), authreplies::fieldText(u, "company", _user->company)};
        }
        co_await saveSession();
        SimpleLogger::info(QStringLiteral("[Auth] access_token 续签成功, company=") +
                           (_user ? _user->company : QStringLiteral("null")));
        co_return RefreshResult::success;
    } catch (const HttpError& e) {
        failure = e;
    } catch (const std::exception& e) {
        if (sessionChangedSince(generation)) co_return supersededRefresh();
        SimpleLogger::error(QStringLiteral("[Auth] 续签异常"), errortext::what(e));
        co_return RefreshResult::failed;
    }
    if (sessionChangedSince(generation)) co_return supersededRefresh();

    const HttpError& e = *failure;
    const QString detail = authreplies::errorDetail(errorBody(e));
    SimpleLogger::warn(QStringLiteral("[Auth] 续签失败 status=") + statusText(e) + QStringLiteral(" detail=") + detail);
    // Checked ahead of the status, so a lost connection never reaches the branch that clears the
    // session.
    if (e.isNetworkFailure()) {
        SimpleLogger::warn(QStringLiteral("[Auth] 续签网络超时，不退出登录"));
        co_return RefreshResult::networkError;
    }
    const int status = e.status().value_or(0);
    if (status == 401 || status == 403) {
        // The fields go before clearSession first waits, so nothing that runs during the wait can
        // pick up the refused tokens.
        _user = std::nullopt;
        _accessToken = std::nullopt;
        _refreshToken = std::nullopt;
        // Holds the generation from before clearSession bumps it; refreshSession compares it with
        // the value its caller saw.
        _refreshEndedSession = generation;
        co_await clearSession();
        // The detail is searched for these words, where login compares it as a whole, and the
        // first match decides. A 401 or 403 with any other detail returns failed, yet the session
        // is cleared just the same.
        if (detail.contains(QLatin1String("session_expired")) || detail.contains(QLatin1String("token_revoked")))
            co_return RefreshResult::sessionExpired;
        if (detail.contains(QLatin1String("account_disabled"))) co_return RefreshResult::accountDisabled;
        if (detail.contains(QLatin1String("password_changed"))) co_return RefreshResult::passwordChanged;
        co_return RefreshResult::failed;
    }
    // Other statuses, such as 500, report failed with the user and both tokens still held.
    co_return RefreshResult::failed;
}

// Purely local: no request goes to the server. The fields are emptied before the first await, so
// holdsSession is already false while the store is still being cleared.
QCoro::Task<void> AuthService::logout() {
    _user = std::nullopt;
    _accessToken = std::nullopt;
    _refreshToken = std::nullopt;
    co_await clearSession();
    SimpleLogger::info(QStringLiteral("[Auth] 已登出"));
}

// Waits with no limit, so on a locked store a save or a logout lasts until the start's calls have
// ended. The local copy keeps the work alive during the wait, and the comparison afterwards makes
// sure that only this same work is dropped.
QCoro::Task<void> AuthService::settleStartStore() {
    if (!_startStore) co_return;
    const std::shared_ptr<StartStoreWork> work = _startStore;
    co_await awaitStartStoreWork(work, std::nullopt);
    if (_startStore == work) _startStore.reset();
}

// A failed removal of the access token doesn't stop the attempt on the refresh token. An
// unavailable store gives false, because then nothing is known to be gone.
QCoro::Task<bool> AuthService::removeStoredTokens() {
    SecretStore& store = secrets();
    if (!store.available()) co_return false;
    const bool access = co_await store.remove(kAccessToken);
    // A store that stopped answering is not asked again.
    const bool refresh = store.available() && co_await store.remove(kRefreshToken);
    co_return access && refresh;
}

// A failed write is logged and not passed on, so the save or sign-out that called this carries on
// with its remaining steps.
void AuthService::markStoredSessionVoid() {
    try {
        prefs().setBool(kStoredSessionVoid, true);
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[Auth] 会话作废标记写入本机设置失败"), errortext::what(e));
    }
}

QCoro::Task<void> AuthService::saveSession() {
    co_await settleStartStore();
    // Until both halves are written, the stored pair is an earlier session's,
    // or half of this one's: never to be restored.
    markStoredSessionVoid();
    // Tokens go to the credential store; without one nothing is persisted.
    SecretStore& store = secrets();
    bool stored = store.available();
    // The writes form a chain: once one fails, the next isn't tried. An absent token is written as
    // an empty string, and restoreSteps treats an empty refresh token as no stored session.
    if (stored) stored = co_await store.write(kAccessToken, _accessToken.value_or(QString()));
    if (stored) stored = store.available() && co_await store.write(kRefreshToken, _refreshToken.value_or(QString()));
    // One half may have been written by now, so both are removed and the void marker stays set.
    // The session in memory is untouched and goes on working until the program ends.
    if (!stored) {
        SimpleLogger::warn(QStringLiteral("[Auth] 系统凭据存储不可用，本次会话不保存到本机"));
        if (!co_await removeStoredTokens())
            SimpleLogger::warn(QStringLiteral("[Auth] 系统凭据存储中的会话未能删除，已标记作废，下次启动不会恢复"));
        co_return;
    }
    try {
        Preferences& p = prefs();
        // The pair in the store is this session's now.
        p.remove(kStoredSessionVoid);
        p.setString(kUserId, _user ? _user->id : QString());
        p.setString(kUserEmail, _user ? _user->email : QString());
        p.setString(kUserName, _user ? _user->name : QString());
        p.setString(kUserCompany, _user ? _user->company : QString());
        p.setInt(kDealerEnv, int(_env));
        p.setBool(kUseProdEnv, _env != DealerEnvType::test);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Auth] 会话信息写入本机设置失败: ") + errortext::what(e));
    }
}

QCoro::Task<void> AuthService::clearSession() {
    // Comes ahead of the first await, so a refresh that resumes while the store is being cleared
    // already sees that its session is over.
    ++_sessionGeneration;
    co_await settleStartStore();
    // Before the removes, whatever they answer: a locked store keeps its items.
    markStoredSessionVoid();
    if (!co_await removeStoredTokens())
        SimpleLogger::warn(QStringLiteral("[Auth] 系统凭据存储中的会话未能删除，已标记作废，下次启动不会恢复"));
    // A cleared session puts the environment back to production in memory and in the preferences,
    // so the next start doesn't return to a test or gray host.
    _env = DealerEnvType::prod;
    try {
        Preferences& p = prefs();
        for (const QString& key : {kUserId, kUserEmail, kUserName, kUserCompany}) p.remove(key);
        p.setInt(kDealerEnv, 2);
        p.setBool(kUseProdEnv, true);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Auth] 会话信息写入本机设置失败: ") + errortext::what(e));
    }
}

// Works once per hold: the flag drops before the signal, so a second call does nothing, and a
// restore that reaches its check afterwards goes straight on.
void AuthService::releaseStartStore() {
    if (!_startStoreHeld) return;
    _startStoreHeld = false;
    emit startStoreReleased();
}

QCoro::Task<void> AuthService::restoreSession() {
    // This object may be destroyed while the restore is suspended. The guarded pointer is tested
    // before any member is touched again.
    QPointer<AuthService> self(this);
    _restoring = true;
    try {
        co_await restoreSteps();
    } catch (...) {
        SimpleLogger::error(QStringLiteral("[Auth] Session 恢复异常"));
    }
    if (!self) co_return;
    // Reached after success, failure and exceptions alike, so whoever waits for restoreEnded is
    // released however the restore went. The flag drops first, so a listener already reads
    // restoring() as false.
    _restoring = false;
    emit restoreEnded();
}

QCoro::Task<void> AuthService::restoreSteps() {
    try {
        Preferences& p = prefs();
        const bool voided = p.getBool(kStoredSessionVoid).value_or(false);
        // The first frame waits for the store at most its budget (a locked
        // keyring waits for its unlock prompt); the calls go on without it.
        if (_startStoreHeld) co_await qCoro(this, &AuthService::startStoreReleased);
        // Shared with the background task, which may outlast this function. Keeping it in
        // _startStore before the task starts lets a login or logout that arrives meanwhile wait
        // for it.
        auto work = std::make_shared<StartStoreWork>();
        _startStore = work;
        startGuarded(QStringLiteral("AuthService::startStoreWork"), runStartStoreWork(secretsHandle(), work, voided));
        co_await awaitStartStoreWork(work, _config.startStoreBudget);
        std::optional<QString> storedRefresh;
        std::optional<QString> storedAccess;
        // A void pair is never used. The tokens are copied out only when the work ended within the
        // budget; what arrives later stays in the work object and isn't looked at.
        if (voided) {
            SimpleLogger::info(QStringLiteral("[Auth] 存储的会话已作废，不予恢复"));
        } else if (!work->done) {
            SimpleLogger::warn(QStringLiteral("[Auth] 系统凭据存储未及时响应，本次启动不恢复会话"));
        } else {
            storedRefresh = work->refresh;
            storedAccess = work->access;
        }
        if (!storedRefresh || storedRefresh->isEmpty()) {
            _env = DealerEnvType::prod;
            p.setInt(kDealerEnv, 2);
            p.setBool(kUseProdEnv, true);
            SimpleLogger::info(QStringLiteral("[Auth] 无存储 token，重置为正式环境"));
            co_return;
        }
        // The stored index wins. Without it the older of the two answers is not guessed at: the
        // flag alone decides, false giving test, and true or no value giving prod.
        if (auto index = p.getInt(kDealerEnv)) _env = dealerEnvFromIndex(*index);
        else _env = p.getBool(kUseProdEnv).value_or(true) ? DealerEnvType::prod : DealerEnvType::test;
        const AuthUser stored{p.getString(kUserId).value_or(QString()), p.getString(kUserEmail).value_or(QString()),
                              p.getString(kUserName).value_or(QString()),
                              p.getString(kUserCompany).value_or(QString())};
        SimpleLogger::info(QStringLiteral("[Auth] 当前环境: ") + dealerEnvName(_env) + QStringLiteral(" (") +
                           dealerBaseUrl() + QLatin1Char(')'));
        SimpleLogger::info(QStringLiteral("[Auth] 冷启动恢复 session，尝试 refresh..."));

        std::optional<HttpError> transport;
        std::optional<QString> otherFailure;
        // The inner try catches only failures of the renewal, so that the code after it can still
        // await clearSession or fall back to the stored session.
        try {
            const Json reply = co_await requestTokenRefresh(*storedRefresh);
            // Here an empty reply ends the stored session. The clear doesn't have to wait for the
            // start's store calls, as the token in hand shows that they have ended.
            if (reply.is_null()) {
                SimpleLogger::info(QStringLiteral("[Auth] refresh_token 已过期，清除并重置为正式环境"));
                co_await clearSession();
                co_return;
            }
            const auto [access, refresh, u] = authreplies::readTokenReply(reply, "续签响应不是 JSON 对象");
            if (!access || access->isEmpty()) throw std::runtime_error("续签响应缺少 access_token");
            _accessToken = access;
            // When the reply brings no new refresh token, the one just read from the store is
            // kept, and saveSession writes it again with the new access token.
            _refreshToken = (refresh && !refresh->isEmpty()) ? refresh : storedRefresh;
            _user = AuthUser{
                authreplies::fieldText(u, "id", stored.id), authreplies::fieldText(u, "email", stored.email),
                authreplies::fieldText(u, "name", stored.name), authreplies::fieldText(u, "company", stored.company)};
            co_await saveSession();
            SimpleLogger::info(QStringLiteral("[Auth] Session 恢复成功: ") + _user->email +
                               QStringLiteral(", company=") + _user->company);
            co_return;
        } catch (const HttpError& e) {
            transport = e;
        } catch (const std::exception& e) {
            otherFailure = errortext::what(e);
        }

        // Only a 401 or 403 proves the stored session refused and clears it. A timeout or a status
        // such as 503 goes on to the fallback below, as does a reply that couldn't be used.
        if (transport) {
            const int status = transport->status().value_or(0);
            if (status == 401 || status == 403) {
                const Json body = errorBody(*transport);
                const QString d = body.is_object() && body.contains("detail") ? jsonText(body["detail"])
                                                                              : QStringLiteral("null");
                SimpleLogger::warn(QStringLiteral("[Auth] refresh_token 已失效（") + QString::number(status) +
                                   QStringLiteral(" detail=") + d +
                                   QStringLiteral("），清除本地 session并重置为正式环境"));
                co_await clearSession();
                co_return;
            }
            otherFailure = transport->describe();
        }
        SimpleLogger::warn(QStringLiteral("[Auth] Session 恢复失败（网络问题？），保留本地数据稍后重试: ") +
                           otherFailure.value_or(QString()));
        // Resumes with the stored tokens unrenewed, so a start without a network still holds a
        // session and a later refresh can renew it. Without a stored access token the fields stay
        // empty, while the stored data is left for a later start.
        if (storedAccess) {
            _accessToken = storedAccess;
            _refreshToken = storedRefresh;
            _user = stored;
        }
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[Auth] Session 恢复异常"), errortext::what(e));
    }
}
