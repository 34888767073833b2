#pragma once

#include <QDateTime>
#include <QString>

class Translator;

// One package file of the local store.
struct OtaLocalPackage {
    QString fileName; // last segment of path
    QString path;
    qint64 size = 0;
    QDateTime modified; // local time
    QString fileMd5;    // the cloud's MD5 kept at download time, lower case; "" without metadata
    QString otapkgId;   // "" without metadata
    QString pkgVersion; // the version the cloud gave at download time; "" without

    // "KT-V-Q07E" and the like, or "__ota_model_generic__".
    QString modelLabel() const;
    // "[" + model label + "] " + version label.
    QString displayLabel() const;
    QString sizeText() const;
};

// The label with its language-neutral codes replaced by the translator's words.
QString localizeOtaLabel(const QString& label, const Translator& translator);
