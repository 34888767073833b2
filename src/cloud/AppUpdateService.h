#pragma once

#include "cloud/CancelToken.h"
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

class Clock;
class Paths;
class Preferences;

// A newer version of the tool offered by the dealer cloud.
struct AppUpdateInfo {
    QString latestVersion;
    QString currentVersion;
    QString downloadUrl;
    std::optional<QString> changelog;
    std::optional<QString> winFileName;
    std::optional<qint64> winFileSize;
    std::optional<QString> winFileMd5;
};

struct ParsedVersion {
    qint64 major = 0, minor = 0, patch = 0;
    auto operator<=>(const ParsedVersion&) const = default;
};

ParsedVersion parseVersion(const QString& text);
bool isNewerVersion(const QString& current, const QString& latest);
QString stripVersionPrefix(const QString& text);
// Whether a skip recorded at skippedAtMs (ms since the epoch) still keeps the
// automatic check quiet at nowMicros: less than 7 days ago, or in the future.
bool isSkipStillActive(std::optional<qint64> skippedAtMs, qint64 nowMicros);
// The installer's file name: the last path component of winFileName when it
// ends in ".exe", else "Dravenly_<version>.exe" with "/", "\", ":" and control
// characters of the version as "_".
QString installerFileName(const AppUpdateInfo& info);
// https, or http to a loopback host.
bool isAllowedDownloadUrl(const QString& url);
// The answer of the latest-version request as a JSON object; the JSON reader's
// error, or a runtime_error for another value.
Json readLatestAnswer(const QByteArray& body);
// Its "version", trimmed ("" without one); json::TypeError for another type.
QString latestVersionOf(const Json& answer);
// What the update dialog needs of it; none without a "download_path".
std::optional<AppUpdateInfo> updateInfoOf(const Json& answer, const QString& currentVersion);

// A failure whose message is a text for the dealer.
class AppUpdateError : public std::runtime_error {
public:
    explicit AppUpdateError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Checks the dealer cloud for a newer version of the tool, downloads and
// verifies its installer and starts it. One process-wide instance.
class AppUpdateService : public QObject {
    Q_OBJECT
public:
    // What the check needs of the dealer session.
    struct Session {
        bool hasUser = false;
        std::optional<QString> accessToken;
        QString baseUrl;  // dealerBaseUrl of the session's environment
        bool isTest = false;
    };
    struct Seams {
        std::function<Session()> session;
        std::function<QList<QPair<QString, QString>>(const QString& signedText, bool isTest)> sign;
        std::function<QString()> currentVersion;
        // Starts program detached; false with *error filled when it cannot.
        std::function<bool(const QString& program, const QStringList& args, QString* error)> startDetached;
        std::function<void(int code)> exitProgram;
        Preferences* preferences = nullptr; // default: Preferences::instance()
        Paths* paths = nullptr;             // default: Paths::instance()
        Clock* clock = nullptr;             // default: Clock::instance()
        int checkConnectMs = 5000;
        int checkReceiveMs = 5000;
        int downloadConnectMs = 15000;
        int downloadReceiveMs = 1800000;
        int exitDelayMs = 500;
    };

    explicit AppUpdateService(QObject* parent = nullptr);
    ~AppUpdateService() override;
    Seams& seams() { return _seams; }

    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate(bool ignoreSkip = false, bool rethrowErrors = false);
    // Checks started and not yet ended (a view may go away while its check runs on).
    int checksRunning() const { return _checksRunning; }

    using Progress = std::function<void(double progress, qint64 received, qint64 total, double speed)>;
    // The installer's path; throws AppUpdateError with a text for the dealer.
    QCoro::Task<QString> downloadInstaller(AppUpdateInfo info, Progress progress);
    void cancelDownload();
    static void deletePartialFile(const QString& path);
    void skipVersion(const QString& version);
    // Starts the installer and ends the program; returns (throwing) only when
    // the installer cannot be started.
    QCoro::Task<void> installAndExit(QString path);

    QString updateFolder() const;

    static constexpr const char* skippedVersionKey = "app_update_skipped_version";
    static constexpr const char* skippedAtKey = "app_update_skipped_at";

private:
    Preferences& prefs() const;
    Paths& paths() const;
    Clock& clock() const;

    Seams _seams;
    QNetworkAccessManager* _nam; // aborts what runs when the service goes
    std::shared_ptr<CancelToken> _cancel;
    int _checksRunning = 0;
    std::stop_source _stop; // ends the installer start's wait when the service goes
};

AppUpdateService& appUpdateService();
