#pragma once
// A private session bus on which every credential service takes each call and
// never answers it, as a locked keyring does while its unlock prompt waits.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <atomic>

class SilentKeyring {
public:
    SilentKeyring() = default;
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;
    ~SilentKeyring() {
        if (_registered) {
            QDBusConnection::connectToBus(_address, connectionName).unregisterObject("/");
            QDBusConnection::disconnectFromBus(connectionName);
        }
        if (_bus.state() != QProcess::NotRunning) {
            _bus.kill();
            _bus.waitForFinished();
        }
    }

    static bool daemonInstalled() { return !QStandardPaths::findExecutable("dbus-daemon").isEmpty(); }

    // Starts the bus and claims the services; false (with the reason in the
    // test's output) when either fails.
    bool start() {
        _bus.start(QStandardPaths::findExecutable("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!_bus.waitForStarted() || !QTest::qWaitFor([this] { return _bus.canReadLine(); }, 5000)) {
            qWarning("SilentKeyring: the private bus did not start");
            return false;
        }
        _address = QString::fromUtf8(_bus.readLine()).trimmed();
        QDBusConnection fake = QDBusConnection::connectToBus(_address, connectionName);
        if (!fake.isConnected()) return false;
        for (const char* name : {"org.kde.kwalletd5", "org.kde.kwalletd6", "org.freedesktop.secrets"})
            if (!fake.registerService(name)) return false;
        _registered = fake.registerVirtualObject("/", &_service, QDBusConnection::SubPath);
        return _registered && !_address.isEmpty();
    }

    QString address() const { return _address; }
    // Calls reach the service on the bus's own thread, through the bus daemon:
    // a test waits for the one it expects rather than counting at once.
    int calls() const { return _service.calls; }

private:
    class Service : public QDBusVirtualObject {
    public:
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
            ++calls;
            return true;
        }
        std::atomic<int> calls = 0;
    };
    static constexpr const char* connectionName = "silent-keychain";
    QProcess _bus;
    QString _address;
    Service _service;
    bool _registered = false;
};
