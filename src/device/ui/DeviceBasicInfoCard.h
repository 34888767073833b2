#pragma once

#include "core/Translator.h"
#include "device/DeviceDetailInfo.h"

#include <QWidget>

class OutsideLabel;
class QLabel;

// Serial number, model and firmware, with the time the card last showed a
// change. Its labels are updated in place, so a selection in the serial
// number outlives a status push.
class DeviceBasicInfoCard : public QWidget {
    Q_OBJECT
public:
    explicit DeviceBasicInfoCard(QWidget* parent = nullptr);
    void setInfo(const DeviceDetailInfo& info, const Translator& t);

private:
    QLabel* _title = nullptr;
    QLabel* _builtAt = nullptr;
    QLabel* _snLabel = nullptr;
    OutsideLabel* _sn = nullptr;
    QLabel* _modelLabel = nullptr;
    OutsideLabel* _model = nullptr;
    QLabel* _firmwareLabel = nullptr;
    OutsideLabel* _firmware = nullptr;
};
