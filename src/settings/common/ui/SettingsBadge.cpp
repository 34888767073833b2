/*
 * Draws a small text label whose whole look follows from one tone. setBadge stores the tone, has
 * styleOf build a complete stylesheet for it and replaces the previous one, so nothing of an
 * earlier tone stays behind. The constructor takes the same path, so a new badge starts grey and
 * empty.
 */
#include "settings/common/ui/SettingsBadge.h"

#include "core/ui/AppWidgets.h"

SettingsBadge::SettingsBadge(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("settingsBadge"));
    appwidgets::keepPlain(this);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Taller than twice the corner radius in every font: Qt draws square
    // corners when the radius passes half the height (the Latin face is lower).
    setMinimumHeight(20);
    setBadge(Tone::grey, QString());
}

QString SettingsBadge::styleOf(Tone tone) {
    QString colours;
    switch (tone) {
    // Both grey tones give the border the colour of the background, so it can't be seen. It still
    // takes its 1px, which keeps a grey badge as large as an outlined one with the same text.
    case Tone::grey: colours = QStringLiteral("color: #B2BEC3; background: #F0F2F5; border: 1px solid #F0F2F5;"); break;
    case Tone::plainGrey: colours = QStringLiteral("color: #95A5A6; background: #F0F2F5; border: 1px solid #F0F2F5;"); break;
    case Tone::amber: colours = QStringLiteral("color: #8A6D00; background: #FFF3CD; border: 1px solid #FFC107;"); break;
    case Tone::green: colours = QStringLiteral("color: #1E8449; background: #E8F5E9; border: 1px solid #27AE60;"); break;
    case Tone::defaultGreen: colours = QStringLiteral("color: #27AE60; background: #E8F5E9; border: 1px solid #27AE60;"); break;
    }
    return QStringLiteral("QLabel { %1 border-radius: 9px; padding: 1px 8px; font-size: 11px; font-weight: 600; }").arg(colours);
}

void SettingsBadge::setBadge(Tone tone, const QString& text) {
    _tone = tone;
    setStyleSheet(styleOf(tone));
    setText(text);
    setProperty("tone", int(tone));
}
