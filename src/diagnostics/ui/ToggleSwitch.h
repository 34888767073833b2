#pragma once

#include <QCheckBox>
#include <QColor>

// An on/off switch: a pill with a white knob at its left end when off and
// at its right end, on the green track, when on. A check box underneath, so
// it toggles by click, Space and its shortcut as one does.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
