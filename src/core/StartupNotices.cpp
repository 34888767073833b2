/*
 * Keeps one process-wide list, built on first call and shared by reference.
 */
#include "core/StartupNotices.h"

QList<StartupNotice>& startupNotices() {
    static QList<StartupNotice> notices;
    return notices;
}
