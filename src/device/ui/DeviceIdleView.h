#pragma once

#include "core/Translator.h"

#include <QWidget>
#include <functional>

class QPushButton;

// No ready vehicle yet, or one waiting for the connect button.
class DeviceIdleView : public QWidget {
    Q_OBJECT
public:
    DeviceIdleView(bool hasDevice, std::function<void()> onConnect, const Translator& t, QWidget* parent = nullptr);
    bool hasDevice() const { return _hasDevice; }
    QPushButton* connectButton() const { return _connect; } // nullptr without a ready vehicle

private:
    bool _hasDevice;
    QPushButton* _connect = nullptr;
};
