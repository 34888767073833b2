#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString Paths::applicationSupportDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Paths::documentsDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString Paths::tempDir() const { return QDir::tempPath(); }

QString Paths::executableDir() const { return QCoreApplication::applicationDirPath(); }

std::shared_ptr<Paths> Paths::makeDefaultInstance() { return std::make_shared<Paths>(); }

RootedPaths::RootedPaths(QString root) : _root(std::move(root)) {}

QString RootedPaths::applicationSupportDir() const { return _root + QStringLiteral("/support"); }
QString RootedPaths::documentsDir() const { return _root + QStringLiteral("/documents"); }
QString RootedPaths::tempDir() const { return _root + QStringLiteral("/tmp"); }
QString RootedPaths::executableDir() const { return _root + QStringLiteral("/bin"); }
