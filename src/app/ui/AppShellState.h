#pragma once

#include "cloud/AppUpdateScheduler.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;
class VehicleAuthDialogs;
class VehicleAuthFlow;

// The frame's state. Its update checks (automatic once per login, and
// manual) run in an AppUpdateScheduler that this state shows; the vehicle
// side hangs its scan reactions on the same object and sets dialogShown
// while a vehicle authentication runs, which also holds the automatic
// update dialog back.
class AppShellState : public QObject, public AppUpdateFrame {
    Q_OBJECT
public:
    explicit AppShellState(QWidget* frame);
    ~AppShellState() override;

    bool checkingForUpdate() const { return _updates->checkingForUpdate(); }
    bool updateDialogOpen() const { return _updates->updateDialogOpen(); }
    bool updateCheckStarted() const { return _updates->updateCheckStarted(); }
    bool dialogShown() const override { return _dialogShown; }
    void setDialogShown(bool shown);

    // The automatic trigger: after the frame's first frame and after every
    // change of the login state to loggedIn.
    void scheduleUpdateCheck() { _updates->scheduleUpdateCheck(); }
    // The version footer's action.
    void checkForUpdateManually() { _updates->checkForUpdateManually(); }

    QCoro::Task<void> showUpdateDialog(AppUpdateInfo info) override;
    void showUpdateCheckNotice(QString text) override;

signals:
    void changed();
    void updateDialogShown(QWidget* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runFirstFrameWork();

    QPointer<QWidget> _frame;
    bool _dialogShown = false;
    bool _firstFramePainted = false;
    bool _firstFrameDone = false;
    bool _loginBeforeFirstFrame = false;
    Subscription _firstFrameWait;
    Subscription _authSub;
    std::unique_ptr<AppUpdateScheduler> _updates;
    VehicleAuthDialogs* _authDialogs = nullptr;
    VehicleAuthFlow* _authFlow = nullptr;
};
