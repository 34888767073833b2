#pragma once

#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/OutsideLabel.h"

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Shades and small pieces the firmware page's sections and dialogs share.
namespace otastyle {
inline constexpr QRgb amber = appcolors::amber;
inline constexpr QRgb amberDark = 0xFFF0A500;
inline constexpr QRgb orange = appcolors::warningOrange;
inline constexpr QRgb green = appcolors::green;
inline constexpr QRgb red = appcolors::error;
inline constexpr QRgb blue = appcolors::blue;
inline constexpr QRgb grey = appcolors::grey;
inline constexpr QRgb slate = 0xFF5D6D7E;
inline constexpr QRgb dark = appcolors::bodyText;
inline constexpr QRgb lavender = 0xFFD6D2F5;

QColor color(QRgb rgb);
// rgba() text of a colour with the given opacity, for style sheets.
QString rgba(const QColor& c, double alpha);
// The shared icon and plain labels on a transparent ground, so a tinted card
// shows through them.
QLabel* icon(IconName name, const QColor& color, int size, QWidget* parent = nullptr);
QLabel* plainText(const QString& text, const QString& style, QWidget* parent = nullptr);
// Text from the vehicle, the cloud or a package name, on the same ground: see OutsideLabel.
OutsideLabel* outsideText(const QString& text, const QString& style, QWidget* parent = nullptr);
OutsideLabel* outsideLines(const QString& text, const QString& style, QWidget* parent = nullptr);
// The shared filled button in its compact size.
QPushButton* filledButton(IconName icon, const QString& text, const QColor& background, const QColor& foreground,
                          QWidget* parent = nullptr);
QPushButton* outlinedButton(IconName icon, const QString& text, const QColor& color, QWidget* parent = nullptr);
// A small rounded badge; its text may come from outside.
QLabel* badge(const QString& text, const QColor& foreground, const QColor& background, QWidget* parent = nullptr);
// A tinted box with an icon and a wrapping text.
QWidget* noteBox(IconName icon, const QColor& tone, const QString& text, const QString& name, QWidget* parent = nullptr);
QWidget* separator(const QColor& color, QWidget* parent = nullptr);
} // namespace otastyle
