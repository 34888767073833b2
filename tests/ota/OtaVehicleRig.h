#pragma once
// The controller-step, report and reboot tests' set-up: the shared test
// instances with a simulated cloud, a simulated vehicle plugged in, and the
// flash's waits shrunk (each field put back when the rig goes).

#include "AppTestFixture.h"
#include "InstanceOverride.h"
#include "SimVehicle.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaTimings.h"
#include "vehicle/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>

struct OtaVehicleRig : AppTestFixture {
    OtaTimings& t = otaTimings();
    ValueOverride<std::chrono::milliseconds> retryDelay{t.ecuStartRetryDelay, std::chrono::milliseconds(60)};
    ValueOverride<std::chrono::milliseconds> startTimeout{t.ecuStartTimeout, std::chrono::milliseconds(3000)};
    ValueOverride<std::chrono::milliseconds> pollDelay{t.ecuPollDelay, std::chrono::milliseconds(5)};
    ValueOverride<std::chrono::milliseconds> statusTimeout{t.ecuStatusTimeout, std::chrono::milliseconds(3000)};
    ValueOverride<std::chrono::milliseconds> tick{t.rebootTickPeriod, std::chrono::milliseconds(60)};
    ValueOverride<std::chrono::milliseconds> triggerDelay{t.reconnectTriggerDelay, std::chrono::milliseconds(150)};
    SimVehicle sim;
    QTemporaryDir dir;
    static inline const QString serial = QStringLiteral("ZUV-ECU01");

    explicit OtaVehicleRig(bool plugged = true) {
        if (plugged) plugVehicle(serial);
    }
    ~OtaVehicleRig() {
        // No adb child outlives a test.
        process::killAllAndDrain(std::chrono::seconds(3));
    }
    void plugVehicle(const QString& s, int rebootMs = 1500) {
        SimVehicleSpec car;
        car.serial = s;
        car.rebootMs = rebootMs;
        sim.plug(car);
    }
    SimEcu& ecu() { return *sim.ecu(serial); }
    // A file of size bytes (sparse) in the rig's folder, under sub when given.
    QString makeFile(const QString& name, qint64 size, const QString& sub = {}) {
        const QString folder = sub.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + sub;
        QDir().mkpath(folder);
        QFile f(folder + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size)) qFatal("cannot make %s", qPrintable(f.fileName()));
        return f.fileName();
    }
    // Every push the vehicle sees succeeds, whatever the simulated copy would say.
    void acceptPushes() {
        sim.answerHook = [](const SimAdbCall& call) -> std::optional<SimAdbAnswer> {
            if (call.args.contains(QStringLiteral("push"))) return SimAdbAnswer::text("1 file pushed.\n");
            return std::nullopt;
        };
    }
    // The commands of the vehicle's shells whose program is name.
    QList<SimShellCommand> commandsOf(const QString& name) const { return sim.shellCommandsNamed(name); }
};
