#pragma once

#include "core/Json.h"
#include "core/Locale.h"

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

// One firmware package of the cloud list. Shared as a const pointer: the page
// tells the latest package from the others by identity.
struct OtaRemotePackage {
    QString pkgVersion;
    QString pkgUrl;
    qint64 pkgSize = 0;
    QList<QPair<QString, QString>> changeLog; // language tag -> text, in the cloud's order
    QString fileName;
    QString otamodelId;
    QString pkgMd5;
    QString otapkgId;
    qint64 updateTime = 0; // seconds since the epoch; 0 when the cloud gave none

    // From a list entry's "ota_pkg" object, without change log. json::TypeError
    // when a member has another type than expected.
    static OtaRemotePackage fromJson(const Json& otaPkg);
    // From the path of pkg_url alone (never its query), decoded; "update_<version>.zip" without one.
    static QString fileNameOf(const QString& pkgUrl, const QString& pkgVersion);

    QString sizeText() const; // "" below 1 byte
    QString localizedChangeLog(const AppLocale& locale) const;
    QString localizedChangeLog() const; // for the locale of localeProvider()
    QString changeLogEntry(const QString& tag) const;
    // pkgVersion with "V" in front unless it starts with "v" or "V".
    QString versionText() const;
};

using OtaRemotePackagePtr = std::shared_ptr<const OtaRemotePackage>;
