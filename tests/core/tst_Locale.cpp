/*
 * Checks how the application picks its language: the system default from a list of UI languages,
 * the choice saved in Preferences, and the texts a Translator gives for the result. Each test
 * starts with empty in-memory preferences and an Italian startup default. A test that needs
 * providers fills the preferences first and then opens a ProviderScope, because a provider takes
 * its first state when it is first asked for in a scope. The last tests hold the translation
 * tables against the JSON resources and the list of keys.
 */
#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/Translator.h"

#include <QCoroTask>
#include <QFile>
#include <QtTest>
#include <nlohmann/json.hpp>

// Both types serve as columns of data-driven tests, and QFETCH can only get a value out of a
// QVariant whose type is known to the meta-type system.
Q_DECLARE_METATYPE(AppLocale)
Q_DECLARE_METATYPE(std::optional<AppLocale>)

namespace {

AppLocale loc(const char* language, const char* country) {
    return AppLocale{QString::fromLatin1(language), QString::fromLatin1(country)};
}

// Lists the top-level keys of a language's JSON resource in file order, which ordered_json keeps.
// A resource that cannot be opened gives an empty list, so callers check for that before looping
// over it; malformed JSON throws out of parse.
QStringList keysOfResource(const QString& tag) {
    QFile f(":/i18n/" + tag + ".json");
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    QStringList keys;
    // The document needs a name of its own: items() only refers to it, and a temporary would be
    // gone before the loop body ran.
    const auto doc = nlohmann::ordered_json::parse(data.constBegin(), data.constEnd());
    for (const auto& [key, value] : doc.items()) keys.append(QString::fromStdString(key));
    return keys;
}

// Preferences whose file cannot be written.
class ReadOnlyPreferences : public MemoryPreferences {
public:
    // Only the two setters that storing a locale uses are overridden; reads still come from the
    // in-memory base and find nothing stored.
    void setString(const QString&, const QString&) override { throw std::runtime_error("settings file is read-only"); }
    void setBool(const QString&, bool) override { throw std::runtime_error("settings file is read-only"); }
};

} // namespace

class TestLocale : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<MemoryPreferences> _prefs;

private slots:
    // Qt Test runs this before every test function and every data row, so nothing stored by one
    // row reaches the next. Italian is used because it is neither the en_US that systemDefault()
    // falls back to nor the first supported locale: seeing it proves the startup default was read.
    void init() {
        _prefs = std::make_shared<MemoryPreferences>();
        Preferences::setInstance(_prefs);
        setStartupSystemDefaultLocale(loc("it", "IT"));
    }

    void systemDefault_data() {
        QTest::addColumn<QStringList>("ui");
        QTest::addColumn<AppLocale>("expected");
        // ja_JP is passed over as not offered, fr_CA matches by language alone and takes the
        // region offered for French, giving fr_FR. The later en_US is never needed.
        QTest::newRow("first spoken wins, region by language") << QStringList{"ja_JP", "fr_CA", "en_US"} << loc("fr", "FR");
        QTest::newRow("nothing spoken") << QStringList{"ja_JP"} << loc("en", "US");
        QTest::newRow("empty") << QStringList{} << loc("en", "US");
        // The system list yields zh_CN for any of these Chinese regions, Hong Kong included; zh_HK
        // comes only from an explicit choice, as the rows of saved() show.
        QTest::newRow("Taiwan gives Simplified") << QStringList{"zh_TW"} << loc("zh", "CN");
        QTest::newRow("Hong Kong with script, BCP 47") << QStringList{"zh-Hant-HK", "en-US"} << loc("zh", "CN");
        QTest::newRow("dash form") << QStringList{"pt-BR"} << loc("pt", "PT");
        QTest::newRow("language only") << QStringList{"nl"} << loc("nl", "NL");
    }
    void systemDefault() {
        QFETCH(QStringList, ui);
        QFETCH(AppLocale, expected);
        QCOMPARE(systemDefaultLocale(ui), expected);
    }

    void tags() {
        // Hong Kong keeps its country in the tag because it has a table of its own. The other
        // pairs here reduce to the language, so zh_TW shares "zh" with zh_CN and en_GB reads the
        // "en" table.
        QCOMPARE(languageTag(loc("zh", "HK")), QStringLiteral("zh_HK"));
        QCOMPARE(languageTag(loc("zh", "CN")), QStringLiteral("zh"));
        QCOMPARE(languageTag(loc("zh", "TW")), QStringLiteral("zh"));
        QCOMPARE(languageTag(loc("en", "GB")), QStringLiteral("en"));
        // Every offered locale has its own table.
        for (const AppLocale& l : supportedLocales())
            QVERIFY2(QFile::exists(":/i18n/" + languageTag(l) + ".json") &&
                         QFile::exists(":/i18n/" + languageTag(l) + ".tr"), qPrintable(l.name()));
        // Pins the order and the number of offered locales, so adding or dropping a language means
        // changing this test as well.
        QCOMPARE(supportedLocales().first(), loc("zh", "CN"));
        QCOMPARE(supportedLocales().size(), 9);
    }

    void saved_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("userSelected");
        QTest::addColumn<std::optional<AppLocale>>("expected");
        // A typed empty optional, because a bare std::nullopt would not have the type the column
        // was declared with.
        const std::optional<AppLocale> none;
        // An invalid QVariant means the key is not written at all, which differs from a stored
        // false. A locale without the flag that the user selected it does not count as a choice.
        QTest::newRow("choice without the flag") << QVariant("de_DE") << QVariant() << none;
        QTest::newRow("flag false") << QVariant("de_DE") << QVariant(false) << none;
        QTest::newRow("flag set") << QVariant("de_DE") << QVariant(true) << std::optional(loc("de", "DE"));
        QTest::newRow("Hong Kong") << QVariant("zh_HK") << QVariant(true) << std::optional(loc("zh", "HK"));
        // "de" has no country part, so it is rejected even with the flag set.
        QTest::newRow("one part") << QVariant("de") << QVariant(true) << none;
        QTest::newRow("flag without choice") << QVariant() << QVariant(true) << none;
    }
    void saved() {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, userSelected);
        QFETCH(std::optional<AppLocale>, expected);
        // Goes through the same keys the application uses, so renaming a key there breaks stored
        // choices and this test together.
        if (stored.isValid()) _prefs->setString("app_locale", stored.toString());
        if (userSelected.isValid()) _prefs->setBool("app_locale_user_selected", userSelected.toBool());
        QCOMPARE(savedLocale(), expected);

        // Opened only after the preferences are filled: the scope starts without providers, and
        // the two calls below build them from what is stored now.
        ProviderScope scope;
        // Row "flag set" expects de_DE and the tag "de"; row "flag false" has no saved choice and
        // expects the startup default it_IT with the tag "it".
        QCOMPARE(localeProvider().state(), expected.value_or(loc("it", "IT")));
        QCOMPARE(translatorProvider().state().tag(), languageTag(expected.value_or(loc("it", "IT"))));
    }

    void setLocaleStoresAndTranslatorFollows() {
        ProviderScope scope;
        // Asking for the translator before the locale changes makes sure it exists and has to
        // follow the change, instead of being built afterwards with the new language.
        ValueNotifier<Translator>& translator = translatorProvider();
        QCOMPARE(translator.state().tag(), QStringLiteral("it"));
        QStringList seenTags;
        // Records changes only, not the present state, which is why "it" never shows up in
        // seenTags. The subscription is held in a variable for as long as the test listens.
        auto sub = translator.listen([&](const Translator&, const Translator& next) { seenTags.append(next.tag()); });

        // setLocale is a coroutine; waitFor runs the event loop until it has finished, so state,
        // translator and stored values can all be checked right after.
        QCoro::waitFor(localeProvider().setLocale(loc("zh", "HK")));
        QCOMPARE(localeProvider().state(), loc("zh", "HK"));
        QCOMPARE(seenTags, QStringList{"zh_HK"});
        QCOMPARE(translatorProvider().state().translate("navLanguage"), QStringLiteral("語言"));
        QCOMPARE(_prefs->getString("app_locale"), std::optional<QString>("zh_HK"));
        // The flag has to be stored along with the locale, or savedLocale() would ignore the
        // choice at the next start.
        QCOMPARE(_prefs->getBool("app_locale_user_selected"), std::optional<bool>(true));

        QCoro::waitFor(localeProvider().setLocale(loc("en", "US")));
        QCOMPARE(seenTags, (QStringList{"zh_HK", "en"}));
        QCOMPARE(tk::navLanguage(translatorProvider().state()), QStringLiteral("Language"));

        // The next run starts with the choice.
        ProviderScope nextRun;
        // The inner scope holds no providers yet while the preferences are still the same, so the
        // locale is read back from storage and not from the state set above.
        QCOMPARE(localeProvider().state(), loc("en", "US"));
    }

    // A failed save must not undo the choice: locale and translator change for this run, and the
    // failure is logged instead of thrown to the caller.
    void unstorableChoiceStillTakesEffect() {
        QStringList console;
        SimpleLogger::resetForTest();
        SimpleLogger::setConsoleSink([&](const QString& line) { console << line; });
        // Replaces the store that init() installed, before the scope is opened and a provider can
        // touch it.
        Preferences::setInstance(std::make_shared<ReadOnlyPreferences>());
        ProviderScope scope;
        QCoro::waitFor(localeProvider().setLocale(loc("de", "DE")));
        QCOMPARE(localeProvider().state(), loc("de", "DE"));
        QCOMPARE(translatorProvider().state().tag(), QStringLiteral("de"));
        // The console sink refers to the local list, so the logger is reset before that list goes
        // away; the lines collected so far stay in it.
        SimpleLogger::resetForTest();
        // One failed save gives one line, although both the locale and its flag would have been
        // stored, and the line carries the text of the exception.
        QVERIFY2(console.filter("[Locale]").size() == 1, qPrintable(console.join("\n")));
        QVERIFY(console.filter("[Locale]").first().contains("settings file is read-only"));
    }

    // Lookup goes from the language's own table to the Chinese one and then to the key itself, so
    // a missing text shows up as its key and never as an empty string.
    void translateFallsBackToChineseThenKey() {
        const Translator en("en");
        QCOMPARE(en.tag(), QStringLiteral("en"));
        QCOMPARE(en.translate("navDevices"), QStringLiteral("Devices"));
        // The accessor ends in an underscore because delete is a C++ keyword.
        QCOMPARE(tk::delete_(en), QStringLiteral("Delete"));
        QCOMPARE(en.translate("noSuchKey"), QStringLiteral("noSuchKey"));
        QCOMPARE(Translator().translate("cancel"), QStringLiteral("取消"));
        // A language without a table speaks Chinese.
        QCOMPARE(Translator("ja").translate("cancel"), QStringLiteral("取消"));
        // Fails in both steps: no table for ja and no such key in the Chinese one, so the key
        // comes back.
        QCOMPARE(Translator("ja").translate("noSuchKey"), QStringLiteral("noSuchKey"));

        // Any key a table lacks reads as the Chinese text.
        const QStringList zhKeys = keysOfResource("zh");
        // Without this check an unreadable resource would leave the loops below with nothing to
        // compare, and the test would pass.
        QVERIFY(!zhKeys.isEmpty());
        const Translator zh("zh");
        for (const QString& tag : QStringList{"zh_HK", "en", "de", "fr", "es", "it", "nl", "pt"}) {
            const QStringList own = keysOfResource(tag);
            QVERIFY2(!own.isEmpty(), qPrintable(tag));
            const Translator t(tag);
            for (const QString& key : zhKeys) {
                if (!own.contains(key)) QCOMPARE(t.translate(key), zh.translate(key));
            }
        }
    }

    // The tables the build baked hold every text of their JSON source, unchanged.
    void bakedTablesHoldTheirJsonTexts() {
        for (const AppLocale& l : supportedLocales()) {
            const QString tag = languageTag(l);
            QFile f(":/i18n/" + tag + ".json");
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(tag));
            const QByteArray data = f.readAll();
            const auto doc = nlohmann::ordered_json::parse(data.constBegin(), data.constEnd());
            const Translator t(tag);
            int texts = 0;
            for (const auto& [key, value] : doc.items()) {
                // Entries that are not strings are no texts; they are neither compared nor
                // counted.
                if (!value.is_string()) continue;
                QCOMPARE(t.translate(QString::fromStdString(key)), QString::fromStdString(value.get<std::string>()));
                ++texts;
            }
            // The comparison above only covers keys the JSON has. The count also catches a table
            // with fewer or more texts than there are keys.
            QCOMPARE(std::size_t(texts), tk::allKeys.size());
        }
    }

    void generatedAccessorsCoverEveryKey() {
        // The total and the first and last key are written out, so adding, removing or reordering
        // keys at the ends has to be followed here.
        QCOMPARE(tk::allKeys.size(), std::size_t(582));
        QCOMPARE(QString::fromLatin1(tk::allKeys.front()), QStringLiteral("appUpdateTitle"));
        QCOMPARE(QString::fromLatin1(tk::allKeys.back()), QStringLiteral("startupFailed"));
        const Translator en("en");
        // The accessor without arguments returns the text as stored, with its placeholder still in
        // it.
        QCOMPARE(tk::appUpdateTitle(en), QStringLiteral("New version {version}"));
    }
};

QTEST_GUILESS_MAIN(TestLocale)
#include "tst_Locale.moc"
