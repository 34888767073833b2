#pragma once

#include "core/ui/AppTheme.h"
#include "device/DeviceDisplay.h"

#include <QColor>

class QWidget;

// Shades shared by the home page views, the device screen and the Detail tab;
// their labels and buttons come from appwidgets.
namespace devicestyle {
inline constexpr QRgb green = appcolors::green;
inline constexpr QRgb orange = appcolors::warningOrange;
inline constexpr QRgb red = appcolors::error;
inline constexpr QRgb blue = appcolors::blue;
inline constexpr QRgb grey = appcolors::grey;

QColor toneColor(DeviceDisplay::Tone tone);
// A white card with rounded corners and a light grey border; objectName must be set by the caller.
void styleAsCard(QWidget* card);
} // namespace devicestyle
