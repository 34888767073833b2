#pragma once

#include "core/Translator.h"
#include "vehicle/DealerMessage.h"

#include <QWidget>

class QLabel;
class QProgressBar;

// Level with its bar, health and cycle count of the last status push,
// updated in place.
class DeviceBatteryCard : public QWidget {
    Q_OBJECT
public:
    explicit DeviceBatteryCard(QWidget* parent = nullptr);
    void setStatus(const VehicleStatus& status, const Translator& t);

private:
    QLabel* _icon = nullptr;
    QLabel* _title = nullptr;
    QLabel* _batteryLabel = nullptr;
    QLabel* _percent = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _healthLabel = nullptr;
    QLabel* _health = nullptr;
    QLabel* _cyclesLabel = nullptr;
    QLabel* _cycles = nullptr;
};
