#include "cloud/HttpClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <cstring>

HttpClient::HttpClient(HttpOptions options, QNetworkAccessManager* nam) : _options(std::move(options)), _nam(nam) {
    if (!_nam) {
        _ownedNam = std::make_unique<QNetworkAccessManager>();
        _nam = _ownedNam.get();
    }
}

HttpClient::~HttpClient() = default;

void HttpClient::addErrorInterceptor(std::shared_ptr<HttpErrorInterceptor> interceptor) {
    _interceptors.push_back(std::move(interceptor));
}

QUrl HttpClient::resolveUrl(const QString& path, const QueryParams& query) const {
    QString text;
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        text = path;
    } else {
        QString base = _options.baseUrl;
        if (base.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) base.chop(1);
        text = base + ((path.isEmpty() || path.startsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('/')))
                           ? path
                           : QLatin1Char('/') + path);
    }
    QByteArray encoded = QUrl(text).toEncoded();
    if (!query.isEmpty()) {
        encoded += encoded.contains('?') ? '&' : '?';
        encoded += http::encodeQuery(query);
    }
    return QUrl::fromEncoded(encoded);
}

HttpHeaders HttpClient::mergedHeaders(const HttpHeaders& requestHeaders) const {
    HttpHeaders merged = _options.headers;
    for (const auto& [k, v] : requestHeaders) http::setHeader(merged, k, v);
    return merged;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    request.headers = mergedHeaders(request.headers);
    std::optional<HttpError> failure;
    try {
        co_return co_await perform(request);
    } catch (const HttpError& e) {
        failure = e;
    }
    // Copy: an interceptor may add another while it runs.
    const auto interceptors = _interceptors;
    for (const auto& interceptor : interceptors) {
        std::optional<HttpResponse> resolved = co_await interceptor->onError(*this, request, *failure);
        if (resolved) co_return std::move(*resolved);
    }
    throw *failure;
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QueryParams query, HttpHeaders headers) {
    HttpRequest r;
    r.method = "GET";
    r.path = std::move(path);
    r.query = std::move(query);
    r.headers = std::move(headers);
    co_return co_await send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, QByteArray body, QueryParams query, HttpHeaders headers) {
    HttpRequest r;
    r.method = "POST";
    r.path = std::move(path);
    r.query = std::move(query);
    r.headers = std::move(headers);
    r.body = std::move(body);
    co_return co_await send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::postJson(QString path, Json body, QueryParams query, HttpHeaders headers) {
    if (!http::headerValue(mergedHeaders(headers), QStringLiteral("Content-Type")))
        http::setHeader(headers, QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    co_return co_await post(std::move(path), json::dump(body), std::move(query), std::move(headers));
}

QCoro::Task<HttpResponse> HttpClient::download(QString path, QString savePath, ProgressCallback progress,
                                               QPointer<CancelToken> cancel, QueryParams query, HttpHeaders headers) {
    HttpRequest r;
    r.method = "GET";
    r.path = std::move(path);
    r.query = std::move(query);
    r.headers = std::move(headers);
    r.downloadPath = std::move(savePath);
    r.onReceiveProgress = std::move(progress);
    r.cancelToken = cancel;
    co_return co_await send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::uploadMultipart(QString path, MultipartFile file,
                                                      QList<QPair<QString, QString>> fields, QueryParams query,
                                                      HttpHeaders headers, ProgressCallback progress,
                                                      QPointer<CancelToken> cancel) {
    HttpRequest r;
    r.method = "POST";
    r.path = std::move(path);
    r.query = std::move(query);
    r.headers = std::move(headers);
    r.multipartFile = std::move(file);
    r.multipartFields = std::move(fields);
    r.onSendProgress = std::move(progress);
    r.cancelToken = cancel;
    co_return co_await send(std::move(r));
}

namespace {

enum class Phase { connecting, sending, receiving };

struct Flight {
    QTimer timer;
    Phase phase = Phase::connecting;
    std::chrono::milliseconds connectLimit{0}, sendLimit{0}, receiveLimit{0};
    std::optional<HttpErrorKind> timedOut;
    std::chrono::milliseconds firedLimit{0};
    bool cancelled = false;
    bool writeFailed = false;
    bool tooLarge = false;
    std::unique_ptr<QFile> out;
    qint64 written = 0;
    QByteArray body; // what is read into memory
    QByteArray scratch; // a download's read buffer, reused for every chunk

    // Phases only move forward; re-arming the current phase restarts its limit.
    void arm(Phase p) {
        if (p < phase) return;
        phase = p;
        const auto limit = p == Phase::connecting ? connectLimit : p == Phase::sending ? sendLimit : receiveLimit;
        if (limit.count() > 0) timer.start(limit);
        else timer.stop();
    }
    HttpErrorKind phaseKind() const {
        switch (phase) {
        case Phase::connecting: return HttpErrorKind::connectionTimeout;
        case Phase::sending: return HttpErrorKind::sendTimeout;
        case Phase::receiving: break;
        }
        return HttpErrorKind::receiveTimeout;
    }
};

struct ReplyGuard {
    QNetworkReply* reply;
    ~ReplyGuard() {
        if (reply) {
            reply->disconnect();
            reply->deleteLater();
        }
    }
};

// The body of a request that creates or reports something. Qt sends a
// request again by itself when the connection closes before any reply, and
// a server that had acted on the first copy then acts twice. This body
// cannot be rewound, so Qt fails the request (ContentReSendError) instead:
// it reaches the server at most once, and the caller decides what follows.
class OneShotBody : public QIODevice {
public:
    void add(QByteArray bytes) {
        const qint64 n = bytes.size();
        _pieces.push_back(Piece{std::move(bytes), nullptr, n});
        _total += n;
    }
    // False when the file cannot be read.
    bool addFile(const QString& path) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) return false;
        const qint64 n = file->size();
        _pieces.push_back(Piece{{}, std::move(file), n});
        _total += n;
        return true;
    }
    bool start() { return open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return _total; }
    bool reset() override { return false; }
    bool seek(qint64 to) override { return to == pos() && QIODevice::seek(to); }

protected:
    qint64 readData(char* out, qint64 max) override {
        qint64 done = 0;
        while (done < max && _at < _pieces.size()) {
            Piece& p = _pieces[_at];
            const qint64 want = std::min(max - done, p.size - _inPiece);
            qint64 got = 0;
            if (p.file) {
                got = p.file->read(out + done, want);
                if (got <= 0) return done > 0 ? done : -1; // shorter than it was: fail, never pad
            } else {
                std::memcpy(out + done, p.bytes.constData() + _inPiece, size_t(want));
                got = want;
            }
            done += got;
            _inPiece += got;
            if (_inPiece == p.size) {
                ++_at;
                _inPiece = 0;
            }
        }
        return done > 0 || max == 0 ? done : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Piece {
        QByteArray bytes;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
    };
    std::vector<Piece> _pieces;
    size_t _at = 0;
    qint64 _inPiece = 0;
    qint64 _total = 0;
};

QByteArray formDataHead(const QByteArray& boundary, const QString& disposition, const QString& contentType = {}) {
    QByteArray head = "--" + boundary + "\r\nContent-Disposition: " + disposition.toUtf8() + "\r\n";
    if (!contentType.isEmpty()) head += "Content-Type: " + contentType.toUtf8() + "\r\n";
    return head + "\r\n";
}

constexpr qint64 kDownloadChunk = 256 * 1024;
constexpr qint64 kDownloadReadAhead = 256 * 1024;

bool isSuccess(int status) { return status >= 200 && status < 300; }

int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString timeoutMessage(HttpErrorKind kind, std::chrono::milliseconds limit) {
    const QString ms = QString::number(limit.count());
    switch (kind) {
    case HttpErrorKind::connectionTimeout: return QStringLiteral("连接超时（%1 ms）").arg(ms);
    case HttpErrorKind::sendTimeout: return QStringLiteral("发送超时（%1 ms）").arg(ms);
    default: return QStringLiteral("接收超时（%1 ms）").arg(ms);
    }
}

} // namespace

QCoro::Task<HttpResponse> HttpClient::perform(HttpRequest request) {
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpError(HttpErrorKind::cancel, QStringLiteral("请求已取消"), request);

    QNetworkRequest nr(resolveUrl(request.path, request.query));
    nr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (request.redirectPolicy) nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, int(*request.redirectPolicy));
    HttpHeaders wireHeaders = request.headers;
    if (request.multipartFile) http::removeHeader(wireHeaders, QStringLiteral("Content-Type")); // set with its boundary below
    for (const auto& [k, v] : wireHeaders) nr.setRawHeader(k.toUtf8(), v.toUtf8());

    auto flight = std::make_shared<Flight>();
    flight->timer.setSingleShot(true);
    flight->timer.setTimerType(Qt::PreciseTimer); // a limit never ends a wait before its time
    flight->connectLimit = request.connectTimeout.value_or(_options.connectTimeout);
    flight->sendLimit = request.sendTimeout.value_or(_options.sendTimeout);
    flight->receiveLimit = request.receiveTimeout.value_or(_options.receiveTimeout);

    // The .part file stands from the start, so a folder that cannot take it
    // fails before anything is fetched.
    const bool toFile = !request.downloadPath.isEmpty();
    const QString partPath = request.downloadPath + QStringLiteral(".part");
    if (toFile) {
        QDir().mkpath(QFileInfo(request.downloadPath).absolutePath());
        flight->out = std::make_unique<QFile>(partPath);
        if (!flight->out->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DownloadFileError((QStringLiteral("写入文件失败: ") + partPath).toStdString());
    }

    QNetworkReply* reply = nullptr;
    if (request.method == "GET" || request.method == "HEAD") {
        reply = request.body.isEmpty() && request.method == "GET" ? _nam->get(nr)
                                                                  : _nam->sendCustomRequest(nr, request.method, request.body);
    } else {
        auto body = std::make_unique<OneShotBody>();
        if (request.multipartFile) {
            const QByteArray boundary =
                "dravenly-" + QUuid::createUuid().toByteArray(QUuid::Id128) + QUuid::createUuid().toByteArray(QUuid::Id128);
            for (const auto& [name, value] : request.multipartFields) {
                body->add(formDataHead(boundary, QStringLiteral("form-data; name=\"%1\"").arg(name)));
                body->add(value.toUtf8() + "\r\n");
            }
            const MultipartFile& mf = *request.multipartFile;
            const QString fileName = mf.fileName.isEmpty() ? QFileInfo(mf.filePath).fileName() : mf.fileName;
            body->add(formDataHead(boundary, QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(mf.field, fileName),
                                   mf.contentType));
            if (!body->addFile(mf.filePath))
                throw HttpError(HttpErrorKind::unknown, QStringLiteral("无法读取上传文件: ") + mf.filePath, request);
            body->add("\r\n--" + boundary + "--\r\n");
            nr.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        } else {
            body->add(request.body);
        }
        body->start();
        nr.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        reply = _nam->sendCustomRequest(nr, request.method, body.get());
        body.release()->setParent(reply);
    }
    ReplyGuard guard{reply};
    // Qt's network thread reads ahead only this far, so a capped body stops
    // being read close to the cap.
    if (request.downloadPath.isEmpty()) reply->setReadBufferSize(1024 * 1024);


    QObject::connect(&flight->timer, &QTimer::timeout, reply, [flight, reply] {
        flight->timedOut = flight->phaseKind();
        flight->firedLimit = std::chrono::milliseconds(flight->timer.interval());
        reply->abort();
    });
    const bool hasBody = !request.body.isEmpty() || request.multipartFile;
    // Qt reports requestSent once the head is written; a body is sent when its
    // last byte has gone out.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [flight, hasBody, cb = request.onSendProgress](qint64 sent, qint64 total) {
                         if (hasBody && total > 0 && sent >= total) flight->arm(Phase::receiving);
                         else if (hasBody && sent > 0) flight->arm(Phase::sending);
                         if (cb && total > 0) cb(sent, total);
                     });
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [flight, hasBody] { flight->arm(hasBody ? Phase::sending : Phase::receiving); });
    // Bodies kept in memory are capped; a download streams to its file instead.
    const auto toMemory = [toFile, reply, flight] { return !toFile || !isSuccess(statusOf(reply)) || flight->writeFailed; };
    const auto keep = [flight, reply](const QByteArray& chunk) {
        if (flight->tooLarge) return;
        if (flight->body.size() + chunk.size() > HttpClient::maxInMemoryBody) {
            flight->tooLarge = true;
            flight->body.clear();
            reply->abort();
            return;
        }
        flight->body += chunk;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [flight, reply, toMemory] {
        flight->arm(Phase::receiving);
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (toMemory() && announced.isValid() && announced.toLongLong() > HttpClient::maxInMemoryBody) {
            flight->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [flight, cb = request.onReceiveProgress](qint64 received, qint64 total) {
                         if (received > 0) flight->arm(Phase::receiving);
                         if (cb) cb(received, total);
                     });
    // A download is read through one reused buffer, with Qt reading at most
    // kDownloadReadAhead ahead of us: memory stays flat however large the
    // file, and no single turn of the event loop handles more than that.
    const auto drainToFile = [flight, reply, onChunk = request.onChunk] {
        if (flight->scratch.isEmpty()) flight->scratch = QByteArray(kDownloadChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 n = reply->read(flight->scratch.data(), flight->scratch.size());
            if (n <= 0) return true;
            flight->written += n;
            if (flight->out->write(flight->scratch.constData(), n) != n) return false;
            if (onChunk) onChunk(QByteArray::fromRawData(flight->scratch.constData(), qsizetype(n)));
        }
    };
    if (toFile) {
        reply->setReadBufferSize(kDownloadReadAhead);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [flight, reply, toMemory, keep, drainToFile] {
            flight->arm(Phase::receiving);
            if (toMemory()) {
                keep(reply->readAll());
                return;
            }
            if (!drainToFile()) {
                flight->writeFailed = true;
                reply->abort();
            }
        });
    } else {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [flight, reply, keep] {
            flight->arm(Phase::receiving);
            keep(reply->readAll());
        });
    }
    if (request.cancelToken) {
        QObject::connect(request.cancelToken.data(), &CancelToken::cancelled, reply, [flight, reply] {
            flight->cancelled = true;
            reply->abort();
        });
    }
    flight->arm(Phase::connecting);

    co_await reply;
    flight->timer.stop();

    HttpResponse response;
    response.status = statusOf(reply);
    for (const auto& [k, v] : reply->rawHeaderPairs())
        response.headers.append({QString::fromLatin1(k), QString::fromUtf8(v)});
    const QNetworkReply::NetworkError error = reply->error();
    const bool fileBody = toFile && isSuccess(response.status) && !flight->writeFailed;
    if (reply->isOpen() && !flight->tooLarge) {
        if (!fileBody) {
            keep(reply->readAll());
        } else if (!drainToFile()) {
            flight->writeFailed = true;
        }
    }
    if (!fileBody) response.body = std::exchange(flight->body, QByteArray());
    // A reply cut short must never pass as complete, whatever Qt made of the close.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 received = fileBody ? flight->written : response.body.size();
    const bool truncated =
        !flight->tooLarge && announced.isValid() && received < announced.toLongLong() && request.method != "HEAD";

    auto dropPart = [&] {
        if (flight->out) flight->out->close();
        if (toFile) QFile::remove(partPath);
    };
    std::optional<HttpResponse> attached;
    if (response.status > 0) attached = response;

    if (flight->timedOut) {
        dropPart();
        throw HttpError(*flight->timedOut, timeoutMessage(*flight->timedOut, flight->firedLimit), request, attached);
    }
    if (flight->cancelled || (request.cancelToken && request.cancelToken->isCancelled())) {
        dropPart();
        throw HttpError(HttpErrorKind::cancel, QStringLiteral("请求已取消"), request, attached);
    }
    if (flight->tooLarge) {
        dropPart();
        response.body.clear();
        throw HttpError(HttpErrorKind::badResponse, QStringLiteral("响应过大（超过 16 MiB），已停止读取"), request,
                        response);
    }
    if (flight->writeFailed) {
        dropPart();
        throw DownloadFileError((QStringLiteral("写入文件失败: ") + partPath).toStdString());
    }
    if (error == QNetworkReply::ContentReSendError) {
        // The connection closed before any reply, and the request was not sent again.
        throw HttpError(HttpErrorKind::connectionError, QStringLiteral("连接在回复前断开，请求未重发"), request, attached);
    }
    if (truncated || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        // Network and proxy layer: no (complete) reply from the server.
        dropPart();
        const HttpErrorKind kind =
            error == QNetworkReply::TimeoutError ? HttpErrorKind::receiveTimeout : HttpErrorKind::connectionError;
        const QString message = error != QNetworkReply::NoError
                                    ? reply->errorString()
                                    : QStringLiteral("连接中断，响应不完整（%1/%2 字节）").arg(received).arg(announced.toLongLong());
        throw HttpError(kind, message, request, attached);
    }
    if (response.status > 0 && !isSuccess(response.status)) {
        dropPart();
        throw HttpError(HttpErrorKind::badResponse, QStringLiteral("HTTP 状态码 %1").arg(response.status), request,
                        response);
    }
    if (error != QNetworkReply::NoError || response.status == 0) {
        dropPart();
        throw HttpError(HttpErrorKind::unknown, reply->errorString(), request, attached);
    }
    if (toFile) {
        const bool flushed = flight->out->flush();
        flight->out->close();
        if (!flushed) {
            QFile::remove(partPath);
            throw DownloadFileError((QStringLiteral("写入文件失败: ") + partPath).toStdString());
        }
        if (request.verifyPart) {
            try {
                request.verifyPart(partPath);
            } catch (...) {
                QFile::remove(partPath);
                throw;
            }
        }
        QFile::remove(request.downloadPath);
        if (!QFile::rename(partPath, request.downloadPath)) {
            QFile::remove(partPath);
            throw DownloadFileError((QStringLiteral("无法保存下载文件: ") + request.downloadPath).toStdString());
        }
    }
    co_return response;
}
