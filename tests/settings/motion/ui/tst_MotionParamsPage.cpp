// The motion parameters tab on screen against the simulated vehicle: the views
// in their order, the moving check, the busy state, the dialogs, and the
// screenshots of the warning card, both modes and the save confirmation.
#include "AuthFlowRig.h"
#include "ui/NoticeTimeScale.h"
#include "ui/OpenDialogs.h"
#include "ui/TabTestSetup.h"
#include "SimParameterChanges.h"

#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Spinner.h"
#include "settings/common/ui/SettingsViews.h"
#include "settings/motion/ParameterChangeReporter.h"
#include "settings/motion/ui/MotionParamCard.h"
#include "settings/motion/ui/MotionParamsPage.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using motionparams::Param;

// Drives the real page with clicks and slider moves, and checks both what it shows and which
// frames reached the simulated vehicle. Most tests link in init(), open the page with openPage(),
// pass the warning card and then act on the parameters.
class TestMotionParamsPage : public QObject {
    Q_OBJECT
    std::unique_ptr<AuthFlowRig> r;
    // Owns the page and the dialogs searched for under it, so resetting it takes the whole screen
    // down.
    std::unique_ptr<QWidget> window;
    // Owned by the window, except where a test deletes it early and sets it to null.
    MotionParamsPage* page = nullptr;

    void setLanguage(const QString& language, const QString& country) { setUiLanguage(language, country); }
    void link() { QVERIFY(linkQuietDemo(r->bench)); }
    // A serial built at run time, as the scan hands one over: a literal's text
    // is never freed, and would hide a serial destroyed once too often.
    void openPage(const QString& serial = QString::fromUtf8(kDemoSerial.toUtf8())) {
        window = std::make_unique<QWidget>();
        window->resize(900, 760);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        page = new MotionParamsPage(serial, window.get());
        col->addWidget(page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The first read has ended by the time this returns, whether it worked or not, so tests
        // can check the view at once.
        QVERIFY(QTest::qWaitFor([&] { return page->showing() != MotionParamsPage::Showing::loading; }, 5000));
    }
    // Looks for up to 3 seconds for a visible dialog with this object name under the window.
    // Hidden ones are passed over, since a closed dialog may still exist as a child. Returns null
    // when none appears.
    AppDialog* openDialog(const char* name) {
        AppDialog* found = nullptr;
        // Also asks for a dialog that must not come: the caller asserts the answer.
        if (!QTest::qWaitFor([&] {
            for (AppDialog* d : window->findChildren<AppDialog*>(QString::fromLatin1(name)))
                if (d->isVisible()) found = d;
            return found != nullptr;
        }, 3000))
            return nullptr;
        return found;
    }
    void shoot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        // Gives layout and painting a moment to settle before the picture is taken.
        QTest::qWait(40);
        QVERIFY(w->grab().save(dir + "/motion-" + name + ".png"));
    }
    QStringList texts(QWidget* w) const {
        QStringList out;
        // isVisibleTo() asks whether the label would show if w did, so the result does not depend
        // on w being on screen already.
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisibleTo(w) && !l->text().isEmpty()) out << l->text();
        return out;
    }
    // Change reports can outlast the save that started them. The reporter is shared by the whole
    // process, so a report left running would reach into the next test.
    bool reportsDone() {
        return QTest::qWaitFor([] { return parameterChangeReporter().inFlight() == 0; }, 5000);
    }

private slots:
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    void init() {
        r = std::make_unique<AuthFlowRig>();
        // The expected texts in most tests are English. The test that runs in both languages sets
        // its own afterwards.
        setLanguage("en", "US");
        // That test links through the scan and the authentication flow itself.
        if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("manySavesWithTheScannedSerial")) link();
    }
    void cleanup() {
        // The order matters: reports still use the rig's cloud, and the page still uses its
        // vehicle, so reports finish first, then the window goes, then the rig.
        QVERIFY(reportsDone());
        window.reset();
        r.reset();
    }

    void warningCardThenParamsInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    void warningCardThenParamsInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        setLanguage(language, country);
        // Starts from the copy the vehicle holds and changes two keys, so the rest keep their
        // stored values.
        Json v = r->bench.sim->settings(kDemoSerial)->snapshot()["motion"]["active"];
        // 1000 shows as position 8 and 300 as position 1, so one step is 100. 1050 lies halfway
        // between 8 and 9 and shows as 9 with ×1.1, although no position stands for it exactly.
        v["comfort_max_acc_linear_scale"] = 1050;
        v["sport_min_acc_angular_scale"] = 300;
        r->bench.sim->settings(kDemoSerial)->preset("motion", v);
        openPage();
        QCOMPARE(page->showing(), MotionParamsPage::Showing::warning);
        shoot(window.get(), "warning-" + language);
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        QCOMPARE(page->showing(), MotionParamsPage::Showing::params);
        QCOMPARE(page->card(Param::maxAccLinear)->labelText(), QStringLiteral("9  (×1.1)"));
        QCOMPARE(page->card(Param::maxAccLinear)->slider()->value(), 9);
        QVERIFY(page->modeButton(0)->isChecked() && !page->modeButton(1)->isChecked());
        shoot(window.get(), "comfort-" + language);
        QTest::mouseClick(page->modeButton(1), Qt::LeftButton);
        QCOMPARE(page->state().mode(), 1);
        QCOMPARE(page->card(Param::minAccAngular)->labelText(), QStringLiteral("1  (×0.3)"));
        // Sport has its own value for this card: the 1050 preset for comfort does not show here.
        QCOMPARE(page->card(Param::maxAccLinear)->labelText(), QStringLiteral("8  (×1.0)"));
        shoot(window.get(), "sport-" + language);

        // Showing a position between steps wrote nothing back: 1050 goes out as read.
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        AppDialog* d = openDialog("motionSaveDialog");
        QVERIFY(d);
        shoot(d, "save-confirm-" + language);
        QVERIFY(d->closesOnOutsideClick());
        QTest::mouseClick(d->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        // The first get_motion_params is the page's opening read, the second the read after the
        // save. Waiting for both, and for the busy state to end, means the set frame looked at
        // below has been sent.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !page->state().isSaving() && r->bench.sim->dealerFramesWithCmd("get_motion_params").size() == 2;
            },
            5000));
        const Json sent = r->bench.sim->dealerFramesWithCmd("set_motion_params").first().message["data"];
        QCOMPARE(sent["comfort_max_acc_linear_scale"], Json(1050));
        // Switching to sport on the page sent nothing by itself; the chosen mode travels with the
        // save.
        QCOMPARE(sent["motion_mode"], Json(1));
    }

    void failedReadShowsCardThenErrorThenRetry() {
        SimDealerAnswer a;
        a.code = 5;
        // The tags are there to show that text from the vehicle is displayed literally and not
        // rendered as rich text.
        a.msg = QStringLiteral("<b>not</b> ready");
        // The fault is used up by the first read, so the retry is answered from the vehicle's own
        // settings.
        a.times = 1;
        r->bench.sim->setDealerAnswer("get_motion_params", a);
        openPage();
        // The warning comes first even though the read has failed; the error shows after it is
        // confirmed.
        QCOMPARE(page->showing(), MotionParamsPage::Showing::warning);
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        QCOMPARE(page->showing(), MotionParamsPage::Showing::error);
        QCOMPARE(page->errorView()->text(), QStringLiteral("Failed to read parameters: Exception: code=5 <b>not</b> ready"));
        QCOMPARE(page->errorView()->findChild<QLabel*>("errorText")->textFormat(), Qt::PlainText);
        QTest::mouseClick(page->errorView()->retryButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return page->showing() == MotionParamsPage::Showing::params; }, 5000));
    }

    void movingCheck() {
        // Shortens how long notices stay for this test. The duration carried by the shown signal
        // is still the full 2000 checked below.
        NoticeTimeScale fast(0.2);
        openPage();
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        // No status pushed yet: counts as standing still.
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        AppDialog* d = openDialog("motionSaveDialog");
        QVERIFY(d);
        d->reject();
        QVERIFY(QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 2000));

        QSignalSpy shown(NoticeHost::of(page), &NoticeHost::shown);
        // Empties the recorded frames, so the check for set_motion_params further down covers this
        // attempt alone.
        r->bench.sim->clearJournal();
        r->bench.sim->setStatus(kDemoSerial, Json{{"speed_ms", 1.26}});
        // The save button judges by the last status the client received, so the click has to wait
        // until the new speed has arrived there.
        QVERIFY(QTest::qWaitFor([] { return DealerClient::instance().latestStatus() &&
                                            DealerClient::instance().latestStatus()->speed > 1; }, 3000));
        page->saveButton()->click();
        // The notice may come during the click itself. wait() sees just later signals and would
        // then time out, so the count is looked at first.
        QVERIFY(shown.count() == 1 || shown.wait(2000));
        // The speed is shown to one decimal: 1.26 becomes 1.3.
        QCOMPARE(shown.first().at(0).toString(), QStringLiteral("Device is moving (1.3 m/s). Please stop before operating."));
        QCOMPARE(shown.first().at(1).value<NoticeKind>(), NoticeKind::Error);
        QCOMPARE(shown.first().at(2).toInt(), 2000);
        QTest::qWait(100);
        // This waits the full 3 seconds before it returns null, which gives a wrongly opened
        // dialog time to appear.
        QVERIFY(!openDialog("motionSaveDialog"));
        QVERIFY(r->bench.sim->dealerFramesWithCmd("set_motion_params").isEmpty());

        r->bench.sim->setStatus(kDemoSerial, Json{{"speed_ms", 0.0}});
        QVERIFY(QTest::qWaitFor([] { return DealerClient::instance().latestStatus()->speed == 0.0; }, 3000));
        page->saveButton()->click();
        QVERIFY(openDialog("motionSaveDialog"));
        openDialog("motionSaveDialog")->reject();
    }

    void busyWhileSaving() {
        openPage();
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        // The vehicle takes commands but keeps its replies back, which freezes the save at its
        // first step.
        r->bench.sim->holdReplies(kDemoSerial, true);
        // Calls the state directly and skips the dialog; the task is kept so that its end can be
        // awaited below.
        auto task = page->state().save();
        // One held reply means that the first command has arrived, so the page is surely in its
        // busy state.
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        QVERIFY(!page->saveButton()->isEnabled() && !page->resetButton()->isEnabled());
        QVERIFY(!page->card(Param::maxAccLinear)->slider()->isEnabled());
        QVERIFY(page->saveButton()->findChild<Spinner*>("saveSpinner")->isVisible());
        QCOMPARE(page->saveButton()->findChild<QLabel*>("saveText")->text(), QStringLiteral("..."));
        // The mode can still be switched during a save, unlike the sliders and the two action
        // buttons.
        QVERIFY(page->modeButton(1)->isEnabled());
        QTest::mouseClick(page->modeButton(1), Qt::LeftButton);
        QCOMPARE(page->state().mode(), 1);
        // Holding is turned off before the held reply is released. In the other order, the save's
        // next command could have its reply held again and the save would not end.
        r->bench.sim->holdReplies(kDemoSerial, false);
        r->bench.sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(task));
        QVERIFY(page->saveButton()->isEnabled() && page->card(Param::maxAccLinear)->slider()->isEnabled());
        QCOMPARE(page->saveButton()->findChild<QLabel*>("saveText")->text(), QStringLiteral("Save"));
    }

    void resetDialogNotes() {
        openPage();
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        AppDialog* d = openDialog("motionResetDialog");
        QVERIFY(d);
        // With nothing changed the dialog notes that the values are the defaults and its button
        // says "Confirm". Once a slider has moved it warns of the loss and the button says
        // "Reset".
        QVERIFY(d->findChild<QWidget*>("defaultNote"));
        QCOMPARE(d->findChild<QPushButton*>("confirmButton")->text(), QStringLiteral("Confirm"));
        QVERIFY(d->closesOnOutsideClick());
        d->reject();
        QVERIFY(QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 2000));
        page->card(Param::minAccLinear)->slider()->setValue(3); // as a drag does
        // comfort()[1] is the value behind the minAccLinear card, stored as a slider position, so
        // 3 stays 3.0.
        QCOMPARE(page->state().comfort()[1], 3.0);
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        d = openDialog("motionResetDialog");
        QVERIFY(d);
        QVERIFY(d->findChild<QWidget*>("clearNote"));
        QVERIFY(texts(d).contains(QStringLiteral("Custom settings will be lost")));
        QCOMPARE(d->findChild<QPushButton*>("confirmButton")->text(), QStringLiteral("Reset"));
        QTest::mouseClick(d->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        // The save_motion_params frame shows that a reset is also made permanent on the vehicle,
        // not just set.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return r->bench.sim->dealerFramesWithCmd("save_motion_params").size() == 1 && !page->state().isSaving();
            },
            5000));
        QCOMPARE(page->card(Param::minAccLinear)->slider()->value(), 8);
    }

    void infoDialog() {
        openPage();
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        QTest::mouseClick(page->card(Param::minAccLinear)->findChild<QToolButton*>("infoButton"), Qt::LeftButton);
        AppDialog* d = openDialog("motionInfoDialog");
        QVERIFY(d);
        // Compared with the card's own text, so the test holds whatever the wording is.
        QVERIFY(texts(d).contains(page->card(Param::minAccLinear)->infoText()));
        QTest::mouseClick(d->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 2000));
    }

    void closingMidSaveFinishesSilently() {
        QVERIFY(r->bench.login());
        openPage();
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        // A changed value, so that this save has something to report.
        page->card(Param::maxAccAngular)->slider()->setValue(2);
        r->bench.sim->holdReplies(kDemoSerial, true);
        auto task = page->state().save();
        QVERIFY(QTest::qWaitFor([&] { return r->bench.sim->heldCount(kDemoSerial) == 1; }, 3000));
        // Watches the window's notice host, which outlives the page deleted next.
        QSignalSpy shown(NoticeHost::of(window.get()), &NoticeHost::shown);
        // The page goes while its save waits for a reply. The save has to run to its end without
        // the page: it still reads the parameters back, which makes two reads with the opening
        // one, and still files its report.
        delete page;
        page = nullptr;
        r->bench.sim->holdReplies(kDemoSerial, false);
        r->bench.sim->releaseHeld(kDemoSerial);
        QCoro::waitFor(std::move(task));
        QCOMPARE(r->bench.sim->dealerFramesWithCmd("get_motion_params").size(), 2);
        QVERIFY(reportsDone());
        QCOMPARE(SimParameterChanges::of(*r->bench.cloud).records().size(), 1);
        // Time for a late notice to turn up before the count is taken.
        QTest::qWait(50);
        QCOMPARE(shown.count(), 0);
    }

    // The vehicle found by the real scanner and linked by the authentication
    // flow: the page's serial is the one read from adb's list, on the heap.
    // Every save hands its own copy of it to the change report; one destroyed
    // twice would free the serial that later saves and reports still use.
    void manySavesWithTheScannedSerial() {
        QVERIFY(r->bench.login());
        SimVehicleSpec v = r->bench.vehicle();
        v.notifyIntervalMs = 1000;
        r->bench.sim->plug(v);
        // Scripts the suffix the authentication flow will ask for, so it runs through without a
        // person.
        r->scripted.suffixes = {QStringLiteral("A1B2")};
        r->startFlow();
        QVERIFY(r->bench.linkBecomes(DeviceTcpState::connected));
        const std::optional<QString> selected = selectedDeviceSerialProvider().state();
        QCOMPARE(selected, std::optional<QString>(kDemoSerial));
        QVERIFY(selected->data_ptr().isMutable()); // its text on the heap, not a literal's
        openPage(*selected);
        QTest::mouseClick(page->warningConfirmButton(), Qt::LeftButton);
        QCOMPARE(page->showing(), MotionParamsPage::Showing::params);

        constexpr int saves = 40;
        for (int i = 0; i < saves; ++i) {
            // A different value each time, so that every save is reported.
            page->card(Param::maxAccLinear)->slider()->setValue(i % 2 ? 9 : 7);
            QTest::mouseClick(page->saveButton(), Qt::LeftButton);
            AppDialog* d = openDialog("motionSaveDialog");
            QVERIFY2(d, qPrintable(QStringLiteral("save %1").arg(i + 1)));
            QTest::mouseClick(d->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
            // Save i has to have sent its own save_motion_params, making i + 1 in all. The busy
            // state alone would not do, as it is also off before the save has started.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return !page->state().isSaving() &&
                                    r->bench.sim->dealerFramesWithCmd("save_motion_params").size() == i + 1;
                         },
                         5000),
                     qPrintable(QStringLiteral("save %1").arg(i + 1)));
            // Without this wait, openDialog() in the next round could pick up the dialog that is
            // still closing.
            QVERIFY(QTest::qWaitFor([&] { return !anyAppDialogVisible(); }, 2000));
        }
        QVERIFY(reportsDone());
        const auto records = SimParameterChanges::of(*r->bench.cloud).records();
        QCOMPARE(records.size(), saves);
        // Each report must still carry the right vehicle after many copies of the serial have come
        // and gone.
        for (const SimParameterChanges::Record& rec : records) QCOMPARE(rec.record["vehicle_sn"], Json(kDemoSn.toStdString()));
        QCOMPARE(page->state().serial(), kDemoSerial);
        QCOMPARE(selectedDeviceSerialProvider().state(), std::optional<QString>(kDemoSerial));
        QCOMPARE(r->bench.sim->dealerFramesWithCmd("set_motion_params").size(), saves);
    }
};

QTEST_MAIN(TestMotionParamsPage)
#include "tst_MotionParamsPage.moc"
