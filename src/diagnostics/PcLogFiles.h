#pragma once

#include "diagnostics/LogFileEntry.h"
#include "diagnostics/LogWindow.h"
#include "diagnostics/PcLogOptions.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

// A failure of the log packing; its message is the text the log shows.
class PcLogError : public std::runtime_error {
public:
    explicit PcLogError(const QString& message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString& message() const { return _message; }

private:
    QString _message;
};

// The top-level ".log" files of the log folder that can hold lines of the
// fault window, in the folder's own order; empty when the folder is missing
// or cannot be read. Listed off the event loop.
QCoro::Task<QStringList> collectPcLogFiles(QDateTime faultDateTime, int beforeHours, PcLogOptions options = {});
QStringList collectPcLogFilesIn(const QString& folder, LogWindow window);

// What trimming one file gave: an entry (the file itself when it holds no
// stamp, a trimmed copy otherwise) or none when no line of it is kept.
struct TrimResult {
    std::optional<LogFileEntry> entry;
    qint64 linesRead = 0;
    qint64 linesKept = 0;
    bool createdFolder = false;
};

// Cuts one log file to the window's lines (stamped lines inside it and the
// lines that follow them) into "trimmed_<copyMicros>_<name>" in
// temporaryFolder. Reads the file up to the length it has when trimming
// begins, one line at a time; sizeTaken runs once that length is known (a
// test appends there). Throws PcLogError for text that is not UTF-8 and for a
// copy that cannot be written. Blocking; runs on a worker.
TrimResult trimLogFile(const QString& file, LogWindow window, const QString& temporaryFolder, qint64 copyMicros,
                       const std::function<void()>& sizeTaken = {});

// trimLogFile on a worker, then its log line.
QCoro::Task<std::optional<LogFileEntry>> trimLogFileToWindow(QString file, LogWindow window, QString temporaryFolder,
                                                             PcLogOptions options = {});
// The log line of one trimmed file (none for the untrimmed or left-out ones).
void logTrimResult(const QString& file, const QString& temporaryFolder, const TrimResult& result);
