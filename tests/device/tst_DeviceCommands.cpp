// The Detail tab's reboot and factory reset against the simulated vehicle:
// what reaches it, and when a run counts as sent.
#include "InstanceOverride.h"
#include "SimVehicleFixture.h"
#include "device/DeviceCommands.h"
#include "vehicle/AdbClient.h"

#include <QtTest>

namespace {
const QString kSerial = QStringLiteral("ZUV-CMD01");
const QString kRebootKey = QStringLiteral("shell reboot");
const QString kEraseKey = QStringLiteral("shell /usr/bin/brantivox_erase_userdata.sh");
} // namespace

class TestDeviceCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<SimVehicle> sim;
    std::unique_ptr<AdbClient> adb;

    // The connection plugged now (the link's, as the Detail tab takes it).
    DeviceInstance linked() const { return DeviceInstance{kSerial, sim->transportId(kSerial)}; }
    std::optional<DeviceInstance> _asked;
    DeviceInstance asked() const { return _asked ? *_asked : linked(); }
    bool reboot() { return QCoro::waitFor(DeviceCommands(*adb).reboot(asked())); }
    bool factoryReset() { return QCoro::waitFor(DeviceCommands(*adb).factoryReset(asked())); }

private slots:
    void init() {
        _asked.reset();
        sim = std::make_unique<SimVehicle>();
        adb = std::make_unique<AdbClient>(simAdbOptions());
        SimVehicleSpec v;
        v.serial = kSerial;
        sim->plug(v);
        sim->plug([] {
            SimVehicleSpec other;
            other.serial = QStringLiteral("ZUV-OTHER");
            return other;
        }());
    }
    void cleanup() {
        adb.reset();
        sim.reset();
    }

    void commandsGoToTheConnection() {
        const QString before = QString::number(*linked().transportId);
        QVERIFY(reboot());
        const QList<SimAdbCall> reboots = sim->callsWithKey(kRebootKey);
        QCOMPARE(reboots.size(), 1);
        QCOMPARE(reboots[0].args, (QStringList{"-t", before, "shell", "reboot"}));

        // The vehicle restarts, then takes the next command.
        QTRY_VERIFY(!sim->isPlugged(kSerial));
        QTRY_VERIFY_WITH_TIMEOUT(sim->isPlugged(kSerial), 5000);
        sim->setAnswer(kEraseKey, SimAdbAnswer::text(""));
        // Back under a new connection, which the link names once it is made again.
        const QString after = QString::number(*linked().transportId);
        QVERIFY(after != before);
        QVERIFY(factoryReset());
        const QList<SimAdbCall> erases = sim->callsWithKey(kEraseKey);
        QCOMPARE(erases.size(), 1);
        QCOMPARE(erases[0].args, (QStringList{"-t", after, "shell", "/usr/bin/brantivox_erase_userdata.sh"}));
    }

    // The linked vehicle swapped for its twin (the same adb serial, another
    // SN, a new transport id): neither command reaches the twin.
    void aTwinInItsPlaceGetsNothing() {
        _asked = linked();
        sim->unplug(kSerial);
        SimVehicleSpec twin;
        twin.serial = kSerial;
        twin.deviceInfo = Json{{"sn", "ZUV-DEMO000009ZCMD01"}};
        sim->plug(twin);
        QVERIFY(sim->transportId(kSerial) != _asked->transportId);
        sim->clearJournal();
        QVERIFY(!reboot());
        QVERIFY(!factoryReset());
        QVERIFY(sim->callsTo(kSerial).isEmpty());
        QVERIFY(sim->shellCommands().isEmpty());
    }

    void aVehicleNotOnlineGetsNoCommand() {
        sim->unplug(kSerial);
        QVERIFY(!reboot());
        QVERIFY(!factoryReset());
        QCOMPARE(sim->callsWithKey(kRebootKey).size(), 0);
        QCOMPARE(sim->callsWithKey(kEraseKey).size(), 0);

        // Listed, but not usable: no command either.
        SimVehicleSpec refused;
        refused.serial = kSerial;
        refused.adbState = QStringLiteral("unauthorized");
        sim->plug(refused);
        QVERIFY(!reboot());
        QCOMPARE(sim->callsWithKey(kRebootKey).size(), 0);
    }

    void aFailedRunCountsBySeeingTheList() {
        using namespace std::chrono_literals;
        {
            // Failing while the vehicle stays listed for the whole watch: not sent.
            ValueOverride<std::chrono::milliseconds> watch(DeviceCommands::timings().leaveWait, 600ms);
            sim->setAnswer(kRebootKey, SimAdbAnswer::error("reboot: Operation not permitted\n"));
            QElapsedTimer t;
            t.start();
            QVERIFY(!reboot());
            QVERIFY2(t.elapsed() >= 600, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(sim->callsWithKey(kRebootKey).size(), 1);
            sim->setAnswer(kEraseKey, SimAdbAnswer::error("", 127));
            QVERIFY(!factoryReset());
        }

        // The reboot cut the shell; the vehicle leaves the list only a second
        // later, as one going down does: it went out.
        sim->clearAnswers();
        const auto cutThenLeave = [this](const QString& key, int listedMs) {
            sim->answerHook = [this, key, listedMs](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
                if (call.key() != key) return std::nullopt;
                SimAdbAnswer cut = SimAdbAnswer::error("error: closed\n", 255);
                cut.delayMs = 300;
                QTimer::singleShot(cut.delayMs + listedMs, sim.get(), [this] { sim->unplug(kSerial); });
                return cut;
            };
        };
        cutThenLeave(kRebootKey, 1000);
        QVERIFY(reboot());
        sim->answerHook = nullptr;
        SimVehicleSpec back;
        back.serial = kSerial;
        sim->plug(back);
        cutThenLeave(kEraseKey, 1000);
        QVERIFY(factoryReset());
        sim->answerHook = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "tst_DeviceCommands.moc"
