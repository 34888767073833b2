/*
 * Deletes leftovers by listing a folder, filtering its entries and handing each remaining one to a
 * callback that does the removal. The shared sweep() does the filtering, counting and logging,
 * while the two public methods differ only in the kind they list and in how an entry is removed.
 */
#include "core/LeftoverSweep.h"

#include "core/ErrorText.h"
#include "core/SimpleLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

namespace {

// The entries of a folder that is no link, links listed too so that they are seen and left.
QFileInfoList entriesOf(const QString& dir, QDir::Filters kinds) {
    const QFileInfo folder(dir);
    // isDir() follows links, so the link test is needed beside it; a missing folder gives an empty
    // list.
    if (folder.isSymLink() || !folder.isDir()) return {};
    return QDir(dir).entryInfoList(kinds | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isPlainFile(const QFileInfo& info) { return !info.isSymLink() && info.isFile(); }

} // namespace

int LeftoverSweep::sweep(QDir::Filters kinds, const std::function<bool(const QFileInfo&)>& take) const {
    int removed = 0;
    try {
        // Made absolute so that it can be compared with the entries' absolute paths even when keep
        // was given as a relative one.
        const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
        for (const QFileInfo& info : entriesOf(folder, kinds)) {
            // A link of the kind listed is never the tool's, nor followed.
            if (info.isSymLink() || !name.match(info.fileName()).hasMatch()) continue;
            if (!kept.isEmpty() && info.absoluteFilePath() == kept) continue;
            if (take(info)) {
                ++removed;
                SimpleLogger::info(tag + QLatin1Char(' ') + removedLine + info.fileName());
            } else {
                SimpleLogger::warn(tag + QLatin1Char(' ') + failedLine + info.filePath());
            }
        }
    } catch (const std::exception& e) {
        SimpleLogger::warn(tag + QLatin1Char(' ') + sweepFailedLine + errortext::what(e));
    }
    // After an exception this is the number removed before it; the remaining entries are not
    // tried.
    return removed;
}

int LeftoverSweep::removeFiles() const {
    return sweep(QDir::Files, [](const QFileInfo& info) { return QFile::remove(info.filePath()); });
}

int LeftoverSweep::removeFolders(const QRegularExpression& contents) const {
    return sweep(QDir::Dirs, [this, &contents](const QFileInfo& info) {
        // One foreign entry does not end the loop. With "a.bin" matching and "notes.txt" not,
        // "a.bin" is deleted, "notes.txt" stays, and the folder is reported as not removed.
        bool foreign = false;
        for (const QFileInfo& inside : entriesOf(info.filePath(), QDir::AllEntries)) {
            if (!isPlainFile(inside) || !contents.match(inside.fileName()).hasMatch() ||
                !QFile::remove(inside.filePath()))
                foreign = true;
        }
        // rmdir() removes only an empty folder, so something added since the listing also keeps it
        // in place.
        return !foreign && QDir(folder).rmdir(info.fileName());
    });
}
