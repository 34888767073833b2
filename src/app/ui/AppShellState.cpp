#include "app/ui/AppShellState.h"

#include "cloud/AuthNotifier.h"
#include "cloud/ui/AppUpdateDialog.h"
#include "core/StartupFrames.h"
#include "core/ui/AppDialog.h"
#include "core/ui/Notices.h"
#include "vehicle/VehicleAuthFlow.h"
#include "vehicle/ui/VehicleAuthDialogs.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

AppShellState::AppShellState(QWidget* frame)
    : QObject(frame), _frame(frame), _updates(std::make_unique<AppUpdateScheduler>(*this)) {
    connect(_updates.get(), &AppUpdateScheduler::changed, this, &AppShellState::changed);
    _authDialogs = new VehicleAuthDialogs(frame, this);
    _authFlow = new VehicleAuthFlow(*_authDialogs, {[this](bool shown) { setDialogShown(shown); }}, this);
    _authSub = authProvider().listen([this](const AuthState& prev, const AuthState& next) {
        if (prev.status == AuthStatus::loggedIn || next.status != AuthStatus::loggedIn) return;
        // A login settled before the frame's first-frame work (the root's
        // restore) is checked after that work, which looks for a vehicle first.
        if (!_firstFrameDone) {
            _loginBeforeFirstFrame = true;
            return;
        }
        QTimer::singleShot(0, this, &AppShellState::scheduleUpdateCheck);
    });
    _authFlow->listen();
    frame->installEventFilter(this);
}

bool AppShellState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _frame && event->type() == QEvent::Paint && !_firstFramePainted) {
        _firstFramePainted = true;
        _frame->removeEventFilter(this);
        // After the frame's first frame, and after the root's, which sets the
        // login state from the restored session when the start-up's frames
        // are drawn.
        QTimer::singleShot(0, this, [this] { _firstFrameWait = afterStartupFrames([this] { runFirstFrameWork(); }); });
    }
    return QObject::eventFilter(watched, event);
}

void AppShellState::runFirstFrameWork() {
    _firstFrameDone = true;
    // A vehicle plugged in already comes first, so that its authentication
    // holds the automatic check back.
    _authFlow->checkAndConnect();
    scheduleUpdateCheck();
    if (_loginBeforeFirstFrame) QTimer::singleShot(0, this, &AppShellState::scheduleUpdateCheck);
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
