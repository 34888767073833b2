/*
 * Decides the UI language and keeps the translator in step with it. A stored choice counts only
 * when it is marked as the user's own; otherwise the start-up default applies, which is either set
 * beforehand or worked out from the system's language list on first request. Changing the locale
 * updates the state first, and the translator follows through its subscription, before the
 * preferences are written. Both providers take their objects from the current ProviderScope, and
 * the translator's is built on the locale's.
 */
#include "core/Locale.h"

#include "core/ErrorText.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

const QString kAppLocaleKey = QStringLiteral("app_locale");
// Marks the stored locale as picked by the user; savedLocale() ignores the name without it.
const QString kUserSelectedKey = QStringLiteral("app_locale_user_selected");

// Order in which a system language is recognised.
const QStringList kSpokenLanguages = {
    QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
    QStringLiteral("es"), QStringLiteral("it"), QStringLiteral("nl"), QStringLiteral("pt"),
};

// Guards startupDefault, which is both read and filled in by startupSystemDefaultLocale().
QMutex startupMutex;
std::optional<AppLocale> startupDefault;

// Keeps the translator notifier's subscription to the locale alive with it.
class TranslatorNotifier : public ValueNotifier<Translator> {
public:
    // The base starts with the translator of the present locale, since the listener is there only
    // for later changes. The listener captures this, so the notifier must stay at its address
    // while subscribed.
    explicit TranslatorNotifier(LocaleNotifier& locale)
        : ValueNotifier<Translator>(Translator(languageTag(locale.state()))),
          _subscription(locale.listen([this](const AppLocale&, const AppLocale& next) {
              set(Translator(languageTag(next)));
          })) {}

private:
    Subscription _subscription;
};

} // namespace

// Only Hong Kong Chinese keeps its country: zh_HK gives "zh_HK", while zh_CN gives "zh" and de_DE
// gives "de".
QString languageTag(const AppLocale& locale) {
    if (locale.language == QLatin1String("zh") && locale.country == QLatin1String("HK"))
        return QStringLiteral("zh_HK");
    return locale.language;
}

const QHash<QString, QString>& defaultRegionByLanguage() {
    static const QHash<QString, QString> regions = {
        {QStringLiteral("zh"), QStringLiteral("CN")}, {QStringLiteral("en"), QStringLiteral("US")},
        {QStringLiteral("de"), QStringLiteral("DE")}, {QStringLiteral("fr"), QStringLiteral("FR")},
        {QStringLiteral("es"), QStringLiteral("ES")}, {QStringLiteral("it"), QStringLiteral("IT")},
        {QStringLiteral("nl"), QStringLiteral("NL")}, {QStringLiteral("pt"), QStringLiteral("PT")},
    };
    return regions;
}

const QList<AppLocale>& supportedLocales() {
    static const QList<AppLocale> locales = {
        {QStringLiteral("zh"), QStringLiteral("CN")}, {QStringLiteral("zh"), QStringLiteral("HK")},
        {QStringLiteral("en"), QStringLiteral("US")}, {QStringLiteral("de"), QStringLiteral("DE")},
        {QStringLiteral("fr"), QStringLiteral("FR")}, {QStringLiteral("es"), QStringLiteral("ES")},
        {QStringLiteral("it"), QStringLiteral("IT")}, {QStringLiteral("nl"), QStringLiteral("NL")},
        {QStringLiteral("pt"), QStringLiteral("PT")},
    };
    return locales;
}

std::optional<AppLocale> savedLocale() {
    // Lets the locale be asked for before any preferences exist; the caller then falls back to the
    // system default.
    if (!Preferences::hasInstance()) return std::nullopt;
    const Preferences& prefs = Preferences::instance();
    if (prefs.getBool(kUserSelectedKey) != true) return std::nullopt;
    const std::optional<QString> stored = prefs.getString(kAppLocaleKey);
    if (!stored) return std::nullopt;
    const QStringList parts = stored->split(QLatin1Char('_'));
    // Text without an underscore is treated as no choice at all. Parts after the second are
    // ignored.
    if (parts.size() < 2) return std::nullopt;
    return AppLocale{parts.at(0), parts.at(1)};
}

// The order of uiLanguages decides; the list of spoken languages is only asked whether it contains
// the code. For "ja-JP", "de-AT", "en-US" the first is not spoken and the second matches, which
// gives de_DE.
AppLocale systemDefaultLocale(const QStringList& uiLanguages) {
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const auto& regions = defaultRegionByLanguage();
    for (const QString& entry : uiLanguages) {
        // Only the part before the first separator counts, in lower case, so "zh-Hant-HK" becomes
        // "zh" and then zh_CN by the default region, not zh_HK.
        const QString language = entry.section(separator, 0, 0).toLower();
        if (kSpokenLanguages.contains(language)) return AppLocale{language, regions.value(language)};
    }
    return AppLocale{QStringLiteral("en"), QStringLiteral("US")};
}

AppLocale systemDefaultLocale() {
    return systemDefaultLocale(QLocale::system().uiLanguages());
}

void setStartupSystemDefaultLocale(AppLocale locale) {
    QMutexLocker lock(&startupMutex);
    startupDefault = std::move(locale);
}

AppLocale startupSystemDefaultLocale() {
    QMutexLocker lock(&startupMutex);
    // Computed while the lock is held, so that concurrent first callers get one and the same
    // value; a value set earlier is kept.
    if (!startupDefault) startupDefault = systemDefaultLocale();
    return *startupDefault;
}

void saveLocale(const AppLocale& locale) {
    Preferences& prefs = Preferences::instance();
    // The name goes in before the flag, so on a first choice the flag is never set without a name
    // to go with it.
    prefs.setString(kAppLocaleKey, locale.name());
    prefs.setBool(kUserSelectedKey, true);
}

// Nothing is awaited in the body; the co_return at the end is what makes it a coroutine. The
// locale is taken by value, so the coroutine owns its copy.
QCoro::Task<void> LocaleNotifier::setLocale(AppLocale locale) {
    setState(locale);
    // The new language is already shown; a choice that cannot be stored only
    // means the next start falls back to the system language.
    try {
        saveLocale(locale);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Locale] 语言设置保存失败: ") + errortext::what(e));
    }
    co_return;
}

LocaleNotifier& localeProvider() {
    return ProviderScope::current().obtain<LocaleNotifier>(QStringLiteral("locale"), [] {
        std::optional<AppLocale> saved = savedLocale();
        return std::make_unique<LocaleNotifier>(saved ? *saved : startupSystemDefaultLocale());
    });
}

ValueNotifier<Translator>& translatorProvider() {
    // Obtained before the translator is looked up, so the locale notifier exists by the time the
    // factory subscribes to it.
    LocaleNotifier& locale = localeProvider();
    return ProviderScope::current().obtain<TranslatorNotifier>(QStringLiteral("translator"), [&locale] {
        return std::make_unique<TranslatorNotifier>(locale);
    });
}
