#pragma once

#include "core/Translator.h"
#include "vehicle/DealerMessage.h"

#include <QWidget>

// Mileage, network and SOS of the last status push.
class DeviceStatusCard : public QWidget {
    Q_OBJECT
public:
    DeviceStatusCard(const VehicleStatus& status, const Translator& t, QWidget* parent = nullptr);
};
