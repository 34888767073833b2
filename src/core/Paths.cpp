#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {
std::shared_ptr<Paths>& replacement() {
    static std::shared_ptr<Paths> paths;
    return paths;
}

Paths& realPaths() {
    static Paths paths;
    return paths;
}
} // namespace

QString Paths::applicationSupportDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Paths::documentsDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString Paths::tempDir() const { return QDir::tempPath(); }

QString Paths::executableDir() const { return QCoreApplication::applicationDirPath(); }

Paths& Paths::instance() {
    auto& paths = replacement();
    return paths ? *paths : realPaths();
}

void Paths::setInstance(std::shared_ptr<Paths> paths) { replacement() = std::move(paths); }

RootedPaths::RootedPaths(QString root) : _root(std::move(root)) {}

QString RootedPaths::applicationSupportDir() const { return _root + QStringLiteral("/support"); }
QString RootedPaths::documentsDir() const { return _root + QStringLiteral("/documents"); }
QString RootedPaths::tempDir() const { return _root + QStringLiteral("/tmp"); }
QString RootedPaths::executableDir() const { return _root + QStringLiteral("/bin"); }
