#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// One HTTP/1.1 request as it arrived on the wire.
struct SimRequest {
    QByteArray method;
    QString path;                          // decoded path, without the query
    QByteArray rawQuery;                   // exactly as sent, without "?"
    QList<QPair<QString, QString>> query;  // decoded, in order
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const;
    std::optional<QString> queryValue(const QString& key) const;
    QList<QByteArray> headerNames() const;
};

// What the server sends back, and how.
struct SimReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;         // wait before the reply starts
    int cutAfterBytes = -1;  // >= 0: announce the full length, send only this much of the body, close
    bool hold = false;       // keep the request open until SimHttpServer::releaseHeld()
    bool refuse = false;     // close the connection without any reply
    // Takes the socket over and writes head and body itself (streamed bodies).
    std::function<void(QTcpSocket*)> stream;

    static SimReply json(const QByteArray& jsonText, int status = 200);
    static SimReply text(const QByteArray& text, int status = 200, QByteArray contentType = "text/plain; charset=utf-8");
    static SimReply gatewayPage(int status = 200, QByteArray doctype = "<!doctype html>");
};

// A small HTTP/1.1 server on QTcpServer (one request per connection,
// "Connection: close"). Written by hand instead of QtHttpServer because tests
// need replies that are delayed, held open and cut mid-body.
class SimHttpServer : public QObject {
    Q_OBJECT
public:
    using Dispatcher = std::function<SimReply(const SimRequest&)>;
    // Asked once per request when its head has arrived (body still empty):
    // how many milliseconds the body is left unread, 0 for none; then it is
    // taken as fast as it comes. A stalled reader's small buffers push back
    // on the client, which stays in the middle of its sending meanwhile.
    using ReadStall = std::function<int(const SimRequest& head)>;

    explicit SimHttpServer(Dispatcher dispatcher, QObject* parent = nullptr);
    ~SimHttpServer() override;

    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const;
    void close();

    void setReadStall(ReadStall stall) { _readStall = std::move(stall); }

    int heldCount() const;
    // Sends every held reply (the reply given at hold time, minus the hold).
    void releaseHeld();

signals:
    void requestReceived();
    void replyHeld();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection* c);
    void endStall(Connection* c);
    void parse(Connection* c);
    void respond(QPointer<QTcpSocket> socket, SimReply reply);
    void write(QPointer<QTcpSocket> socket, const SimReply& reply);

    Dispatcher _dispatcher;
    ReadStall _readStall;
    QTcpServer* _server;
    QList<std::shared_ptr<Connection>> _connections;
    QList<QPair<QPointer<QTcpSocket>, SimReply>> _held;
};
