/*
 * Holds the distance being edited on the page and carries out its save. The edited value is a
 * double, while the command, the event and the page's result use the whole number from
 * sentDistance. A save fixes its values, waits for the command, then either reports failure and
 * leaves the page open to another try or records the value and closes with it.
 */
#include "settings/kelvarr/KelvarrFootWallPageState.h"

#include "cloud/EventTracker.h"
#include "core/SimpleLogger.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

// _oldValue keeps the reported distance unclamped for the event, while _current is clamped: 25
// gives 25 and 20. _saved copies _current, so the page opens unchanged; this relies on _current
// being declared before _saved.
KelvarrFootWallPageState::KelvarrFootWallPageState(std::optional<qint64> distanceCm, ParamPageView& view, QObject* parent)
    : ParamPageState(QStringLiteral("KelvarrFootWallPage"), view, parent),
      _oldValue(distanceCm.value_or(qint64(defaultDistance))),
      _current(std::clamp(double(distanceCm.value_or(qint64(defaultDistance))), 0.0, 20.0)),
      _saved(_current) {}

// Truncates rather than rounds, so 7.9 is sent as 7.
qint64 KelvarrFootWallPageState::sentDistance() const { return std::clamp<qint64>(qint64(std::trunc(_current)), 0, 20); }

void KelvarrFootWallPageState::setCurrent(double distance) {
    if (isSaving()) return; // a save runs with the distance it took
    distance = std::clamp(distance, 0.0, 20.0);
    if (distance == _current) return;
    _current = distance;
    emit changed();
}

bool KelvarrFootWallPageState::scheduleWarning() {
    if (_warningShown) return false;
    _warningShown = true;
    return true;
}

void KelvarrFootWallPageState::trackSave(qint64 oldValue, qint64 newValue, int status) {
    eventTracker().track(QStringLiteral("kelvarr_clearance_set"),
                         Json{{"old_value", oldValue}, {"new_value", newValue}, {"status", status}});
}

QCoro::Task<void> KelvarrFootWallPageState::save() {
    if (isSaving()) co_return;
    // Set before the first suspension, so a second save returns at once and setCurrent leaves the
    // distance alone.
    setSaving(true);
    const qint64 oldValue = _oldValue;
    const double distance = _current;
    const qint64 newValue = sentDistance();
    QPointer<KelvarrFootWallPageState> self(this);
    // Named first: g++ 12 mishandles literals inside a co_await expression.
    const QString cmd = QStringLiteral("set_foot_extension_distance");
    const QString failureLine = QStringLiteral("[Kelvarr] 脚部距离保存失败");
    Json data = Json{{"distance_cm", newValue}};
    const SendOutcome outcome = co_await send(cmd, std::move(data), failureLine);
    // The page may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (outcome == SendOutcome::gone || !self) co_return;
    if (outcome != SendOutcome::succeeded) {
        trackSave(oldValue, newValue, 0);
        saveFailed();
        co_return;
    }
    SimpleLogger::info(QStringLiteral("[Kelvarr] 脚部距离保存成功: ") + QString::number(newValue) + QStringLiteral("cm"));
    _saved = distance;
    // A failed attempt is always tracked with status 0, a success only if the whole number
    // changed. Going from 10 to 10.4 sends 10 and records no event.
    if (newValue != oldValue) trackSave(oldValue, newValue, 1);
    close(QVariant::fromValue(newValue));
}
