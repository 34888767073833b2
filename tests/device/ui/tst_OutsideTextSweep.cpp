// Outside text on screen goes through the one display helper: the device
// screen's tabs with a vehicle whose model, firmware, Wi-Fi networks and
// APNs hold hostile text (control characters, a bidirectional override,
// markup, 300 characters), with its status pushed every second, and the
// firmware page with such a version from the cloud and such a package name,
// and every dialog that shows the vehicle's or the cloud's text: the package
// details, the download, delete and flash questions, the Wi-Fi password and
// forget questions, the authentication's vehicle list, notices and code
// question, the report's end and the self-update offer.
// Every label that shows the text must be the helper's, and no text anywhere
// may hold a raw control character or override.
#include "VehicleLinkFixture.h"
#include "../../ota/ui/OtaPageRig.h"
#include "ui/OutsideTextSweep.h"

#include "cloud/ui/AppUpdateDialog.h"
#include "core/GuardedTask.h"
#include "core/ui/Notices.h"
#include "device/ui/DeviceScreen.h"
#include "diagnostics/ui/LogReportDialogs.h"
#include "ota/ui/OtaFlashConfirmDialog.h"
#include "ota/ui/OtaLocalPackageCard.h"
#include "settings/wifi/ui/WifiDialogs.h"
#include "vehicle/ui/VehicleAuthDialogs.h"

#include <QToolButton>
#include <functional>

#include <QTabWidget>
#include <QtTest>

using namespace outsidesweep;

namespace {
const QString kMark = QStringLiteral("ZQXhostile");
} // namespace

class TestOutsideTextSweep : public QObject {
    Q_OBJECT

    // The named dialog, once it shows the seeded text, swept; closed after.
    static QString sweptDialog(const QString& name, const QString& marker = kMark) {
        AppDialog* d = visibleAppDialog(name, 5000);
        if (!d) return name + QStringLiteral(": did not open");
        QString out;
        if (!sweepShows(d, 1, marker)) out = name + QStringLiteral(": shows no seeded text");
        const Sweep s = sweep(d, marker);
        if (!s.bypasses.isEmpty()) out = name + QStringLiteral(": ") + s.bypasses.join("; ");
        d->done(QDialog::Rejected);
        QTest::qWait(30);
        return out;
    }

    // Until the seeded text is on screen, through the helper or past it.
    static bool sweepShows(QWidget* root, int atLeast = 1, const QString& marker = kMark) {
        return QTest::qWaitFor(
            [&] {
                const Sweep s = sweep(root, marker);
                return !s.bypasses.isEmpty() || s.helperLabels >= atLeast;
            },
            8000);
    }

private slots:
    void deviceScreenTabs() {
        VehicleLinkFixture rig;
        QVERIFY(rig.login());
        SimVehicleSpec v = rig.vehicle();
        v.notifyIntervalMs = 1000;
        v.deviceInfo["model"] = hostile(kMark + "Model").toStdString();
        v.deviceInfo["version"] = hostile(kMark + "Version").toStdString();
        rig.sim->plug(v);
        const std::string ssid = hostile(kMark + "Ssid", 32).toStdString();
        Json networks = rig.sim->settings(kDemoSerial)->snapshot()["wifi"]["networks"];
        networks.push_back(Json{{"ssid", ssid}, {"bssid", "a4:2b:b0:11:22:fe"}, {"auth_type", 3}, {"rssi", -40},
                                {"freq", 2412}, {"password", "hostile-key"}});
        rig.sim->settings(kDemoSerial)->preset("wifi", Json{{"networks", networks}, {"connected", ssid}, {"scan_delay_ms", 50}});
        rig.sim->settings(kDemoSerial)
            ->preset("apn", Json{{"custom_apns", Json::array({Json{{"id", 7}, {"apn", hostile(kMark + "Apn").toStdString()}}})},
                                 {"selected", Json{{"source", "custom"}, {"entry_id", 7}}},
                                 {"effective_target", Json{{"source", "custom"}, {"entry_id", 7}}}});
        QVERIFY(rig.linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));

        QWidget window;
        window.resize(1060, 760);
        auto* screen = new DeviceScreen(kDemoSerial, &window);
        screen->resize(1060, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The tabs that show the vehicle's text: Detail, Wi-Fi, APN.
        const QList<int> seeded = {0, 1, 2};
        for (int i = 0; i < screen->tabs()->count(); ++i) {
            screen->tabs()->setCurrentIndex(i);
            if (seeded.contains(i)) QVERIFY2(sweepShows(&window), qPrintable(QString::number(i)));
            else QTest::qWait(300);
            const Sweep s = sweep(&window, kMark);
            QVERIFY2(s.bypasses.isEmpty(), qPrintable(QStringLiteral("tab %1: ").arg(i) + s.bypasses.join("; ")));
            if (seeded.contains(i)) QVERIFY(s.helperLabels >= 1);
        }
        // A push every second rebuilds nothing that bypasses the helper.
        screen->tabs()->setCurrentIndex(0);
        QTest::qWait(2200);
        const Sweep s = sweep(&window, kMark);
        QVERIFY2(s.bypasses.isEmpty(), qPrintable(s.bypasses.join("; ")));
        QVERIFY(s.helperLabels >= 2); // the model, the firmware
    }

    void firmwarePage() {
        OtaPageRig rig(QStringLiteral("en"));
        rig.setList({OtaPageRig::entry("pkg-hostile", hostile(kMark + "Pkg"))});
        rig.put(QStringLiteral("kt_v_q07e_v1.9.0.") + kMark + QStringLiteral("\u202E") + QString(200, QLatin1Char('n')) + ".zip");
        OtaPage& page = rig.open();
        OtaPageRig::click(rig.shown<QPushButton>("checkButton"));
        QVERIFY(QTest::qWaitFor([&] { return rig.remoteCards().size() == 1; }, 3000));
        QVERIFY(sweepShows(&page, 2)); // the cloud's version, the package name
        Sweep s = sweep(&page, kMark);
        QVERIFY2(s.bypasses.isEmpty(), qPrintable(s.bypasses.join("; ")));
        QVERIFY(s.helperLabels >= 2);

        OtaPageRig::click(rig.remoteCards().first()->findChild<QPushButton*>("detailsButton"));
        AppDialog* details = visibleAppDialog("otaPackageDetailDialog");
        QVERIFY(details);
        QVERIFY(sweepShows(details));
        s = sweep(details, kMark);
        QVERIFY2(s.bypasses.isEmpty(), qPrintable(s.bypasses.join("; ")));
        details->reject();
        QTest::qWait(30);

        // The questions that name the cloud's version and the package.
        QStringList failures;
        OtaPageRig::click(rig.remoteCards().first()->findChild<QPushButton*>("detailsButton"));
        details = visibleAppDialog("otaPackageDetailDialog");
        QVERIFY(details);
        OtaPageRig::click(details->findChild<QPushButton*>("downloadAndSaveButton"));
        failures << sweptDialog("otaDownloadConfirmDialog");
        QVERIFY(QTest::qWaitFor([&] { return page.localCards().size() == 1; }, 3000));
        OtaLocalPackageCard* local = page.localCards().first();
        QTest::mouseClick(local->deleteButton(), Qt::LeftButton);
        // The store names a package by its version in capitals.
        failures << sweptDialog("otaDeleteDialog", kMark.toUpper());
        auto* flash = new OtaFlashConfirmDialog(&page, hostile(kMark + "Serial", 40), local->package(),
                                                hostile(kMark + "Fw", 60));
        startGuarded("flash confirm", answered(showAppDialog(flash)));
        failures << sweptDialog("otaFlashConfirmDialog");
        failures.removeAll(QString());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // The dialogs that show a network's name, the cloud's records and
    // messages, a report's task id or the cloud's update offer.
    void dialogs() {
        VehicleLinkFixture rig;
        QVERIFY(rig.login());
        QWidget window;
        window.resize(1060, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VehicleAuthDialogs auth(&window);
        const auto run = [](QCoro::Task<void> task) {
            startGuarded(QStringLiteral("dialog"), std::move(task));
            return true;
        };
        const QString ssid = hostile(kMark + "Ssid", 32);
        AppUpdateInfo offer;
        offer.latestVersion = hostile(kMark + "Version", 80);
        offer.currentVersion = QStringLiteral("v1.2.0");
        offer.downloadUrl = QStringLiteral("http://127.0.0.1:9/never");
        offer.changelog = hostile(kMark + "Notes");
        const QList<std::pair<QString, std::function<bool()>>> cases = {
            {"wifiPasswordDialog", [&] { return run(answered(showWifiPasswordDialog(&window, ssid))); }},
            {"wifiDeleteDialog", [&] { return run(answered(confirmDeleteWifi(&window, ssid))); }},
            {"vehicleSelectDialog",
             [&] {
                 return run(answered(auth.showVehicleSelectDialog({TrevimSnEntry{hostile(kMark + "Sn", 60), 1}})));
             }},
            {"manualTokenDialog", [&] { return run(answered(auth.showManualTokenDialog(hostile(kMark + "Notice")))); }},
            {"notFoundDialog",
             [&] {
                 return run(answered(auth.showNotFoundDialog(hostile(kMark + "Cloud"), {}, NotFoundForm::warning)));
             }},
            {"searchFailedDialog",
             [&] {
                 return run(
                     answered(auth.showNotFoundDialog(hostile(kMark + "Cloud"), {}, NotFoundForm::failedSearch)));
             }},
            {"reportSuccessDialog",
             [&] { return !showReportSuccessDialog(&window, hostile(kMark + "Task", 60), true).isNull(); }},
            {"appUpdateDialog", [&] { return run(answered(showAppDialog(new AppUpdateDialog(offer, &window)))); }},
        };
        QStringList failures;
        for (const auto& [name, open] : cases) {
            QVERIFY(open());
            failures << sweptDialog(name);
        }
        failures.removeAll(QString());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QTRY_COMPARE(guardedTasksRunning(), 0);
    }

    // A cloud's or vehicle's message in a notice.
    void notices() {
        QWidget window;
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showErrorToast(&window, hostile(kMark + "Notice"));
        QVERIFY(sweepShows(&window));
        const Sweep s = sweep(&window, kMark);
        QVERIFY2(s.bypasses.isEmpty(), qPrintable(s.bypasses.join("; ")));
    }
};

QTEST_MAIN(TestOutsideTextSweep)
#include "tst_OutsideTextSweep.moc"
