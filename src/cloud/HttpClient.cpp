/*
 * Sends HTTP requests through Qt's network manager and turns each finished reply into a response
 * or an exception. The convenience calls fill in a request and hand it to send(), which adds the
 * default headers, runs perform() and offers an HttpError to the interceptors. perform() starts
 * the reply, lets watchFlight() tie its signals to a Flight, waits for the end, then has finish()
 * collect the facts and http::classify() judge them. The Flight is the state shared by the signal
 * handlers and the waiting coroutine: a handler that stops a reply records why before it aborts,
 * since abort() itself emits signals. A download writes to a part file that takes its final name
 * only after a successful verdict.
 */
#include "cloud/HttpClient.h"
#include "cloud/HttpReplyEnd.h"
#include "core/LimitTimer.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <cstring>

// A manager passed in is only borrowed and must outlive the client. Without one, _ownedNam keeps
// the client's own alive, and _nam points at whichever is in use.
HttpClient::HttpClient(HttpOptions options, QNetworkAccessManager* nam) : _options(std::move(options)), _nam(nam) {
    if (!_nam) {
        _ownedNam = std::make_unique<QNetworkAccessManager>();
        _nam = _ownedNam.get();
    }
}

// Defined here because the header only forward-declares QNetworkAccessManager, and deleting
// _ownedNam needs the complete type.
HttpClient::~HttpClient() = default;

// Order matters: send() asks the interceptors in the order they were added and stops at the first
// that answers.
void HttpClient::addErrorInterceptor(std::shared_ptr<HttpErrorInterceptor> interceptor) {
    _interceptors.push_back(std::move(interceptor));
}

// An absolute http(s) path ignores the base URL. Otherwise exactly one slash joins the two: base
// "x/" with path "/a", and base "x" with path "a", both give "x/a". An empty path leaves the base
// as it is.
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
    // The query is appended to the already encoded bytes, so the escapes made by encodeQuery() go
    // out as they are. A path that already has a "?" gets the query after "&".
    QByteArray encoded = QUrl(text).toEncoded();
    if (!query.isEmpty()) {
        encoded += encoded.contains('?') ? '&' : '?';
        encoded += http::encodeQuery(query);
    }
    return QUrl::fromEncoded(encoded);
}

// The request's value wins but keeps the client's position; new names go to the end. Client
// headers A, B with request headers B, C give A, B with the request's value, then C.
HttpHeaders HttpClient::mergedHeaders(const HttpHeaders& requestHeaders) const {
    HttpHeaders merged = _options.headers;
    for (const auto& [k, v] : requestHeaders) http::setHeader(merged, k, v);
    return merged;
}

// The merged headers are stored in the request, so interceptors see what was sent. If one sends
// that request again, these values win over the client's headers, even if those have changed
// since.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    request.headers = mergedHeaders(request.headers);
    // A co_await is not allowed inside a catch block, so the error is kept here and handled after
    // it. Only HttpError is caught: a DownloadFileError goes straight to the caller.
    std::optional<HttpError> failure;
    try {
        co_return co_await perform(request);
    } catch (const HttpError& e) {
        failure = e;
    }
    // Copy: an interceptor may add another while it runs.
    const auto interceptors = _interceptors;
    for (const auto& interceptor : interceptors) {
        // Each interceptor gets the original failure, not what an earlier one made of it. An
        // exception thrown here leaves send() at once, and the remaining interceptors are not
        // asked.
        std::optional<HttpResponse> resolved = co_await interceptor->onError(*this, request, *failure);
        if (resolved) co_return std::move(*resolved);
    }
    throw *failure;
}

// The arguments are taken by value here and in the calls below, because a coroutine may go on
// after the caller's own variables are gone.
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
    // Looks at the merged headers, so a content type among the client's defaults also counts and
    // is not overridden.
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
    // A non-empty downloadPath is what makes perform() write the body to a file.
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
    // Setting multipartFile makes startReply() build a form; request.body is then not used.
    r.multipartFile = std::move(file);
    r.multipartFields = std::move(fields);
    r.onSendProgress = std::move(progress);
    r.cancelToken = cancel;
    co_return co_await send(std::move(r));
}

namespace {

// The order of the values matters: Flight::arm() compares them to refuse a step back.
enum class Phase { connecting, sending, receiving };

constexpr qint64 kDownloadChunk = 256 * 1024;
constexpr qint64 kDownloadReadAhead = 256 * 1024;

bool isSuccess(int status) { return status >= 200 && status < 300; }

// Gives 0 while no status has arrived, which isSuccess() treats as no success.
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// What one request's reply does while it is under way.
struct Flight {
    LimitTimer timer;
    Phase phase = Phase::connecting;
    // A limit of 0 means that phase has no time limit.
    std::chrono::milliseconds connectLimit{0}, sendLimit{0}, receiveLimit{0};
    // The limit now running. It is copied to firedLimit on expiry, so the verdict can report the
    // limit that was hit.
    std::chrono::milliseconds armedLimit{0};
    std::optional<HttpErrorKind> timedOut;
    std::chrono::milliseconds firedLimit{0};
    bool cancelled = false;
    bool writeFailed = false;
    bool tooLarge = false;
    bool toFile = false;
    std::unique_ptr<QFile> out;
    // Bytes taken from the reply, counted before they are written; finish() compares this with the
    // announced length.
    qint64 written = 0;
    QByteArray body; // what is read into memory
    QByteArray scratch; // a download's read buffer, reused for every chunk

    // Phases only move forward; re-arming the current phase restarts its limit.
    void arm(Phase p) {
        // A late signal of an earlier phase is ignored. If uploadProgress asks for sending once
        // the reply is being received, the receive limit goes on undisturbed.
        if (p < phase) return;
        phase = p;
        armedLimit = p == Phase::connecting ? connectLimit : p == Phase::sending ? sendLimit : receiveLimit;
        if (armedLimit.count() > 0) timer.start(armedLimit);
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
    // Bodies kept in memory are capped; a download streams to its file instead.
    bool toMemory(QNetworkReply* reply) const { return !toFile || !isSuccess(statusOf(reply)) || writeFailed; }
    void keep(QNetworkReply* reply, const QByteArray& chunk) {
        if (tooLarge) return;
        // A body of exactly the cap, 16,777,216 bytes, is kept; one byte more drops everything
        // read so far and aborts. After that the first line ignores further chunks.
        if (body.size() + chunk.size() > HttpClient::maxInMemoryBody) {
            tooLarge = true;
            body.clear();
            reply->abort();
            return;
        }
        body += chunk;
    }
    // A download is read through one reused buffer, with Qt reading at most
    // kDownloadReadAhead ahead of us: memory stays flat however large the
    // file, and no single turn of the event loop handles more than that.
    bool drainToFile(QNetworkReply* reply, const std::function<void(const QByteArray&)>& onChunk) {
        // Allocated on the first chunk only, and left uninitialized because just the n bytes that
        // read() filled are used.
        if (scratch.isEmpty()) scratch = QByteArray(kDownloadChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 n = reply->read(scratch.data(), scratch.size());
            // Zero means nothing is waiting for now, and a negative value is the end or a network
            // error. Both return true, because false is kept for a failed file write; network
            // errors are taken from the reply in finish().
            if (n <= 0) return true;
            written += n;
            if (out->write(scratch.constData(), n) != n) return false;
            if (onChunk) onChunk(QByteArray::fromRawData(scratch.constData(), qsizetype(n)));
        }
    }
};

// Releases the reply on every way out of perform(), exceptions included. The handlers are
// disconnected first so that none runs afterwards, and deletion is deferred because the coroutine
// may have been resumed from one of the reply's own signals.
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
        // Taken before the move, which leaves bytes without its contents.
        const qint64 n = bytes.size();
        _pieces.push_back(Piece{std::move(bytes), nullptr, n});
        _total += n;
    }
    // False when the file cannot be read.
    bool addFile(const QString& path) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) return false;
        // The size is fixed here and goes into Content-Length; the content is read from disk only
        // while sending.
        const qint64 n = file->size();
        _pieces.push_back(Piece{{}, std::move(file), n});
        _total += n;
        return true;
    }
    // Unbuffered, so QIODevice does not read ahead and _at and _inPiece stay in step with pos().
    bool start() { return open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    // Qt by default first copies a sequential body into a buffer of its own, which it could rewind
    // and send again. Reporting random access makes it read from this device, where reset() and
    // seek() refuse to go back.
    bool isSequential() const override { return false; }
    qint64 size() const override { return _total; }
    bool reset() override { return false; }
    bool seek(qint64 to) override { return to == pos() && QIODevice::seek(to); }

protected:
    // Fills one read from as many pieces as needed. With pieces of 100 and 50 bytes, a read of 120
    // takes all of the first and 20 of the second, leaving _at at 1 and _inPiece at 20.
    qint64 readData(char* out, qint64 max) override {
        qint64 done = 0;
        while (done < max && _at < _pieces.size()) {
            Piece& p = _pieces[_at];
            // Never goes past the size recorded when the piece was added, so a file that has grown
            // since does not push the body beyond its announced length.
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
        // Returns -1 once all pieces are used up, but 0 for a read that asked for nothing.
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

// Opens one part of the form; the empty line ends its head. The caller adds the line break after
// the content, since the next boundary must start on a new line.
QByteArray formDataHead(const QByteArray& boundary, const QString& disposition, const QString& contentType = {}) {
    QByteArray head = "--" + boundary + "\r\nContent-Disposition: " + disposition.toUtf8() + "\r\n";
    if (!contentType.isEmpty()) head += "Content-Type: " + contentType.toUtf8() + "\r\n";
    return head + "\r\n";
}

} // namespace

namespace {

// The reply for the request, sent: a GET or HEAD as Qt sends it, anything
// else with a body that Qt cannot send twice.
QNetworkReply* startReply(QNetworkAccessManager& nam, QNetworkRequest nr, const HttpRequest& request) {
    HttpHeaders wireHeaders = request.headers;
    if (request.multipartFile) http::removeHeader(wireHeaders, QStringLiteral("Content-Type")); // set with its boundary below
    for (const auto& [k, v] : wireHeaders) nr.setRawHeader(k.toUtf8(), v.toUtf8());
    // nam.get() takes no body, so a GET that has one goes out as a custom request, as does every
    // HEAD.
    if (request.method == "GET" || request.method == "HEAD") {
        return request.body.isEmpty() && request.method == "GET" ? nam.get(nr)
                                                                 : nam.sendCustomRequest(nr, request.method, request.body);
    }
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
        // Thrown before anything is sent. As an HttpError it is still offered to the interceptors.
        if (!body->addFile(mf.filePath))
            throw HttpError(HttpErrorKind::unknown, QStringLiteral("无法读取上传文件: ") + mf.filePath, request);
        // The leading line break ends the file's content, and the trailing "--" marks the end of
        // the whole form.
        body->add("\r\n--" + boundary + "--\r\n");
        nr.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    } else {
        body->add(request.body);
    }
    // Must follow the last add(), since size() becomes the announced length.
    body->start();
    nr.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply* reply = nam.sendCustomRequest(nr, request.method, body.get());
    // Qt reads the body while the reply runs, so the reply becomes its owner and deletes it along
    // with itself. release() gives up the unique_ptr's claim, which would otherwise delete it on
    // return.
    body.release()->setParent(reply);
    return reply;
}

// The phase limits, the caps and the cancel, as the reply goes.
void watchFlight(QNetworkReply* reply, const HttpRequest& request, const std::shared_ptr<Flight>& flight) {
    // Qt's network thread reads ahead only this far, so a capped body stops
    // being read close to the cap.
    reply->setReadBufferSize(flight->toFile ? kDownloadReadAhead : 1024 * 1024);
    // Captures a plain pointer because the timer is part of the Flight: a shared_ptr held by its
    // own connection would keep the Flight alive. The other handlers hang on the reply and can
    // share ownership.
    QObject::connect(&flight->timer, &LimitTimer::expired, reply, [flight = flight.get(), reply] {
        flight->timedOut = flight->phaseKind();
        flight->firedLimit = flight->armedLimit;
        reply->abort();
    });
    const bool hasBody = !request.body.isEmpty() || request.multipartFile;
    // Qt reports requestSent once the head is written; a body is sent when its
    // last byte has gone out.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [flight, hasBody, cb = request.onSendProgress](qint64 sent, qint64 total) {
                         // With 1000 bytes to send, a report of 400 restarts the send limit and a
                         // report of 1000 starts the wait for the reply.
                         if (hasBody && total > 0 && sent >= total) flight->arm(Phase::receiving);
                         else if (hasBody && sent > 0) flight->arm(Phase::sending);
                         if (cb && total > 0) cb(sent, total);
                     });
    // Without a body there is no sending phase, so the wait for the reply starts at once.
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [flight, hasBody] { flight->arm(hasBody ? Phase::sending : Phase::receiving); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [flight, reply] {
        flight->arm(Phase::receiving);
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // Fails on the announced length, before the body is read. Replies that announce none are
        // caught by keep() as they grow.
        if (flight->toMemory(reply) && announced.isValid() && announced.toLongLong() > HttpClient::maxInMemoryBody) {
            flight->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [flight, cb = request.onReceiveProgress](qint64 received, qint64 total) {
                         // Every arrival restarts the receive limit, so a slow but steady transfer
                         // does not time out however long it takes.
                         if (received > 0) flight->arm(Phase::receiving);
                         if (cb) cb(received, total);
                     });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [flight, reply, onChunk = request.onChunk] {
        flight->arm(Phase::receiving);
        // A download whose status is outside 2xx is also read into memory, so the server's error
        // text reaches the HttpError and not the part file.
        if (flight->toMemory(reply)) {
            flight->keep(reply, reply->readAll());
        } else if (!flight->drainToFile(reply, onChunk)) {
            flight->writeFailed = true;
            reply->abort();
        }
    });
    // Covers a cancel while the reply is under way; perform() checks for an earlier one before it
    // starts. The reply is the context object, so the connection ends with it even if the token
    // lives on.
    if (request.cancelToken) {
        QObject::connect(request.cancelToken.data(), &CancelToken::cancelled, reply, [flight, reply] {
            flight->cancelled = true;
            reply->abort();
        });
    }
    // The clock starts last, once the handlers that may stop or restart it are connected.
    flight->arm(Phase::connecting);
}

// The finished reply's status, headers and the rest of its body, and what the
// flight saw of it.
http::ReplyEnd finish(QNetworkReply* reply, const HttpRequest& request, Flight& flight, HttpResponse& response) {
    response.status = statusOf(reply);
    for (const auto& [k, v] : reply->rawHeaderPairs())
        response.headers.append({QString::fromLatin1(k), QString::fromUtf8(v)});
    // Fixed before the last read below. If that read fails to write, the body still counts as a
    // file body, and writeFailed carries the failure to the verdict.
    const bool fileBody = flight.toFile && isSuccess(response.status) && !flight.writeFailed;
    // Picks up bytes that no readyRead handler has taken yet. An aborted reply may already be
    // closed and must not be read.
    if (reply->isOpen() && !flight.tooLarge) {
        if (!fileBody) flight.keep(reply, reply->readAll());
        else if (!flight.drainToFile(reply, request.onChunk)) flight.writeFailed = true;
    }
    if (!fileBody) response.body = std::exchange(flight.body, QByteArray());
    if (flight.tooLarge) response.body.clear();
    http::ReplyEnd end;
    end.timedOut = flight.timedOut;
    end.firedLimit = flight.firedLimit;
    // The token is asked as well, so a cancel counts even if the handler never ran.
    end.cancelled = flight.cancelled || (request.cancelToken && request.cancelToken->isCancelled());
    end.tooLarge = flight.tooLarge;
    end.writeFailed = flight.writeFailed;
    end.error = reply->error();
    end.errorString = reply->errorString();
    end.status = response.status;
    // A reply cut short must never pass as complete, whatever Qt made of the close.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    end.received = fileBody ? flight.written : response.body.size();
    end.announced = announced.isValid() ? announced.toLongLong() : 0;
    // With 1000 bytes announced and 600 received, the reply is truncated. Without an announced
    // length this cannot be told and stays false. A HEAD reply may announce a length but has no
    // body, and an oversized body was dropped on purpose.
    end.truncated = !flight.tooLarge && announced.isValid() && end.received < end.announced && request.method != "HEAD";
    return end;
}

// The complete part file, checked and moved to the download's own name.
void commitPart(const HttpRequest& request, Flight& flight) {
    const QString partPath = http::partPathOf(request.downloadPath);
    // Buffered bytes may fail to reach the disk only now, and close() returns no result, so
    // flush() is checked first. The file must be closed before it is verified and renamed, as
    // Windows does not rename an open file.
    const bool flushed = flight.out->flush();
    flight.out->close();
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
    // QFile::rename() does not replace an existing file, so the old one has to go first. It stays
    // untouched until the new file has passed verifyPart.
    QFile::remove(request.downloadPath);
    if (!QFile::rename(partPath, request.downloadPath)) {
        QFile::remove(partPath);
        throw DownloadFileError((QStringLiteral("无法保存下载文件: ") + request.downloadPath).toStdString());
    }
}

} // namespace

QCoro::Task<HttpResponse> HttpClient::perform(HttpRequest request) {
    // Stops before a part file is created or anything is sent.
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpError(HttpErrorKind::cancel, QStringLiteral("请求已取消"), request);

    QNetworkRequest nr(resolveUrl(request.path, request.query));
    nr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (request.redirectPolicy) nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, int(*request.redirectPolicy));

    // Shared, because the signal handlers hold it too and may outlast this coroutine's own use of
    // it.
    auto flight = std::make_shared<Flight>();
    // A limit set on the request replaces the client's even when it is 0: with 10 s on the client
    // and 0 on the request, there is no connect limit.
    flight->connectLimit = request.connectTimeout.value_or(_options.connectTimeout);
    flight->sendLimit = request.sendTimeout.value_or(_options.sendTimeout);
    flight->receiveLimit = request.receiveTimeout.value_or(_options.receiveTimeout);

    // The .part file stands from the start, so a folder that cannot take it
    // fails before anything is fetched.
    flight->toFile = !request.downloadPath.isEmpty();
    const QString partPath = http::partPathOf(request.downloadPath);
    if (flight->toFile) {
        // The result is not checked, because a folder that could not be made shows up when the
        // file is opened. Truncate discards an earlier part file: a download starts again from the
        // first byte.
        QDir().mkpath(QFileInfo(request.downloadPath).absolutePath());
        flight->out = std::make_unique<QFile>(partPath);
        if (!flight->out->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DownloadFileError((QStringLiteral("写入文件失败: ") + partPath).toStdString());
    }

    QNetworkReply* reply = startReply(*_nam, nr, request);
    // Stands before the next call that could throw, so the reply is released in any case.
    ReplyGuard guard{reply};
    watchFlight(reply, request, flight);
    // Resumes when the reply has finished, whether well, with an error or by abort(). A network
    // error does not throw here; it is read from the reply in finish().
    co_await reply;
    flight->timer.stop();

    HttpResponse response;
    const http::ReplyEnd end = finish(reply, request, *flight, response);
    const http::ReplyVerdict verdict = http::classify(end);
    if (verdict.outcome != http::ReplyVerdict::Outcome::success) {
        if (verdict.dropPart) {
            // Closed before removal, since Windows does not delete an open file.
            if (flight->out) flight->out->close();
            if (flight->toFile) QFile::remove(partPath);
        }
        if (verdict.outcome == http::ReplyVerdict::Outcome::fileError)
            throw DownloadFileError((QStringLiteral("写入文件失败: ") + partPath).toStdString());
        std::optional<HttpResponse> attached;
        // A 404 carries its status, headers and body to the caller. A connection that never got a
        // status has nothing to attach, unless the verdict asks for the response regardless.
        if (response.status > 0 || verdict.attach == http::ReplyVerdict::Attach::always) attached = response;
        throw HttpError(verdict.kind, verdict.message, request, attached);
    }
    // Reached only after a success verdict. Exceptions from here leave perform() as they are, so
    // send() offers them to the interceptors only if they are an HttpError.
    if (flight->toFile) commitPart(request, *flight);
    co_return response;
}
