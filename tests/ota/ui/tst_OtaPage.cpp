/*
 * Drives the firmware page with mouse presses and dialog buttons, and compares what it shows with
 * the state of the notifiers behind it, while vehicle and cloud are simulated in process. A test
 * builds its own rig, puts packages in the store, scripts the cloud list and links a vehicle where
 * it needs one; open() then shows the page and waits for its opening steps. A flash is either a
 * state injected with setFlash, which pushes nothing, or a real push of an image. The page and the
 * tests reach the same providers through global accessors, so a test can change the identity or
 * the link under an open page. Because the page may replace its widgets when the state changes,
 * tests look them up again or hold them in a QPointer.
 */
#include "core/ui/OutsideLabel.h"
#include "OtaPageRig.h"
#include "core/GuardedTask.h"
#include "ota/OtaMessages.h"
#include "ota/OtaRestartGate.h"
#include "ota/ui/OtaDeviceConnectionCard.h"
#include "ota/ui/OtaFlashConfirmDialog.h"
#include "ota/ui/OtaLocalPackageCard.h"
#include "ota/ui/OtaLogPanel.h"
#include "ota/ui/OtaMessageBanner.h"
#include "ota/ui/OtaProgressPanel.h"
#include "ota/ui/OtaSuccessDialog.h"

#include <QApplication>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>

using namespace std::chrono_literals;

namespace {
// Searches the cards the page has at this moment and returns null when the file has none. Call it
// again after a step that changes a card's look, because the page may have put a new card in the
// old one's place.
OtaLocalPackageCard* cardOf(OtaPage& page, const QString& fileName) {
    for (OtaLocalPackageCard* c : page.localCards())
        if (c->package().fileName == fileName) return c;
    return nullptr;
}

// Without a point QTest clicks the centre of the widget; (10, 10) keeps the press near the top
// left corner whatever the size. The 30 ms give the page time to react before the caller looks at
// it again.
void tap(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::qWait(30);
}
} // namespace

// QTest runs the private slots as tests, and a slot ending in _data supplies the rows for the one
// it is named after. The class has no members of its own, so a test's rig and page end with its
// slot.
class TestOtaPage : public QObject {
    Q_OBJECT
private slots:
    void noVehicleShowsOnlyTheConnectLine() {
        OtaPageRig rig;
        rig.put("kt_v_q07e_v1.8.2.abc_pkg.zip");
        OtaPage& page = rig.open();
        QVERIFY(rig.shown("notLinkedLine"));
        QVERIFY(!rig.shown("startButton"));
        QVERIFY(!rig.shown("selectHint"));
        auto* pill = rig.shown<OtaDeviceConnectionCard>("otaDevicePill");
        QVERIFY(pill && !pill->linked());
        QCOMPARE(pill->text(), QString("未检测到 USB 设备"));
        // The list still selects and refreshes without a vehicle.
        tap(cardOf(page, "kt_v_q07e_v1.8.2.abc_pkg.zip"));
        QVERIFY(page.state().selectedPackage());
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip");
        OtaPageRig::click(rig.shown<QToolButton>("refreshButton"));
        // The list is read again on its own time, hence the wait. Two cards are the one from
        // before plus the file added after the page was opened.
        QVERIFY(QTest::qWaitFor([&] { return page.localCards().size() == 2; }, 3000));
    }

    // In the Latin face: the hint rows keep every label at its full height, and
    // the pill stays high enough for Qt to round its corners.
    void hintRowsAndPillKeepTheirHeight() {
        OtaPageRig rig(QStringLiteral("en"));
        rig.put("kt_v_q07e_v1.8.2.abc_pkg.zip");
        rig.open();
        // A label lower than its size hint has its text clipped. A missing row or a row without
        // labels returns false as well, so the check cannot pass by looping over nothing.
        const auto fullHeight = [&](const QString& name) {
            QWidget* row = rig.shown(name);
            if (!row || row->findChildren<QLabel*>().isEmpty()) return false;
            for (QLabel* l : row->findChildren<QLabel*>())
                if (l->height() < l->sizeHint().height()) return false;
            return true;
        };
        QVERIFY(fullHeight("notLinkedLine"));
        const auto pillRound = [&] {
            auto* pill = rig.shown<OtaDeviceConnectionCard>("otaDevicePill");
            return pill && pill->height() >= 24;
        };
        QVERIFY(pillRound());
        // The vehicle is linked after the page is open, so the same page has to swap the connect
        // line for the hint row, and both rows get measured.
        QVERIFY(rig.linkWith("1.8.2.ABC"));
        QVERIFY(QTest::qWaitFor([&] { return rig.shown("selectHint") != nullptr; }, 3000));
        // The row can exist before its layout has given it a geometry, so the heights are read a
        // little later.
        QTest::qWait(50);
        QVERIFY(fullHeight("selectHint"));
        QVERIFY(pillRound());
    }

    // A card made anew for another look moves from the old tint to its own;
    // the first cards and an unchanged look take theirs at once.
    void selectionTintMoves() {
        OtaPageRig rig;
        rig.put("kt_v_q07e_v1.8.2.abc_pkg.zip");
        OtaPage& page = rig.open();
        OtaLocalPackageCard* first = cardOf(page, "kt_v_q07e_v1.8.2.abc_pkg.zip");
        QVERIFY(first && !first->tintAnimation());
        tap(first);
        // The tap makes the page build a new card, so the card is looked up afresh on every turn.
        // The pointer in first must not be used after the tap.
        QVERIFY(QTest::qWaitFor([&] {
            OtaLocalPackageCard* c = cardOf(page, "kt_v_q07e_v1.8.2.abc_pkg.zip");
            return c && c->look().selected;
        }, 3000));
        OtaLocalPackageCard* selected = cardOf(page, "kt_v_q07e_v1.8.2.abc_pkg.zip");
        QVERIFY(selected->tintAnimation());
        QCOMPARE(selected->tintAnimation()->duration(), OtaLocalPackageCard::tintAnimationMs);
        QCOMPARE(OtaLocalPackageCard::tintAnimationMs, 160);
        // While the animation runs, the style sheet holds a tint between the two looks, so
        // comparing it with a resting card has to wait for the end.
        QVERIFY(QTest::qWaitFor([&] { return selected->tintAnimation()->state() == QAbstractAnimation::Stopped; }, 3000));
        // A card built directly with the same package and look serves as the reference: it has no
        // earlier tint to move from, so its style sheet is already the final one.
        OtaLocalPackageCard still(selected->package(), selected->look(), 0, true, {}, {});
        QCOMPARE(selected->styleSheet(), still.styleSheet());
        // Equal style sheets alone would also pass if neither card marked the selection, so the
        // border of a selected card is checked by itself.
        QVERIFY(selected->styleSheet().contains(QStringLiteral("2px solid")));
    }

    void shellOnlyCountsAsLinked() {
        OtaPageRig rig;
        rig.bench.sim->plug(rig.bench.otherVehicle("ZUV-OLD1", "old-code"));
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect("ZUV-OLD1", "old-code", {}, onInfo));
        // Checked before the page opens, so that what follows is known to come from a shell-only
        // link and not from a full connection.
        QCOMPARE(connectionProvider().state(), DeviceTcpState::shellOnly);
        // The rig's linkWith chooses the demo vehicle itself. This test links another one by hand,
        // so it has to set the selected serial too.
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-OLD1"));
        rig.open();
        auto* pill = rig.shown<OtaDeviceConnectionCard>("otaDevicePill");
        QVERIFY(pill && pill->linked());
        QVERIFY(rig.shown("startButton"));
        QVERIFY(rig.shown("selectHint"));
    }

    // Tint order and badges; the start button against the running version.
    void localCardsAndStartButton() {
        OtaPageRig rig;
        // The three files play three parts: 1.8.2 equals the vehicle's version, 1.9.0 equals the
        // one version the cloud lists and becomes the recommended one, and 1.7.0 is neither.
        rig.setList({OtaPageRig::entry("pkg-190", "V1.9.0.ABC")});
        rig.put("kt_v_q07e_v1.8.2.abc_pkg.zip");
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip");
        rig.put("kt_v_q07e_v1.7.0.abc_pkg.zip");
        QVERIFY(rig.linkWith("1.8.2.ABC")); // no "V": counts as the same
        OtaPage& page = rig.open();
        OtaLocalPackageCard* running = cardOf(page, "kt_v_q07e_v1.8.2.abc_pkg.zip");
        OtaLocalPackageCard* latest = cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip");
        QVERIFY(running && latest);
        QVERIFY(running->look().current);
        QCOMPARE(running->badgeText(), QString("当前运行"));
        QVERIFY(latest->look().recommended);
        QCOMPARE(latest->badgeText(), QString("推荐"));

        tap(running);
        QVERIFY(rig.shown("startButton"));
        // The button stays visible but disabled, with a line giving the reason. The select hint is
        // gone because a package is chosen, even if it cannot be started.
        QVERIFY(!rig.shown<QPushButton>("startButton")->isEnabled());
        QVERIFY(rig.shown("alreadyCurrentLine"));
        QVERIFY(!rig.shown("selectHint"));
        // The card is looked up again instead of using latest, which was found before the first
        // tap and may have been replaced since.
        tap(cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip"));
        QVERIFY(rig.shown<QPushButton>("startButton")->isEnabled());
        QVERIFY(!rig.shown("alreadyCurrentLine"));
        QVERIFY(cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip")->look().selected);

        // An unknown vehicle version never disables it.
        rig.identity(kDemoSn, QStringLiteral("?"));
        // This is the package whose button was disabled above. With "?" as the vehicle's version
        // there is nothing it could be equal to, so it can be started.
        tap(cardOf(page, "kt_v_q07e_v1.8.2.abc_pkg.zip"));
        QVERIFY(rig.shown<QPushButton>("startButton")->isEnabled());
    }

    void cloudListFoldsAndCards() {
        OtaPageRig rig;
        // The three entries differ on purpose: the first becomes the latest, the second has no
        // leading "V" and time 0, which is shown as an unknown release date, and the third shares
        // its version with a local file.
        rig.setList({OtaPageRig::entry("pkg-190", "V1.9.0.ABC"), OtaPageRig::entry("pkg-180", "1.8.0.ABC", 0),
                     OtaPageRig::entry("pkg-170", "V1.7.0.ABC")});
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip");
        // The stored package id ties the local file to the cloud entry. With the same id, pkg-190,
        // the card counts as downloaded.
        rig.meta("kt_v_q07e_v1.9.0.abc_pkg.zip", "pkg-190");
        // Same version label as a cloud package, other package id: "version taken".
        rig.put("kt_v_q07e_v1.7.0.abc_pkg.zip");
        rig.meta("kt_v_q07e_v1.7.0.abc_pkg.zip", "pkg-other");
        OtaPage& page = rig.open();
        QVERIFY(!page.state().remoteListExpanded());
        QVERIFY(rig.remoteCards().isEmpty());
        QVERIFY(rig.shown("remoteToggle"));
        // The list starts folded, and a press on the check button unfolds it as well as asking the
        // cloud.
        OtaPageRig::click(rig.shown<QPushButton>("checkButton"));
        QVERIFY(QTest::qWaitFor([&] { return rig.remoteCards().size() == 3; }, 3000));

        const QList<QWidget*> cards = rig.remoteCards();
        // The cards keep the order of the cloud list. The first one is both latest and downloaded,
        // which is why its button is disabled and says so.
        QVERIFY(cards[0]->property("latest").toBool() && cards[0]->property("downloaded").toBool());
        auto* upToDate = cards[0]->findChild<QPushButton*>("downloadButton");
        QVERIFY(!upToDate->isEnabled());
        QVERIFY(upToDate->text().contains("已是最新"));
        // The version came without a prefix and is shown with a small "v", so the spelling in the
        // cloud makes no difference to the label.
        QVERIFY(cards[1]->findChild<QLabel*>("remoteVersion")->text() == "v1.8.0.ABC");
        QVERIFY(cards[1]->findChild<QLabel*>("remoteDetails")->toolTip().contains("发布时间: 未知"));
        QVERIFY(cards[2]->property("versionTaken").toBool());
        // On the card a taken version can still be downloaded; the detail dialog opened next is
        // stricter and has no such button.
        QVERIFY(cards[2]->findChild<QPushButton*>("downloadButton")->isEnabled());

        // The detail dialog of a taken version offers no download.
        OtaPageRig::click(cards[2]->findChild<QPushButton*>("detailsButton"));
        // The click has already returned while the dialog is open, so the dialog does not block
        // its caller and can be found by its object name.
        AppDialog* details = visibleAppDialog("otaPackageDetailDialog");
        QVERIFY(details);
        QVERIFY(details->closesOnOutsideClick());
        QVERIFY(!details->findChild<QPushButton*>("downloadAndSaveButton"));
        const QString changeLog = otaManagerProvider().state().remotePackages.value(2)->localizedChangeLog();
        // The entries were listed without a change log, so the fallback sentence is expected if
        // the localized log comes out empty. Index 2 in the manager's list has to be the package
        // of cards[2].
        QCOMPARE(details->findChild<QLabel*>("changeLogText")->text(), changeLog.isEmpty() ? QString("此版本暂无更新日志。") : changeLog);
        details->reject();
        QTest::qWait(30);
        // The toggle row folds it again.
        tap(rig.shown("remoteToggle"));
        QVERIFY(rig.remoteCards().isEmpty());
    }

    // The cloud's version as the vehicle's text is shown: no control
    // characters drawn as boxes, no override reversing the line, a long one
    // cut on its card, the buttons kept on the card; its dialogs the same.
    void hostileVersionFromTheCloud() {
        OtaPageRig rig;
        // U+202E reverses the text after it, U+0007 is a control character, U+001B starts a
        // terminal colour sequence, and the 300 letters are wider than a card can show. Each needs
        // its own handling.
        const QString hostile = QStringLiteral("V2.0\u202E\u0007\u001B[31m") + QString(300, QLatin1Char('A'));
        rig.setList({OtaPageRig::entry("pkg-hostile", hostile)});
        OtaPage& page = rig.open();
        OtaPageRig::click(rig.shown<QPushButton>("checkButton"));
        QVERIFY(QTest::qWaitFor([&] { return rig.remoteCards().size() == 1; }, 3000));
        QVERIFY(rig.settle()); // the section is built anew once the check ends
        QWidget* card = rig.remoteCards().first();
        auto* version = card->findChild<OutsideLabel*>("remoteVersion");
        QVERIFY(version);
        // The characters are replaced by a readable escape, not dropped. Of the colour sequence
        // only the first character is one, so "[31m" stays as plain text.
        QVERIFY(version->outsideText().startsWith(QStringLiteral("V2.0\\u202e\\u0007\\u001b[31mAAA")));
        // U+2026 is the ellipsis: the label draws a shortened text, while outsideText() still
        // gives the long one.
        QVERIFY2(version->text().endsWith(QChar(0x2026)), qPrintable(version->text()));
        // All labels of the page are searched, tool tips included, because a version cut on its
        // card may be given in full in a tip.
        for (QLabel* l : page.findChildren<QLabel*>())
            for (QChar c : l->text() + l->toolTip())
                QVERIFY2(c != QChar(0x202E) && c != QChar(0x07) && c != QChar(0x1B), qPrintable(l->objectName()));
        QVERIFY2(card->width() <= page.width(), qPrintable(QString::number(card->width())));
        for (const char* name : {"detailsButton", "downloadButton"}) {
            auto* b = card->findChild<QPushButton*>(name);
            // mapTo turns the button's corner into card coordinates. The card has to contain the
            // whole rectangle, so a button pushed partly over the edge by the long version does
            // not pass.
            QVERIFY2(card->rect().contains(QRect(b->mapTo(card, QPoint(0, 0)), b->size())), name);
        }
        // QRect::right() is x + width - 1. A label at x 10 with width 100 ends at 109, so a button
        // at 110 may touch it, while one at 109 would overlap.
        QVERIFY(QRect(version->mapTo(card, QPoint(0, 0)), version->size()).right() <
                card->findChild<QPushButton*>("detailsButton")->mapTo(card, QPoint(0, 0)).x());

        OtaPageRig::click(card->findChild<QPushButton*>("detailsButton"));
        AppDialog* details = visibleAppDialog("otaPackageDetailDialog");
        QVERIFY(details);
        const QString shown = OtaPageRig::dialogText(details);
        QVERIFY(shown.contains(QStringLiteral("\\u202e")));
        QVERIFY(!shown.contains(QChar(0x202E)) && !shown.contains(QChar(0x07)));
        // A long word without a break could widen the dialog through its minimum size, so its
        // width is held against the window.
        QVERIFY2(details->width() <= page.window()->width(), qPrintable(QString::number(details->width())));
        details->reject();
        QTest::qWait(30);
    }

    // The two rows sit on either side of the limit: two stored packages give no warning, the third
    // one brings it.
    void storageWarningFromThreePackages_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("warned");
        QTest::newRow("2 stored") << 2 << false;
        QTest::newRow("3 stored") << 3 << true;
    }
    void storageWarningFromThreePackages() {
        QFETCH(int, stored);
        QFETCH(bool, warned);
        OtaPageRig rig;
        rig.setList({OtaPageRig::entry("pkg-200", "V2.0.0.ABC", 1767225600, {}, {{"zh_CN", "修复若干问题"}, {"en_US", "Fixes"}})});
        // The version carries the loop index, so three files are 1.0.0, 1.1.0 and 1.2.0 and count
        // as separate packages.
        for (int i = 0; i < stored; ++i) rig.put(QStringLiteral("kt_v_q07e_v1.%1.0.abc_pkg.zip").arg(i));
        rig.open();
        // The remote cards are visible straight after open(), without a press on the check button.
        // In cloudListFoldsAndCards, where the latest package is already stored, the list starts
        // folded.
        OtaPageRig::click(rig.remoteCards().value(0)->findChild<QPushButton*>("downloadButton"));
        AppDialog* d = visibleAppDialog("otaDownloadConfirmDialog");
        QVERIFY(d);
        QVERIFY(!d->closesOnOutsideClick());
        QCOMPARE(bool(d->findChild<QWidget*>("storageWarning")), warned);
        const QString text = OtaPageRig::dialogText(d);
        QVERIFY(text.contains("下载 v2.0.0.ABC"));
        // The rig's default language is Chinese, so the zh_CN text of the change log is the one
        // expected.
        QVERIFY(text.contains("修复若干问题"));
        if (warned) QVERIFY(text.contains("本地已存有 3 个"));
        d->reject();
        QTest::qWait(30);
        // Rejecting the dialog must leave the manager as it was; the download begins with the
        // dialog's own start button.
        QCOMPARE(otaManagerProvider().state().status, OtaDownloadStatus::idle);
    }

    // A download without a length: the list hides, the bar stays at 0, cancel brings it back.
    void downloadProgressAndCancel() {
        OtaPageRig rig;
        SimFirmwareFile file;
        // 4 MiB at 256 KiB a second take about 16 s, so the download is still running through all
        // the checks below. Without a length there is no total to work out a percentage from.
        file.patternSize = 4 * 1048576;
        file.sendLength = false;
        file.bytesPerSecond = 256 * 1024;
        SimFirmware::of(*rig.bench.cloud).addFile("ota/pkg-200.zip", file);
        rig.setList({OtaPageRig::entry("pkg-200", "V2.0.0.ABC")});
        OtaPage& page = rig.open();
        OtaPageRig::click(rig.remoteCards().value(0)->findChild<QPushButton*>("downloadButton"));
        OtaPageRig::click(visibleAppDialog("otaDownloadConfirmDialog")->findChild<QPushButton*>("startDownloadButton"));
        QVERIFY(QTest::qWaitFor([] { return otaManagerProvider().state().status == OtaDownloadStatus::downloading; }, 3000));
        // About 100 KiB can arrive in 400 ms, so the 0% below is not merely a download that has
        // had no time to begin.
        QTest::qWait(400);
        QVERIFY(rig.remoteCards().isEmpty());
        QVERIFY(!rig.shown("remoteToggle"));
        QVERIFY(!rig.shown<QPushButton>("checkButton")->isEnabled());
        QCOMPARE(rig.shown<QLabel>("downloadPercent")->text(), QString("0%"));

        // Leaving and coming back shows the running download.
        rig.page.reset();
        // The reference page names the page that has just been destroyed. From here on the test
        // has to go through rig.page.
        rig.open();
        QVERIFY(rig.shown("downloadBar"));
        QCOMPARE(otaManagerProvider().state().status, OtaDownloadStatus::downloading);

        OtaPageRig::click(rig.shown<QPushButton>("cancelDownloadButton"));
        // The page follows the manager a little later, which the short wait after this one allows
        // for.
        QVERIFY(QTest::qWaitFor([] { return otaManagerProvider().state().status != OtaDownloadStatus::downloading; }, 3000));
        QTest::qWait(50);
        auto* banner = rig.shown<OtaMessageBanner>("otaMessageBanner");
        // A cancelled download ends in a plain notice; the error look is kept for failures.
        QVERIFY(banner && !banner->isError());
        QCOMPARE(banner->text(), translateOtaMessage("__cancelled__"));
        QVERIFY(rig.page->state().remoteListExpanded());
        QCOMPARE(rig.remoteCards().size(), 1);
        Q_UNUSED(page);
    }

    void finishedDownloadReloadsAndErrorsClose() {
        OtaPageRig rig;
        SimFirmwareFile file;
        file.data = QByteArray(2048, 'z');
        SimFirmware::of(*rig.bench.cloud).addFile("ota/pkg-200.zip", file);
        // The entry is built here because the rig's entry() always gives a size of 3 MiB, while
        // the file served has 2048 bytes. Size and digest have to agree with the data for the
        // download to finish.
        rig.bench.cloud->setOtaPackages("[" +
                                        SimFirmware::listEntry("pkg-200", "KT_V_Q07E", "V2.0.0.ABC",
                                                               "/files/ota/pkg-200.zip", 2048, SimFirmware::md5Of(file),
                                                               1767225600) +
                                        "]");
        OtaPage& page = rig.open();
        // The store is empty at first, so the single card that appears later can come only from
        // the download.
        QCOMPARE(page.localCards().size(), 0);
        QVERIFY(rig.shown("emptyHint"));
        // The download is started on the manager and not with a button, so the page has to follow
        // a change it did not cause. startGuarded leaves the test free to poll meanwhile.
        startGuarded("download", otaManagerProvider().download(otaManagerProvider().state().latestPackage));
        QVERIFY(QTest::qWaitFor([&] { return page.localCards().size() == 1; }, 5000));
        // The mark on the cloud card has its own wait, since the two lists are updated separately.
        // value(0) is null while the remote list is hidden, so that is checked first.
        QVERIFY(QTest::qWaitFor([&] { return rig.remoteCards().value(0) && rig.remoteCards().value(0)->property("downloaded").toBool(); }, 3000));

        // A failed download: the banner's close button dismisses the error.
        rig.bench.cloud->scriptReply("GET", kListPath, SimReply::json(R"({"detail":"boom"})", 500));
        // With the files gone the package cannot be fetched again, and the scripted 500 above
        // makes a request for the list fail too.
        SimFirmware::of(*rig.bench.cloud).clearFiles();
        startGuarded("download", otaManagerProvider().download(otaManagerProvider().state().latestPackage));
        QVERIFY(QTest::qWaitFor([&] { auto* b = rig.shown<OtaMessageBanner>("otaMessageBanner"); return b && b->isError(); }, 5000));
        OtaPageRig::click(rig.shown<OtaMessageBanner>("otaMessageBanner")->closeButton());
        QTest::qWait(30);
        QVERIFY(!rig.shown("otaMessageBanner"));
        // Closing the banner puts the manager back to idle; it does more than hide the text.
        QCOMPARE(otaManagerProvider().state().status, OtaDownloadStatus::idle);
    }

    void deleteConfirmation() {
        OtaPageRig rig;
        rig.put("kt_v_q07e_v1.8.2.abc_pkg.zip");
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip");
        OtaPage& page = rig.open();
        // The package that stays is the selected one, so the first deletion shows that removing
        // another package keeps the selection.
        tap(cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip"));
        OtaPageRig::click(cardOf(page, "kt_v_q07e_v1.8.2.abc_pkg.zip")->deleteButton());
        AppDialog* d = visibleAppDialog("otaDeleteDialog");
        QVERIFY(d && !d->closesOnOutsideClick());
        // Model and version are read from the file name: kt_v_q07e_v1.8.2.abc_pkg.zip gives
        // KT-V-Q07E and V1.8.2.ABC.
        QVERIFY(OtaPageRig::dialogText(d).contains("[KT-V-Q07E] V1.8.2.ABC"));
        OtaPageRig::click(d->findChild<QPushButton*>("deleteButton"));
        QVERIFY(QTest::qWaitFor([&] { return page.localCards().size() == 1; }, 3000));
        QVERIFY(page.state().selectedPackage());
        OtaPageRig::click(cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip")->deleteButton());
        OtaPageRig::click(visibleAppDialog("otaDeleteDialog")->findChild<QPushButton*>("deleteButton"));
        // The selection is gone as soon as the deletion is confirmed, so it is checked without a
        // wait. The card goes when the store has been read again, so that check does wait.
        QVERIFY(!page.state().selectedPackage());
        QVERIFY(QTest::qWaitFor([&] { return page.localCards().isEmpty(); }, 3000));
    }

    // The package is V1.9.0.ABC. 1.8.2 is below it and gives an upgrade, 1.9.5 is above it and
    // gives a downgrade, and "?" cannot be compared and must not be reported as a downgrade.
    void flashConfirmation_data() {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<bool>("downgrade");
        QTest::newRow("upgrade") << "V1.8.2.ABC" << false;
        QTest::newRow("downgrade") << "V1.9.5.ABC" << true;
        QTest::newRow("unknown version") << "?" << false;
    }
    void flashConfirmation() {
        QFETCH(QString, vehicle);
        QFETCH(bool, downgrade);
        OtaPageRig rig;
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip", 3 * 1048576);
        QVERIFY(rig.linkWith(vehicle));
        OtaPage& page = rig.open();
        tap(cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip"));
        OtaPageRig::click(rig.shown<QPushButton>("startButton"));
        // The cast gives null both when no dialog is open and when one of another type has that
        // name, and the next check catches either case.
        auto* d = qobject_cast<OtaFlashConfirmDialog*>(visibleAppDialog("otaFlashConfirmDialog"));
        QVERIFY(d);
        QCOMPARE(d->isDowngrade(), downgrade);
        QCOMPARE(bool(d->findChild<QWidget*>("downgradeBox")), downgrade);
        const QString text = OtaPageRig::dialogText(d);
        QVERIFY(text.contains(downgrade ? "强制降级" : "开始升级"));
        QVERIFY(text.contains("即将向设备 " + kDemoSn));
        if (downgrade) QVERIFY(text.contains("所选固件（V1.9.0.ABC）低于设备当前版本（V1.9.5.ABC）"));
        // Cancel changes nothing.
        d->findChild<QPushButton*>("cancelButton")->click();
        QTest::qWait(30);
        // The SN to reconnect to is taken on confirmation, not when the dialog opens, so after a
        // cancel it has to be unset.
        QVERIFY(!page.state().pendingReconnectSn());
        QVERIFY(page.state().selectedPackage());
        QCOMPARE(rig.flash().state().status, OTAStatus::idle);
    }

    void confirmTakesTheSerialAndScrollsToTheProgress() {
        OtaPageRig rig;
        // Five packages and the image make the content higher than the window once it is resized
        // to 560, so the page really has to scroll.
        for (int i = 0; i < 5; ++i) rig.put(QStringLiteral("kt_v_q07e_v1.%1.0.abc_pkg.zip").arg(i));
        rig.putImage("kt_v_q07e_v1.0.0.abc.img", 3 * 1048576);
        // 3 MiB at 1 MiB a second keep the push going for about 3 s, long enough to measure the
        // progress panel while it is shown.
        rig.bench.sim->flash().push.bytesPerSecond = 1048576;
        QVERIFY(rig.linkWith("V2.0.0.ABC"));
        OtaPage& page = rig.open();
        page.resize(1100, 560);
        QTest::qWait(30);
        tap(cardOf(page, "kt_v_q07e_v1.0.0.abc.img"));
        OtaPageRig::click(rig.shown<QPushButton>("startButton"));
        OtaPageRig::click(visibleAppDialog("otaFlashConfirmDialog")->findChild<QPushButton*>("confirmButton"));
        QCOMPARE(page.state().pendingReconnectSn(), std::optional<QString>(kDemoSn));
        QVERIFY(QTest::qWaitFor([&] { return page.progressPanel() != nullptr; }, 5000));
        QTest::qWait(600);
        const int top = page.progressPanel()->mapTo(page.scrollArea()->viewport(), QPoint(0, 0)).y();
        const int view = page.scrollArea()->viewport()->height();
        // The panel should stop a tenth of the view below its top, within 4 pixels: with a view of
        // 500 that is 46 to 54. If the content ends too soon for that, the scroll bar at its
        // maximum counts as well.
        QVERIFY2(std::abs(top - view / 10) <= 4 || page.scrollArea()->verticalScrollBar()->value() == page.scrollArea()->verticalScrollBar()->maximum(),
                 qPrintable(QStringLiteral("%1 %2/%3 view %4 status %5").arg(top).arg(page.scrollArea()->verticalScrollBar()->value())
                                .arg(page.scrollArea()->verticalScrollBar()->maximum()).arg(view).arg(int(rig.flash().state().status))));
        // The flash has to end before the rig does, since the push still uses the simulated
        // vehicle.
        QVERIFY(QTest::qWaitFor([&] { return !rig.flash().isBusy(); }, 20000));
        // The success report runs on; it ends before the cloud goes.
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.flash().state().status != OTAStatus::success || rig.bench.capture.has("OTA 成功上报"); },
            10000));
    }

    void progressPanelAndLog() {
        OtaPageRig rig;
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip");
        QVERIFY(rig.linkWith("V1.8.2.ABC"));
        OtaPage& page = rig.open();
        // The panels' first build, before the log has a line: no empty log panel.
        rig.setFlash(OTAStatus::extracting, 0, "__ota_extracting__");
        QVERIFY(page.progressPanel() && page.progressPanel()->isVisible());
        QVERIFY(page.logPanel() && !page.logPanel()->isVisible());
        // A fixed time with 42 ms makes the stamps predictable and shows that milliseconds are
        // padded to three digits: 09:05:07.042.
        const QDateTime t(QDate(2026, 5, 1), QTime(9, 5, 7, 42));
        rig.setFlash(OTAStatus::pushing, 0.987, "__ota_pushing__",
                     {{t, "__ota_log_start__|" + kDemoSn, OtaLogLevel::info},
                      {t.addMSecs(1500), "__ota_log_extract_done__|812", OtaLogLevel::success},
                      {t.addMSecs(2000), "__ota_log_verify_warn__|ls", OtaLogLevel::warning},
                      {t.addMSecs(2500), "__ota_log_unknown__|ok", OtaLogLevel::error}});
        OtaProgressPanel* p = page.progressPanel();
        QVERIFY(p && p->isVisible());
        // 0.987 is cut to 98 and not rounded to 99, so the panel does not run ahead of the push.
        QCOMPARE(p->percentText(), QString("98%"));
        QVERIFY(p->determinate());
        QCOMPARE(p->stageText(), QString("正在推送主固件"));
        OtaLogPanel* log = page.logPanel();
        QCOMPARE(log->lineCount(), 4);
        QCOMPARE(log->countText(), QString("4 条"));
        // An info line has three blanks where the other levels have a mark between two, so the
        // texts start in the same column.
        QCOMPARE(log->lineText(0), "09:05:07.042   " + translateOtaMessage("__ota_log_start__|" + kDemoSn));
        QCOMPARE(log->lineText(1), "09:05:08.542 ✓ " + translateOtaMessage("__ota_log_extract_done__|812"));
        QVERIFY(log->lineText(2).startsWith("09:05:09.042 ⚠ "));
        // A key without a translation is shown as it came, argument included, so the line is not
        // lost from the log.
        QCOMPARE(log->lineText(3), QString("09:05:09.542 ✗ __ota_log_unknown__|ok"));
        // Nothing that changes the flash while it runs.
        QVERIFY(!rig.shown<QToolButton>("refreshButton")->isEnabled());
        for (OtaLocalPackageCard* c : page.localCards()) {
            QVERIFY(!c->tapEnabled());
            QVERIFY(!c->deleteButton()->isEnabled());
        }
        QVERIFY(!rig.shown("startButton"));

        // Other stages: a moving bar and no percentage, the panel kept.
        rig.setFlash(OTAStatus::extracting, 0.5, std::nullopt);
        // The panel is updated in place when the stage changes, which is also why p may still be
        // used for the checks below.
        QCOMPARE(page.progressPanel(), p);
        // The 0.5 given for extracting is ignored, as that stage shows no percentage, whereas 0.25
        // for installingEcu is shown as 25%.
        QVERIFY(!p->determinate());
        QCOMPARE(p->percentText(), QString());
        QCOMPARE(p->messageText(), QString("处理中..."));
        // setFlash replaces the whole state. Called without log entries it empties the log, and
        // the log panel hides again.
        QVERIFY(!page.logPanel()->isVisible());
        rig.setFlash(OTAStatus::installingEcu, 0.25);
        QCOMPARE(p->percentText(), QString("25%"));
    }

    // With the authentication flow running, as in the tool: the cable pulled
    // mid-push fails the flash, the flow lets the vehicle go (and clears its
    // identity), and the failed card stays through that and through the
    // vehicle's return, until retry.
    void failedCardAndRetry() {
        OtaPageRig rig;
        rig.putImage("kt_v_q07e_v1.9.0.abc.img", 3 * 1048576);
        // The push takes about 3 s at this rate, so pulling the cable just past 10 % falls well
        // inside it.
        rig.bench.sim->flash().push.bytesPerSecond = 1048576;
        QVERIFY(rig.linkThroughTheFlow("V1.8.2.ABC"));
        OtaPage& page = rig.open();
        tap(page.localCards().first());
        QVERIFY(rig.handPress(rig.shown<QPushButton>("startButton")));
        AppDialog* confirm = visibleAppDialog("otaFlashConfirmDialog");
        QVERIFY(confirm);
        QVERIFY(rig.handPress(confirm->findChild<QPushButton*>("confirmButton")));
        // The notifier is fetched by the vehicle's SN and not through rig.flash(), which follows
        // the page's serial. It therefore stays the same one after the identity has been cleared.
        OtaFlashNotifier& n = otaFlashProvider(kDemoSn);
        QVERIFY(QTest::qWaitFor([&] { return n.state().status == OTAStatus::pushing && n.state().progress > 0.1; }, 15000));

        rig.bench.sim->unplug(kDemoSerial);
        QVERIFY(QTest::qWaitFor([&] { return n.state().status == OTAStatus::failed; }, 15000));
        // The empty identity is the last step of letting the vehicle go. The card is checked after
        // that and a further 300 ms, when the page has had its chance to drop it.
        QVERIFY(QTest::qWaitFor([] { return currentDeviceProvider().state().sn.isEmpty(); }, 5000));
        QTest::qWait(300);
        QVERIFY(rig.shown("otaFailedCard"));
        QVERIFY(!rig.shown("notLinkedLine"));
        QVERIFY(rig.shownText().contains(translateOtaMessage(*n.state().error)));

        // The same vehicle returns with the same version. The test does not call connect(), so the
        // link has to come back through the running flow.
        SimVehicleSpec back = rig.bench.vehicle();
        back.notifyIntervalMs = 1000;
        back.deviceInfo["version"] = "V1.8.2.ABC";
        back.deviceInfo["model"] = "KT-V-Q07E";
        rig.bench.sim->plug(back);
        QVERIFY(rig.bench.linkBecomes(DeviceTcpState::connected, 20000));
        QTest::qWait(300);
        QVERIFY(rig.shown("otaFailedCard"));

        QVERIFY(rig.handPress(rig.shown<QPushButton>("retryButton")));
        // Retry brings the notifier back to idle and drops the selection but starts no flash; the
        // user has to choose a package again.
        QCOMPARE(n.state().status, OTAStatus::idle);
        QVERIFY(!page.state().selectedPackage());
        QVERIFY(QTest::qWaitFor([&] { return rig.shown("selectHint") != nullptr; }, outcomewait::kMs));
        QVERIFY(!rig.shown<QPushButton>("startButton")->isEnabled());
    }

    // A's failed flash stays on the page after A is pulled and B is linked;
    // the pill names the vehicle linked now, never A.
    void thePillNamesTheLinkedVehicle() {
        OtaPageRig rig;
        QVERIFY(rig.linkWith("V1.8.2.ABC", 1000));
        OtaPage& page = rig.open();
        rig.setFlash(OTAStatus::failed);
        QVERIFY(QTest::qWaitFor([&] { return rig.shown("otaFailedCard") != nullptr; }, outcomewait::kMs));
        // A function and not a pointer, because the pill may be replaced whenever the link
        // changes.
        auto pill = [&] { return rig.shown<OtaDeviceConnectionCard>("otaDevicePill"); };
        QVERIFY(pill() && pill()->linked() && pill()->text() == kDemoSn);

        // Pulled, and let go as the frame lets a vanished vehicle go.
        rig.bench.sim->unplug(kDemoSerial);
        connectionProvider().disconnect();
        QVERIFY(rig.bench.linkBecomes(DeviceTcpState::disconnected));
        currentDeviceProvider().set(DeviceIdentity{});
        selectedDeviceSerialProvider().set(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return pill() && !pill()->linked(); }, outcomewait::kMs));
        QCOMPARE(pill()->text(), QString("未检测到 USB 设备"));

        // B: another adb serial and another SN, built at run time.
        const QString serialB = QStringLiteral("ZUV-") + QString::number(7).repeated(3);
        // This gives ZUV-DEMO200004242C3D4, while serialB is ZUV-777. As SN and adb serial differ,
        // a pill showing the wrong one of the two would be noticed.
        const QString snB = QStringLiteral("ZUV-DEMO") + QString::number(200000000 + 4242) + QStringLiteral("C3D4");
        SimVehicleSpec b = rig.bench.vehicle(serialB, snB, QStringLiteral("code-b"));
        b.notifyIntervalMs = 1000;
        rig.bench.sim->plug(b);
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(serialB, QStringLiteral("code-b"), {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);
        selectedDeviceSerialProvider().set(serialB);
        QVERIFY(QTest::qWaitFor([&] { return pill() && pill()->linked(); }, outcomewait::kMs));
        QCOMPARE(pill()->text(), snB);
        // The failed card is still A's.
        QVERIFY(rig.shown("otaFailedCard"));
        // The page keeps A's serial although B is selected, so the failed card still reads A's
        // notifier.
        QCOMPARE(page.state().pageSerial(), kDemoSn);
        QCOMPARE(otaFlashProvider(kDemoSn).state().status, OTAStatus::failed);
    }

    // A confirmation left open while its vehicle leaves closes and starts nothing.
    void confirmationClosesWhenItsVehicleLeaves() {
        OtaPageRig rig;
        rig.putImage("kt_v_q07e_v1.9.0.abc.img", 1048576);
        QVERIFY(rig.linkWith("V1.8.2.ABC", 1000));
        OtaPage& page = rig.open();
        tap(page.localCards().first());
        OtaPageRig::click(rig.shown<QPushButton>("startButton"));
        QPointer<AppDialog> confirm = visibleAppDialog("otaFlashConfirmDialog");
        QVERIFY(confirm);
        // The vehicle is only unplugged; disconnect() is not called and the identity is not
        // cleared. The page has to notice the lost link by itself.
        rig.bench.sim->unplug(kDemoSerial);
        // The dialog may be hidden or already deleted when it closes. The QPointer turns null in
        // the second case, so both are accepted.
        QVERIFY(QTest::qWaitFor([&] { return !confirm || !confirm->isVisible(); }, 5000));
        QTest::qWait(200);
        OtaFlashNotifier& n = otaFlashProvider(kDemoSn);
        QVERIFY(!n.isBusy());
        QCOMPARE(n.state().status, OTAStatus::idle);
        // An idle status could also follow a start that was taken back. An empty log shows that no
        // start was made at all.
        QVERIFY(n.state().logs.isEmpty());
        QVERIFY(!page.state().pendingReconnectSn());
    }

    // Once per success; "Reboot later" sends nothing and keeps the card; no
    // safe reboot target brings the dialog back with the red line.
    void successDialog() {
        OtaPageRig rig;
        QVERIFY(rig.linkWith("V1.8.2.ABC"));
        OtaPage& page = rig.open();
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__");
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() && page.successDialog()->isVisible(); }, 2000));
        OtaSuccessDialog* d = page.successDialog();
        QVERIFY(!d->closesOnOutsideClick());
        // setFlash dates the start 83400 ms back. That is 83.4 s, shown as 1m 23s with the
        // fraction dropped.
        QVERIFY(OtaPageRig::dialogText(d).contains("1m 23s"));
        QVERIFY(rig.shown("otaSuccessCard"));
        // Reboots are compared with this count, so the later checks see only calls caused by the
        // dialog.
        const int rebootsBefore = rig.bench.sim->callsWithKey("shell reboot").size();
        OtaPageRig::click(d->laterButton());
        QVERIFY(QTest::qWaitFor([&] { return !page.successDialog(); }, 2000));
        QVERIFY(rig.shown("otaSuccessCard"));
        // Another build of the same success opens nothing.
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__");
        QTest::qWait(100);
        QVERIFY(!page.successDialog());
        QCOMPARE(rig.bench.sim->callsWithKey("shell reboot").size(), rebootsBefore);

        // After a reset the next success opens it again.
        rig.flash().setStateForTest(OtaFlashState{});
        // The page has to see the idle state before the next success. Set back to back, the two
        // successes could look like one, and the dialog opens once per success.
        QTest::qWait(50);
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__");
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() && page.successDialog()->isVisible(); }, 2000));
        d = page.successDialog();
        // Two vehicles and no known target (a notifier that chose none and
        // never saw the link): nothing can be rebooted safely.
        rig.flash().setFieldsForTest({});
        rig.bench.sim->plug(rig.bench.otherVehicle("ZUV-OTHER", "x"));
        OtaPageRig::click(d->rebootButton());
        QVERIFY(QTest::qWaitFor([&] { return d->rebootFailedShown(); }, 5000));
        // After a refusal the dialog leaves its rebooting state and shows both buttons again, so
        // the user can retry or close it.
        QVERIFY(!d->rebooting());
        QVERIFY(d->laterButton()->isVisible() && d->rebootButton()->isVisible());
        QCOMPARE(rig.bench.sim->callsWithKey("shell reboot").size(), rebootsBefore);
        QVERIFY(!otaRestartGate().state());
        // Back in its success state, Esc closes it as "Reboot later" does.
        QPointer<OtaSuccessDialog> open = d;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key is sent straight to the dialog, so the result does not depend on which widget
        // has the focus.
        QApplication::sendEvent(d, &esc);
        QVERIFY(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 2000));
        QVERIFY(rig.shown("otaSuccessCard"));
        QCOMPARE(rig.bench.sim->callsWithKey("shell reboot").size(), rebootsBefore);
    }

    // The success dialog belongs to its success: the reset after the vehicle
    // left, or for another vehicle, closes it, and its reboot never runs.
    void successDialogClosesWithItsSuccess_data() {
        // The two rows take different ways to the reset: a lost vehicle is given a delay first,
        // another choice of vehicle is not made to wait here.
        QTest::addColumn<bool>("otherVehicle");
        QTest::newRow("3 s after the vehicle left") << false;
        QTest::newRow("another vehicle chosen") << true;
    }
    void successDialogClosesWithItsSuccess() {
        QFETCH(bool, otherVehicle);
        OtaPageRig rig;
        // The page's delay is set to 300 ms here, so the check at 100 ms falls before the reset
        // and the wait below covers it.
        ValueOverride<std::chrono::milliseconds> delay{otaTimings().pageResetDelay, 300ms};
        QVERIFY(rig.linkWith("V1.8.2.ABC", 1000));
        OtaPage& page = rig.open();
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__");
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() && page.successDialog()->isVisible(); }, 2000));
        QPointer<OtaSuccessDialog> d = page.successDialog();
        if (otherVehicle) {
            selectedDeviceSerialProvider().set(QStringLiteral("ZUV-OTHER"));
        } else {
            currentDeviceProvider().set(DeviceIdentity{});
            connectionProvider().disconnect();
            QTest::qWait(100);
            QVERIFY(d && d->isVisible()); // not before the 3 s are over
        }
        // Waits until the dialog is deleted and not just hidden, so no button of it is left that
        // could send a reboot.
        QVERIFY(QTest::qWaitFor([&] { return !d; }, 3000));
        // The flashed vehicle's notifier is asked by its SN, since the page may have moved on to
        // another serial by now.
        QCOMPARE(otaFlashProvider(kDemoSn).state().status, OTAStatus::idle);
        QVERIFY(rig.bench.sim->callsWithKey("shell reboot").isEmpty());
        QVERIFY(!otaRestartGate().state());
    }

    // The flashed vehicle unplugged before "Reboot device": nothing is sent,
    // no restart gate and no wait.
    void noRebootToAVehicleThatIsGone() {
        OtaPageRig rig;
        QVERIFY(rig.linkWith("V1.8.2.ABC", 1000));
        OtaPage& page = rig.open();
        // The notifier is given a known target here, unlike in successDialog. The refusal can
        // therefore not come from a missing target but must come from the vehicle being gone.
        rig.flash().setFieldsForTest({.targetSerial = kDemoSerial, .packageVersion = QStringLiteral("V1.9.0.ABC")});
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__");
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() && page.successDialog()->isVisible(); }, 2000));
        QPointer<OtaSuccessDialog> d = page.successDialog();
        rig.bench.sim->unplug(kDemoSerial);
        // The press must not come before the simulator has dropped the vehicle, or the reboot
        // could still find it.
        QVERIFY(QTest::qWaitFor([&] { return !rig.bench.sim->isPlugged(kDemoSerial); }, 2000));
        OtaPageRig::click(d->rebootButton());
        QVERIFY(QTest::qWaitFor([&] { return d && d->rebootFailedShown(); }, 5000));
        QVERIFY(!d->rebooting());
        QVERIFY(rig.bench.sim->callsWithKey("shell reboot").isEmpty());
        QVERIFY(!otaRestartGate().state());
        // The dialog shows the same failure for every refusal; the log line tells that it was the
        // check of the device list.
        QVERIFY(rig.bench.capture.has("[OTA] 刷机目标设备已不在设备列表中，拒绝下发 reboot: " + kDemoSerial));
    }

    // A download whose length is known steps its progress about ten times a
    // second, with the vehicle's status pushed every second: presses that
    // take 150 ms still land on the card, the start button, the dialogs,
    // refresh and the cancel button.
    void handPressesDuringADownloadOfKnownLength() {
        OtaPageRig rig;
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip", 3 * 1048576);
        SimFirmwareFile file;
        // 12 MiB at 1 MiB a second give about 12 s of download, enough for all the presses below
        // to happen while progress keeps arriving.
        file.patternSize = 12 * 1048576;
        file.bytesPerSecond = 1048576;
        SimFirmware::of(*rig.bench.cloud).addFile("ota/pkg-200.zip", file);
        rig.setList({SimFirmware::listEntry("pkg-200", "KT_V_Q07E", "V2.0.0.ABC", "/files/ota/pkg-200.zip", file.patternSize,
                                            SimFirmware::md5Of(file), 1767225600)});
        QVERIFY(rig.linkWith("V1.8.2.ABC", 1000));
        OtaPage& page = rig.open();
        QVERIFY(rig.handPress(rig.remoteCards().value(0)->findChild<QPushButton*>("downloadButton")));
        AppDialog* confirm = visibleAppDialog("otaDownloadConfirmDialog");
        QVERIFY(confirm);
        QVERIFY(rig.handPress(confirm->findChild<QPushButton*>("startDownloadButton")));
        // The page shows a change one turn of the loop after the state, and a
        // loaded machine's first read can take the state past 0 % at once.
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto* percent = rig.shown<QLabel>("downloadPercent");
                return percent && percent->text() != QString("0%");
            },
            outcomewait::kMs));
        QVERIFY(otaManagerProvider().state().status == OtaDownloadStatus::downloading);

        // The flash side, meanwhile.
        OtaLocalPackageCard* card = cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip");
        QVERIFY(card);
        // Press and release are sent apart so that the card can be compared in between. At about
        // ten steps a second, 150 ms span at least one progress update.
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(150);
        // A card made anew would not have seen the press, and the release would then select
        // nothing, so it has to be the same object.
        QVERIFY(card == cardOf(page, "kt_v_q07e_v1.9.0.abc_pkg.zip"));
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto* b = rig.shown<QPushButton>("startButton");
                return b && b->isEnabled();
            },
            outcomewait::kMs));
        QVERIFY(page.state().selectedPackage());
        QVERIFY(rig.handPress(rig.shown<QPushButton>("startButton")));
        QPointer<AppDialog> flashConfirm = visibleAppDialog("otaFlashConfirmDialog");
        QVERIFY(flashConfirm);
        QVERIFY(rig.handPress(flashConfirm->findChild<QPushButton*>("cancelButton")));
        QVERIFY(QTest::qWaitFor([&] { return !flashConfirm || !flashConfirm->isVisible(); }, 2000));

        // The file is added during the download, so the second card shows that refresh works while
        // the manager is busy.
        rig.put("kt_v_q07e_v1.7.0.abc_pkg.zip");
        QVERIFY(rig.handPress(rig.shown<QToolButton>("refreshButton")));
        QVERIFY(QTest::qWaitFor([&] { return page.localCards().size() == 2; }, 3000));

        // Kept before the cancel, which replaces the message. The check further down uses it to
        // show that progress was being reported when the button was pressed.
        const QString stepsBefore = otaManagerProvider().state().message.value_or(QString());
        QPointer<QPushButton> cancel = rig.shown<QPushButton>("cancelDownloadButton");
        QVERIFY(cancel);
        QTest::mousePress(cancel, Qt::LeftButton);
        QTest::qWait(150);
        // The QPointer is null if the button was deleted during the 150 ms.
        QVERIFY2(cancel, "the cancel button was made anew under the press");
        QTest::mouseRelease(cancel, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] { return otaManagerProvider().state().status == OtaDownloadStatus::idle; }, 2000));
        QCOMPARE(otaManagerProvider().state().message, QString("__cancelled__"));
        QVERIFY(stepsBefore.startsWith("__progress__|"));
        QVERIFY(QTest::qWaitFor([&] { return rig.bench.capture.has("结果: CANCELLED"); }, 5000));
    }

    // A real flash against the simulated vehicle: progress with its percentage,
    // never a second start while the notifier is busy, then the success dialog.
    void realFlashFromConfirmToSuccess() {
        OtaPageRig rig;
        QVERIFY(rig.linkWith("V1.8.2.ABC"));
        // At 3 MiB a second the image takes about a second, so the push passes through states in
        // which the panel has a percentage to show.
        rig.bench.sim->flash().push.bytesPerSecond = 3 * 1048576;
        rig.putImage("kt_v_q07e_v1.9.0.abc.img", 3 * 1048576);
        OtaPage& page = rig.open();
        tap(page.localCards().first());
        OtaPageRig::click(rig.shown<QPushButton>("startButton"));
        OtaPageRig::click(visibleAppDialog("otaFlashConfirmDialog")->findChild<QPushButton*>("confirmButton"));
        OtaFlashNotifier& n = otaFlashProvider(kDemoSn);
        bool startWhileBusy = false, percentShown = false;
        // The condition also works as a sampler: every turn of the wait looks at the page and sets
        // the two flags. A failed flash ends it as well, so an error does not use up the 30 s.
        QVERIFY(QTest::qWaitFor([&] {
            if (n.isBusy() && page.state().startEnabled()) startWhileBusy = true;
            // The button is checked besides the page's state, because the widget is updated
            // separately and could stay enabled a moment longer.
            if (auto* b = rig.shown<QPushButton>("startButton"); b && b->isEnabled() && n.isBusy()) startWhileBusy = true;
            if (page.progressPanel() && page.progressPanel()->isVisible() && !page.progressPanel()->percentText().isEmpty())
                percentShown = true;
            return n.state().status == OTAStatus::success || n.state().status == OTAStatus::failed;
        }, 30000));
        QCOMPARE(n.state().status, OTAStatus::success);
        QVERIFY(!startWhileBusy);
        QVERIFY(percentShown);
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() && page.successDialog()->isVisible(); }, 2000));
        QVERIFY(rig.shown("otaSuccessCard"));
        QVERIFY(rig.shownText().contains(translateOtaMessage("__ota_success_reauth__")));
        OtaPageRig::click(page.successDialog()->laterButton());
        // The report runs on after the dialog has closed, and it needs the simulated cloud, so the
        // rig must not end before it.
        QVERIFY(QTest::qWaitFor([&] { return rig.bench.capture.has("OTA 成功上报"); }, 10000));
    }

    // The rebooting state has no way out but the wait's end, which closes it.
    void rebootFromTheSuccessDialog() {
        OtaPageRig rig;
        // The shorter tick and the shorter trigger delay bring the wait after the reboot down to a
        // length a test can sit through.
        ValueOverride<std::chrono::milliseconds> tick{otaTimings().rebootTickPeriod, 200ms};
        ValueOverride<std::chrono::milliseconds> trigger{otaTimings().reconnectTriggerDelay, 20ms};
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip");
        QVERIFY(rig.linkWith("V1.8.2.ABC"));
        OtaPage& page = rig.open();
        tap(page.localCards().first());
        // setFlash skips the confirmation that would have set this SN. It is set by hand, like the
        // selection above, so that the checks at the end have something to find cleared.
        page.state().setPendingReconnectSn(kDemoSn);
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__");
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() && page.successDialog()->isVisible(); }, 2000));
        QPointer<OtaSuccessDialog> d = page.successDialog();
        OtaPageRig::click(d->rebootButton());
        QVERIFY(d->rebooting());
        QVERIFY(!d->actionRow()->isVisible());
        // Esc and close() are tried in turn, since a dialog can refuse one and still obey the
        // other.
        QTest::keyClick(d, Qt::Key_Escape);
        d->close();
        QTest::qWait(50);
        QVERIFY(d && d->isVisible());
        // Exactly one call is expected; the refused attempts to close the dialog must not have
        // sent another.
        QVERIFY(QTest::qWaitFor([&] { return rig.bench.sim->callsWithKey("shell reboot").size() == 1; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 15000));
        // The gate falls after the dialog is gone, so it gets a wait of its own.
        QVERIFY(QTest::qWaitFor([] { return !otaRestartGate().state(); }, 3000));
        QCOMPARE(otaFlashProvider(kDemoSn).state().status, OTAStatus::idle);
        QVERIFY(!page.state().selectedPackage());
        QVERIFY(!page.state().pendingReconnectSn());
    }

    void unplugAfterSuccessResetsThePanel() {
        OtaPageRig rig;
        ValueOverride<std::chrono::milliseconds> delay{otaTimings().pageResetDelay, 300ms};
        rig.put("kt_v_q07e_v1.9.0.abc_pkg.zip");
        QVERIFY(rig.linkWith("V1.8.2.ABC"));
        OtaPage& page = rig.open();
        rig.setFlash(OTAStatus::success, 1, "__ota_success_reauth__");
        QVERIFY(QTest::qWaitFor([&] { return page.successDialog() != nullptr; }, 2000));
        // The dialog is closed first, so this test follows the success card alone;
        // successDialogClosesWithItsSuccess covers a dialog still open at the reset.
        OtaPageRig::click(page.successDialog()->laterButton());
        currentDeviceProvider().set(DeviceIdentity{});
        connectionProvider().disconnect();
        // The success card stays until the reset, though the identity is gone.
        QTest::qWait(100);
        QVERIFY(rig.shown("otaSuccessCard"));
        QVERIFY(QTest::qWaitFor([&] { return otaFlashProvider(kDemoSn).state().status == OTAStatus::idle; },
                                outcomewait::kMs));
        // The connect line comes back once the notifier is idle again, because until then the
        // success card keeps its place without a vehicle.
        QVERIFY(QTest::qWaitFor([&] { return rig.shown("notLinkedLine") != nullptr; }, outcomewait::kMs));
        QVERIFY(!page.state().selectedPackage());
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates; the guiless variant would not be enough
// for this page.
QTEST_MAIN(TestOtaPage)
#include "tst_OtaPage.moc"
