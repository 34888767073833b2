#pragma once

#include <QList>
#include <QString>

// What this run does without because a folder could not be written, so the
// window can say so. Filled by start-up, read by the window.
struct StartupNotice {
    enum class Kind {
        queueInMemory, // the event queue is kept in memory for the run
        logFileOff,    // the log goes to the console only
    };
    Kind kind;
    QString folder;
};

QList<StartupNotice>& startupNotices();
