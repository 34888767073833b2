#include "app/SingleInstance.h"

#include "core/LimitTimer.h"
#include "core/SimpleLogger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroSignal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr QByteArrayView kAsk = "show\n";
constexpr QByteArrayView kAnswer = "ok\n";
constexpr qsizetype kMaxRequest = 64;

// A Unix socket path must fit sun_path (108 bytes with its terminator).
QString serverNameFor(const QString& folder) {
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
#ifdef Q_OS_WIN
    return QStringLiteral("dravenly-") + QString::fromLatin1(hash);
#else
    const QString inFolder = folder + QStringLiteral("/dravenly.sock");
    if (QFile::encodeName(inFolder).size() < 100) return inFolder;
    // The runtime folder is the user's own (Qt checks its owner and mode).
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/dravenly-") +
           QString::fromLatin1(hash) + QStringLiteral(".sock");
#endif
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), _folder(std::move(folder)), _lockPath(_folder + QStringLiteral("/dravenly.lock")),
      _serverName(serverNameFor(_folder)) {}

SingleInstance::~SingleInstance() {
    if (_server) _server->close();
}

SingleInstance::Outcome SingleInstance::acquire() {
    if (_folder.isEmpty() || !QDir().mkpath(_folder)) {
        _problem = QStringLiteral("cannot create ") + _folder;
        return Outcome::unguarded;
    }
    _lock = std::make_unique<QLockFile>(_lockPath);
    // Held for the whole run: by age alone a live tool's lock would count as
    // stale; only a holder that is gone makes it so.
    _lock->setStaleLockTime(0);
    if (_lock->tryLock(0)) return Outcome::first;
    switch (_lock->error()) {
    case QLockFile::LockFailedError: return Outcome::alreadyRunning;
    case QLockFile::PermissionError: _problem = QStringLiteral("no permission to write ") + _lockPath; break;
    default: _problem = QStringLiteral("cannot write ") + _lockPath; break;
    }
    _lock.reset();
    return Outcome::unguarded;
}

bool SingleInstance::listen() {
    // We hold the lock: a socket file still there is a killed tool's.
    QLocalServer::removeServer(_serverName);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_serverName)) {
        SimpleLogger::warn(QStringLiteral("[App] 无法监听单实例唤起请求: ") + _server->errorString());
        delete _server;
        return false;
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = _server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            // A peer that says nothing useful is not kept waiting for.
            QTimer::singleShot(5000, Qt::PreciseTimer, s, [s] { s->abort(); });
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                const QByteArray got = s->peek(kMaxRequest);
                if (got.startsWith(kAsk)) {
                    s->readAll();
                    s->write(kAnswer.data(), kAnswer.size());
                    s->flush();
                    s->disconnectFromServer();
                    emit showRequested();
                } else if (got.size() >= kAsk.size() || !QByteArrayView(kAsk).startsWith(got)) {
                    s->abort();
                }
            });
        }
    });
    return true;
}

QCoro::Task<bool> SingleInstance::askFirstToShow(std::chrono::milliseconds limit) {
#ifdef Q_OS_WIN
    // Windows lets the running tool take the foreground only when we allow it.
    ::AllowSetForegroundWindow(ASFW_ANY);
#endif
    LimitTimer timer; // before the socket, which goes first
    QByteArray reply;
    QLocalSocket socket;
    bool answered = false;
    connect(&socket, &QLocalSocket::connected, &socket, [&socket] { socket.write(kAsk.data(), kAsk.size()); });
    connect(&socket, &QLocalSocket::readyRead, &socket, [&] {
        reply += socket.read(kMaxRequest);
        if (reply.startsWith(kAnswer)) {
            answered = true;
            timer.expireSoon();
        } else if (reply.size() >= kAnswer.size()) {
            timer.expireSoon();
        }
    });
    connect(&socket, &QLocalSocket::errorOccurred, &socket, [&timer] { timer.expireSoon(); });
    timer.start(limit);
    socket.connectToServer(_serverName);
    co_await qCoro(&timer, &LimitTimer::expired);
    socket.disconnect();
    socket.abort();
    co_return answered;
}
