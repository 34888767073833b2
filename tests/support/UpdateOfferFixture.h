#pragma once
// The update dialog's tests: the application fixture with the update folder
// in a temporary directory and one version offered by the simulated cloud.

#include "AppTestFixture.h"
#include "cloud/AppUpdateService.h"
#include "core/Crypto.h"
#include "core/Paths.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

struct UpdateOfferFixture {
    QTemporaryDir dir;
    std::shared_ptr<RootedPaths> paths = std::make_shared<RootedPaths>(dir.path());
    std::unique_ptr<AppTestFixture> app = std::make_unique<AppTestFixture>(); // goes first, with its services

    UpdateOfferFixture() {
        appUpdateService().seams().paths = paths.get();
        appUpdateService().seams().preferences = app->prefs.get();
    }
    ~UpdateOfferFixture() { app->cloud->releaseHeld(); }

    // Offers 1.3.0 with installer as its download.
    AppUpdateInfo offer(const QByteArray& installer, const QString& changelog = QString()) {
        app->updates().offer("1.3.0", installer, changelog);
        AppUpdateInfo info;
        info.latestVersion = "1.3.0";
        info.currentVersion = "v1.2.0";
        info.downloadUrl = app->updates().installerUrl() + "?platform=windows";
        if (!changelog.isEmpty()) info.changelog = changelog;
        info.winFileSize = installer.size();
        info.winFileMd5 = crypto::md5Hex(installer);
        return info;
    }
    QStringList updateFiles() const {
        return QDir(appUpdateService().updateFolder()).entryList(QDir::Files | QDir::Hidden);
    }
};
