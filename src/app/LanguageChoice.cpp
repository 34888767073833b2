/*
 * Turns the tag of a language menu row into the locale to store, and a locale into the name to
 * display. The menu, the country table and the name table are separate, so a new language needs an
 * entry in each; a missing one falls back to US or English without any warning. Traditional
 * Chinese needs special handling in both functions, because it shares the language zh and differs
 * only by country.
 */
#include "app/LanguageChoice.h"

#include <QHash>

const QList<LanguageMenuItem>& languageMenuItems() {
    // The flag is not the locale's country: English shows GB here, while localeForTag gives it US.
    static const QList<LanguageMenuItem> items{
        {QStringLiteral("zh"), QStringLiteral("中文（简体）"), QStringLiteral("CN")},
        {QStringLiteral("zh_HK"), QStringLiteral("中文（繁體）"), QStringLiteral("HK")},
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("GB")},
        {QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("DE")},
        {QStringLiteral("fr"), QStringLiteral("Français"), QStringLiteral("FR")},
        {QStringLiteral("es"), QStringLiteral("Español"), QStringLiteral("ES")},
        {QStringLiteral("it"), QStringLiteral("Italiano"), QStringLiteral("IT")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands"), QStringLiteral("NL")},
        {QStringLiteral("pt"), QStringLiteral("Português"), QStringLiteral("PT")},
    };
    return items;
}

AppLocale localeForTag(const QString& tag) {
    static const QHash<QString, QString> countries{
        {QStringLiteral("zh"), QStringLiteral("CN")}, {QStringLiteral("zh_HK"), QStringLiteral("HK")},
        {QStringLiteral("en"), QStringLiteral("US")}, {QStringLiteral("de"), QStringLiteral("DE")},
        {QStringLiteral("fr"), QStringLiteral("FR")}, {QStringLiteral("es"), QStringLiteral("ES")},
        {QStringLiteral("it"), QStringLiteral("IT")}, {QStringLiteral("nl"), QStringLiteral("NL")},
        {QStringLiteral("pt"), QStringLiteral("PT")},
    };
    const QString language = tag == QLatin1String("zh_HK") ? QStringLiteral("zh") : tag;
    // Looked up by the whole tag, since the shortened language would turn zh_HK into CN. An
    // unlisted tag stays as the language and gets US, so "ja" becomes ja with US.
    return AppLocale{language, countries.value(tag, QStringLiteral("US"))};
}

QString nativeLanguageName(const AppLocale& locale) {
    // Has to precede the table, which knows zh only as Simplified Chinese; zh with any country but
    // HK gets that name.
    if (locale.language == QLatin1String("zh") && locale.country == QLatin1String("HK")) return QStringLiteral("中文（繁體）");
    static const QHash<QString, QString> names{
        {QStringLiteral("zh"), QStringLiteral("中文（简体）")}, {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},      {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("es"), QStringLiteral("Español")},      {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},   {QStringLiteral("pt"), QStringLiteral("Português")},
    };
    return names.value(locale.language, QStringLiteral("English"));
}
