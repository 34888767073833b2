#pragma once

#include "core/ui/Icons.h"
#include "settings/kelvarr/SensitivityLevel.h"

#include <QWidget>

class QLabel;
class SettingsBadge;

// One level of the sensitivity page: icon tile, name (with the default badge
// on the standard card), the English name line, a round check mark and the
// description. A click anywhere selects it.
class SensitivityOptionCard : public QWidget {
    Q_OBJECT
public:
    SensitivityOptionCard(SensitivityLevel level, QWidget* parent = nullptr);
    SensitivityLevel level() const { return _level; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    void retranslate();
    QLabel* englishLine() const { return _english; }
    SettingsBadge* defaultBadge() const { return _badge; }
    QString nameText() const;

signals:
    void clicked(SensitivityLevel level);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    SensitivityLevel _level;
    IconName _icon;
    bool _selected = false;
    QLabel* _tile = nullptr;
    QLabel* _name = nullptr;
    QLabel* _english = nullptr;
    QLabel* _check = nullptr;
    QLabel* _desc = nullptr;
    SettingsBadge* _badge = nullptr;
};
