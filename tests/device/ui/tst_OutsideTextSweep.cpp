// Outside text on screen goes through the one display helper: the device
// screen's tabs with a vehicle whose model, firmware, Wi-Fi networks and
// APNs hold hostile text (control characters, a bidirectional override,
// markup, 300 characters), with its status pushed every second, and the
// firmware page with such a version from the cloud and such a package name.
// Every label that shows the text must be the helper's, and no text anywhere
// may hold a raw control character or override.
#include "DeviceLinkRig.h"
#include "../../ota/ui/OtaPageRig.h"
#include "ui/OutsideTextSweep.h"

#include "core/ui/Notices.h"
#include "device/ui/DeviceScreen.h"

#include <QTabWidget>
#include <QtTest>

using namespace outsidesweep;

namespace {
const QString kMark = QStringLiteral("ZQXhostile");
} // namespace

class TestOutsideTextSweep : public QObject {
    Q_OBJECT

    // Until the seeded text is on screen, through the helper or past it.
    static bool sweepShows(QWidget* root, int atLeast = 1) {
        return QTest::qWaitFor([&] {
            const Sweep s = sweep(root, kMark);
            return !s.bypasses.isEmpty() || s.helperLabels >= atLeast;
        }, 8000);
    }

private slots:
    void deviceScreenTabs() {
        DeviceLinkRig rig;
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
