// Pictures of the firmware page, its panels and dialogs in Chinese, English
// and German, into DRAVENLY_GRAB_DIR, else the build's screenshots folder (for
// looking at them, not for comparing); the walk that reaches each one is
// checked on the way.
#include "OtaPageRig.h"
#include "core/GuardedTask.h"
#include "ota/ui/OtaLocalPackageCard.h"
#include "ota/ui/OtaSuccessDialog.h"
#include "vehicle/AdbScanner.h"

#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// Drives one firmware page per language through its states and saves a picture at each stop. The
// walk is a single sequence: each stop relies on the selection, the closed dialogs and the flash
// state left by the one before, so steps cannot be moved freely. Dialogs are found by object name
// once a click has opened them, and are painted over a picture of the page. The flash states are
// set directly on the rig instead of being reached by flashing, while the download and the reboot
// run through the code behind the page.
class TestOtaPageGrabs : public QObject {
    Q_OBJECT
    QString dir;

    void grab(QWidget* w, const QString& name, const QString& lang) {
        // The event loop runs for a moment first, so that layout and repaints queued by the
        // previous step are in the picture.
        QTest::qWait(150);
        const QString path = dir + QLatin1Char('/') + name + QLatin1Char('_') + lang + QStringLiteral(".png");
        QVERIFY2(w->grab().save(path), qPrintable(path));
    }
    // The page with a dialog over it, as the window shows them.
    void grabWithDialog(OtaPage& page, QWidget* dialog, const QString& name, const QString& lang) {
        QTest::qWait(200);
        QPixmap pm = page.grab();
        QPainter p(&pm);
        // Black at alpha 90 of 255 darkens the page by about a third, so the dialog stands out.
        p.fillRect(pm.rect(), QColor(0, 0, 0, 90));
        const QPixmap d = dialog->grab();
        // Centred on the page: on a page 1100 wide a dialog of 500 starts at (1100 - 500) / 2 =
        // 300.
        p.drawPixmap((pm.width() - d.width()) / 2, (pm.height() - d.height()) / 2, d);
        p.end();
        const QString path = dir + QLatin1Char('/') + name + QLatin1Char('_') + lang + QStringLiteral(".png");
        QVERIFY2(pm.save(path), qPrintable(path));
    }
    // A name that matches no card clicks nothing, so the names passed in must be spelled as
    // setupPackages writes them.
    static void tapCard(OtaPage& page, const QString& fileName) {
        for (OtaLocalPackageCard* c : page.localCards())
            if (c->package().fileName == fileName) QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(40);
    }
    static void setupPackages(OtaPageRig& rig) {
        rig.setList({OtaPageRig::entry("pkg-190", "V1.9.0.ABC", 1767225600, {}, {{"zh_CN", "优化续航与电机控制\n修复若干问题"}, {"en_US", "Better range and motor control\nFixes"}}),
                     OtaPageRig::entry("pkg-182", "V1.8.2.ABC", 1764547200), OtaPageRig::entry("pkg-170", "V1.7.0.ABC", 0)});
        // 812 * 1024 * 1024 is 851443712, which still fits an int; the other two files stay below
        // 1 MiB, so the cards show sizes of different magnitude.
        rig.put("kt_v_q07e_v1.8.2.abc_pkg.zip", 812 * 1024 * 1024);
        // Of the three local files only this one gets a meta entry, tying it to the cloud package
        // pkg-182.
        rig.meta("kt_v_q07e_v1.8.2.abc_pkg.zip", "pkg-182");
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip", 820 * 1024);
        rig.put("kt_v_q07e_v1.7.0.abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghij_pkg.zip", 700 * 1024);
    }

private slots:
    void initTestCase() {
        // An empty variable counts as not set and falls through to the next choice.
        dir = qEnvironmentVariable("DRAVENLY_GRAB_DIR");
        if (dir.isEmpty() && qEnvironmentVariableIsSet("DRAVENLY_BUILD_DIR"))
            dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + QStringLiteral("/screenshots");
        if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        // mkpath also creates missing parent folders and succeeds when the folder is there
        // already.
        QVERIFY(QDir().mkpath(dir));
    }

    void pictures_data() {
        // The language also ends each file name, so the three rows do not overwrite each other's
        // pictures.
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
    }
    void pictures() {
        QFETCH(QString, lang);
        {
            // This rig is never linked to a vehicle. The braces end it before the linked one is
            // built.
            OtaPageRig rig(lang);
            setupPackages(rig);
            OtaPage& page = rig.open();
            grab(&page, "ota_no_vehicle", lang);
        }
        OtaPageRig rig(lang);
        // Set before the page opens. The reboot waits at the end of the walk are bounded, so a
        // much longer tick could run into them.
        ValueOverride<std::chrono::milliseconds> tick{otaTimings().rebootTickPeriod, std::chrono::milliseconds(200)};
        setupPackages(rig);
        // Linked at V1.8.2, between the two other local packages: 1.9.0 is an upgrade from here
        // and 1.7.0 a step back.
        QVERIFY(rig.linkWith("V1.8.2.ABC"));
        OtaPage& page = rig.open();
        page.resize(1100, 1250);
        tapCard(page, "kt_v_q07e_v1.7.0.abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghij_pkg.zip");
        grab(&page, "ota_local_and_cloud", lang);

        // The detail, download and delete dialogs.
        OtaPageRig::click(rig.remoteCards().value(0)->findChild<QPushButton*>("detailsButton"));
        AppDialog* details = visibleAppDialog("otaPackageDetailDialog");
        QVERIFY(details);
        grabWithDialog(page, details, "ota_detail_dialog", lang);
        // The confirmation is reached through the detail dialog's own button, as a user would get
        // there.
        OtaPageRig::click(details->findChild<QPushButton*>("downloadAndSaveButton"));
        AppDialog* download = visibleAppDialog("otaDownloadConfirmDialog");
        QVERIFY(download);
        grabWithDialog(page, download, "ota_download_confirm", lang);
        // Rejected, so no download starts here; the one pictured below is started through the
        // provider.
        download->reject();
        QTest::qWait(50);
        OtaPageRig::click(page.localCards().first()->deleteButton());
        AppDialog* del = visibleAppDialog("otaDeleteDialog");
        QVERIFY(del);
        grabWithDialog(page, del, "ota_delete_confirm", lang);
        // Rejecting keeps the file. The local packages are still needed, 1.9.0 among them for the
        // flash confirmation.
        del->reject();
        QTest::qWait(50);

        // A running download of the package that is also in the store.
        SimFirmwareFile slow;
        slow.patternSize = 64 * 1048576;
        // 64 MiB at 2 MiB a second last about 32 seconds; the 5 percent waited for below are 3.2
        // MiB, reached after about 1.6 seconds, which leaves ample time for the picture.
        slow.bytesPerSecond = 2 * 1048576;
        SimFirmware::of(*rig.bench.cloud).addFile("ota/pkg-190.zip", slow);
        // Started without waiting for its end, so the walk goes on while it runs. The slow file is
        // the one of pkg-190, so the first remote package has to be that entry.
        startGuarded("download", otaManagerProvider().download(otaManagerProvider().state().remotePackages.value(0)));
        // The picture is taken once the page shows the progress, a turn of the loop after the state.
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto* percent = page.findChild<QLabel*>("downloadPercent");
                return otaManagerProvider().state().progress > 0.05 && percent && percent->text() != QString("0%");
            },
            outcomewait::kMs));
        grab(&page, "ota_downloading", lang);
        // Cancelled and given a moment to wind down before the walk turns to flashing.
        otaManagerProvider().cancelDownload();
        QTest::qWait(100);

        // The flash confirmations.
        page.resize(1100, 900);
        tapCard(page, "kt_v_q07e_v1.9.0.abc_pkg.zip");
        OtaPageRig::click(rig.shown<QPushButton>("startButton"));
        AppDialog* plain = visibleAppDialog("otaFlashConfirmDialog");
        QVERIFY(plain);
        grabWithDialog(page, plain, "ota_flash_confirm", lang);
        plain->reject();
        QTest::qWait(50);
        // The selection stays at 1.9.0, but the vehicle now reports 1.9.5, so the same start
        // button leads to the downgrade form of the confirmation. Both forms share one object
        // name, which is why the first had to be closed before this lookup.
        rig.identity(kDemoSn, "V1.9.5.ABC");
        QTest::qWait(50);
        OtaPageRig::click(rig.shown<QPushButton>("startButton"));
        AppDialog* down = visibleAppDialog("otaFlashConfirmDialog");
        QVERIFY(down);
        grabWithDialog(page, down, "ota_flash_downgrade", lang);
        down->reject();
        QTest::qWait(50);

        // Progress and log.
        const QDateTime t = QDateTime::currentDateTime().addSecs(-20);
        // Each message is a key, with its arguments after bars. The list mixes all four levels
        // used here, info, success, warning and error, so one picture shows them together.
        QList<OtaLogEntry> logs{{t, "__ota_log_start__|" + kDemoSn, OtaLogLevel::info},
                                {t.addMSecs(300), "__ota_log_firmware__|V1.9.0.ABC", OtaLogLevel::info},
                                {t.addMSecs(2400), "__ota_log_extract_done__|2104", OtaLogLevel::success},
                                {t.addMSecs(2500), "__ota_log_using_img__|update.img|812.4", OtaLogLevel::success},
                                {t.addMSecs(2600), "__ota_log_verify_warn__|ls: timeout", OtaLogLevel::warning},
                                {t.addMSecs(2700), "__ota_log_ecu_found__|zuv_mcu_v2.img|0.02", OtaLogLevel::success},
                                {t.addMSecs(4100), "__ota_log_ecu_push_done__|1.4", OtaLogLevel::success},
                                {t.addMSecs(4200), "__ota_log_ecu_push_failed__|1", OtaLogLevel::error},
                                {t.addMSecs(9300), "__ota_log_ecu_failed__|ota-status: 失败原因=3", OtaLogLevel::error},
                                {t.addMSecs(9400), "__ota_log_ecu_done__", OtaLogLevel::success}};
        // Only the first two entries, the start and the firmware line, belong to a flash that is
        // still extracting.
        rig.setFlash(OTAStatus::extracting, 0, "__ota_extracting__", logs.mid(0, 2));
        page.scrollArea()->verticalScrollBar()->setValue(page.scrollArea()->verticalScrollBar()->maximum());
        grab(&page, "ota_extracting", lang);
        rig.setFlash(OTAStatus::pushing, 0.437, "__ota_pushing__", logs);
        page.scrollArea()->verticalScrollBar()->setValue(page.scrollArea()->verticalScrollBar()->maximum());
        grab(&page, "ota_pushing", lang);

        // Failed, then success with its dialog and the rebooting state.
        rig.setFlash(OTAStatus::failed, 0.6, "__ota_pushing__", logs, "__ota_err_push_failed__|1");
        page.scrollArea()->verticalScrollBar()->setValue(page.scrollArea()->verticalScrollBar()->maximum());
        grab(&page, "ota_failed", lang);
        // A blank state clears the failure, so the success below does not follow directly on
        // failed.
        rig.flash().setStateForTest(OtaFlashState{});
        QTest::qWait(50);
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__", logs);
        // The page opens this dialog by itself on success, hence the wait instead of a click.
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() && page.successDialog()->isVisible(); }, 2000));
        page.scrollArea()->verticalScrollBar()->setValue(page.scrollArea()->verticalScrollBar()->maximum());
        grabWithDialog(page, page.successDialog(), "ota_success", lang);
        OtaSuccessDialog* success = page.successDialog();
        // Read before the click, so that the last check can tell a new hand-back from earlier
        // ones.
        const int handBacks = manualConnectTriggerProvider().state();
        // The rebooting state as the reboot button leaves it, caught before the reboot itself ends.
        QMetaObject::invokeMethod(success, [success] { success->rebootButton()->click(); }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return !success || success->rebooting() || success->rebootFailedShown(); }, 5000));
        const bool rebooting = success && success->rebooting();
        // Either outcome is accepted, and the file name says which one the picture shows.
        if (success) grabWithDialog(page, success, rebooting ? "ota_rebooting" : "ota_reboot_failed", lang);
        // After a failed reboot the dialog stays until it is dismissed; while rebooting it closes
        // by itself, which the next wait allows 20 seconds for.
        if (success && !rebooting) success->laterButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !page.successDialog(); }, 20000));
        // The walk ends with the wait: it hands the vehicle back a moment after its dialog closed.
        if (rebooting) QVERIFY(QTest::qWaitFor([&] { return manualConnectTriggerProvider().state() > handBacks; }, 5000));
    }
};

// The page and its dialogs are widgets, so this needs the main that creates a full QApplication.
QTEST_MAIN(TestOtaPageGrabs)
#include "tst_OtaPageGrabs.moc"
