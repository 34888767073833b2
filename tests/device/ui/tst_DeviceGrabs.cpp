// Pictures of the home page's views, the Detail tab and the factory reset
// dialog in Chinese and English, written only when DRAVENLY_GRAB_DIR names a
// folder (for looking at them, not for comparing).
#include "DeviceLinkRig.h"
#include "core/ui/AppDialog.h"
#include "device/DeviceDetailNotifier.h"
#include "device/ui/DeviceActionsCard.h"
#include "device/ui/DeviceDetailTab.h"
#include "device/ui/DeviceScreen.h"
#include "device/ui/HomePage.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

class TestDeviceGrabs : public QObject {
    Q_OBJECT
    QString dir;
    QString lang;
    std::unique_ptr<DeviceLinkRig> rig;
    std::unique_ptr<HomePage> page;

    void grab(QWidget* w, const QString& name) {
        QTest::qWait(120); // layouts and the spinner's first turn
        const QString path = dir + QLatin1Char('/') + name + QLatin1Char('_') + lang + QStringLiteral(".png");
        QVERIFY2(w->grab().save(path), qPrintable(path));
    }
    void fresh() {
        page.reset();
        rig.reset();
        rig = std::make_unique<DeviceLinkRig>();
        QVERIFY(rig->login());
        rig->setLanguage(lang, lang == QLatin1String("zh") ? QStringLiteral("CN") : QStringLiteral("US"));
        page = std::make_unique<HomePage>();
        page->resize(1060, 780);
        page->show();
    }

private slots:
    void initTestCase() {
        dir = qEnvironmentVariable("DRAVENLY_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("DRAVENLY_GRAB_DIR names no folder");
        QDir().mkpath(dir);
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
        slow.delayMs = 1500;
        rig->sim->setAnswer("shell auth", slow);
        selectedDeviceSerialProvider().set(kDemoSerial);
        ConnectionNotifier::ConfirmBleTakeover confirm = []() -> QCoro::Task<bool> { co_return true; };
        ConnectionNotifier::OnDeviceInfo store = [](const DeviceIdentity&) {};
        QCoro::Task<void> attempt = connectionProvider().connect(kDemoSerial, "wrong", confirm, store);
        QTRY_VERIFY(rig->link() == DeviceTcpState::authenticating || rig->link() == DeviceTcpState::connecting);
        grab(page.get(), "connecting");
        QCoro::waitFor(std::move(attempt));
        QCOMPARE(rig->link(), DeviceTcpState::unauthorized);
        grab(page.get(), "refused");
        rig->unlink();

        fresh();
        SimVehicleSpec locked = rig->vehicle();
        locked.maxAuthFailures = 0;
        rig->sim->plug(locked);
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::unauthorized));
        grab(page.get(), "locked");
        rig->unlink();

        fresh();
        QVERIFY(rig->linkDemo());
        QTRY_VERIFY(deviceDetailProvider(kDemoSerial).state().info && deviceDetailProvider(kDemoSerial).state().info->status());
        grab(page.get(), "detail_tab");
        auto* tab = qobject_cast<DeviceDetailTab*>(page->deviceScreen()->page(0));
        QTest::mouseClick(tab->findChild<QPushButton*>("factoryResetButton"), Qt::LeftButton);
        QTRY_VERIFY(tab->actionsCard()->openDialog() && tab->actionsCard()->openDialog()->isVisible());
        AppDialog* d = tab->actionsCard()->openDialog();
        d->findChild<QLineEdit*>("resetInput")->setText("A1");
        grab(d, "reset_dialog");
        d->reject();
        page->deviceScreen()->tabs()->setCurrentIndex(3);
        grab(page.get(), "placeholder_tab");
        rig->unlink();

        fresh();
        QVERIFY(rig->linkLegacy(QStringLiteral("ZUV-OLD"), QStringLiteral("old-code")));
        grab(page.get(), "shell_only");
    }
};

QTEST_MAIN(TestDeviceGrabs)
#include "tst_DeviceGrabs.moc"
