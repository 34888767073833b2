#include "vehicle/AdbClient.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;

// The parser against the real Debian adb: with no device attached the list is
// empty and nothing fails. Its server runs on a private port and is killed at
// the end, so no adb server is left behind and none of the user's is touched.
class TestAdbRealDebian : public QObject {
    Q_OBJECT
private slots:
    void emptyListFromRealAdb() {
        const QString adbPath = QStringLiteral("/usr/bin/adb");
        if (!QFileInfo(adbPath).isExecutable()) QSKIP("Debian's adb is not installed");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QByteArray port = QByteArray::number(probe.serverPort());
        probe.close();
        qputenv("ANDROID_ADB_SERVER_PORT", port);

        AdbClient::Options o;
        o.adbPath = adbPath;
        AdbClient adb(o);
        const QList<AdbDevice> devices = QCoro::waitFor(adb.listDevices());
        const QStringList killArgs{"kill-server"};
        const ProcessResult killed = QCoro::waitFor(process::run(adbPath, killArgs, 10s));
        QVERIFY(!killed.timedOut);
        for (const AdbDevice& d : devices) qWarning("unexpected device %s", qPrintable(d.toString()));
        QVERIFY(devices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAdbRealDebian)
#include "tst_AdbRealDebian.moc"
