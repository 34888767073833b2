#pragma once

#include <QList>
#include <QString>

// What this run does without because a folder could not be written, or what
// it set aside to go on, so the window can say so. Filled by start-up, read by the window.
struct StartupNotice {
    enum class Kind {
        queueInMemory,     // the event queue is kept in memory for the run
        logFileOff,        // the log goes to the console only
        queueFileSetAside, // an unreadable queue file was kept aside and a new one made
    };
    Kind kind;
    QString folder; // the folder it names; for queueFileSetAside, the file kept aside
};

QList<StartupNotice>& startupNotices();
