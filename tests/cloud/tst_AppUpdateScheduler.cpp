// The frame's update checks against the simulated cloud, with the frame's
// dialog and notice answered from a script.
#include "AppTestFixture.h"
#include "InstanceOverride.h"
#include "TranslationKeys.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppVersionService.h"
#include "core/Locale.h"

#include <QCoro/QCoroSignal>
#include <QtTest>

namespace {
// Holds each offered dialog open until the test closes it.
class ScriptedFrame : public AppUpdateFrame {
public:
    // Plays another dialog being on screen; the scheduler sees it through dialogShown().
    bool vehicleDialog = false;
    QList<AppUpdateInfo> offers;
    QStringList notices;
    NotifierBase closeDialog;

    bool dialogShown() const override { return vehicleDialog; }
    // The offer is recorded before the wait, so a test can look at it while the dialog is open.
    // The parameter is taken by value and so lives in the coroutine across the wait.
    QCoro::Task<void> showUpdateDialog(AppUpdateInfo info) override {
        offers << info;
        co_await qCoro(&closeDialog, &NotifierBase::changed);
    }
    void showUpdateCheckNotice(QString text) override { notices << text; }
};
} // namespace

// Checks when the scheduler lets an automatic or a manual check through and what the frame is then
// asked to show. The automatic delay is cut to 30 ms, so waits of 50 to 100 ms are enough to see
// that nothing more happens.
class TestAppUpdateScheduler : public QObject {
    Q_OBJECT

    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 30};
    std::unique_ptr<AppTestFixture> f;
    std::unique_ptr<ScriptedFrame> frame;
    // Built on a reference to the frame, so it has to be destroyed before the frame is.
    std::unique_ptr<AppUpdateScheduler> updates;

    int latestRequests() const { return int(f->cloud->requestsTo(SimSelfUpdate::latestPath).size()); }
    // The session alone is not enough: the provider has to be synced with it before the scheduler
    // is triggered.
    void logIn() {
        QVERIFY(f->loginSession());
        authProvider().syncFromSession();
    }

private slots:
    void init() {
        f = std::make_unique<AppTestFixture>();
        appVersionService();
        appUpdateService().seams().currentVersion = [] { return QStringLiteral("1.2.0"); };
        frame = std::make_unique<ScriptedFrame>();
        updates = std::make_unique<AppUpdateScheduler>(*frame);
    }
    // The order matters: close the dialog, let its await finish, drop the scheduler, wait until no
    // check is running, and only then drop the frame and the fixture those coroutines use.
    void cleanup() {
        emit frame->closeDialog.changed(); // the dialog's await resumes through the event loop
        // A test may have destroyed the scheduler itself already.
        if (updates) QTRY_VERIFY(!updates->updateDialogOpen());
        updates.reset();
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        frame.reset();
        f.reset();
    }

    void automaticCheckRunsOnceAndOpensOneDialog() {
        f->updates().offer("1.3.0", "installer");
        updates->scheduleUpdateCheck(); // logged out: skipped, and the next trigger may still run
        QVERIFY(f->indexOf("[AppUpdate] 未登录，本次跳过") >= 0);
        QVERIFY(!updates->updateCheckStarted());
        logIn();
        QSignalSpy changed(updates.get(), &AppUpdateScheduler::changed);
        updates->scheduleUpdateCheck();
        // The first call marks the check as started at once, before its delay is over, so this
        // second one is dropped and only one request is sent.
        updates->scheduleUpdateCheck();
        QVERIFY(f->indexOf("[AppUpdate] 已启动过检查，跳过重复触发") >= 0);
        QTRY_COMPARE(frame->offers.size(), 1);
        QCOMPARE(frame->offers[0].latestVersion, QString("1.3.0"));
        QVERIFY(updates->updateDialogOpen());
        QVERIFY(changed.count() >= 3); // checking on, off, dialog open
        // While the dialog is open the manual check does nothing.
        updates->checkForUpdateManually();
        QTest::qWait(50);
        QCOMPARE(latestRequests(), 1);
        emit frame->closeDialog.changed();
        QTRY_VERIFY(!updates->updateDialogOpen());
        // Closing the dialog does not give the automatic check another run. The 100 ms below are
        // more than three times the delay, so a second request would have shown.
        updates->scheduleUpdateCheck();
        QTest::qWait(100);
        QCOMPARE(latestRequests(), 1);
    }

    void vehicleDialogHoldsOnlyTheAutomaticOfferBack() {
        f->updates().offer("1.3.0", "installer");
        logIn();
        frame->vehicleDialog = true;
        updates->scheduleUpdateCheck();
        // The conditions are looked at again after the delay. Login holds, but the other dialog is
        // showing, so the check ends before any request.
        QTRY_VERIFY(f->indexOf("[AppUpdate] 延迟后状态不满足: status=AuthStatus.loggedIn, dialogShown=true") >= 0);
        QCOMPARE(latestRequests(), 0);
        updates->checkForUpdateManually();
        // The flag is already up when the manual call returns, and it is down again by the time
        // the offer is shown.
        QVERIFY(updates->checkingForUpdate());
        QTRY_COMPARE(frame->offers.size(), 1);
        QVERIFY(!updates->checkingForUpdate());
    }

    void manualCheckTellsItsOutcome_data() {
        QTest::addColumn<QByteArray>("latest"); // empty: refused with 401
        QTest::addColumn<QString>("notice");
        QTest::newRow("up to date") << QByteArray(R"({"version":"1.2.0"})") << "appUpdateAlreadyLatest";
        // The empty answer is only a marker: the test turns it into a scripted 401.
        QTest::newRow("failure") << QByteArray() << "appUpdateCheckFailed";
    }
    void manualCheckTellsItsOutcome() {
        QFETCH(QByteArray, latest);
        QFETCH(QString, notice);
        logIn();
        if (latest.isEmpty())
            f->cloud->scriptReply("GET", SimSelfUpdate::latestPath, SimReply::json(R"({"detail":"no"})", 401));
        else
            f->updates().setLatestJson(latest);
        updates->checkForUpdateManually();
        QTRY_COMPARE(frame->notices.size(), 1);
        // Compared through the translation key, so the test does not depend on the language in
        // use.
        QCOMPARE(frame->notices[0], translatorProvider().state().translate(notice));
        QVERIFY(frame->offers.isEmpty());
        QVERIFY(!updates->checkingForUpdate());
    }

    void manualCheckWhileLoggedOutSendsNothing() {
        updates->checkForUpdateManually();
        QVERIFY(f->indexOf("[AppUpdate] 手动检查更新：未登录，跳过") >= 0);
        QTest::qWait(50);
        QCOMPARE(latestRequests(), 0);
        QVERIFY(frame->notices.isEmpty());
    }

    void frameGoneDuringTheWaitEndsTheCheck() {
        f->updates().offer("1.3.0", "installer");
        logIn();
        // One minute makes sure the check is still in its delay when the scheduler is destroyed.
        AppUpdateScheduler::updateCheckDelayMs() = 60000;
        updates->scheduleUpdateCheck();
        updates.reset();
        // The override belongs to the whole test object, so the short delay is put back by hand
        // for any test that runs later.
        AppUpdateScheduler::updateCheckDelayMs() = 30;
        QTest::qWait(50); // the wait ends at once with its frame
        QCOMPARE(latestRequests(), 0);
        // This line is logged after the delay when the conditions fail. Its absence shows the
        // check stopped inside the wait and did not run on to that point.
        QCOMPARE(f->count("延迟后状态不满足"), 0);
    }
};

QTEST_GUILESS_MAIN(TestAppUpdateScheduler)
#include "tst_AppUpdateScheduler.moc"
