// port_watch DIR OURS PORT...: listens on 127.0.0.1 at each port and writes
// a line for every connection that arrives (the port, the process that
// connected, the first bytes it sent), then closes it: to
// DIR/connections.log when the process's program lies under OURS (the build
// whose tests are watched) or cannot be named (it may be ours), else to
// DIR/others.log (another build's tests or a demo on the same machine).
// DIR/status lists which ports are watched, which another port watch watches
// (the suite of another build on the same machine: its logs name every
// caller, and the check reads them), and which another program holds. A port
// it could not take is tried again every 200 ms. Runs until it is ended.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace {

constexpr const char* kListening = "0A";

QByteArray portSuffix(quint16 port) { return ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0'); }

// The inode of a live socket in /proc/net/tcp with this local port (and this
// remote port, or in this state, when given), or empty. A closed socket of
// an earlier connection on the same port has inode 0 and is passed over.
QByteArray inodeOfLocalPort(quint16 port, const char* state = nullptr, quint16 remotePort = 0) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return {};
    const QByteArray local = portSuffix(port);
    const QByteArray remote = remotePort ? portSuffix(remotePort) : QByteArray();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 9 && f[1].endsWith(local) && (remote.isEmpty() || f[2].endsWith(remote)) &&
            (!state || f[3] == state) && f[9] != "0")
            return f[9];
    }
    return {};
}

struct Peer {
    QString text = QStringLiteral("a process that could not be named"); // else "name (pid) program"
    QString program;
    QStringList arguments;
    bool named = false;
};

QString linkTarget(const QString& path) {
    char target[4096] = {};
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return n > 0 ? QString::fromLocal8Bit(target, int(n)) : QString();
}

// The process that holds the socket with this inode.
Peer processOfInode(const QByteArray& inode) {
    if (inode.isEmpty() || inode == "0") return {};
    const QString link = QStringLiteral("socket:[") + QString::fromLatin1(inode) + QLatin1Char(']');
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toInt() <= 0) continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (linkTarget(fds.filePath(fd)) != link) continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            Peer p;
            p.program = linkTarget(proc.filePath(pid + QStringLiteral("/exe")));
            p.text = name + QStringLiteral(" (") + pid + QStringLiteral(") ") + p.program;
            p.named = !p.program.isEmpty();
            QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
            if (cmdline.open(QIODevice::ReadOnly))
                for (const QByteArray& a : cmdline.readAll().split('\0')) p.arguments << QString::fromLocal8Bit(a);
            return p;
        }
    }
    return {};
}

// The process at the other end of a loopback connection to a watched port.
Peer processOf(quint16 peerPort, quint16 watchedPort) {
    return processOfInode(inodeOfLocalPort(peerPort, nullptr, watchedPort));
}

// The folder of the port watch that listens on the port, or empty when the
// holder is another kind of program (or cannot be named).
QString watchHolding(quint16 port) {
    const Peer holder = processOfInode(inodeOfLocalPort(port, kListening));
    if (!holder.named || QFileInfo(holder.program).fileName() != QLatin1String("port_watch") || holder.arguments.size() < 2)
        return {};
    const QString dir = holder.arguments[1];
    return QFileInfo(dir).isAbsolute() && QFileInfo(dir).isDir() ? dir : QString();
}

QString printable(const QByteArray& bytes) {
    QString out;
    for (const char c : bytes.left(160)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7f) ? QString(QChar(c)) : QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

void appendLine(const QString& path, const QString& line) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        qWarning("usage: port_watch DIR OURS PORT...");
        return 2;
    }
    const QDir dir(args[0]);
    const QString ours = args[1];
    QMap<quint16, QString> status;
    const auto writeStatus = [&status, dir] {
        QSaveFile out(dir.filePath(QStringLiteral("status")));
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write((QStringList(status.values()).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        return out.commit();
    };
    for (const QString& portText : args.mid(2)) {
        const quint16 port = quint16(portText.toUInt());
        auto* server = new QTcpServer(&app);
        QObject::connect(server, &QTcpServer::newConnection, server, [server, port, dir, ours] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                // Named and written at once, while the other end still holds
                // its socket and before the watch may be ended.
                const Peer peer = processOf(s->peerPort(), port);
                const bool counted = !peer.named || peer.program.startsWith(ours);
                const QString record =
                    dir.filePath(counted ? QStringLiteral("connections.log") : QStringLiteral("others.log"));
                appendLine(record, QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral(" port ") +
                                       QString::number(port) + QStringLiteral(" from ") + peer.text);
                QTimer::singleShot(300, s, [s, record] {
                    appendLine(record, QStringLiteral("    first bytes: ") + printable(s->readAll()));
                    s->abort();
                    s->deleteLater();
                });
            }
        });
        // Taken as soon as it is free: the other watch's suite may end
        // before this one, and a demo must not get the port meanwhile.
        // Every state a port was in stays on record, for the check:
        // DIR/borrowed lists the other watches whose logs count, and
        // DIR/unwatched every moment a port was held by another program.
        const auto take = [server, port, dir, &status] {
            if (server->isListening()) return true;
            QString other;
            // A holder that cannot be found was ending: its files go before
            // its listening socket is closed, so the port frees a moment later.
            for (int attempt = 0; attempt < 6 && other.isEmpty(); ++attempt) {
                if (attempt > 0) QThread::msleep(20);
                if (server->listen(QHostAddress::LocalHost, port)) {
                    status[port] = QStringLiteral("watching: %1").arg(port);
                    return true;
                }
                other = watchHolding(port);
            }
            const QString line = other.isEmpty() ? QStringLiteral("held by another program, not watched: %1 (%2)")
                                                       .arg(port)
                                                       .arg(server->errorString())
                                                 : QStringLiteral("watched by another watch: %1 %2").arg(port).arg(other);
            if (status.value(port) != line) {
                if (other.isEmpty())
                    appendLine(dir.filePath(QStringLiteral("unwatched")),
                               QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + line);
                else
                    appendLine(dir.filePath(QStringLiteral("borrowed")), QString::number(port) + QLatin1Char(' ') + other);
            }
            status[port] = line;
            return false;
        };
        if (take()) continue;
        auto* retry = new QTimer(server);
        retry->setInterval(200);
        QObject::connect(retry, &QTimer::timeout, server, [retry, take, writeStatus] {
            const bool taken = take();
            if (taken) retry->stop();
            writeStatus();
        });
        retry->start();
    }
    if (!writeStatus()) return 1;
    return app.exec();
}
