#pragma once

#include "cloud/AppUpdateService.h"
#include "core/StateNotifier.h"

#include <QDialog>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

enum class UpdateStage { available, downloading, downloaded, error };
QString updateStageText(UpdateStage stage); // "_UpdateStage.available"

// "45% 1.2 MB / 3.4 MB" (1 MB = 1048576 bytes).
QString updateProgressText(double progress, qint64 received, qint64 total);
// "1.0 MB/s" from 1048576 B/s up, else "1024 KB/s".
QString updateSpeedText(double bytesPerSecond);

// Offers one newer version and carries the dealer through skip, download with
// progress and speed, cancel or retry, and the installer start.
class AppUpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppUpdateDialog(AppUpdateInfo info, QWidget* parent = nullptr);
    ~AppUpdateDialog() override;

    UpdateStage stage() const { return _stage; }
    const std::optional<QString>& errorText() const { return _error; }
    const std::optional<QString>& downloadedPath() const { return _path; }
    QString titleText() const;
    QString progressRowText() const;
    QString speedRowText() const;
    bool closable() const { return _stage == UpdateStage::available || _stage == UpdateStage::error; }

    // The buttons' actions.
    void skip();
    void startDownload();
    void cancelDownload();
    void install();

public slots:
    void reject() override; // only in the stages that allow closing

signals:
    void stageChanged(UpdateStage stage);

private:
    QCoro::Task<void> runDownload();
    QCoro::Task<void> runInstall();
    void setStage(UpdateStage stage);
    void rebuild();
    void updateProgressWidgets();

    AppUpdateInfo _info;
    UpdateStage _stage = UpdateStage::available;
    double _progress = 0;
    qint64 _received = 0;
    qint64 _total = 0;
    double _speed = 0;
    std::optional<QString> _path;
    std::optional<QString> _error;
    bool _cancelled = false;

    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _rowLeft = nullptr;
    QLabel* _rowRight = nullptr;
    Subscription _translatorSub;
};
