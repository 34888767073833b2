#pragma once

#include "core/StateNotifier.h"
#include "core/Translator.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A UI locale: language and country code (anything more a system locale
// carries is ignored).
struct AppLocale {
    QString language;
    QString country;

    // "language_country", the form stored in the preferences.
    QString name() const { return language + QLatin1Char('_') + country; }
    bool operator==(const AppLocale&) const = default;
};

// "zh_HK" for Traditional Chinese (Hong Kong), otherwise the language code alone.
QString languageTag(const AppLocale& locale);

// Language code -> the country used with it when only the language is known.
const QHash<QString, QString>& defaultRegionByLanguage();

// The locales the tool offers, in the order of the language menu.
const QList<AppLocale>& supportedLocales();

// The locale the user picked earlier, or none when no choice was stored.
std::optional<AppLocale> savedLocale();

// The first of the system's preferred languages that the tool speaks, with
// that language's default region; en_US when none is spoken. Entries are
// "ll", "ll_CC", "ll-CC" or "ll-Script-CC".
AppLocale systemDefaultLocale(const QStringList& uiLanguages);
AppLocale systemDefaultLocale(); // from QLocale::system().uiLanguages()

// Computed once before the first frame and kept for the run; computed on
// demand when start-up has not done so.
void setStartupSystemDefaultLocale(AppLocale locale);
AppLocale startupSystemDefaultLocale();

// Stores the user's choice so that it survives restarts; throws std::runtime_error
// when the preferences cannot be written (setLocale catches and logs it).
void saveLocale(const AppLocale& locale);

class LocaleNotifier : public StateNotifier<AppLocale> {
public:
    using StateNotifier<AppLocale>::StateNotifier;

    // Takes effect at once; the preferences are written afterwards (a failed
    // write is logged, never thrown).
    QCoro::Task<void> setLocale(AppLocale locale);
};

// The current UI locale: the saved choice, else the start-up system default.
LocaleNotifier& localeProvider();

// The translator of the current locale, rebuilt on every locale change.
ValueNotifier<Translator>& translatorProvider();
