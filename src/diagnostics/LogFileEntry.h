#pragma once

#include <QString>

// One file to pack: a log file itself, or a trimmed copy of one (deleted once
// packed). name is the entry's name in the archive: the log file's own name,
// also for a copy.
struct LogFileEntry {
    QString file;
    bool isTemporary = false;
    QString name;
    bool operator==(const LogFileEntry&) const = default;
};
