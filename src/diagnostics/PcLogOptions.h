#pragma once

#include <QString>
#include <chrono>
#include <memory>

class Clock;
class Paths;

// What a log upload run depends on; the real ones by default, so a test can
// drive the clock, point the folders at its own tree and shrink the limits.
struct PcLogOptions {
    std::shared_ptr<Clock> clock;  // null: the process-wide clock
    std::shared_ptr<Paths> paths;  // the system temporary folder; null: the process-wide folders
    QString logDirectory;          // empty: the logger's folder
    qint64 maxArchiveBytes = 50 * 1048576;
    int maxAttempts = 10;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds receiveTimeout{120000};

    Clock& clockRef() const;
    Paths& pathsRef() const;
    QString logFolder() const;
};
