/*
 * Keeps the edited and the saved reverse limit and writes the edited one to the vehicle. Edits end
 * in setCurrent, which rounds and signals changed(). save() works on a snapshot, and only a
 * successful reply moves _saved and closes the page.
 */
#include "settings/reverse/ReverseSpeedLimitPageState.h"

#include "cloud/EventTracker.h"
#include "core/SimpleLogger.h"
#include "settings/common/NumberText.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {
// The trip through text yields the double nearest to the decimal, so values that print alike also
// compare equal with ==.
double fixedValue(double value, int decimals) { return numbertext::fixed(value, decimals).toDouble(); }
} // namespace

const std::array<ReverseSpeedLimitPageState::Gear, 6>& ReverseSpeedLimitPageState::gearTable() {
    static const std::array<Gear, 6> gears = {
        Gear{"L6", 1.0}, Gear{"L5", 1.0}, Gear{"L4", 0.84}, Gear{"L3", 0.67}, Gear{"L2", 0.5}, Gear{"L1", 0.34},
    };
    return gears;
}

double ReverseSpeedLimitPageState::roundToTenth(double value) {
    return fixedValue(std::round(value / 0.1) * 0.1, 1);
}

double ReverseSpeedLimitPageState::scaleOf(double kmh) { return fixedValue(kmh / 2.0, 4); }

// A scale of 0.65 opens at 1.3 km/h; one of 0.3 would give 0.6 and is raised to 1.0. _current must
// stay declared before _saved, which is initialised from it.
ReverseSpeedLimitPageState::ReverseSpeedLimitPageState(std::optional<double> scale, ParamPageView& view,
                                                       Prompts& prompts, QObject* parent)
    : ParamPageState(QStringLiteral("ReverseSpeedLimitPage"), view, parent), _prompts(prompts),
      _current(roundToTenth(std::clamp(scale ? *scale * 2.0 : defaultKmh, minKmh, maxKmh))), _saved(_current) {}

bool ReverseSpeedLimitPageState::isDirty() const { return std::fabs(_current - _saved) > 0.001; }
bool ReverseSpeedLimitPageState::isDefault() const { return std::fabs(_current - defaultKmh) < 0.001; }

void ReverseSpeedLimitPageState::setCurrent(double kmh) {
    if (isSaving()) return; // a save runs with the limit it took
    const double v = roundToTenth(kmh);
    // Both sides went through roundToTenth, so an exact comparison works and an unchanged value
    // emits nothing.
    if (v == _current) return;
    _current = v;
    emit changed();
}

void ReverseSpeedLimitPageState::decrease() {
    if (!canDecrease()) return;
    // Rounded before the bound check, so that float residue cannot reject a step that lands on the
    // bound.
    const double v = roundToTenth(_current - 0.1);
    if (v >= minKmh) setCurrent(v);
}

void ReverseSpeedLimitPageState::increase() {
    if (!canIncrease()) return;
    const double v = roundToTenth(_current + 0.1);
    if (v <= maxKmh) setCurrent(v);
}

void ReverseSpeedLimitPageState::trackSave(double savedKmh, double sentKmh, int status) {
    const double oldValue = fixedValue(savedKmh, 1);
    const double newValue = fixedValue(sentKmh, 1);
    // Only a successful save with equal values is left out; a failed one, status 0, is tracked
    // even then.
    if (status == 1 && oldValue == newValue) {
        SimpleLogger::info(QStringLiteral("[埋点] 倒车限速新旧值一致，跳过上报 old_value=") + numbertext::shortest(oldValue) +
                           QStringLiteral(" new_value=") + numbertext::shortest(newValue));
        return;
    }
    eventTracker().track(QStringLiteral("max_reverse_speed_set"),
                         Json{{"old_value", oldValue},
                              {"new_value", newValue},
                              {"old_scale", scaleOf(savedKmh)},
                              {"new_scale", scaleOf(sentKmh)},
                              {"status", status}});
}

QCoro::Task<void> ReverseSpeedLimitPageState::save() {
    if (isSaving()) co_return;
    // Asked before setSaving, so a refusal leaves the page editable.
    if (!checkNotMoving()) co_return;
    setSaving(true);
    // What is sent, logged, tracked and handed back: the limit of this moment.
    const double savedKmh = _saved;
    const double kmh = _current;
    const double scale = scaleOf(kmh);
    // The page can be destroyed while the reply is awaited, so no member may be touched before
    // self is checked.
    QPointer<ReverseSpeedLimitPageState> self(this);
    // Named first: g++ 12 mishandles literals inside a co_await expression.
    const QString cmd = QStringLiteral("set_reverse_vel_scale");
    const QString failureLine = QStringLiteral("[ReverseSpeedLimit] 保存失败");
    Json data = Json{{"scale", scale}};
    const SendOutcome outcome = co_await send(cmd, std::move(data), failureLine);
    if (outcome == SendOutcome::gone || !self) co_return;
    // _saved stays as it was, so the edit still counts as unsaved.
    if (outcome != SendOutcome::succeeded) {
        trackSave(savedKmh, kmh, 0);
        saveFailed();
        co_return;
    }
    SimpleLogger::info(QStringLiteral("[ReverseSpeedLimit] 保存成功: scale=") + numbertext::shortest(scale) +
                       QStringLiteral(" (") + numbertext::fixed(kmh, 1) + QStringLiteral(" km/h)"));
    trackSave(savedKmh, kmh, 1);
    _saved = kmh;
    // Handed back as a double, the type the tab looks for: 1.3 km/h returns 0.65.
    close(QVariant::fromValue(kmh / 2.0));
}
