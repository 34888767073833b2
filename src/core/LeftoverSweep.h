#pragma once

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <functional>

// Removes what runs that ended without tidying up (the tool was closed or
// killed) left in a folder of the tool's own: only entries named as the tool
// names them, never through a symbolic link (neither the folder, an entry,
// nor anything inside a swept folder is followed), never creating the folder,
// never throwing. Every removal and every failure is a log line under tag.
struct LeftoverSweep {
    QString folder;
    QRegularExpression name;     // the whole name of an entry the tool makes
    QString keep;                // an entry still in use: left alone
    QString tag;                 // "[OtaStorage]"
    QString removedLine;         // followed by the entry's name
    QString failedLine;          // followed by the entry's path
    QString sweepFailedLine;     // followed by the reason

    // Regular files of folder whose names match; how many went.
    int removeFiles() const;
    // Folders of folder whose names match, each with the regular files in it
    // that match contents; a folder that still holds anything else (another
    // name, a link, a folder) stays, with a line saying so. How many went.
    int removeFolders(const QRegularExpression& contents) const;

private:
    // Each entry of those kinds whose name matches goes to take, which
    // answers whether it is gone.
    int sweep(QDir::Filters kinds, const std::function<bool(const QFileInfo&)>& take) const;
};
