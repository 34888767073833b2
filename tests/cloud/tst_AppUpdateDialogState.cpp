// The update dialog's steps without the dialog, against the simulated cloud.
#include "../app/AppTestFixture.h"
#include "cloud/AppUpdateDialogState.h"
#include "core/Crypto.h"
#include "core/Paths.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAppUpdateDialogState : public QObject {
    Q_OBJECT
    std::unique_ptr<AppTestFixture> f;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<RootedPaths> paths;

    AppUpdateInfo offered(const QByteArray& installer) {
        f->updates().offer("1.3.0", installer);
        AppUpdateInfo info;
        info.latestVersion = "1.3.0";
        info.currentVersion = "1.2.0";
        info.downloadUrl = f->updates().installerUrl() + "?platform=windows";
        info.winFileSize = installer.size();
        info.winFileMd5 = crypto::md5Hex(installer);
        return info;
    }

private slots:
    void init() {
        f = std::make_unique<AppTestFixture>();
        dir = std::make_unique<QTemporaryDir>();
        paths = std::make_shared<RootedPaths>(dir->path());
        appUpdateService().seams().paths = paths.get();
        appUpdateService().seams().preferences = f->prefs.get();
    }
    void cleanup() {
        f->cloud->releaseHeld();
        f.reset();
    }

    void skipStoresTheVersionAndAsksToClose() {
        AppUpdateDialogState state(offered("bytes"));
        QVERIFY(state.closable());
        QSignalSpy close(&state, &AppUpdateDialogState::closeRequested);
        state.skip();
        QCOMPARE(close.count(), 1);
        QCOMPARE(f->prefs->getString("app_update_skipped_version"), std::optional<QString>("1.3.0"));
    }

    void downloadThenInstallAsksToCloseWhenTheStartReturns() {
        AppUpdateDialogState state(offered(QByteArray(100000, 'i')));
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
        AppUpdateInfo info = offered("bytes");
        f->cloud->holdNext("GET", SimSelfUpdate::installerPath);
        QSignalSpy held(f->cloud.get(), &SimCloud::replyHeld);
        auto state = std::make_unique<AppUpdateDialogState>(info);
        state->startDownload();
        QVERIFY(held.wait(5000));
        state.reset();
        f->scope.reset(); // the service goes too, and its download ends
        QVERIFY(f->indexOf("[Task]") < 0);
    }
};

QTEST_GUILESS_MAIN(TestAppUpdateDialogState)
#include "tst_AppUpdateDialogState.moc"
