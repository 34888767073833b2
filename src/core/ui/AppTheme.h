#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

// The single light theme of the tool: colours, the widget palette and the
// application style sheet that gives buttons their looks.
namespace appcolors {
inline constexpr QRgb primary = 0xFF2C3E50;      // dark slate
inline constexpr QRgb secondary = 0xFF34495E;
inline constexpr QRgb accentGreen = 0xFF00B894;  // focused input border
inline constexpr QRgb error = 0xFFE74C3C;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb pageBackground = 0xFFF5F6FA;
inline constexpr QRgb bodyText = 0xFF2D3436;
inline constexpr QRgb secondaryText = 0xFF636E72;
inline constexpr QRgb border = 0xFFDFE6E9;
inline constexpr QRgb hint = 0xFFB2BEC3;
inline constexpr QRgb amber = 0xFFFFC107;        // frame and primary buttons
inline constexpr QRgb nearBlack = 0xFF1E1E1E;
inline constexpr QRgb warningOrange = 0xFFF39C12;
inline constexpr QRgb teal = 0xFF4ECDC4;
inline constexpr QRgb purple = 0xFF8E44AD;
inline constexpr QRgb lightGrey = 0xFFE9ECEF;
inline constexpr QRgb darkGrey = 0xFF495057;
// Status tones of the device screen, the firmware page and the fault views.
inline constexpr QRgb green = 0xFF27AE60;
inline constexpr QRgb blue = 0xFF3498DB;
inline constexpr QRgb grey = 0xFF95A5A6;
} // namespace appcolors

struct AppTheme {
    QPalette palette;
    QString styleSheet;
};

// Button looks are chosen with the dynamic property "look" on a QPushButton:
// "primary" (amber, near-black text), "secondary" (light grey, dark grey text),
// "text" (plain grey text button), "pill" (amber rounded primary with icon).
AppTheme buildAppTheme();

// Font families for a UI language tag: the CJK face of the language first, so
// Han text is drawn with the Simplified or Traditional face and never the
// Japanese one Qt would otherwise pick.
QStringList fontFamiliesFor(const QString& languageTag);
// The same families as a style sheet rule for every widget. Widgets polished
// by a style sheet keep the font they had when polished and miss a later
// application font, so the families must reach them through the sheet.
QString fontFamilyRule(const QString& languageTag);
