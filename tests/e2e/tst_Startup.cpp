// Runs the real program without a stored session and reads its start-up from
// its own log lines.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void startsInOrderAndEndsOnLogin() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DRAVENLY_EXIT_AFTER_LOGIN_FRAME", "1");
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
};

QTEST_MAIN(TestStartup)
#include "tst_Startup.moc"
