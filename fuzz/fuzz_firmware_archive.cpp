// Feeds arbitrary bytes as a firmware archive through the flash's extraction
// into a private folder of its own, then checks what it wrote: the extraction
// either succeeds or throws std::runtime_error (which the flash turns into its
// "archive corrupted" code), it writes nothing outside its output folder,
// makes nothing but folders and regular files, and writes at most 2048 bytes
// per archive byte (more than deflate can expand).
// The output folder lies a few empty folders deep inside the private root, so
// a name that climbs out with ".." lands in one of them and the walk of the
// root after each input sees it; a name that climbs beyond the root is looked
// for where it would land.
#include "FuzzSupport.h"
#include "ota/OtaExtractWorker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using fuzzsupport::check;
using fuzzsupport::fault;

// Empty folders between the root and the work folder: "../" up to this many
// times past the output folder still lands inside the root.
constexpr int kSentinelDepth = 8;

struct Layout {
    QString root;     // private, ours, removed at exit
    QString work;     // root/s1/.../s8/work: the archive and the output folder
    QString zipPath;
    QString outPath;
    QSet<QString> chain; // the sentinel folders and the work folder, as the walk names them
};

// Made once per run with mode 0700 under a name nobody can predict, and
// checked to be ours; removed at exit.
const Layout& layout() {
    static const Layout made = [] {
        Layout l;
        l.root = fuzzsupport::makePrivateFolder(QStringLiteral("fuzz-archive-"));
        QString at = l.root;
        for (int i = 1; i <= kSentinelDepth; ++i) {
            at += QStringLiteral("/s") + QString::number(i);
            l.chain.insert(at);
        }
        l.work = at + QStringLiteral("/work");
        l.chain.insert(l.work);
        if (!QDir().mkpath(l.work)) fault(QStringLiteral("cannot make the work folder"));
        l.zipPath = l.work + QStringLiteral("/package.zip");
        l.outPath = l.work + QStringLiteral("/out");
        std::atexit([] { QDir(layout().root).removeRecursively(); });
        return l;
    }();
    return made;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Where each name of the archive lands when taken as a path below the output
// folder, for the names that land outside the root: the walk cannot see them.
QStringList destinationsBeyondRoot(const Layout& l) {
    QStringList beyond;
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(QFile::encodeName(l.zipPath).constData(), ZIP_RDONLY, &error));
    if (!archive) return beyond;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        QString name = QString::fromUtf8(raw);
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString landing = QDir::cleanPath(name.startsWith(QLatin1Char('/')) ? name : l.outPath + QLatin1Char('/') + name);
        if (!landing.startsWith(l.root + QLatin1Char('/'))) beyond.append(landing);
    }
    return beyond;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Layout& l = layout();
    {
        // Written over and cut to size: truncating at the open is slow on some file systems.
        QFile zip(l.zipPath);
        if (!zip.open(QIODevice::ReadWrite) || zip.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size) ||
            !zip.resize(qint64(size)))
            fault(QStringLiteral("cannot write the archive"));
    }
    // Only what appears during the extraction counts: the places may hold files of their own.
    QStringList beyondRoot;
    for (const QString& path : destinationsBeyondRoot(l))
        if (!QFileInfo::exists(path)) beyondRoot.append(path);

    try {
        otaextract::extractArchive(OtaExtractRequest{l.zipPath, l.outPath});
    } catch (const std::runtime_error& e) {
        if (QString::fromUtf8(e.what()).isEmpty()) fault(QStringLiteral("a failure without a reason"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("threw another exception: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        fault(QStringLiteral("threw something that is no exception"));
    }

    for (const QString& path : std::as_const(beyondRoot))
        if (QFileInfo::exists(path)) fault(QStringLiteral("written outside the private root: ") + path);

    // In the root: the sentinel folders, the work folder, the archive and the output folder's own.
    qint64 written = 0;
    const QString outRoot = QFileInfo(l.outPath).canonicalFilePath() + QLatin1Char('/');
    QDirIterator it(l.root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (l.chain.contains(path) || path == l.zipPath || path == l.outPath) continue;
        if (!path.startsWith(l.outPath + QLatin1Char('/'))) fault(QStringLiteral("written outside the output folder: ") + path);
        const QFileInfo f(path);
        if (f.isSymLink()) fault(QStringLiteral("a symbolic link: ") + f.filePath());
        if (!f.isDir() && !f.isFile()) fault(QStringLiteral("neither file nor folder: ") + f.filePath());
        if (!f.canonicalFilePath().startsWith(outRoot)) fault(QStringLiteral("outside the output folder: ") + f.filePath());
        if (f.isFile()) written += f.size();
    }
    if (written > qint64(size) * 2048) fault(QStringLiteral("%1 bytes out of a %2-byte archive").arg(written).arg(size));

    QDir(l.outPath).removeRecursively();
    return 0;
}
