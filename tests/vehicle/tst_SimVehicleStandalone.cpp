/*
 * Starts the vehicle as a separate process and checks it from three sides: its JSON control
 * socket, adb and the dealer service. The status reply comes first, because it supplies the dealer
 * port that the later connection uses. The dealer service is queried after an adb forward has been
 * set up, and its faults are then caused through the control. The journal check at the end counts
 * the adb calls made on the way, so an adb call added or removed in between changes its numbers.
 */
#include "SimVehicleFixture.h"
#include "SimVehicleControl.h"
#include "vehicle/AdbClient.h"
#include "vehicle/DealerClient.h"
#include "vehicle/ProcessRunner.h"
#include "vehicle/VehicleTarget.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// "code=" + the reply's code, or the failure text.
QCoro::Task<QString> talk(DealerClient* client, QString cmd) {
    // Connects before each request, also when the same client has talked before. Exceptions are
    // turned into text, so a failed connection shows up in the comparison as its message in place
    // of "code=0".
    try {
        co_await client->connect();
        const DealerResponse r = co_await client->request(cmd);
        co_return QStringLiteral("code=") + QString::number(r.code);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
}

} // namespace

// The standalone vehicle process, driven from outside through its JSON control
// the way the tool is when run against it.
class TestSimVehicleStandalone : public QObject {
    Q_OBJECT
private slots:
    // One long scenario, because each step builds on the process started here and on the state
    // left by the step before.
    void servesTheDemoVehicleAndObeysControl() {
        QTemporaryDir dir;
        const QString socket = dir.filePath("veh.sock");
        // Set before the process is started, since a child receives its environment at that
        // moment; the AdbClient used further down runs with the same variables in place.
        qputenv("DRAVENLY_SIM_VEHICLE", socket.toLocal8Bit());
        qputenv("DRAVENLY_SIM_VEHICLE_DEALER_PORT", "0");
        const QString program = QFileInfo(SimVehicle::adbPath()).absolutePath() + "/sim_vehicle";
        const QStringList noArgs;
        ProcessPtr vehicle = QCoro::waitFor(process::start(program, noArgs));
        // Starting returns before the vehicle is ready, so the test polls for the socket file for
        // up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);

        SimVehicleControl control(socket);
        const Json status = control.send(Json{{"op", "status"}});
        // The second argument prints the whole reply if the check fails, which is the quickest way
        // to see what the vehicle answered.
        QVERIFY2(status.value("ok", false), status.dump().c_str());
        QCOMPARE(status["vehicles"][0]["serial"].get<std::string>(), std::string("ZUV-1B2"));
        // Port 0 was asked for in the environment; the reply must name the port really taken.
        QVERIFY(status["vehicles"][0]["dealer_port"].get<int>() > 0);

        AdbClient::Options o = simAdbOptions();
        AdbClient adb(o);
        QList<AdbDevice> devices = QCoro::waitFor(adb.listDevices());
        // The count is checked before the first device is read, as a failed QCOMPARE returns at
        // once.
        QCOMPARE(devices.size(), 1);
        QVERIFY(VehicleTarget::isZuvDevice(devices[0]));
        // Shell commands wait for the code.
        QCOMPARE(QCoro::waitFor(adb.shell("echo __probe__")), std::nullopt);

        // The dealer service, reached through the adb forward as the tool
        // reaches it, and its faults, driven from outside too.
        const QStringList forward{"forward", "tcp:55556", "tcp:55556"};
        // Without this forward the dealer port cannot be counted on to answer, so it precedes the
        // first dealer connection.
        QVERIFY(QCoro::waitFor(adb.run(forward)));
        DealerClient::Options dealerOptions;
        dealerOptions.port = quint16(status["vehicles"][0]["dealer_port"].get<int>());
        DealerClient dealer(dealerOptions);
        QCOMPARE(QCoro::waitFor(talk(&dealer, "get_speed")), QStringLiteral("code=0"));
        // Changes the answer to one command: get_timezone now returns code 7, which talk() renders
        // as "code=7".
        QVERIFY(control.send(Json{{"op", "set_dealer_answer"}, {"cmd", "get_timezone"}, {"code", 7}, {"msg", "busy"}})
                    .value("ok", false));
        QCOMPARE(QCoro::waitFor(talk(&dealer, "get_timezone")), QStringLiteral("code=7"));
        // Four zero bytes sent without a request. The client has to drop the connection over them,
        // and since that happens when its event loop reads them, the check below polls.
        const Json zeroLength{{"op", "dealer_send_raw"}, {"serial", "ZUV-1B2"}, {"hex", "00000000"}};
        QVERIFY(control.send(zeroLength).value("ok", false));
        QTRY_VERIFY(!dealer.isConnected());

        // Gone for 60 s, long enough that the listing right after it must come back empty.
        QVERIFY(control.send(Json{{"op", "vanish"}, {"serial", "ZUV-1B2"}, {"ms", 60000}}).value("ok", false));
        QCOMPARE(QCoro::waitFor(adb.listDevices()).size(), 0);
        const Json journal = control.send(Json{{"op", "journal"}});
        // The four are the first listing, the refused echo, the forward and the second listing.
        // Control and dealer traffic do not count, and index 3 is the listing made after the
        // vehicle vanished.
        QCOMPARE(journal["calls"].size(), 4u);
        QCOMPARE(journal["calls"][3]["args"], (Json::array({"devices", "-l"})));

        // The vehicle is stopped while the variables are still set; they are process-wide, so they
        // are removed at the end.
        QCoro::waitFor(process::killAndReap(vehicle.get()));
        qunsetenv("DRAVENLY_SIM_VEHICLE");
        qunsetenv("DRAVENLY_SIM_VEHICLE_DEALER_PORT");
    }
};

// Runs with a QCoreApplication, so the test works without a display.
QTEST_GUILESS_MAIN(TestSimVehicleStandalone)
#include "tst_SimVehicleStandalone.moc"
