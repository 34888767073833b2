#pragma once

#include "cloud/CancelToken.h"
#include "cloud/HttpClient.h"
#include "ota/OtaRemotePackage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

// The download ended because the technician cancelled it. Known by its type,
// never by its text: Qt's own time-outs and aborts also read "canceled".
class OtaDownloadCancelled : public std::runtime_error {
public:
    OtaDownloadCancelled() : std::runtime_error("Download cancelled") {}
};

// The transfer failed; the text is "Download failed: " + the description.
class OtaDownloadFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cloud's package list could not be had (no answer, an error status, a
// page that is no list, a business error, members of the wrong type); the
// text is the reason. An empty list from a cloud that answered is no failure.
class OtaCheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cloud file is neither a ".zip" nor an ".img": the store would never
// list it, so it is not downloaded. The text is the file name.
class OtaUnsupportedFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes on disk are not what the cloud announced.
class OtaVerifyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cloud's package list and the download of one package into the store.
class OtaDownloadService : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction, qint64 received, qint64 total)>;

    explicit OtaDownloadService(QObject* parent = nullptr);
    ~OtaDownloadService() override;

    // Throws OtaCheckFailed when the list could not be had.
    QCoro::Task<QList<OtaRemotePackage>> checkLatestList();
    // The stored file's path once its bytes match what the cloud announced.
    // Throws OtaDownloadCancelled, OtaDownloadFailed, or passes other failures on.
    QCoro::Task<QString> download(OtaRemotePackage package, Progress onProgress);
    void cancel();

    QString describeDownloadError(const HttpError& error, const QString& url) const;
    static void deleteQuietly(const QString& path);

    // The request for package: its URL and whether it carries the bearer token.
    struct Target {
        QUrl url;
        bool bearer = false;
    };
    Target requestTarget(const OtaRemotePackage& package) const;
    // <model>_<version>_<file stem> and the extension of the cloud file name
    // (lower case, ".img" without one), each stripped to [A-Za-z0-9._-].
    static QPair<QString, QString> targetName(const OtaRemotePackage& package);
    // The store lists the stored file: its extension is ".zip" or ".img".
    static bool storable(const OtaRemotePackage& package);

    // Time limits: to connect, and the longest silence while receiving.
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{1800000};

private:
    QNetworkAccessManager _nam;
    std::shared_ptr<CancelToken> _token; // of the running download
};

OtaDownloadService& otaDownloadService();
