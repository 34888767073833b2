#pragma once

#include "settings/common/ParamPageState.h"
#include "settings/kelvarr/SensitivityLevel.h"

#include <optional>

// The sensor sensitivity page: one of three levels, written with
// "set_safety_mode"; it applies at once.
class KelvarrSensitivityPageState : public ParamPageState {
    Q_OBJECT
public:
    KelvarrSensitivityPageState(std::optional<qint64> levelIndex, ParamPageView& view, QObject* parent = nullptr);

    SensitivityLevel current() const { return _current; }
    SensitivityLevel saved() const { return _saved; }
    bool isDefault() const { return _current == sensitivity::defaultLevel; }
    bool isDirty() const override { return _current != _saved; }

    // Ignored while a save runs.
    void select(SensitivityLevel level);
    void reset() { select(sensitivity::defaultLevel); }

    // Closes the page with the level's index on success.
    QCoro::Task<void> save() override;

private:
    SensitivityLevel _current;
    SensitivityLevel _saved;
};
