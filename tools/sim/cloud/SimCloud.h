#pragma once

#include "SimHttpServer.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

struct SimAccount {
    QString email;
    QString password;
    QString id;
    QString name;
    QString company;
    bool disabled = false;
};

struct SimCloudVehicle {
    QString sn;
    QString adbToken; // the code the vehicle accepts for "adb shell auth"
    QString region;   // "T1", "CHN", "EUR", "USA"
    int bindStatus = 1;
    QString name;
    QString model;
    QString version;
    QString dealer = {}; // the company ("ptn") it is bound to; empty: the demo account's
};

// The simulated cloud: the dealer host (login, refresh, the proxy to the
// vehicle cloud) and the regional bases under "/region/<CODE>". Tests use it
// in-process; sim_cloud serves it standalone.
//
// Every request is journaled. Per route, a test can queue scripted replies
// (consumed first), or replace the route's handler. Other source files add
// routes through addHandler(), or for every instance through a
// SimCloudExtension object at namespace scope.
class SimCloud : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SimReply(const SimRequest&)>;
    enum class SignatureKey { none, test, release };

    static constexpr const char* loginPath = "/api/v1/app/auth/login";
    static constexpr const char* refreshPath = "/api/v1/app/auth/refresh";
    static constexpr const char* proxyPath = "/api/v1/app/zuv_proxy";

    explicit SimCloud(QObject* parent = nullptr);
    ~SimCloud() override;

    bool start(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;                          // "http://127.0.0.1:<port>"
    QString regionBaseUrl(const QString& code) const; // baseUrl + "/region/" + code
    // The same for a simulated cloud at base, in this process or another.
    static QString regionBaseUrl(const QString& base, const QString& code);
    static QStringList regionCodes();

    // path: exact, or ending in "/*" for every path below it. A later
    // registration of the same route replaces the earlier one.
    void addHandler(const QByteArray& method, const QString& path, Handler handler);
    // The same handler under each region base: "/region/<CODE>" + subPath.
    void addRegionHandler(const QByteArray& method, const QString& subPath, Handler handler);
    // One-shot replies, consumed in order before the route's handler.
    void scriptReply(const QByteArray& method, const QString& path, SimReply reply, int times = 1);
    void clearScripts();
    // Holds the next count replies of a route (whatever answers them) until releaseHeld().
    void holdNext(const QByteArray& method, const QString& path, int count = 1);

    // Journal.
    const QList<SimRequest>& journal() const { return _journal; }
    QList<SimRequest> requestsTo(const QString& path) const;
    void clearJournal() { _journal.clear(); }
    int refreshCount() const { return _refreshCount; }

    int heldCount() const { return _server.heldCount(); }
    void releaseHeld() { _server.releaseHeld(); }

    // Demo data and the cloud's state.
    void setAccount(const SimAccount& account) { _account = account; }
    const SimAccount& account() const { return _account; }
    struct Tokens {
        QString accessToken;
        QString refreshToken;
    };
    Tokens issueTokens();
    void acceptTokens(const Tokens& tokens); // e.g. tokens a test put into a scripted reply
    bool isValidAccessToken(const QString& token) const { return _accessTokens.contains(token); }
    bool isValidRefreshToken(const QString& token) const { return _refreshTokens.contains(token); }
    void revokeAccessTokens() { _accessTokens.clear(); }
    void revokeAllTokens();
    void addVehicle(const SimCloudVehicle& vehicle);
    const QList<SimCloudVehicle>& vehicles() const { return _vehicles; }
    void clearVehicles() { _vehicles.clear(); }
    // Entries of "ota_pkg_list": each {"ota_pkg": {...}}; details by "otapkg_id".
    void setOtaPackages(const QByteArray& listJson);
    const QList<QByteArray>& otaReports() const { return _otaReports; }

    void setSigningKeys(const QString& testKey, const QString& releaseKey);
    // The key whose signature the request carries, none when neither matches
    // or the timestamp is more than 300 s off.
    SignatureKey signatureOf(const SimRequest& request) const;

    // Applied to every SimCloud made afterwards.
    static void registerExtension(std::function<void(SimCloud&)> extension);

signals:
    void requestReceived();
    void replyHeld();

private:
    SimReply dispatch(const SimRequest& request);
    SimReply answer(const SimRequest& request, const QString& key);
    void installDefaultRoutes();
    SimReply login(const SimRequest& r);
    SimReply refresh(const SimRequest& r);
    std::optional<SimReply> requireBearer(const SimRequest& r) const;
    std::optional<SimReply> requireSignature(const SimRequest& r) const;
    const SimCloudVehicle* findVehicle(const QString& sn) const;
    QByteArray userJson() const;

    SimHttpServer _server;
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    QList<Route> _routes;
    QHash<QString, QList<SimReply>> _scripts; // "METHOD path"
    QHash<QString, int> _holds;
    QList<SimRequest> _journal;
    int _refreshCount = 0;

    SimAccount _account;
    QSet<QString> _accessTokens;
    QSet<QString> _refreshTokens;
    QList<SimCloudVehicle> _vehicles;
    QByteArray _otaPackages = "[]";
    QList<QByteArray> _otaReports;
    QString _testKey;
    QString _releaseKey;
    int _tokenSerial = 0;
};

// Registers routes for every SimCloud from another source file, e.g.
//   static SimCloudExtension updates([](SimCloud& c) { c.addHandler("GET", "/x", ...); });
struct SimCloudExtension {
    explicit SimCloudExtension(std::function<void(SimCloud&)> extension) {
        SimCloud::registerExtension(std::move(extension));
    }
};
