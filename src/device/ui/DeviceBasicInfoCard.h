#pragma once

#include "core/Translator.h"
#include "device/DeviceDetailInfo.h"

#include <QWidget>

// Serial number, model and firmware, with the time the card was built.
class DeviceBasicInfoCard : public QWidget {
    Q_OBJECT
public:
    DeviceBasicInfoCard(const DeviceDetailInfo& info, const Translator& t, QWidget* parent = nullptr);
};
