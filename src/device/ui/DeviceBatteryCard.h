#pragma once

#include "core/Translator.h"
#include "vehicle/DealerMessage.h"

#include <QWidget>

// Level with its bar, health and cycle count of the last status push.
class DeviceBatteryCard : public QWidget {
    Q_OBJECT
public:
    DeviceBatteryCard(const VehicleStatus& status, const Translator& t, QWidget* parent = nullptr);
};
