/*
 * Holds the chosen sensitivity level and saves it to the vehicle. One level takes three forms
 * here: a wire code in the command, a name in the event and log, and a list index in the result
 * handed back on closing. A save captures all it needs before it waits, and touches the page
 * afterwards only if it still exists.
 */
#include "settings/kelvarr/KelvarrSensitivityPageState.h"

#include "cloud/EventTracker.h"
#include "core/SimpleLogger.h"

#include <QPointer>

namespace {
// Status is 1 for a saved change and 0 for a failed attempt.
void trackSave(const QString& oldName, const QString& newName, int status) {
    eventTracker().track(QStringLiteral("kelvarr_sensitivity_change"),
                         Json{{"old_value", oldName.toStdString()}, {"new_value", newName.toStdString()}, {"status", status}});
}
} // namespace

// No index means the default level, and levelAt pulls one outside the range to the nearest level.
// _saved copies _current, so the page starts without unsaved changes.
KelvarrSensitivityPageState::KelvarrSensitivityPageState(std::optional<qint64> levelIndex, ParamPageView& view,
                                                         QObject* parent)
    : ParamPageState(QStringLiteral("KelvarrSensitivityPage"), view, parent),
      _current(levelIndex ? sensitivity::levelAt(*levelIndex) : sensitivity::defaultLevel), _saved(_current) {}

void KelvarrSensitivityPageState::select(SensitivityLevel level) {
    if (isSaving() || level == _current) return; // a save runs with the level it took
    _current = level;
    emit changed();
}

QCoro::Task<void> KelvarrSensitivityPageState::save() {
    if (isSaving()) co_return;
    setSaving(true);
    const SensitivityLevel chosen = _current;
    // The old name comes from _saved, which has to be read before a success overwrites it.
    const QString oldName = sensitivity::eventName(_saved);
    const QString newName = sensitivity::eventName(chosen);
    const qint64 code = sensitivity::wireCode(chosen);
    QPointer<KelvarrSensitivityPageState> self(this);
    // Named first: g++ 12 mishandles literals inside a co_await expression.
    const QString cmd = QStringLiteral("set_safety_mode");
    const QString failureLine = QStringLiteral("[Kelvarr] 灵敏度保存失败");
    Json data = Json{{"mode", code}};
    const SendOutcome outcome = co_await send(cmd, std::move(data), failureLine);
    // The wait may outlive the page; past this point members are used again, so both signs of its
    // end are checked.
    if (outcome == SendOutcome::gone || !self) co_return;
    if (outcome != SendOutcome::succeeded) {
        trackSave(oldName, newName, 0);
        saveFailed();
        co_return;
    }
    SimpleLogger::info(QStringLiteral("[Kelvarr] 灵敏度保存成功: ") + newName + QStringLiteral(" (protocol=") +
                       QString::number(code) + QLatin1Char(')'));
    _saved = chosen;
    // Saving the level already held still sends the command, but a success then leaves no event.
    if (newName != oldName) trackSave(oldName, newName, 1);
    close(QVariant::fromValue(qint64(sensitivity::indexOf(chosen))));
}
