// Checks the translation tables on disk against the key list: known keys only,
// no empty text, the listed placeholders in every language, the list's order.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace {

// Each name is the base name of a JSON file under assets/i18n, so an entry without its file makes
// initTestCase fail. The tests walk the languages in this order and stop at the first failing one.
const QStringList kLanguages = {"zh", "zh_HK", "en", "de", "fr", "es", "it", "nl", "pt"};

// The keys that carry placeholders, and which.
const std::map<QString, std::set<QString>> kPlaceholders = {
    {"otaLogSnMismatchSingle", {"{adbSerial}", "{sn}"}},
    {"otaLogSnZuvFuzzyMatch", {"{adbSerial}", "{sn}"}},
    {"otaLogAdbCmd", {"{cmd}"}},
    {"authSelectSubtitle", {"{count}"}},
    {"faultFoundCount", {"{count}"}},
    {"faultHistoryFetched", {"{count}"}},
    {"faultHistoryCount", {"{count}"}},
    {"otaLogCount", {"{count}"}},
    {"otaDowngradeWarningMsg", {"{currentVer}", "{pkgVer}"}},
    {"otaLogPushStart", {"{devicePath}", "{sizeMb}"}},
    {"otaLogEngineResult", {"{disconnected}", "{sec}", "{timeout}"}},
    {"otaLogDeviceOnline", {"{elapsed}"}},
    {"otaCheckFailed", {"{error}"}},
    {"startupQueueInMemory", {"{folder}"}},
    {"startupLogFileOff", {"{folder}"}},
    {"startupQueueFileSetAside", {"{file}"}},
    {"startupFailed", {"{folder}", "{reason}"}},
    {"otaErrExtract", {"{error}"}},
    {"otaLogUncaught", {"{error}"}},
    {"otaLogExtractError", {"{error}"}},
    {"otaLogVerifyWarn", {"{error}"}},
    {"otaErrPushFailed", {"{exitCode}"}},
    {"otaLogPushFailed", {"{exitCode}"}},
    {"otaLogFirmware", {"{filename}"}},
    {"otaLogExtractingZip", {"{filename}"}},
    {"otaLogNestedZip", {"{filename}"}},
    {"otaLogImgFound", {"{filename}", "{sizeMb}"}},
    {"otaLogUsingImg", {"{filename}", "{sizeMb}"}},
    {"logDurationHint", {"{hours}"}},
    {"otaLogVerifyOk", {"{lsOut}"}},
    {"otaStorageFull", {"{max}"}},
    {"loginErrTooManyAttempts", {"{minutes}"}},
    {"motionResetConfirmDesc", {"{mode}"}},
    {"motionResetDone", {"{mode}"}},
    {"wifiDeleteFailed", {"{msg}"}},
    {"faultDiagFailed", {"{msg}"}},
    {"faultHistoryErrorMsg", {"{msg}"}},
    {"motionResetFailed", {"{msg}"}},
    {"motionSaveFailed", {"{msg}"}},
    {"otaLogExtractDone", {"{ms}"}},
    {"otaLogNestedDone", {"{ms}"}},
    {"otaDeleteMsg", {"{name}"}},
    {"otaErrEngineFailed", {"{output}"}},
    {"otaErrFileNotFound", {"{path}"}},
    {"otaLogPushProgress", {"{pct}"}},
    {"otaDownloadProgress", {"{received}", "{total}"}},
    {"otaLogPushDone", {"{sec}"}},
    {"otaLogEcuFound", {"{filename}", "{sizeMb}"}},
    {"otaLogEcuPushDone", {"{sec}"}},
    {"otaLogEcuPushFailed", {"{exitCode}"}},
    {"otaLogEcuFailed", {"{detail}"}},
    {"otaErrFileType", {"{name}"}},
    {"otaLogAdbDevices", {"{serials}"}},
    {"otaDownloadConfirmMsg", {"{size}", "{version}"}},
    {"otaNewVersionFound", {"{size}", "{version}"}},
    {"deviceFactoryResetInputHint", {"{snSuffix}"}},
    {"deviceFactoryResetInputError", {"{snSuffix}"}},
    {"otaFlashMsg", {"{sn}"}},
    {"otaLogStart", {"{sn}"}},
    {"reverseSpeedLimitSubtitleActive", {"{speed}"}},
    {"deviceMovingWarning", {"{speed}"}},
    {"wifiConnectTo", {"{ssid}"}},
    {"wifiDeleteConfirm", {"{ssid}"}},
    {"wifiDeleteSuccess", {"{ssid}"}},
    {"wifiConfigSuccess", {"{ssid}"}},
    {"faultNoneDesc", {"{time}"}},
    {"faultDiagTime", {"{time}"}},
    {"faultHistoryFetchedAt", {"{time}"}},
    {"faultHistoryStart", {"{time}"}},
    {"faultHistoryEnd", {"{time}"}},
    {"kelvarrFootWallSubtitlePending", {"{value}"}},
    {"kelvarrFootWallSubtitleActive", {"{value}"}},
    {"kelvarrFootWallExtensionLength", {"{value}"}},
    {"appUpdateTitle", {"{version}"}},
    {"appUpdateCurrentVersion", {"{version}"}},
    {"otaVersionDetail", {"{version}"}},
    {"otaDownloadConfirmTitle", {"{version}"}},
    {"otaDownloadDone", {"{version}"}},
};

// Texts every language needs before anything else: update, frame, login, the common words.
std::set<QString> placeholdersOf(const QString& text) {
    // Only ASCII letters between the braces count: "{sizeMb}" is found, while "{}", "{0}" or
    // "{size_mb}" is passed over as plain text. A placeholder named with a digit or underscore
    // would need a wider pattern here.
    static const QRegularExpression re(QStringLiteral("\\{[A-Za-z]+\\}"));
    // A set drops repeats and position, so a translation may reorder its placeholders or use one
    // twice and still compare equal.
    std::set<QString> found;
    for (auto it = re.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

// Gives an empty string when the variable is unset; initTestCase checks for that before any path
// is built from it.
QString sourceDir() {
    return qEnvironmentVariable("DRAVENLY_SOURCE_DIR");
}

// One language file as read. A non-empty error means the other fields may be empty or only partly
// filled, so it has to be checked first. The order list keeps the keys as they stand in the file,
// which the hash cannot do.
struct Table {
    QStringList order;
    QHash<QString, QString> texts;
    QStringList duplicates;
    QString error;
};

// Reports failure through Table::error instead of a test macro, because those macros return from
// the function they stand in, without a value. It stops at the first problem; duplicates are
// collected separately and do not count as an error here.
Table readTable(const QString& path) {
    Table table;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        table.error = "cannot open " + path;
        return table;
    }
    const QByteArray data = f.readAll();
    QSet<QString> seen;
    // The callback sees every top-level key, so duplicates (which the parser merges) show.
    auto onEvent = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
        // Depth 1 limits this to keys of the outermost object. A key inside a nested object is not
        // recorded, and the nested object itself is turned down later as not a text.
        if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1) {
            const QString key = QString::fromStdString(parsed.get<std::string>());
            // The first sighting only enters the seen set and each further one is recorded, so a
            // key written three times is listed twice.
            if (seen.contains(key)) table.duplicates.append(key);
            seen.insert(key);
        }
        // Returning false would make the parser discard the element; the callback only watches.
        return true;
    };
    // The ordered variant keeps the keys in file order. Plain nlohmann::json sorts them by name,
    // which would make the order check meaningless.
    nlohmann::ordered_json doc;
    try {
        // Malformed input throws, and so does an empty file, since that is not a JSON value; both
        // end up in the error text.
        doc = nlohmann::ordered_json::parse(data.constBegin(), data.constEnd(), onEvent);
    } catch (const std::exception& e) {
        table.error = path + ": " + e.what();
        return table;
    }
    // An array or a bare number is valid JSON and parses without an exception, so the shape needs
    // its own check.
    if (!doc.is_object()) {
        table.error = path + " is not an object";
        return table;
    }
    for (const auto& [key, value] : doc.items()) {
        const QString k = QString::fromStdString(key);
        // Has to come before get<std::string>(), which throws on other types, and here that would
        // be outside the try block.
        if (!value.is_string()) {
            table.error = path + ": " + k + " is not a text";
            return table;
        }
        table.order.append(k);
        table.texts.insert(k, QString::fromStdString(value.get<std::string>()));
    }
    return table;
}

} // namespace

class TestTranslationTable : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the test functions and skips them if it fails, so they can
    // rely on a filled key list, index and table for each language.
    void initTestCase() {
        QVERIFY2(!sourceDir().isEmpty(), "DRAVENLY_SOURCE_DIR is not set");
        QFile f(sourceDir() + "/assets/i18n/keys.txt");
        QVERIFY2(f.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(f.fileName()));
        // The empty piece after a final newline and any blank lines are skipped, and trimming also
        // removes stray blanks around a key.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString key = QString::fromUtf8(line).trimmed();
            if (!key.isEmpty()) _keys.append(key);
        }
        // Adding or removing a key in keys.txt means changing this number too, which guards
        // against a list that was cut short or grew unnoticed.
        QCOMPARE(_keys.size(), 582);
        // A repeated key shrinks the set: 582 lines with one repeat give 581. The index holds one
        // position per key, so the list must be unique before it is built.
        QCOMPARE(QSet<QString>(_keys.begin(), _keys.end()).size(), _keys.size());
        for (int i = 0; i < _keys.size(); ++i) _index.insert(_keys[i], i);
        // The placeholder test walks the key list, not this map, so a misspelt or removed key here
        // would otherwise never be looked up.
        for (const auto& [key, set] : kPlaceholders) QVERIFY2(_index.contains(key), qPrintable(key));

        for (const QString& lang : kLanguages) {
            Table t = readTable(sourceDir() + "/assets/i18n/" + lang + ".json");
            QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
            QVERIFY2(t.duplicates.isEmpty(), qPrintable(lang + ": duplicate " + t.duplicates.join(", ")));
            _tables.insert(lang, t);
        }
    }

    void onlyKnownKeysInListOrderWithText() {
        for (const QString& lang : kLanguages) {
            const Table& t = _tables[lang];
            // Starts below the first index so that a key at position 0 passes.
            int previous = -1;
            for (const QString& key : t.order) {
                QVERIFY2(_index.contains(key), qPrintable(lang + ": unknown key " + key));
                const int at = _index.value(key);
                // Positions must rise strictly, but gaps are fine: 0, 3, 7 passes, while 0, 3, 2
                // fails at the third key. Keys left out are reported by
                // everyLanguageHoldsEveryKey.
                QVERIFY2(at > previous, qPrintable(lang + ": " + key + " is out of order"));
                previous = at;
                // Trimming makes a text of nothing but blanks count as empty.
                QVERIFY2(!t.texts.value(key).trimmed().isEmpty(), qPrintable(lang + ": empty text for " + key));
            }
        }
    }

    // Only the listed keys carry placeholders, and in every language the listed ones.
    void placeholdersMatchTheList() {
        for (const QString& key : _keys) {
            const auto named = kPlaceholders.find(key);
            // A key without an entry expects the empty set, so a placeholder in its text fails
            // just as a missing one does for a listed key.
            const std::set<QString> expected = named == kPlaceholders.end() ? std::set<QString>{} : named->second;
            for (const QString& lang : kLanguages) {
                const Table& t = _tables[lang];
                // A missing key is left to everyLanguageHoldsEveryKey, so that it isn't also
                // reported here as lacking its placeholders.
                if (!t.texts.contains(key)) continue;
                const std::set<QString> found = placeholdersOf(t.texts.value(key));
                const QStringList foundList(found.begin(), found.end());
                const QStringList expectedList(expected.begin(), expected.end());
                QVERIFY2(found == expected, qPrintable(lang + ": " + key + " has {" + foundList.join(",") +
                                                       "}, expected {" + expectedList.join(",") + "}"));
            }
        }
    }

    void everyLanguageHoldsEveryKey() {
        for (const QString& lang : kLanguages) {
            const Table& t = _tables[lang];
            // Gathers the gaps of one language before checking, so a single failure names all of
            // them.
            QStringList missing;
            for (const QString& key : _keys) {
                if (!t.texts.contains(key)) missing.append(key);
            }
            QVERIFY2(missing.isEmpty(), qPrintable(lang + " lacks " + missing.join(", ")));
        }
    }

private:
    QStringList _keys;
    // Maps a key to its zero-based position in _keys, the reference for the order check.
    QHash<QString, int> _index;
    QHash<QString, Table> _tables;
};

QTEST_GUILESS_MAIN(TestTranslationTable)
#include "tst_TranslationTable.moc"
