// The update dialog's steps without the dialog, against the simulated cloud.
#include "UpdateOfferFixture.h"
#include "cloud/AppUpdateDialogState.h"

#include <QtTest>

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
        appUpdateService().seams().startDetached = [&](const QString& program, const QStringList&, QString*) {
            started << program;
            return true;
        };
        std::optional<int> exitCode;
        appUpdateService().seams().exitProgram = [&](int code) { exitCode = code; };
        appUpdateService().seams().exitDelayMs = 10;
        QSignalSpy close(&state, &AppUpdateDialogState::closeRequested);
        state.startDownload();
        QCOMPARE(state.stage(), UpdateStage::downloading);
        QVERIFY(!state.closable());
        QTRY_COMPARE(state.stage(), UpdateStage::downloaded);
        QVERIFY(!state.closable());
        QCOMPARE(state.progress(), 1.0);
        state.install();
        QTRY_COMPARE(close.count(), 1);
        QCOMPARE(started, QStringList{*state.downloadedPath()});
        QCOMPARE(exitCode, std::optional<int>(0));
    }

    void stateGoneMidDownloadEndsItsStep() {
        AppUpdateInfo info = f->offer("bytes");
        f->app->cloud->holdNext("GET", SimSelfUpdate::installerPath);
        QSignalSpy held(f->app->cloud.get(), &SimCloud::replyHeld);
        auto state = std::make_unique<AppUpdateDialogState>(info);
        state->startDownload();
        QVERIFY(held.wait(5000));
        state.reset();
        f->app->scope.reset(); // the service goes too, and its download ends
        QVERIFY(f->app->indexOf("[Task]") < 0);
    }
};

QTEST_GUILESS_MAIN(TestAppUpdateDialogState)
#include "tst_AppUpdateDialogState.moc"
