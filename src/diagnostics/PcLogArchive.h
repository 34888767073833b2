#pragma once

#include "diagnostics/LogFileEntry.h"
#include "diagnostics/PcLogOptions.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// What writing one archive gave: its size once closed, or why it failed.
struct ZipWriteResult {
    bool ok = false;
    qint64 size = 0;
    QString error;
};

// Writes the entries whose file exists into a new zip at path (deflate, level
// 6), each named by its entry name and read up to the length its file has
// now. Only a successful close makes an archive; a failed entry or close
// leaves no file. Blocking; runs on a worker.
ZipWriteResult writeLogZip(const QString& path, const QList<LogFileEntry>& entries);

// Packs the log files for the fault window into
// "<temporaryFolder>/dealer_logs_<ms>.zip", newest file first, each cut to the
// window (all of them untrimmed when no file has a line in it), dropping the
// oldest until the archive fits the size limit. Returns the archive's path;
// throws PcLogError with the log's text. The trimmed copies are deleted once
// the archive attempts have begun, whatever their outcome. Each file is
// trimmed, and each attempt zipped, on a worker, one at a time.
QCoro::Task<QString> buildLogArchive(QStringList files, QDateTime faultDateTime, int beforeHours,
                                     QString temporaryFolder, PcLogOptions options = {});
