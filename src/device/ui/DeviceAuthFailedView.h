#pragma once

#include "core/Translator.h"

#include <QWidget>
#include <functional>

class QPushButton;

// A refused authentication, or the vehicle's lock-out after too many of them.
// The re-authenticate button stays enabled during the lock-out.
class DeviceAuthFailedView : public QWidget {
    Q_OBJECT
public:
    DeviceAuthFailedView(std::function<void()> onReAuth, const Translator& t, bool isLocked, QWidget* parent = nullptr);
    bool isLocked() const { return _locked; }
    QPushButton* reAuthButton() const { return _reAuth; }

private:
    bool _locked;
    QPushButton* _reAuth = nullptr;
};
