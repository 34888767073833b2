#include "AppTestFixture.h"
#include "InstanceOverride.h"
#include "LockableSecretStore.h"
#include "ui/ClippedTexts.h"
#include "ui/NoticeTimeScale.h"
#include "ui/OpenDialogs.h"
#include "app/LanguageChoice.h"
#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppShellState.h"
#include "app/ui/AppView.h"
#include "app/ui/LanguageMenu.h"
#include "app/ui/LoginPage.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "cloud/TokenHeartbeat.h"
#include "cloud/ui/AppUpdateDialog.h"
#include "core/Locale.h"
#include "core/GuardedTask.h"
#include "core/ProviderScope.h"
#include "core/StartupFrames.h"
#include "core/ui/AppDialog.h"
#include "device/ui/DeviceIdleView.h"
#include "device/ui/HomePage.h"
#include "vehicle/AdbScanner.h"
#include "core/ui/Notices.h"

#include <QElapsedTimer>
#include <functional>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <QtTest>

#include "core/Translator.h"

using namespace std::chrono_literals;

class TestAppShell : public QObject {
    Q_OBJECT
    // Notices at 1 % of their time and the frame's update check after 30 ms, for the whole run.
    NoticeTimeScale _noticeTime{0.01};
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 30};
    std::unique_ptr<AppTestFixture> f;
    std::unique_ptr<AppRoot> root;

    AppView* view() { return root->view(); }
    QString location() { return routerProvider().location(); }
    void startRoot() {
        root = std::make_unique<AppRoot>();
        root->show();
        QSignalSpy done(root.get(), &AppRoot::firstFrameDone);
        QVERIFY(done.wait(5000));
    }
    void saveShot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QTest::qWait(50); // let pending layouts run
        QVERIFY(w->grab().save(dir + "/" + name));
    }
    void loginThroughPage() {
        auto* page = qobject_cast<LoginPage*>(view()->currentPage());
        QVERIFY(page);
        page->emailField()->setText(f->cloud->account().email);
        page->passwordField()->setText(f->cloud->account().password);
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        QTRY_COMPARE(location(), QString("/"));
    }

    // The end of this run and the start of the next on the same machine: the
    // preferences and the keyring stay, everything else is new.
    void nextRun(const std::shared_ptr<LockableSecretStore>& keyring) {
        const MemoryPreferences prefs = *f->prefs;
        cleanup();
        QTRY_COMPARE(guardedTasksRunning(), 0);
        init();
        *f->prefs = prefs;
        authService().setSecretStore(keyring);
    }
    // Restores and shows the root; the time until the page it settles on is drawn.
    // atDraw runs at the moment settlesOn is first painted.
    qint64 startTimed(const QString& settlesOn, const std::function<void()>& atDraw = {}) {
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        qint64 drawn = -1;
        connect(root->view(), &AppView::locationPainted, this, [&](const QString& location) {
            if (location != settlesOn || drawn >= 0) return;
            drawn = t.elapsed();
            if (atDraw) atDraw();
        });
        root->show();
        const bool painted = QTest::qWaitFor([&] { return drawn >= 0; }, 5000);
        disconnect(root->view(), &AppView::locationPainted, this, nullptr);
        return painted ? drawn : -1;
    }

private slots:
    void init() {
        f = std::make_unique<AppTestFixture>();
        appVersionService(); // the build's version
    }
    void cleanup() {
        AppTestFixture::endDeviceScans();
        root.reset();
        // A check started by the frame runs on after it; it must end before
        // the next test's cloud comes up, and before the program exits.
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        f.reset();
    }

    void routeTableAndSelection() {
        AuthState out;
        out.status = AuthStatus::loggedOut;
        AuthState in;
        in.status = AuthStatus::loggedIn;
        AuthState unknown;
        QCOMPARE(authRedirect(unknown, "/ota"), std::nullopt);
        QCOMPARE(authRedirect(out, "/ota"), std::optional<QString>("/login"));
        QCOMPARE(authRedirect(out, "/login"), std::nullopt);
        QCOMPARE(authRedirect(in, "/login"), std::optional<QString>("/"));
        QCOMPARE(authRedirect(in, "/ota"), std::nullopt);
        QVERIFY(isNavSelected("/ota", "/ota"));
        QVERIFY(isNavSelected("/ota/x", "/ota"));
        QVERIFY(!isNavSelected("/ota", "/"));
        QVERIFY(isNavSelected("/", "/"));
        QVERIFY(!isNavSelected("/", "/ota"));
    }

    void redirectLoopIsStopped() {
        Router r;
        int calls = 0;
        r.redirect = [&](const QString& l) -> std::optional<QString> {
            ++calls;
            return l == "/" ? QString("/ota") : QString("/");
        };
        QSignalSpy moved(&r, &Router::locationChanged);
        r.go("/ota");
        QCOMPARE(moved.count(), 0);
        QCOMPARE(calls, Router::maxRedirects + 1);
        QCOMPARE(r.location(), QString("/"));
    }

    void startWithoutSessionEndsOnLogin() {
        QCoro::waitFor(authService().restoreSession());
        startRoot();
        QTRY_COMPARE(location(), QString("/login"));
        QVERIFY(qobject_cast<LoginPage*>(view()->currentPage()));
        QVERIFY(!view()->shell());
        const int change = f->indexOf("[Router] authProvider 状态变化: AuthStatus.unknown -> AuthStatus.loggedOut");
        QVERIFY(change >= 0);
        const int redirect = f->indexOf("[Router] redirect: status=AuthStatus.loggedOut, matchedLocation=/", change);
        QVERIFY(redirect > change);
        QVERIFY(f->indexOf("[Router] 未登录且不在登录页，重定向到 /login", redirect) > redirect);
        QVERIFY(root->heartbeat()->isActive());
        QCOMPARE(view()->windowTitle(), QString("Dravenly"));

        QTRY_VERIFY(!view()->currentPage()->grab().isNull());
        saveShot(view(), "login_zh.png");
        QCoro::waitFor(localeProvider().setLocale(AppLocale{"en", "US"}));
        QTRY_COMPARE(view()->currentPage()->findChild<QPushButton*>("loginButton")->text(), QString("Sign in"));
        saveShot(view(), "login_en.png");
        // The longest words (German) and the Traditional Chinese face.
        QCoro::waitFor(localeProvider().setLocale(AppLocale{"de", "DE"}));
        QTRY_COMPARE(view()->currentPage()->findChild<QPushButton*>("loginButton")->text(),
                     Translator("de").translate("loginButton"));
        saveShot(view(), "login_de.png");
        QCoro::waitFor(localeProvider().setLocale(AppLocale{"zh", "HK"}));
        QTRY_COMPARE(view()->currentPage()->findChild<QPushButton*>("loginButton")->text(),
                     Translator("zh_HK").translate("loginButton"));
        saveShot(view(), "login_zh_HK.png");
    }

    // The environment switch in the window as the technician gets it: a card
    // of the dialogs' width over the login page, nothing outside it and no
    // text cut, in each language's fonts; a press beside it closes it and
    // keeps the environment.
    void environmentDialogFitsAndClosesBeside() {
        QCoro::waitFor(authService().restoreSession());
        startRoot();
        QTRY_COMPARE(location(), QString("/login"));
        for (const AppLocale& locale : supportedLocales()) {
            QCoro::waitFor(localeProvider().setLocale(locale));
            auto* page = qobject_cast<LoginPage*>(view()->currentPage());
            QVERIFY(page);
            const QString name = QStringLiteral("environment_dialog_") + locale.name() + QStringLiteral(".png");
            page->openEnvironmentDialog();
            QPointer<AppDialog> d = visibleAppDialog(QStringLiteral("environmentSwitchDialog"), 5000);
            QVERIFY2(d, qPrintable(name));
            QTest::qWait(30);
            QCOMPARE(d->width(), AppDialog::widthForWindow(view()->width()));
            QVERIFY2(view()->geometry().contains(d->frameGeometry()), qPrintable(name));
            const QStringList outside = outsideOf(d);
            QVERIFY2(outside.isEmpty(), qPrintable(name + ": " + outside.join("; ")));
            const QStringList clipped = clippedTexts(d);
            QVERIFY2(clipped.isEmpty(), qPrintable(name + ": " + clipped.join("; ")));
            QCOMPARE(d->findChildren<QRadioButton*>().size(), 3);
            saveShot(d, name);

            d->findChildren<QRadioButton*>()[1]->click(); // gray, not confirmed
            QPoint beside(5, 5);
            QVERIFY(!d->frameGeometry().contains(view()->mapToGlobal(beside)));
            // Through the window system, as a real press, the filter on the window sees it.
            QTest::mouseClick(view()->windowHandle(), Qt::LeftButton, {}, beside);
            QTRY_VERIFY(!d || !d->isVisible());
            QCOMPARE(page->selectedEnv(), DealerEnvType::prod);
            QVERIFY(!page->banner());
        }
    }

    // The device scan's adb child, the rail's entries and the home page's view
    // wait until the start-up has drawn the page it settles on, then start on their own.
    void startUpWorkWaitsForTheFirstFrames_data() {
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("settlesOn");
        QTest::newRow("no session") << false << "/login";
        QTest::newRow("restored session") << true << "/";
    }
    void startUpWorkWaitsForTheFirstFrames() {
        QFETCH(bool, session);
        QFETCH(QString, settlesOn);
        if (session) QVERIFY(f->loginSession());
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        QVERIFY(startupFramesPendingProvider().state());
        AdbScanner* scanner = ProviderScope::current().find<AdbScanner>("adbScanner");
        QVERIFY(scanner); // made by the frame, as before
        QSignalSpy reads(scanner, &NotifierBase::changed);
        auto* home = qobject_cast<HomePage*>(view()->shell()->page());
        QVERIFY(home);
        QVERIFY(!home->currentView());
        QVERIFY(view()->shell()->navItems().isEmpty());
        QStringList painted;
        bool scannedBeforeSettling = false;
        connect(view(), &AppView::locationPainted, this, [&](const QString& location) {
            painted << location;
            if (location == settlesOn) scannedBeforeSettling = scanner->isBusy() || !reads.isEmpty();
        });
        root->show();
        QTRY_VERIFY(!startupFramesPendingProvider().state());
        QCOMPARE(location(), settlesOn);
        QCOMPARE(painted.value(0), QString("/"));
        QCOMPARE(painted.last(), settlesOn);
        QVERIFY(!scannedBeforeSettling);
        QTRY_VERIFY(!reads.isEmpty());
        if (session) {
            QTRY_VERIFY(qobject_cast<DeviceIdleView*>(home->currentView()));
            QCOMPARE(view()->shell()->navItems().size(), 2);
            QVERIFY(view()->shell()->navItems()[0]->isSelected());
        }
        disconnect(view(), &AppView::locationPainted, this, nullptr);
    }

    void restoredSessionStaysHomeAndKeepsTheFrame() {
        QVERIFY(f->loginSession());
        QCoro::waitFor(authService().restoreSession());
        f->log->clear();
        startRoot();
        QCOMPARE(authProvider().state().status, AuthStatus::loggedIn);
        QCOMPARE(location(), QString("/"));
        QCOMPARE(f->indexOf("重定向到 /login"), -1);
        QPointer<AppShell> shell = view()->shell();
        QVERIFY(shell);
        QCOMPARE(shell->navItems()[0]->isSelected(), true);
        QCOMPARE(shell->navItems()[1]->isSelected(), false);
        auto* badge = shell->findChild<UserBadge*>();
        QCOMPARE(badge->email(), f->cloud->account().email);
        QTRY_VERIFY(shell->findChild<VersionFooter*>()->lineText().contains("(0cb4e0de)"));
        saveShot(view(), "frame_zh.png");

        // The same frame on /ota, with the firmware entry selected and the page title shown.
        QTest::mouseClick(shell->navItems()[1], Qt::LeftButton);
        QCOMPARE(location(), QString("/ota"));
        QCOMPARE(view()->shell(), shell.data());
        QCOMPARE(shell->navItems()[0]->isSelected(), false);
        QCOMPARE(shell->navItems()[1]->isSelected(), true);
        QCOMPARE(shell->page()->findChild<QLabel*>("pageTitle")->text(), QString("OTA 管理"));
        routerProvider().go("/");
        QCOMPARE(view()->shell(), shell.data());

        // Logout disposes the frame; the next login builds a new one.
        QTest::mouseClick(shell->findChild<UserBadge*>()->logoutButton(), Qt::LeftButton);
        QTRY_COMPARE(location(), QString("/login"));
        QTRY_VERIFY(shell.isNull());
        loginThroughPage();
        QVERIFY(view()->shell());
        QVERIFY(view()->shell() != shell.data());
        // Logged in, /login leads back to /; logged out, /ota leads to /login.
        routerProvider().go("/login");
        QCOMPARE(location(), QString("/"));
    }

    // The keyring is locked when the dealer signs out (it answers the deletes
    // with success and keeps the items), locked since the sign-in or since the
    // start; unlocked again, the next start shows the login page and restores
    // nothing.
    void aSignOutWithALockedKeyringLeavesNothingToRestore_data() {
        QTest::addColumn<bool>("lockedAtStart");
        QTest::newRow("locked after the sign-in") << false;
        QTest::newRow("locked before the start") << true;
    }
    void aSignOutWithALockedKeyringLeavesNothingToRestore() {
        QFETCH(bool, lockedAtStart);
        auto keyring = std::make_shared<LockableSecretStore>(1000ms);
        authService().setSecretStore(keyring);
        QVERIFY(f->loginSession());
        QCOMPARE(keyring->items().size(), 2);
        if (lockedAtStart) {
            // The next run starts on the locked keyring and signs in through the page.
            keyring = keyring->nextRun();
            keyring->lock();
            nextRun(keyring);
            QVERIFY(startTimed("/login") >= 0);
            loginThroughPage();
        } else {
            QCoro::waitFor(authService().restoreSession());
            startRoot();
            QCOMPARE(location(), QString("/"));
            keyring->lock();
        }
        QTest::mouseClick(view()->shell()->findChild<UserBadge*>()->logoutButton(), Qt::LeftButton);
        QTRY_COMPARE(location(), QString("/login"));
        QCOMPARE(keyring->items().size(), 2);

        auto unlocked = keyring->nextRun();
        nextRun(unlocked);
        const qint64 drawn = startTimed("/login");
        QVERIFY(drawn >= 0);
        QCOMPARE(location(), QString("/login"));
        QCOMPARE(authProvider().state().status, AuthStatus::loggedOut);
        QCOMPARE(f->cloud->refreshCount(), 0);
        QCOMPARE(f->indexOf("Session 恢复成功"), -1);
        QVERIFY(unlocked->items().isEmpty());
    }

    // A locked keyring answers nothing at the start: the login page comes up
    // while its read still waits, and the keyring is not asked again.
    void aLockedKeyringDoesNotHoldTheFirstWindowBack() {
        // Far beyond the start's budget, as an unlock prompt nobody answers.
        auto keyring = std::make_shared<LockableSecretStore>(6000ms);
        authService().setSecretStore(keyring);
        QVERIFY(f->loginSession());
        auto locked = keyring->nextRun();
        locked->lock();
        nextRun(locked);
        int callsAtDraw = -1;
        bool waitingAtDraw = false;
        const qint64 drawn = startTimed("/login", [&] {
            callsAtDraw = locked->calls();
            waitingAtDraw = locked->available();
        });
        QVERIFY(drawn >= 0);
        // Drawn while the keyring's one read was still unanswered: the window
        // waited for the start's budget, never for the keyring.
        QCOMPARE(callsAtDraw, 1);
        QVERIFY(waitingAtDraw);
        QVERIFY(f->indexOf("[Auth] 系统凭据存储未及时响应，本次启动不恢复会话") >= 0);
        QCOMPARE(f->cloud->refreshCount(), 0);
        // The start's read gives up once; nothing after it asks again.
        QTRY_VERIFY_WITH_TIMEOUT(!locked->available(), 12000);
        QCOMPARE(locked->calls(), 1);
        QCOMPARE(f->count("[SecretStore] 系统凭据存储无响应"), 1);
    }

    // The start as the program runs it: the restore is under way when the
    // root is shown and asks the credential store only after the first frame
    // is drawn; the login state follows its answer, or its budget.
    void theStoreIsFirstAskedAfterTheFirstFrame_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("keyring answers") << false;
        QTest::newRow("keyring locked") << true;
    }
    void theStoreIsFirstAskedAfterTheFirstFrame() {
        QFETCH(bool, locked);
        auto keyring = std::make_shared<LockableSecretStore>(2000ms);
        authService().setSecretStore(keyring);
        QVERIFY(f->loginSession());
        auto next = keyring->nextRun();
        if (locked) next->lock();
        nextRun(next);
        // This run's cloud knows the stored pair.
        f->cloud->acceptTokens({next->items().value("auth_access_token"), next->items().value("auth_refresh_token")});

        AuthService& auth = authService();
        auth.holdStartStore();
        QCoro::Task<void> restore = auth.restoreSession();
        QVERIFY(auth.restoring());
        QCOMPARE(next->calls(), 0);
        QElapsedTimer t;
        t.start();
        root = std::make_unique<AppRoot>();
        int callsAtFirstFrame = -1;
        connect(root->view(), &AppView::locationPainted, this, [&] {
            if (callsAtFirstFrame < 0) callsAtFirstFrame = next->calls();
        });
        QSignalSpy done(root.get(), &AppRoot::firstFrameDone);
        root->show();
        QVERIFY(done.wait(5000));
        const qint64 settled = t.elapsed();
        disconnect(root->view(), &AppView::locationPainted, this, nullptr);
        QCOMPARE(callsAtFirstFrame, 0);
        QVERIFY(next->calls() >= 1);
        QCoro::waitFor(std::move(restore));
        QVERIFY(!auth.restoring());
        QCOMPARE(location(), locked ? QString("/login") : QString("/"));
        QCOMPARE(authProvider().state().status, locked ? AuthStatus::loggedOut : AuthStatus::loggedIn);
        QCOMPARE(f->cloud->refreshCount(), locked ? 0 : 1);
        QVERIFY2(settled < 1000 || !locked, qPrintable(QString::number(settled)));
        if (locked) QTRY_VERIFY_WITH_TIMEOUT(!next->available(), 8000);
    }

    // The session ends under an open update offer: the login page says why,
    // and nothing the old session opened stays over it or acts.
    void aForcedLogoutSaysWhyAndClosesTheSessionsDialogs() {
        f->updates().offer("99.0.0", "installer");
        QVERIFY(f->loginSession());
        QCoro::waitFor(authService().restoreSession());
        startRoot();
        QPointer<AppUpdateDialog> offer;
        QTRY_VERIFY((offer = view()->findChild<AppUpdateDialog*>()) && offer->isVisible());
        QPointer<QPushButton> updateNow = offer->findChild<QPushButton*>("updateNow");
        QVERIFY(updateNow);
        // A dialog a settings page keeps over the whole window.
        QPointer<AppDialog> other = new AppDialog(view(), AppDialog::titleText("t"), AppDialog::contentText("c"), {});
        startGuarded("other dialog", [](QPointer<QDialog> d) -> QCoro::Task<void> { co_await showAppDialog(d); }(other.data()));
        QTRY_VERIFY(other->isVisible());

        f->cloud->scriptReply("POST", SimCloud::refreshPath, SimReply::json(R"({"detail":"session_expired"})", 401));
        QCoro::waitFor(root->heartbeat()->heartbeatTick());
        QCOMPARE(location(), QString("/login"));
        auto* page = qobject_cast<LoginPage*>(view()->currentPage());
        QVERIFY(page);
        QCOMPARE(page->loginError(), Translator("zh").translate("loginErrSessionExpired"));
        QVERIFY(!page->loginError().isEmpty());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QDialog*>(w) || !w->isVisible(), qPrintable(w->objectName()));
        QTRY_VERIFY(offer.isNull() && other.isNull() && updateNow.isNull());
        QTRY_VERIFY(!view()->shell());
        QTest::qWait(100);
        QCOMPARE(f->cloud->requestsTo(SimSelfUpdate::installerPath).size(), 0);
        QVERIFY(f->indexOf("[AppUpdate] 登录已结束，关闭更新对话框") >= 0);

        // The next login drops the reason and offers the update again.
        loginThroughPage();
        QTRY_VERIFY((offer = view()->findChild<AppUpdateDialog*>()));
        offer->reject();
    }

    void languageMenuStoresTheChoice() {
        QVERIFY(f->loginSession());
        QCoro::waitFor(authService().restoreSession());
        startRoot();
        auto* menu = view()->shell()->findChild<LanguageMenu*>();
        QVERIFY(menu->text().startsWith("中文（简体）"));
        menu->choose("zh_HK");
        QTRY_COMPARE(localeProvider().state(), (AppLocale{"zh", "HK"}));
        QCOMPARE(f->prefs->getString("app_locale"), std::optional<QString>("zh_HK"));
        QCOMPARE(f->prefs->getBool("app_locale_user_selected"), std::optional<bool>(true));
        QTRY_VERIFY(menu->text().startsWith("中文（繁體）"));
        // Qt's own texts of its standard controls follow (Traditional Chinese ships as zh_TW).
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QString("確定"));
        const auto rows = menu->rows();
        QCOMPARE(rows.size(), 9);
        QCOMPARE(rows[1], qMakePair(QString("中文（繁體）"), true));
        QCOMPARE(rows[0], qMakePair(QString("中文（简体）"), false));
        QCOMPARE(rows[2].first, QString("English"));
        menu->choose("en");
        QTRY_COMPARE(f->prefs->getString("app_locale"), std::optional<QString>("en_US"));
        QTRY_VERIFY(view()->shell()->findChild<VersionFooter*>()->lineText().startsWith("Version v"));
        QCOMPARE(view()->shell()->navItems()[0]->text().trimmed(), QString("Devices"));
        QCOMPARE(localeForTag("de"), (AppLocale{"de", "DE"}));
        QCOMPARE(localeForTag("xx"), (AppLocale{"xx", "US"}));
        QCOMPARE(nativeLanguageName(AppLocale{"ja", "JP"}), QString("English"));
    }

    void automaticCheckOncePerLogin() {
        f->updates().offer("99.0.0", "installer");
        QCoro::waitFor(authService().restoreSession());
        startRoot();
        QTRY_COMPARE(location(), QString("/login"));
        loginThroughPage();
        AppShell* shell = view()->shell();
        // The check may have offered already while the login page went: look
        // for the dialog rather than wait for its signal.
        QPointer<AppUpdateDialog> dialog;
        QTRY_VERIFY((dialog = view()->findChild<AppUpdateDialog*>()));
        QCOMPARE(f->cloud->requestsTo(SimSelfUpdate::latestPath).size(), 1);
        QVERIFY(shell->state()->updateDialogOpen());
        dialog->reject();
        QTRY_VERIFY(!shell->state()->updateDialogOpen());
        QTest::qWait(100);
        QCOMPARE(f->cloud->requestsTo(SimSelfUpdate::latestPath).size(), 1);

        QCoro::waitFor(authProvider().logout());
        QTRY_COMPARE(location(), QString("/login"));
        QTRY_VERIFY(dialog.isNull());
        loginThroughPage();
        QTRY_VERIFY((dialog = view()->findChild<AppUpdateDialog*>()));
        QCOMPARE(f->cloud->requestsTo(SimSelfUpdate::latestPath).size(), 2);
        dialog->reject();
    }

    void dialogShownHoldsTheAutomaticCheckBackButNotTheManualOne() {
        f->updates().offer("99.0.0", "installer");
        QVERIFY(f->loginSession());
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        root->show();
        AppShell* shell = view()->shell();
        QVERIFY(shell);
        shell->state()->setDialogShown(true); // a vehicle authentication started at login
        QTRY_VERIFY(f->indexOf("[AppUpdate] 延迟后状态不满足: status=AuthStatus.loggedIn, dialogShown=true") >= 0);
        QCOMPARE(f->cloud->requestsTo(SimSelfUpdate::latestPath).size(), 0);

        QSignalSpy shown(shell->state(), &AppShellState::updateDialogShown);
        auto* footer = shell->findChild<VersionFooter*>();
        QVERIFY(footer->button()->isEnabled());
        QTest::mouseClick(footer->button(), Qt::LeftButton);
        QVERIFY(footer->showsSpinner());
        QVERIFY(!footer->button()->isEnabled());
        QVERIFY(shown.wait(5000));
        QVERIFY(!footer->showsSpinner());
        qobject_cast<QDialog*>(shown[0][0].value<QWidget*>())->reject();
        QTRY_VERIFY(!shell->state()->updateDialogOpen());

        // Nothing newer: the plain notice says so.
        f->updates().setLatestJson("{\"version\":\"0.0.1\"}");
        NoticeHost* host = NoticeHost::of(view());
        QSignalSpy notice(host, &NoticeHost::shown);
        QTest::mouseClick(footer->button(), Qt::LeftButton);
        QVERIFY(notice.wait(5000));
        QCOMPARE(notice[0][0].toString(), QString("当前已是最新版本"));
        QCOMPARE(notice[0][2].toInt(), 3000);
        QVERIFY(f->indexOf("[AppUpdate] 手动检查更新：已是最新版本") >= 0);
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_AppShell.moc"
