/*
 * Shows one view at a time, chosen from the link state and the selected serial. Every subscription
 * leads to refresh(), which asks DeviceDisplay for the kind of view and calls showView() only when
 * the view must change. The other views are identified by a key made of what they were built from,
 * while a DeviceScreen is kept and given the new serial.
 */
#include "device/ui/HomePage.h"

#include "core/Locale.h"
#include "core/StartupFrames.h"
#include "device/DeviceDisplay.h"
#include "device/ui/DeviceAuthFailedView.h"
#include "device/ui/DeviceConnectingView.h"
#include "device/ui/DeviceIdleView.h"
#include "device/ui/DeviceScreen.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"

#include <QVBoxLayout>

namespace {
// Counts up instead of setting a flag, so each click gives the trigger a new value.
void raiseConnectTrigger() {
    ValueNotifier<int>& trigger = manualConnectTriggerProvider();
    trigger.set(trigger.state() + 1);
}

void reAuthenticate() { connectionProvider().disconnect(); }
} // namespace

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homePage"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // Both arguments are ignored and generic, since the notifiers carry different types; refresh()
    // reads the current states itself.
    const auto again = [this](const auto&, const auto&) { refresh(); };
    _scanSub = adbScannerProvider().listen(again);
    _serialSub = selectedDeviceSerialProvider().listen(again);
    _linkSub = connectionProvider().listen(again);
    _reasonSub = authFailureReasonProvider().listen(again);
    _trSub = translatorProvider().listen(again);
    // Nobody works on this page while the start-up settles the login state:
    // its view waits, so that the login page is not kept waiting for it.
    _startWait = afterStartupFrames([this] {
        _started = true;
        refresh();
    });
}

HomePage::~HomePage() = default;

DeviceScreen* HomePage::deviceScreen() const { return qobject_cast<DeviceScreen*>(_view.data()); }

void HomePage::refresh() {
    // Notifications that arrive before the start-up wait ends are dropped; the wait's callback
    // then refreshes from the states of that moment.
    if (!_started) return;
    const DeviceTcpState link = connectionProvider().state();
    const std::optional<QString>& serial = selectedDeviceSerialProvider().state();
    const Translator& t = translatorProvider().state();
    using View = DeviceDisplay::HomeView;
    switch (DeviceDisplay::chooseHomeView(link, serial)) {
    case View::deviceScreen:
        // One screen for as long as a vehicle is linked: its pages and selected tab stay.
        if (DeviceScreen* screen = deviceScreen()) {
            // The dereference relies on chooseHomeView picking this case only when a serial is
            // set.
            screen->setSerial(*serial);
            return;
        }
        showView(new DeviceScreen(*serial), QStringLiteral("screen"));
        return;
    case View::connecting: {
        const QString key = QStringLiteral("connecting/") + t.tag();
        if (key != _viewKey) showView(new DeviceConnectingView(t), key);
        return;
    }
    case View::authFailed: {
        const bool locked = DeviceDisplay::isLockedOut(authFailureReasonProvider().state());
        // The lock state is part of the key, so a locked view tagged en has the key
        // "authFailed/1/en". A new reason with the same lock state keeps the view.
        const QString key = QStringLiteral("authFailed/%1/").arg(locked) + t.tag();
        if (key != _viewKey) showView(new DeviceAuthFailedView(reAuthenticate, t, locked), key);
        return;
    }
    case View::idle: {
        const bool hasDevice = DeviceDisplay::hasReadyVehicle(adbScannerProvider().state());
        const QString key = QStringLiteral("idle/%1/").arg(hasDevice) + t.tag();
        if (key != _viewKey) showView(new DeviceIdleView(hasDevice, raiseConnectTrigger, t), key);
        return;
    }
    }
}

void HomePage::showView(QWidget* view, QString key) {
    if (_view) {
        _column->removeWidget(_view);
        _view->hide();
        // Deletion waits for the event loop, because the change may come from a click on a button
        // inside this very view. It is hidden and out of the column at once, so the two views
        // never share the space.
        _view->deleteLater();
    }
    _view = view;
    _viewKey = std::move(key);
    view->setParent(this);
    _column->addWidget(view);
    // Needed because setParent() hides a widget.
    view->show();
}
