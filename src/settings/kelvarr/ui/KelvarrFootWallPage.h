#pragma once

#include "settings/common/ui/ParamPageElements.h"
#include "settings/kelvarr/KelvarrFootWallPageState.h"

#include <optional>

class ParamActionButton;
class QLabel;
class QSlider;
class QToolButton;
class SettingsBadge;
class ValueSlider;

// The foot extension page: the distance in whole centimetres on a slider, the
// reboot tip, reset and save; the warning dialog at each opening.
class KelvarrFootWallPage : public ParamPage {
    Q_OBJECT
public:
    explicit KelvarrFootWallPage(std::optional<qint64> distanceCm, QWidget* parent = nullptr);

    KelvarrFootWallPageState& state() { return *_state; }
    QSlider* slider() const { return _slider; }
    ValueSlider* valueSlider() const { return _valueSlider; }
    SettingsBadge* badge() const { return _badge; }
    ParamActionButton* resetButton() const { return _reset; }
    ParamActionButton* saveButton() const { return _save; }
    QToolButton* tipsButton() const { return _tips; }
    QString lengthText() const;
    QString sliderLabelText() const;

    // Where the tips dialog finds its diagram (tests point it elsewhere).
    static QString& diagramPath();

protected:
    void showEvent(QShowEvent* event) override;
    void retranslate() override;

private:
    void refresh();

    KelvarrFootWallPageState* _state = nullptr;
    ParamCautionBanner* _banner = nullptr;
    QLabel* _cardTitle = nullptr;
    QToolButton* _tips = nullptr;
    SettingsBadge* _badge = nullptr;
    QLabel* _desc = nullptr;
    ValueSlider* _valueSlider = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _left = nullptr;
    QLabel* _right = nullptr;
    QLabel* _length = nullptr;
    QLabel* _hint = nullptr;
    QLabel* _rebootTip = nullptr;
    ParamActionButton* _reset = nullptr;
    ParamActionButton* _save = nullptr;
};

// The guide to the foot extension: the diagram (or a placeholder when it
// cannot be loaded) and three tips. A click outside closes it.
void showFootWallTipsDialog(QWidget* page);
