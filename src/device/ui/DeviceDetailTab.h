/*
 * Declares a widget tied to one serial for its whole life: the serial is set at construction and
 * has no setter, so another vehicle needs another tab.
 */
#pragma once

#include "core/StateNotifier.h"

#include <QWidget>

class DeviceActionsCard;
class DeviceBasicInfoCard;
class DeviceBatteryCard;
class DeviceStatusCard;
class OutsideLabel;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

// The Detail tab: the vehicle's information, live status and battery from
// its detail state, and the actions card.
class DeviceDetailTab : public QWidget {
    Q_OBJECT
public:
    enum class Showing { loading, error, info };

    explicit DeviceDetailTab(QString serial, QWidget* parent = nullptr);
    const QString& serial() const { return _serial; }
    Showing showing() const { return _showing; }
    DeviceActionsCard* actionsCard() const { return _actions; }

private:
    // Run once at the end of the constructor and then by both subscriptions.
    void refresh();

    QString _serial;
    Showing _showing = Showing::loading;
    QStackedLayout* _stack = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _error = nullptr;
    OutsideLabel* _errorText = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listColumn = nullptr;
    DeviceBasicInfoCard* _basic = nullptr;
    DeviceStatusCard* _status = nullptr;
    DeviceBatteryCard* _battery = nullptr;
    DeviceActionsCard* _actions = nullptr;
    // Their handlers capture this. As members they are destroyed before the QWidget base deletes
    // the child widgets that refresh uses.
    Subscription _detailSub, _trSub;
};
