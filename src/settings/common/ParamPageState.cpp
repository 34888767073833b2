/*
 * Decides when and how a parameter page goes off screen. Back presses arrive at confirmLeave,
 * navigations at dismiss and link changes at closeOnLinkLoss, and all three can end in close,
 * which acts once. While a save runs the first does nothing, the second waits for the save's
 * outcome and the third closes at once.
 */
#include "settings/common/ParamPageState.h"

#include "core/SimpleLogger.h"
#include "settings/common/SettingsErrors.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"

#include <QPointer>

ParamPageState::ParamPageState(QString pageTag, ParamPageView& view, QObject* parent)
    : NotifierBase(parent), _pageTag(std::move(pageTag)), _view(view) {
    _linkSub = connectionProvider().listen([this](DeviceTcpState previous, DeviceTcpState next) {
        closeOnLinkLoss(previous, next);
    });
}

void ParamPageState::setSaving(bool saving) {
    if (_isSaving == saving) return;
    _isSaving = saving;
    emit changed();
}

void ParamPageState::saveFailed() {
    setSaving(false);
    if (_dismissed) {
        close(std::nullopt);
        return;
    }
    _view.showSaveFailed();
}

void ParamPageState::dismiss() {
    if (_closed) return;
    if (!_isSaving) {
        close(std::nullopt);
        return;
    }
    // Read by saveFailed, which then closes the page in place of showing the notice.
    _dismissed = true;
}

void ParamPageState::close(std::optional<QVariant> result) {
    if (_closed) return;
    // Set before the view is called, so a close that comes back from inside closePage returns at
    // once.
    _closed = true;
    _linkSub.reset();
    _view.closePage(std::move(result));
}

QCoro::Task<void> ParamPageState::confirmLeave() {
    // Leaving during a save would drop the value the vehicle confirms.
    if (_closed || _isSaving) co_return;
    if (!isDirty()) {
        close(std::nullopt);
        co_return;
    }
    // The page can die while the question is open, so no member is touched after the await until
    // self is checked.
    QPointer<ParamPageState> self(this);
    const std::optional<bool> answer = co_await _view.showParamUnsavedDialog();
    if (!self || self->_closed || !answer) co_return;
    if (*answer)
        co_await self->save();
    else
        self->close(std::nullopt);
}

void ParamPageState::closeOnLinkLoss(DeviceTcpState previous, DeviceTcpState next) {
    if (_closed || !isLinkUp(previous) || isLinkUp(next)) return;
    SimpleLogger::info(QStringLiteral("[") + _pageTag + QStringLiteral("] 设备断连，自动返回"));
    close(std::nullopt);
}

QCoro::Task<ParamPageState::SendOutcome> ParamPageState::send(QString cmd, Json data, QString failureLine) {
    QPointer<ParamPageState> self(this);
    try {
        const DealerResponse r = co_await DealerClient::instance().request(cmd, std::move(data));
        if (!self || self->_closed) co_return SendOutcome::gone;
        co_return r.code == 0 ? SendOutcome::succeeded : SendOutcome::refused;
    } catch (const std::exception& e) {
        // failureLine and e belong to the coroutine, not the state, so this works even when self
        // is already null.
        SimpleLogger::error(failureLine, settingserrors::text(e));
    }
    if (!self || self->_closed) co_return SendOutcome::gone;
    co_return SendOutcome::failed;
}
