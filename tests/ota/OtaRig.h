#pragma once
// The firmware tests' set-up: the shared test instances, a store folder in a
// temporary tree, and (OtaCloudRig) the simulated cloud with its firmware
// files and a logged-in dealer whose token is known.

#include "AppTestFixture.h"
#include "CloudFixture.h"
#include "InstanceOverride.h"
#include "SimFirmware.h"
#include "core/Paths.h"
#include "ota/OtaLocalPackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct OtaStoreRig : TestInstances {
    QTemporaryDir dir;
    InstanceOverride<Paths> paths{std::make_shared<RootedPaths>(dir.path())};
    QString store() const { return dir.path() + QStringLiteral("/support/.zuv_ota"); }
    QString inStore(const QString& name) const { return store() + QLatin1Char('/') + name; }
    QString meta() const { return inStore(QStringLiteral("pkg_meta.json")); }
    void put(const QString& name, const QByteArray& bytes = "x") {
        QDir().mkpath(store());
        writeFile(inStore(name), bytes);
    }
    // Every regular file in the store, sorted.
    QStringList storeFiles() const { return QDir(store()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

// Every log line of the cloud rigs of this test program, for the scan for the token.
inline QStringList& allRigLogLines() {
    static QStringList lines;
    return lines;
}

struct OtaCloudRig : OtaStoreRig {
    CloudFixture fixture;
    SimCloud& cloud = fixture.cloud;
    SimFirmware& firmware = SimFirmware::of(fixture.cloud);
    static constexpr const char* token = "at-known-secret-7f3a9c";

    OtaCloudRig() {
        fixture.cloud.acceptTokens({QString::fromLatin1(token), QStringLiteral("rt-known-secret-51d2")});
        if (!fixture.loginAs(DealerEnvType::prod, QByteArray(), QString::fromLatin1(token),
                             QStringLiteral("rt-known-secret-51d2")))
            qFatal("login failed");
    }
    ~OtaCloudRig() { allRigLogLines() += capture.lines(); }
    void setList(const QList<QByteArray>& entries) { cloud.setOtaPackages("[" + entries.join(',') + "]"); }
};

// The scan that ends each cloud test program: lines were written, none holds the token.
inline bool logsHoldNoToken() {
    const QStringList& lines = allRigLogLines();
    if (lines.isEmpty()) return false;
    for (const QString& line : lines) {
        if (line.contains(QLatin1String(OtaCloudRig::token))) return false;
    }
    return true;
}
