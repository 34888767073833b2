/*
 * Declares the sensitivity page, a view over a state object that holds the saved and the chosen
 * level; changes reach the widgets through the private refresh.
 */
#pragma once

#include "settings/common/ui/ParamPageElements.h"
#include "settings/kelvarr/KelvarrSensitivityPageState.h"

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class SensitivityOptionCard;
class Spinner;

// The sensor sensitivity page: the saved level in the header, one card per
// level, reset and save.
class KelvarrSensitivityPage : public ParamPage {
    Q_OBJECT
public:
    explicit KelvarrSensitivityPage(std::optional<qint64> levelIndex, QWidget* parent = nullptr);

    KelvarrSensitivityPageState& state() { return *_state; }
    // The level must be one of the three enumerators, as its value is used as the index without a
    // range check.
    SensitivityOptionCard* card(SensitivityLevel level) const { return _cards[std::size_t(level)]; }
    QPushButton* resetButton() const { return _reset; }
    QPushButton* saveButton() const { return _save; }
    QString headerLevelText() const;

protected:
    void retranslate() override;

private:
    void refresh();

    KelvarrSensitivityPageState* _state = nullptr;
    QLabel* _currentMode = nullptr;
    QLabel* _headerLevel = nullptr;
    QLabel* _subtitle = nullptr;
    // Indexed by the value of SensitivityLevel, so slot 2 is conservative; filled once in the
    // constructor.
    std::array<SensitivityOptionCard*, 3> _cards{};
    QPushButton* _reset = nullptr;
    QPushButton* _save = nullptr;
    QLabel* _saveText = nullptr;
    Spinner* _saveSpinner = nullptr;
};
