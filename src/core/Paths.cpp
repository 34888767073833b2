/*
 * Names the folders the program works in, either from the platform's standard locations or below
 * one given root. Most calls only compute a path and create nothing; the temporary folder is the
 * exception, as it passes through privateFolder(), which creates and checks it on each call and
 * throws when it does not qualify.
 */
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString Paths::applicationSupportDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Paths::documentsDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Below the per-user cache rather than the shared system folder, whose names
// any local account can plant (and not the runtime folder, a RAM disk too
// small for firmware images).
QString Paths::tempDir() const {
    return privateFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp"));
}

QString Paths::executableDir() const { return QCoreApplication::applicationDirPath(); }

// Returns the cleaned path once the folder exists and has passed the checks. Missing parents are
// created with ordinary rights; only the last folder is made private.
QString Paths::privateFolder(const QString& path) {
    // Also drops a trailing slash, with which lstat would follow a link and not report the link
    // itself.
    const QString clean = QDir::cleanPath(path);
    // Always throws, so each check below may rely on the ones before it having passed.
    const auto refuse = [&clean](const QString& why) {
        throw std::runtime_error(("temporary folder " + clean + " refused: " + why).toStdString());
    };
    if (clean.isEmpty() || !QDir::isAbsolutePath(clean)) refuse(QStringLiteral("not an absolute path"));
    const QString parent = QFileInfo(clean).path();
    if (!QDir().mkpath(parent)) refuse(QStringLiteral("cannot create ") + parent);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(clean);
    // Created with 0700 from the start, so there is no moment with wider rights. An existing entry
    // is no error here; the checks below decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    // lstat: a link in its place is refused, never followed.
    if (::lstat(native.constData(), &st) != 0) refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode)) refuse(QStringLiteral("a symbolic link"));
    if (!S_ISDIR(st.st_mode)) refuse(QStringLiteral("not a folder"));
    if (st.st_uid != ::geteuid()) refuse(QStringLiteral("owned by another user"));
    // Looks at the special bits as well as the permissions: an existing folder with 0755 is
    // narrowed to 0700, and one that already has exactly 0700 is left untouched. It comes after
    // the owner check, so only the user's own folder is changed.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        refuse(QString::fromLocal8Bit(std::strerror(errno)));
#else
    // The per-user profile folders carry the user's own access list.
    const QFileInfo info(clean);
    // Tested before mkpath(), which would accept a link to an existing folder as already made.
    if (info.isSymLink() || info.isJunction()) refuse(QStringLiteral("a link"));
    if (!QDir().mkpath(clean)) refuse(QStringLiteral("cannot create it"));
#endif
    return clean;
}

std::shared_ptr<Paths> Paths::makeDefaultInstance() { return std::make_shared<Paths>(); }

RootedPaths::RootedPaths(QString root) : _root(std::move(root)) {}

QString RootedPaths::applicationSupportDir() const { return _root + QStringLiteral("/support"); }
QString RootedPaths::documentsDir() const { return _root + QStringLiteral("/documents"); }
// The root must be an absolute path, or privateFolder() throws; the other folders are plain text
// joins that accept any root.
QString RootedPaths::tempDir() const { return privateFolder(_root + QStringLiteral("/tmp")); }
QString RootedPaths::executableDir() const { return _root + QStringLiteral("/bin"); }
