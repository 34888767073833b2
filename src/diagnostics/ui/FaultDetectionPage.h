#pragma once

#include "device/ui/TabPlaceholderPage.h"

// Its tab's title until the page itself lands; made with the vehicle's adb serial.
class FaultDetectionPage : public TabPlaceholderPage {
    Q_OBJECT
public:
    explicit FaultDetectionPage(QString serial, QWidget* parent = nullptr);
    const QString& serial() const { return _serial; }

private:
    QString _serial;
};
