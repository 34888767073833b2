#pragma once

#include "cloud/AppUpdateService.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

enum class UpdateStage { available, downloading, downloaded, error };
QString updateStageText(UpdateStage stage); // "_UpdateStage.available"

// "45% 1.2 MB / 3.4 MB" (1 MB = 1048576 bytes).
QString updateProgressText(double progress, qint64 received, qint64 total);
// "1.0 MB/s" from 1048576 B/s up, else "1024 KB/s".
QString updateSpeedText(double bytesPerSecond);

// The update dialog's stages and steps for one offered version: skip,
// download with progress and speed, cancel or retry, and the installer
// start. The dialog shows it and forwards its buttons; it lives as long as
// the dialog. It belongs to the dealer's session: when that ends, a running
// download is cancelled, none starts any more and the dialog is asked to close.
class AppUpdateDialogState : public QObject {
    Q_OBJECT
public:
    explicit AppUpdateDialogState(AppUpdateInfo info, QObject* parent = nullptr);
    ~AppUpdateDialogState() override;

    const AppUpdateInfo& info() const { return _info; }
    UpdateStage stage() const { return _stage; }
    double progress() const { return _progress; }
    const std::optional<QString>& errorText() const { return _error; }
    const std::optional<QString>& downloadedPath() const { return _path; }
    QString progressRowText() const { return updateProgressText(_progress, _received, _total); }
    QString speedRowText() const { return updateSpeedText(_speed); }
    // The dialog may be closed only while nothing runs.
    bool closable() const { return _stage == UpdateStage::available || _stage == UpdateStage::error; }

    void skip();
    void startDownload();
    void cancelDownload();
    void install();

signals:
    void stageChanged(UpdateStage stage);
    void progressChanged();
    // The dialog should close: after a skip, or when the installer start returned.
    void closeRequested();

private:
    QCoro::Task<void> runDownload();
    QCoro::Task<void> runInstall();
    void setStage(UpdateStage stage);
    void endWithSession();

    AppUpdateInfo _info;
    UpdateStage _stage = UpdateStage::available;
    double _progress = 0;
    qint64 _received = 0;
    qint64 _total = 0;
    double _speed = 0;
    std::optional<QString> _path;
    std::optional<QString> _error;
    bool _cancelled = false;
    bool _sessionEnded = false;
    Subscription _authSub;
};
