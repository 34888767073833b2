#pragma once

#include <QColor>
#include <QLabel>

// The small level tag of a fault card or history item: the label in
// semi-bold in the badge colour on a rounded tag tinted with it.
class FaultLevelBadge : public QLabel {
    Q_OBJECT
public:
    FaultLevelBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);
    QColor color() const { return _color; }

private:
    QColor _color;
};

namespace faultstyle {
// "rgba(r,g,b,alpha)" of a colour, for style sheets.
QString tint(const QColor& color, double alpha);
} // namespace faultstyle
