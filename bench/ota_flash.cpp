// The two heavy steps of a firmware flash on a 1 GiB image, against the
// standalone simulated vehicle (push rate unlimited):
// - the copy: OtaFlashNotifier.pushImage (with its verification) against the
//   adb stand-in run directly with the same push arguments; ratio direct time
//   / tool time, target at least 0.95;
// - the extraction: the extraction worker on the image in a deflated and in a
//   stored archive against "unzip -q -o" of the same archives into a fresh
//   folder; ratio unzip time / worker time, target at least 1.5;
// and in both the tool's peak RSS (target under 64 MiB) and the longest stall
// of its event loop (target under 50 ms).
//
//   bench_ota_flash [--mib N] [--dir DIR] [--keep]   (default 1024 MiB under /tmp;
//   --keep leaves the image and the archives for the next run)
#include "large_file_args.h"
#include "loop_stall.h"
#include "peak_rss.h"
#include "SimVehicleControl.h"
#include "core/Paths.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "ota/OtaExtractWorker.h"
#include "ota/OtaFlashSteps.h"
#include "vehicle/ProcessRunner.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <zip.h>

namespace {

const QString kSerial = QStringLiteral("ZUV-BEN");
const QString kCode = QStringLiteral("bench-code");

struct Measured {
    double seconds = -1;
    qint64 peakKiB = -1;
    qint64 longestStallMs = 0;
    bool ok = false;
};

// Runs task on the event loop with a 5 ms ticker that records the longest gap.
Measured measure(const std::function<QCoro::Task<bool>()>& task) {
    Measured m;
    LoopStallMeter stalls(5);
    resetPeakRss();
    QElapsedTimer t;
    t.start();
    stalls.start();
    m.ok = QCoro::waitFor(task());
    stalls.stop();
    m.longestStallMs = stalls.longestMs();
    m.seconds = double(t.nsecsElapsed()) / 1e9;
    m.peakKiB = peakRssKiB();
    return m;
}

double runSeconds(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(5000)) return -1;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

bool makeArchive(const QString& zipPath, const QString& image, bool stored) {
    if (QFileInfo::exists(zipPath)) return true;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(zipPath + QStringLiteral(".part")).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    zip_source_t* src = zip_source_file(z, QFile::encodeName(image).constData(), 0, -1);
    const zip_int64_t index = src ? zip_file_add(z, "update.img", src, 0) : -1;
    if (index < 0) {
        if (src) zip_source_free(src);
        zip_discard(z);
        return false;
    }
    zip_set_file_compression(z, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : 1);
    if (zip_close(z) != 0) return false;
    return QFile::rename(zipPath + QStringLiteral(".part"), zipPath);
}

void print(const char* what, const Measured& m) {
    std::printf("  %-22s %8.2f s   peak RSS %6.1f MiB   longest stall %4lld ms\n", what, m.seconds,
                double(m.peakKiB) / 1024.0, static_cast<long long>(m.longestStallMs));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const LargeFileArgs opts = parseLargeFileArgs(app.arguments(), QStringLiteral("dravenly_bench_flash"));
    const QString root = opts.root;
    const QString image = root + QStringLiteral("/update.img");
    const QString deflated = root + QStringLiteral("/deflated.zip");
    const QString stored = root + QStringLiteral("/stored.zip");
    std::printf("preparing %lld MiB image and its archives in %s\n", static_cast<long long>(opts.mib), qPrintable(root));
    std::fflush(stdout);
    if (!writePatternFile(image, opts.mib * 1024 * 1024) || !makeArchive(deflated, image, false) ||
        !makeArchive(stored, image, true)) {
        std::fprintf(stderr, "cannot prepare the files in %s\n", qPrintable(root));
        return 2;
    }

    // The standalone vehicle on a socket of its own, its dealer service on any free port.
    const QString socket = root + QStringLiteral("/vehicle.sock");
    QProcess vehicle;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DRAVENLY_SIM_VEHICLE"), socket);
    env.insert(QStringLiteral("DRAVENLY_SIM_VEHICLE_DEALER_PORT"), QStringLiteral("0"));
    env.insert(QStringLiteral("DRAVENLY_SIM_VEHICLE_SERIAL"), kSerial);
    env.insert(QStringLiteral("DRAVENLY_SIM_VEHICLE_CODE"), kCode);
    vehicle.setProcessEnvironment(env);
    vehicle.setProcessChannelMode(QProcess::MergedChannels);
    vehicle.start(QStringLiteral(SIM_VEHICLE_BIN), {});
    QByteArray banner;
    while (!banner.contains("ready to plug")) {
        if (!vehicle.waitForReadyRead(30000)) {
            std::fprintf(stderr, "sim_vehicle did not come up: %s\n", banner.constData());
            return 2;
        }
        banner += vehicle.readAll();
    }
    qputenv("DRAVENLY_SIM_VEHICLE", socket.toLocal8Bit());
    const SimVehicleControl control(socket);
    control.send(Json{{"op", "flash_push"}, {"rate", 0}});
    const QString adb = QStringLiteral(SIM_ADB_BIN);
    // The vehicle's shell (sync, ls) wants its code first.
    runSeconds(adb, {QStringLiteral("-s"), kSerial, QStringLiteral("shell"), QStringLiteral("auth")}, (kCode + "\n").toUtf8());

    SimpleLogger::setConsoleSink([](const QString&) {}); // the tool's log lines are not measured here
    ProviderScope scope;
    Paths::setInstance(std::make_shared<RootedPaths>(root + QStringLiteral("/tool")));
    qputenv("DRAVENLY_ADB", adb.toLocal8Bit());

    // --- extraction
    std::printf("extraction of %lld MiB (update.img)\n", static_cast<long long>(opts.mib));
    struct ExtractRow {
        const char* name;
        QString archive;
        double unzip = -1;
        Measured tool{};
    };
    QList<ExtractRow> rows{{"deflated", deflated}, {"stored", stored}};
    for (ExtractRow& row : rows) {
        const QString out = root + QStringLiteral("/out");
        QDir(out).removeRecursively();
        QDir().mkpath(out); // unzip makes only the last folder of -d
        row.unzip = runSeconds(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), row.archive,
                                                         QStringLiteral("-d"), out + QStringLiteral("/unzip")});
        QDir(out).removeRecursively();
        const OtaExtractRequest request{row.archive, out + QStringLiteral("/tool")};
        row.tool = measure([request]() -> QCoro::Task<bool> {
            try {
                co_return co_await otaextract::runWorker(request);
            } catch (...) {
                co_return false;
            }
        });
        QDir(out).removeRecursively();
        std::printf(" %s archive\n", row.name);
        std::printf("  %-22s %8.2f s\n", "unzip -q -o", row.unzip);
        print("worker", row.tool);
    }

    // --- push
    std::printf("push of %lld MiB to /userdata/update.img\n", static_cast<long long>(opts.mib));
    const double direct = runSeconds(adb, {QStringLiteral("-s"), kSerial, QStringLiteral("push"), image,
                                           QStringLiteral("/userdata/update.img")});
    OtaFlashNotifier notifier(kSerial, OtaFlashNotifier::defaultServices());
    const bool targeted = QCoro::waitFor(OtaFlashSteps::resolveTargetSerial(notifier));
    const Measured push = measure(
        [&notifier, image]() -> QCoro::Task<bool> { co_return co_await OtaFlashSteps::pushImage(notifier, image); });
    std::printf("  %-22s %8.2f s\n", "adb push (direct)", direct);
    print("pushImage (+verify)", push);

    vehicle.kill();
    vehicle.waitForFinished(5000);
    process::killAllAndDrain(std::chrono::seconds(3));
    if (!opts.keep) QDir(root).removeRecursively();

    bool met = targeted && push.ok && direct > 0;
    const double pushRatio = direct / push.seconds;
    std::printf("\nratio push direct/tool            %6.3f  (target >= 0.95)  %s\n", pushRatio, pushRatio >= 0.95 ? "PASS" : "FAIL");
    met = met && pushRatio >= 0.95;
    qint64 peak = push.peakKiB;
    qint64 stall = push.longestStallMs;
    for (const ExtractRow& row : rows) {
        const double r = row.unzip / row.tool.seconds;
        std::printf("ratio extract unzip/worker %-7s %6.3f  (target >= 1.5)   %s\n", row.name, r, r >= 1.5 ? "PASS" : "FAIL");
        met = met && row.tool.ok && row.unzip > 0 && r >= 1.5;
        peak = std::max(peak, row.tool.peakKiB);
        stall = std::max(stall, row.tool.longestStallMs);
    }
    std::printf("peak RSS                          %6.1f MiB (target < 64)  %s\n", double(peak) / 1024.0,
                peak < 64 * 1024 ? "PASS" : "FAIL");
    std::printf("longest event-loop stall          %6lld ms  (target < 50)  %s\n", static_cast<long long>(stall),
                stall < 50 ? "PASS" : "FAIL");
    met = met && peak < 64 * 1024 && stall < 50;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
