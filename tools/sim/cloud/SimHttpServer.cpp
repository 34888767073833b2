/*
 * A small HTTP server that handles one request per connection. Bytes collect in a buffer that is
 * parsed from its start at each read until the head and the whole body are present; then the
 * dispatcher is called once. Its reply passes through respond(), which may hold or delay it, to
 * write(), which sends it, cuts it short, drops the connection or hands the socket to a streamer.
 * Sockets travel in guarded pointers because a client may leave while its reply waits.
 */
#include "SimHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

// Names match in any case, and the first of repeated headers wins. An absent header gives nullopt,
// a present but empty one an empty value.
std::optional<QByteArray> SimRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return std::nullopt;
}

// Unlike header names, keys must match in case; the first of repeated keys wins.
std::optional<QString> SimRequest::queryValue(const QString& key) const {
    for (const auto& [k, v] : query) {
        if (k == key) return v;
    }
    return std::nullopt;
}

// Order, spelling and repeats stay as the client sent them, which checks on header order depend
// on.
QList<QByteArray> SimRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& h : headers) names << h.first;
    return names;
}

SimReply SimReply::json(const QByteArray& jsonText, int status) {
    SimReply r;
    r.status = status;
    r.body = jsonText;
    return r;
}

SimReply SimReply::text(const QByteArray& text, int status, QByteArray contentType) {
    SimReply r;
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = text;
    return r;
}

// The page says 502 whatever the status, so gatewayPage(200) is an error page that claims success.
// It begins with a line break and two spaces, so a test for HTML has to skip white space first.
SimReply SimReply::gatewayPage(int status, QByteArray doctype) {
    return text("\n  " + doctype + "<html><head><title>502 Bad Gateway</title></head><body>gateway</body></html>\n",
                status, "text/html");
}

// Shared ownership lies in _connections, while the signal handlers hold raw pointers. An entry may
// therefore go only once its timer is stopped.
struct SimHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool dispatched = false;
    // parse() runs again at each read; this makes sure the stall is asked for once per connection.
    bool stallAsked = false;
    bool stalled = false;     // the body waits unread until stall fires
    QTimer* stall = nullptr;  // a child of the socket, stopped when the connection goes
};

namespace {
constexpr int stalledReadAheadBytes = 64 * 1024; // Qt's
} // namespace

SimHttpServer::SimHttpServer(Dispatcher dispatcher, QObject* parent)
    : QObject(parent), _dispatcher(std::move(dispatcher)), _server(new QTcpServer(this)) {
    connect(_server, &QTcpServer::newConnection, this, &SimHttpServer::onNewConnection);
}

SimHttpServer::~SimHttpServer() { close(); }

bool SimHttpServer::listen(quint16 port, const QHostAddress& address) { return _server->listen(address, port); }

quint16 SimHttpServer::port() const { return _server->serverPort(); }

void SimHttpServer::close() {
    _server->close();
    for (auto& c : _connections) {
        if (c->stall) c->stall->stop();
        if (c->socket) c->socket->abort();
    }
    _connections.clear();
    // Replies still held are dropped without being sent.
    _held.clear();
}

int SimHttpServer::heldCount() const { return int(_held.size()); }

void SimHttpServer::releaseHeld() {
    // The list is emptied first, so a reply that is held during the loop lands in a new list and
    // does not disturb this one. hold must be cleared or respond() would queue the reply again;
    // its delay still applies.
    auto held = std::exchange(_held, {});
    for (auto& [socket, reply] : held) {
        reply.hold = false;
        respond(socket, reply);
    }
}

void SimHttpServer::onNewConnection() {
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        auto c = std::make_shared<Connection>();
        c->socket = socket;
        _connections.append(c);
        Connection* raw = c.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
            for (qsizetype i = 0; i < _connections.size(); ++i) {
                if (_connections[i].get() == raw) {
                    // The timer's handler uses the raw pointer that the removal below invalidates.
                    if (raw->stall) raw->stall->stop();
                    // Deleted later because this code runs inside a signal of that same socket.
                    if (raw->socket) raw->socket->deleteLater();
                    _connections.removeAt(i);
                    break;
                }
            }
        });
    }
}

namespace {

// The body of a chunked request, or nullopt while incomplete.
std::optional<QByteArray> dechunk(const QByteArray& data) {
    // Joins the chunks: "4\r\nWiki\r\n0\r\n\r\n" has size 4 with data from position 3, moves on to
    // 9, reads size 0 and returns "Wiki".
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = data.indexOf("\r\n", pos);
        if (eol < 0) return std::nullopt;
        bool ok = false;
        // Sizes are hexadecimal and may carry an extension after a semicolon: "1a;x=y" means 26.
        const qsizetype size = data.mid(pos, eol - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok) return out; // malformed: take what we have
        pos = eol + 2;
        if (size == 0) return out;
        // The 2 is the line break after the data; the chunk counts as complete only when that has
        // arrived too.
        if (data.size() < pos + size + 2) return std::nullopt;
        out += data.mid(pos, size);
        pos += size + 2;
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Keeps the status line well formed for codes not listed, such as the 302 that SimFirmware
    // sends.
    default: return "Status";
    }
}

} // namespace

void SimHttpServer::onReadyRead(Connection* c) {
    // During a stall the bytes stay unread in the socket, and that is what holds the client back.
    // After dispatch, further input is ignored.
    if (!c->socket || c->dispatched || c->stalled) return;
    c->buffer += c->socket->readAll();
    parse(c);
}

// Lifts the limit (0 means none) and reads by hand, since bytes already waiting may raise no new
// signal. stalled must be cleared first or onReadyRead() would return at once.
void SimHttpServer::endStall(Connection* c) {
    if (!c->socket || c->dispatched) return;
    c->stalled = false;
    c->socket->setReadBufferSize(0);
    onReadyRead(c);
}

// Takes nothing out of the buffer, so each early return simply waits for more bytes and the next
// call starts over.
void SimHttpServer::parse(Connection* c) {
    const qsizetype headEnd = c->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return;

    SimRequest req;
    const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
    // value() yields an empty array for a missing part, so a malformed request line gives an empty
    // method or path instead of an invalid access.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    req.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype q = target.indexOf('?');
    req.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    if (q >= 0) {
        req.rawQuery = target.mid(q + 1);
        for (const QByteArray& pair : req.rawQuery.split('&')) {
            if (pair.isEmpty()) continue;
            const qsizetype eq = pair.indexOf('=');
            const QByteArray k = eq < 0 ? pair : pair.left(eq);
            const QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            // Plus signs turn into spaces before decoding, so an encoded plus survives: "a+b%2Bc"
            // becomes "a b+c".
            req.query.append({QUrl::fromPercentEncoding(QByteArray(k).replace('+', ' ')),
                              QUrl::fromPercentEncoding(QByteArray(v).replace('+', ' '))});
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon or without a name before it.
        if (colon <= 0) continue;
        req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (!c->stallAsked) {
        c->stallAsked = true;
        // Asked as soon as the head is complete, so the request passed here has no body yet.
        const int stallMs = _readStall ? _readStall(req) : 0;
        if (stallMs > 0) {
            // Qt then holds little of the body and the kernel only its first
            // window (its buffer grows only while the body is read), so the
            // client stops sending until the body is read again; then the
            // kernel's buffer grows again, and the rest comes in large reads.
            c->socket->setReadBufferSize(stalledReadAheadBytes);
            c->stalled = true;
            c->stall = new QTimer(c->socket);
            c->stall->setSingleShot(true);
            c->stall->setTimerType(Qt::PreciseTimer);
            connect(c->stall, &QTimer::timeout, this, [this, c] { endStall(c); });
            c->stall->start(stallMs);
        }
    }
    const bool chunked = req.header("Transfer-Encoding").value_or("").toLower().contains("chunked");
    // The 4 is the blank line after the head. With the head ending at 200, 1000 bytes buffered and
    // a length of 5000, 796 have arrived and the wait goes on.
    if (!chunked && c->buffer.size() - headEnd - 4 < req.header("Content-Length").value_or("0").toLongLong())
        return; // not all of it yet: no copy of a large partial body at every read
    const QByteArray rest = c->buffer.mid(headEnd + 4);
    if (chunked) {
        auto body = dechunk(rest);
        if (!body) return;
        req.body = *body;
    } else {
        const qsizetype length = req.header("Content-Length").value_or("0").toLongLong();
        if (rest.size() < length) return;
        req.body = rest.left(length);
    }
    // Set before the dispatcher runs, so input that arrives meanwhile cannot dispatch the request
    // twice.
    c->dispatched = true;
    // A body that came along with the head is answered at once, and the stall then has no purpose.
    if (c->stall) c->stall->stop();
    emit requestReceived();
    SimReply reply = _dispatcher(req);
    respond(c->socket, std::move(reply));
}

void SimHttpServer::respond(QPointer<QTcpSocket> socket, SimReply reply) {
    if (!socket) return;
    // Holding comes before the delay, so the delay of a held reply starts only when it is
    // released.
    if (reply.hold) {
        _held.append({socket, reply});
        emit replyHeld();
        return;
    }
    if (reply.delayMs > 0) {
        const int delay = std::exchange(reply.delayMs, 0);
        // Destroying the server cancels the timer, and the guarded socket makes write() return if
        // the client has gone.
        QTimer::singleShot(delay, this, [this, socket, reply] { write(socket, reply); });
        return;
    }
    write(socket, reply);
}

void SimHttpServer::write(QPointer<QTcpSocket> socket, const SimReply& reply) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    // Aborting before anything is written means the client sees a closed connection and no status.
    if (reply.refuse) {
        socket->abort();
        return;
    }
    if (reply.stream) {
        reply.stream(socket.data());
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    // Gives the size of the whole body even if it is cut below, which is how the client notices
    // the loss.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // A negative value means no cut; 0 sends the head alone.
    if (reply.cutAfterBytes >= 0) {
        socket->write(reply.body.left(reply.cutAfterBytes));
        socket->flush();
        // Let the partial body go out before the connection drops.
        QTimer::singleShot(50, socket, [socket] {
            if (socket) socket->abort();
        });
        return;
    }
    socket->write(reply.body);
    socket->disconnectFromHost();
}
