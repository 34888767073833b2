#pragma once

#include "core/ui/Icons.h"
#include "settings/kelvarr/SensitivityLevel.h"

#include <QWidget>

class QGraphicsDropShadowEffect;
class QLabel;
class QVariantAnimation;
class SettingsBadge;

// One level of the sensitivity page: icon tile, name (with the default badge
// on the standard card), the English name line, a round check mark and the
// description. A click anywhere selects it.
//
// The selected look (dark border, stronger shadow, dark icon and name, filled
// check mark) fades in and out over selectionAnimationMs; a card that is not
// on screen takes its new look at once.
class SensitivityOptionCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int selectionAnimationMs = 180;

    SensitivityOptionCard(SensitivityLevel level, QWidget* parent = nullptr);
    SensitivityLevel level() const { return _level; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    void retranslate();
    QLabel* englishLine() const { return _english; }
    SettingsBadge* defaultBadge() const { return _badge; }
    QString nameText() const;

    // 0 unselected look, 1 selected look; in between while the look changes.
    qreal selectionProgress() const { return _progress; }
    QVariantAnimation* selectionAnimation() const { return _animation; }
    QColor borderColor() const;
    QColor nameColor() const;

signals:
    void clicked(SensitivityLevel level);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setProgress(qreal progress);
    void applyLook();
    void refreshBadge();
    SensitivityLevel _level;
    IconName _icon;
    bool _selected = false;
    qreal _progress = 0;
    QVariantAnimation* _animation = nullptr;
    QGraphicsDropShadowEffect* _shadow = nullptr;
    QLabel* _tile = nullptr;
    QLabel* _name = nullptr;
    QLabel* _english = nullptr;
    QLabel* _check = nullptr;
    QLabel* _desc = nullptr;
    SettingsBadge* _badge = nullptr;
};
