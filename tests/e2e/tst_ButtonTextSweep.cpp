// Every button of the tool's screens and dialogs, in the nine languages, with
// the vehicle pushing its status every second: the text Qt draws is the text
// as written, no "&" taken for a shortcut mark ("Save & leave", not
// "Save _leave"). The login page, the frame with the device screen and its
// eight tabs, the firmware page, and the dialogs whose texts hold an "&".
#include "AuthFlowRig.h"
#include "ui/ButtonTexts.h"
#include "ui/LoginSteps.h"
#include "ui/OpenDialogs.h"

#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppView.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"
#include "ota/ui/OtaPage.h"
#include "settings/common/ui/ParamPageElements.h"
#include "vehicle/ui/VehicleAuthDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QtTest>

class TestButtonTextSweep : public QObject {
    Q_OBJECT
    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 60 * 60 * 1000};
    std::unique_ptr<AuthFlowRig> r;
    std::unique_ptr<AppRoot> root;
    QStringList found;

    static void speak(const AppLocale& locale) {
        QCoro::waitFor(localeProvider().setLocale(locale));
        QTest::qWait(30); // the screens retranslate in place
    }
    void sweep(QWidget* w, const QString& where) {
        for (const QString& s : buttonsNotAsWritten(w)) found << where + QStringLiteral(": ") + s;
    }
    // The dialog's button shows the key's text of this language.
    void showsKey(AppDialog* d, const char* button, const char* key, const QString& where) {
        auto* b = d->findChild<QAbstractButton*>(QString::fromLatin1(button));
        const QString want = translatorProvider().state().translate(QString::fromLatin1(key));
        if (!b) found << where + QStringLiteral(": no ") + QString::fromLatin1(button);
        else if (drawnButtonText(b->text()).trimmed() != want)
            found << where + QStringLiteral(": %1 drawn \"%2\", its text is \"%3\"")
                                 .arg(QString::fromLatin1(button), drawnButtonText(b->text()), want);
    }

private slots:
    void init() {
        r = std::make_unique<AuthFlowRig>();
        appVersionService();
    }
    void cleanup() {
        root.reset();
        QTRY_COMPARE(guardedTasksRunning(), 0);
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        r.reset();
    }

    void everyButtonDrawsItsTextAsWritten() {
        SimVehicleSpec demo = r->vehicle();
        demo.notifyIntervalMs = 1000; // as the vehicle pushes its status
        r->sim->plug(demo);
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        root->show();
        QVERIFY(QTest::qWaitFor([] { return routerProvider().location() == QLatin1String("/login"); }, 10000));
        for (const AppLocale& locale : supportedLocales()) {
            speak(locale);
            sweep(root->view(), QStringLiteral("login ") + languageTag(locale));
        }
        speak(AppLocale{QStringLiteral("zh"), QStringLiteral("CN")});
        QVERIFY(signInThroughLoginPage(*root, *r->cloud));
        QVERIFY(answerSnSuffix("a1b2"));
        QVERIFY(r->linkBecomes(DeviceTcpState::connected));
        QTRY_VERIFY(root->view()->shell()->findChild<DeviceScreen*>());

        VehicleAuthDialogs authDialogs(root->view());
        for (const AppLocale& locale : supportedLocales()) {
            speak(locale);
            const QString l = QLatin1Char(' ') + languageTag(locale);
            sweep(root->view(), QStringLiteral("device screen") + l);

            startGuarded(QStringLiteral("unsaved"), answered(showParamUnsavedDialog(root->view())));
            AppDialog* unsaved = visibleAppDialog(QStringLiteral("paramUnsavedDialog"), 5000);
            QVERIFY(unsaved);
            sweep(unsaved, QStringLiteral("unsaved dialog") + l);
            showsKey(unsaved, "saveAndLeaveButton", "paramUnsavedSave", QStringLiteral("unsaved dialog") + l);
            showsKey(unsaved, "discardButton", "paramUnsavedDiscard", QStringLiteral("unsaved dialog") + l);
            unsaved->done(QDialog::Rejected);

            startGuarded(QStringLiteral("ble"), answered(authDialogs.confirmBleTakeover()));
            AppDialog* ble = visibleAppDialog(QStringLiteral("bleTakeoverDialog"), 5000);
            QVERIFY(ble);
            sweep(ble, QStringLiteral("bluetooth dialog") + l);
            ble->done(QDialog::Rejected);
            QTRY_VERIFY(!anyAppDialogVisible());
        }

        routerProvider().go(QStringLiteral("/ota"));
        QTRY_VERIFY(root->view()->shell()->findChild<OtaPage*>());
        for (const AppLocale& locale : supportedLocales()) {
            speak(locale);
            sweep(root->view(), QStringLiteral("firmware page ") + languageTag(locale));
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestButtonTextSweep)
#include "tst_ButtonTextSweep.moc"
