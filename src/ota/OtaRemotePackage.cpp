/*
 * Turns a cloud list entry's package object into a plain value and derives the texts shown for it.
 * fromJson fills the fields and then has fileNameOf build the name from the URL and version it has
 * just read. The text methods work on the fields alone, except that the localizedChangeLog without
 * an argument takes the current locale from localeProvider().
 */
#include "ota/OtaRemotePackage.h"

#include <QUrl>

OtaRemotePackage OtaRemotePackage::fromJson(const Json& o) {
    OtaRemotePackage p;
    // A missing member is no error: texts become empty and numbers 0.
    p.pkgVersion = json::optString(o, "pkg_version").value_or(QString());
    p.pkgUrl = json::optString(o, "pkg_url").value_or(QString());
    p.pkgSize = json::optInt(o, "pkg_size").value_or(0);
    p.otamodelId = json::optString(o, "otamodel_id").value_or(QString());
    p.pkgMd5 = json::optString(o, "pkg_md5").value_or(QString());
    p.otapkgId = json::optString(o, "otapkg_id").value_or(QString());
    p.updateTime = json::optInt(o, "update_time").value_or(0);
    p.fileName = fileNameOf(p.pkgUrl, p.pkgVersion);
    return p;
}

QString OtaRemotePackage::fileNameOf(const QString& pkgUrl, const QString& pkgVersion) {
    // Parsed as a URL, so a signed link's query never reaches the name; the
    // segment is split while still encoded, so "%2F" cannot make a folder.
    const QString path = QUrl(pkgUrl, QUrl::TolerantMode).path(QUrl::FullyEncoded);
    // "/fw/a%20b.zip" gives "a b.zip"; "/fw/" leaves an empty segment and falls through to the
    // version name.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (!pkgUrl.isEmpty() && slash >= 0) {
        const QString segment = QUrl::fromPercentEncoding(path.mid(slash + 1).toUtf8());
        if (!segment.isEmpty()) return segment;
    }
    return QStringLiteral("update_") + pkgVersion + QStringLiteral(".zip");
}

QString OtaRemotePackage::sizeText() const {
    if (pkgSize < 1) return {};
    // 1048576 bytes read "1.0 MB", one byte less still "1024.0 KB", and 512 bytes "0.5 KB".
    if (pkgSize > 1048575) return QString::number(double(pkgSize) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(pkgSize) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString OtaRemotePackage::changeLogEntry(const QString& tag) const {
    for (const auto& [k, v] : changeLog) {
        if (k == tag) return v;
    }
    return {};
}

QString OtaRemotePackage::localizedChangeLog(const AppLocale& locale) const {
    // An empty exact entry counts as missing. Then the first non-empty text whose tag starts with
    // the language wins, in the cloud's order, so "zh_TW" can be served by "zh_CN"; en_US is the
    // last resort.
    if (QString exact = changeLogEntry(locale.language + QLatin1Char('_') + locale.country); !exact.isEmpty()) return exact;
    const QString language = locale.language.toLower();
    for (const auto& [k, v] : changeLog) {
        if (k.toLower().startsWith(language) && !v.isEmpty()) return v;
    }
    return changeLogEntry(QStringLiteral("en_US"));
}

QString OtaRemotePackage::localizedChangeLog() const { return localizedChangeLog(localeProvider().state()); }

QString OtaRemotePackage::versionText() const {
    if (pkgVersion.startsWith(QLatin1Char('v')) || pkgVersion.startsWith(QLatin1Char('V'))) return pkgVersion;
    return QLatin1Char('V') + pkgVersion;
}
