// A firmware download with verification through OtaManager and
// OtaDownloadService, from the standalone simulated cloud, against
// "curl -s -o" of the same URL to the same disk in the same run.
// A verified download must also hash every byte, so it cannot beat the
// slower of curl to disk and md5sum of the same file: that is its floor.
// Prints the rates, the ratio floor time / tool time (target at least 0.95)
// with curl's own ratio beside it, the tool's peak RSS while downloading
// (target under 64 MiB) and the longest stall of its event loop while
// downloading (target at most 50 ms), each with PASS or FAIL.
//
//   bench_ota_download [--mib N] [--dir DIR] [--keep]   (default 1024 MiB under /tmp;
//   --keep leaves the package file for the next run)
#include "large_file_args.h"
#include "loop_stall.h"
#include "peak_rss.h"
#include "cloud/AuthService.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "core/SimpleLogger.h"
#include "ota/OtaDownloadService.h"
#include "ota/OtaManager.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Seconds curl needs for url into out (or /dev/null).
double curlSeconds(const QString& url, const QString& token, const QString& out) {
    QProcess curl;
    QElapsedTimer t;
    t.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), out,
                                        QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token, url});
    if (!curl.waitForStarted(5000) || !curl.waitForFinished(600000) || curl.exitCode() != 0) return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

// Seconds md5sum needs for a file (read twice, so the cache is warm).
double md5sumSeconds(const QString& file) {
    double best = -1;
    for (int i = 0; i < 2; ++i) {
        QProcess md5;
        QElapsedTimer t;
        t.start();
        md5.start(QStringLiteral("md5sum"), {file});
        if (!md5.waitForStarted(5000) || !md5.waitForFinished(600000) || md5.exitCode() != 0) return -1;
        best = double(t.nsecsElapsed()) / 1e9;
    }
    return best;
}

struct ToolRun {
    double seconds = -1;
    qint64 peakKiB = -1;
    qint64 longestStallMs = 0;
    bool ok = false;
};

QCoro::Task<ToolRun> toolRun(OtaRemotePackagePtr package) {
    ToolRun run;
    OtaManager& manager = otaManagerProvider();
    LoopStallMeter stalls(5);
    resetPeakRss();
    QElapsedTimer t;
    t.start();
    stalls.start();
    co_await manager.download(package);
    stalls.stop();
    run.longestStallMs = stalls.longestMs();
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    run.peakKiB = peakRssKiB();
    run.ok = manager.state().status == OtaDownloadStatus::done;
    co_return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const LargeFileArgs opts = parseLargeFileArgs(args, QStringLiteral("dravenly_bench_ota"));
    const QString root = opts.root;
    // A name the store lists: the tool refuses a package that is neither .zip nor .img.
    const QString source = root + QStringLiteral("/package.zip");
    const QString curlOut = root + QStringLiteral("/curl.bin");
    if (!writePatternFile(source, opts.mib * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 2;
    }

    // Standalone cloud, serving the file as the newest package.
    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(QStringLiteral(SIM_CLOUD_BIN),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ota-file"), source});
    QByteArray banner;
    QElapsedTimer waited;
    waited.start();
    while (!banner.contains("Firmware packages") || !banner.endsWith('\n')) {
        if (!sim.waitForReadyRead(60000) || waited.elapsed() > 120000) {
            std::fprintf(stderr, "sim_cloud did not come up: %s\n", banner.constData());
            return 2;
        }
        banner += sim.readAll();
    }
    static const QRegularExpression listensOn(QStringLiteral("Simulated cloud on (http://\\S+)"));
    const QString base = listensOn.match(QString::fromUtf8(banner)).captured(1);
    if (base.isEmpty()) {
        std::fprintf(stderr, "sim_cloud did not say where it listens: %s\n", banner.constData());
        return 2;
    }

    SimpleLogger::setConsoleSink([](const QString&) {}); // the tool's log lines are not measured here
    ProviderScope scope;
    Paths::setInstance(std::make_shared<RootedPaths>(root + QStringLiteral("/tool")));
    AuthService& auth = authService();
    auth.setConfig(AuthServiceConfig::allHosts(base));
    auth.setPreferences(std::make_shared<MemoryPreferences>());
    auth.setSecretStore(std::make_shared<MemorySecretStore>());
    if (QCoro::waitFor(auth.login(QStringLiteral("demo@dravenly.test"), DealerEnvType::prod, QStringLiteral("demo1234")))) {
        std::fprintf(stderr, "login failed\n");
        return 2;
    }
    const QList<OtaRemotePackage> list = QCoro::waitFor(otaDownloadService().checkLatestList());
    if (list.isEmpty()) {
        std::fprintf(stderr, "empty package list\n");
        return 2;
    }
    const auto package = std::make_shared<const OtaRemotePackage>(list.first());
    const QString url = otaDownloadService().requestTarget(*package).url.toString();
    const QString token = *auth.accessToken();

    // The server first: curl into /dev/null, then curl to the disk the tool writes to.
    const double curlNull = curlSeconds(url, token, QStringLiteral("/dev/null"));
    const double curlDisk = curlSeconds(url, token, curlOut);
    QFile::remove(curlOut);
    // The least a verified download costs: the bytes written and every byte hashed.
    const double md5Alone = md5sumSeconds(source);
    const ToolRun tool = QCoro::waitFor(toolRun(package));
    QDir(root + QStringLiteral("/tool")).removeRecursively();

    sim.kill();
    sim.waitForFinished(5000);

    const double mibTotal = double(package->pkgSize) / 1048576.0;
    if (curlNull <= 0 || curlDisk <= 0 || md5Alone <= 0 || !tool.ok) {
        std::fprintf(stderr, "a run failed: curl null %.2f s, curl disk %.2f s, md5sum %.2f s, tool ok %d (%.2f s, stall %lld ms)\n",
                     curlNull, curlDisk, md5Alone, tool.ok, tool.seconds, static_cast<long long>(tool.longestStallMs));
        return 2;
    }
    const double floor = std::max(curlDisk, md5Alone);
    const double floorRatio = floor / tool.seconds;
    const double curlRatio = curlDisk / tool.seconds;
    const bool speedMet = floorRatio >= 0.95;
    const bool memoryMet = tool.peakKiB < 64 * 1024;
    const bool stallMet = tool.longestStallMs <= 50;
    const auto verdict = [](bool met) { return met ? "PASS" : "FAIL"; };
    std::printf("package            %.0f MiB, md5 verified while written\n", mibTotal);
    std::printf("curl -> /dev/null  %8.1f MiB/s  (%.2f s)\n", mibTotal / curlNull, curlNull);
    std::printf("curl -s -o disk    %8.1f MiB/s  (%.2f s)\n", mibTotal / curlDisk, curlDisk);
    std::printf("md5sum (warm)      %8.1f MiB/s  (%.2f s)\n", mibTotal / md5Alone, md5Alone);
    std::printf("tool (verified)    %8.1f MiB/s  (%.2f s)\n", mibTotal / tool.seconds, tool.seconds);
    std::printf("floor/tool         %8.3f  (target >= 0.95; floor: the slower of curl to disk and md5sum)  %s\n",
                floorRatio, verdict(speedMet));
    std::printf("curl/tool          %8.3f  (curl to disk alone)\n", curlRatio);
    std::printf("tool peak RSS      %8.1f MiB  (target < 64)  %s\n", double(tool.peakKiB) / 1024.0, verdict(memoryMet));
    std::printf("longest loop stall %8lld ms  (target <= 50)  %s\n", static_cast<long long>(tool.longestStallMs),
                verdict(stallMet));
    const bool met = speedMet && memoryMet && stallMet;
    std::printf("%s\n", met ? "PASS" : "FAIL");
    if (!opts.keep) QDir(root).removeRecursively();
    return met ? 0 : 1;
}
