/*
 * Maps display tones to colours and gives a widget the common card look.
 */
#include "device/ui/DeviceStyle.h"

#include "core/ui/AppTheme.h"

#include <QWidget>

namespace devicestyle {

QColor toneColor(DeviceDisplay::Tone tone) {
    switch (tone) {
    case DeviceDisplay::Tone::dark: return QColor::fromRgba(appcolors::bodyText);
    case DeviceDisplay::Tone::grey: return QColor::fromRgba(grey);
    case DeviceDisplay::Tone::green: return QColor::fromRgba(green);
    case DeviceDisplay::Tone::orange: return QColor::fromRgba(orange);
    case DeviceDisplay::Tone::red: return QColor::fromRgba(red);
    case DeviceDisplay::Tone::blue: return QColor::fromRgba(blue);
    }
    // Reached only by a value outside the enum; it gets the same colour as dark.
    return QColor::fromRgba(appcolors::bodyText);
}

void styleAsCard(QWidget* card) {
    // Without this attribute a QWidget subclass does not paint its style sheet background.
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps border and background off the child widgets.
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                            .arg(card->objectName(), QColor::fromRgba(appcolors::border).name()));
}

} // namespace devicestyle
