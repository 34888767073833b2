#pragma once

#include "core/ui/AppDialog.h"
#include "ota/OtaLocalPackage.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>

class OtaPageState;

// Names the vehicle and the package before a flash, warns about a downgrade
// (a warning only) and about the cable. Confirm closes it and runs onConfirm.
class OtaFlashConfirmDialog : public AppDialog {
    Q_OBJECT
public:
    OtaFlashConfirmDialog(QWidget* parent, QString serial, OtaLocalPackage package, QString vehicleVersion);

    bool isDowngrade() const { return _downgrade; }
    const QString& serial() const { return _serial; }
    QPushButton* confirmButton() const { return _confirm; }

    // Opens the dialog for serial and package; true when the technician confirmed.
    // It closes unconfirmed as soon as that vehicle leaves the page.
    static QCoro::Task<bool> ask(QPointer<QWidget> parent, QPointer<OtaPageState> page, QString serial,
                                 OtaLocalPackage package);

private:
    static QWidget* makeTitle(bool downgrade);
    static QWidget* makeContent(const QString& serial, const OtaLocalPackage& package, const QString& vehicleVersion,
                                bool downgrade);
    static QList<QPushButton*> makeActions(bool downgrade);

    QString _serial;
    bool _downgrade = false;
    QPushButton* _confirm = nullptr;
};
