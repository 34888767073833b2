// Every button of the tool's screens and dialogs, in the nine languages, with
// the vehicle pushing its status every second: the text Qt draws is the text
// as written, no "&" taken for a shortcut mark ("Save & leave", not
// "Save _leave"). The login page, the frame with the device screen and its
// eight tabs, the firmware page, and every dialog of the tool, each opened
// with the texts the vehicle and the cloud give it, in each of its stages
// that shows other buttons: every button shows its key's text of that
// language (a button that shortens its text may end it with an ellipsis),
// its text and icon fit its content area, and no dialog holds a button whose
// text is not one of its keys.
#include "VehicleLinkFixture.h"
#include "ui/ButtonTexts.h"
#include "ui/ClippedTexts.h"
#include "ui/LoginSteps.h"
#include "ui/OpenDialogs.h"

#include "InstanceOverride.h"
#include "SimFirmware.h"
#include "SimSelfUpdate.h"
#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppView.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "cloud/ui/AppUpdateDialog.h"
#include "app/ui/LoginPage.h"
#include "core/Crypto.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/Paths.h"
#include "device/ui/DeviceActionsCard.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"
#include "diagnostics/ui/LogReportDialogs.h"
#include "ota/OtaStorage.h"
#include "ota/ui/OtaFlashConfirmDialog.h"
#include "ota/ui/OtaPage.h"
#include "ota/ui/OtaSuccessDialog.h"
#include "settings/apn/ui/ApnConfigPage.h"
#include "settings/common/ui/ParamPageElements.h"
#include "settings/kelvarr/ui/KelvarrFootWallPage.h"
#include "settings/motion/ui/MotionParamsPage.h"
#include "settings/wifi/ui/WifiDialogs.h"
#include "vehicle/ui/VehicleAuthDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {
// How to open one dialog (in one of its stages) and the keys of the texts
// its buttons show; a key the tables do not hold stands for itself.
struct DialogCase {
    // The first word is the object name the dialog is looked up by, the words after it only tell
    // the stages apart in the report: "motionResetDialog at-default" looks for
    // "motionResetDialog". Two rows may therefore share a dialog, but a name must not start with a
    // space.
    QString name;
    // True means only that the opening was started. Whether the dialog shows is found out by the
    // caller, which then waits for it.
    std::function<bool()> open; // false when a step on the way failed
    // Order does not matter, but number does: each key is used up by one button. An empty list
    // says that the dialog may show no button with a text at all.
    QStringList keys;
    // Needed where a plain rejection would leave something behind for the next case, such as a
    // held reply or a downloaded file. After it no tool dialog may stay visible.
    std::function<void(AppDialog*)> close; // done(Rejected) when none
};

// "Disconnect BLE & u…" draws "Disconnect BLE & use PC", shortened.
bool drawsText(const QString& drawn, const QString& want) {
    if (drawn == want) return true;
    // The single character U+2026; three separate dots do not count as a shortened text.
    const QString ellipsis = QString(QChar(0x2026));
    // "Disconnect BLE & …" loses its last character and then the space left at the cut, and
    // "Disconnect BLE &" is the start of the wanted text, so it passes. The size check turns down
    // a lone "…", whose empty rest would be the start of every text.
    return drawn.endsWith(ellipsis) && drawn.size() > 1 && want.startsWith(drawn.chopped(1).trimmed());
}

// Puts a file of 4096 filler bytes into the store, making the folder first, and returns its path.
// An empty string means that the file could not be opened for writing, so the caller has to test
// for it.
QString localPackage(const QString& store, const QString& name) {
    QDir().mkpath(store);
    QFile f(store + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QByteArray(4096, 'x'));
    return f.fileName();
}
} // namespace

// Both tests run the same way: init builds the fixture, loginShown and linkedScreen bring up the
// frame, the sweeps add what they find to one list, and the test fails at its end if the list
// holds anything. The update check's delay is raised to an hour (3,600,000 ms), so that the
// scheduler's own check does not come in between the dialogs the test opens itself.
class TestButtonTextSweep : public QObject {
    Q_OBJECT
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 60 * 60 * 1000};
    // Declared ahead of the paths built on it: members are destroyed in reverse order, so the
    // folder is removed after the override and the rooted paths are gone.
    QTemporaryDir dir;
    // Kept as a member as well as in the override, because the dialog test hands its raw pointer
    // to the update service and reads the support folder from it.
    std::shared_ptr<RootedPaths> rooted = std::make_shared<RootedPaths>(dir.path());
    InstanceOverride<Paths> _paths{rooted};
    std::unique_ptr<VehicleLinkFixture> r;
    // Runs against the fixture's simulated cloud and vehicle, so it has to be reset before the
    // fixture is.
    std::unique_ptr<AppRoot> root;
    // Mismatches are gathered here instead of failing at the first one, so that one run names
    // every button, dialog and language that is wrong.
    QStringList found;

    static void speak(const AppLocale& locale) {
        // setLocale is a coroutine; waiting for it here keeps the callers from sweeping while the
        // language is still changing.
        QCoro::waitFor(localeProvider().setLocale(locale));
        QTest::qWait(30); // the screens retranslate in place
    }
    // Reports the buttons below the widget whose drawn text differs from the written one, each
    // with the place in front. It knows nothing of keys; that part is left to drawsKeys.
    void sweep(QWidget* w, const QString& where) {
        for (const QString& s : buttonsNotAsWritten(w)) found << where + QStringLiteral(": ") + s;
    }
    // Every shown button with a text draws one key's text, each key once.
    void drawsKeys(AppDialog* d, const QStringList& keys, const QString& where) {
        // Taken anew on each call, so the wanted texts are those of the language set last. The
        // dialog must have been opened in that same language.
        const Translator t = translatorProvider().state();
        QStringList wanted;
        for (const QString& k : keys) wanted << t.translate(k);
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
            // Asks whether the button would show inside the dialog, whatever the state of the
            // windows above it. Buttons hidden in this stage are passed over and need no key.
            if (!b->isVisibleTo(d)) continue;
            const QString drawn = drawnButtonText(b->text()).trimmed();
            if (drawn.isEmpty()) continue; // an icon's button
            // The search takes the first text that fits and the entry is erased below, so two
            // buttons with the same text need that text twice in the keys. The iterator stays
            // valid until then because nothing in between changes the list.
            const auto match =
                std::find_if(wanted.begin(), wanted.end(), [&](const QString& w) { return drawsText(drawn, w); });
            // Only push buttons are measured, other kinds of button just have their text compared.
            // The width is that of the text as now drawn, so a text already shortened with an
            // ellipsis is measured in its short form.
            if (auto* p = qobject_cast<QPushButton*>(b)) {
                int needed = p->fontMetrics().horizontalAdvance(drawnButtonText(p->text()));
                // An icon adds its own width and 4 pixels beside it: a text of 80 pixels with an
                // icon of 16 needs 100, and is reported if the content area is 99 wide.
                if (!p->icon().isNull()) needed += p->iconSize().width() + 4;
                if (needed > contentArea(p).width())
                    found << where + QStringLiteral(": %1 \"%2\" needs %3 of %4")
                                         .arg(b->objectName(), drawn)
                                         .arg(needed)
                                         .arg(contentArea(p).width());
            }
            // Also reached by a second button with a text already matched, since the first one has
            // used up the entry.
            if (match == wanted.end())
                found << where + QStringLiteral(": %1 drawn \"%2\", no text of its keys").arg(b->objectName(), drawn);
            else wanted.erase(match);
        }
        // What is left over are keys that no shown button draws, for instance because the dialog
        // opened in another stage than the case meant.
        for (const QString& w : std::as_const(wanted))
            found << where + QStringLiteral(": no button draws \"%1\"").arg(w);
    }
    // Opens each case once in each language, checks it and closes it before the next one. The
    // language is the outer loop, so it is switched once for a whole round and every dialog is
    // built in the language it is checked in. The cases run in list order, and later ones may
    // build on what earlier ones left, such as the chosen tab.
    void sweepDialogs(const QList<DialogCase>& cases, const QString& phase) {
        for (const AppLocale& locale : supportedLocales()) {
            speak(locale);
            for (const DialogCase& c : cases) {
                const QString where = phase + QLatin1Char(' ') + c.name + QLatin1Char(' ') + languageTag(locale);
                const QString name = c.name.section(QLatin1Char(' '), 0, 0);
                // A failed step skips the wait, otherwise the dialog has 5 seconds to appear. Both
                // failures end in the same "did not open" line.
                AppDialog* d = c.open() ? visibleAppDialog(name, 5000) : nullptr;
                if (!d) {
                    found << where + QStringLiteral(": did not open");
                } else {
                    // For looking at them, not for comparing: DRAVENLY_GRAB_DIR=<folder>.
                    if (const QString grabs = qEnvironmentVariable("DRAVENLY_GRAB_DIR"); !grabs.isEmpty()) {
                        QTest::qWait(100);
                        // A copy, because replace() changes the string in place and the place is
                        // still needed for the reports. The file name is the place with
                        // underscores, starting for example with "firmware_page_otaDeleteDialog_".
                        QString file = where;
                        d->grab().save(grabs + QLatin1Char('/') + file.replace(QLatin1Char(' '), QLatin1Char('_')) +
                                       ".png");
                    }
                    sweep(d, where);
                    drawsKeys(d, c.keys, where);
                    if (c.close) c.close(d);
                    else d->done(QDialog::Rejected);
                }
                // Waits for all tool dialogs to go, not just the one checked: a case may have
                // opened one dialog from another, as the firmware download does from the package
                // details.
                if (!QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 5000)) {
                    found << where + QStringLiteral(": stays open");
                    // Closes by force whatever is left, so that one stuck dialog is reported once
                    // and is not taken for the dialog of the next case, which may bear the same
                    // name.
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* open = qobject_cast<AppDialog*>(w); open && open->isVisible())
                            open->done(QDialog::Rejected);
                }
            }
        }
    }
    // The frame on the login page, the vehicle plugged and pushing its status.
    bool loginShown(const std::string& model) {
        // A copy of the fixture's vehicle, so the changes below apply to this plug alone.
        SimVehicleSpec demo = r->vehicle();
        demo.notifyIntervalMs = 1000; // as the vehicle pushes its status
        // The model differs by test: the dialog test plugs "KT-V-Q07E", the model its firmware
        // listing and package file names are made for.
        demo.deviceInfo["model"] = model;
        r->sim->plug(demo);
        // Finished before the frame is built, so the frame starts with the question of a saved
        // session settled. These tests count on there being none: the next wait is for the login
        // page.
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        root->show();
        return QTest::qWaitFor([] { return routerProvider().location() == QLatin1String("/login"); }, 10000);
    }
    // Signed in and the vehicle linked through the frame's own flow.
    bool linkedScreen() {
        // Stops at the first step that fails: the vehicle suffix is answered only after the
        // sign-in went through. The caller needs loginShown to have succeeded, as the frame is
        // used here without a check.
        if (!signInThroughLoginPage(*root, *r->cloud) || !answerSnSuffix("a1b2")) return false;
        // A connected link is not enough, the device screen has to exist in the shell too, since
        // the tests look up its pages right afterwards.
        return r->linkBecomes(DeviceTcpState::connected) &&
               QTest::qWaitFor([this] { return root->view()->shell()->findChild<DeviceScreen*>() != nullptr; }, 10000);
    }
private slots:
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        appVersionService();
    }
    void cleanup() {
        // The order matters: the screens go first so that they start nothing new, then the running
        // tasks and update checks have to count down to zero, and only then is the fixture they
        // talk to destroyed.
        root.reset();
        QTRY_COMPARE(guardedTasksRunning(), 0);
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        r.reset();
    }

    void everyButtonDrawsItsTextAsWritten() {
        QVERIFY(loginShown("ZUV S1 Pro"));
        for (const AppLocale& locale : supportedLocales()) {
            speak(locale);
            sweep(root->view(), QStringLiteral("login ") + languageTag(locale));
        }
        // The loop ends in whichever language is last in the list, so the sign-in is given a fixed
        // one to start from.
        speak(AppLocale{QStringLiteral("zh"), QStringLiteral("CN")});
        QVERIFY(linkedScreen());
        for (const AppLocale& locale : supportedLocales()) {
            speak(locale);
            sweep(root->view(), QStringLiteral("device screen ") + languageTag(locale));
        }

        // The same frame is kept and only its route changes, so the sweep that follows covers the
        // firmware page along with the frame's own buttons.
        routerProvider().go(QStringLiteral("/ota"));
        QTRY_VERIFY(root->view()->shell()->findChild<OtaPage*>());
        for (const AppLocale& locale : supportedLocales()) {
            speak(locale);
            sweep(root->view(), QStringLiteral("firmware page ") + languageTag(locale));
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // Every dialog of the tool, opened as the screens open it or with the
    // texts they would give it, over the frame with the vehicle linked.
    void everyDialogDrawsItsKeys() {
        // The service gets a plain pointer and does not own the paths; the member keeps them alive
        // beyond the test. Downloads then land below the temporary folder, where the cases can
        // count and delete them.
        appUpdateService().seams().paths = rooted.get();
        const QString store = rooted->applicationSupportDir() + QStringLiteral("/.zuv_ota");
        // A package on disk gives the firmware page something to delete, which its deleteButton is
        // later awaited for. Its version, 1.9.0, also lies below the 2.3.1 used for the flash
        // dialogs.
        QVERIFY(!localPackage(store, QStringLiteral("kt_v_q07e_v1.9.0.abc_pkg.zip")).isEmpty());
        // Must be in place before the check button is pressed, as the details button comes from
        // this entry. The English notes hold an "&" on purpose of the sweep: it must come out as
        // written.
        r->cloud->setOtaPackages("[" +
                                 SimFirmware::listEntry("pkg-2-4-0", "KT_V_Q07E", "v2.4.0", "/files/ota/pkg-2-4-0.zip",
                                                        3 * 1048576, {}, 1767225600,
                                                        {{"en", "Smoother start & stop"}, {"zh", "起步更平顺"}}) +
                                 "]");
        // 65,536 bytes, used both as the file the cloud offers and as the source of the size and
        // MD5 given to the dialog, so that a finished download agrees with its description.
        const QByteArray installer(64 * 1024, 'i');
        SimSelfUpdate::of(*r->cloud).offer(QStringLiteral("1.3.0"), installer, QStringLiteral("Faster scans & fixes"));
        QVERIFY(loginShown("KT-V-Q07E"));
        QVERIFY(linkedScreen());
        QWidget* view = root->view();
        auto* screen = view->findChild<DeviceScreen*>();
        auto* actions = screen->findChild<DeviceActionsCard*>();
        auto* apn = screen->findChild<ApnConfigPage*>();
        auto* motion = screen->findChild<MotionParamsPage*>();
        // The pages are children of the screen even while another tab is in front, so they can all
        // be looked up once here. The cases use these pointers without a check of their own.
        QVERIFY(actions && apn && motion);
        const Json networks = r->sim->settings(kDemoSerial)->snapshot()["wifi"]["networks"];
        QVERIFY(!networks.empty());
        // Taken from the simulated vehicle's own settings, so the password and delete dialogs name
        // a network it really lists.
        const QString ssid = QString::fromStdString(networks[0]["ssid"].get<std::string>());
        // Lives on the stack of this test while the started tasks use it, so every dialog it opens
        // has to be closed before the test function ends; sweepDialogs sees to that after each
        // case.
        VehicleAuthDialogs auth(view);
        // Starts the task and returns at once. Waiting for it here would hang, because the
        // dialog's task ends only when the dialog is answered, which happens after the checks.
        const auto run = [](const QString& what, QCoro::Task<void> task) {
            startGuarded(what, std::move(task));
            return true;
        };
        const auto notFound = [&](const char* message, NotFoundForm form) {
            return run(QStringLiteral("not found"),
                       answered(auth.showNotFoundDialog(QString::fromUtf8(message), {}, form)));
        };
        // Returns true so that it can stand in front of an opening step with &&. The tab stays
        // chosen for the cases that follow.
        const auto onTab = [screen](QWidget* page) {
            screen->tabs()->setCurrentWidget(page);
            return true;
        };
        // Opens the update dialog and drives it to the wanted stage by deciding how the cloud
        // answers the installer download: held for downloading, 404 for error, and the offered
        // bytes for downloaded. The available stage is the one it opens in and needs no click.
        const auto update = [this, view, installer](UpdateStage stage) {
            AppUpdateInfo info;
            info.latestVersion = QStringLiteral("1.3.0");
            info.currentVersion = QStringLiteral("v1.2.0");
            info.downloadUrl = SimSelfUpdate::of(*r->cloud).installerUrl() + QStringLiteral("?platform=windows");
            info.changelog = QStringLiteral("Faster scans & fixes");
            info.winFileSize = installer.size();
            info.winFileMd5 = crypto::md5Hex(installer);
            // The held reply keeps the dialog in this stage for as long as the checks take.
            // endDownload has to release it again.
            if (stage == UpdateStage::downloading) {
                SimReply held;
                held.hold = true;
                r->cloud->scriptReply("GET", SimSelfUpdate::installerPath, held);
            }
            if (stage == UpdateStage::error)
                r->cloud->scriptReply("GET", SimSelfUpdate::installerPath, SimReply::text("gone", 404));
            auto* d = new AppUpdateDialog(info, view->window());
            startGuarded(QStringLiteral("update dialog"), answered(showAppDialog(d)));
            if (stage == UpdateStage::available) return true;
            // The button is clicked only once the window is really on screen; a window that never
            // gets there counts as not opened.
            if (!QTest::qWaitForWindowExposed(d)) return false;
            d->findChild<QPushButton*>(QStringLiteral("updateNow"))->click();
            // The stage's buttons are new: shown once the event loop turns.
            const QString button = stage == UpdateStage::downloading  ? QStringLiteral("updateCancel")
                                   : stage == UpdateStage::downloaded ? QStringLiteral("updateInstall")
                                                                      : QStringLiteral("updateNow");
            // Stage and button are both asked for. After a failure the awaited button is
            // updateNow, the same one that was there before the click, so the button alone would
            // pass too early.
            return QTest::qWaitFor(
                [d, stage, button] {
                    // Looked up on every turn, because a pointer kept from before the stage
                    // changed might belong to a button that has been replaced.
                    auto* b = d->findChild<QPushButton*>(button);
                    return d->state().stage() == stage && b && b->isVisibleTo(d);
                },
                5000);
        };
        // Hidden files count too, so a partial download under a dot name would not be missed.
        const auto noDownloadLeft = [] {
            return QDir(appUpdateService().updateFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty();
        };
        // Cancels first and releases the held reply only after the folder is empty; the other way
        // round the download could run to its end before the cancel reached it.
        const auto endDownload = [this, noDownloadLeft](AppDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("updateCancel"))->click();
            if (!QTest::qWaitFor(noDownloadLeft, 5000)) found << QStringLiteral("the cancelled download stays");
            r->cloud->releaseHeld();
            d->done(QDialog::Rejected);
        };
        // Rejecting the dialog leaves the finished installer on disk. It is deleted here so that
        // the next language starts again from an empty folder and has to go through the download.
        const auto removeDownload = [this, noDownloadLeft](AppDialog* d) {
            d->done(QDialog::Rejected);
            for (const QString& f : QDir(appUpdateService().updateFolder()).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(appUpdateService().updateFolder() + QLatin1Char('/') + f);
            if (!noDownloadLeft()) found << QStringLiteral("the download stays");
        };
        // The rows depend on their order. rebootDialog brings the first tab to the front,
        // apnSwitchDialog the APN page and motionSaveDialog the motion page, and the rows after
        // each of them run on that tab. The lambdas hold references to this function's locals,
        // which is fine because the sweep is over before it returns.
        const QList<DialogCase> deviceScreen = {
            {"rebootDialog",
             [&] { return onTab(screen->tabs()->widget(0)) && run("reboot", actions->confirmReboot()); },
             {"cancel", "deviceRebootConfirm"},
             {}},
            {"factoryResetDialog",
             [&] { return run("reset", actions->confirmFactoryReset()); },
             {"cancel", "deviceFactoryResetConfirmBtn"},
             {}},
            {"wifiPasswordDialog",
             [&] { return run("password", answered(showWifiPasswordDialog(view, ssid))); },
             {"cancel", "wifiJoin"},
             {}},
            {"wifiManualDialog",
             [&] { return run("manual", answered(showManualConnectDialog(view))); },
             {"cancel", "wifiJoin"},
             {}},
            {"wifiDeleteDialog",
             [&] { return run("forget", answered(confirmDeleteWifi(view, ssid))); },
             {"cancel", "wifiDelete"},
             {}},
            {"apnSwitchDialog",
             [&] { return onTab(apn) && run("apn switch", answered(apn->confirmSwitch())); },
             {"cancel", "confirm"},
             {}},
            {"apnDeleteActiveDialog", [&] { return run("apn active", apn->showDeleteActive()); }, {"apnGotIt"}, {}},
            {"apnDeleteDialog",
             [&] { return run("apn delete", answered(apn->confirmDelete())); },
             {"cancel", "apnDelete"},
             {}},
            {"motionSaveDialog",
             [&] { return onTab(motion) && run("motion save", answered(motion->confirmSave())); },
             {"cancel", "motionSaveConfirm"},
             {}},
            {"motionResetDialog changed",
             [&] { return run("motion reset", answered(motion->confirmReset(QStringLiteral("Sport"), false))); },
             {"cancel", "motionResetConfirm"},
             {}},
            {"motionResetDialog at-default",
             [&] { return run("motion reset", answered(motion->confirmReset(QStringLiteral("Sport"), true))); },
             {"cancel", "confirm"},
             {}},
            {"motionInfoDialog",
             [&] {
                 // The dialog is opened through the page's own button. If there is none, false
                 // makes the sweep report the case at once instead of waiting 5 seconds.
                 auto* info = motion->findChild<QAbstractButton*>(QStringLiteral("infoButton"));
                 if (info) info->click();
                 return info != nullptr;
             },
             {},
             {}},
            {"footWallTipsDialog", [&] { return showFootWallTipsDialog(view), true; }, {}, {}},
            {"paramWarningDialog",
             [&] { return showParamWarningDialog(view, nullptr), true; },
             {"cancel", "paramGotIt"},
             {}},
            {"paramUnsavedDialog",
             [&] { return run("unsaved", answered(showParamUnsavedDialog(view))); },
             {"paramUnsavedDiscard", "paramUnsavedSave"},
             {}},
            {"reportSuccessDialog accepted",
             [&] { return !showReportSuccessDialog(view, QStringLiteral("LT20261217-0042"), true).isNull(); },
             {"logOk"},
             {}},
            {"reportSuccessDialog cloud-only",
             [&] { return !showReportSuccessDialog(view, QStringLiteral("LT20261217-0042"), false).isNull(); },
             {"logOk"},
             {}},
            {"notBoundDialog", [&] { return !showNotBoundDialog(view).isNull(); }, {"logGotIt"}, {}},
            {"snSuffixDialog",
             [&] { return run("suffix", answered(auth.showSnSuffixInputDialog())); },
             {"authDialogCancel", "authDialogConfirm"},
             {}},
            {"vehicleSelectDialog",
             [&] {
                 // Two vehicles to choose from, yet "cancel" is the only key: if an entry were
                 // drawn as a button with a text, it would be reported as foreign to the keys.
                 return run("select",
                            answered(auth.showVehicleSelectDialog(
                                {TrevimSnEntry{kDemoSn, 1}, TrevimSnEntry{QStringLiteral("ZUV-DEMO000002C3D4"), 0}})));
             },
             {"cancel"},
             {}},
            {"manualTokenDialog",
             [&] {
                 return run("manual code",
                            answered(auth.showManualTokenDialog(QStringLiteral("No code for this vehicle"))));
             },
             {"cancel", "authManualConfirm"},
             {}},
            {"notFoundDialog warning",
             [&] { return notFound("No vehicle ends in A1B2", NotFoundForm::warning); },
             {"authNotFoundRetry", "cancel"},
             {}},
            {"notFoundDialog refusal",
             [&] { return notFound("Bound to another dealer", NotFoundForm::refusal); },
             {"authNotFoundRetry", "cancel"},
             {}},
            {"searchFailedDialog",
             [&] { return notFound("HTTP 502", NotFoundForm::failedSearch); },
             {"authSearchFailedRetry", "cancel"},
             {}},
            {"bleTakeoverDialog",
             [&] { return run("ble", answered(auth.confirmBleTakeover())); },
             {"cancel", "authBleConfirm"},
             {}},
            {"authFailedDialog",
             [&] { return run("auth failed", answered(auth.showAuthFailedDialog())); },
             {"deviceAuthFailedRetry", "cancel"},
             {}},
            {"deviceOfflineDialog", [&] { return run("offline", auth.showDeviceOfflineDialog()); }, {"ok"}, {}},
            {"environmentSwitchDialog",
             [&] {
                 // The callback does nothing, so no environment is switched whatever the dialog
                 // does. The Chinese texts below stand in for keys: the tables do not hold them,
                 // so they are compared as they are.
                 return run("environment", answered(showAppDialog(new EnvironmentSwitchDialog(
                                               DealerEnvType::prod, [](DealerEnvType) {}, view))));
             },
             // The tool's environments dialog speaks Chinese in every language.
             {QStringLiteral("测试环境"), QStringLiteral("灰度环境"), QStringLiteral("正式环境"),
              QStringLiteral("取消"), QStringLiteral("确认切换")},
             {}},
            {"appUpdateDialog offered",
             [&] { return update(UpdateStage::available); },
             {"appUpdateSkipVersion", "appUpdateNow"},
             {}},
            {"appUpdateDialog downloading", [&] { return update(UpdateStage::downloading); }, {"cancel"}, endDownload},
            {"appUpdateDialog failed", [&] { return update(UpdateStage::error); }, {"cancel", "appUpdateNow"}, {}},
            {"appUpdateDialog downloaded",
             [&] { return update(UpdateStage::downloaded); },
             {"appUpdateInstallNow"},
             removeDownload},
        };
        // Has to run before the route changes, while the screen, tabs and pages the rows point to
        // are the ones in the frame.
        sweepDialogs(deviceScreen, QStringLiteral("device screen"));

        routerProvider().go(QStringLiteral("/ota"));
        QVERIFY(QTest::qWaitFor([this] { return root->view()->shell()->findChild<OtaPage*>() != nullptr; }, 5000));
        auto* ota = root->view()->shell()->findChild<OtaPage*>();
        // Several rows of the page may hold a button of the same name; the first that is visible
        // and enabled is taken. A disabled one is passed over because click() does nothing on it.
        const auto shownButton = [ota](const char* name) -> QAbstractButton* {
            for (QAbstractButton* b : ota->findChildren<QAbstractButton*>(QString::fromLatin1(name)))
                if (b->isVisibleTo(ota) && b->isEnabled()) return b;
            return nullptr;
        };
        QAbstractButton* check = shownButton("checkButton");
        QVERIFY(check);
        check->click();
        // The check runs in the background, so the test waits until the listed package can be
        // opened and the one on disk can be deleted. Both buttons are pressed by the cases below.
        QVERIFY(QTest::qWaitFor([&] { return shownButton("detailsButton") != nullptr; }, 8000));
        QVERIFY(QTest::qWaitFor([&] { return shownButton("deleteButton") != nullptr; }, 5000));
        // Finds the button anew for each press, since the page may have rebuilt its rows since the
        // last language. False, when there is none, becomes "did not open" in the report.
        const auto press = [&](const char* name) {
            QAbstractButton* b = shownButton(name);
            if (b) b->click();
            return b != nullptr;
        };
        // Fills in the package by hand, so the dialog can be shown for a version that was never
        // downloaded. The size is that of the filler file localPackage writes.
        const auto flashConfirm = [ota, store](const QString& file) {
            OtaLocalPackage package;
            package.fileName = file;
            package.path = store + QLatin1Char('/') + file;
            package.size = 4096;
            package.modified = QDateTime::currentDateTime();
            // The last argument is the version to compare with: v2.4.0 in the file name is above
            // 2.3.1 and should offer otaStartFlash, v1.9.0 is below it and should offer
            // otaForceDowngrade.
            auto* d = new OtaFlashConfirmDialog(ota, kDemoSerial, package, QStringLiteral("2.3.1"));
            startGuarded(QStringLiteral("flash confirm"), answered(showAppDialog(d)));
            return true;
        };
        const QList<DialogCase> firmwarePage = {
            {"otaPackageDetailDialog", [&] { return press("detailsButton"); }, {"close", "otaDownloadAndSave"}, {}},
            {"otaDownloadConfirmDialog",
             [&] {
                 // Two steps, because the confirmation is reached from the package details. If the
                 // details do not come or lack the button, the case fails here, and sweepDialogs
                 // closes a details dialog left standing.
                 if (!press("detailsButton")) return false;
                 AppDialog* details = visibleAppDialog(QStringLiteral("otaPackageDetailDialog"), 5000);
                 auto* save =
                     details ? details->findChild<QPushButton*>(QStringLiteral("downloadAndSaveButton")) : nullptr;
                 if (save) save->click();
                 return save != nullptr;
             },
             {"cancel", "otaStartDownload"},
             {}},
            {"otaDeleteDialog", [&] { return press("deleteButton"); }, {"cancel", "delete"}, {}},
            {"otaFlashConfirmDialog upgrade",
             [&] { return flashConfirm(QStringLiteral("kt_v_q07e_v2.4.0.abc_pkg.zip")); },
             {"cancel", "otaStartFlash"},
             {}},
            {"otaFlashConfirmDialog downgrade",
             [&] { return flashConfirm(QStringLiteral("kt_v_q07e_v1.9.0.abc_pkg.zip")); },
             {"cancel", "otaForceDowngrade"},
             {}},
            {"otaSuccessDialog",
             [&] {
                 // The page state is passed as a QPointer, which turns null by itself if the page
                 // is destroyed while the dialog is open.
                 auto* d = new OtaSuccessDialog(ota, kDemoSerial, QStringLiteral("01:23"),
                                                QPointer<OtaPageState>(&ota->state()));
                 startGuarded(QStringLiteral("success"), answered(showAppDialog(d)));
                 return true;
             },
             {"otaNotReboot", "otaRebootDevice"},
             {}},
        };
        sweepDialogs(firmwarePage, QStringLiteral("firmware page"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs each test slot between its
// own init and cleanup.
QTEST_MAIN(TestButtonTextSweep)
#include "tst_ButtonTextSweep.moc"
