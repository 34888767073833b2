/*
 * Checks the stores for secrets: the in-memory one, and the one that talks to the system keyring
 * over D-Bus. Their reads, writes and removals are coroutines that report failure as an empty or
 * false result. The keyring tests cover the two ways the service can be out of reach, no session
 * bus at all and a service that never answers; in both the caller must get its answer quickly.
 * They change the environment of the whole process, so their order matters.
 */
#include "LogCapture.h"
#include "SilentKeyring.h"
#include "core/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

class TestSecretStore : public QObject {
    Q_OBJECT
private slots:
    void memoryStore() {
        MemorySecretStore store;
        QVERIFY(store.available());
        QVERIFY(!QCoro::waitFor(store.read("auth_access_token")));
        QVERIFY(QCoro::waitFor(store.write("auth_access_token", "tok-1")));
        QCOMPARE(QCoro::waitFor(store.read("auth_access_token")), std::optional<QString>("tok-1"));
        QVERIFY(QCoro::waitFor(store.write("auth_access_token", "tok-2")));
        QCOMPARE(QCoro::waitFor(store.read("auth_access_token")), std::optional<QString>("tok-2"));
        QVERIFY(QCoro::waitFor(store.remove("auth_access_token")));
        QVERIFY(!QCoro::waitFor(store.read("auth_access_token")));
    }

    // While unavailable, every operation fails and the stored values stay as they are.
    void unavailableMemoryStore() {
        MemorySecretStore store;
        QVERIFY(QCoro::waitFor(store.write("k", "v")));
        store.setAvailable(false);
        QVERIFY(!store.available());
        QVERIFY(!QCoro::waitFor(store.write("k", "w")));
        QVERIFY(!QCoro::waitFor(store.read("k")));
        QVERIFY(!QCoro::waitFor(store.remove("k")));
        // Looks at the map directly, as read() would still refuse. "v" shows that neither the
        // write of "w" nor the removal went through.
        QCOMPARE(store.values().value("k"), QStringLiteral("v"));
    }

    void keychainWithoutSessionBusFailsFast() {
        // The address is kept and put back before the first check, because a failing QVERIFY
        // leaves the function at once and the tests after it would run without their bus.
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        KeychainSecretStore store(QStringLiteral("DravenlyTest"));
        QElapsedTimer t;
        t.start();
        const bool avail = store.available();
        const auto read = QCoro::waitFor(store.read("k"));
        const bool wrote = QCoro::waitFor(store.write("k", "secret"));
        const bool removed = QCoro::waitFor(store.remove("k"));
        const qint64 elapsed = t.elapsed();
        // An empty value means there was none before, so the variable stays unset.
        if (!saved.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        QVERIFY(!avail);
        QVERIFY(!read);
        QVERIFY(!wrote);
        QVERIFY(!removed);
        // One bound for all four operations together: without a bus there is nothing to wait for.
        QVERIFY2(elapsed < 500, qPrintable(QString::number(elapsed)));
    }

    // Must run after the test without a bus: it points this process's session bus at a private one.
    void keychainThatNeverAnswersIsCutOff() {
        if (!SilentKeyring::daemonInstalled())
            QSKIP("dbus-daemon is not installed");
        SilentKeyring silent;
        QVERIFY(silent.start());
        const QString address = silent.address();
        // Set before the store is first used, so its calls go to the private bus with the silent
        // service.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

        LogCapture log;
        KeychainSecretStore store(QStringLiteral("DravenlyTest"));
        // A short limit for the test. It bounds the first wait below, which must be at least these
        // 200 ms.
        store.setTimeLimit(std::chrono::milliseconds(200));
        // Silence is only known after a call has gone unanswered, so the store still counts as
        // available here.
        QVERIFY(store.available());
        QElapsedTimer t;
        t.start();
        QVERIFY(!QCoro::waitFor(store.write("k", "secret")));
        const qint64 firstWait = t.elapsed();
        // The call went out, though on a loaded machine it may reach the
        // service only after the store gave up on it.
        QVERIFY(QTest::qWaitFor([&] { return silent.calls() > 0; }, 5000));
        // The number of calls the service has received so far; it must be the same at the end.
        const int asked = silent.calls();
        // Far below the 25 s a D-Bus call would wait on its own.
        QVERIFY2(firstWait >= 200 && firstWait < 10000, qPrintable(QString::number(firstWait)));

        // Once was enough: for the rest of the run the store is not asked again.
        QVERIFY(store.unanswered());
        QVERIFY(!store.available());
        // After the first timeout these three return a failure without sending anything, so a dead
        // keyring costs the user one wait and not one per operation.
        QVERIFY(!QCoro::waitFor(store.read("k")));
        QVERIFY(!QCoro::waitFor(store.remove("k")));
        QVERIFY(!QCoro::waitFor(store.write("k", "secret")));
        const qint64 later = t.elapsed() - firstWait;
        QVERIFY2(later < 100, qPrintable(QString::number(later)));
        QTest::qWait(100); // nothing more reaches the service
        QCOMPARE(silent.calls(), asked);
        // The warning appears once, although four operations have failed by now.
        QCOMPARE(log.count("[SecretStore] 系统凭据存储无响应，本次运行不再访问，会话不保存到本机"), 1);
        // The value handed to write() must not reach the log through an error message.
        QVERIFY(!log.has("secret"));
    }

    void instanceCanBeReplaced() {
        auto mem = std::make_shared<MemorySecretStore>();
        SecretStore::setInstance(mem);
        QCOMPARE(&SecretStore::instance(), mem.get());
        SecretStore::setInstance(nullptr);
        // Null brings back the default, which is the keyring store.
        QVERIFY(dynamic_cast<KeychainSecretStore*>(&SecretStore::instance()));
        SecretStore::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_SecretStore.moc"
