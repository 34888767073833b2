// Feeds arbitrary bytes as a firmware archive through the flash's extraction
// into a private folder of its own, then checks that folder: the extraction
// either succeeds or throws std::runtime_error (which the flash turns into its
// "archive corrupted" code), it writes nothing outside its output folder,
// makes nothing but folders and regular files, and writes at most 2048 bytes
// per archive byte (more than deflate can expand).
#include "FuzzSupport.h"
#include "ota/OtaExtractWorker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

using fuzzsupport::check;
using fuzzsupport::fault;

// Made once per run with mode 0700 under a name nobody can predict, and
// checked to be ours; removed at exit.
const QString& workFolder() {
    static const QString folder = [] {
        const QString path = fuzzsupport::makePrivateFolder(QStringLiteral("fuzz-archive-"));
        std::atexit([] { QDir(workFolder()).removeRecursively(); });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QDir work(workFolder());
    const QString zipPath = work.filePath(QStringLiteral("package.zip"));
    const QString outPath = work.filePath(QStringLiteral("out"));
    {
        QFile zip(zipPath);
        if (!zip.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            zip.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fault(QStringLiteral("cannot write the archive"));
    }

    try {
        otaextract::extractArchive(OtaExtractRequest{zipPath, outPath});
    } catch (const std::runtime_error& e) {
        if (QString::fromUtf8(e.what()).isEmpty()) fault(QStringLiteral("a failure without a reason"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("threw another exception: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        fault(QStringLiteral("threw something that is no exception"));
    }

    // Nothing beside the archive and the output folder.
    const QStringList beside = work.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : beside)
        if (name != QLatin1String("package.zip") && name != QLatin1String("out"))
            fault(QStringLiteral("written outside the output folder: ") + name);

    qint64 written = 0;
    const QString outRoot = QFileInfo(outPath).canonicalFilePath() + QLatin1Char('/');
    QDirIterator it(outPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (f.isSymLink()) fault(QStringLiteral("a symbolic link: ") + f.filePath());
        if (!f.isDir() && !f.isFile()) fault(QStringLiteral("neither file nor folder: ") + f.filePath());
        if (!f.canonicalFilePath().startsWith(outRoot)) fault(QStringLiteral("outside the output folder: ") + f.filePath());
        if (f.isFile()) written += f.size();
    }
    if (written > qint64(size) * 2048) fault(QStringLiteral("%1 bytes out of a %2-byte archive").arg(written).arg(size));

    QDir(outPath).removeRecursively();
    return 0;
}
