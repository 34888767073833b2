#pragma once
// The flash tests' set-up: a fresh provider scope whose adb runner talks to an
// in-process simulated vehicle, the dealer session at an in-process simulated
// cloud, a temporary tree as every platform folder (the system temporary
// folder too, so a test sees every folder a flash makes), an event tracker
// that queues into that tree for a vehicle of a chosen region, and the flash
// timings shrunk.

#include "AppTestFixture.h"
#include "CloudFixture.h"
#include "FlashArchives.h"
#include "InstanceOverride.h"
#include "SimCloud.h"
#include "SimVehicle.h"
#include "SimVehicleFixture.h"
#include "WaitCheck.h"
#include "cloud/AuthService.h"
#include "cloud/EventTracker.h"
#include "core/GuardedTask.h"
#include "core/Json.h"
#include "core/Locale.h"
#include "core/Paths.h"
#include "core/ProviderScope.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaMessages.h"
#include "ota/OtaTimings.h"
#include "vehicle/AdbClient.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An image whose first line names its version, padded to size bytes.
inline QByteArray imageBytes(qint64 size, const QByteArray& version = "9.9.9") {
    QByteArray b = "SIMFW " + version + "\n";
    b.append(QByteArray(qMax<qint64>(0, size - b.size()), 'i'));
    return b.left(qMax<qint64>(size, 0));
}

struct FlashRig : TestInstances {
    QTemporaryDir root;
    InstanceOverride<Paths> paths{std::make_shared<RootedPaths>(root.path())};
    std::unique_ptr<SimCloud> cloud = std::make_unique<SimCloud>();
    std::unique_ptr<SimVehicle> sim = std::make_unique<SimVehicle>();
    std::unique_ptr<ProviderScope> scope;
    // The region of the vehicle block the tracker takes at a flash start.
    QString region = QStringLiteral("EUR");
    ValueOverride<std::chrono::milliseconds> watch{otaTimings().usbWatchPeriod, 100ms};
    ValueOverride<std::chrono::milliseconds> tick{otaTimings().pushProgressPeriod, 20ms};
    ValueOverride<std::chrono::milliseconds> engine{otaTimings().updateEngineTimeout, 5s};

    FlashRig() {
        cloud->start(0);
        scope = std::make_unique<ProviderScope>();
        pointSessionAt(authService(), *cloud, prefs, secrets);
        AdbClient::Options adb = simAdbOptions();
        adb.exitPoll = 50ms;
        ProviderScope::current().obtain<AdbClient>(QStringLiteral("adbClient"),
                                                   [&] { return std::make_unique<AdbClient>(adb); });
        EventTracker::Options o;
        o.documentsDir = [this] { return root.path() + QStringLiteral("/documents"); };
        o.vehicle = [this] {
            eventrecord::VehicleContext v;
            if (!region.isEmpty()) v.region = region;
            return v;
        };
        o.flushInterval = 1h;
        o.debounce = 1h;
        ProviderScope::current().obtain<EventTracker>(QStringLiteral("eventTracker"),
                                                      [&] { return std::make_unique<EventTracker>(o); });
        QDir().mkpath(tempDir());
    }
    ~FlashRig() {
        // A success report may still be under way: its frames would be left
        // suspended when its cloud goes.
        CHECK_WAITED(outcomewait::tasksEnded());
        process::killAllAndDrain(3s);
        scope.reset();
        sim.reset();
    }

    // The adb runner of the scope at another executable (before any notifier is made).
    void useAdb(const QString& path) {
        AdbClient::Options adb = simAdbOptions();
        adb.adbPath = path;
        adb.exitPoll = 50ms;
        ProviderScope::current().reset(QStringLiteral("adbClient"));
        ProviderScope::current().obtain<AdbClient>(QStringLiteral("adbClient"),
                                                   [&] { return std::make_unique<AdbClient>(adb); });
    }
    QString tempDir() const { return Paths::instance().tempDir(); }
    QString package(const QString& name) const { return root.path() + QStringLiteral("/packages/") + name; }
    QString putImage(const QString& name, qint64 size = 4096, const QByteArray& version = "9.9.9") const {
        writeBytes(package(name), imageBytes(size, version));
        return package(name);
    }
    QString putZip(const QString& name, const QList<ZipEntry>& entries) const {
        QDir().mkpath(root.path() + QStringLiteral("/packages"));
        if (!writeZip(package(name), entries)) qFatal("cannot write zip %s", qPrintable(name));
        return package(name);
    }
    // Plugs a plain vehicle (no auth, no dealer service needed by the flash).
    void plug(const QString& serial, const QString& model = QStringLiteral("ZUV_S1_Pro")) {
        SimVehicleSpec v;
        v.serial = serial;
        v.model = model;
        v.dealerService = false;
        sim->plug(v);
    }
    OtaFlashNotifier& flash(const QString& serial) { return otaFlashProvider(serial); }
    // The device option that names the vehicle plugged now under serial.
    QString option(const QString& serial) const {
        const std::optional<qint64> tid = sim->transportId(serial);
        return tid ? QStringLiteral("-t ") + QString::number(*tid) : QStringLiteral("(not plugged)");
    }
    void run(OtaFlashNotifier& n, const QString& path, const QString& version = QStringLiteral("V9.9.9")) {
        QCoro::waitFor(n.startFlash(path, version));
    }
    // The adb calls of the run, each as its arguments joined by blanks, without "devices -l".
    QStringList adbCalls() const {
        QStringList out;
        for (const SimAdbCall& c : sim->calls())
            if (c.key() != QLatin1String("devices -l")) out << c.args.join(QLatin1Char(' '));
        return out;
    }
    QStringList logCodes(const OtaFlashNotifier& n) const {
        QStringList out;
        for (const OtaLogEntry& e : n.state().logs) out << e.message;
        return out;
    }
    bool hasLog(const OtaFlashNotifier& n, const QString& code, OtaLogLevel level) const {
        for (const OtaLogEntry& e : n.state().logs)
            if (e.message == code && e.level == level) return true;
        return false;
    }
    // The queued records of the event type ("dpc_" + name), in order.
    QList<Json> queued(const QString& name) {
        CHECK_WAITED(outcomewait::recordsQueued(eventTracker()));
        QList<Json> out;
        for (const auto& e : eventTracker().openQueueBox().entries()) {
            const Json r = json::parse(e.value);
            if (r["type"] == ("dpc_" + name).toStdString()) out << r;
        }
        return out;
    }
    // Every folder below the temporary folder whose name starts with prefix.
    QStringList tempFolders(const QString& prefix) const {
        return QDir(tempDir()).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Every path below the whole tree, for a before/after comparison.
    QStringList treeOutside(const QString& except) const {
        QStringList out;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            if (!except.isEmpty() && p.startsWith(except)) continue;
            out << p;
        }
        out.sort();
        return out;
    }
    bool logged(const QString& part) const {
        for (const QString& l : *log)
            if (l.contains(part)) return true;
        return false;
    }
};
