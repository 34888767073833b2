#pragma once

#include "cloud/AuthTypes.h"
#include "cloud/HttpClient.h"
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

class Preferences;
class SecretStore;
struct StartStoreWork;

// Where the dealer hosts are and how long their requests may take. The default
// endpoints' hosts unless set; tests point every host at a simulated cloud.
struct AuthServiceConfig {
    QString dealerHostTest;
    QString dealerHostGray;
    QString dealerHostProd;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{15000};
    // How long the start waits for the credential store before its first
    // frame; a store that takes longer restores no session in this run.
    std::chrono::milliseconds startStoreBudget{300};

    static AuthServiceConfig fromDefaults();
    static AuthServiceConfig allHosts(const QString& baseUrl); // one host for every environment
};

// The dealer's cloud session (environment, user, token pair) with login,
// single-flight refresh, logout, persistence and restore, and the request
// utilities every cloud call is built from. The tokens are kept in the
// SecretStore, the other session keys in the preferences.
class AuthService : public QObject {
    Q_OBJECT
public:
    explicit AuthService(AuthServiceConfig config = AuthServiceConfig::fromDefaults(), QObject* parent = nullptr);
    ~AuthService() override;

    // Collaborators; the process-wide preferences and secret store unless set.
    void setConfig(AuthServiceConfig config) { _config = std::move(config); }
    const AuthServiceConfig& config() const { return _config; }
    void setPreferences(std::shared_ptr<Preferences> prefs) { _prefs = std::move(prefs); }
    void setSecretStore(std::shared_ptr<SecretStore> store) { _secrets = std::move(store); }

    // Session fields (written only by this class).
    DealerEnvType env() const { return _env; }
    const std::optional<AuthUser>& user() const { return _user; }
    const std::optional<QString>& accessToken() const { return _accessToken; }
    const std::optional<QString>& refreshToken() const { return _refreshToken; }
    bool isRefreshing() const { return _refreshing; }
    int refreshWaiterCount() const { return _refreshWaiters; } // callers joined to the running refresh
    // Changes whenever the session is replaced or cleared: a new login is a new value.
    quint64 sessionGeneration() const { return _sessionGeneration; }
    // A user and an access token are held.
    bool holdsSession() const { return _user.has_value() && _accessToken.has_value(); }

    // Request utilities; they read the session at the moment of the call.
    QString dealerBaseUrl() const;
    QString proxyBaseUrl() const;
    // Authorization (when a token), Content-Type (json), Accept-Encoding,
    // X-Vehicle-Region (outside test). Throws InvalidArgumentError.
    HttpHeaders buildHeaders(const QString& vehicleRegion, bool json = false) const;
    static HttpHeaders vehicleRegionHeader(bool required, const QString& vehicleRegion);
    QueryParams commonParams() const; // pf, uid, ptn

    // nullopt on success, else a login error key. Never throws.
    QCoro::Task<std::optional<QString>> login(QString email, DealerEnvType env, QString password);
    // One request however many callers overlap. Never throws.
    QCoro::Task<RefreshResult> refreshAccessToken();
    // A refresh for a caller that acted for session `seen` (its generation).
    // endsSession tells that caller whether a result that ends the session is
    // its to act on: the session is still the one it saw, or its own refresh
    // ended it. Callers that joined a refresh which ended the session, and
    // callers whose session had ended already, leave the logout to the one
    // caller that ran it. Never throws.
    struct SessionRefresh {
        RefreshResult result;
        bool endsSession;
    };
    QCoro::Task<SessionRefresh> refreshSession(quint64 seen);
    QCoro::Task<void> logout();
    // Awaited once at start-up. Never throws.
    QCoro::Task<void> restoreSession();
    // The start's first call to the credential store waits until released:
    // a store that holds the event loop when it is first reached must not
    // hold the first window back. The restore then still waits its budget.
    void holdStartStore() { _startStoreHeld = true; }
    void releaseStartStore();
    bool restoring() const { return _restoring; }

    static constexpr const char* loginPath = "/api/v1/app/auth/login";
    static constexpr const char* refreshPath = "/api/v1/app/auth/refresh";
    static constexpr const char* proxyPath = "/api/v1/app/zuv_proxy";

signals:
    // End of a refresh that others may have joined: the RefreshResult they get.
    void refreshSettled(int joinedResult);
    void startStoreReleased();
    // restoreSession has ended.
    void restoreEnded();

private:
    QCoro::Task<RefreshResult> runRefresh(QString refreshToken);
    QCoro::Task<void> restoreSteps();
    // A refresh that a logout or another login overtook must not touch the new session.
    bool sessionChangedSince(quint64 generation) const { return generation != _sessionGeneration; }
    RefreshResult supersededRefresh() const;
    // The reply (null for an empty body); throws HttpError and JSON errors.
    QCoro::Task<Json> requestTokenRefresh(QString refreshToken);
    QCoro::Task<void> saveSession();
    QCoro::Task<void> clearSession();
    // The store's calls of the start go on in the background after its
    // budget; later store calls wait for them, so they reach the store in order.
    QCoro::Task<void> settleStartStore();
    // Removes both stored tokens; true when both are gone.
    QCoro::Task<bool> removeStoredTokens();
    void markStoredSessionVoid();
    HttpOptions dealerOptions() const;
    Preferences& prefs() const;
    SecretStore& secrets() const;
    std::shared_ptr<SecretStore> secretsHandle() const;

    AuthServiceConfig _config;
    std::shared_ptr<Preferences> _prefs;
    std::shared_ptr<SecretStore> _secrets;
    std::shared_ptr<StartStoreWork> _startStore;
    QNetworkAccessManager _nam;

    DealerEnvType _env = DealerEnvType::prod;
    std::optional<AuthUser> _user;
    std::optional<QString> _accessToken;
    std::optional<QString> _refreshToken;
    bool _refreshing = false;
    int _refreshWaiters = 0;
    bool _startStoreHeld = false;
    bool _restoring = false;
    quint64 _sessionGeneration = 0; // bumped whenever the session is replaced or cleared
    std::optional<quint64> _refreshEndedSession; // the session a refused refresh cleared
};

// The process-wide instance (one per provider scope).
AuthService& authService();
