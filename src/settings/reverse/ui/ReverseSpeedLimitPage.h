/*
 * Declares a page that is both the view and the prompt of its own state object. State changes
 * reach the widgets through refresh() and language changes through retranslate(), while the public
 * getters give access to inner widgets and shown texts. The widget pointers refer to objects in
 * the page's widget tree and are not deleted by hand.
 */
#pragma once

#include "settings/common/ui/ParamPageElements.h"
#include "settings/reverse/ReverseSpeedLimitPageState.h"

#include <QList>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class SettingsBadge;
class Spinner;
class ValueSlider;

// The reverse speed limit page: the limit in the header, the slider with
// minus and plus, each gear's cap, the notes and one save button.
class ReverseSpeedLimitPage : public ParamPage, public ReverseSpeedLimitPageState::Prompts {
    Q_OBJECT
public:
    explicit ReverseSpeedLimitPage(std::optional<double> scale, QWidget* parent = nullptr);

    ReverseSpeedLimitPageState& state() { return *_state; }
    QSlider* slider() const { return _slider; }
    ValueSlider* valueSlider() const { return _valueSlider; }
    QPushButton* minusButton() const { return _minus; }
    QPushButton* plusButton() const { return _plus; }
    QPushButton* saveButton() const { return _save; }
    SettingsBadge* headerBadge() const { return _badge; }
    QString headerValueText() const;
    QString valueBoxText() const;
    QStringList chipTexts() const;

    bool checkNotMoving() override;

protected:
    void retranslate() override;

private:
    void refresh();

    ReverseSpeedLimitPageState* _state = nullptr;
    QLabel* _headerTitle = nullptr;
    QLabel* _headerValue = nullptr;
    QLabel* _headerUnit = nullptr;
    SettingsBadge* _badge = nullptr;
    QLabel* _cardTitle = nullptr;
    QLabel* _cardDesc = nullptr;
    ValueSlider* _valueSlider = nullptr;
    // The slider inside _valueSlider, not a second control.
    QSlider* _slider = nullptr;
    QPushButton* _minus = nullptr;
    QPushButton* _plus = nullptr;
    QLabel* _valueBox = nullptr;
    QLabel* _gearTitle = nullptr;
    QLabel* _gearDesc = nullptr;
    // Same order and count as gearTable(), since refresh() indexes both together.
    QList<QLabel*> _chips;
    QLabel* _infoLabel = nullptr;
    // Three entries, filled by index in retranslate().
    QList<QLabel*> _infoLines;
    QPushButton* _save = nullptr;
    QLabel* _saveIcon = nullptr;
    QLabel* _saveText = nullptr;
    Spinner* _saveSpinner = nullptr;
};
