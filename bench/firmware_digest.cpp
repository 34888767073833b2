// The download's MD5 hasher (OtaDigest), fed chunks of the sizes a download
// hands it, over a file read from a warm page cache, against md5sum of the
// same file in the same run. Prints both rates and the ratio md5sum time /
// hasher time (target at least 0.8).
//
//   bench_firmware_digest [--mib N] [--dir DIR] [--keep]   (default 1024 MiB under /tmp)
#include "SimCloud.h"
#include "SimFirmware.h"
#include "large_file_args.h"
#include "cloud/HttpClient.h"
#include "core/SimpleLogger.h"
#include "ota/OtaDigest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The chunk sizes the HTTP client hands the observer for a 64 MiB download.
std::vector<qint64> downloadChunkSizes() {
    // Runs a real download through HttpClient and notes only the length of each chunk, in order of
    // arrival. An empty result, as when the simulated cloud does not start, makes main stop with
    // exit code 2.
    SimCloud cloud;
    if (!cloud.start()) return {};
    SimFirmwareFile file;
    file.patternSize = 64 * 1024 * 1024;
    SimFirmware::of(cloud).addFile(QStringLiteral("chunks.bin"), file);
    const auto token = cloud.issueTokens().accessToken;
    QTemporaryDir dir;
    HttpOptions options;
    options.baseUrl = cloud.baseUrl();
    HttpClient client(options);
    std::vector<qint64> sizes;
    HttpRequest r;
    r.path = QStringLiteral("/files/chunks.bin");
    r.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    r.downloadPath = dir.filePath(QStringLiteral("chunks.bin"));
    r.onChunk = [&sizes](const QByteArray& chunk) { sizes.push_back(chunk.size()); };
    QCoro::waitFor(client.send(r));
    return sizes;
}

// Returns the wall time of one md5sum process, its start included, or -1 if it did not finish
// within ten minutes or exited with an error. On -1 the digest is left as it was.
double md5sumSeconds(const QString& path, QString* digest) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("md5sum"), {path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    const double s = double(t.nsecsElapsed()) / 1e9;
    *digest = QString::fromLatin1(p.readAllStandardOutput().split(' ').first());
    return s;
}

// Replays the recorded chunk sizes over the file. sizes must not be empty, because both the
// maximum and the modulo below depend on it; main checks that first.
double hasherSeconds(const QString& path, const std::vector<qint64>& sizes, QString* digest) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // One buffer of the largest size serves every read, so no allocation falls into the timed loop
    // here.
    const qint64 largest = *std::max_element(sizes.begin(), sizes.end());
    QByteArray buffer(largest, Qt::Uninitialized);
    OtaDigest hasher(OtaDigest::Mode::background);
    QElapsedTimer t;
    t.start();
    // The sizes repeat until the file ends: three of them give the indices 0, 1, 2, 0 and so on.
    // The last read may be short, which is why n and not sizes[i] goes to the hasher.
    for (size_t i = 0;; i = (i + 1) % sizes.size()) {
        const qint64 n = f.read(buffer.data(), sizes[i]);
        if (n <= 0) break;
        hasher.add(buffer.constData(), n);
    }
    *digest = hasher.finishHex();
    // Read after finishHex, so the time covers everything up to the finished digest.
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const LargeFileArgs opts = parseLargeFileArgs(args, QStringLiteral("dravenly_bench_digest"));
    const qint64 mib = opts.mib;
    SimpleLogger::setConsoleSink([](const QString&) {});

    const std::vector<qint64> sizes = downloadChunkSizes();
    if (sizes.empty()) {
        std::fprintf(stderr, "no chunk sizes recorded\n");
        return 2;
    }
    // Sorted as a copy for the median and maximum only; the hasher needs the sizes in their
    // recorded order.
    std::vector<qint64> sorted = sizes;
    std::sort(sorted.begin(), sorted.end());

    const QString path = opts.root + QStringLiteral("/firmware.bin");
    if (!writePatternFile(path, mib * 1024 * 1024)) return 2;
    QString sumDigest, toolDigest;
    md5sumSeconds(path, &sumDigest); // warms the page cache
    // The least time of two rounds counts. A failed round returns -1, which survives std::min and
    // is caught by the check for values <= 0 below.
    double sum = 1e9, tool = 1e9;
    for (int round = 0; round < 2; ++round) {
        sum = std::min(sum, md5sumSeconds(path, &sumDigest));
        tool = std::min(tool, hasherSeconds(path, sizes, &toolDigest));
    }
    if (!opts.keep) QDir(opts.root).removeRecursively();
    // A rate counts only if both sides computed the same digest. Exit code 2 means no valid
    // measurement, 1 a missed target.
    if (sum <= 0 || tool <= 0 || sumDigest != toolDigest) {
        std::fprintf(stderr, "run failed or digests differ: %s / %s\n", qPrintable(sumDigest), qPrintable(toolDigest));
        return 2;
    }
    // Time over time, so higher is better for the hasher: 2.0 s for md5sum and 2.5 s for the
    // hasher give 0.8, which just meets the target.
    const double ratio = sum / tool;
    std::printf("file               %lld MiB, warm cache\n", static_cast<long long>(mib));
    std::printf("chunk sizes        %zu chunks, median %lld B, max %lld B\n", sizes.size(),
                static_cast<long long>(sorted[sorted.size() / 2]), static_cast<long long>(sorted.back()));
    std::printf("md5sum             %8.1f MiB/s  (%.2f s)\n", double(mib) / sum, sum);
    std::printf("OtaDigest          %8.1f MiB/s  (%.2f s)\n", double(mib) / tool, tool);
    std::printf("ratio md5sum/tool  %8.3f  (target >= 0.8)\n", ratio);
    std::printf("%s\n", ratio >= 0.8 ? "target met" : "TARGET MISSED");
    return ratio >= 0.8 ? 0 : 1;
}
