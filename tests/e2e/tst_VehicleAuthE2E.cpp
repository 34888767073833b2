// The tool's window against the simulated vehicle and cloud: the frame's
// vehicle authentication with the real dialogs, answered by typing and clicking.
#include "AuthFlowRig.h"
#include "ui/OpenDialogs.h"

#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppShellState.h"
#include "app/ui/AppView.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TestVehicleAuthE2E : public QObject {
    Q_OBJECT
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 300};
    std::unique_ptr<AuthFlowRig> r;
    std::unique_ptr<AppRoot> root;

    void startRoot() {
        root = std::make_unique<AppRoot>();
        root->show();
        QSignalSpy done(root.get(), &AppRoot::firstFrameDone);
        QVERIFY(done.wait(5000));
    }
    AppShellState* frameState() const {
        AppShell* shell = root->view()->shell();
        return shell ? shell->state() : nullptr;
    }
    AppDialog* openDialog(const QString& name) { return visibleAppDialog(name); }
    void answerSuffix(const QString& typed) { QVERIFY(answerSnSuffix(typed)); }

private slots:
    void init() {
        r = std::make_unique<AuthFlowRig>();
        appVersionService();
    }
    void cleanup() {
        root.reset();
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        const QString leak =
            r->bench.leakedSecret({kDemoCode, QStringLiteral("demo-adb-k7m8-b"), QStringLiteral("other-adb-q5r6")});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        r.reset();
    }

    void vehiclePluggedBeforeLoginIsAskedForAndConnected() {
        r->bench.sim->plug(r->bench.vehicle());
        QCoro::waitFor(authService().restoreSession());
        startRoot();
        QTRY_COMPARE(routerProvider().location(), QString("/login"));
        QVERIFY(r->bench.login());
        QTRY_COMPARE(routerProvider().location(), QString("/"));
        answerSuffix("a1b2");
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(r->bench.codesSent(), QStringList{kDemoCode});
        QCOMPARE(r->storedSuffix(), std::optional<QString>("A1B2"));
        QVERIFY(frameState()->dialogShown());
        // The automatic update check waited for its 2 s and found the flag set.
        QTRY_VERIFY(r->bench.logged("[AppUpdate] 延迟后状态不满足: status=AuthStatus.loggedIn, dialogShown=true"));

        // Unplugged and plugged again: back without a question.
        r->bench.sim->unplug(kDemoSerial);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::disconnected));
        QVERIFY(!frameState()->dialogShown());
        r->bench.sim->plug(r->bench.vehicle());
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(r->bench.codesSent().size(), 2);
        QVERIFY(r->bench.logged("[Auth] 完整SN精确重连成功，直接连接"));
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!(qobject_cast<AppDialog*>(w) && w->isVisible()));
    }

    // A restored session and a vehicle plugged in before the start: the
    // frame's first-frame check runs on the settled login. A vehicle the
    // scanner listed before the frame came is no new vehicle to the scan
    // reaction, so only that check can ask for it.
    void restoredSessionLinksAVehiclePluggedBeforeTheStart_data() {
        QTest::addColumn<bool>("listedBefore");
        QTest::newRow("listed before the frame") << true;
        QTest::newRow("found by the first scan") << false;
    }
    void restoredSessionLinksAVehiclePluggedBeforeTheStart() {
        QFETCH(bool, listedBefore);
        // Found by a scan after the frame came, the vehicle sets the flag
        // before the update check looks only within the product's 2 s: the
        // shortened delay raced the first scan on a loaded machine.
        std::optional<ValueOverride<int>> productDelay;
        if (!listedBefore) productDelay.emplace(AppUpdateScheduler::updateCheckDelayMs(), 2000);
        QVERIFY(loginDemoDealer(authService(), *r->bench.cloud));
        QCoro::waitFor(authService().restoreSession());
        r->bench.sim->plug(r->bench.vehicle());
        if (listedBefore) QVERIFY(r->bench.scanned({kDemoSerial}));
        startRoot();
        QCOMPARE(routerProvider().location(), QString("/"));
        answerSuffix("a1b2");
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(r->bench.codesSent(), QStringList{kDemoCode});
        QVERIFY(!r->bench.logged("用户未登录"));
        QVERIFY(r->bench.logged(
            "[AppUpdate] _scheduleUpdateCheck 触发, status=AuthStatus.loggedIn, _updateCheckStarted=false"));
        QTRY_VERIFY(r->bench.logged("[AppUpdate] 延迟后状态不满足: status=AuthStatus.loggedIn, dialogShown=true"));
    }

    void selectionAfterLoginThroughTheRealDialogs() {
        QVERIFY(r->bench.login());
        startRoot();
        QTRY_COMPARE(routerProvider().location(), QString("/"));
        r->bench.sim->plug(r->bench.otherVehicle(QStringLiteral("ZUV-5M8"), QStringLiteral("demo-adb-k7m8-b")));
        answerSuffix("k7m8");
        AppDialog* select = openDialog("vehicleSelectDialog");
        QVERIFY(select);
        const auto rows = select->findChildren<QPushButton*>("vehicleRow");
        QCOMPARE(rows.size(), 2);
        QTest::mouseClick(rows[1], Qt::LeftButton);
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::shellOnly));
        QCOMPARE(r->bench.codesSent(), QStringList{"demo-adb-k7m8-b"});
        QCOMPARE(r->storedSuffix(), std::optional<QString>("K7M8"));
    }

    // The vehicle the last dealer left plugged and unlocked is authenticated
    // again after the next login: the next dealer's own vehicle's characters
    // name a code that reaches the vehicle, which refuses it.
    void newLoginAuthenticatesTheVehicleAgain() {
        QVERIFY(r->bench.login());
        startRoot();
        QTRY_COMPARE(routerProvider().location(), QString("/"));
        r->bench.sim->plug(r->bench.vehicle());
        answerSuffix("a1b2");
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCoro::waitFor(authProvider().logout());
        QTRY_COMPARE(routerProvider().location(), QString("/login"));
        QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
        QVERIFY(r->bench.sim->isAuthenticated(kDemoSerial)); // still unlocked

        // The next dealer, whose search does not find the first one's vehicle.
        r->bench.cloud->addVehicle({kDemoSn, kDemoCode, QStringLiteral("EUR"), 1, QStringLiteral("Demo A1B2"),
                                    QStringLiteral("ZUV-S1"), QStringLiteral("1.2.0"),
                                    r->bench.cloud->account().company});
        r->bench.cloud->setAccount({QStringLiteral("next@dravenly.test"), QStringLiteral("next5678"),
                                    QStringLiteral("10002"), QStringLiteral("Next Dealer"),
                                    QStringLiteral("Another Dealer Ltd")});
        QVERIFY(r->bench.login());
        QTRY_COMPARE(routerProvider().location(), QString("/"));
        answerSuffix("q5r6");
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::unauthorized));
        QCOMPARE(r->bench.codesSent(), (QStringList{kDemoCode, QStringLiteral("other-adb-q5r6")}));
        QVERIFY(r->bench.logged("[ADB] 设备已可执行命令，但不是本次登录认证的，仍执行认证"));
        QVERIFY(!r->bench.logged("[ADB] 已认证，跳过认证流程"));
        QVERIFY(openDialog("authFailedDialog"));
        QVERIFY(r->bench.cloudCalls().contains("search:q5r6") || r->bench.cloudCalls().contains("search:Q5R6"));
    }

    // The cloud's own error of the search is the not-found notice in the
    // cloud's words, and its retry asks for the characters again.
    void cloudErrorOfTheSearchAsksForTheCharactersAgain() {
        QVERIFY(r->bench.login());
        startRoot();
        QTRY_COMPARE(routerProvider().location(), QString("/"));
        r->bench.cloud->scriptReply("GET", QStringLiteral("/api/v1/app/zuv_proxy/sapi/v1/trevim/trevim_sn_list"),
                                    SimReply::json(R"({"code":9,"msg":"账号无权查询该车辆"})"));
        r->bench.sim->plug(r->bench.vehicle());
        answerSuffix("a1b2");
        AppDialog* notFound = openDialog("notFoundDialog");
        QVERIFY(notFound);
        auto* text = notFound->findChild<QLabel*>("authNoticeText");
        QVERIFY(text);
        QCOMPARE(text->text(), QString("账号无权查询该车辆"));
        QTest::mouseClick(notFound->findChild<QPushButton*>("authRetryButton"), Qt::LeftButton);
        answerSuffix("a1b2");
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        QCOMPARE(r->bench.codesSent(), QStringList{kDemoCode});
        QCOMPARE(r->bench.cloudCalls(), (QStringList{"search:A1B2", "search:A1B2", "info:" + kDemoSn}));
    }

    void logoutClosesAnOpenDialogAndTouchesNothing() {
        QVERIFY(r->bench.login());
        startRoot();
        QTRY_COMPARE(routerProvider().location(), QString("/"));
        r->bench.sim->plug(r->bench.vehicle());
        QPointer<AppDialog> d = openDialog("snSuffixDialog");
        QVERIFY(d);
        QTest::keyClicks(d->findChild<QLineEdit*>("snSuffixField"), "A1B2");
        QCoro::waitFor(authProvider().logout());
        QTRY_COMPARE(routerProvider().location(), QString("/login"));
        QTRY_VERIFY(!d);
        QTest::qWait(300);
        QVERIFY(r->bench.codesSent().isEmpty());
        QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
        QCOMPARE(r->storedSuffix(), std::nullopt);
        QCOMPARE(routerProvider().location(), QString("/login"));
        QCOMPARE(r->bench.link(), DeviceTcpState::disconnected);
    }
};

QTEST_MAIN(TestVehicleAuthE2E)
#include "tst_VehicleAuthE2E.moc"
