// Pictures of the home page's views, the Detail tab and the factory reset
// dialog in Chinese and English (into DRAVENLY_GRAB_DIR, else the build's
// screenshots folder, for looking at them), each checked for what a picture
// can show: the texts it must hold are there, and no label is cut.
#include "VehicleLinkFixture.h"
#include "core/ui/AppDialog.h"
#include "device/DeviceDetailNotifier.h"
#include "device/ui/DeviceActionsCard.h"
#include "device/ui/DeviceDetailTab.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

// Walks the home page through its views, once for each language, and saves a picture of each after
// checking its labels. views() sets lang, and fresh() then starts a new rig and page in that
// language, so a link or lockout from one group of scenes doesn't reach the next. Within a group,
// the simulated vehicle is brought into the wanted state first and grab() is called while it
// lasts.
class TestDeviceGrabs : public QObject {
    Q_OBJECT
    QString dir;
    QString lang;
    std::unique_ptr<VehicleLinkFixture> rig;
    // Declared after rig, so it is also destroyed before it if no cleanup has run.
    std::unique_ptr<HomePage> page;

    // Grabs w once its layouts have settled and every text of want shows in
    // full; a label narrower than its text is reported by its text.
    void grab(QWidget* w, const QString& name, const QStringList& want = {}) {
        QTest::qWait(120); // layouts and the spinner's first turn
        // Gathers the visible, non-empty labels anew on each call, as the wait below needs. A
        // wanted text has to equal a label's whole text; a part of it doesn't count.
        const auto shown = [w] {
            QStringList texts;
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->isVisible() && !l->text().isEmpty()) texts << l->text();
            return texts;
        };
        for (const QString& text : want)
            QVERIFY2(QTest::qWaitFor([&] { return shown().contains(text); }, 3000),
                     qPrintable(name + ": no \"" + text + "\" in " + shown().join(" | ")));
        QStringList cut;
        for (QLabel* l : w->findChildren<QLabel*>()) {
            // Wrapped labels may well be narrower than their text on one line, and for rich text
            // the markup would be measured too, so neither can be judged by this width.
            if (!l->isVisible() || l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText) continue;
            // A label 80 px wide whose text takes 95 px is cut, and so is one lower than a line of
            // its font.
            if (l->width() < l->fontMetrics().horizontalAdvance(l->text()) || l->height() < l->fontMetrics().height())
                cut << l->text();
        }
        QVERIFY2(cut.isEmpty(), qPrintable(name + ": cut " + cut.join(" | ")));
        const QString path = dir + QLatin1Char('/') + name + QLatin1Char('_') + lang + QStringLiteral(".png");
        // Reached only if the checks above passed, so a view with a missing or cut text leaves no
        // new picture. The language in the name keeps the two runs apart, as in
        // "idle_vehicle_zh.png".
        QVERIFY2(w->grab().save(path), qPrintable(path));
    }
    void fresh() {
        // The old page goes before the rig it works against. The new one is built after login and
        // language are set, so its first texts are already in the right language.
        page.reset();
        rig.reset();
        rig = std::make_unique<VehicleLinkFixture>();
        QVERIFY(rig->login());
        rig->setLanguage(lang, lang == QLatin1String("zh") ? QStringLiteral("CN") : QStringLiteral("US"));
        page = std::make_unique<HomePage>();
        page->resize(1060, 780);
        page->show();
    }

private slots:
    void initTestCase() {
        dir = qEnvironmentVariable("DRAVENLY_GRAB_DIR");
        if (dir.isEmpty() && qEnvironmentVariableIsSet("DRAVENLY_BUILD_DIR"))
            dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + QStringLiteral("/screenshots");
        if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(dir));
    }
    void cleanup() {
        page.reset();
        rig.reset();
    }

    void views_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void views() {
        QFETCH(QString, language);
        lang = language;

        fresh();
        grab(page.get(), "idle_no_vehicle");
        rig->sim->plug(rig->vehicle());
        QVERIFY(rig->scannedWith(kDemoSerial));
        grab(page.get(), "idle_vehicle");

        // Connecting: the vehicle takes its time to answer the code.
        SimAdbAnswer slow = SimAdbAnswer::text("auth failed: incorrect code\n", 1);
        // The answer is held back for 1.5 s so that the connecting view lasts while grab() settles
        // and takes its picture.
        slow.delayMs = 1500;
        rig->sim->setAnswer("shell auth", slow);
        selectedDeviceSerialProvider().set(kDemoSerial);
        ConnectionNotifier::ConfirmBleTakeover confirm = []() -> QCoro::Task<bool> { co_return true; };
        ConnectionNotifier::OnDeviceInfo store = [](const DeviceIdentity&) {};
        // The task starts at once and goes on whenever the event loop runs, so it isn't awaited
        // here: the picture has to be taken midway. The two callbacks stay in scope until it ends.
        QCoro::Task<void> attempt = connectionProvider().connect(kDemoSerial, "wrong", confirm, store);
        QTRY_VERIFY(rig->link() == DeviceTcpState::authenticating || rig->link() == DeviceTcpState::connecting);
        grab(page.get(), "connecting");
        // Runs the event loop until the attempt is over. Only then is the refusal final and its
        // view ready.
        QCoro::waitFor(std::move(attempt));
        QCOMPARE(rig->link(), DeviceTcpState::unauthorized);
        grab(page.get(), "refused");
        rig->unlink();

        fresh();
        SimVehicleSpec locked = rig->vehicle();
        // With no failures allowed, even the right code ends in unauthorized, which brings up the
        // locked view without any wrong attempts first.
        locked.maxAuthFailures = 0;
        rig->sim->plug(locked);
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::unauthorized));
        grab(page.get(), "locked");
        rig->unlink();

        fresh();
        QVERIFY(rig->linkDemo());
        // Waits for the status as well as the info, since the wanted texts below include titles of
        // cards that stay hidden without one.
        QTRY_VERIFY(deviceDetailProvider(kDemoSerial).state().info && deviceDetailProvider(kDemoSerial).state().info->status());
        auto* tab = qobject_cast<DeviceDetailTab*>(page->deviceScreen()->page(0));
        QTRY_COMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        {
            const Translator& t = translatorProvider().state();
            grab(page.get(), "detail_tab",
                 {kDemoSn, QStringLiteral("ZUV S1 Pro"), QStringLiteral("2.3.1"), t.translate("deviceStatusTitle"),
                  t.translate("batteryInfo"), t.translate("deviceSerial")});
        }
        QTest::mouseClick(tab->findChild<QPushButton*>("factoryResetButton"), Qt::LeftButton);
        QTRY_VERIFY(tab->actionsCard()->openDialog() && tab->actionsCard()->openDialog()->isVisible());
        AppDialog* d = tab->actionsCard()->openDialog();
        // Two characters of a four-character suffix: not empty and not a match, so the picture
        // shows the error line too.
        d->findChild<QLineEdit*>("resetInput")->setText("A1");
        grab(d, "reset_dialog");
        d->reject();
        page->deviceScreen()->tabs()->setCurrentIndex(3);
        grab(page.get(), "placeholder_tab");
        rig->unlink();

        fresh();
        // This link ends in shell-only mode, where the tabs hold upgrade cards instead of their
        // pages.
        QVERIFY(rig->linkLegacy(QStringLiteral("ZUV-OLD"), QStringLiteral("old-code")));
        grab(page.get(), "shell_only");
    }
};

QTEST_MAIN(TestDeviceGrabs)
#include "tst_DeviceGrabs.moc"
