// The update dialog's steps without the dialog, against the simulated cloud.
#include "UpdateOfferFixture.h"
#include "cloud/AppUpdateDialogState.h"
#include "cloud/AuthNotifier.h"

#include <QtTest>

// Drives the state object through skip, download and install, and watches closeRequested, which is
// how it asks its dialog to go. Replies are held where a test has to step in during a download.
class TestAppUpdateDialogState : public QObject {
    Q_OBJECT
    std::unique_ptr<UpdateOfferFixture> f;

private slots:
    void init() { f = std::make_unique<UpdateOfferFixture>(); }
    void cleanup() { f.reset(); }

    void skipStoresTheVersionAndAsksToClose() {
        AppUpdateDialogState state(f->offer("bytes"));
        QVERIFY(state.closable());
        QSignalSpy close(&state, &AppUpdateDialogState::closeRequested);
        state.skip();
        QCOMPARE(close.count(), 1);
        QCOMPARE(f->app->prefs->getString("app_update_skipped_version"), std::optional<QString>("1.3.0"));
    }

    void downloadThenInstallAsksToCloseWhenTheStartReturns() {
        AppUpdateDialogState state(f->offer(QByteArray(100000, 'i')));
        QStringList started;
        // Stands in for starting a process and reports success, so nothing is run. These seams
        // capture locals by reference, so the install must be over before the test returns.
        appUpdateService().seams().startDetached = [&](const QString& program, const QStringList&, QString*) {
            started << program;
            return true;
        };
        std::optional<int> exitCode;
        appUpdateService().seams().exitProgram = [&](int code) { exitCode = code; };
        appUpdateService().seams().exitDelayMs = 10;
        QSignalSpy close(&state, &AppUpdateDialogState::closeRequested);
        state.startDownload();
        // The stage changes within startDownload itself, before any reply can arrive. From here on
        // the dialog may not be closed, not even after the download is complete.
        QCOMPARE(state.stage(), UpdateStage::downloading);
        QVERIFY(!state.closable());
        QTRY_COMPARE(state.stage(), UpdateStage::downloaded);
        QVERIFY(!state.closable());
        QCOMPARE(state.progress(), 1.0);
        state.install();
        QTRY_COMPARE(close.count(), 1);
        // What gets started is the very path the download reported. The exit seam has been called
        // with 0 by the time closing is asked for.
        QCOMPARE(started, QStringList{*state.downloadedPath()});
        QCOMPARE(exitCode, std::optional<int>(0));
    }

    // The offer belongs to the session: when that ends mid-download, the
    // download stops, the dialog is asked to close and no new one starts.
    void theSessionsEndCancelsTheDownload() {
        QVERIFY(f->app->loginSession());
        // The provider has to know about the login first, so that the forced logout below is a
        // real change of state.
        authProvider().syncFromSession();
        AppUpdateInfo info = f->offer(QByteArray(100000, 'i'));
        f->app->cloud->holdNext("GET", SimSelfUpdate::installerPath);
        QSignalSpy held(f->app->cloud.get(), &SimCloud::replyHeld);
        AppUpdateDialogState state(info);
        QSignalSpy close(&state, &AppUpdateDialogState::closeRequested);
        state.startDownload();
        QVERIFY(held.wait(5000));
        authProvider().forceLoggedOut(QStringLiteral("loginErrSessionExpired"));
        // The request to close comes within the logout call, without waiting for the event loop.
        QCOMPARE(close.count(), 1);
        f->app->cloud->releaseHeld();
        // Gives a download that wrongly went on enough time to change the stage or leave a file.
        QTest::qWait(200);
        QCOMPARE(state.stage(), UpdateStage::downloading); // no longer followed: the dialog goes
        QVERIFY(!state.downloadedPath());
        QVERIFY2(f->updateFiles().isEmpty(), qPrintable(f->updateFiles().join(", ")));
        // Counted before the two calls below, so an equal count afterwards shows that neither of
        // them fetched anything.
        const int requests = f->app->cloud->requestsTo(SimSelfUpdate::installerPath).size();
        state.startDownload();
        state.install();
        QTest::qWait(100);
        QCOMPARE(f->app->cloud->requestsTo(SimSelfUpdate::installerPath).size(), requests);
    }

    void stateGoneMidDownloadEndsItsStep() {
        AppUpdateInfo info = f->offer("bytes");
        f->app->cloud->holdNext("GET", SimSelfUpdate::installerPath);
        QSignalSpy held(f->app->cloud.get(), &SimCloud::replyHeld);
        auto state = std::make_unique<AppUpdateDialogState>(info);
        state->startDownload();
        QVERIFY(held.wait(5000));
        // The state goes while its download still waits for the held reply, and the service goes
        // after it. The step must end without a "[Task]" line in the log.
        state.reset();
        f->app->scope.reset(); // the service goes too, and its download ends
        QVERIFY(f->app->indexOf("[Task]") < 0);
    }
};

QTEST_GUILESS_MAIN(TestAppUpdateDialogState)
#include "tst_AppUpdateDialogState.moc"
