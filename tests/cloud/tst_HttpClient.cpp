/*
 * Drives a real HttpClient over loopback sockets and checks what goes out on the wire, which error
 * kind each failure gets, and what downloads leave on disk. SimCloud plays a scripted server and
 * keeps a journal of requests; the raw listener and the flooding server here cover peers that
 * never read or never stop sending. The classify table needs no network: it feeds hand-built reply
 * ends to http::classify. Its rows fix the precedence that the socket tests then meet through
 * HttpError. Timed tests set the limit under test well below the others, so the kind tells which
 * one fired.
 */
#include "CloudFixture.h"
#include "RefusingPort.h"
#include "cloud/HttpClient.h"
#include "cloud/HttpReplyEnd.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One limit serves for both connecting and receiving; sendTimeout keeps whatever HttpOptions gives
// it, so a test about sending has to set it itself.
HttpOptions optionsFor(const QString& baseUrl, std::chrono::milliseconds limit = 3000ms) {
    HttpOptions o;
    o.baseUrl = baseUrl;
    o.connectTimeout = limit;
    o.receiveTimeout = limit;
    return o;
}
HttpOptions optionsFor(const SimCloud& cloud, std::chrono::milliseconds limit = 3000ms) {
    return optionsFor(cloud.baseUrl(), limit);
}

// A listening socket that never accepts: the kernel takes connections and
// data only until its queues are full.
struct SilentListener {
    // Owned by the struct: the destructor closes it, which also drops connections still waiting in
    // the accept queue.
    int fd = -1;
    quint16 port = 0;
    // The zeroed sin_port asks the kernel for a free port, so tests running side by side don't
    // collide. The number is known only after bind, hence the getsockname before port is read.
    explicit SilentListener(int backlog) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(fd, backlog);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    QString url() const { return QString("http://127.0.0.1:%1").arg(port); }
};

SimReply okJson(const QByteArray& body = R"({"ok":true})") { return SimReply::json(body); }

// Answers one request with a head, then body bytes fed as fast as the socket
// drains, until all are out or the client stops reading.
class FloodServer : public QObject {
public:
    // Set bodySize and announce before the client sends: the head is built from them once, when
    // the request's blank line arrives.
    qint64 bodySize = 0;
    bool announce = true; // send a Content-Length
    qint64 sent = 0;

    // How long the body's last write has waited for the client to read: a
    // client that reads drains it at once, however slow the machine.
    qint64 stalledMs() const {
        // Nonzero only while a chunk is still queued and more body remains to be written. It falls
        // back to 0 once the socket is deleted, so a client that drops the connection doesn't
        // count as one that stalls; the connection has to stay open and unread. In the final chunk
        // sent already equals bodySize, and that wait isn't counted either.
        return _socket && _socket->bytesToWrite() > 0 && sent < bodySize ? _sinceDrain.elapsed() : 0;
    }

    // Control runs from newConnection to readyRead, which writes the head and the first chunk, and
    // from then on bytesWritten calls feed. _request and _answered belong to the server and not to
    // a connection, so one object answers a single request; a second connection would get no
    // reply.
    FloodServer() {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = _server.nextPendingConnection();
            _socket = s;
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // The head may arrive in several pieces, so it is gathered until the blank line
                // shows. _answered keeps later data from starting a second reply.
                _request += s->readAll();
                if (_answered || !_request.contains("\r\n\r\n")) return;
                _answered = true;
                QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
                // Without a length the client can learn where the body ends only from the close of
                // the connection, which is why the head says Connection: close in both cases.
                if (announce) head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
                s->write(head + "\r\n");
                feed(s);
            });
            // Waiting for an empty buffer keeps about one chunk in memory at a time, however large
            // bodySize is, and makes a client that stops reading visible as a buffer that stays
            // filled.
            connect(s, &QTcpSocket::bytesWritten, s, [this, s] {
                if (s->bytesToWrite() == 0) feed(s);
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }
    QString url() const { return QString("http://127.0.0.1:%1").arg(_server.serverPort()); }

private:
    // Writes up to 1 MiB per call. A bodySize of 2.5 MiB goes out as 1, 1 and 0.5 MiB, and the
    // call after that finds sent at bodySize and disconnects; disconnectFromHost still flushes
    // what is queued. sent counts bytes handed to the socket, not bytes the client has read.
    void feed(QTcpSocket* s) {
        if (sent >= bodySize) {
            s->disconnectFromHost();
            return;
        }
        const qint64 n = std::min<qint64>(1 << 20, bodySize - sent);
        s->write(QByteArray(n, 'f'));
        sent += n;
        _sinceDrain.start();
    }
    QTcpServer _server;
    // A QPointer because the socket deletes itself after disconnecting, while a test may still
    // poll stalledMs.
    QPointer<QTcpSocket> _socket;
    QElapsedTimer _sinceDrain;
    QByteArray _request;
    bool _answered = false;
};

// Resends once with a header telling it was retried.
class RetryOnce : public HttpErrorInterceptor {
public:
    int calls = 0;
    // The mark travels in request.extra, so the limit of one resend holds per request and not per
    // interceptor. If the marked request fails and comes back here, nullopt declines to handle it
    // and the caller gets the error. Without the mark a server that keeps failing would be asked
    // again without end.
    QCoro::Task<std::optional<HttpResponse>> onError(HttpClient& client, HttpRequest request, HttpError) override {
        ++calls;
        if (request.extra.value("_retried").toBool()) co_return std::nullopt;
        request.extra.insert("_retried", true);
        http::setHeader(request.headers, "X-Retry", "1");
        co_return co_await client.send(std::move(request));
    }
};

} // namespace

// Lets a ReplyEnd travel through the QVariant behind a test data column. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(http::ReplyEnd)

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    // The order of the checks: each row's end holds what would also satisfy
    // every later check, and only the first one may decide.
    void classify_data() {
        using V = http::ReplyVerdict;
        QTest::addColumn<http::ReplyEnd>("end");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("attach");
        QTest::addColumn<bool>("dropPart");
        // The values must be streamed in the order and with the exact types of the addColumn calls
        // above. The enums go in as int, so they need no metatype of their own, and classify()
        // casts its results the same way.
        const auto row = [](const char* name, http::ReplyEnd e, V::Outcome o, HttpErrorKind k, const QString& m,
                            V::Attach a, bool drop) {
            QTest::newRow(name) << e << int(o) << int(k) << m << int(a) << drop;
        };
        http::ReplyEnd everything; // a limit fired, and all that can follow an abort
        everything.timedOut = HttpErrorKind::sendTimeout;
        everything.firedLimit = 2500ms;
        everything.cancelled = everything.tooLarge = everything.writeFailed = everything.truncated = true;
        everything.error = QNetworkReply::OperationCanceledError;
        everything.errorString = "Operation canceled";
        everything.status = 503;
        row("a limit before all", everything, V::Outcome::httpError, HttpErrorKind::sendTimeout, "发送超时（2500 ms）",
            V::Attach::ifStatus, true);
        // From here e loses one cause at a time, and what is left must let the next check decide.
        // Each row takes its own copy, so later changes don't reach rows already added. A new
        // check in http::classify needs its row at the matching step, before its flag is cleared.
        http::ReplyEnd e = everything;
        e.timedOut.reset();
        row("the cancel before the cap", e, V::Outcome::httpError, HttpErrorKind::cancel, "请求已取消",
            V::Attach::ifStatus, true);
        e.cancelled = false;
        row("the cap before the file", e, V::Outcome::httpError, HttpErrorKind::badResponse,
            "响应过大（超过 16 MiB），已停止读取", V::Attach::always, true);
        // With the cap gone the failed write decides, though the cancelled transfer, the short
        // body and the 503 are still set. This is the one row with outcome fileError; kind and
        // message stay at unknown and empty, since the failure isn't an HTTP one.
        e.tooLarge = false;
        row("the file before the transfer", e, V::Outcome::fileError, HttpErrorKind::unknown, QString(),
            V::Attach::ifStatus, true);
        // truncated and the 503 are still set here, so this also shows that the resend error is
        // looked at before both. It is the only failure in the table with dropPart false.
        e.writeFailed = false;
        e.error = QNetworkReply::ContentReSendError;
        e.errorString = "resend";
        row("no second send, nothing to drop", e, V::Outcome::httpError, HttpErrorKind::connectionError,
            "连接在回复前断开，请求未重发", V::Attach::ifStatus, false);
        e.error = QNetworkReply::TimeoutError;
        e.errorString = "Socket operation timed out";
        row("Qt's own time-out", e, V::Outcome::httpError, HttpErrorKind::receiveTimeout, "Socket operation timed out",
            V::Attach::ifStatus, true);
        // The transfer itself now reports no error, yet truncated is still set and wins over the
        // 503. The two counts appear in the message as 10/40.
        e.error = QNetworkReply::NoError;
        e.received = 10;
        e.announced = 40;
        row("a short body before its status", e, V::Outcome::httpError, HttpErrorKind::connectionError,
            "连接中断，响应不完整（10/40 字节）", V::Attach::ifStatus, true);
        e.truncated = false;
        row("a status outside 2xx", e, V::Outcome::httpError, HttpErrorKind::badResponse, "HTTP 状态码 503",
            V::Attach::always, true);
        // A good status doesn't hide a transfer error: the 200 alone would pass, but
        // ProtocolFailure still makes it a failure with Qt's own text.
        e.status = 200;
        e.error = QNetworkReply::ProtocolFailure;
        e.errorString = "protocol";
        row("a protocol failure of a 200", e, V::Outcome::httpError, HttpErrorKind::unknown, "protocol",
            V::Attach::ifStatus, true);
        // No error and no flag is not yet success: a status of 0 means no HTTP reply was seen, so
        // it must fail too.
        e.error = QNetworkReply::NoError;
        e.status = 0;
        e.errorString = "Unknown error";
        row("no status at all", e, V::Outcome::httpError, HttpErrorKind::unknown, "Unknown error", V::Attach::ifStatus,
            true);
        e.status = 204;
        row("success", e, V::Outcome::success, HttpErrorKind::unknown, QString(), V::Attach::ifStatus, false);
    }
    // QTEST compares with the column of the given name in the current row, so a renamed column
    // must be renamed here as well.
    void classify() {
        QFETCH(http::ReplyEnd, end);
        const http::ReplyVerdict v = http::classify(end);
        QTEST(int(v.outcome), "outcome");
        QTEST(int(v.kind), "kind");
        QTEST(v.message, "message");
        QTEST(int(v.attach), "attach");
        QTEST(v.dropPart, "dropPart");
    }
    void queryHeadersAndBodyGoOutExactly() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        cloud.addHandler("POST", "/echo", [](const SimRequest&) { return okJson(); });
        HttpOptions o = optionsFor(cloud);
        o.headers = {{"Authorization", "Bearer a"}, {"Content-Type", "application/json"}, {"Accept-Encoding", "identity"}};
        HttpClient client(o);
        // The keys stand out of alphabetical order and the text holds non-ASCII and a plus sign,
        // so parsing and writing the JSON again, or changing its encoding, would show in the byte
        // comparison below.
        const QByteArray body = R"({"b":1,"a":"中文 +"})";
        const QueryParams query = {{"pf", "dpcs"}, {"uid", "a+b c&d=e/f?g"}, {"ptn", "中"}, {"empty", ""}};
        HttpResponse r = await(client.post("/echo", body, query, {{"X-Timestamp", "1"}, {"Authorization", "Bearer b"}}));
        QCOMPARE(r.status, 200);
        QVERIFY(r.isJson());
        const SimRequest seen = cloud.journal().last();
        // Pairs keep their order and an empty value keeps its equals sign. In uid the plus becomes
        // %2B and the space %20; a bare plus would be read as a space by servers that decode
        // forms.
        QCOMPARE(seen.rawQuery, QByteArray("pf=dpcs&uid=a%2Bb%20c%26d%3De%2Ff%3Fg&ptn=%E4%B8%AD&empty="));
        QCOMPARE(seen.queryValue("uid"), QString("a+b c&d=e/f?g"));
        QCOMPARE(seen.body, body);
        // Our headers keep their order; a request header replaces a default in place.
        QList<QByteArray> ours;
        // Qt adds headers of its own, such as Host, so the list is cut down to ours before the
        // order is compared. The names are matched byte for byte, letter case included.
        for (const auto& name : seen.headerNames())
            if (QList<QByteArray>{"Authorization", "Content-Type", "Accept-Encoding", "X-Timestamp"}.contains(name)) ours << name;
        QCOMPARE(ours, (QList<QByteArray>{"Authorization", "Content-Type", "Accept-Encoding", "X-Timestamp"}));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer b"));
        QCOMPARE(seen.header("Accept-Encoding"), QByteArray("identity"));
    }

    void failuresHaveTheirKinds() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        // 300 ms is short enough that the held replies below end soon, and a fifth of the 1500 ms
        // delay used further down.
        HttpClient client(optionsFor(cloud, 300ms));

        cloud.scriptReply("GET", "/x", SimReply::json(R"({"detail":"nope"})", 500));
        auto bad = awaitError<HttpError>(client.get("/x"));
        QVERIFY(bad);
        QCOMPARE(bad->kind(), HttpErrorKind::badResponse);
        QCOMPARE(bad->status(), 500);
        QCOMPARE(bad->response()->body, QByteArray(R"({"detail":"nope"})"));

        SimReply held;
        held.hold = true;
        cloud.scriptReply("GET", "/x", held);
        auto slow = awaitError<HttpError>(client.get("/x"));
        QVERIFY(slow);
        QCOMPARE(slow->kind(), HttpErrorKind::receiveTimeout);
        QVERIFY(slow->isNetworkFailure());

        // The body is out and only the answer is missing, so the wait counts as receiving even
        // though the request is an upload.
        cloud.holdNext("POST", "/x");
        auto slowPost = awaitError<HttpError>(client.post("/x", QByteArray(100000, 'p')));
        QVERIFY(slowPost);
        QCOMPARE(slowPost->kind(), HttpErrorKind::receiveTimeout);

        SimReply late = okJson();
        late.delayMs = 1500;
        cloud.scriptReply("GET", "/x", late);
        auto delayed = awaitError<HttpError>(client.get("/x"));
        QVERIFY(delayed);
        QCOMPARE(delayed->kind(), HttpErrorKind::receiveTimeout);

        // The reply breaks off after 100 of its 4000 bytes. Its status had already arrived as a
        // good one, but a short body must come out as a connection failure and not as a shorter
        // success.
        SimReply cut = SimReply::json(QByteArray(4000, 'x'));
        cut.cutAfterBytes = 100;
        cloud.scriptReply("GET", "/x", cut);
        auto truncated = awaitError<HttpError>(client.get("/x"));
        QVERIFY(truncated);
        QCOMPARE(truncated->kind(), HttpErrorKind::connectionError);

        // Only the address changes, to a port that refuses. No reply exists, so status() has to be
        // empty and not some number.
        HttpOptions o = optionsFor(cloud);
        o.baseUrl = testdefaults::refusingBaseUrl();
        HttpClient nowhere(o);
        auto refused = awaitError<HttpError>(nowhere.get("/x"));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), HttpErrorKind::connectionError);
        QVERIFY(!refused->status());
    }

    void sendAndConnectTimeouts() {
        {
            // The kernel completes the handshake without an accept, so connecting succeeds. Nobody
            // reads, so the 64 MiB body fills the socket buffers and sticks. The send limit of 300
            // ms lies far below the 2000 ms of the other two, so a wrong kind would mean the wrong
            // timer was running.
            SilentListener peer(4);
            HttpOptions o;
            o.baseUrl = peer.url();
            o.connectTimeout = 2000ms;
            o.sendTimeout = 300ms;
            o.receiveTimeout = 2000ms;
            HttpClient client(o);
            auto err = awaitError<HttpError>(client.post("/up", QByteArray(64 * 1024 * 1024, 'u')));
            QVERIFY(err);
            QCOMPARE(err->kind(), HttpErrorKind::sendTimeout);
            QVERIFY(err->isNetworkFailure());
        }
        {
            // With the queue full, the kernel leaves the client's handshake unanswered instead of
            // refusing it, and only the connect limit can end the wait.
            SilentListener peer(0);
            QTcpSocket filler; // takes the only place in the accept queue
            filler.connectToHost(QHostAddress::LocalHost, peer.port);
            QVERIFY(filler.waitForConnected(2000));
            HttpOptions o;
            o.baseUrl = peer.url();
            o.connectTimeout = 300ms;
            o.receiveTimeout = 5000ms;
            HttpClient client(o);
            auto err = awaitError<HttpError>(client.get("/x"));
            QVERIFY(err);
            // How many connections a backlog of 0 lets in is up to the kernel. If the second one
            // got through, the call ends on some other limit and there is no connect timeout to
            // check.
            if (err->kind() != HttpErrorKind::connectionTimeout)
                QSKIP("this kernel accepted the connection anyway");
        }
    }

    void userCancelIsNotATimeout() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        HttpClient client(optionsFor(cloud, 5000ms));
        SimReply held;
        held.hold = true;
        cloud.scriptReply("GET", "/x", held);
        CancelToken token;
        // The cancel is tied to the server's signal and not to a delay, so it lands once the
        // request has arrived and its reply is being held. The 5000 ms limit is far enough away
        // not to fire first.
        QObject::connect(&cloud, &SimCloud::replyHeld, &token, &CancelToken::cancel);
        HttpRequest r;
        r.path = "/x";
        // The request holds a bare pointer, so the token has to outlive the sends. It stays
        // cancelled, which the second send of the same r relies on.
        r.cancelToken = &token;
        auto err = awaitError<HttpError>(client.send(r));
        QVERIFY(err);
        QCOMPARE(err->kind(), HttpErrorKind::cancel);
        // An already cancelled token sends nothing.
        const auto before = cloud.journal().size();
        auto again = awaitError<HttpError>(client.send(r));
        QCOMPARE(again->kind(), HttpErrorKind::cancel);
        QCOMPARE(cloud.journal().size(), before);
    }

    void interceptorMayResendOnce() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        HttpClient client(optionsFor(cloud));
        auto retry = std::make_shared<RetryOnce>();
        client.addErrorInterceptor(retry);
        cloud.scriptReply("GET", "/x", SimReply::json("{}", 401));
        // The answer depends on the header the interceptor adds, so a second request without
        // X-Retry would get 401 again and the await would fail.
        cloud.addHandler("GET", "/x", [](const SimRequest& r) {
            return r.header("X-Retry") ? okJson(R"({"second":true})") : SimReply::json("{}", 401);
        });
        HttpResponse ok = await(client.get("/x"));
        QCOMPARE(ok.body, QByteArray(R"({"second":true})"));
        QCOMPARE(cloud.requestsTo("/x").size(), 2);

        // This handler refuses the resend as well: two requests reach the server, and the 403
        // comes back to the caller instead of a third try.
        cloud.addHandler("GET", "/y", [](const SimRequest&) { return SimReply::json("{}", 403); });
        auto err = awaitError<HttpError>(client.get("/y"));
        QVERIFY(err);
        QCOMPARE(err->status(), 403);
        QCOMPARE(cloud.requestsTo("/y").size(), 2);
    }

    void downloadGoesThroughPartFile() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        QTemporaryDir dir;
        const QByteArray payload = QByteArray(3 * 1024 * 1024, 'a') + "end";
        cloud.addHandler("GET", "/files/pkg.zip", [&](const SimRequest&) {
            return SimReply::text(payload, 200, "application/octet-stream");
        });
        HttpClient client(optionsFor(cloud));
        // The directory sub doesn't exist yet, so the client has to create it before opening the
        // part file.
        const QString target = dir.filePath("sub/pkg.zip");
        QFile::remove(target);
        qint64 lastDone = 0, lastTotal = 0;
        bool sawPartFile = false;
        auto progress = [&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
            // While bytes arrive they may be found only under the .part name. Seeing that once is
            // enough, as the callback runs during the transfer.
            if (done > 0 && QFile::exists(target + ".part") && !QFile::exists(target)) sawPartFile = true;
        };
        HttpResponse r = await(client.download("/files/pkg.zip", target, progress));
        QCOMPARE(r.status, 200);
        // A downloaded body goes to the file alone. Keeping it in memory too would defeat the
        // point for large packages.
        QVERIFY(r.body.isEmpty());
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), payload);
        QVERIFY(!QFile::exists(target + ".part"));
        QCOMPARE(lastDone, payload.size());
        QCOMPARE(lastTotal, payload.size());
        QVERIFY(sawPartFile);

        // Failures leave neither the part nor a final file behind.
        const QString other = dir.filePath("other.zip");
        // The cut comes 1 MiB into a body of 3 MiB and 3 bytes, so there is a partly written file
        // to clean up.
        SimReply cut = SimReply::text(payload, 200, "application/octet-stream");
        cut.cutAfterBytes = 1024 * 1024;
        cloud.scriptReply("GET", "/files/pkg.zip", cut);
        auto err = awaitError<HttpError>(client.download("/files/pkg.zip", other));
        QVERIFY(err);
        QVERIFY(!QFile::exists(other));
        QVERIFY(!QFile::exists(other + ".part"));

        // The body of a refused download belongs to the error, where the caller can read the
        // detail, and must never land under the target name.
        cloud.scriptReply("GET", "/files/pkg.zip", SimReply::json(R"({"detail":"gone"})", 404));
        auto missing = awaitError<HttpError>(client.download("/files/pkg.zip", other));
        QCOMPARE(missing->status(), 404);
        QCOMPARE(missing->response()->body, QByteArray(R"({"detail":"gone"})"));
        QVERIFY(!QFile::exists(other) && !QFile::exists(other + ".part"));

        CancelToken token;
        // Cancels from inside the progress callback, so the client must bear being stopped while
        // it is reporting. The payload has 3145731 bytes, so the first report above 1572865
        // triggers it.
        auto cancelAtHalf = [&](qint64 done, qint64) {
            if (done > payload.size() / 2) token.cancel();
        };
        SimReply slow = SimReply::text(payload, 200, "application/octet-stream");
        cloud.scriptReply("GET", "/files/pkg.zip", slow);
        auto cancelled = awaitError<HttpError>(client.download("/files/pkg.zip", other, cancelAtHalf, &token));
        QVERIFY(cancelled);
        QCOMPARE(cancelled->kind(), HttpErrorKind::cancel);
        QVERIFY(!QFile::exists(other) && !QFile::exists(other + ".part"));
    }

    void downloadHooksSeeChunksAndCheckBeforeTheRename() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        const QByteArray payload = QByteArray(1024 * 1024, 'c') + "end";
        cloud.addHandler("GET", "/pkg", [&](const SimRequest&) { return SimReply::text(payload, 200, "application/octet-stream"); });
        HttpClient client(optionsFor(cloud));
        QTemporaryDir dir;
        QByteArray seen;
        bool checkedBeforeRename = false;
        HttpRequest r;
        r.path = "/pkg";
        r.downloadPath = dir.filePath("pkg.bin");
        r.onChunk = [&](const QByteArray& chunk) { seen += chunk; };
        // The callback reads r.downloadPath by reference, so r must stay alive during the send.
        // The part must be complete at this point and the target still absent: a check run after
        // the rename would let others see an unverified file.
        r.verifyPart = [&](const QString& part) {
            checkedBeforeRename = QFileInfo(part).size() == payload.size() && !QFile::exists(r.downloadPath);
        };
        await(client.send(r));
        QCOMPARE(seen, payload);
        QVERIFY(checkedBeforeRename);
        QVERIFY(QFile::exists(r.downloadPath));

        // A check that refuses deletes the file; its own exception reaches the caller.
        r.downloadPath = dir.filePath("refused.bin");
        r.verifyPart = [](const QString&) { throw std::logic_error("digest mismatch"); };
        // Awaited as std::logic_error and not as HttpError: the client must clean up and pass the
        // exception on unwrapped.
        auto refused = awaitError<std::logic_error>(client.send(r));
        QVERIFY(refused);
        QCOMPARE(QString(refused->what()), QString("digest mismatch"));
        QVERIFY(!QFile::exists(r.downloadPath) && !QFile::exists(r.downloadPath + ".part"));
    }

    void sameOriginRedirectsKeepTheTokenHome() {
        SimCloud home, other;
        QVERIFY(home.start() && other.start());
        // Builds the 302 with an absolute Location. Both servers sit on this machine and differ in
        // port, which is already enough to make them different origins.
        const auto movedTo = [](QString url) {
            SimReply r = SimReply::text("", 302);
            r.headers.append({"Location", url.toUtf8()});
            return r;
        };
        home.addHandler("GET", "/away", [&](const SimRequest&) { return movedTo(other.baseUrl() + "/target"); });
        home.addHandler("GET", "/near", [&](const SimRequest&) { return movedTo(home.baseUrl() + "/target"); });
        home.addHandler("GET", "/target", [](const SimRequest&) { return SimReply::text("home"); });
        other.addHandler("GET", "/target", [](const SimRequest&) { return SimReply::text("other"); });
        HttpClient client(optionsFor(home));
        HttpRequest r;
        r.headers = {{"Authorization", "Bearer t"}};
        r.redirectPolicy = QNetworkRequest::SameOriginRedirectPolicy;
        r.path = "/near";
        QCOMPARE(await(client.send(r)).text(), QString("home"));
        r.path = "/away";
        auto refused = awaitError<HttpError>(client.send(r));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), HttpErrorKind::connectionError);
        // The empty journal is the real check: an error alone would not prove that the
        // Authorization header stayed away from the other server.
        QVERIFY(other.journal().isEmpty());
        // Without the policy Qt follows it.
        r.redirectPolicy.reset();
        QCOMPARE(await(client.send(r)).text(), QString("other"));
    }

    void replyInMemoryIsCapped_data() {
        QTest::addColumn<bool>("announce");
        QTest::newRow("announced") << true;
        QTest::newRow("unannounced") << false;
    }
    // Run once with a Content-Length and once without; in the second case the client can notice
    // the excess only by counting what arrives. The flood never pauses on its own, so a client
    // that failed the call but went on draining the socket would be caught by the stall check at
    // the end.
    void replyInMemoryIsCapped() {
        QFETCH(bool, announce);
        // Far longer than the cap and any kernel's socket buffers together:
        // only a client that reads on can take it whole.
        const qint64 size = 64 * HttpClient::maxInMemoryBody;
        FloodServer server;
        server.announce = announce;
        server.bodySize = size;
        HttpClient client(optionsFor(server.url(), 5000ms));
        HttpRequest r;
        r.path = "/big";
        qint64 received = 0;
        r.onReceiveProgress = [&](qint64 got, qint64) { received = std::max(received, got); };
        auto err = awaitError<HttpError>(client.send(r));
        QVERIFY(err);
        // The status was a fine 200, yet the kind is badResponse: the size is what failed. The
        // response is attached for its status, with the body left empty instead of cut short.
        QCOMPARE(err->kind(), HttpErrorKind::badResponse);
        QCOMPARE(err->status(), 200);
        QVERIFY(err->response()->body.isEmpty());
        // What reached the process stayed within the cap and the 1 MiB Qt's
        // network thread may read ahead of a body kept in memory.
        QVERIFY2(received <= HttpClient::maxInMemoryBody + (1 << 20), qPrintable(QString::number(received)));
        // The client stopped reading: the server's write waits with the body unsent.
        QVERIFY2(QTest::qWaitFor([&] { return server.stalledMs() >= 500; }, 10000), qPrintable(QString::number(server.sent)));
    }

    // Pins the edge of the cap: a body of exactly maxInMemoryBody bytes is accepted, and one 4
    // bytes longer still downloads, since the cap concerns bodies held in memory and not those
    // written to a file.
    void capLetsTheLimitThroughAndDownloadsPast() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        const QByteArray atCap(HttpClient::maxInMemoryBody, 'm');
        const QByteArray pastCap = atCap + "more";
        cloud.addHandler("GET", "/cap", [&](const SimRequest&) { return SimReply::text(atCap, 200, "application/octet-stream"); });
        cloud.addHandler("GET", "/past", [&](const SimRequest&) { return SimReply::text(pastCap, 200, "application/octet-stream"); });
        HttpClient client(optionsFor(cloud, 10000ms));
        QCOMPARE(await(client.get("/cap")).body.size(), atCap.size());
        QTemporaryDir dir;
        await(client.download("/past", dir.filePath("past.bin")));
        QCOMPARE(QFileInfo(dir.filePath("past.bin")).size(), qint64(pastCap.size()));
    }

    // A server that reads the request and closes without a reply may have
    // acted on it: whatever creates or reports something goes out once and
    // fails, where Qt alone sends it again on a new connection.
    void postsReachTheServerOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("bytes") << "bytes";
        QTest::newRow("JSON") << "json";
        QTest::newRow("empty body") << "empty";
        QTest::newRow("multipart file") << "multipart";
    }
    void postsReachTheServerOnce() {
        QFETCH(QString, kind);
        SimCloud cloud;
        QVERIFY(cloud.start());
        SimReply dropped;
        dropped.refuse = true;
        // Three drops are scripted though one is expected to be used, so a resend would be dropped
        // as well and show up in the request count instead of being answered.
        cloud.scriptReply("POST", "/x", dropped, 3);
        HttpClient client(optionsFor(cloud));
        QTemporaryDir dir;
        const QString path = dir.filePath("logs.zip");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(300000, 'z')) == 300000);
        f.close();
        // Builds a fresh request at each call, so the second send below starts with an unread
        // body. It is not a coroutine itself: it returns the client's task, and its captures are
        // read before that task is handed back.
        auto send = [&]() -> QCoro::Task<HttpResponse> {
            if (kind == "json") return client.postJson("/x", Json{{"a", 1}});
            if (kind == "empty") return client.post("/x", QByteArray());
            if (kind == "multipart") {
                MultipartFile file;
                file.filePath = path;
                return client.uploadMultipart("/x", file, {{"task_id", "t-1"}});
            }
            return client.post("/x", QByteArray(200000, 'p'));
        };
        auto err = awaitError<HttpError>(send());
        QVERIFY(err);
        QCOMPARE(cloud.requestsTo("/x").size(), 1);
        QCOMPARE(err->kind(), HttpErrorKind::connectionError);
        QVERIFY(!err->status());
        QCOMPARE(err->message(), QStringLiteral("连接在回复前断开，请求未重发"));
        // Nothing more goes out on its own afterwards.
        QTest::qWait(300);
        QCOMPARE(cloud.requestsTo("/x").size(), 1);
        // The next call is a send of its own, whole, and is answered.
        cloud.clearScripts();
        // The unused drops had to be cleared first, or the next send would run into one of them
        // instead of this handler.
        cloud.addHandler("POST", "/x", [](const SimRequest&) { return okJson(); });
        QCOMPARE(await(send()).status, 200);
        const QList<SimRequest> seen = cloud.requestsTo("/x");
        QCOMPARE(seen.size(), 2);
        if (kind != "multipart") QCOMPARE(seen.first().body, seen.last().body); // a boundary is made per request
        // Shows that the body arrived whole after the earlier failure: a source left at its end
        // would send fewer bytes than the header announces.
        QCOMPARE(seen.last().header("Content-Length"), QByteArray::number(seen.last().body.size()));
        if (kind == "multipart") {
            QVERIFY(seen.last().header("Content-Type")->startsWith("multipart/form-data; boundary="));
            QVERIFY(seen.last().body.contains("name=\"task_id\"\r\n\r\nt-1\r\n"));
            QVERIFY(seen.last().body.contains(QByteArray(300000, 'z') + "\r\n--"));
        }
    }

    void multipartUploadStreamsTheFile() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        cloud.addHandler("POST", "/upload", [](const SimRequest&) { return okJson(); });
        QTemporaryDir dir;
        const QString path = dir.filePath("logs.zip");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray content = QByteArray(200000, 'z');
        f.write(content);
        f.close();
        HttpOptions o = optionsFor(cloud);
        // The JSON default is there to be overridden: sent as it stands it would lack the
        // boundary, and the server could not split the parts.
        o.headers = {{"Content-Type", "application/json"}};
        HttpClient client(o);
        qint64 sent = 0;
        auto progress = [&](qint64 done, qint64) { sent = done; };
        MultipartFile file;
        file.filePath = path;
        file.contentType = "application/zip";
        HttpResponse r = await(client.uploadMultipart("/upload", file, {{"task_id", "t-1"}}, {}, {}, progress));
        QCOMPARE(r.status, 200);
        const SimRequest seen = cloud.journal().last();
        QVERIFY(seen.header("Content-Type")->startsWith("multipart/form-data; boundary="));
        QVERIFY(seen.body.contains("name=\"task_id\"\r\n\r\nt-1"));
        // The test sets only the path, so the file name must come from its last component, without
        // the directory.
        QVERIFY(seen.body.contains("name=\"file\"; filename=\"logs.zip\""));
        QVERIFY(seen.body.contains(content));
        // At least, not equal: the progress counts the whole multipart body, boundaries, part
        // headers and the task_id field included.
        QVERIFY(sent >= content.size());
    }
};

// Supplies main with a QCoreApplication, enough for the event loop that sockets and timers need,
// so the tests run without a display.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_HttpClient.moc"
