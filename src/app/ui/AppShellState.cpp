#include "app/ui/AppShellState.h"

#include "TranslationKeys.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AuthNotifier.h"
#include "cloud/ui/AppUpdateDialog.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/ui/AppDialog.h"
#include "core/ui/Notices.h"
#include "core/GuardedTask.h"
#include "vehicle/VehicleAuthFlow.h"
#include "vehicle/ui/VehicleAuthDialogs.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QWidget>

int& AppShellState::updateCheckDelayMs() {
    static int ms = 2000;
    return ms;
}

AppShellState::AppShellState(QWidget* frame) : QObject(frame), _frame(frame) {
    _authDialogs = new VehicleAuthDialogs(frame, this);
    _authFlow = new VehicleAuthFlow(
        *_authDialogs, {[this] { return _dialogShown; }, [this](bool shown) { setDialogShown(shown); }}, this);
    _authSub = authProvider().listen([this](const AuthState& prev, const AuthState& next) {
        if (prev.status != AuthStatus::loggedIn && next.status == AuthStatus::loggedIn)
            QTimer::singleShot(0, this, &AppShellState::scheduleUpdateCheck);
    });
    _authFlow->listen();
    // After the frame's first frame; a vehicle plugged in already comes
    // first, so that its authentication holds the automatic check back.
    QTimer::singleShot(0, this, [this] {
        _authFlow->checkAndConnect();
        scheduleUpdateCheck();
    });
}

AppShellState::~AppShellState() = default;

void AppShellState::setDialogShown(bool shown) {
    if (_dialogShown == shown) return;
    _dialogShown = shown;
    emit changed();
}

void AppShellState::setChecking(bool checking) {
    _checkingForUpdate = checking;
    emit changed();
}

void AppShellState::scheduleUpdateCheck() {
    startGuarded(QStringLiteral("AppShellState::runScheduledCheck"), runScheduledCheck());
}

QCoro::Task<void> AppShellState::runScheduledCheck() {
    QPointer<AppShellState> self(this);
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
        _updateCheckStarted = true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(updateCheckDelayMs()));
        if (!self) co_return;

        const AuthStatus now = authProvider().state().status;
        if (now != AuthStatus::loggedIn || _dialogShown) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 延迟后状态不满足: status=%1, dialogShown=%2")
                                   .arg(authStatusText(now), _dialogShown ? "true" : "false"));
            co_return;
        }
        setChecking(true);
        std::optional<AppUpdateInfo> result;
        try {
            result = co_await appUpdateService().checkForUpdate(false, false);
        } catch (...) {
            if (self) setChecking(false);
            throw;
        }
        if (!self) co_return;
        setChecking(false);
        SimpleLogger::info(QStringLiteral("[AppUpdate] checkForUpdate 结果: ") +
                           (result ? result->latestVersion : QStringLiteral("null")));
        if (result && !_dialogShown && !_updateDialogOpen) co_await showUpdateDialog(*result);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 自动检查更新异常: ") + QString::fromUtf8(e.what()));
    }
}

void AppShellState::checkForUpdateManually() {
    startGuarded(QStringLiteral("AppShellState::runManualCheck"), runManualCheck());
}

QCoro::Task<void> AppShellState::runManualCheck() {
    if (_checkingForUpdate || _updateDialogOpen) co_return;
    QPointer<AppShellState> self(this);
    try {
        if (authProvider().state().status != AuthStatus::loggedIn) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 手动检查更新：未登录，跳过"));
            co_return;
        }
        setChecking(true);
        SimpleLogger::info(QStringLiteral("[AppUpdate] 手动检查更新触发"));
        std::optional<AppUpdateInfo> result;
        std::optional<QString> failure;
        try {
            result = co_await appUpdateService().checkForUpdate(true, true);
        } catch (const std::exception& e) {
            failure = tk::appUpdateCheckFailed(translatorProvider().state());
            SimpleLogger::warn(QStringLiteral("[AppUpdate] 手动检查更新失败: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
        setChecking(false);
        if (failure) {
            showUpdateCheckNotice(*failure);
            co_return;
        }
        if (!result) {
            SimpleLogger::info(QStringLiteral("[AppUpdate] 手动检查更新：已是最新版本"));
            showUpdateCheckNotice(tk::appUpdateAlreadyLatest(translatorProvider().state()));
            co_return;
        }
        if (!_updateDialogOpen) co_await showUpdateDialog(*result);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 手动检查更新异常: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> AppShellState::showUpdateDialog(AppUpdateInfo info) {
    QPointer<AppShellState> self(this);
    if (!_frame) co_return;
    _updateDialogOpen = true;
    emit changed();
    // On the window, so it covers the whole frame.
    auto* dialog = new AppUpdateDialog(std::move(info), _frame->window());
    emit updateDialogShown(dialog);
    try {
        co_await showAppDialog(dialog);
    } catch (...) {
    }
    if (!self) co_return;
    _updateDialogOpen = false;
    emit changed();
}

void AppShellState::showUpdateCheckNotice(const QString& text) {
    if (_frame) showPlainNotice(_frame, text, 320, 3000);
}
