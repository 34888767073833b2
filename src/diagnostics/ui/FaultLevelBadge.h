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

// What the fault tab's views share of their look.
namespace faultstyle {
// The level badge's look, for the widget and for the history rows that draw it.
inline constexpr int badgePixelSize = 11;
inline constexpr int badgePaddingX = 6;
inline constexpr int badgePaddingY = 1;
inline constexpr int badgeRadius = 4;
inline constexpr double badgeTint = 0.12;
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor amber{0xFF, 0xA0, 0x00};
inline const QColor blue{0x21, 0x96, 0xF3};
inline const QColor green{0x4C, 0xAF, 0x50};
inline const QColor slate{0x2C, 0x3E, 0x50};
inline const QColor grey{0x75, 0x75, 0x75};
// "rgba(r,g,b,alpha)" of a colour, for style sheets.
QString tint(const QColor& color, double alpha);
// A wrapping label that shows text as it stands.
QLabel* textLabel(const QString& text, const QString& style, QWidget* parent);
// text with every placeholder replaced by value.
QString replaced(QString text, const QString& placeholder, const QString& value);
} // namespace faultstyle
