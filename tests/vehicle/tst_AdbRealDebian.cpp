#include "vehicle/AdbClient.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;

// The parser against the real Debian adb: with no device attached the list is
// empty and nothing fails. Its server runs on a private port and is killed at
// the end, so no adb server is left behind and none of the user's is touched.
// It runs only when asked for (DRAVENLY_REAL_ADB=1), never in the default
// run: on a PC with a vehicle plugged, the machine's adb server would open the
// vehicle's USB interface beside the tool's own.
namespace {
bool serverAnswers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}
} // namespace

class TestAdbRealDebian : public QObject {
    Q_OBJECT
private slots:
    void emptyListFromRealAdb() {
        if (qEnvironmentVariable("DRAVENLY_REAL_ADB") != QLatin1String("1"))
            QSKIP("starts the machine's adb: only with DRAVENLY_REAL_ADB=1");
        const QString adbPath = QStringLiteral("/usr/bin/adb");
        if (!QFileInfo(adbPath).isExecutable()) QSKIP("Debian's adb is not installed");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 serverPort = probe.serverPort();
        const QByteArray port = QByteArray::number(serverPort);
        probe.close();
        qputenv("ANDROID_ADB_SERVER_PORT", port);

        AdbClient::Options o;
        o.adbPath = adbPath;
        // The first call starts the server; on a loaded machine that can take
        // longer than 10 s, and a call given up before the server listens
        // would leave it running after the kill below.
        o.runTimeout = 60s;
        AdbClient adb(o);
        // The command itself succeeds (an empty list could also mean a failure).
        const QStringList listArgs{"devices", "-l"};
        const std::optional<QString> raw = QCoro::waitFor(adb.run(listArgs));
        const QList<AdbDevice> devices = QCoro::waitFor(adb.listDevices());
        const QStringList killArgs{"kill-server"};
        const ProcessResult killed = QCoro::waitFor(process::run(adbPath, killArgs, 10s));
        QVERIFY(!killed.timedOut);
        QTRY_VERIFY_WITH_TIMEOUT(!serverAnswers(serverPort), 20000);
        QVERIFY2(raw && raw->startsWith("List of devices attached"), qPrintable(raw.value_or("(none)")));
        for (const AdbDevice& d : devices) qWarning("unexpected device %s", qPrintable(d.toString()));
        QVERIFY(devices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAdbRealDebian)
#include "tst_AdbRealDebian.moc"
