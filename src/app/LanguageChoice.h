#pragma once

#include "core/Locale.h"

#include <QList>
#include <QString>

// One row of the frame's language menu.
struct LanguageMenuItem {
    QString tag;        // language tag (languageTag)
    QString nativeName; // the same in every UI language
    QString flag;       // country code of the flag image
};

const QList<LanguageMenuItem>& languageMenuItems();
// The locale stored when a row is chosen: zh_HK for "zh_HK", en_US for "en", ...
AppLocale localeForTag(const QString& tag);
// The native name shown on the menu's face for the current locale.
QString nativeLanguageName(const AppLocale& locale);
