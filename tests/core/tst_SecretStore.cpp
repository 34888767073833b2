#include "core/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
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

    void unavailableMemoryStore() {
        MemorySecretStore store;
        QVERIFY(QCoro::waitFor(store.write("k", "v")));
        store.setAvailable(false);
        QVERIFY(!store.available());
        QVERIFY(!QCoro::waitFor(store.write("k", "w")));
        QVERIFY(!QCoro::waitFor(store.read("k")));
        QVERIFY(!QCoro::waitFor(store.remove("k")));
        QCOMPARE(store.values().value("k"), QStringLiteral("v"));
    }

    void keychainWithoutSessionBusFailsFast() {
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
        if (!saved.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        QVERIFY(!avail);
        QVERIFY(!read);
        QVERIFY(!wrote);
        QVERIFY(!removed);
        QVERIFY2(elapsed < 500, qPrintable(QString::number(elapsed)));
    }

    void instanceCanBeReplaced() {
        auto mem = std::make_shared<MemorySecretStore>();
        SecretStore::setInstance(mem);
        QCOMPARE(&SecretStore::instance(), mem.get());
        SecretStore::setInstance(nullptr);
        QVERIFY(dynamic_cast<KeychainSecretStore*>(&SecretStore::instance()));
        SecretStore::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_SecretStore.moc"
