#pragma once

#include "ota/OtaRemotePackage.h"

#include <QList>
#include <QString>
#include <optional>

enum class OtaDownloadStatus { idle, checking, downloading, done, failed };

// What the package manager is doing; replaced as a whole on every change.
struct OtaManagerState {
    OtaDownloadStatus status = OtaDownloadStatus::idle;
    double progress = 0;
    std::optional<QString> message = {}; // a message code
    std::optional<QString> error = {};   // an error code
    OtaRemotePackagePtr latestPackage;
    QList<OtaRemotePackagePtr> remotePackages; // in the cloud's order
    OtaRemotePackagePtr downloadingPackage;

    struct Changes {
        std::optional<OtaDownloadStatus> status = {};
        std::optional<double> progress = {};
        std::optional<QString> message = {};
        std::optional<QString> error = {};
        std::optional<OtaRemotePackagePtr> latestPackage = {};
        std::optional<QList<OtaRemotePackagePtr>> remotePackages = {};
        std::optional<OtaRemotePackagePtr> downloadingPackage = {};
        // Each empties its field and wins over a value given for it.
        bool clearMessage = false;
        bool clearError = false;
        bool clearDownloading = false;
    };
    OtaManagerState copyWith(const Changes& c) const;
};
