#pragma once

#include "cloud/AuthState.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

struct AppUpdateInfo;
class QWidget;
class VehicleAuthDialogs;
class VehicleAuthFlow;

// The frame's state. It runs the update checks (automatic once per login and
// manual); the vehicle side hangs its scan reactions on the same object and
// sets dialogShown while a vehicle authentication runs, which also holds the
// automatic update dialog back.
class AppShellState : public QObject {
    Q_OBJECT
public:
    // Tests shorten the wait before the automatic check.
    static int& updateCheckDelayMs();

    explicit AppShellState(QWidget* frame);
    ~AppShellState() override;

    bool checkingForUpdate() const { return _checkingForUpdate; }
    bool updateDialogOpen() const { return _updateDialogOpen; }
    bool updateCheckStarted() const { return _updateCheckStarted; }
    bool dialogShown() const { return _dialogShown; }
    void setDialogShown(bool shown);

    // The automatic trigger: after the frame's first frame and after every
    // change of the login state to loggedIn.
    void scheduleUpdateCheck();
    // The version footer's action.
    void checkForUpdateManually();

signals:
    void changed();
    void updateDialogShown(QWidget* dialog);

private:
    QCoro::Task<void> runScheduledCheck();
    QCoro::Task<void> runManualCheck();
    QCoro::Task<void> showUpdateDialog(AppUpdateInfo info);
    void setChecking(bool checking);
    void showUpdateCheckNotice(const QString& text);

    QPointer<QWidget> _frame;
    bool _checkingForUpdate = false;
    bool _updateDialogOpen = false;
    bool _updateCheckStarted = false;
    bool _dialogShown = false;
    Subscription _authSub;
    VehicleAuthDialogs* _authDialogs = nullptr;
    VehicleAuthFlow* _authFlow = nullptr;
};
