/*
 * Runs one update offer through download and installer start, and publishes changes of stage and
 * progress as signals. Both steps are coroutines that may outlast the object, so they hold a
 * QPointer to it and test it after the wait. The _cancelled flag makes the late outcome of a
 * download be ignored, and _sessionEnded stops new steps once the login is over.
 */
#include "cloud/AppUpdateDialogState.h"

#include "core/ErrorText.h"
#include "cloud/AuthNotifier.h"
#include "core/GuardedTask.h"
#include "core/SimpleLogger.h"

#include <QPointer>

namespace {
constexpr double kMB = 1048576.0;
} // namespace

QString updateStageText(UpdateStage stage) {
    // Indexed by the enum's value, so the order must match UpdateStage.
    static const char* names[] = {"available", "downloading", "downloaded", "error"};
    return QStringLiteral("_UpdateStage.") + QLatin1String(names[int(stage)]);
}

QString updateProgressText(double progress, qint64 received, qint64 total) {
    // For example 0.456, 1572864 and 3145728 give "46% 1.5 MB / 3.0 MB"; the percentage comes from
    // progress alone, not from the two sizes.
    return QStringLiteral("%1% %2 MB / %3 MB")
        .arg(qRound(progress * 100))
        .arg(double(received) / kMB, 0, 'f', 1)
        .arg(double(total) / kMB, 0, 'f', 1);
}

QString updateSpeedText(double bytesPerSecond) {
    if (bytesPerSecond >= kMB) return QStringLiteral("%1 MB/s").arg(bytesPerSecond / kMB, 0, 'f', 1);
    return QStringLiteral("%1 KB/s").arg(qRound64(bytesPerSecond / 1024.0));
}

AppUpdateDialogState::AppUpdateDialogState(AppUpdateInfo info, QObject* parent)
    : QObject(parent), _info(std::move(info)) {
    _authSub = authProvider().listen([this](const AuthState& prev, const AuthState& next) {
        if (prev.status == AuthStatus::loggedIn && next.status != AuthStatus::loggedIn) endWithSession();
    });
}

AppUpdateDialogState::~AppUpdateDialogState() {
    // A dialog torn down mid-download leaves no download behind.
    if (_stage == UpdateStage::downloading && !_cancelled) appUpdateService().cancelDownload();
}

void AppUpdateDialogState::endWithSession() {
    if (_sessionEnded) return;
    _sessionEnded = true;
    SimpleLogger::info(QStringLiteral("[AppUpdate] 登录已结束，关闭更新对话框"));
    if (_stage == UpdateStage::downloading) {
        // The stage stays at downloading here; this flag tells the destructor that the cancel was
        // already sent, and runDownload() to drop the outcome.
        _cancelled = true;
        appUpdateService().cancelDownload();
    }
    emit closeRequested();
}

void AppUpdateDialogState::setStage(UpdateStage stage) {
    _stage = stage;
    emit stageChanged(stage);
}

void AppUpdateDialogState::skip() {
    appUpdateService().skipVersion(_info.latestVersion);
    emit closeRequested();
}

void AppUpdateDialogState::startDownload() {
    if (_sessionEnded) return;
    startGuarded(QStringLiteral("AppUpdateDialogState::runDownload"), runDownload());
}

QCoro::Task<void> AppUpdateDialogState::runDownload() {
    QPointer<AppUpdateDialogState> self(this);
    _progress = 0;
    _received = 0;
    // The offered size serves until the first progress report brings one; it is 0 when the offer
    // has none.
    _total = _info.winFileSize.value_or(0);
    _speed = 0;
    _cancelled = false;
    _error.reset();
    setStage(UpdateStage::downloading);
    auto onProgress = [self](double p, qint64 received, qint64 total, double speed) {
        if (!self) return;
        self->_progress = p;
        self->_received = received;
        self->_total = total;
        self->_speed = speed;
        emit self->progressChanged();
    };
    try {
        const QString path = co_await appUpdateService().downloadInstaller(_info, onProgress);
        // self is tested first: _cancelled is a member and must not be read once the object is
        // gone.
        if (!self || _cancelled) co_return;
        _path = path;
        setStage(UpdateStage::downloaded);
    } catch (const std::exception& e) {
        if (!self || _cancelled) co_return;
        _error = errortext::withoutPrefix(e);
        setStage(UpdateStage::error);
    }
}

void AppUpdateDialogState::cancelDownload() {
    // Set before the service is called, so that runDownload() drops the outcome even if it resumes
    // during that call.
    _cancelled = true;
    appUpdateService().cancelDownload();
    setStage(UpdateStage::available);
}

void AppUpdateDialogState::install() {
    if (_sessionEnded) return;
    startGuarded(QStringLiteral("AppUpdateDialogState::runInstall"), runInstall());
}

QCoro::Task<void> AppUpdateDialogState::runInstall() {
    if (!_path) co_return;
    QPointer<AppUpdateDialogState> self(this);
    try {
        co_await appUpdateService().installAndExit(*_path);
        if (self) emit closeRequested();
    } catch (const std::exception& e) {
        if (!self) co_return;
        _error = errortext::withoutPrefix(e);
        // A failed start lands in the same stage as a failed download, which makes the dialog
        // closable again.
        setStage(UpdateStage::error);
    }
}
