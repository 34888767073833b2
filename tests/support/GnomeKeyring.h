/*
 * Runs a private dbus-daemon and a gnome-keyring-daemon as child processes and drives the keyring
 * over D-Bus with blocking calls. start() has to succeed first: it reads the bus address that the
 * daemon's environment and the control connection both depend on. After that lock() and unlock()
 * change the login collection and confirm the change by reading its Locked property back, while
 * toolItems() counts stored items. The destructor drops the connection and ends both processes.
 */
#pragma once
// gnome-keyring's secret service on a session bus of its own, with a login
// keyring that is locked and unlocked as a dealer's desktop does. Whoever
// uses it registers the metatypes first (registerTypes()).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace gnomekeyring {
inline constexpr const char* kService = "org.freedesktop.secrets";
inline constexpr const char* kServicePath = "/org/freedesktop/secrets";
inline constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";
inline const QByteArray kPassword = "keyring-password";

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
} // namespace gnomekeyring

// The macro specialises a Qt template and so has to stand at global scope, which is why the
// namespace closes above and opens again below.
Q_DECLARE_METATYPE(gnomekeyring::SecretValue)

inline QDBusArgument& operator<<(QDBusArgument& a, const gnomekeyring::SecretValue& s) {
    // The order of the fields is the wire format, giving the D-Bus signature (oayays); the reading
    // operator must follow the same order.
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, gnomekeyring::SecretValue& s) {
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

namespace gnomekeyring {

// A session bus of its own with gnome-keyring's secret service on it; its
// keyrings live in a folder of its own. No display reaches it, so an unlock
// prompt fails at once instead of waiting for someone at a screen.
class GnomeKeyring {
public:
    ~GnomeKeyring() {
        // Qt keeps named connections for the whole process. Dropping this one lets a later keyring
        // use the same name for its own bus instead of getting the old connection back.
        QDBusConnection::disconnectFromBus(kControl);
        // The daemon goes before the bus it is connected to. Waiting after each kill lets the
        // process end before its folder is removed.
        for (QProcess* p : {&_daemon, &_bus}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(5000);
        }
    }

    static bool installed() {
        return !QStandardPaths::findExecutable("dbus-daemon").isEmpty() &&
               !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty();
    }

    // False as soon as one step fails or runs out of time; the destructor then cleans up whatever
    // was already started.
    bool start() {
        if (!_home.isValid()) return false;
        QProcessEnvironment env = environment();
        _bus.setProcessEnvironment(env);
        // --nofork keeps the bus as our own child, so that it can be killed later, and
        // --print-address=1 writes its address to standard output, where the first line is read
        // from.
        _bus.start(QStandardPaths::findExecutable("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!_bus.waitForStarted(5000) || !QTest::qWaitFor([this] { return _bus.canReadLine(); }, 5000)) return false;
        _address = QString::fromUtf8(_bus.readLine()).trimmed();
        // Built afresh because _address is known by now, so this environment also carries the
        // private bus address.
        _daemon.setProcessEnvironment(environment());
        _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _daemon.start(QStandardPaths::findExecutable("gnome-keyring-daemon"),
                      {"--foreground", "--unlock", "--components=secrets",
                       "--control-directory=" + _home.path() + "/run/keyring"});
        if (!_daemon.waitForStarted(5000)) return false;
        // The login keyring's password, as the desktop login hands it over.
        _daemon.write(kPassword);
        // The daemon reads the password until end of input, so the channel has to be closed for it
        // to go on.
        _daemon.closeWriteChannel();
        QDBusConnection bus = control();
        // Owning the service name does not yet mean that the login collection exists and is open,
        // so both are waited for, up to 10 seconds each.
        return bus.isConnected() &&
               QTest::qWaitFor([&bus] { return bus.interface()->isServiceRegistered(kService).value(); }, 10000) &&
               QTest::qWaitFor([this] { return collectionLocked() == std::optional<bool>(false); }, 10000);
    }

    QString address() const { return _address; }
    // False also when the state could not be read, so it does not prove that the keyring is
    // unlocked.
    bool locked() const { return collectionLocked() == std::optional<bool>(true); }

    bool lock() {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kServicePath, "org.freedesktop.Secret.Service", "Lock");
        m << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)});
        // A reply alone is not proof, as the service may answer Lock with a prompt instead of
        // locking; the property decides.
        return control().call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage &&
               collectionLocked() == std::optional<bool>(true);
    }

    // With the login password, as the desktop's unlock prompt does.
    bool unlock() {
        QDBusMessage open =
            QDBusMessage::createMethodCall(kService, kServicePath, "org.freedesktop.Secret.Service", "OpenSession");
        // The "plain" algorithm sends secrets unencrypted over the bus and needs no key exchange,
        // hence the empty input here and the empty parameters in the SecretValue below.
        open << QString("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = control().call(open, QDBus::Block, 5000);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
        // OpenSession answers with the algorithm's output first and the session path second; the
        // secret sent next must name that session.
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
        QDBusMessage m = QDBusMessage::createMethodCall(
            kService, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword");
        // This call takes the master password directly, so no prompt is involved. The SecretValue
        // can only be marshalled once registerTypes() has run.
        m << QVariant::fromValue(QDBusObjectPath(kLogin)) << QVariant::fromValue(SecretValue{session, {}, kPassword, "text/plain"});
        const QDBusMessage reply = control().call(m, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) qWarning("unlock: %s", qPrintable(reply.errorMessage()));
        return reply.type() == QDBusMessage::ReplyMessage && collectionLocked() == std::optional<bool>(false);
    }

    // How many items of the tool the keyring holds, locked or not.
    int toolItems() {
        QDBusMessage m =
            QDBusMessage::createMethodCall(kService, kServicePath, "org.freedesktop.Secret.Service", "SearchItems");
        m << QVariant::fromValue(QMap<QString, QString>{{"server", "Dravenly"}});
        const QDBusMessage reply = control().call(m, QDBus::Block, 5000);
        // -1 tells a failed search from an empty keyring, which gives 0.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return -1;
        int n = 0;
        // SearchItems returns unlocked and locked items as two lists. One unlocked and two locked
        // items give 1 + 2 = 3, so locking does not change the count.
        for (const QVariant& list : reply.arguments()) n += int(qdbus_cast<QList<QDBusObjectPath>>(list).size());
        return n;
    }

private:
    static constexpr const char* kControl = "gnome-keyring-control";

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("HOME", _home.path());
        env.insert("XDG_DATA_HOME", _home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", _home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", _home.path() + "/run");
        QDir().mkpath(_home.path() + "/run");
        // A runtime directory is expected to be accessible to its owner alone.
        QFile::setPermissions(_home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Empty on the first call in start(), before the bus has printed its address.
        if (!_address.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", _address);
        return env;
    }
    // The first call connects; later ones get the same connection back by its name, so _address
    // must be set before any call.
    QDBusConnection control() const { return QDBusConnection::connectToBus(_address, kControl); }
    // Empty when the property could not be read, for example while the collection does not exist
    // yet; callers therefore compare with an explicit true or false.
    std::optional<bool> collectionLocked() const {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kLogin, "org.freedesktop.DBus.Properties", "Get");
        m << QString("org.freedesktop.Secret.Collection") << QString("Locked");
        const QDBusMessage reply = control().call(m, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }

    // Declared first and so destroyed last, after both processes that use the folder.
    QTemporaryDir _home;
    QProcess _bus;
    QProcess _daemon;
    QString _address;
};

// Needed before unlock(), which sends a SecretValue, and toolItems(), which sends a string map.
inline void registerTypes() {
    qDBusRegisterMetaType<SecretValue>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

} // namespace gnomekeyring
