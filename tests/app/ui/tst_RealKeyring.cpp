// The sign-out against a real desktop keyring: gnome-keyring on a private
// session bus, with a login keyring that the test locks and unlocks as a
// dealer's desktop does. A locked keyring answers a delete with success and
// keeps the item; the next start must show the login page all the same and
// restore nothing, whether the keyring was locked after the sign-in or
// before the start.
#include "AppTestFixture.h"
#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppView.h"
#include "app/ui/LoginPage.h"
#include "cloud/AppUpdateService.h"
#include "core/GuardedTask.h"
#include "core/SecretStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const char* kService = "org.freedesktop.secrets";
const char* kServicePath = "/org/freedesktop/secrets";
const char* kLogin = "/org/freedesktop/secrets/collection/login";
const QByteArray kPassword = "keyring-password";

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

Q_DECLARE_METATYPE(SecretValue)

QDBusArgument& operator<<(QDBusArgument& a, const SecretValue& s) {
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, SecretValue& s) {
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

namespace {

// A session bus of its own with gnome-keyring's secret service on it; its
// keyrings live in a folder of its own. No display reaches it, so an unlock
// prompt fails at once instead of waiting for someone at a screen.
class GnomeKeyring {
public:
    ~GnomeKeyring() {
        QDBusConnection::disconnectFromBus(kControl);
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

    bool start() {
        if (!_home.isValid()) return false;
        QProcessEnvironment env = environment();
        _bus.setProcessEnvironment(env);
        _bus.start(QStandardPaths::findExecutable("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!_bus.waitForStarted(5000) || !QTest::qWaitFor([this] { return _bus.canReadLine(); }, 5000)) return false;
        _address = QString::fromUtf8(_bus.readLine()).trimmed();
        _daemon.setProcessEnvironment(environment());
        _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _daemon.start(QStandardPaths::findExecutable("gnome-keyring-daemon"),
                      {"--foreground", "--unlock", "--components=secrets",
                       "--control-directory=" + _home.path() + "/run/keyring"});
        if (!_daemon.waitForStarted(5000)) return false;
        // The login keyring's password, as the desktop login hands it over.
        _daemon.write(kPassword);
        _daemon.closeWriteChannel();
        QDBusConnection bus = control();
        return bus.isConnected() &&
               QTest::qWaitFor([&bus] { return bus.interface()->isServiceRegistered(kService).value(); }, 10000) &&
               QTest::qWaitFor([this] { return collectionLocked() == std::optional<bool>(false); }, 10000);
    }

    QString address() const { return _address; }

    bool lock() {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kServicePath, "org.freedesktop.Secret.Service", "Lock");
        m << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)});
        return control().call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage &&
               collectionLocked() == std::optional<bool>(true);
    }

    // With the login password, as the desktop's unlock prompt does.
    bool unlock() {
        QDBusMessage open =
            QDBusMessage::createMethodCall(kService, kServicePath, "org.freedesktop.Secret.Service", "OpenSession");
        open << QString("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = control().call(open, QDBus::Block, 5000);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
        QDBusMessage m = QDBusMessage::createMethodCall(
            kService, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword");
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
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return -1;
        int n = 0;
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
        QFile::setPermissions(_home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!_address.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", _address);
        return env;
    }
    QDBusConnection control() const { return QDBusConnection::connectToBus(_address, kControl); }
    std::optional<bool> collectionLocked() const {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kLogin, "org.freedesktop.DBus.Properties", "Get");
        m << QString("org.freedesktop.Secret.Collection") << QString("Locked");
        const QDBusMessage reply = control().call(m, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }

    QTemporaryDir _home;
    QProcess _bus;
    QProcess _daemon;
    QString _address;
};

} // namespace

class TestRealKeyring : public QObject {
    Q_OBJECT
    std::unique_ptr<GnomeKeyring> keyring;
    std::unique_ptr<AppTestFixture> f;
    std::unique_ptr<AppRoot> root;

    QString location() { return routerProvider().location(); }
    // One start of the tool on the real keyring: the preferences of the last
    // run stay, everything else is new (the keychain's state of this run too).
    void newRun() {
        std::optional<MemoryPreferences> kept;
        if (f) kept = *f->prefs;
        endRun();
        f = std::make_unique<AppTestFixture>();
        if (kept) *f->prefs = *kept;
        authService().setSecretStore(std::make_shared<KeychainSecretStore>());
    }
    void endRun() {
        AppTestFixture::endDeviceScans();
        root.reset();
        if (f) QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        QTRY_COMPARE(guardedTasksRunning(), 0);
        f.reset();
    }
    // Restores and shows the root; true once it has settled on that page.
    bool start(const QString& settlesOn) {
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        QSignalSpy done(root.get(), &AppRoot::firstFrameDone);
        root->show();
        return done.wait(10000) && location() == settlesOn;
    }
    bool signInThroughPage() {
        auto* page = qobject_cast<LoginPage*>(root->view()->currentPage());
        if (!page) return false;
        page->emailField()->setText(f->cloud->account().email);
        page->passwordField()->setText(f->cloud->account().password);
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        return QTest::qWaitFor([this] { return location() == "/"; }, 10000);
    }
    void signOutThroughBadge() {
        QVERIFY(root->view()->shell() && root->view()->shell()->findChild<UserBadge*>());
        QTest::mouseClick(root->view()->shell()->findChild<UserBadge*>()->logoutButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(location(), QString("/login"), 10000);
        QTRY_COMPARE(guardedTasksRunning(), 0);
    }

private slots:
    void initTestCase() {
        if (!GnomeKeyring::installed()) QSKIP("gnome-keyring-daemon or dbus-daemon is not installed");
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        keyring = std::make_unique<GnomeKeyring>();
        QVERIFY(keyring->start());
        // This program's keychain calls go to the private bus from here on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring->address().toUtf8());
    }
    void cleanupTestCase() {
        endRun();
        keyring.reset();
    }
    void cleanup() { endRun(); }

    void aSignOutOnALockedKeyringLeavesNothingToRestore_data() {
        QTest::addColumn<bool>("lockedAtStart");
        QTest::newRow("locked after the sign-in") << false;
        QTest::newRow("locked before the start") << true;
    }
    void aSignOutOnALockedKeyringLeavesNothingToRestore() {
        QFETCH(bool, lockedAtStart);
        newRun();
        QVERIFY(f->loginSession());
        QCOMPARE(keyring->toolItems(), 2);
        if (lockedAtStart) {
            QVERIFY(keyring->lock());
            newRun();
            QVERIFY(start("/login"));
            QCOMPARE(f->cloud->refreshCount(), 0);
            QVERIFY(signInThroughPage());
        } else {
            QVERIFY(start("/"));
            QVERIFY(keyring->lock());
        }
        signOutThroughBadge();
        if (QTest::currentTestFailed()) return;
        QVERIFY2(f->indexOf("[Auth] 已登出") >= 0, "signed out");
        QCOMPARE(keyring->toolItems(), 2); // the locked keyring kept them

        QVERIFY(keyring->unlock());
        newRun();
        QVERIFY(start("/login"));
        QCOMPARE(location(), QString("/login"));
        QCOMPARE(authProvider().state().status, AuthStatus::loggedOut);
        QCOMPARE(f->cloud->refreshCount(), 0);
        QCOMPARE(f->indexOf("Session 恢复成功"), -1);
        QVERIFY(f->indexOf("[Auth] 存储的会话已作废，不予恢复") >= 0);
        // The void pair goes once the keyring answers again.
        QTRY_COMPARE_WITH_TIMEOUT(keyring->toolItems(), 0, 10000);
    }
};

QTEST_MAIN(TestRealKeyring)
#include "tst_RealKeyring.moc"
