#pragma once

#include "core/Translator.h"
#include "vehicle/DealerMessage.h"

#include <QWidget>

class QLabel;
class StatusItem;

// Mileage, network and SOS of the last status push, updated in place.
class DeviceStatusCard : public QWidget {
    Q_OBJECT
public:
    explicit DeviceStatusCard(QWidget* parent = nullptr);
    void setStatus(const VehicleStatus& status, const Translator& t);

private:
    QLabel* _title = nullptr;
    StatusItem* _mileage = nullptr;
    QLabel* _networkIcon = nullptr;
    StatusItem* _network = nullptr;
    QLabel* _sosMark = nullptr;
    StatusItem* _sos = nullptr;
};
