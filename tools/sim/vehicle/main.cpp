// The simulated vehicle as a program of its own: one plugged-in demo vehicle
// with its dealer service on 55556 (DRAVENLY_SIM_VEHICLE_DEALER_PORT, 0 for any
// free port) and a status push every second, and a second one without dealer
// service, left unplugged. It requires the "auth" code
// DRAVENLY_SIM_VEHICLE_CODE before shell commands. The adb
// stand-in reaches it through DRAVENLY_SIM_VEHICLE or the per-user default
// socket; SimVehicleControl drives it from outside.
#include "SimDiagnostics.h"
#include "SimSignals.h"
#include "SimVehicle.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    simsignals::quitOnTermination();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The simulated vehicle: ZUV-1B2 plugged in with its dealer service, ZUV-3D4 ready to plug.\n"
        "Environment: DRAVENLY_SIM_VEHICLE (the adb stand-in's socket), DRAVENLY_SIM_VEHICLE_SN,\n"
        "DRAVENLY_SIM_VEHICLE_SERIAL, DRAVENLY_SIM_VEHICLE_CODE (the \"auth\" code),\n"
        "DRAVENLY_SIM_VEHICLE_DEALER_PORT (default 55556, 0: any free port).\n"
        "sim_vehicle_ctl drives it while it runs."));
    parser.addHelpOption();
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "sim_vehicle: unexpected argument: " << parser.positionalArguments().first() << "\n"
                            << parser.helpText();
        return 1;
    }

    QString socket = qEnvironmentVariable("DRAVENLY_SIM_VEHICLE");
    if (socket.isEmpty()) socket = SimVehicle::defaultSocketPath();
    SimVehicle sim(socket);

    // The simulated cloud's record ZUV-DEMO000001A1B2: its adb serial is the
    // short form a vehicle lists ("ZUV-" and the SN's last three characters),
    // its dealer service reports the full SN, and it takes that record's code.
    const QString sn = qEnvironmentVariable("DRAVENLY_SIM_VEHICLE_SN", QStringLiteral("ZUV-DEMO000001A1B2"));
    SimVehicleSpec demo;
    demo.serial = qEnvironmentVariable("DRAVENLY_SIM_VEHICLE_SERIAL", QStringLiteral("ZUV-") + sn.right(3).toUpper());
    demo.authCode = qEnvironmentVariable("DRAVENLY_SIM_VEHICLE_CODE", QStringLiteral("demo-adb-a1b2"));
    // One release behind the simulated cloud's newest package (V1.3.0.SIM), in
    // the same form, so the demo flash is an upgrade and the page knows the
    // flashed package as the running one afterwards.
    demo.deviceInfo = Json{{"sn", sn.toStdString()}, {"model", "ZUV S1 Pro"}, {"version", "V1.2.0.SIM"},
                           {"romv", "R1.2.0-20251201"}, {"dfid", "DF-7731"}, {"dhid", "DH-1029"},
                           {"region", "EUR"}, {"lang", "en"}, {"cdata", "c1"}};
    demo.requiresAuth = true;
    demo.dealerPort = qEnvironmentVariableIsSet("DRAVENLY_SIM_VEHICLE_DEALER_PORT")
                          ? quint16(qEnvironmentVariableIntValue("DRAVENLY_SIM_VEHICLE_DEALER_PORT"))
                          : quint16(55556);
    demo.notifyIntervalMs = 1000;
    // Away through at least one scan (3 s), as a real restart is, and back
    // with whatever firmware a flash left pending.
    demo.rebootMs = 6000;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    demo.activeFaults = simdiagnostics::demoActiveFaults(nowMs);
    demo.faultHistory = simdiagnostics::demoFaultHistory(nowMs / 1000);
    sim.plug(demo);
    // The controller client takes a start and reports done about 10 s later.
    if (SimEcu* ecu = sim.ecu(demo.serial)) ecu->updateMs = 10000;
    // A flash a technician can follow: the image goes over at USB 2 speed and
    // the installer takes a few seconds.
    sim.flash().push.bytesPerSecond = 8 * 1024 * 1024;
    sim.flash().engine.runMs = 5000;
    // The demo's status moves so a technician sees every push on the Detail
    // tab: 100 m more each second, one percent less every other second (down
    // into the red, then back to full).
    QTimer drive;
    int ticks = 0;
    QObject::connect(&drive, &QTimer::timeout, &sim, [&sim, &ticks, serial = demo.serial] {
        SimVehicleSpec* v = sim.vehicleSpec(serial);
        if (!v) return;
        if (v->status.is_null()) v->status = SimVehicle::defaultStatus();
        v->status["total_mileage_m"] = v->status.value("total_mileage_m", 0) + 100;
        if (++ticks % 2 == 0) {
            const int battery = v->status.value("battery", 86) - 1;
            v->status["battery"] = battery < 8 ? 86 : battery;
        }
    });
    drive.start(1000);
    // A vehicle a dealer tuned before: sport mode, quicker start and softer braking in sport.
    if (SimSettingsStore* settings = sim.settings(demo.serial)) {
        Json motion = Json::object();
        motion["motion_mode"] = 1;
        for (const char* key : {"sport_max_acc_linear_scale", "sport_min_acc_linear_scale", "sport_max_acc_angular_scale",
                                "sport_min_acc_angular_scale", "comfort_max_acc_linear_scale", "comfort_min_acc_linear_scale",
                                "comfort_max_acc_angular_scale", "comfort_min_acc_angular_scale"})
            motion[key] = 1000;
        motion["sport_max_acc_linear_scale"] = 1100;
        motion["sport_min_acc_linear_scale"] = 700;
        settings->preset("motion", motion);
        // On 4G only, so that joining "Dravenly-Demo" (password "demo-wifi-2024")
        // shows the change on the Wi-Fi tab; the workshop network stays saved.
        settings->preset("wifi", Json{{"connected", nullptr}});
        // The demo modem takes a newly applied APN a few seconds later, as a real one does.
        settings->control("apn_effective_delay", Json{{"ms", 5000}});
    }
    qInfo("sim_vehicle: %s on dealer port %u, adb socket %s", qPrintable(demo.serial), sim.dealerPort(demo.serial),
          qPrintable(sim.socketPath()));

    // A second vehicle, on firmware without the dealer service: the cloud's
    // record ZUV-DEMO000002C3D4. Known but unplugged, so that
    // "sim_vehicle_ctl plug serial=ZUV-3D4" brings it in as itself.
    SimVehicleSpec legacy;
    legacy.serial = QStringLiteral("ZUV-3D4");
    legacy.authCode = QStringLiteral("demo-adb-c3d4");
    legacy.requiresAuth = true;
    legacy.dealerService = false;
    legacy.usb = QStringLiteral("usb:1-2");
    sim.plug(legacy);
    sim.unplug(legacy.serial);
    qInfo("sim_vehicle: %s (no dealer service) ready to plug", qPrintable(legacy.serial));
    return app.exec();
}
