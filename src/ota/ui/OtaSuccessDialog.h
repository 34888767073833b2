#pragma once

#include "core/ui/AppDialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>

class OtaPageState;
class OtaRebootWaiter;
class QLabel;
class QStackedWidget;

// Opens over the success card: the elapsed time, "Reboot later" and "Reboot
// device". Rebooting shows a waiting state without buttons, which neither Esc
// nor the close button ends, until the reboot wait closes the dialog. When no
// reboot could be sent it returns to the success state with a red line.
class OtaSuccessDialog : public AppDialog {
    Q_OBJECT
public:
    OtaSuccessDialog(QWidget* parent, QString serial, QString elapsed, QPointer<OtaPageState> page);

    const QString& serial() const { return _serial; }
    bool rebooting() const { return _rebooting; }
    OtaRebootWaiter* waiter() const;
    QPushButton* laterButton() const { return _later; }
    QPushButton* rebootButton() const { return _reboot; }
    bool rebootFailedShown() const;

    void reject() override;
    // The flashed vehicle's notifier, as the page showed it when the dialog opened.
    const QString& flashSerial() const { return _flashSerial; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static QList<QPushButton*> makeActions();
    static QWidget* makeTitle();
    static QWidget* makeContent(const QString& elapsed);
    QCoro::Task<void> rebootDevice();
    void setRebooting(bool rebooting);
    void closeUnlessSuccess();

    QString _serial;
    QString _flashSerial;
    QPointer<OtaPageState> _page;
    QPointer<OtaRebootWaiter> _waiter;
    QPushButton* _later = nullptr;
    QPushButton* _reboot = nullptr;
    bool _rebooting = false;
};
