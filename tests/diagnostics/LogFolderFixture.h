#pragma once
// Log folders in the logger's own form for the log-report tests: stamped
// lines with milliseconds and microseconds, continuation lines, "===" header
// lines, "_1.log" rotations, a foreign "notes.log", a sub-folder, a file that
// is not ".log", each with a set modification time. Also a snapshot of the
// folder (names, sizes, times) to show that a run left it as it was.

#include "core/Clock.h"
#include "core/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <zip.h>

namespace logfixture {

struct ZipEntry {
    QString name;
    QByteArray data;
};

// Every entry of the archive at path in index order; empty when it does not open.
inline QList<ZipEntry> readZip(const QString& path) {
    QList<ZipEntry> out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t n = f ? zip_fread(f, data.data(), st.size) : -1;
        if (f) zip_fclose(f);
        if (n != zip_int64_t(st.size)) data = "<short read>";
        out.append({QString::fromUtf8(st.name), data});
    }
    zip_close(z);
    return out;
}

inline QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// "[<local stamp>] [LEVEL] message\n"; us adds the microsecond digits.
inline QByteArray line(const QDateTime& t, const QByteArray& message, int us = -1, const QByteArray& level = "INFO") {
    QByteArray stamp = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
    if (us >= 0) stamp += QByteArray::number(us).rightJustified(3, '0');
    return "[" + stamp + "] [" + level + "] " + message + "\n";
}

struct FileState {
    qint64 size;
    qint64 mtimeMs;
    bool operator==(const FileState&) const = default;
};
using Snapshot = QMap<QString, FileState>;

class LogFolder {
public:
    LogFolder() : _paths(std::make_shared<RootedPaths>(_root.path())) {
        QDir().mkpath(folder());
        QDir().mkpath(_paths->tempDir());
    }
    QString root() const { return _root.path(); }
    std::shared_ptr<RootedPaths> paths() const { return _paths; }
    QString folder() const { return _paths->applicationSupportDir() + QStringLiteral("/dealer_app_logs"); }
    QString tempDir() const { return _paths->tempDir(); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name; }

    QString write(const QString& name, const QByteArray& content, const QDateTime& modified) const {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(p));
        f.write(content);
        f.close();
        setModified(p, modified);
        return p;
    }
    static void setModified(const QString& p, const QDateTime& modified) {
        QFile f(p);
        if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(modified, QFileDevice::FileModificationTime))
            qFatal("cannot set the time of %s", qPrintable(p));
    }

    // The day's folder of a fault at 10:00 with 2 hours before (window
    // 08:00 to 10:30 when packed after 10:30): today's file and its
    // rotation, the day before, a foreign notes file, and what is never taken.
    struct Standard {
        QByteArray todayKept;    // what the trimmed copy of the day's file holds
        QByteArray rotatedKept;  // ... of its "_1" rotation
        QByteArray notes;        // the stamp-less file, packed whole
    };
    Standard writeStandard() const {
        const auto at = [](int h, int mi, int s, int ms) { return local(2026, 3, 7, h, mi, s, ms); };
        Standard st;
        const QByteArray today = QByteArray("=== App Started at 2026-03-07T07:00:00.000 ===\n") +
                                 line(at(7, 59, 59, 999), "[Auth] before") + "  Error details: dropped\n" +
                                 line(at(8, 0, 0, 0), "[OTA] 开始") + "  Error details: kept\n" +
                                 line(at(9, 15, 30, 123), "[Dealer] micro", 456, "DEBUG") +
                                 "multi-line message\r\n";
        st.todayKept = line(at(8, 0, 0, 0), "[OTA] 开始") + "  Error details: kept\n" +
                       line(at(9, 15, 30, 123), "[Dealer] micro", 456, "DEBUG") + "multi-line message\r";
        write(QStringLiteral("2026-03-07.log"), today, at(9, 20, 0, 0));
        const QByteArray rotated = QByteArray("=== Log Rotated at 2026-03-07T09:20:00.000 (seq=1, previous file exceeded 10 MB) ===\n") +
                                   line(at(10, 29, 59, 999), "[LogReport] 上报") + "Stack trace:\n" +
                                   line(at(10, 30, 0, 0), "[LogReport] edge") +
                                   line(at(10, 30, 0, 0), "[LogReport] past by a microsecond", 1) +
                                   "  Error details: dropped\n" + line(at(10, 30, 0, 1), "[LogReport] past");
        st.rotatedKept = line(at(10, 29, 59, 999), "[LogReport] 上报") + "Stack trace:\n" +
                         line(at(10, 30, 0, 0), "[LogReport] edge").chopped(1);
        write(QStringLiteral("2026-03-07_1.log"), rotated, at(10, 50, 0, 0));
        write(QStringLiteral("2026-03-06.log"), line(local(2026, 3, 6, 23, 0), "[Auth] yesterday"),
              local(2026, 3, 6, 23, 59));
        st.notes = "free text\nwithout any stamp\n";
        write(QStringLiteral("notes.log"), st.notes, at(9, 0, 0, 0));
        write(QStringLiteral("old-notes.log"), "stale\n", at(7, 0, 0, 0));
        write(QStringLiteral("2026-03-07.txt"), line(at(9, 0, 0, 0), "not a log"), at(9, 0, 0, 0));
        write(QStringLiteral("archive/2026-03-07.log"), line(at(9, 0, 0, 0), "nested"), at(9, 0, 0, 0));
        return st;
    }

    Snapshot snapshot() const {
        Snapshot s;
        QDirIterator it(folder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            s.insert(info.filePath(), {info.isDir() ? -1 : info.size(),
                                       info.lastModified().toMSecsSinceEpoch()});
        }
        return s;
    }
    // Everything below the temporary folder.
    QStringList tempEntries() const {
        QStringList out;
        QDirIterator it(tempDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }

private:
    QTemporaryDir _root;
    std::shared_ptr<RootedPaths> _paths;
};

} // namespace logfixture
