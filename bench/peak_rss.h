#pragma once
// The process's peak resident set, and its reset, read from /proc (Linux).

#include <QByteArray>
#include <QFile>

// VmHWM in KiB; -1 when it cannot be read.
inline qint64 peakRssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak anew from the present resident set.
inline void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}
