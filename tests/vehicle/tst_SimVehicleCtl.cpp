// sim_vehicle_ctl against the standalone demo vehicle: unplugged and plugged
// back, the vehicle keeps its identity, its code and its dealer service.
#include "SimVehicle.h"
#include "SimVehicleControl.h"
#include "vehicle/DealerClient.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Gives the "sn" the dealer service reports, or the failure text. As a failure comes back as a
// string too, the test can compare both cases with the same call.
QCoro::Task<QString> deviceSn(quint16 port) {
    DealerClient::Options o;
    o.port = port;
    DealerClient dealer(o);
    try {
        co_await dealer.connect();
        const DealerResponse r = co_await dealer.request(QStringLiteral("get_device_info"));
        // A reply without "sn" gives an empty string, not an exception, and so differs from any
        // expected serial as well.
        co_return QString::fromStdString(r.data.value("sn", std::string()));
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
}

} // namespace

class TestSimVehicleCtl : public QObject {
    Q_OBJECT
    QString dir() const { return QFileInfo(SimVehicle::adbPath()).absolutePath(); }
    ProcessResult ctl(const QStringList& args) {
        return QCoro::waitFor(process::run(dir() + "/sim_vehicle_ctl", args, 10s));
    }

private slots:
    void unplugAndPlugKeepTheVehicle() {
        QTemporaryDir tmp;
        const QString socket = tmp.filePath("veh.sock");
        // Both variables are set before the vehicle starts, because a process receives its
        // environment at its start. The port is given as 0, so the test reads the real one from
        // the status reply.
        qputenv("DRAVENLY_SIM_VEHICLE", socket.toLocal8Bit());
        qputenv("DRAVENLY_SIM_VEHICLE_DEALER_PORT", "0");
        const QStringList noArgs;
        ProcessPtr vehicle = QCoro::waitFor(process::start(dir() + "/sim_vehicle", noArgs));
        // The socket file appearing is the sign that the vehicle is up; connecting the control
        // earlier would find nothing there.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);
        SimVehicleControl control(socket);
        // Kept from before the unplug, to compare the dealer port with the one after plugging
        // back.
        const Json before = control.send(Json{{"op", "status"}})["vehicles"][0];
        QCOMPARE(before["serial"].get<std::string>(), std::string("ZUV-1B2"));

        QCOMPARE(ctl({"unplug"}).exitCode, 0);
        QCOMPARE(control.send(Json{{"op", "status"}})["vehicles"][0]["plugged"].get<bool>(), false);
        QCOMPARE(ctl({"plug"}).exitCode, 0);
        const Json after = control.send(Json{{"op", "status"}})["vehicles"][0];
        QCOMPARE(after["plugged"].get<bool>(), true);
        // Same port as before, so the dealer service kept its place through the unplug.
        QCOMPARE(after["dealer_port"], before["dealer_port"]);
        // Reached through the adb forward, as the tool reaches it; the unplug took the old one.
        QVERIFY(QCoro::waitFor(deviceSn(quint16(after["dealer_port"].get<int>()))) != QString("ZUV-DEMO000001A1B2"));
        // The same query that just failed to return the SN succeeds once this forward exists,
        // which shows that the forward made the difference.
        const QStringList forward{"forward", "tcp:55556", "tcp:55556"};
        QCOMPARE(QCoro::waitFor(process::run(SimVehicle::adbPath(), forward, 10s)).exitCode, 0);
        QCOMPARE(QCoro::waitFor(deviceSn(quint16(after["dealer_port"].get<int>()))), QString("ZUV-DEMO000001A1B2"));
        // Its code is the record's; typed options reach the control as JSON or text.
        const ProcessResult auth = QCoro::waitFor(
            process::run(SimVehicle::adbPath(), {"shell", "auth"}, 10s, QByteArray("demo-adb-a1b2\n")));
        QVERIFY2(auth.standardOutput.toLower().contains("success"), auth.standardOutput.constData());
        // A minute's absence is far longer than the step to the status check below, so the vehicle
        // cannot be back by then.
        QCOMPARE(ctl({"vanish", "ms=60000"}).exitCode, 0);
        QCOMPARE(control.send(Json{{"op", "status"}})["vehicles"][0]["plugged"].get<bool>(), false);
        // The two failures have different exit codes: 1 for an operation that does not exist, 2
        // for an argument without "=" and a value.
        QCOMPARE(ctl({"no_such_op"}).exitCode, 1);
        QCOMPARE(ctl({"plug", "serial"}).exitCode, 2);

        // The process is ended before the variables are removed; they belong to the whole test
        // process and would otherwise stay set after this test.
        QCoro::waitFor(process::killAndReap(vehicle.get()));
        qunsetenv("DRAVENLY_SIM_VEHICLE");
        qunsetenv("DRAVENLY_SIM_VEHICLE_DEALER_PORT");
    }
};

QTEST_GUILESS_MAIN(TestSimVehicleCtl)
#include "tst_SimVehicleCtl.moc"
