// port_watch RECORD STATUS PORT...: listens on 127.0.0.1 at each port and
// writes a line to RECORD for every connection that arrives (the port, the
// process that connected when it can be found, the first bytes it sent),
// then closes it. STATUS lists which ports are watched and which another
// program holds. Runs until it is ended.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace {

// The socket inode of a local TCP port in /proc/net/tcp, or empty.
QByteArray inodeOfLocalPort(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return {};
    const QByteArray wanted = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 9 && f[1].endsWith(wanted)) return f[9];
    }
    return {};
}

// "name (pid)" of the process at the other end of a loopback connection.
QString processOf(quint16 peerPort) {
    const QByteArray inode = inodeOfLocalPort(peerPort);
    if (inode.isEmpty() || inode == "0") return QStringLiteral("unknown process");
    const QByteArray link = "socket:[" + inode + ']';
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toInt() <= 0) continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
            if (n <= 0 || QByteArray(target, int(n)) != link) continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            return name + QStringLiteral(" (") + pid + QLatin1Char(')');
        }
    }
    return QStringLiteral("unknown process");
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
        qWarning("usage: port_watch RECORD STATUS PORT...");
        return 2;
    }
    const QString record = args[0];
    QStringList status;
    for (const QString& portText : args.mid(2)) {
        const quint16 port = quint16(portText.toUInt());
        auto* server = new QTcpServer(&app);
        if (!server->listen(QHostAddress::LocalHost, port)) {
            status << QStringLiteral("held by another program, not watched: %1 (%2)").arg(port).arg(server->errorString());
            continue;
        }
        status << QStringLiteral("watching: %1").arg(port);
        QObject::connect(server, &QTcpServer::newConnection, server, [server, port, record] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                // Named and written at once, while the other end still holds
                // its socket and before the watch may be ended.
                appendLine(record, QStringLiteral("%1 port %2 from %3")
                                       .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                                       .arg(port)
                                       .arg(processOf(s->peerPort())));
                QTimer::singleShot(300, s, [s, record] {
                    appendLine(record, QStringLiteral("    first bytes: ") + printable(s->readAll()));
                    s->abort();
                    s->deleteLater();
                });
            }
        });
    }
    QSaveFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly)) return 1;
    out.write((status.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!out.commit()) return 1;
    return app.exec();
}
