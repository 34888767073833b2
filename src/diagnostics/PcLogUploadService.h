#pragma once

#include "diagnostics/PcLogOptions.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

class AuthService;
class Paths;
class QNetworkAccessManager;

// Owns the background uploads of the tool's own logs for issue reports: each
// run collects the log files of the fault window, trims and packs them in a
// private folder of its own, uploads the archive and reports every stage to
// the report's task. Nobody awaits a run; it outlives the page that started
// it, writes every outcome to the log only and leaves nothing behind.
class PcLogUploadService : public QObject {
    Q_OBJECT
public:
    explicit PcLogUploadService(QObject* parent = nullptr);
    ~PcLogUploadService() override;

    void setOptions(PcLogOptions options) { _options = std::move(options); }
    const PcLogOptions& options() const { return _options; }
    // The session whose proxy, headers and query the runs use; authService() when null.
    void setAuthService(AuthService* auth) { _auth = auth; }

    // Removes the working folders that runs of an earlier start left in the
    // user's temporary folder (the tool closed while packing or uploading):
    // only "dravenly_pclogs_" folders holding nothing but a run's own files,
    // never through a link. Call at start, before any run. How many went.
    static int removeLeftoverFolders(const Paths& paths);

    // Starts a run and returns its number at once.
    quint64 start(QDateTime faultDateTime, int beforeHours, QString taskId, QString region);
    int runningCount() const { return _running; }

signals:
    // A run has ended, whatever its outcome, and its folder is gone.
    void runFinished(quint64 run);

private:
    QCoro::Task<void> run(quint64 id, QDateTime faultDateTime, int beforeHours, QString taskId, QString region);

    PcLogOptions _options;
    AuthService* _auth = nullptr;
    QNetworkAccessManager* _nam;
    quint64 _lastRun = 0;
    int _running = 0;
};

// The process-wide service (one per provider scope).
PcLogUploadService& pcLogUploadService();

// Starts the upload of the tool's own logs for an issue report and returns at once.
void uploadPcLogsInBackground(QDateTime faultDateTime, int beforeHours, QString taskId, QString region);
