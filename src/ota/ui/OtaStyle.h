#pragma once

#include "core/ui/Icons.h"

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Shades and small pieces the firmware page's sections and dialogs share.
namespace otastyle {
inline constexpr QRgb amber = 0xFFFFC107;
inline constexpr QRgb amberDark = 0xFFF0A500;
inline constexpr QRgb orange = 0xFFF39C12;
inline constexpr QRgb green = 0xFF27AE60;
inline constexpr QRgb red = 0xFFE74C3C;
inline constexpr QRgb blue = 0xFF3498DB;
inline constexpr QRgb grey = 0xFF95A5A6;
inline constexpr QRgb slate = 0xFF5D6D7E;
inline constexpr QRgb dark = 0xFF2D3436;
inline constexpr QRgb lavender = 0xFFD6D2F5;

QColor color(QRgb rgb);
// A text for a button: "&" shown as itself, not as a shortcut mark.
QString buttonText(QString text);
// rgba() text of a colour with the given opacity, for style sheets.
QString rgba(const QColor& c, double alpha);
QLabel* icon(IconName name, const QColor& color, int size, QWidget* parent = nullptr);
// Outside text shown as it stands.
QLabel* plainText(const QString& text, const QString& style, QWidget* parent = nullptr);
// A text cut with an ellipsis at the label's width, the whole text in its tooltip.
QLabel* elidedText(const QString& text, const QString& style, QWidget* parent = nullptr);
QPushButton* filledButton(IconName icon, const QString& text, const QColor& background, const QColor& foreground,
                          QWidget* parent = nullptr);
QPushButton* outlinedButton(IconName icon, const QString& text, const QColor& color, QWidget* parent = nullptr);
// A small rounded badge.
QLabel* badge(const QString& text, const QColor& foreground, const QColor& background, QWidget* parent = nullptr);
// A tinted box with an icon and a wrapping text.
QWidget* noteBox(IconName icon, const QColor& tone, const QString& text, const QString& name, QWidget* parent = nullptr);
QWidget* separator(const QColor& color, QWidget* parent = nullptr);
} // namespace otastyle
