/*
 * Styles the frame through an id selector built from its own object name, so child widgets in the
 * card do not pick up the border or corners.
 */
#include "ota/ui/OtaSectionCard.h"

#include "core/ui/AppTheme.h"

#include <QVBoxLayout>

OtaSectionCard::OtaSectionCard(const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(name);
    setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                      .arg(name, QColor::fromRgba(appcolors::border).name()));
    _content = new QVBoxLayout(this);
    _content->setContentsMargins(18, 16, 18, 16);
    _content->setSpacing(12);
}
