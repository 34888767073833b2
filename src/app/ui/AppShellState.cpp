#include "app/ui/AppShellState.h"

#include "cloud/AuthNotifier.h"
#include "cloud/ui/AppUpdateDialog.h"
#include "core/ui/AppDialog.h"
#include "core/ui/Notices.h"

#include <QTimer>
#include <QWidget>

AppShellState::AppShellState(QWidget* frame)
    : QObject(frame), _frame(frame), _updates(std::make_unique<AppUpdateScheduler>(*this)) {
    connect(_updates.get(), &AppUpdateScheduler::changed, this, &AppShellState::changed);
    _authSub = authProvider().listen([this](const AuthState& prev, const AuthState& next) {
        if (prev.status != AuthStatus::loggedIn && next.status == AuthStatus::loggedIn)
            QTimer::singleShot(0, this, &AppShellState::scheduleUpdateCheck);
    });
    // After the frame's first frame.
    QTimer::singleShot(0, this, &AppShellState::scheduleUpdateCheck);
}

AppShellState::~AppShellState() = default;

void AppShellState::setDialogShown(bool shown) {
    if (_dialogShown == shown) return;
    _dialogShown = shown;
    emit changed();
}

QCoro::Task<void> AppShellState::showUpdateDialog(AppUpdateInfo info) {
    if (!_frame) co_return;
    // On the window, so it covers the whole frame.
    auto* dialog = new AppUpdateDialog(std::move(info), _frame->window());
    emit updateDialogShown(dialog);
    co_await showAppDialog(dialog);
}

void AppShellState::showUpdateCheckNotice(QString text) {
    if (_frame) showPlainNotice(_frame, text, 320, 3000);
}
