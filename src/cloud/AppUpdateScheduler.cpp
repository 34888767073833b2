/*
 * Checks for an app update in two ways, once automatically after a delay and whenever asked by
 * hand, and hands a found version to the frame's dialog. Both paths need a logged-in session,
 * raise the checking flag around the service call and end in offer(), which keeps the dialog flag
 * up while the dialog is awaited. The automatic path reports a failure only in the log; the manual
 * one also shows a notice through the frame.
 */
#include "cloud/AppUpdateScheduler.h"

#include "core/ErrorText.h"
#include "cloud/AuthNotifier.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"
#include "TranslationKeys.h"

#include <QPointer>

// Returns a reference, so the delay can be changed; a scheduled check reads it when its wait
// begins.
int& AppUpdateScheduler::updateCheckDelayMs() {
    static int ms = 2000;
    return ms;
}

AppUpdateScheduler::AppUpdateScheduler(AppUpdateFrame& frame, QObject* parent) : QObject(parent), _frame(frame) {}

AppUpdateScheduler::~AppUpdateScheduler() { _stop.request_stop(); }

void AppUpdateScheduler::setChecking(bool checking) {
    _checkingForUpdate = checking;
    emit changed();
}

void AppUpdateScheduler::setDialogOpen(bool open) {
    _updateDialogOpen = open;
    emit changed();
}

void AppUpdateScheduler::scheduleUpdateCheck() {
    startGuarded(QStringLiteral("AppUpdateScheduler::runScheduledCheck"), runScheduledCheck());
}

QCoro::Task<void> AppUpdateScheduler::runScheduledCheck() {
    QPointer<AppUpdateScheduler> self(this);
    try {
        const AuthStatus status = authProvider().state().status;
        SimpleLogger::info(QStringLiteral("[AppUpdate] _scheduleUpdateCheck 触发, status=%1, _updateCheckStarted=%2")
                               .arg(authStatusText(status), _updateCheckStarted ? "true" : "false"));
        if (status != AuthStatus::loggedIn) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 未登录，本次跳过"));
            co_return;
        }
        if (_updateCheckStarted) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 已启动过检查，跳过重复触发"));
            co_return;
        }
        // Set before the wait, so a second trigger during it is turned away. Nothing here resets
        // it: after a logout within the 2000 ms, later triggers skip the check too, whereas a
        // trigger made before login does not use it up.
        _updateCheckStarted = true;
        co_await sleepUnlessStopped(std::chrono::milliseconds(updateCheckDelayMs()), _stop.get_token());
        if (!self) co_return;

        const AuthStatus now = authProvider().state().status;
        if (now != AuthStatus::loggedIn || _frame.dialogShown()) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 延迟后状态不满足: status=%1, dialogShown=%2")
                                   .arg(authStatusText(now), _frame.dialogShown() ? "true" : "false"));
            co_return;
        }
        setChecking(true);
        std::optional<AppUpdateInfo> result;
        try {
            result = co_await appUpdateService().checkForUpdate(false, false);
        } catch (...) {
            // Without this a failed check would leave the flag up, and runManualCheck() would turn
            // back at its first line from then on.
            if (self) setChecking(false);
            throw;
        }
        if (!self) co_return;
        setChecking(false);
        SimpleLogger::info(QStringLiteral("[AppUpdate] checkForUpdate 结果: ") +
                           (result ? result->latestVersion : QStringLiteral("null")));
        if (result && !_frame.dialogShown() && !_updateDialogOpen) co_await offer(*result);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 自动检查更新异常: ") + errortext::what(e));
    }
}

void AppUpdateScheduler::checkForUpdateManually() {
    startGuarded(QStringLiteral("AppUpdateScheduler::runManualCheck"), runManualCheck());
}

QCoro::Task<void> AppUpdateScheduler::runManualCheck() {
    // An automatic check that is under way also stops this one, but one still in its delay does
    // not, as the flag goes up only afterwards.
    if (_checkingForUpdate || _updateDialogOpen) co_return;
    QPointer<AppUpdateScheduler> self(this);
    try {
        if (authProvider().state().status != AuthStatus::loggedIn) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 手动检查更新：未登录，跳过"));
            co_return;
        }
        setChecking(true);
        SimpleLogger::info(QStringLiteral("[AppUpdate] 手动检查更新触发"));
        std::optional<AppUpdateInfo> result;
        // The failure is carried out of the catch, so that testing self and lowering the flag
        // happen in one place for both outcomes.
        std::optional<QString> failure;
        try {
            result = co_await appUpdateService().checkForUpdate(true, true);
        } catch (const std::exception& e) {
            failure = tk::appUpdateCheckFailed(translatorProvider().state());
            SimpleLogger::warn(QStringLiteral("[AppUpdate] 手动检查更新失败: ") + errortext::what(e));
        }
        if (!self) co_return;
        setChecking(false);
        if (failure) {
            _frame.showUpdateCheckNotice(*failure);
            co_return;
        }
        if (!result) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 手动检查更新：已是最新版本"));
            _frame.showUpdateCheckNotice(tk::appUpdateAlreadyLatest(translatorProvider().state()));
            co_return;
        }
        if (!_updateDialogOpen) co_await offer(*result);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 手动检查更新异常: ") + errortext::what(e));
    }
}

QCoro::Task<void> AppUpdateScheduler::offer(AppUpdateInfo info) {
    QPointer<AppUpdateScheduler> self(this);
    setDialogOpen(true);
    try {
        co_await _frame.showUpdateDialog(std::move(info));
    } catch (...) {
    }
    // Reached after a throw too, since the catch swallows it; otherwise the flag would stay up and
    // block later offers.
    if (self) setDialogOpen(false);
}
