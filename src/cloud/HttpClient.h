#pragma once

#include "cloud/CancelToken.h"
#include "cloud/PartFile.h"
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QNetworkAccessManager;

// Ordered name/value lists: the cloud checks header order and query order.
using HttpHeaders = QList<QPair<QString, QString>>;
using QueryParams = QList<QPair<QString, QString>>;

namespace http {
// Case-insensitive header lookup.
std::optional<QString> headerValue(const HttpHeaders& headers, const QString& name);
// Replaces an entry of the same name in place, else appends.
void setHeader(HttpHeaders& headers, const QString& name, const QString& value);
void removeHeader(HttpHeaders& headers, const QString& name);
// Every character outside A-Z a-z 0-9 "-._~" percent-encoded ("+" too).
QByteArray encodeQuery(const QueryParams& query);
// "{a: 1, b: 2}": the form the request logs use.
QString formatPairs(const QList<QPair<QString, QString>>& pairs);
} // namespace http

using ProgressCallback = std::function<void(qint64 done, qint64 total)>;

struct MultipartFile {
    QString field = QStringLiteral("file");
    QString filePath;
    QString fileName; // empty: the file's own name
    QString contentType = QStringLiteral("application/octet-stream");
};

struct HttpRequest {
    QByteArray method = "GET";
    QString path;           // below the base URL, or an absolute http(s) URL
    QueryParams query;
    HttpHeaders headers;    // merged with the client's when sent
    QByteArray body;        // sent exactly as given
    QVariantMap extra;      // flags for interceptors, e.g. "_retried"
    QPointer<CancelToken> cancelToken;
    ProgressCallback onSendProgress;
    ProgressCallback onReceiveProgress;
    // Download: the body goes to downloadPath + ".part", renamed when complete.
    QString downloadPath;
    // Download: sees each chunk once it is written to the ".part" file. The
    // chunk's bytes are valid only during the call (one buffer is reused).
    std::function<void(const QByteArray& chunk)> onChunk;
    // Download: runs on the complete ".part" file before the rename. Throwing
    // deletes the file and fails the download with that exception.
    std::function<void(const QString& partPath)> verifyPart;
    // Multipart upload: text fields, then the file.
    std::optional<MultipartFile> multipartFile;
    QList<QPair<QString, QString>> multipartFields;
    // Redirects to follow; Qt's default (never to a less safe scheme) when unset.
    // SameOriginRedirectPolicy keeps a request that carries a token on its origin.
    std::optional<QNetworkRequest::RedirectPolicy> redirectPolicy;
    // Per-request limits replacing the client's.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body; // empty for a download
    std::optional<QString> header(const QString& name) const { return http::headerValue(headers, name); }
    QString contentType() const;
    // application/json or a "+json" type: the body is handed over as JSON, else as text.
    bool isJson() const;
    QString text() const { return QString::fromUtf8(body); }
};

enum class HttpErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badResponse, // a status outside 2xx (the response is attached), or a rejected reply
    cancel,      // the user's cancel
    connectionError,
    unknown,
};
QString httpErrorKindName(HttpErrorKind kind);

class HttpError : public std::runtime_error {
public:
    HttpError(HttpErrorKind kind, QString message, HttpRequest request,
              std::optional<HttpResponse> response = std::nullopt);
    HttpErrorKind kind() const { return _kind; }
    const QString& message() const { return _message; }
    const HttpRequest& request() const { return _request; }
    const std::optional<HttpResponse>& response() const { return _response; }
    std::optional<int> status() const;
    // Time-outs and connection errors: the network, not the server, failed.
    bool isNetworkFailure() const;
    // Text form for logs: kind, message and status; never headers or body.
    QString describe() const;

private:
    HttpErrorKind _kind;
    QString _message;
    HttpRequest _request;
    std::optional<HttpResponse> _response;
};

// A download's own file could not be written or moved into place: a local
// failure, not one of the transfer.
class DownloadFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpOptions {
    QString baseUrl;
    HttpHeaders headers;
    std::chrono::milliseconds connectTimeout{0}; // 0: no limit
    std::chrono::milliseconds sendTimeout{0};
    std::chrono::milliseconds receiveTimeout{0}; // longest silence while the reply is awaited
};

class HttpClient;

// Sees every failed request. Answer a response to resolve the call with it,
// nullopt to pass the error on; throwing replaces the error.
class HttpErrorInterceptor {
public:
    virtual ~HttpErrorInterceptor() = default;
    virtual QCoro::Task<std::optional<HttpResponse>> onError(HttpClient& client, HttpRequest request,
                                                             HttpError error) = 0;
};

// A small HTTP client: base URL, default headers, our own time limits, error
// kinds, interceptors, download to a file and multipart upload. It borrows a
// long-lived QNetworkAccessManager, or owns one when given none.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options, QNetworkAccessManager* nam = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpOptions& options() const { return _options; }
    HttpOptions& options() { return _options; }
    void addErrorInterceptor(std::shared_ptr<HttpErrorInterceptor> interceptor);

    // A body read into memory past this size fails the request as a
    // badResponse, and nothing more is read. Downloads to a file are not capped.
    static constexpr qint64 maxInMemoryBody = 16 * 1024 * 1024;

    // Throws HttpError; a status outside 2xx is a badResponse carrying the response.
    // Anything but a GET or HEAD reaches the server at most once: when the
    // connection closes before a reply, it fails as a connectionError and is
    // not sent again (Qt alone would send it once more on a new connection).
    QCoro::Task<HttpResponse> send(HttpRequest request);

    QCoro::Task<HttpResponse> get(QString path, QueryParams query = {}, HttpHeaders headers = {});
    // The body is sent byte for byte (sign exactly these bytes).
    QCoro::Task<HttpResponse> post(QString path, QByteArray body, QueryParams query = {},
                                   HttpHeaders headers = {});
    // Encodes once and sends with "Content-Type: application/json" unless a content type is set.
    QCoro::Task<HttpResponse> postJson(QString path, Json body, QueryParams query = {},
                                       HttpHeaders headers = {});
    // Streams a GET into savePath + ".part", then renames it to savePath. On any
    // failure or cancel the partial file is removed; a local file failure
    // throws DownloadFileError.
    QCoro::Task<HttpResponse> download(QString path, QString savePath, ProgressCallback progress = {},
                                       QPointer<CancelToken> cancel = {}, QueryParams query = {},
                                       HttpHeaders headers = {});
    // POST multipart/form-data: the text fields, then the file streamed from disk.
    QCoro::Task<HttpResponse> uploadMultipart(QString path, MultipartFile file,
                                              QList<QPair<QString, QString>> fields = {},
                                              QueryParams query = {}, HttpHeaders headers = {},
                                              ProgressCallback progress = {},
                                              QPointer<CancelToken> cancel = {});

    QUrl resolveUrl(const QString& path, const QueryParams& query) const;
    // The client's headers with the request's over them, in order.
    HttpHeaders mergedHeaders(const HttpHeaders& requestHeaders) const;

private:
    QCoro::Task<HttpResponse> perform(HttpRequest request);

    HttpOptions _options;
    std::unique_ptr<QNetworkAccessManager> _ownedNam;
    QNetworkAccessManager* _nam;
    std::vector<std::shared_ptr<HttpErrorInterceptor>> _interceptors;
};
