// sim_vehicle_ctl <op> [key=value ...]: the JSON control of a running
// sim_vehicle from the command line, e.g.
//   sim_vehicle_ctl unplug
//   sim_vehicle_ctl plug
//   sim_vehicle_ctl set_answer key="shell auth" out="too many failures"
// A value that reads as JSON (a number, true, false, an object) is sent as
// such, anything else as text. Without serial= the ops address the vehicle
// the simulator knows first. Prints the reply; exit code 1 when it is not ok.
#include "SimVehicle.h"
#include "SimVehicleControl.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        err << "usage: sim_vehicle_ctl <op> [key=value ...]\n"
               "ops: plug unplug vanish reboot set_answer release clear_answers push_status set_dealer_answer\n"
               "     dealer_send_raw dealer_close_mid_frame dealer_close hold_replies release_held journal status\n"
               "     clear_journal settings set_settings set_status\n";
        return 2;
    }
    QString socket = qEnvironmentVariable("DRAVENLY_SIM_VEHICLE");
    if (socket.isEmpty()) socket = SimVehicle::defaultSocketPath();
    const SimVehicleControl control(socket);

    Json request{{"op", args.first().toStdString()}};
    for (const QString& pair : args.mid(1)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            err << "sim_vehicle_ctl: expected key=value, got " << pair << "\n";
            return 2;
        }
        const std::string value = pair.mid(eq + 1).toStdString();
        Json parsed = Json::parse(value, nullptr, false);
        request[pair.left(eq).toStdString()] = parsed.is_discarded() || parsed.is_string() ? Json(value) : parsed;
    }
    if (!request.contains("serial")) {
        const Json status = control.send(Json{{"op", "status"}});
        if (status.value("ok", false) && status.contains("vehicles") && !status["vehicles"].empty())
            request["serial"] = status["vehicles"][0]["serial"];
    }
    const Json reply = control.send(request);
    QTextStream(stdout) << QString::fromStdString(reply.dump(2)) << "\n";
    return reply.value("ok", false) ? 0 : 1;
}
