/*
 * Walks the update dialog through its stages, from available to downloading and on to downloaded
 * or error, and checks the texts, the buttons, the files on disk and when it may be closed. The
 * fixture offers an installer through the simulated cloud; a scripted reply can hold or fail the
 * transfer before the download starts. Clicks change the stage at once, while transfers, file
 * removal and the replacement of old content need the event loop, so those checks poll.
 */
#include "UpdateOfferFixture.h"
#include "cloud/ui/AppUpdateDialog.h"
#include "core/Locale.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

class TestAppUpdateDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<UpdateOfferFixture> f;

    // The announced size does not match the served bytes and the download still completes, so it
    // affects the displayed text and not the outcome.
    AppUpdateInfo offered(const QByteArray& installer) {
        AppUpdateInfo info = f->offer(installer, "• faster\n• safer");
        info.winFileSize = 2097152; // a round size for the row's text
        return info;
    }

private slots:
    // Each test gets a fresh fixture, so preferences, scripted replies and files do not carry
    // over. Dialogs belong to the test function and are gone before cleanup releases the fixture.
    void init() {
        f = std::make_unique<UpdateOfferFixture>();
    }
    void cleanup() { f.reset(); }

    void rowAndSpeedTexts() {
        // The unit changes at exactly 1048576 bytes. One byte less is 1023.999 KB, which rounds to
        // 1024 KB/s and does not move up to MB.
        QCOMPARE(updateSpeedText(1048576), QString("1.0 MB/s"));
        QCOMPARE(updateSpeedText(1048575), QString("1024 KB/s"));
        QCOMPARE(updateSpeedText(0), QString("0 KB/s"));
        QCOMPARE(updateSpeedText(3.5 * 1048576), QString("3.5 MB/s"));
        QCOMPARE(updateProgressText(0.5, 1048576, 2097152), QString("50% 1.0 MB / 2.0 MB"));
        // The percentage comes from the fraction passed in, not from the two sizes, so a total of
        // zero needs no division.
        QCOMPARE(updateProgressText(0, 0, 0), QString("0% 0.0 MB / 0.0 MB"));
        QCOMPARE(updateStageText(UpdateStage::downloaded), QString("_UpdateStage.downloaded"));
    }

    void availableOffersSkipAndUpdate() {
        AppUpdateDialog d(offered("bytes"));
        d.show();
        QCOMPARE(d.state().stage(), UpdateStage::available);
        QCOMPARE(d.titleText(), QString("发现新版本 1.3.0"));
        QCOMPARE(d.findChild<QLabel*>("updateCurrentVersion")->text(), QString("当前版本 v1.2.0"));
        QVERIFY(d.findChild<QWidget*>("updateChangelog"));
        QVERIFY(d.findChild<QToolButton*>("updateClose"));
        // The spy must exist before the click, because the dialog finishes within it.
        QSignalSpy finished(&d, &QDialog::finished);
        d.findChild<QPushButton*>("updateSkip")->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f->app->prefs->getString("app_update_skipped_version"), std::optional<QString>("1.3.0"));
        // The time of skipping varies, so it is enough that one was stored.
        QVERIFY(f->app->prefs->getInt("app_update_skipped_at").has_value());
    }

    void cancelReturnsToAvailableWithoutTrace() {
        AppUpdateInfo info = offered("bytes");
        SimReply held;
        // A held reply keeps the transfer open, so the dialog stays in downloading for as long as
        // the test needs.
        held.hold = true;
        f->app->cloud->scriptReply("GET", SimSelfUpdate::installerPath, held);
        AppUpdateDialog d(info);
        d.show();
        QSignalSpy heldSpy(f->app->cloud.get(), &SimCloud::replyHeld);
        d.findChild<QPushButton*>("updateNow")->click();
        QCOMPARE(d.state().stage(), UpdateStage::downloading);
        QCOMPARE(d.titleText(), QString("正在下载更新..."));
        QCOMPARE(d.state().progressRowText(), QString("0% 0.0 MB / 2.0 MB"));
        QCOMPARE(d.state().speedRowText(), QString("0 KB/s"));
        // A maximum of 0 is how QProgressBar shows a busy bar, used while no bytes have arrived.
        QCOMPARE(d.findChild<QProgressBar*>("updateProgress")->maximum(), 0); // indeterminate
        QTRY_VERIFY(!d.findChild<QToolButton*>("updateClose")); // the old content goes with the next events
        d.reject(); // escape does not close while downloading
        QVERIFY(d.isVisible());
        // Wait until the request has really reached the server; the spy and the count both serve
        // as proof of it.
        QTRY_VERIFY(heldSpy.count() > 0 || f->app->cloud->heldCount() > 0);
        // The file has to exist before the cancel, otherwise the later check for an empty folder
        // would pass without proving anything.
        QTRY_VERIFY(!f->updateFiles().isEmpty()); // the .part exists
        d.findChild<QPushButton*>("updateCancel")->click();
        QCOMPARE(d.state().stage(), UpdateStage::available);
        QTRY_VERIFY(f->updateFiles().isEmpty()); // the cancelled transfer has ended
        // Checked again after the transfer has ended: its late end must not turn the cancelled
        // dialog into an error.
        QCOMPARE(d.state().stage(), UpdateStage::available);
        QVERIFY(!d.state().errorText());
    }

    void downloadThenInstallFailureShowsTheText() {
        AppUpdateDialog d(offered(QByteArray(300000, 'x')));
        d.show();
        QSignalSpy stages(&d.state(), &AppUpdateDialogState::stageChanged);
        // Replaces the launch of the installer, so no process starts and the failure text is
        // known. The dialog must show that text unchanged.
        appUpdateService().seams().startDetached = [](const QString&, const QStringList&, QString* error) {
            *error = "无法启动安装程序: Permission denied";
            return false;
        };
        d.state().startDownload();
        QTRY_COMPARE(d.state().stage(), UpdateStage::downloaded);
        // The file name is built from the version, not taken from the download address.
        QVERIFY(d.state().downloadedPath()->endsWith("/.zuv_pc_update/Dravenly_1.3.0.exe"));
        QCOMPARE(d.titleText(), QString("更新已下载完成"));
        d.findChild<QPushButton*>("updateInstall")->click();
        QTRY_COMPARE(d.state().stage(), UpdateStage::error);
        QCOMPARE(*d.state().errorText(), QString("无法启动安装程序: Permission denied"));
        QCOMPARE(d.findChild<QLabel*>("updateError")->text(), *d.state().errorText());
        QCOMPARE(d.titleText(), QString("更新失败"));
    }

    // A dialog torn down while it downloads (the tool's window closes, the
    // frame goes): the download ends and nothing reaches the half-gone dialog.
    void destroyedWhileDownloading() {
        SimReply held;
        held.hold = true;
        f->app->cloud->scriptReply("GET", SimSelfUpdate::installerPath, held);
        // On the heap because the test deletes it in mid-download. The dialog is its child and
        // goes with it, and the QPointer notices.
        auto* window = new QWidget;
        window->show();
        QPointer<AppUpdateDialog> d = new AppUpdateDialog(offered("bytes"), window);
        auto shown = showAppDialog(d.data());
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->findChild<QPushButton*>("updateNow")->click();
        QCOMPARE(d->state().stage(), UpdateStage::downloading);
        QTRY_VERIFY(!f->updateFiles().isEmpty());
        delete window;
        QVERIFY(d.isNull());
        // The waiting task has to finish with Rejected even though its dialog no longer exists;
        // otherwise the code that awaits the result would hang.
        QCOMPARE(QCoro::waitFor(std::move(shown)), int(QDialog::Rejected));
        QTRY_VERIFY(f->updateFiles().isEmpty()); // no .part left
    }

    // The title and "Current version" keep the same gap in every stage: the
    // card takes the height of its content again when the content shrinks,
    // so no spare height spreads the header's lines apart.
    void headerGapIsTheSameAfterTheDownload() {
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<AppUpdateDialog> d = new AppUpdateDialog(offered(QByteArray(300000, 'x')), &window);
        auto shown = showAppDialog(d.data());
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const auto shownLabel = [&](const char* name) {
            // While the content is being replaced, old and new labels can share a name, so the
            // visible one is taken.
            for (QLabel* l : d->findChildren<QLabel*>(name))
                if (l->isVisible()) return l;
            return static_cast<QLabel*>(nullptr);
        };
        const auto gap = [&] {
            QLabel* title = shownLabel("updateTitle");
            QLabel* current = shownLabel("updateCurrentVersion");
            // No real gap comes near -1000, so a missing label fails the comparison and lets the
            // polling go on.
            if (!title || !current) return -1000;
            return current->mapTo(d, QPoint(0, 0)).y() - (title->mapTo(d, QPoint(0, 0)).y() + title->height());
        };
        QTest::qWait(30);
        const int before = gap();
        QVERIFY(before >= 0 && before < 20);
        const int heightBefore = d->height();
        d->state().startDownload();
        QTRY_COMPARE(d->state().stage(), UpdateStage::downloaded);
        QTRY_COMPARE(gap(), before);
        // The gap was right once; a late layout pass could still change it, so it is measured
        // again after a pause.
        QTest::qWait(50);
        QCOMPARE(gap(), before);
        QVERIFY(d->height() < heightBefore); // no changelog, no progress: a smaller card
        d->reject(); // downloaded: stays
        QVERIFY(d->isVisible());
        // done() ends the dialog where reject() is ignored, which completes the task before the
        // window is destroyed.
        d->done(QDialog::Rejected);
        QCoro::waitFor(std::move(shown));
    }

    // A press beside the dialog, through the window system as a hand makes
    // it, closes it in the stages that may be closed and only there.
    void pressBesideClosesOnlyWhereClosingIsAllowed() {
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Returns the dialog together with its task. The guarded pointer turns null if the dialog
        // is deleted on closing, and the task yields the result.
        const auto open = [&](AppUpdateInfo info) {
            QPointer<AppUpdateDialog> d = new AppUpdateDialog(std::move(info), &window);
            auto task = showAppDialog(d.data());
            return std::make_pair(d, std::move(task));
        };
        const QPoint beside(5, 5);
        const QString shots = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(shots);
        const auto pressBeside = [&](AppUpdateDialog* d) {
            QTest::qWait(30);
            // The stage text is cut at the dot: _UpdateStage.available gives
            // update_dialog_available.png.
            QVERIFY(d->grab().save(shots + "/update_dialog_" + updateStageText(d->state().stage()).section('.', 1) + ".png"));
            // The press only means something if the point lies outside the dialog, so this is
            // confirmed first.
            QVERIFY(!d->frameGeometry().contains(window.mapToGlobal(beside)));
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, beside);
        };

        auto [available, closed] = open(offered("bytes"));
        QTRY_VERIFY(available && available->isVisible());
        // 40 % of 1280 is 512, so the proportional rule applies here; the limit would take over
        // from a window width of 1300.
        QCOMPARE(available->width(), 512); // 40 % of the window, at most 520
        pressBeside(available);
        QCOMPARE(QCoro::waitFor(std::move(closed)), int(QDialog::Rejected));
        QVERIFY(!f->app->prefs->getString("app_update_skipped_version")); // closed without a record

        SimReply held;
        held.hold = true;
        f->app->cloud->scriptReply("GET", SimSelfUpdate::installerPath, held);
        auto [loading, stays] = open(offered("bytes"));
        QTRY_VERIFY(loading && loading->isVisible());
        loading->findChild<QPushButton*>("updateNow")->click();
        QCOMPARE(loading->state().stage(), UpdateStage::downloading);
        QTRY_VERIFY(!f->updateFiles().isEmpty());
        pressBeside(loading);
        // A wrong close might come with a delay, so it gets time to happen before the dialog is
        // checked.
        QTest::qWait(50);
        QVERIFY(loading && loading->isVisible());
        QCOMPARE(loading->state().stage(), UpdateStage::downloading);
        // Cancel has to come first: reject() is ignored during the download, and the task would
        // never complete.
        loading->findChild<QPushButton*>("updateCancel")->click();
        QTRY_VERIFY(f->updateFiles().isEmpty());
        loading->reject();
        QCoro::waitFor(std::move(stays));

        f->app->cloud->scriptReply("GET", SimSelfUpdate::installerPath, SimReply::text("gone", 404));
        auto [failed, closedToo] = open(offered("bytes"));
        QTRY_VERIFY(failed && failed->isVisible());
        failed->state().startDownload();
        QTRY_COMPARE(failed->state().stage(), UpdateStage::error);
        pressBeside(failed);
        QCOMPARE(QCoro::waitFor(std::move(closedToo)), int(QDialog::Rejected));
    }

    void failedDownloadOffersRetry() {
        AppUpdateInfo info = offered("bytes");
        // The scripted 404 answers one request. The retry further down then gets the offered
        // installer and succeeds.
        f->app->cloud->scriptReply("GET", SimSelfUpdate::installerPath, SimReply::text("gone", 404));
        AppUpdateDialog d(info);
        d.show();
        d.state().startDownload();
        QTRY_COMPARE(d.state().stage(), UpdateStage::error);
        QCOMPARE(*d.state().errorText(), QString("下载失败，请检查网络后重试"));
        QVERIFY(f->updateFiles().isEmpty());
        d.findChild<QPushButton*>("updateNow")->click(); // retry from the beginning
        QTRY_COMPARE(d.state().stage(), UpdateStage::downloaded);

        // The transfer itself succeeds, but the expected digest belongs to other content, so the
        // error comes from the check after it and has its own text. This dialog is never shown:
        // the state works without a visible window.
        info.winFileMd5 = crypto::md5Hex("other");
        AppUpdateDialog bad(info);
        bad.state().startDownload();
        QTRY_COMPARE(bad.state().stage(), UpdateStage::error);
        QCOMPARE(*bad.state().errorText(), QString("MD5 校验失败，文件可能已损坏，请重新下载"));
    }
};

// Widgets need a full QApplication, so this test uses the main macro that creates one.
QTEST_MAIN(TestAppUpdateDialog)
#include "tst_AppUpdateDialog.moc"
