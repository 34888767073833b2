#pragma once

#include "cloud/ZuvApi.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// The answer of the not-found notice; a dialog closed otherwise counts as cancel.
enum class NotFoundAction { retry, cancel };
// warning: the search found no such vehicle; refusal: the vehicle belongs to
// another dealer; failedSearch: the search itself failed (network, server),
// and its retry searches again.
enum class NotFoundForm { warning, refusal, failedSearch };

// The questions the vehicle authentication asks the technician. The Widgets
// side shows them as dialogs; tests answer through a script or those dialogs.
// Every answer arrives even when the asking flow is gone; the flow ignores it.
class AuthDialogs {
public:
    virtual ~AuthDialogs() = default;
    // The last 4 characters of the SN, trimmed and in upper case, or none.
    virtual QCoro::Task<std::optional<QString>> showSnSuffixInputDialog() = 0;
    // The chosen trevim_sn, or none.
    virtual QCoro::Task<std::optional<QString>> showVehicleSelectDialog(QList<TrevimSnEntry> entries) = 0;
    // The typed code, trimmed and never empty, or none.
    virtual QCoro::Task<std::optional<QString>> showManualTokenDialog(QString notice) = 0;
    // titleKey: a translation key.
    virtual QCoro::Task<NotFoundAction> showNotFoundDialog(QString message, QString titleKey, NotFoundForm form) = 0;
    // True: take the vehicle over from the mobile app's Bluetooth link.
    virtual QCoro::Task<bool> confirmBleTakeover() = 0;
    // True: re-enter the SN characters.
    virtual QCoro::Task<bool> showAuthFailedDialog() = 0;
    virtual QCoro::Task<void> showDeviceOfflineDialog() = 0;
    // Closes every open question as if it was dismissed (none, cancel or
    // false): its vehicle has left the list.
    virtual void closeQuestions() = 0;
};
