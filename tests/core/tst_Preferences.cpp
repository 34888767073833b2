/*
 * Checks the two Preferences stores: the one that keeps values in an INI file and the one in
 * memory. Both must give a value back only to the getter of the type it was stored with. The file
 * store is tested through copies of its file, and its failures are provoked by putting a regular
 * file where the folder should be, which blocks writing even for a user whom permissions do not
 * stop. The last test covers the shared instance.
 */
#include "core/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    // An INI file holds plain text, so the types survive only if the store records them. The
    // values are picked to be mistaken for another type or for nothing.
    void settingsKeepTypesAcrossReopen() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = dir.filePath("prefs.ini");
        {
            SettingsPreferences p(ini);
            p.setString("app_locale", "zh_CN");
            // "12" and "true" read like a number and a flag, yet must stay text; the getInt and
            // getBool checks below find them absent.
            p.setString("numeric_text", "12");
            p.setString("bool_text", "true");
            // An empty string is a stored value and must not come back as a missing one.
            p.setString("device_last_sn_suffix4", "");
            // QSettings marks encoded values in INI files with a leading @, so text that happens
            // to look like such a mark has to be told apart from it.
            p.setString("at_text", "@ByteArray(x)");
            // Larger than 2147483647, so a detour through a 32-bit int would lose it.
            p.setInt("app_update_skipped_at", 1734300000123);
            p.setInt("kelvarr_foot_wall_pending", -5);
            p.setBool("app_locale_user_selected", true);
            p.setBool("off", false);
        }
        // QSettings caches a file's values per process with their types; a copy
        // under a new name is read from disk as the next start would read it.
        const QString copy = dir.filePath("copy.ini");
        QVERIFY(QFile::copy(ini, copy));
        SettingsPreferences p(copy);
        QCOMPARE(p.getString("app_locale"), std::optional<QString>("zh_CN"));
        QCOMPARE(p.getString("device_last_sn_suffix4"), std::optional<QString>(""));
        QCOMPARE(p.getString("at_text"), std::optional<QString>("@ByteArray(x)"));
        QCOMPARE(p.getInt("app_update_skipped_at"), std::optional<qint64>(1734300000123));
        QCOMPARE(p.getInt("kelvarr_foot_wall_pending"), std::optional<qint64>(-5));
        QCOMPARE(p.getBool("app_locale_user_selected"), std::optional<bool>(true));
        QCOMPARE(p.getBool("off"), std::optional<bool>(false));

        // Another type than asked for reads as absent, text that looks like a number included.
        QVERIFY(!p.getInt("numeric_text"));
        QVERIFY(!p.getBool("bool_text"));
        QVERIFY(!p.getString("app_update_skipped_at"));
        QVERIFY(!p.getInt("app_locale_user_selected"));
        QVERIFY(!p.getString("missing"));
        QVERIFY(!p.contains("missing"));
        QVERIFY(p.contains("off"));
    }

    void settingsOverwriteAndRemove() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("prefs.ini");
        {
            SettingsPreferences p(ini);
            p.setString("k", "text");
            p.setInt("k", 3); // a new type replaces the old value
            p.setString("gone", "x");
            p.remove("gone");
            // Removing a key that was never stored is no error.
            p.remove("never_there");
        }
        QVERIFY(QFile::copy(ini, dir.filePath("copy.ini")));
        SettingsPreferences p(dir.filePath("copy.ini"));
        QCOMPARE(p.getInt("k"), std::optional<qint64>(3));
        // Nothing of the earlier text value may remain beside the number.
        QVERIFY(!p.getString("k"));
        QVERIFY(!p.contains("gone"));
    }

    void settingsWriteFailureIsReported() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Opening the store on an unusable path does not throw; only the writes report it.
        SettingsPreferences p(dir.filePath("file/prefs.ini")); // parent is a file
        // The failed value is removed again by the next line, which throws as well because removal
        // also has to reach the file. In memory the removal holds, so "gone" is missing from the
        // file written later.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.setString("gone", "x"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.remove("gone"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.setString("k", "v"));

        // Once the file can be written again, writes succeed and carry the
        // value that failed before.
        QVERIFY(QFile::remove(dir.filePath("file")));
        QVERIFY(QDir(dir.path()).mkdir("file"));
        // Writes a different key, yet the file must then also hold k = "v", whose own write threw.
        // A failed change stays pending and goes out with the next write that succeeds.
        p.setBool("app_locale_user_selected", true);
        QVERIFY(QFile::copy(dir.filePath("file/prefs.ini"), dir.filePath("copy.ini")));
        SettingsPreferences reread(dir.filePath("copy.ini"));
        QCOMPARE(reread.getString("k"), std::optional<QString>("v"));
        QCOMPARE(reread.getBool("app_locale_user_selected"), std::optional<bool>(true));
        QVERIFY(!reread.contains("gone"));
    }

    // Setting a value that is already stored must not touch the file. The test makes the file
    // unwritable, so any attempt to write shows itself as an exception.
    void unchangedValueIsNotWrittenAgain() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        SettingsPreferences p(dir.filePath("sub/prefs.ini"));
        p.setInt("dealer_env", 2);
        p.setString("k", "12");
        // From here on the file cannot be written: only a real change may try.
        QVERIFY(QDir(dir.filePath("sub")).removeRecursively());
        QFile blocker(dir.filePath("sub"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Same value and same type as stored: passing without an exception proves that no write
        // was tried.
        p.setInt("dealer_env", 2);
        p.setString("k", "12");
        // Comparing only the text would call "12" and 12 equal and leave the wrong type in the
        // file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.setInt("k", 12)); // same text, other type
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.setInt("dealer_env", 1));
    }

    // The in-memory store stands in for the file one in other tests, so it must be just as strict:
    // no conversion between text, number and flag.
    void memoryIsStrictAboutTypes() {
        MemoryPreferences p;
        p.setString("s", "12");
        p.setInt("i", 12);
        p.setBool("b", true);
        QCOMPARE(p.getString("s"), std::optional<QString>("12"));
        QCOMPARE(p.getInt("i"), std::optional<qint64>(12));
        QCOMPARE(p.getBool("b"), std::optional<bool>(true));
        QVERIFY(!p.getInt("s"));
        QVERIFY(!p.getBool("i"));
        QVERIFY(!p.getString("b"));
        QVERIFY(p.contains("s"));
        p.remove("s");
        QVERIFY(!p.contains("s"));
        // Three values were set and "s" was removed, which leaves "i" and "b"; the failed reads
        // above added nothing.
        QCOMPARE(p.values().size(), 2);
    }

    void instanceCanBeReplaced() {
        auto mem = std::make_shared<MemoryPreferences>();
        Preferences::setInstance(mem);
        QVERIFY(Preferences::hasInstance());
        // Compares addresses, since an equal copy would not see what the test later puts into mem.
        QCOMPARE(&Preferences::instance(), mem.get());
        // Null takes the instance away, after which hasInstance() is false.
        Preferences::setInstance(nullptr);
        QVERIFY(!Preferences::hasInstance());
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_Preferences.moc"
