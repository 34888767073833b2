/*
 * Resolves each setting when asked: a clock, paths object or folder that was set wins over the
 * process-wide one.
 */
#include "diagnostics/PcLogOptions.h"

#include "core/Clock.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"

Clock& PcLogOptions::clockRef() const { return clock ? *clock : Clock::instance(); }

Paths& PcLogOptions::pathsRef() const { return paths ? *paths : Paths::instance(); }

QString PcLogOptions::logFolder() const {
    return logDirectory.isEmpty() ? SimpleLogger::logDirectorySync() : logDirectory;
}
