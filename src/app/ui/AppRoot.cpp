#include "app/ui/AppRoot.h"

#include "app/Router.h"
#include "app/ui/AppView.h"
#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "cloud/TokenHeartbeat.h"
#include "core/StartupFrames.h"

#include <QTimer>

namespace {
// Before the view: what its first pages make already waits for their frames.
std::unique_ptr<AppView> makeView() {
    startupFramesPendingProvider().set(true);
    return std::make_unique<AppView>();
}
} // namespace

AppRoot::AppRoot(QObject* parent)
    : QObject(parent), _heartbeat(std::make_unique<TokenHeartbeat>()), _view(makeView()) {
    connect(_view.get(), &AppView::locationPainted, this, [this](const QString& location) {
        _lastPainted = location;
        if (_firstFrame) {
            _firstFrame = false;
            // The credential store is first asked after this frame; the
            // login state waits for the restore that asks it.
            AuthService& auth = authService();
            auth.releaseStartStore();
            if (auth.restoring())
                connect(&auth, &AuthService::restoreEnded, this, &AppRoot::settleLoginState, Qt::SingleShotConnection);
            else
                settleLoginState();
            return;
        }
        finishFramesAt(location);
    });
}

void AppRoot::settleLoginState() {
    _loginStateSet = true;
    authProvider().syncFromSession();
    _heartbeat->start(); // replaces a timer that might already run
    // The login state may leave the place already drawn as it is.
    finishFramesAt(_lastPainted);
}

void AppRoot::finishFramesAt(const QString& location) {
    // The start-up has settled once the place the login state leads to is
    // drawn; what waited for it runs after this frame's other listeners.
    if (!_loginStateSet || !_framesPending || location != routerProvider().location()) return;
    _framesPending = false;
    QTimer::singleShot(0, this, [this] {
        startupFramesPendingProvider().set(false);
        emit firstFrameDone();
    });
}

AppRoot::~AppRoot() {
    _heartbeat->stop();
    _view.reset();
}

void AppRoot::show() { _view->show(); }
