#include "app/ui/AppRoot.h"

#include "app/ui/AppView.h"
#include "cloud/AuthNotifier.h"
#include "cloud/TokenHeartbeat.h"

AppRoot::AppRoot(QObject* parent)
    : QObject(parent), _heartbeat(std::make_unique<TokenHeartbeat>()), _view(std::make_unique<AppView>()) {
    connect(_view.get(), &AppView::locationPainted, this, [this] {
        if (!_firstFrame) return;
        _firstFrame = false;
        authProvider().syncFromSession();
        _heartbeat->start(); // replaces a timer that might already run
        emit firstFrameDone();
    });
}

AppRoot::~AppRoot() {
    _heartbeat->stop();
    _view.reset();
}

void AppRoot::show() { _view->show(); }
