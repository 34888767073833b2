#pragma once

#include "vehicle/AuthDialogs.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AppDialog;
class QWidget;

// The vehicle authentication's seven dialogs, over the whole window of the
// frame. Each takes the texts of the locale that is current when it opens.
// Dialogs still open when this object goes (a logout disposes the frame)
// close with no answer.
class VehicleAuthDialogs : public QObject, public AuthDialogs {
    Q_OBJECT
public:
    explicit VehicleAuthDialogs(QWidget* frame, QObject* parent = nullptr);
    ~VehicleAuthDialogs() override;

    QCoro::Task<std::optional<QString>> showSnSuffixInputDialog() override;
    QCoro::Task<std::optional<QString>> showVehicleSelectDialog(QList<TrevimSnEntry> entries) override;
    QCoro::Task<std::optional<QString>> showManualTokenDialog(QString notice) override;
    QCoro::Task<NotFoundAction> showNotFoundDialog(QString message, QString titleKey, NotFoundForm form) override;
    QCoro::Task<bool> confirmBleTakeover() override;
    QCoro::Task<bool> showAuthFailedDialog() override;
    QCoro::Task<void> showDeviceOfflineDialog() override;
    void closeQuestions() override;

private:
    QWidget* host() const;
    QCoro::Task<int> present(AppDialog* dialog);

    QPointer<QWidget> _frame;
    QList<QPointer<AppDialog>> _open;
};
