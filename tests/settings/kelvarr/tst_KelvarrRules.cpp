// The smart-passage reading rules and level mappings, by table.
#include "core/Json.h"
#include "settings/kelvarr/KelvarrSettingsPageState.h"
#include "settings/kelvarr/SensitivityLevel.h"

#include <QtTest>

// Feeds small JSON texts to the static readers of KelvarrSettingsPageState and checks what comes
// out, with no vehicle or view involved. Each slot ending in _data fills a table, and Qt Test runs
// the slot of the matching name once per row. A distance is clamped to 0 to 20 and is 10 when
// absent or null, while a mode becomes a screen index, with 1 for an unknown code. Values of the
// wrong JSON type must throw json::TypeError.
class TestKelvarrRules : public QObject {
    Q_OBJECT
private slots:
    void distance_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("distance"); // -1: the read fails
        QTest::newRow("absent") << "{}" << 10;
        QTest::newRow("null") << R"({"distance_cm":null})" << 10;
        QTest::newRow("inside") << R"({"distance_cm":14})" << 14;
        QTest::newRow("above") << R"({"distance_cm":25})" << 20;
        QTest::newRow("below") << R"({"distance_cm":-3})" << 0;
        QTest::newRow("text") << R"({"distance_cm":"12"})" << -1;
        QTest::newRow("real") << R"({"distance_cm":12.5})" << -1;
        QTest::newRow("whole real") << R"({"distance_cm":12.0})" << -1;
    }
    void distance() {
        QFETCH(QString, data);
        QFETCH(int, distance);
        const Json d = json::parse(data.toUtf8());
        // Clamping keeps every successful read at 0 or more, which leaves -1 free to mark the rows
        // that throw.
        if (distance < 0)
            QVERIFY_THROWS_EXCEPTION(json::TypeError, KelvarrSettingsPageState::readDistance(d));
        else
            QCOMPARE(KelvarrSettingsPageState::readDistance(d), qint64(distance));
    }

    void mode_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("index");
        QTest::newRow("absent") << "{}" << 1;
        QTest::newRow("standard") << R"({"mode":0})" << 1;
        QTest::newRow("conservative") << R"({"mode":1})" << 2;
        QTest::newRow("aggressive") << R"({"mode":2})" << 0;
        QTest::newRow("unknown") << R"({"mode":7})" << 1;
        QTest::newRow("negative") << R"({"mode":-1})" << 1;
    }
    void mode() {
        QFETCH(QString, data);
        QFETCH(int, index);
        // No row carries -99, so the comparison below also proves that the raw code is handed out:
        // 7 gives index 1 but leaves mode at 7.
        qint64 mode = -99;
        QCOMPARE(KelvarrSettingsPageState::readLevelIndex(json::parse(data.toUtf8()), &mode), qint64(index));
        QCOMPARE(mode, json::parse(data.toUtf8()).value("mode", qint64(0)));
        QVERIFY_THROWS_EXCEPTION(json::TypeError, KelvarrSettingsPageState::readLevelIndex(json::parse(R"({"mode":"2"})")));
    }

    // The screen order and the wire codes meet by name.
    void levelsByName() {
        using L = SensitivityLevel;
        const struct {
            L level;
            qint64 code;
            const char* name;
        } rows[] = {{L::aggressive, 2, "aggressive"}, {L::standard, 0, "standard"}, {L::conservative, 1, "conservative"}};
        for (const auto& r : rows) {
            QCOMPARE(sensitivity::wireCode(r.level), r.code);
            QCOMPARE(sensitivity::fromWireCode(r.code), r.level);
            QCOMPARE(sensitivity::eventName(r.level), QString::fromLatin1(r.name));
        }
        // Screen positions past either end clamp to the nearest level, unlike unknown wire codes,
        // which fall back to standard.
        QCOMPARE(sensitivity::levelAt(5), L::conservative);
        QCOMPARE(sensitivity::levelAt(-1), L::aggressive);
        QCOMPARE(sensitivity::levelAt(1), L::standard);
    }
};

QTEST_GUILESS_MAIN(TestKelvarrRules)
#include "tst_KelvarrRules.moc"
