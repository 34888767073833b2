// The simulated vehicle's reboot variants, which the firmware update's wait
// for the vehicle is tested against.
#include "SimVehicleFixture.h"
#include "vehicle/AdbClient.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

QString listed(AdbClient& adb) {
    QStringList out;
    for (const AdbDevice& d : QCoro::waitFor(adb.listDevices())) out.append(d.serial + "=" + d.state);
    return out.join(',');
}

AdbClient::Options quick() {
    AdbClient::Options o = simAdbOptions();
    // Short, yet longer than a device listing takes under the sanitizers on a loaded machine.
    o.runTimeout = 2s;
    return o;
}

const QString kGrep = QStringLiteral("grep -E \"^ZUV_MODEL=|^SYSTEM_VERSION=\" /etc/os-release");

} // namespace

class TestSimVehicleReboot : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { process::killAllAndDrain(3s); }

    // Back with the flashed version, asking for its code again, still itself.
    void installsThePendingFirmware() {
        SimVehicle sim;
        SimVehicleSpec car;
        car.serial = QStringLiteral("ZUV-R1");
        car.requiresAuth = true;
        car.rebootMs = 0;
        car.pendingFirmwareVersion = QStringLiteral("2.4.0-sim");
        sim.plug(car);
        sim.setAuthenticated(car.serial, true);
        AdbClient adb(quick());
        QCOMPARE(QCoro::waitFor(adb.shell("reboot", car.serial)), std::optional<QString>(QString()));
        QTRY_VERIFY(!sim.isAuthenticated(car.serial) && sim.isPlugged(car.serial));
        const SimVehicleSpec* now = sim.vehicleSpec(car.serial);
        QCOMPARE(QString::fromStdString(now->deviceInfo.value("version", std::string())), QStringLiteral("2.4.0-sim"));
        QVERIFY(now->shellOutputs.value(kGrep).contains("SYSTEM_VERSION=\"2.4.0-sim\""));
        QVERIFY(now->shellOutputs.value("cat /etc/os-release").contains("SYSTEM_VERSION=\"2.4.0-sim\""));
        QVERIFY(!now->pendingFirmwareVersion);
        QCOMPARE(QString::fromStdString(now->deviceInfo.value("sn", std::string())), car.serial);
    }

    // Offline while it goes down, gone, then back under another serial with
    // the dealer service its new firmware brought; its SN stays.
    void offlineThenBackAsAnotherSerial() {
        SimVehicle sim;
        SimVehicleSpec car;
        car.serial = QStringLiteral("ZUV-R2");
        car.deviceInfo = Json{{"sn", "ZUV-DEMO000002C3D4"}, {"version", "1.0.0"}};
        car.dealerService = false;
        sim.plug(car);
        const Json variant{{"op", "reboot_variant"}, {"serial", "ZUV-R2"},        {"away_ms", 4000},
                           {"offline_ms", 4000},     {"return_serial", "ZUV-R2B"}, {"gains_dealer_service", true}};
        QCOMPARE(sim.control(variant).value("ok", false), true);
        AdbClient adb(quick());
        QVERIFY(QCoro::waitFor(adb.shell("reboot")));
        // Phases long enough for a device listing on a loaded machine, which
        // may take more than a second under the sanitizers.
        QTRY_COMPARE_WITH_TIMEOUT(listed(adb), QStringLiteral("ZUV-R2=offline"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(listed(adb), QString(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(listed(adb), QStringLiteral("ZUV-R2B=device"), 20000);
        const SimVehicleSpec* now = sim.vehicleSpec("ZUV-R2B");
        QVERIFY(now && now->dealerService);
        QCOMPARE(QString::fromStdString(now->deviceInfo.value("sn", std::string())), QStringLiteral("ZUV-DEMO000002C3D4"));
        QVERIFY(!sim.vehicleSpec("ZUV-R2"));
    }

    // The reboot command itself: it hangs, or it is ignored, and the vehicle
    // stays up; "never" keeps it away.
    void commandsThatDoNotReboot_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("answered");
        QTest::newRow("hangs") << "hang" << false;
        QTest::newRow("ignored") << "ignore" << true;
    }
    void commandsThatDoNotReboot() {
        QFETCH(QString, command);
        QFETCH(bool, answered);
        SimVehicle sim;
        SimVehicleSpec car;
        car.serial = QStringLiteral("ZUV-R3");
        car.rebootCommand = command;
        sim.plug(car);
        AdbClient adb(quick());
        QCOMPARE(QCoro::waitFor(adb.shell("reboot")).has_value(), answered);
        QTest::qWait(150);
        QCOMPARE(listed(adb), QStringLiteral("ZUV-R3=device"));
    }
    void neverComesBack() {
        SimVehicle sim;
        SimVehicleSpec car;
        car.serial = QStringLiteral("ZUV-R4");
        sim.plug(car);
        QCOMPARE(sim.control(Json{{"op", "reboot_variant"}, {"serial", "ZUV-R4"}, {"away_ms", "never"}}).value("ok", false),
                 true);
        AdbClient adb(quick());
        QVERIFY(QCoro::waitFor(adb.shell("reboot")));
        QTRY_VERIFY(!sim.isPlugged(car.serial));
        QTest::qWait(300);
        QCOMPARE(listed(adb), QString());
    }
};

QTEST_GUILESS_MAIN(TestSimVehicleReboot)
#include "tst_SimVehicleReboot.moc"
