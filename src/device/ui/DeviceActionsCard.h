#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "core/ui/AppDialog.h"
class DeviceActionButton;

// Reboot, refresh and factory reset of the tab's vehicle. The commands go to
// the tab's adb serial; the factory reset's suffix comes from the vehicle's sn.
class DeviceActionsCard : public QWidget {
    Q_OBJECT
public:
    explicit DeviceActionsCard(QString serial, QWidget* parent = nullptr);

    // The info's sn, when the tab holds one.
    void setSn(QString sn) { _sn = std::move(sn); }
    void retranslate();

    QCoro::Task<void> confirmReboot();
    QCoro::Task<void> confirmFactoryReset();
    void refresh();

    // The open confirmation, for tests and grabs.
    AppDialog* openDialog() const { return _dialog; }

private:
    // A notice about the command, only while the tab is still shown.
    static void report(QPointer<DeviceActionsCard> self, bool sent, const QString& sentText, const QString& failedText);

    QString _serial;
    QString _sn;
    DeviceActionButton* _reboot = nullptr;
    DeviceActionButton* _refresh = nullptr;
    DeviceActionButton* _reset = nullptr;
    QPointer<AppDialog> _dialog;
};
