// Runs the real program and reads its start-up from its own log lines: the
// usual start, a keyring that never answers, a start whose folders cannot be
// written, the part files a killed download left, and two starts on one
// profile.
#include "SilentKeyring.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString buildDir() { return qEnvironmentVariable("DRAVENLY_BUILD_DIR"); }

// A profile of its own below home; the adb stand-in and a vehicle that is
// not there, whatever the environment says.
QProcessEnvironment profileAt(const QString& home, const QString& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("DBUS_SESSION_BUS_ADDRESS", "");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DRAVENLY_ADB", buildDir() + "/tools/sim/vehicle/adb");
    env.insert("DRAVENLY_SIM_VEHICLE", runtime + "/no-vehicle.sock");
    env.remove("DRAVENLY_EXIT_AFTER_LOGIN_FRAME");
    return env;
}

void start(QProcess& p, QProcessEnvironment env, bool exitAfterLoginFrame) {
    if (exitAfterLoginFrame) env.insert("DRAVENLY_EXIT_AFTER_LOGIN_FRAME", "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(buildDir() + "/dravenly", {});
}

// Runs the program to its login frame; its output.
QString runToLoginFrame(const QProcessEnvironment& env) {
    QProcess p;
    start(p, env, true);
    if (!p.waitForStarted(10000)) return QStringLiteral("<not started>");
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished(5000);
        return QStringLiteral("<did not end>") + QString::fromUtf8(p.readAll());
    }
    const QString out = QString::fromUtf8(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<exit %1>").arg(p.exitCode()) + out;
    return out;
}

bool inOrder(const QString& out, const QStringList& lines) {
    qsizetype at = 0;
    for (const QString& line : lines) {
        const qsizetype found = out.indexOf(line, at);
        if (found < 0) {
            qWarning("missing in order: %s", qPrintable(line));
            return false;
        }
        at = found + line.size();
    }
    return true;
}

void makeFile(const QString& path, const QByteArray& bytes = "x") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void startsInOrderAndEndsOnLogin() {
        QTemporaryDir home;
        const QString out = runToLoginFrame(profileAt(home.path(), home.path()));
        QVERIFY2(out.contains("first frame"), qPrintable(out));
        QVERIFY2(inOrder(out,
                         {
                             "Dravenly 正在启动...",
                             // The first frame comes before the credential store is asked.
                             "[Router] redirect: status=AuthStatus.unknown, matchedLocation=/",
                             "[Auth] 无存储 token，重置为正式环境",
                             "[Router] authProvider 状态变化: AuthStatus.unknown -> AuthStatus.loggedOut",
                             "[Router] redirect: status=AuthStatus.loggedOut, matchedLocation=/",
                             "[Router] 未登录且不在登录页，重定向到 /login",
                             "[Router] redirect: status=AuthStatus.loggedOut, matchedLocation=/login",
                         }),
                 qPrintable(out));
        QVERIFY(!QDir(home.path() + "/data/Dravenly/dealer_app_logs").entryList({"*.log"}).isEmpty());
        // The event queue box sits directly in the documents folder.
        QVERIFY(QFile::exists(home.path() + "/Documents/event_tracking_queue.sqlite"));
        QVERIFY(!out.contains("[App] 启动提示"));
    }

    // A keyring that answers nothing: the first window does not wait it out.
    void aSilentKeyringDoesNotHoldTheFirstWindowBack() {
        if (!SilentKeyring::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        SilentKeyring silent;
        QVERIFY(silent.start());
        const QString address = silent.address();

        QTemporaryDir home;
        QProcessEnvironment env = profileAt(home.path(), home.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        QProcess p;
        QElapsedTimer t;
        t.start();
        start(p, env, true);
        QVERIFY(p.waitForStarted(10000));
        qint64 firstWindow = -1;
        qint64 firstFrame = -1;
        QString out;
        QVERIFY(QTest::qWaitFor([&] {
            out += QString::fromUtf8(p.readAll());
            if (firstWindow < 0 && out.contains("first window")) firstWindow = t.elapsed();
            if (firstFrame < 0 && out.contains("first frame")) firstFrame = t.elapsed();
            return p.state() == QProcess::NotRunning;
        }, 30000));
        out += QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() == 0, qPrintable(out));
        // The store was asked and kept the start waiting its budget.
        QVERIFY2(out.contains("[Auth] 系统凭据存储未及时响应，本次启动不恢复会话"), qPrintable(out));
        // Asked once: the start's second read did not reach the service. The
        // call may reach the service only after the tool has ended, or never:
        // the keychain library sends it from a thread of its own, which a
        // loaded machine may not have run before the tool ended at its frame.
        const bool arrived = QTest::qWaitFor([&] { return silent.calls() > 0; }, 5000);
        QVERIFY2(arrived ? silent.calls() == 1 : silent.calls() <= 1, qPrintable(QString::number(silent.calls())));
        // The window itself is drawn before the store is first asked.
        QVERIFY2(firstWindow >= 0 && out.indexOf("first window") < out.indexOf("[Auth] 系统凭据存储未及时响应"),
                 qPrintable(out));
        // The login frame does not wait out the store's own limit (5 s),
        // however slow the machine: had it waited, the store would have said
        // so before the frame.
        const qsizetype frameAt = out.indexOf("first frame");
        const qsizetype storeGaveUpAt = out.indexOf("[SecretStore] 系统凭据存储无响应");
        QVERIFY2(frameAt >= 0 && (storeGaveUpAt < 0 || storeGaveUpAt > frameAt), qPrintable(out));
        // This service holds the tool's event loop for a while inside the
        // keychain library itself; from the window to the frame that stays
        // below the store's limit. Counted from the window, not from the
        // start: loading the program is not the store's doing.
        const QString times = QStringLiteral("window at %1 ms, frame at %2 ms").arg(firstWindow).arg(firstFrame);
        QVERIFY2(firstFrame >= firstWindow && firstFrame - firstWindow < 5000, qPrintable(times + "\n" + out));
    }

    // A part the tool can do without that cannot be written: the window opens
    // and says so.
    void opensWithoutWhatItCannotWrite_data() {
        QTest::addColumn<bool>("readOnlyHome");
        QTest::newRow("documents folder cannot be written") << false;
        QTest::newRow("read-only home") << true;
    }
    void opensWithoutWhatItCannotWrite() {
        QFETCH(bool, readOnlyHome);
        QTemporaryDir root;
        // Nothing can be made below a regular file, whoever runs the test.
        QString home = root.path() + "/home";
        if (readOnlyHome) {
            makeFile(root.path() + "/blocked");
            home = root.path() + "/blocked/home";
        } else {
            QVERIFY(QDir().mkpath(home));
            makeFile(home + "/Documents");
        }
        const QString out = runToLoginFrame(profileAt(home, root.path()));
        QVERIFY2(out.contains("first frame"), qPrintable(out));
        const QString documents = home + "/Documents";
        QVERIFY2(inOrder(out,
                         {
                             "Dravenly 正在启动...",
                             "[ERROR] [埋点] 事件队列无法打开，本次运行的事件仅保存在内存中 folder=" + documents,
                             "[App] 启动提示: ",
                             "[Router] redirect: status=AuthStatus.loggedOut, matchedLocation=/login",
                         }),
                 qPrintable(out));
        const qsizetype at = out.indexOf("[App] 启动提示: ");
        const QString notice = out.mid(at, out.indexOf('\n', at) - at);
        QVERIFY2(notice.contains(documents), qPrintable(notice));
        QCOMPARE(notice.contains(home + "/data/Dravenly/dealer_app_logs"), readOnlyHome);
        QCOMPARE(out.contains("❌ SimpleLogger init failed: "), readOnlyHome);
        QCOMPARE(out.contains("[App] 日志文件不可用，本次运行仅输出到控制台 folder=" + home + "/data/Dravenly"), readOnlyHome);
        QVERIFY(!out.contains("启动失败"));
    }

    // A download killed mid-way leaves its part, a log upload closed while
    // packing its working folder: the next start removes both.
    void nextStartRemovesCutOffParts() {
        QTemporaryDir home;
        const QString store = home.path() + "/data/Dravenly/.zuv_ota";
        QVERIFY(QDir().mkpath(store));
        makeFile(store + "/KT-V-Q07E_V1.8.2.ABC_update_1767225600000.zip.part", QByteArray(4096, 'p'));
        makeFile(store + "/KT-V-Q07E_V1.8.1.AAA_update_1767225500000.zip", "a package");
        const QString packing = home.path() + "/cache/Dravenly/tmp/dravenly_pclogs_Qr5St6";
        QVERIFY(QDir().mkpath(packing));
        QVERIFY(QFile::setPermissions(home.path() + "/cache/Dravenly/tmp",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        makeFile(packing + "/trimmed_1767225600000000_2026-01-01.log", QByteArray(4096, 'l'));
        makeFile(packing + "/dealer_logs_1767225600000.zip", QByteArray(4096, 'z'));
        const QString out = runToLoginFrame(profileAt(home.path(), home.path()));
        QVERIFY2(out.contains("first frame"), qPrintable(out));
        QCOMPARE(QDir(store).entryList(QDir::Files), QStringList{"KT-V-Q07E_V1.8.1.AAA_update_1767225500000.zip"});
        QVERIFY(out.contains("[OtaStorage] 已删除未完成下载的临时文件: KT-V-Q07E_V1.8.2.ABC_update_1767225600000.zip.part"));
        QVERIFY2(!QFileInfo::exists(packing), qPrintable(out));
        QVERIFY(out.contains("[LogReport] 已删除上次未清理的日志打包目录: dravenly_pclogs_Qr5St6"));
    }

    // One tool per profile: a second start brings the first forward and ends
    // before it touches the queue; a lock left by a killed tool is taken over.
    void secondStartOnOneProfile() {
        QTemporaryDir home;
        const QProcessEnvironment env = profileAt(home.path(), home.path());
        QProcess first;
        start(first, env, false);
        QVERIFY(first.waitForStarted(10000));
        QString firstOut;
        const auto readFirst = [&] {
            firstOut += QString::fromUtf8(first.readAll());
            return firstOut;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readFirst().contains("matchedLocation=/login"), 90000);

        QProcess second;
        start(second, env, false);
        QVERIFY(second.waitForStarted(10000));
        QVERIFY(second.waitForFinished(30000));
        const QString secondOut = QString::fromUtf8(second.readAll());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, qPrintable(secondOut));
        QVERIFY2(secondOut.contains("[App] Dravenly 已在运行，请求已打开的窗口前置后退出"), qPrintable(secondOut));
        // It ended before the queue, the session and the window.
        QVERIFY2(!secondOut.contains("[埋点]") && !secondOut.contains("[Auth]") && !secondOut.contains("[Router]"),
                 qPrintable(secondOut));
        QTRY_VERIFY_WITH_TIMEOUT(readFirst().contains("[App] 再次启动请求，已将窗口前置"), 10000);
        QVERIFY(first.state() == QProcess::Running);

        // Killed: its lock stays behind, and the next start takes it over.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::exists(home.path() + "/data/Dravenly/dravenly.lock"));
        const QString third = runToLoginFrame(env);
        QVERIFY2(third.contains("first frame"), qPrintable(third));
        QVERIFY(!third.contains("已在运行"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_Startup.moc"
