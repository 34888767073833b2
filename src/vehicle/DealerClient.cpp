/*
 * Keeps one TCP link to the vehicle's dealer service and turns its byte stream into awaited
 * replies and status signals. request() parks a Pending under a fresh sequence number, writes one
 * frame and suspends; arriving bytes go through onBytes() to route(), which completes the Pending
 * with that number or publishes a status. disconnect() ends a link: it fails the waiting commands
 * and raises _generation, by which suspended code notices that its link is over. Coroutines check
 * a QPointer to the client after waiting, since it may be destroyed meanwhile.
 */
#include "vehicle/DealerClient.h"

#include "core/ErrorText.h"
#include "core/LimitTimer.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"

#include <QCoro/QCoroSignal>
#include <QTcpSocket>
#include <QTimer>

namespace {
const char* const kLinkDropped = "连接已断开";
const char* const kClosedAtOnce = "连接建立后立即断开，车端 DealerService 可能未运行";

QString networkText(qint64 type) {
    switch (type) {
    case 1: return QStringLiteral("WiFi");
    case 2: return QStringLiteral("4G");
    case 3: return QStringLiteral("WiFi+4G");
    default: return QStringLiteral("无网络");
    }
}
} // namespace

// A one-shot completion that a coroutine can await as a plain signal.
class DealerSignal : public QObject {
    Q_OBJECT
public:
    // Kept beside the signal because a signal leaves no trace: whoever awaits fired() after it was
    // emitted would wait forever, so callers test done first.
    bool done = false;
    QString failure; // of a connect attempt, for the callers that joined it
    void fire() {
        if (done) return;
        done = true;
        emit fired();
    }
signals:
    void fired();
};

// The outcome of one command, shared by the waiting coroutine and the map. The first of reply,
// link drop and time limit wins; complete() and fail() ignore what comes later.
struct DealerClient::Pending {
    DealerSignal signal;
    std::optional<DealerResponse> response;
    std::optional<QString> error;
    bool timedOut = false;
    bool completed() const { return signal.done; }
    void complete(DealerResponse r) {
        if (completed()) return;
        response = std::move(r);
        signal.fire();
    }
    void fail(QString e, bool timeout = false) {
        if (completed()) return;
        error = std::move(e);
        timedOut = timeout;
        signal.fire();
    }
};

DealerClient::DealerClient(QObject* parent) : DealerClient(Options{}, parent) {}

DealerClient::DealerClient(Options options, QObject* parent) : QObject(parent), _options(std::move(options)) {}

DealerClient::~DealerClient() {
    if (_socket) {
        QObject::disconnect(_socket, nullptr, this, nullptr);
        _socket->abort();
        delete _socket.data();
    }
    _connected = false;
    for (auto& [seq, p] : std::exchange(_pending, {})) p->fail(QString::fromUtf8(kLinkDropped));
}

DealerClient& DealerClient::instance() {
    return ProviderScope::current().obtain<DealerClient>(QStringLiteral("dealerClient"));
}

bool DealerClient::isConnected() const { return _socket && _connected; }

QCoro::Task<void> DealerClient::connect() {
    if (isConnected()) co_return;
    QPointer<DealerClient> self(this);
    if (_connecting) {
        // A connect is under way: share its outcome instead of opening a second socket.
        auto attempt = _connecting;
        if (!attempt->done) co_await qCoro(attempt.get(), &DealerSignal::fired);
        if (!self || !isConnected())
            throw DealerError(attempt->failure.isEmpty() ? kClosedAtOnce : attempt->failure.toStdString());
        co_return;
    }
    auto attempt = std::make_shared<DealerSignal>();
    _connecting = attempt;
    // Runs on each way out, thrown errors included, so that joined callers wake and a later
    // connect() can start afresh.
    struct Clear {
        QPointer<DealerClient> self;
        std::shared_ptr<DealerSignal> attempt;
        ~Clear() {
            if (self && self->_connecting == attempt) self->_connecting.reset();
            attempt->fire();
        }
    } clear{self, attempt};

    SimpleLogger::info(QStringLiteral("[Dealer] 连接 %1:%2 ...").arg(_options.host).arg(_options.port));
    auto* socket = new QTcpSocket(this);
    DealerSignal settled;
    QObject::connect(socket, &QTcpSocket::connected, &settled, &DealerSignal::fire);
    QObject::connect(socket, &QTcpSocket::errorOccurred, &settled, &DealerSignal::fire);
    socket->connectToHost(_options.host, _options.port);
    if (!settled.done) co_await qCoro(&settled, &DealerSignal::fired);
    // The socket is a child of the client and was deleted with it, so it must not be touched here.
    if (!self) co_return;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const QString error = socket->errorString();
        socket->abort();
        socket->deleteLater();
        attempt->failure = error;
        throw DealerError(error.toStdString());
    }
    QObject::disconnect(socket, nullptr, &settled, nullptr);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    // Set before the handlers below are attached, because they ignore a socket that is not
    // _socket. An emptied buffer keeps half a frame of an earlier link from being read as the
    // start of this one.
    _socket = socket;
    _connected = true;
    _buffer.clear();
    QObject::connect(socket, &QTcpSocket::readyRead, this, &DealerClient::onReadyRead);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // A peer that closes is reported by disconnected below.
        if (error == QAbstractSocket::RemoteHostClosedError || socket != _socket) return;
        SimpleLogger::error(QStringLiteral("[Dealer] Socket 错误"), socket->errorString());
        disconnect();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket != _socket) return;
        SimpleLogger::warn(QStringLiteral("[Dealer] 服务端关闭连接"));
        disconnect();
    });
    // Data may already be waiting (a push right after accept).
    if (socket->bytesAvailable() > 0) QTimer::singleShot(0, socket, [this] { onReadyRead(); });

    // A link that dropped and was replaced during the delay would pass isConnected(); the changed
    // generation gives it away.
    const quint64 generation = _generation;
    co_await sleepUnlessStopped(_options.settleDelay, {});
    if (!self) co_return;
    if (!isConnected() || _generation != generation || _socket != socket)
        throw DealerError(kClosedAtOnce);
    emit connectionStream(true);
    SimpleLogger::info(QStringLiteral("[Dealer] 连接成功"));
}

QCoro::Task<DealerResponse> DealerClient::request(QString cmd, Json data, std::optional<std::chrono::milliseconds> timeout) {
    if (!isConnected()) throw DealerError("未连接到设备");
    // Numbers begin at 1, as classify() takes only a seq above 0 for a reply, and run on across
    // links, so a number is not reused after a reconnect.
    const qint64 seq = ++_sequence;
    auto pending = std::make_shared<Pending>();
    _pending[seq] = pending;

    Json command = Json::object();
    command["cmd"] = cmd.toStdString();
    command["seq"] = seq;
    command["data"] = data.is_null() ? Json::object() : std::move(data);
    const QByteArray payload = json::dump(command);

    SimpleLogger::info(QStringLiteral("[Dealer] >> ") + cmd + " (seq=" + QString::number(seq) + ")");
    SimpleLogger::debug(QStringLiteral("[Dealer] 请求: ") + dealermessage::maskedText(command));

    // Header and payload in one write, so no other frame can come between.
    const QByteArray frame = dealerframe::encode(payload);
    if (_socket->write(frame) != frame.size()) {
        const QString error = _socket->errorString();
        _pending.erase(seq);
        SimpleLogger::error(QStringLiteral("[Dealer] 发送失败"), error);
        throw DealerError(error.toStdString());
    }
    _socket->flush();

    LimitTimer timer;
    // The timer lives in this coroutine's frame and ends with it; if it expires after a reply,
    // fail() finds the command completed and changes nothing.
    QObject::connect(&timer, &LimitTimer::expired, &pending->signal, [pending] { pending->fail({}, true); });
    timer.start(timeout.value_or(_options.defaultTimeout));
    QPointer<DealerClient> self(this);
    if (!pending->completed()) co_await qCoro(&pending->signal, &DealerSignal::fired);

    // Read from pending, which this coroutine co-owns, not from the map: route() or disconnect()
    // has taken the entry out by now, and the client itself may be gone.
    if (pending->response) co_return DealerResponse(*pending->response);
    if (pending->timedOut) {
        if (self) {
            // With the entry removed, a reply that arrives after the limit finds no one waiting
            // and route() drops it.
            const auto it = _pending.find(seq);
            if (it != _pending.end() && it->second == pending) _pending.erase(it);
        }
        throw DealerTimeoutError(("命令 " + cmd + " 响应超时").toStdString());
    }
    throw DealerError(pending->error.value_or(QString::fromUtf8(kLinkDropped)).toStdString());
}

void DealerClient::disconnect() {
    if (!_connected && !_socket) return;
    // State is cleared before anyone is told, so that code woken by fail() or connectionStream
    // already finds the client disconnected.
    _connected = false;
    ++_generation;
    if (QTcpSocket* socket = _socket.data()) {
        _socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // deleteLater() because this may run inside one of the socket's own signal handlers.
        socket->deleteLater();
    }
    _buffer.clear();
    _latestStatus.reset();
    // The map is emptied before the loop, so a woken caller that sends again cannot change the map
    // being walked.
    for (auto& [seq, p] : std::exchange(_pending, {})) p->fail(QString::fromUtf8(kLinkDropped));
    emit connectionStream(false);
    SimpleLogger::info(QStringLiteral("[Dealer] 已断开"));
}

void DealerClient::onReadyRead() {
    if (!_socket) return;
    onBytes(_socket->readAll());
}

void DealerClient::onBytes(const QByteArray& bytes) {
    const quint64 generation = _generation;
    _buffer.append(bytes);
    QByteArray payload;
    quint32 length = 0;
    for (;;) {
        const auto status = _buffer.next(payload, length);
        if (status == DealerFrameBuffer::Status::NeedMore) return;
        if (status == DealerFrameBuffer::Status::BadLength) {
            // After a bad length nothing shows where the next frame begins, so the link cannot go
            // on.
            SimpleLogger::error(QStringLiteral("[Dealer] 非法长度头: ") + QString::number(length) + "，断开连接");
            disconnect();
            // disconnect() returns early when there is no socket, as can happen with
            // receiveForTest(), and would leave the bad bytes in place.
            _buffer.clear();
            return;
        }
        // The frame is already cut from the buffer, so an unreadable message is logged and the
        // next one is still handled.
        try {
            route(payload);
        } catch (const std::exception& e) {
            SimpleLogger::error(QStringLiteral("[Dealer] 解析消息失败"), errortext::what(e));
        }
        // A listener may have dropped the link meanwhile; its bytes are gone with it.
        if (_generation != generation) return;
    }
}

void DealerClient::route(const QByteArray& payload) {
    DealerMessage m = dealermessage::classify(payload);
    if (m.kind == DealerMessage::Kind::Reply) {
        const auto it = _pending.find(*m.seq);
        if (it == _pending.end()) return;
        std::shared_ptr<Pending> pending = it->second;
        _pending.erase(it);
        if (pending->completed()) return;
        const Json& code = m.object["code"];
        const QString codeText =
            code.is_string() ? QString::fromStdString(code.get<std::string>()) : QString::fromStdString(json::dump(code).toStdString());
        SimpleLogger::info(QStringLiteral("[Dealer] << ") + m.cmd.value_or(QString()) + " (seq=" + QString::number(*m.seq) +
                           ", code=" + codeText + ")");
        SimpleLogger::debug(QStringLiteral("[Dealer] 响应: ") + dealermessage::maskedText(m.object));
        pending->complete(DealerResponse::fromJson(m.object));
        return;
    }
    if (m.kind == DealerMessage::Kind::Status) {
        const auto data = m.object.find("data");
        // Parsed before anything is stored: a status with a mistyped value throws and leaves the
        // previous one in _latestStatus. Missing data counts as an empty object and gives the
        // default values.
        const VehicleStatus status = VehicleStatus::fromJson(data == m.object.end() ? Json::object() : *data);
        SimpleLogger::debug(QStringLiteral("[Dealer] notify_status: 电量=") + QString::number(status.battery) + "% 速度=" +
                            QString::number(status.speed, 'f', 1) + "m/s 网络=" + networkText(status.networkType));
        _latestStatus = status;
        emit statusStream(status);
        return;
    }
    SimpleLogger::debug(QStringLiteral("[Dealer] 收到未处理消息: ") + dealermessage::maskedText(m.object));
}

#include "DealerClient.moc"
