/*
 * Runs the steps of the APN tab as coroutines around one cached configuration. load() replaces it,
 * and adding, editing, deleting and switching go through runOperation(), which hands the cached
 * copy to the request so that its epoch and revision travel along. A switch asks for confirmation
 * first, then checks the SIM, then sends the request. Since the state can be destroyed during a
 * wait, steps that go on using it afterwards test a QPointer first.
 */
#include "settings/apn/ApnConfigPageState.h"

#include "core/ErrorText.h"
#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "settings/apn/ApnService.h"
#include "settings/common/SettingsErrors.h"

#include <QPointer>

namespace {
const Translator& texts() { return translatorProvider().state(); }

// For the preset the source alone decides; for a custom target the entry must match too, so entry
// 3 selected does not satisfy a target of entry 4. It compares what is selected, not what the
// modem currently uses.
bool reached(const ApnConfig& c, const ApnSwitchTarget& t) {
    if (c.selectedSource != t.source) return false;
    return t.source != ApnSource::custom || c.selectedEntryId == t.entryId;
}

// These refusals concern the expectations sent with the request. runOperation() answers them with
// a warning after its fresh read, not with the operation's own failure text.
bool isConflict(ApnDetailCode d) {
    return d == ApnDetailCode::epochMismatch || d == ApnDetailCode::revisionConflict ||
           d == ApnDetailCode::instanceMismatch || d == ApnDetailCode::simGenMismatch;
}
} // namespace

ApnConfigPageState::ApnConfigPageState(ApnPrompts& prompts, QObject* parent) : NotifierBase(parent), _prompts(prompts) {}

void ApnConfigPageState::setBusy(bool busy) {
    if (_isBusy == busy) return;
    _isBusy = busy;
    emit changed();
}

// Accepts ASCII letters, digits, dots and hyphens up to the sheet's maximum length: "net-1.x"
// passes, "net_1" and an accented letter do not.
bool ApnConfigPageState::isValidApn(const QString& text) {
    if (text.isEmpty() || text.size() > ApnSheetState::maxLength) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
        if (!ok) return false;
    }
    return true;
}

// A valid custom effective source takes precedence, even when it carries no id; the selected entry
// is not consulted then. The id must also be in the list: id 7 with entries 1 and 2 gives none.
std::optional<qint64> ApnConfigPageState::entryInUse(const ApnConfig& c) {
    std::optional<qint64> id;
    if (c.effectiveValid && c.effectiveSource == ApnSource::custom) id = c.effectiveEntryId;
    else if (c.selectedSource == ApnSource::custom) id = c.selectedEntryId;
    if (!id) return std::nullopt;
    for (const ApnEntry& e : c.customApns)
        if (e.id == *id) return id;
    return std::nullopt;
}

bool ApnConfigPageState::isEntryInUse(const ApnEntry& entry) const {
    return _config && entryInUse(*_config) == entry.id;
}

// Announces the loading state first and the outcome at the end. A failed read leaves the previous
// configuration in place and sets either the legacy flag or the error text, not both.
QCoro::Task<void> ApnConfigPageState::load() {
    QPointer<ApnConfigPageState> self(this);
    _isLoading = true;
    _errorText.reset();
    _isLegacy = false;
    emit changed();
    try {
        ApnConfig c = co_await apnService().getConfig();
        if (!self) co_return;
        _config = std::move(c);
    } catch (const ApnException& e) {
        if (!self) co_return;
        SimpleLogger::warn(QStringLiteral("[Apn] 配置读取失败: ") + e.text());
        // Either of these two answers marks the vehicle as legacy, which is a state of its own and
        // therefore gets no error text.
        _isLegacy = e.outerCode() == -1 || e.detail() == ApnDetailCode::unsupported;
        if (!_isLegacy) _errorText = tk::apnLoadFailed(texts());
    } catch (const std::exception& e) {
        if (!self) co_return;
        SimpleLogger::error(QStringLiteral("[Apn] 配置读取异常"), settingserrors::text(e));
        _errorText = tk::apnLoadFailed(texts());
    }
    _isLoading = false;
    emit changed();
}

// Returns true when the change was accepted, or was refused although the fresh read shows the
// target selected. Without a configuration, or while another change runs, it returns false and
// shows nothing.
QCoro::Task<bool> ApnConfigPageState::runOperation(Operation operation, QString failureText,
                                                   std::optional<ApnSwitchTarget> target) {
    if (!_config || _isBusy) co_return false;
    QPointer<ApnConfigPageState> self(this);
    setBusy(true);
    // Kept for after the try block, because C++ does not allow co_await inside a catch handler and
    // a refusal needs a fresh load().
    std::optional<ApnException> refused;
    try {
        co_await operation(*_config);
    } catch (const ApnException& e) {
        refused = e;
    } catch (const std::exception& e) {
        if (!self) co_return false;
        // An unexpected exception ends the operation here, without a fresh read.
        SimpleLogger::error(QStringLiteral("[Apn] 操作异常"), settingserrors::text(e));
        _prompts.showError(failureText);
        setBusy(false);
        co_return false;
    }
    if (!self) co_return false;
    if (!refused) {
        // The busy flag stays set during the read, so the next change cannot start with the old
        // revision. A failure of this read does not alter the result.
        co_await load();
        if (!self) co_return false;
        setBusy(false);
        co_return true;
    }
    SimpleLogger::warn(QStringLiteral("[Apn] 操作失败: ") + refused->text());
    co_await load();
    if (!self) co_return false;
    // A switch can be reported as refused and still have taken effect. If the configuration now
    // selects the target, it counts as done and no message appears.
    if (target && _config && reached(*_config, *target)) {
        setBusy(false);
        co_return true;
    }
    if (isConflict(refused->detail())) _prompts.showWarning(tk::apnConflictRefresh(texts()));
    else if (refused->detail() == ApnDetailCode::simNotReady) _prompts.showError(tk::apnSimNotReady(texts()));
    else _prompts.showError(failureText);
    setBusy(false);
    co_return false;
}

void ApnConfigPageState::openApnSheet(std::optional<ApnEntry> entry) {
    if (!_config) return;
    _prompts.showApnSheet(std::make_shared<ApnSheetState>(std::move(entry), *_config));
}

// Checks the text locally first and puts any problem on the sheet, so nothing is sent for an
// empty, malformed or duplicate name.
QCoro::Task<void> ApnConfigPageState::submitApn(std::shared_ptr<ApnSheetState> sheet) {
    if (!sheet || sheet->isSaving()) co_return;
    const QString text = sheet->text();
    if (text.isEmpty()) {
        sheet->setErrorText(tk::apnRequiredError(texts()));
        co_return;
    }
    if (!isValidApn(text)) {
        sheet->setErrorText(tk::apnInvalidError(texts()));
        co_return;
    }
    const std::optional<ApnEntry> editing = sheet->editing();
    for (const ApnEntry& e : sheet->config().customApns) {
        // The entry being edited is skipped, otherwise saving it unchanged would count as a
        // duplicate of itself. Taking the name of another entry is still refused.
        if (editing && e.id == editing->id) continue;
        if (e.apn == text) {
            sheet->setErrorText(tk::apnDuplicateError(texts()));
            co_return;
        }
    }
    sheet->setErrorText(std::nullopt);
    // Blocks a second submit through the check at the top. It is released only after a failure,
    // since a success closes the sheet.
    sheet->setSaving(true);
    QPointer<ApnConfigPageState> self(this);
    Operation op;
    if (editing) {
        // The text and id are captured by value, while the epoch and revision come from the
        // configuration passed in when the operation starts, not from the sheet.
        op = [text, id = editing->id](const ApnConfig& c) {
            return apnService().updateCustomApn(text, id, c.configEpoch.value_or(QString()), c.revision);
        };
    } else {
        op = [text](const ApnConfig& c) {
            return apnService().addCustomApn(text, c.configEpoch.value_or(QString()), c.revision);
        };
    }
    const bool ok = co_await runOperation(std::move(op), tk::apnSaveFailed(texts()), std::nullopt);
    // The sheet may have been closed during the request; the shared pointer keeps the object
    // alive, so it can still be asked.
    if (!self || !sheet->isOpen()) co_return;
    if (ok) sheet->close();
    else sheet->setSaving(false);
}

QCoro::Task<void> ApnConfigPageState::deleteEntry(ApnEntry entry) {
    if (!_config) co_return;
    QPointer<ApnConfigPageState> self(this);
    // An entry in use gets a notice in place of the confirmation, and no delete request is sent.
    if (isEntryInUse(entry)) {
        co_await _prompts.showDeleteActive();
        co_return;
    }
    const bool confirmed = co_await _prompts.confirmDelete();
    if (!self || !confirmed) co_return;
    Operation op = [id = entry.id](const ApnConfig& c) {
        return apnService().deleteCustomApn(id, c.configEpoch.value_or(QString()), c.revision);
    };
    co_await runOperation(std::move(op), tk::apnDeleteFailed(texts()), std::nullopt);
}

QCoro::Task<void> ApnConfigPageState::switchToEntry(ApnEntry entry) {
    if (!_config || _isBusy) co_return;
    // The entry is already selected, so neither a prompt nor a request is needed.
    if (_config->selectedSource == ApnSource::custom && _config->selectedEntryId == entry.id) co_return;
    ApnSwitchTarget target{ApnSource::custom, entry.id};
    co_await switchTo(std::move(target));
}

QCoro::Task<void> ApnConfigPageState::chooseCustomApn() {
    if (!_config) co_return;
    if (_config->customApns.isEmpty()) {
        _prompts.showWarning(tk::apnAddCustomFirst(texts()));
        co_return;
    }
    QPointer<ApnConfigPageState> self(this);
    const std::optional<ApnEntry> chosen = co_await pickCustomEntry();
    // The configuration may have been replaced while the picker was open, so the choice is
    // compared with the current one.
    if (!self || !chosen || !_config) co_return;
    if (_config->selectedSource == ApnSource::custom && _config->selectedEntryId == chosen->id) co_return;
    ApnSwitchTarget target{ApnSource::custom, chosen->id};
    co_await switchTo(std::move(target));
}

QCoro::Task<void> ApnConfigPageState::switchToSystem() {
    if (!_config) co_return;
    // Only a preset status of 0 rules the switch out here; a status that was not reported counts
    // as available.
    if (!_config->presetAvailable() || _config->selectedSource == ApnSource::system) co_return;
    ApnSwitchTarget target{ApnSource::system, std::nullopt};
    co_await switchTo(std::move(target));
}

QCoro::Task<std::optional<ApnEntry>> ApnConfigPageState::pickCustomEntry() {
    if (!_config) co_return std::nullopt;
    const std::optional<qint64> selected =
        _config->selectedSource == ApnSource::custom ? _config->selectedEntryId : std::nullopt;
    co_return co_await _prompts.pickCustomEntry(_config->customApns, selected);
}

QCoro::Task<bool> ApnConfigPageState::confirmSwitch() { co_return co_await _prompts.confirmSwitch(); }

// Returns true only when the query succeeds and reports no inserted SIM. An inserted SIM or a
// failed query shows an error and stops the switch.
QCoro::Task<bool> ApnConfigPageState::checkSimBeforeSwitch() {
    QPointer<ApnConfigPageState> self(this);
    try {
        const SimInfo sim = co_await apnService().getSimInfo();
        if (!self) co_return false;
        if (!sim.inserted) co_return true;
        _prompts.showError(tk::apnSimInserted(texts()));
    } catch (const std::exception& e) {
        const QString what = dynamic_cast<const ApnException*>(&e) ? errortext::what(e) : settingserrors::text(e);
        SimpleLogger::warn(QStringLiteral("[Apn] SIM 卡状态查询失败: ") + what);
        if (self) _prompts.showError(tk::apnLoadFailed(texts()));
    }
    co_return false;
}

// Both questions come before the request, so a cancelled prompt or an inserted SIM changes nothing
// on the vehicle.
QCoro::Task<void> ApnConfigPageState::switchTo(ApnSwitchTarget target) {
    QPointer<ApnConfigPageState> self(this);
    const bool confirmed = co_await confirmSwitch();
    if (!self || !confirmed) co_return;
    const bool simFree = co_await checkSimBeforeSwitch();
    if (!self || !simFree) co_return;
    Operation op = [target](const ApnConfig& c) {
        return apnService().applyApn(c.configEpoch.value_or(QString()), c.hardwareInstanceId.value_or(QString()),
                                     c.revision, c.simGeneration, target.source,
                                     target.source == ApnSource::custom ? target.entryId : std::nullopt);
    };
    // The target is passed along so that runOperation() can recognise a switch that took effect
    // despite a refusal.
    co_await runOperation(std::move(op), tk::apnSwitchFailed(texts()), target);
}
