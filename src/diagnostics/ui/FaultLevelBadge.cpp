/*
 * Builds the level tag as a plain label styled once from its colour, and holds the text and colour
 * helpers that the fault tab's views share.
 */
#include "diagnostics/ui/FaultLevelBadge.h"

#include "core/ui/AppWidgets.h"

FaultLevelBadge::FaultLevelBadge(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent), _color(color) {
    setObjectName(QStringLiteral("faultLevelBadge"));
    appwidgets::keepPlain(this);
    using namespace faultstyle;
    // The numbers come from faultstyle, so history rows that draw the tag themselves can match it.
    // CSS padding lists the vertical value first.
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: %4px %5px;"
                                 " font-size: %6px; font-weight: 600; }")
                      .arg(color.name(), tint(color, badgeTint))
                      .arg(badgeRadius)
                      .arg(badgePaddingY)
                      .arg(badgePaddingX)
                      .arg(badgePixelSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace faultstyle {
QLabel* textLabel(const QString& text, const QString& style, QWidget* parent) {
    auto* l = appwidgets::plainLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

QString replaced(QString text, const QString& placeholder, const QString& value) { return text.replace(placeholder, value); }

// The colour's own alpha is dropped: (244,67,54) at 0.12 gives "rgba(244,67,54,0.12)".
QString tint(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}
} // namespace faultstyle
