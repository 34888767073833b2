// Standalone simulated cloud for scripts/run and manual tests.
#include "SimCloud.h"
#include "SimFaultLogs.h"
#include "SimFirmware.h"
#include "SimVehicles.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quint16 port = quint16(buildconfig::simCloudPort);
    const QStringList args = app.arguments();
    const qsizetype i = args.indexOf(QStringLiteral("--port"));
    if (i >= 0 && i + 1 < args.size()) port = quint16(args[i + 1].toUInt());

    SimCloud cloud;
    QTextStream out(stdout);
    if (!cloud.start(port)) {
        QTextStream(stderr) << "sim_cloud: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    out << "Simulated cloud on " << cloud.baseUrl() << " (every environment)\n";
    out << "Log in with e-mail " << cloud.account().email << " and password " << cloud.account().password << "\n";
    out << "Vehicles:\n";
    for (const auto& v : cloud.vehicles())
        out << "  " << v.sn << "  region " << v.region << "  adb code " << v.adbToken << "\n";
    out << simVehicleGuide(cloud);
    out << simFirmwareDemo(cloud, args);
    SimFaultLogs::of(cloud).keepArchivesIn(QDir::tempPath() + QStringLiteral("/sim_cloud_pc_logs"));
    out.flush();
    return app.exec();
}
