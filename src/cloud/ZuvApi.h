#pragma once

#include "cloud/HttpClient.h"
#include "cloud/ZuvApiReplies.h"
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class AuthService;

// The vehicle-cloud calls, all through the dealer proxy with the dealer's
// bearer token. Keeps no state: each call builds its own client from the
// session as it is now, on one long-lived network manager.
class ZuvApi : public QObject {
    Q_OBJECT
public:
    // auth: the session to use; authService() at each call when null.
    explicit ZuvApi(AuthService* auth = nullptr, QObject* parent = nullptr);
    ~ZuvApi() override;

    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
        _connectTimeout = connect;
        _receiveTimeout = receive;
    }

    QCoro::Task<TrevimInfo> fetchTrevimInfo(QString trevimSn);
    QCoro::Task<QList<TrevimSnEntry>> searchTrevimSn(QString suffix);
    // None on any transport failure; a malformed reply still throws.
    QCoro::Task<std::optional<QString>> fetchTrevimRegion(QString trevimSn);
    QCoro::Task<Json> fetchOtaPkgList();
    QCoro::Task<std::optional<Json>> getOtaPkgInfo(QString otapkgId);
    // Transport failures are only logged; the answer tells whether the cloud
    // took the report. Outside the test environment an unknown region throws
    // InvalidArgumentError before anything is sent.
    QCoro::Task<bool> reportOtaStatus(QString pkgVersion, QString trevimSn, QString vehicleRegion);

    std::unique_ptr<HttpClient> createClient();
    QueryParams proxyParams() const; // pf, uid, sid (MD5 of the token), ptn
    static QString describeError(const HttpError& error);

    // 32 lower-case hex characters from the clock (milliseconds, then microseconds).
    static QString btToken();

private:
    // One proxy call: a GET, or a POST of body.
    struct Call {
        Call(QString path_, QueryParams params_, std::optional<QByteArray> body_ = std::nullopt,
             HttpHeaders headers_ = {})
            : path(std::move(path_)), params(std::move(params_)), body(std::move(body_)), headers(std::move(headers_)) {}
        QString path;
        QueryParams params;
        std::optional<QByteArray> body;
        HttpHeaders headers; // over the client's
        bool lenientGatewayCheck = false; // "<!DOCTYPE html" and "<html" count too
        bool briefLog = false;            // only the path and the parameters
    };
    // Its reply, or its transport failure; a gateway page counts as a failure.
    struct Outcome {
        std::optional<HttpResponse> response;
        std::optional<HttpError> failure;
    };
    QCoro::Task<Outcome> request(Call call);

    AuthService& auth() const;
    void logRequest(const Call& call, const HttpClient& client) const;

    AuthService* _auth;
    QNetworkAccessManager _nam;
    std::chrono::milliseconds _connectTimeout{15000};
    std::chrono::milliseconds _receiveTimeout{15000};
};

// The process-wide instance (one per provider scope).
ZuvApi& zuvApi();
