// The simulated vehicle's adb side as a real adb behaves with two vehicles
// under one serial: each connection has its own transport id, "-t" reaches
// exactly one, "-s" naming both is refused, "-t" of a connection that went is
// refused; and a dealer port answers only through an adb forward, which goes
// with its vehicle and which a forward of the same local port takes over.
#include "SimVehicle.h"
#include "vehicle/AdbClientOutputs.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kSerial = QStringLiteral("ZUV-1B2");

ProcessResult adb(const QStringList& args) { return QCoro::waitFor(process::run(SimVehicle::adbPath(), args, 10s)); }

QString tid(qint64 id) { return QString::number(id); }

SimVehicleSpec vehicle(const QString& sn, quint16 port) {
    SimVehicleSpec v;
    v.serial = kSerial;
    v.dealerPort = port;
    v.deviceInfo = Json{{"sn", sn.toStdString()}};
    return v;
}

// The SN the dealer service behind the port reports; empty when the port
// closes without an answer.
QString snBehind(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) return {};
    socket.write(SimVehicle::frame(R"({"cmd":"get_device_info","seq":1})"));
    QByteArray in;
    const bool answered = QTest::qWaitFor(
        [&] {
            in += socket.readAll();
            return in.size() >= 4 || socket.state() == QAbstractSocket::UnconnectedState;
        },
        3000);
    if (!answered || in.size() < 4) return {};
    const auto whole = [&] { return (in += socket.readAll()).size() >= 4 + qFromLittleEndian<quint32>(in.constData()); };
    if (!QTest::qWaitFor(whole, 3000)) return {};
    const Json reply = Json::parse(in.mid(4).toStdString(), nullptr, false);
    if (!reply.is_object() || !reply.contains("data")) return {};
    return QString::fromStdString(reply["data"].value("sn", std::string()));
}

} // namespace

class TestSimVehicleTransports : public QObject {
    Q_OBJECT

private slots:
    // Two vehicles under one serial are two lines, told apart by their
    // transport ids; "-t" reaches the one it names and the journal says which.
    void twinsAreTwoConnections() {
        SimVehicle sim;
        const quint16 port = sim.reservePort();
        sim.plug(vehicle("ZUV-DEMO000001A1B2", port));
        const qint64 b = sim.plugTwin(vehicle("ZUV-DEMO000009Z1B2", port));
        const QList<qint64> ids = sim.transportIds(kSerial);
        QCOMPARE(ids.size(), 2);
        const qint64 a = ids.first();
        QCOMPARE(ids.last(), b);
        QVERIFY(a != b);
        QVERIFY(sim.vehicleAt(a) != sim.vehicleAt(b));

        const QList<AdbDevice> listed =
            adboutputs::parseDeviceList(QString::fromUtf8(adb({"devices", "-l"}).standardOutput));
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0].serial, kSerial);
        QCOMPARE(listed[1].serial, kSerial);
        QCOMPARE(listed[0].transportId, std::optional(a));
        QCOMPARE(listed[1].transportId, std::optional(b));

        for (const qint64 id : {a, b}) {
            const ProcessResult r = adb({"-t", tid(id), "shell", "echo", "hi"});
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(r.standardOutput, QByteArray("hi\n"));
            QCOMPARE(sim.calls().last().transportId, std::optional(id));
            QCOMPARE(sim.calls().last().vehicleKey, sim.vehicleAt(id));
        }
        QCOMPARE(sim.callsToTransport(a).size(), 1);
        QCOMPARE(sim.callsToTransport(b).size(), 1);
        QCOMPARE(sim.callsTo(sim.vehicleAt(a)).size(), 1);
        QCOMPARE(sim.callsTo(kSerial).size(), 2);

        // A serial that names both, or no device option at all: adb picks none.
        const int before = sim.callsTo(kSerial).size();
        const ProcessResult bySerial = adb({"-s", kSerial, "shell", "echo", "hi"});
        QCOMPARE(bySerial.exitCode, 1);
        QCOMPARE(bySerial.standardError, QByteArray("adb: more than one device\n"));
        const ProcessResult none = adb({"shell", "echo", "hi"});
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(none.standardError, QByteArray("adb: more than one device/emulator\n"));
        QCOMPARE(sim.callsTo(kSerial).size(), before);

        // The control plugs and addresses each by transport id too.
        const Json third = sim.control(Json{{"op", "plug"}, {"serial", "ZUV-1B2"}, {"twin", true}, {"sn", "ZUV-DEMO000007X1B2"}});
        QVERIFY(third.value("ok", false));
        const qint64 c = third["transport_id"].get<qint64>();
        QCOMPARE(sim.transportIds(kSerial), (QList<qint64>{a, b, c}));
        QVERIFY(sim.control(Json{{"op", "unplug"}, {"transport_id", b}}).value("ok", false));
        QCOMPARE(sim.transportIds(kSerial), (QList<qint64>{a, c}));
        QVERIFY(!sim.control(Json{{"op", "unplug"}, {"transport_id", b}}).value("ok", true));
    }

    // A connection that went is refused by its transport id, at once for a
    // call still running and for every later one; its twin is not touched,
    // and the vehicle back is a new connection.
    void transportIdAfterUnplug() {
        SimVehicle sim;
        const quint16 port = sim.reservePort();
        sim.plug(vehicle("ZUV-DEMO000001A1B2", port));
        const qint64 b = sim.plugTwin(vehicle("ZUV-DEMO000009Z1B2", port));
        const qint64 a = sim.transportIds(kSerial).first();
        const QString keyA = sim.vehicleAt(a);

        sim.setAnswer("shell sleep-forever", SimAdbAnswer::hanging());
        QProcess running;
        running.start(SimVehicle::adbPath(), {"-t", tid(a), "shell", "sleep-forever"});
        QVERIFY(running.waitForStarted());
        QTRY_VERIFY(!sim.calls().isEmpty() && sim.calls().last().transportId == a);
        sim.unplug(keyA);
        QTRY_COMPARE(running.state(), QProcess::NotRunning);
        QCOMPARE(running.exitCode(), 255);
        QCOMPARE(running.readAllStandardError(), QByteArray("error: closed\n"));

        const ProcessResult gone = adb({"-t", tid(a), "shell", "echo", "hi"});
        QCOMPARE(gone.exitCode, 1);
        QCOMPARE(gone.standardError, ("adb: no device with transport id '" + tid(a) + "'\n").toUtf8());
        QCOMPARE(sim.calls().last().transportId, std::nullopt);
        QCOMPARE(adb({"-t", tid(b), "shell", "echo", "hi"}).exitCode, 0);
        // With one connection left under it, the serial names that one.
        QCOMPARE(adb({"-s", kSerial, "shell", "echo", "hi"}).exitCode, 0);
        QCOMPARE(sim.calls().last().transportId, std::optional(b));

        const qint64 back = sim.plugTwin(vehicle("ZUV-DEMO000001A1B2", port));
        QCOMPARE(sim.vehicleAt(back), keyA); // the same vehicle, back
        QVERIFY(back != a && back != b);
        QCOMPARE(adb({"-t", tid(a), "shell", "echo", "hi"}).exitCode, 1);
    }

    // A reserved port is the simulator's from the start: nothing else can
    // listen there before its vehicle is plugged, and until then it refuses.
    void reservedPortIsHeldBeforeThePlug() {
        SimVehicle sim;
        sim.dealerNeedsForward = false; // the port is talked to directly here
        const quint16 port = sim.reservePort();
        QVERIFY(port != 0);
        QTcpServer other;
        QVERIFY(!other.listen(QHostAddress::LocalHost, port));
        QCOMPARE(snBehind(port), QString());
        sim.plug(vehicle("ZUV-DEMO000001A1B2", port));
        QCOMPARE(snBehind(port), QStringLiteral("ZUV-DEMO000001A1B2"));
    }

    // The dealer port reaches the vehicle an adb forward names, only while
    // that forward exists: a forward of the same local port to the twin takes
    // it over, an unplug and a server restart take it away.
    void dealerPortOnlyThroughTheForward() {
        SimVehicle sim;
        QVERIFY(sim.dealerNeedsForward);
        const quint16 port = sim.reservePort();
        sim.plug(vehicle("ZUV-DEMO000001A1B2", port));
        const qint64 b = sim.plugTwin(vehicle("ZUV-DEMO000009Z1B2", port));
        const qint64 a = sim.transportIds(kSerial).first();
        const QStringList forward{"forward", "tcp:55556", "tcp:55556"};

        QCOMPARE(snBehind(port), QString()); // no forward yet
        QCOMPARE(adb(QStringList{"-t", tid(a)} + forward).exitCode, 0);
        QCOMPARE(snBehind(port), QString("ZUV-DEMO000001A1B2"));
        QCOMPARE(QString::fromUtf8(adb({"forward", "--list"}).standardOutput), kSerial + " tcp:55556 tcp:55556\n");

        QCOMPARE(adb(QStringList{"-t", tid(b)} + forward).exitCode, 0);
        QCOMPARE(snBehind(port), QString("ZUV-DEMO000009Z1B2"));
        QCOMPARE(QString::fromUtf8(adb({"forward", "--list"}).standardOutput), kSerial + " tcp:55556 tcp:55556\n");
        QCOMPARE(sim.dealerFrames().last().transportId, b);

        // B leaves: its forward goes with it, and A has none.
        sim.unplug(sim.vehicleAt(b));
        QCOMPARE(snBehind(port), QString());
        QCOMPARE(adb(QStringList{"-t", tid(a)} + forward).exitCode, 0);
        QCOMPARE(snBehind(port), QString("ZUV-DEMO000001A1B2"));
        QCOMPARE(adb({"kill-server"}).exitCode, 0);
        QCOMPARE(snBehind(port), QString());

        // A test that talks to the port without the tool may turn the rule off.
        sim.dealerNeedsForward = false;
        QCOMPARE(snBehind(port), QString("ZUV-DEMO000001A1B2"));
    }
};

QTEST_GUILESS_MAIN(TestSimVehicleTransports)
#include "tst_SimVehicleTransports.moc"
