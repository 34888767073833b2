/*
 * Keeps the mode and slider positions being edited and runs the vehicle commands that read, save
 * and reset them. load() replaces the state with the vehicle's values, the setters change it
 * locally, and confirmSave() and confirmReset() ask before anything is written. The writing is
 * done by static coroutines that own copies of the values and reach the state only through a
 * QPointer, so they can finish after the state is gone; the pointer has to be tested after an
 * await before a member is used. A save that went through is reported against the _lastSaved it
 * started with and then becomes the new _lastSaved.
 */
#include "settings/motion/MotionParamsPageState.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "settings/common/SettingsErrors.h"
#include "settings/motion/ParameterChangeReporter.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"

using motionparams::Param;

namespace {
const Translator& texts() { return translatorProvider().state(); }

// Takes text by value because QString::replace() changes the string in place.
QString replaced(QString text, const QString& placeholder, const QString& value) {
    return text.replace(placeholder, value);
}

// Sends a write command; a code other than 0 fails it with prefix and the code.
QCoro::Task<void> write(DealerClient& dealer, QString cmd, Json data, QString prefix) {
    // The strings and the data are by-value parameters, so the coroutine holds them across the
    // wait. The dealer is only a reference and has to outlive the call.
    const DealerResponse r = co_await dealer.request(cmd, std::move(data));
    // Throwing lets callers put several writes in one try block: when the set command fails, the
    // save command after it is not sent.
    if (r.code != 0) throw SettingsCommandError(settingserrors::codeMessage(prefix, r.code, r.msg));
}

// Compares exactly, which works because a stored 1000 converts to exactly 8.0. A position a hair
// off counts as changed.
bool atDefault(const MotionPositions& positions) {
    for (double p : positions)
        if (p != motionparams::defaultPosition) return false;
    return true;
}
} // namespace

MotionParamsPageState::MotionParamsPageState(QString serial, MotionParamsPrompts& prompts, QObject* parent)
    : NotifierBase(parent), _serial(std::move(serial)), _prompts(prompts) {}

void MotionParamsPageState::setMode(qint64 mode) {
    if (_mode == mode) return;
    _mode = mode;
    emit changed();
}

// Edits the set of the mode now shown, so a setMode() has to come before it when both change. The
// position is stored as given, without a range check.
void MotionParamsPageState::setPosition(Param p, double position) {
    double& held = (isSport() ? _sport : _comfort)[std::size_t(p)];
    if (held == position) return;
    held = position;
    emit changed();
}

void MotionParamsPageState::acknowledgeWarning() {
    if (_warningAcknowledged) return;
    _warningAcknowledged = true;
    emit changed();
}

void MotionParamsPageState::setSaving(bool saving) {
    if (_isSaving == saving) return;
    _isSaving = saving;
    emit changed();
}

Json MotionParamsPageState::toParamsMap() const { return motionparams::paramsMap(_mode, _comfort, _sport); }

QString MotionParamsPageState::modeLabel() const {
    return isSport() ? tk::motionModeComfort(texts()) : tk::motionModeStandard(texts());
}

// Replaces the state only after a complete reading. On failure the mode, the positions and
// _lastSaved stay as they were and only the error text changes.
QCoro::Task<void> MotionParamsPageState::load() {
    QPointer<MotionParamsPageState> self(this);
    _isLoading = true;
    _errorText.reset();
    emit changed();
    DealerClient& dealer = DealerClient::instance();
    std::optional<QString> failure;
    std::optional<motionparams::Reading> reading;
    Json data;
    try {
        const DealerResponse r = co_await dealer.request(QStringLiteral("get_motion_params"));
        // The state may have been destroyed during the wait. The QPointer is then null, and going
        // on would touch a dead object.
        if (!self) co_return;
        // Caught just below, so a refused command, a failed request and a malformed value all end
        // in the same error text.
        if (r.code != 0) throw SettingsCommandError(settingserrors::codeMessage({}, r.code, r.msg));
        data = r.data;
        reading = motionparams::readData(data);
    } catch (const std::exception& e) {
        // Needed here too, as the request itself may throw after the state has gone.
        if (!self) co_return;
        SimpleLogger::error(QStringLiteral("[MotionParams] 读取设备参数失败"), settingserrors::text(e));
        failure = tk::paramReadFailed(texts()) + QStringLiteral(": ") + settingserrors::text(e);
    }
    if (reading) {
        _mode = reading->mode;
        _comfort = reading->comfort;
        _sport = reading->sport;
        // What the vehicle holds now is what the next saved change will be compared with.
        _lastSaved = MotionModeParams::fromSliders(_mode, _comfort, _sport);
        SimpleLogger::info(QStringLiteral("[MotionParams] 获取参数成功: ") + motionparams::mapText(data));
    }
    // Empty after a success, so this one assignment covers both outcomes.
    _errorText = failure;
    _isLoading = false;
    emit changed();
}

QCoro::Task<void> MotionParamsPageState::confirmSave() {
    QPointer<MotionParamsPageState> self(this);
    // The speed counts when the button is pressed, not when the dialog is accepted.
    if (!_prompts.checkNotMoving()) co_return;
    const bool accepted = co_await _prompts.confirmSave();
    // When the tab was closed while the dialog was open, the answer is dropped and nothing is
    // written.
    if (!self || !accepted) co_return;
    co_await save();
}

QCoro::Task<void> MotionParamsPageState::save() {
    // What is written is what is reported: the mode and positions of this
    // moment. Named before the await, never a temporary inside it.
    SavedChange job{_mode, _comfort, _sport, _lastSaved, _serial};
    co_await runSave(QPointer<MotionParamsPageState>(this), std::move(job));
}

// Static, with pointer and job taken by value, so that nothing it needs dies with the state. self
// has to be alive on entry: it is used untested before the first wait.
QCoro::Task<void> MotionParamsPageState::runSave(QPointer<MotionParamsPageState> self, SavedChange job) {
    self->setSaving(true);
    const Json map = motionparams::paramsMap(job.mode, job.comfort, job.sport);
    SimpleLogger::info(QStringLiteral("[MotionParams] 正在保存参数: ") + motionparams::mapText(map));
    DealerClient& dealer = DealerClient::instance();
    bool applied = false;
    std::optional<QString> failure;
    try {
        co_await write(dealer, QStringLiteral("set_motion_params"), map, QStringLiteral("set failed: "));
        co_await write(dealer, QStringLiteral("save_motion_params"), Json::object(), QStringLiteral("save failed: "));
        // Set between the save command and the re-read to tell the two kinds of failure apart. If
        // set or save fails it stays false and nothing is reported; if the re-read throws, the
        // user sees an error but the change is still reported.
        applied = true;
        // Awaited for its round trip only; the positions on screen stay.
        co_await dealer.request(QStringLiteral("get_motion_params"));
        SimpleLogger::info(QStringLiteral("[MotionParams] 参数保存成功"));
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[MotionParams] 保存失败"), settingserrors::text(e));
        failure = settingserrors::text(e);
    }
    // Once set and save went through the change is on the vehicle: it is
    // reported even when the re-read fails, so that a retry of the same values
    // is not reported twice.
    if (applied) {
        // Comes before the test of self below, so that a change is reported even when the tab was
        // closed meanwhile.
        const MotionModeParams saved = reportChange(job);
        if (self) self->_lastSaved = saved;
    }
    if (!self) co_return;
    if (failure)
        self->_prompts.showError(replaced(tk::motionSaveFailed(texts()), QStringLiteral("{msg}"), *failure));
    else
        self->_prompts.showSuccess(tk::motionSaveDone(texts()));
    self->setSaving(false);
}

// Works on the copies in change alone and touches no instance, so it can run after the state is
// gone.
MotionModeParams MotionParamsPageState::reportChange(const SavedChange& change) {
    const QString mode = MotionModeParams::modeText(change.mode);
    QString serial = currentDeviceProvider().state().sn;
    // The page's own serial only stands in when the current device has none at the moment of the
    // report.
    if (serial.isEmpty()) serial = change.serial;
    SimpleLogger::info(QStringLiteral("[MotionParams] 准备上报参数修改记录 (vehicleSn=") + serial +
                       QStringLiteral(", mode=") + mode + QLatin1Char(')'));
    MotionModeParams record = MotionModeParams::fromSliders(change.mode, change.comfort, change.sport);
    // Not awaited: the save goes on whatever becomes of the report. The record is passed without a
    // move because it is returned below.
    startGuarded(QStringLiteral("ParameterChangeReporter::report"),
                 parameterChangeReporter().report(mode, record, change.lastSaved, serial));
    return record;
}

QCoro::Task<void> MotionParamsPageState::confirmReset() {
    QPointer<MotionParamsPageState> self(this);
    // The second argument tells the dialog whether the shown mode, the only one a reset changes,
    // is at its defaults already.
    const bool accepted = co_await _prompts.confirmReset(modeLabel(), atDefault(shownPositions()));
    if (!self || !accepted) co_return;
    co_await resetToFactory();
}

QCoro::Task<void> MotionParamsPageState::resetToFactory() {
    // Taken before the write, so that the final message names the mode that was reset even if the
    // user switches meanwhile.
    const QString label = modeLabel();
    (isSport() ? _sport : _comfort).fill(motionparams::defaultPosition);
    // Set directly and not through setSaving(), so that one changed() announces both the new
    // positions and the busy flag. The sliders show 8 before the vehicle has answered, and a
    // failed write leaves them there.
    _isSaving = true;
    emit changed();
    co_await runReset(QPointer<MotionParamsPageState>(this), _mode, _comfort, _sport, label);
}

QCoro::Task<void> MotionParamsPageState::runReset(QPointer<MotionParamsPageState> self, qint64 mode,
                                                  MotionPositions comfort, MotionPositions sport, QString label) {
    // The command carries both modes, so the other mode's positions are written as they stand on
    // screen, unsaved edits included.
    const Json map = motionparams::paramsMap(mode, comfort, sport);
    SimpleLogger::info(QStringLiteral("[MotionParams] 恢复出厂参数，写入设备: ") + motionparams::mapText(map));
    DealerClient& dealer = DealerClient::instance();
    std::optional<QString> failure;
    try {
        co_await write(dealer, QStringLiteral("set_motion_params"), map, QStringLiteral("set failed: "));
        co_await write(dealer, QStringLiteral("save_motion_params"), Json::object(), QStringLiteral("save failed: "));
        SimpleLogger::info(QStringLiteral("[MotionParams] 出厂参数已写入设备"));
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[MotionParams] 恢复出厂参数失败"), settingserrors::text(e));
        failure = settingserrors::text(e);
    }
    // The commands have run by now; without a tab there is just nobody left to tell.
    if (!self) co_return;
    if (failure)
        self->_prompts.showError(replaced(tk::motionResetFailed(texts()), QStringLiteral("{msg}"), *failure));
    else
        self->_prompts.showSuccess(replaced(tk::motionResetDone(texts()), QStringLiteral("{mode}"), label));
    // Ends the busy state that resetToFactory() began, after success and failure alike.
    self->setSaving(false);
}
