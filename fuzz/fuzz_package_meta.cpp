// Feeds arbitrary bytes as the package store's "pkg_meta.json", beside a few
// package files whose names the input's first line gives, and lists the store
// as the firmware page does. The listing never fails on the metadata: it
// returns every package file once (one whose own entry is unusable may be
// left out), newest version label first, with no text longer than the input.
#include "core/Json.h"
#include "FuzzSupport.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"
#include "ota/OtaStorage.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using fuzzsupport::check;
using fuzzsupport::fault;

// A private root (mode 0700, ours) for the store, removed at exit.
const QString& root() {
    static const QString folder = [] {
        const QString path = fuzzsupport::makePrivateFolder(QStringLiteral("fuzz-store-"));
        Paths::setInstance(std::make_shared<RootedPaths>(path));
        std::atexit([] { QDir(root()).removeRecursively(); });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // The store's warnings about a broken file would flood the run's output.
    SimpleLogger::setConsoleSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray names = newline < 0 ? QByteArray() : input.left(newline);
    const QByteArray meta = newline < 0 ? input : input.mid(newline + 1);

    const QString store = QDir(root()).filePath(QStringLiteral("support/.zuv_ota"));
    if (!QDir().mkpath(store)) fault(QStringLiteral("cannot make the store"));
    // Up to four package files named by the first line, "|" apart.
    QSet<QString> packages;
    for (const QByteArray& raw : names.split('|')) {
        const QString name = QString::fromUtf8(raw);
        if (packages.size() == 4 || name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) ||
            name == QLatin1String(".") || name == QLatin1String("..") || name == QLatin1String(OtaStorage::metaFileName))
            continue;
        QFile f(QDir(store).filePath(name));
        if (!f.open(QIODevice::WriteOnly)) continue;
        f.write("img", 3);
        if (name.endsWith(QLatin1String(".img")) || name.endsWith(QLatin1String(".zip"))) packages.insert(name);
    }
    {
        QFile f(QDir(store).filePath(QLatin1String(OtaStorage::metaFileName)));
        if (!f.open(QIODevice::WriteOnly) || f.write(meta) != meta.size()) fault(QStringLiteral("cannot write the metadata"));
    }

    QList<OtaLocalPackage> listed;
    try {
        listed = QCoro::waitFor(OtaStorage().listPackages());
    } catch (const std::exception& e) {
        fault(QStringLiteral("the listing failed: ") + QString::fromUtf8(e.what()));
    }
    QSet<QString> seen;
    for (const OtaLocalPackage& p : listed) {
        if (!packages.contains(p.fileName) || seen.contains(p.fileName)) fault(QStringLiteral("listed a file it should not: ") + p.fileName);
        seen.insert(p.fileName);
        if (p.fileMd5.size() > meta.size() || p.otapkgId.size() > meta.size()) fault(QStringLiteral("a text longer than the metadata"));
        (void)p.displayLabel();
    }
    // Only a file whose own metadata entry is unusable may be left out.
    const std::optional<Json> decoded = json::tryParse(meta);
    for (const QString& name : std::as_const(packages)) {
        const bool hasEntry = decoded && decoded->is_object() && decoded->contains(name.toStdString());
        if (!hasEntry && !seen.contains(name)) fault(QStringLiteral("a package file left out: ") + name);
    }
    for (qsizetype i = 1; i < listed.size(); ++i)
        if (OtaStorage::compareVersions(OtaStorage::versionOf(listed[i - 1]), OtaStorage::versionOf(listed[i])) < 0)
            fault(QStringLiteral("not newest first"));

    QDir(store).removeRecursively();
    return 0;
}
