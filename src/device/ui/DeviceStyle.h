#pragma once

#include "core/ui/Icons.h"
#include "device/DeviceDisplay.h"

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Shades and small building blocks shared by the home page views, the device
// screen and the Detail tab.
namespace devicestyle {
inline constexpr QRgb green = 0xFF27AE60;
inline constexpr QRgb orange = 0xFFF39C12;
inline constexpr QRgb red = 0xFFE74C3C;
inline constexpr QRgb blue = 0xFF3498DB;
inline constexpr QRgb grey = 0xFF95A5A6;

QColor toneColor(DeviceDisplay::Tone tone);
// A label with a pixmap icon.
QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent = nullptr);
// Text shown as it stands (vehicle values never as rich text).
QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent = nullptr);
// A filled button with an icon: the colour as background, text as given.
QPushButton* filledButton(IconName icon, const QString& text, const QColor& background, const QColor& foreground,
                          QWidget* parent = nullptr);
// A white card with rounded corners and a light grey border; objectName must be set by the caller.
void styleAsCard(QWidget* card);
} // namespace devicestyle
