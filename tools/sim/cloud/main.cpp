// Standalone simulated cloud for scripts/run and manual tests.
#include "SimAnalytics.h"
#include "SimCloud.h"
#include "SimFaultLogs.h"
#include "SimFirmware.h"
#include "SimSignals.h"
#include "SimVehicles.h"

#include "BuildConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must follow the application object, which becomes the parent of the notifier that this call
    // creates.
    simsignals::quitOnTermination();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The simulated dealer cloud, on 127.0.0.1 for every environment."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Listen on <port> (0: any free port; default %1).").arg(buildconfig::simCloudPort),
        QStringLiteral("port"), QString::number(buildconfig::simCloudPort));
    const QCommandLineOption otaFileOption(QStringLiteral("ota-file"),
                                           QStringLiteral("List and serve <path> as the newest firmware package."),
                                           QStringLiteral("path"));
    parser.addOption(portOption);
    parser.addOption(otaFileOption);
    // Unknown options end the program with a message; so does anything else left over.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "sim_cloud: unexpected argument: " << parser.positionalArguments().first() << "\n"
                            << parser.helpText();
        return 1;
    }
    bool portOk = false;
    // toUInt clears the flag for text and for negative numbers. A value such as 65536 still
    // parses, so the range is tested before the cast below, which would wrap it to 0 and thereby
    // ask for any free port.
    const uint portValue = parser.value(portOption).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        QTextStream(stderr) << "sim_cloud: --port takes a number from 0 to 65535, not " << parser.value(portOption) << "\n";
        return 1;
    }
    const quint16 port = quint16(portValue);

    SimCloud cloud;
    QTextStream out(stdout);
    if (!cloud.start(port)) {
        QTextStream(stderr) << "sim_cloud: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // The address is read from the cloud after start(), since with port 0 the requested number
    // does not tell where it listens.
    out << "Simulated cloud on " << cloud.baseUrl() << " (every environment)\n";
    out << "Log in with e-mail " << cloud.account().email << " and password " << cloud.account().password << "\n";
    out << "Vehicles:\n";
    for (const auto& v : cloud.vehicles())
        out << "  " << v.sn << "  region " << v.region << "  adb code " << v.adbToken << "\n";
    out << simVehicleGuide(cloud);
    // Without --ota-file the option's value is an empty string, which is passed on as it is.
    out << simFirmwareDemo(cloud, parser.value(otaFileOption));
    SimFaultLogs::of(cloud).keepArchivesIn(QDir::tempPath() + QStringLiteral("/sim_cloud_pc_logs"));
    // Output to a pipe or file is buffered, so without this flush a script waiting for the address
    // could see nothing while the event loop runs.
    out.flush();

    // What a flash tells the cloud, as it arrives: each result report's body
    // and each flash event of the uploaded batches.
    int reportsShown = 0;
    // The counter outlives the calls, so a call prints just what is new: with 2 reports shown and
    // 3 in the list, it prints index 2. Several requests may be covered by one call, and the later
    // calls then find nothing left.
    const auto showReports = [&cloud, &out, &reportsShown] {
        const QList<QByteArray>& reports = cloud.otaReports();
        for (; reportsShown < reports.size(); ++reportsShown)
            out << "ota_report: " << QString::fromUtf8(reports[reportsShown]) << "\n";
        out.flush();
    };
    // The signal comes before the request is answered: look once it has been.
    QObject::connect(&cloud, &SimCloud::requestReceived, &cloud,
                     [&cloud, showReports] { QTimer::singleShot(0, &cloud, showReports); });
    // Declared after the cloud and the stream, so it is destroyed before them. The callbacks hold
    // references to these locals, which stay in place until exec() has returned.
    SimAnalytics analytics(cloud);
    QObject::connect(&analytics, &SimAnalytics::uploadReceived, &analytics, [&analytics, &out](int index) {
        const SimAnalytics::Upload& u = analytics.uploads().at(index);
        // An upload without a decoded batch, or whose "events" is absent or not an array, has
        // nothing to print.
        if (!u.batch || !u.batch->contains("events") || !(*u.batch)["events"].is_array()) return;
        for (const Json& e : (*u.batch)["events"]) {
            // An entry that is not an object gets an empty type, which matches neither prefix. The
            // value() call for "props" below is therefore reached for objects only; on another
            // kind of value it would throw.
            const std::string type = e.is_object() ? e.value("type", std::string()) : std::string();
            // The tool names its events with the "dpc_" prefix.
            if (type.rfind("ota_flash_", 0) != 0 && type.rfind("dpc_ota_flash_", 0) != 0) continue;
            out << "event " << QString::fromStdString(type) << " (" << u.region << "): "
                << QString::fromStdString(e.value("props", Json::object()).dump()) << "\n";
        }
        out.flush();
    });
    // Returns once a termination signal has made the application quit, and the locals above are
    // then destroyed in reverse order.
    return app.exec();
}
