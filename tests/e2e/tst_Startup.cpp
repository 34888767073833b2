// Runs the real program without a stored session and reads its start-up from
// its own log lines.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A credential service that takes every call and never answers it, as a
// locked keyring does while its unlock prompt waits.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++calls;
        return true;
    }
    int calls = 0;
};

QProcessEnvironment toolEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("DBUS_SESSION_BUS_ADDRESS", "");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DRAVENLY_EXIT_AFTER_LOGIN_FRAME", "1");
    return env;
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void startsInOrderAndEndsOnLogin() {
        QTemporaryDir home;
        const QProcessEnvironment env = toolEnvironment(home.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/dravenly", {});
        QVERIFY(p.waitForStarted(10000));
        QVERIFY(p.waitForFinished(90000));
        const QString out = QString::fromUtf8(p.readAll());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, qPrintable(out));

        const QStringList inOrder{
            "Dravenly 正在启动...",
            "[Auth] 无存储 token，重置为正式环境",
            "[Router] redirect: status=AuthStatus.unknown, matchedLocation=/",
            "[Router] authProvider 状态变化: AuthStatus.unknown -> AuthStatus.loggedOut",
            "[Router] redirect: status=AuthStatus.loggedOut, matchedLocation=/",
            "[Router] 未登录且不在登录页，重定向到 /login",
            "[Router] redirect: status=AuthStatus.loggedOut, matchedLocation=/login",
        };
        qsizetype at = 0;
        for (const QString& line : inOrder) {
            const qsizetype found = out.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing in order: " + line + "\n" + out));
            at = found + line.size();
        }
        QVERIFY(!QDir(home.path() + "/data/Dravenly/dealer_app_logs").entryList({"*.log"}).isEmpty());
        // The event queue box sits directly in the documents folder.
        QVERIFY(QFile::exists(home.path() + "/Documents/event_tracking_queue.sqlite"));
    }

    // A keyring that answers nothing: the first window does not wait it out.
    void aSilentKeyringDoesNotHoldTheFirstWindowBack() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY(bus.canReadLine());
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        SilentService silent;
        QDBusConnection fake = QDBusConnection::connectToBus(address, "silent-keychain");
        QVERIFY(fake.isConnected());
        for (const char* name : {"org.kde.kwalletd5", "org.kde.kwalletd6", "org.freedesktop.secrets"})
            QVERIFY(fake.registerService(name));
        QVERIFY(fake.registerVirtualObject("/", &silent, QDBusConnection::SubPath));

        QTemporaryDir home;
        QProcessEnvironment env = toolEnvironment(home.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/dravenly", {});
        QVERIFY(p.waitForStarted(10000));
        qint64 firstFrame = -1;
        QString out;
        QVERIFY(QTest::qWaitFor([&] {
            out += QString::fromUtf8(p.readAll());
            if (firstFrame < 0 && out.contains("first frame")) firstFrame = t.elapsed();
            return p.state() == QProcess::NotRunning;
        }, 30000));
        out += QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() == 0, qPrintable(out));
        // Asked once: the start's second read did not reach the service.
        QCOMPARE(silent.calls, 1);
        QVERIFY2(out.contains("[Auth] 系统凭据存储未及时响应，本次启动不恢复会话"), qPrintable(out));
        // This service holds the tool's event loop for a while inside the
        // keychain library itself; still far below one keychain limit (5 s).
        QVERIFY2(firstFrame >= 0 && firstFrame < 2500, qPrintable(QString::number(firstFrame) + "\n" + out));

        fake.unregisterObject("/");
        QDBusConnection::disconnectFromBus("silent-keychain");
        bus.kill();
        bus.waitForFinished();
    }
};

QTEST_MAIN(TestStartup)
#include "tst_Startup.moc"
