#pragma once

#include "settings/common/ParamPageState.h"

#include <optional>

// The foot extension page: a whole number of centimetres from 0 to 20, written
// with "set_foot_extension_distance"; the vehicle applies it after a reboot.
class KelvarrFootWallPageState : public ParamPageState {
    Q_OBJECT
public:
    static constexpr double defaultDistance = 10.0;

    KelvarrFootWallPageState(std::optional<qint64> distanceCm, ParamPageView& view, QObject* parent = nullptr);

    double current() const { return _current; }
    double saved() const { return _saved; }
    bool warningShown() const { return _warningShown; }
    bool isDefault() const { return _current == defaultDistance; }
    bool isDirty() const override { return _current != _saved; }
    // The distance that a save sends: current cut to an integer, 0..20.
    qint64 sentDistance() const;

    // Ignored while a save runs.
    void setCurrent(double distance);
    void reset() { setCurrent(defaultDistance); }
    // true the first time only: the warning dialog is to be opened.
    bool scheduleWarning();

    // Closes the page with the distance sent (an integer) on success.
    QCoro::Task<void> save() override;

private:
    void trackSave(qint64 oldValue, qint64 newValue, int status);

    qint64 _oldValue;
    double _current;
    double _saved;
    bool _warningShown = false;
};
