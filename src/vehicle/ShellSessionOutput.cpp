// The reading of a command's lines, apart from the session so that it builds
// on its own.
#include "vehicle/ShellSession.h"

bool ShellSession::isSentinelLine(const QString& line, const QString& sentinel) {
    // "Ends with" rather than "contains": a shell that echoes its input
    // echoes the printf line, which holds the sentinel too.
    return line.trimmed().endsWith(sentinel);
}

QString ShellSession::commandOutput(const QStringList& lines, const QString& command, const QString& sentinel) {
    const QString echoPrefix = command.section(QLatin1Char(';'), 0, 0).trimmed();
    QStringList kept;
    for (const QString& line : lines) {
        if (line.contains(sentinel)) continue;
        if (!echoPrefix.isEmpty() && line.trimmed().startsWith(echoPrefix)) continue;
        kept.append(line);
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}
