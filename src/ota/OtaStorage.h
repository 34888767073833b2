#pragma once

#include "ota/OtaLocalPackage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The folder of firmware packages on this PC and its "pkg_meta.json", which
// ties a downloaded file to the cloud package it came from.
class OtaStorage {
public:
    static constexpr int softLimit = 3; // only the download confirmation warns about it

    // <application support>/.zuv_ota, created when missing; throws when it cannot be.
    QCoro::Task<QString> storageDirectory();
    // Newest version label first; throws when the folder cannot be created or listed.
    QCoro::Task<QList<OtaLocalPackage>> listPackages();
    // Never fails to its caller: a failure is a warning and leaves the file as it was.
    // pkgVersion, the cloud's version text, is what versionOf reads back for the file.
    QCoro::Task<void> savePackageMeta(QString fileName, QString description, QString fileMd5, QString otapkgId,
                                      qint64 updateTime, QString pkgVersion = {});
    // <folder>/<base>_<epoch ms><ext>; base and ext split at the last "." of name, ".img" without one.
    QCoro::Task<QString> targetPath(QString name);
    // <folder>/<base>_<epoch ms><extension>: the extension given apart from the base.
    QCoro::Task<QString> targetPath(QString base, QString extension);
    // Throws when an existing file cannot be removed; a missing one is no error.
    QCoro::Task<void> deletePackage(QString path);
    QCoro::Task<void> cleanupOverLimit();
    // Removes the ".part" files of downloads that ended without tidying up
    // (the tool was killed), all but keep, the running download's own. Only
    // regular files named as a download names them; never follows a link,
    // never creates the folder, never throws. Returns how many went.
    int removeStalePartFiles(const QString& keep = {});

    // The cloud's version kept at download time ("V" put in front, upper case),
    // else the label the file name gives.
    static QString versionOf(const OtaLocalPackage& package);
    static QString versionOfName(const QString& fileName);
    static QString versionLabel(const QString& cloudVersion);
    // What a flash of the package reports as its version: the cloud's own text
    // when the store kept it, else the label.
    static QString flashVersionOf(const OtaLocalPackage& package);
    static int compareVersions(const QString& a, const QString& b);

    static constexpr const char* metaFileName = "pkg_meta.json";

private:
    QString ensureDirectory();
};

OtaStorage& otaStorage();
