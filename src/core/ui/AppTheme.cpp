/*
 * Builds the application's look from the appcolors constants: a widget palette, a style sheet that
 * selects button looks by the dynamic property "look", and a separate font rule per language. The
 * palette and sheet draw on the same constants, so a colour changed there reaches both, except for
 * the few hover and disabled shades written directly in the sheet. The functions keep no state;
 * applying the results is up to the caller.
 */
#include "core/ui/AppTheme.h"

namespace {
// HexRgb leaves out the alpha byte, so 0xFF2C3E50 becomes "#2c3e50".
QString hex(QRgb c) { return QColor::fromRgba(c).name(QColor::HexRgb); }
} // namespace

AppTheme buildAppTheme() {
    using namespace appcolors;
    AppTheme theme;
    QPalette& p = theme.palette;
    p.setColor(QPalette::Window, QColor::fromRgba(pageBackground));
    p.setColor(QPalette::WindowText, QColor::fromRgba(bodyText));
    p.setColor(QPalette::Base, QColor::fromRgba(surface));
    p.setColor(QPalette::AlternateBase, QColor::fromRgba(pageBackground));
    p.setColor(QPalette::Text, QColor::fromRgba(bodyText));
    p.setColor(QPalette::PlaceholderText, QColor::fromRgba(hint));
    p.setColor(QPalette::Button, QColor::fromRgba(surface));
    p.setColor(QPalette::ButtonText, QColor::fromRgba(bodyText));
    p.setColor(QPalette::Highlight, QColor::fromRgba(primary));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor::fromRgba(secondary));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, QColor::fromRgba(primary));
    p.setColor(QPalette::Mid, QColor::fromRgba(border));
    // The calls above without a group set a role for all colour groups, so these disabled colours
    // must come after them or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(hint));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(hint));

    // The places %1 to %10 follow the order of the arguments below, so a colour added in the
    // middle shifts those after it. %3 is used twice.
    theme.styleSheet = QStringLiteral(R"(
QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; padding: 8px 10px; color: %3; }
QLineEdit:focus { border: 2px solid %4; }
QPushButton[look="primary"], QPushButton[look="pill"] {
  background: %5; color: %6; border: none; border-radius: 8px; padding: 0 18px; min-height: 44px; font-weight: 600; }
QPushButton[look="pill"] { border-radius: 20px; min-height: 40px; }
QPushButton[look="primary"]:hover, QPushButton[look="pill"]:hover { background: #FFCA2C; }
QPushButton[look="primary"]:disabled, QPushButton[look="pill"]:disabled { background: #FFE08A; color: #6C6C6C; }
QPushButton[look="secondary"] {
  background: %7; color: %8; border: none; border-radius: 8px; padding: 0 18px; min-height: 44px; font-weight: 600; }
QPushButton[look="secondary"]:hover { background: #DDE1E5; }
QPushButton[look="text"] { background: transparent; color: %9; border: none; padding: 6px 12px; }
QPushButton[look="text"]:hover { color: %3; }
QToolTip { color: white; background: %10; border: none; padding: 4px; }
)")
                           .arg(hex(surface), hex(border), hex(bodyText), hex(accentGreen), hex(amber), hex(nearBlack),
                                hex(lightGrey), hex(darkGrey), hex(secondaryText), hex(secondary));
    return theme;
}

QStringList fontFamiliesFor(const QString& languageTag) {
    // Tags are compared whole: "zh_TW" or "zh-HK" would get the Latin-first list.
    if (languageTag == QLatin1String("zh_HK"))
        return {QStringLiteral("Noto Sans CJK HK"), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("DejaVu Sans")};
    if (languageTag == QLatin1String("zh"))
        return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
    // Latin first; the Simplified face still draws the Chinese of the native
    // language names and of log texts.
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")};
}

// For "zh" the rule is * { font-family: "Noto Sans CJK SC", "DejaVu Sans"; }. The quotes keep
// family names with spaces whole.
QString fontFamilyRule(const QString& languageTag) {
    QStringList quoted;
    for (const QString& family : fontFamiliesFor(languageTag)) quoted << QLatin1Char('"') + family + QLatin1Char('"');
    return QStringLiteral("* { font-family: %1; }\n").arg(quoted.join(QStringLiteral(", ")));
}
