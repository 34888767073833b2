#pragma once

#include "cloud/AppUpdateService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <stop_token>

// What the update checks need of the frame they run in.
class AppUpdateFrame {
public:
    virtual ~AppUpdateFrame() = default;
    // Set while a vehicle authentication runs or its connection stands; it
    // holds the automatic offer back.
    virtual bool dialogShown() const = 0;
    // Shows the update dialog for info; ends when the dialog has closed.
    virtual QCoro::Task<void> showUpdateDialog(AppUpdateInfo info) = 0;
    // The plain notice with the outcome of a manual check.
    virtual void showUpdateCheckNotice(QString text) = 0;
};

// The frame's update checks: the automatic one, once in the frame's life
// (that is once per login) after a short wait, and the manual one of the
// version footer. Neither opens a second update dialog. It lives exactly as
// long as the frame it serves.
class AppUpdateScheduler : public QObject {
    Q_OBJECT
public:
    // The automatic check's wait; tests shorten it.
    static int& updateCheckDelayMs();

    explicit AppUpdateScheduler(AppUpdateFrame& frame, QObject* parent = nullptr);
    ~AppUpdateScheduler() override;

    bool checkingForUpdate() const { return _checkingForUpdate; }
    bool updateDialogOpen() const { return _updateDialogOpen; }
    bool updateCheckStarted() const { return _updateCheckStarted; }

    // The automatic trigger: after the frame's first frame and after every
    // change of the login state to loggedIn.
    void scheduleUpdateCheck();
    // The version footer's action.
    void checkForUpdateManually();

signals:
    void changed();

private:
    QCoro::Task<void> runScheduledCheck();
    QCoro::Task<void> runManualCheck();
    QCoro::Task<void> offer(AppUpdateInfo info);
    void setChecking(bool checking);
    void setDialogOpen(bool open);

    AppUpdateFrame& _frame;
    bool _checkingForUpdate = false;
    bool _updateDialogOpen = false;
    bool _updateCheckStarted = false;
    std::stop_source _stop; // ends the automatic check's wait when the frame goes
};
