// The sign-out against a real desktop keyring: gnome-keyring on a private
// session bus, with a login keyring that the test locks and unlocks as a
// dealer's desktop does. A locked keyring answers a delete with success and
// keeps the item; the next start must show the login page all the same and
// restore nothing, whether the keyring was locked after the sign-in or
// before the start.
#include "AppTestFixture.h"
#include "GnomeKeyring.h"
#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppView.h"
#include "app/ui/LoginPage.h"
#include "cloud/AppUpdateService.h"
#include "core/GuardedTask.h"
#include "core/SecretStore.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace std::chrono_literals;

using gnomekeyring::GnomeKeyring;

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
        gnomekeyring::registerTypes();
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
