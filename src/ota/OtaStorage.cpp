/*
 * Keeps firmware packages in one folder, with a JSON metadata file beside them keyed by file name.
 * listPackages joins the files with their metadata and sorts them by version, taken from the
 * metadata first and from the file name otherwise. targetPath only builds the name for a new file;
 * savePackageMeta has to get that final name, stamp included, or the listing finds no entry for
 * it. Metadata failures are logged and swallowed, while a folder that cannot be made or a file
 * that cannot be deleted throws.
 */
#include "ota/OtaStorage.h"
#include "core/ErrorText.h"

#include "cloud/PartFile.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "core/LeftoverSweep.h"
#include "core/Paths.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace {

std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

QString metaPath(const QString& dir) { return dir + QLatin1Char('/') + QLatin1String(OtaStorage::metaFileName); }

// The metadata as a JSON object; throws with the reason when it is not one.
Json readMetaObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw failure(QStringLiteral("无法读取 ") + path + QStringLiteral(": ") + file.errorString());
    Json meta = json::parse(file.readAll());
    if (!meta.is_object()) throw failure(QStringLiteral("pkg_meta.json 不是 JSON 对象"));
    return meta;
}

} // namespace

// Runs at the start of the operations that need the folder, so one removed while the program runs
// is made again. A plain file in its place makes mkpath fail and throws.
QString OtaStorage::ensureDirectory() {
    const QString dir = Paths::instance().applicationSupportDir() + QStringLiteral("/.zuv_ota");
    if (!QFileInfo(dir).isDir()) {
        if (!QDir().mkpath(dir)) throw failure(QStringLiteral("无法创建存储目录: ") + dir);
        SimpleLogger::info(QStringLiteral("[OtaStorage] 创建存储目录: ") + dir);
    }
    return dir;
}

QCoro::Task<QString> OtaStorage::storageDirectory() { co_return ensureDirectory(); }

QCoro::Task<QList<OtaLocalPackage>> OtaStorage::listPackages() {
    const QString dir = ensureDirectory();
    QDir folder(dir);
    if (!folder.isReadable()) throw failure(QStringLiteral("无法读取存储目录: ") + dir);
    // The order by name matters later: the stable sort keeps it among packages of equal version.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);

    // Metadata that cannot be read does not hide the packages: they are listed with empty metadata
    // fields, and their versions come from the file names.
    Json meta = Json::object();
    if (QFileInfo::exists(metaPath(dir))) {
        try {
            meta = readMetaObject(metaPath(dir));
        } catch (const std::exception& e) {
            SimpleLogger::warn(QStringLiteral("[OtaStorage] 读取 pkg_meta.json 失败: ") + errortext::what(e));
            meta = Json::object();
        }
    }

    QList<OtaLocalPackage> packages;
    for (const QFileInfo& info : entries) {
        const QString path = info.filePath();
        // The suffix test is case-sensitive. It also keeps the metadata file and unfinished
        // ".part" downloads out of the list.
        if (!info.isFile() || !(path.endsWith(QLatin1String(".img")) || path.endsWith(QLatin1String(".zip")))) continue;
        try {
            OtaLocalPackage p;
            p.path = path;
            p.fileName = info.fileName();
            p.size = info.size();
            p.modified = info.lastModified().toLocalTime();
            const std::string key = p.fileName.toStdString();
            if (meta.contains(key)) {
                const Json& entry = meta[key];
                if (!entry.is_object()) throw json::TypeError("元数据条目不是 JSON 对象");
                // These two values are not kept, but a member of the wrong type throws here, and
                // the package is then left out of the list with a warning.
                json::optString(entry, "description");
                json::optInt(entry, "update_time");
                p.fileMd5 = json::optString(entry, "file_md5").value_or(QString()).toLower();
                p.otapkgId = json::optString(entry, "otapkg_id").value_or(QString());
                p.pkgVersion = json::optString(entry, "pkg_version").value_or(QString()).trimmed();
            }
            packages.append(p);
        } catch (const std::exception& e) {
            SimpleLogger::warn(QStringLiteral("[OtaStorage] 读取文件信息失败: ") + path + QLatin1Char(' ') +
                               errortext::what(e));
        }
    }
    // The arguments are swapped to put the highest version first. A name without a readable
    // version compares as 0 and sinks to the end.
    std::stable_sort(packages.begin(), packages.end(), [](const OtaLocalPackage& a, const OtaLocalPackage& b) {
        return compareVersions(versionOf(b), versionOf(a)) < 0;
    });
    co_return packages;
}

QCoro::Task<void> OtaStorage::savePackageMeta(QString fileName, QString description, QString fileMd5,
                                              QString otapkgId, qint64 updateTime, QString pkgVersion) {
    try {
        const QString path = metaPath(ensureDirectory());
        // Existing metadata that cannot be parsed throws here, before anything is written, so the
        // old file stays as it is and the new entry is dropped.
        Json meta = QFileInfo::exists(path) ? readMetaObject(path) : Json::object();
        Json entry = Json::object();
        entry["otapkg_id"] = otapkgId.toStdString();
        entry["description"] = description.toStdString();
        entry["update_time"] = updateTime;
        entry["file_md5"] = fileMd5.toLower().toStdString();
        // A name cannot carry every cloud version ("1.3.0" reads as nothing, and the
        // name's time stamp as a date), so the version is kept beside the file.
        if (!pkgVersion.trimmed().isEmpty()) entry["pkg_version"] = pkgVersion.trimmed().toStdString();
        // An existing key keeps its place; a new one goes to the end.
        meta[fileName.toStdString()] = std::move(entry);
        // QSaveFile writes to a temporary file and replaces the old one only at commit, so a
        // failed write leaves the previous metadata whole.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly)) throw failure(QStringLiteral("无法写入 ") + path + QStringLiteral(": ") + out.errorString());
        const QByteArray text = json::dump(meta);
        if (out.write(text) != text.size() || !out.commit())
            throw failure(QStringLiteral("无法写入 ") + path + QStringLiteral(": ") + out.errorString());
        SimpleLogger::info(QStringLiteral("[OtaStorage] 成功保存包元数据: ") + fileName);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[OtaStorage] 保存包元数据失败: ") + errortext::what(e));
    }
    co_return;
}

// Splits at the last dot: "fw.v2.zip" becomes base "fw.v2" and extension ".zip", and the path ends
// in "fw.v2_<ms>.zip". A name without a dot gets ".img".
QCoro::Task<QString> OtaStorage::targetPath(QString name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) co_return co_await targetPath(name, QStringLiteral(".img"));
    co_return co_await targetPath(name.left(dot), name.mid(dot));
}

QCoro::Task<QString> OtaStorage::targetPath(QString base, QString extension) {
    // Nothing is created or reserved under the returned path. The millisecond stamp keeps repeated
    // downloads of one package apart, and versionOfName has to strip it again.
    const QString dir = ensureDirectory();
    const qint64 ms = Clock::instance().nowMicros() / 1000;
    co_return dir + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(ms) + extension;
}

// A file already gone counts as deleted. Its metadata entry stays, which the listing does not
// notice because it starts from the files.
QCoro::Task<void> OtaStorage::deletePackage(QString path) {
    ensureDirectory();
    if (!QFileInfo::exists(path)) co_return;
    if (!QFile::remove(path)) throw failure(QStringLiteral("删除失败: ") + path);
    SimpleLogger::info(QStringLiteral("[OtaStorage] 已删除: ") + path);
}

int OtaStorage::removeStalePartFiles(const QString& keep) {
    // <base>_<epoch ms><extension>.part, as targetPath and the download make it.
    static const QRegularExpression partName(QStringLiteral("^.+_\\d+\\.[^./\\\\]+") +
                                             QRegularExpression::escape(http::partSuffix) + QLatin1Char('$'));
    try {
        // The folder path is built here without ensureDirectory, so a sweep does not create the
        // folder.
        LeftoverSweep sweep{Paths::instance().applicationSupportDir() + QStringLiteral("/.zuv_ota"), partName, keep,
                            QStringLiteral("[OtaStorage]"), QStringLiteral("已删除未完成下载的临时文件: "),
                            QStringLiteral("未完成下载的临时文件删除失败: "),
                            QStringLiteral("清理未完成下载的临时文件失败: ")};
        return sweep.removeFiles();
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[OtaStorage] 清理未完成下载的临时文件失败: ") + errortext::what(e));
    }
    return 0;
}

// Deletes nothing, whatever the number of packages; it makes sure the folder exists and logs.
QCoro::Task<void> OtaStorage::cleanupOverLimit() {
    ensureDirectory();
    SimpleLogger::info(QStringLiteral("[OtaStorage] 已取消自动强制删除逻辑，后续走 UI 侧轻提示建议用户删除"));
    co_return;
}

QString OtaStorage::versionOf(const OtaLocalPackage& package) {
    if (!package.pkgVersion.trimmed().isEmpty()) return versionLabel(package.pkgVersion);
    return versionOfName(package.fileName);
}

// Gives the cloud's version as it was written, apart from trimming: "1.3.0" stays "1.3.0", where
// versionOf answers "V1.3.0". Without one it falls back to versionOf, which may be the unknown
// marker.
QString OtaStorage::flashVersionOf(const OtaLocalPackage& package) {
    const QString cloud = package.pkgVersion.trimmed();
    return cloud.isEmpty() ? versionOf(package) : cloud;
}

QString OtaStorage::versionLabel(const QString& cloudVersion) {
    const QString v = cloudVersion.trimmed().toUpper();
    return v.startsWith(QLatin1Char('V')) ? v : QLatin1Char('V') + v;
}

// The first rule that matches wins: a dotted version of four parts, then one fixed name prefix,
// then eight digits in a row, else the unknown marker.
QString OtaStorage::versionOfName(const QString& name) {
    static const QRegularExpression dotted(QStringLiteral("(V[0-9]+\\.[0-9]+\\.[0-9]+\\.[A-Z0-9]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression eightDigits(QStringLiteral("[0-9]{8}"));
    // The download's time stamp (targetPath's "_<epoch ms>") is no date of a release.
    static const QRegularExpression downloadStamp(QStringLiteral("_[0-9]{13}(?=\\.[^.]*$)"));
    if (const auto m = dotted.match(name); m.hasMatch()) return m.captured(1).toUpper();
    if (name.startsWith(QLatin1String("ota1_20260517"))) return QStringLiteral("V1.8.26052700.01AUEU");
    // Without this, "fw_1700000000000.zip" would read as "V17000000". Only a 13-digit stamp right
    // before the extension is removed, so eight digits elsewhere in the name still count.
    const QString undated = QString(name).remove(downloadStamp);
    if (const auto m = eightDigits.match(undated); m.hasMatch()) return QLatin1Char('V') + m.captured(0);
    return QStringLiteral("__ota_version_unknown__");
}

// Returns -1, 0 or 1. Parts are compared as numbers from the left, so "V1.10" is above "1.9",
// which a text comparison would reverse.
int OtaStorage::compareVersions(const QString& a, const QString& b) {
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    const auto parts = [](QString v) {
        v = v.trimmed();
        if (v.toUpper().startsWith(QLatin1Char('V'))) v.remove(0, 1);
        return v.split(QLatin1Char('.'));
    };
    // A part that is not all digits, or is too large for 64 bits, counts as 0. A last part such as
    // "01AUEU" therefore does not affect the order.
    const auto value = [](const QString& part) -> quint64 {
        if (!number.match(part).hasMatch()) return 0;
        bool ok = false;
        const quint64 n = part.toULongLong(&ok);
        return ok ? n : 0;
    };
    const QStringList pa = parts(a), pb = parts(b);
    // The shorter version is filled up with zeros, so "1.2" equals "1.2.0".
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const quint64 x = i < pa.size() ? value(pa[i]) : 0;
        const quint64 y = i < pb.size() ? value(pb[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// One store per provider scope, obtained under its key.
OtaStorage& otaStorage() { return ProviderScope::current().obtain<OtaStorage>(QStringLiteral("otaStorage")); }
