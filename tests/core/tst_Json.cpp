/*
 * Checks the JSON helpers: parsing and dumping, conversion to and from QString, and the readers
 * that fetch a typed value by key. The opt readers give an empty optional for a missing or null
 * key and throw TypeError for a value of the wrong type. reqInt throws for missing and null as
 * well.
 */
#include "core/Json.h"

#include <QtTest>

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void parseKeepsOrderAndNumberKinds() {
        const Json v = json::parse(R"({"z":1,"a":50.0,"m":"é"})");
        // "z" must stay ahead of "a", and 50.0 must not shrink to 50, or the number would read
        // back as an integer.
        QCOMPARE(json::dump(v), QByteArray(R"({"z":1,"a":50.0,"m":"é"})"));
        QVERIFY(v["z"].is_number_integer());
        QVERIFY(v["a"].is_number_float());
    }

    void malformedText() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, json::parse("{\"a\":"));
        QVERIFY(!json::tryParse("{\"a\":").has_value());
        QVERIFY(!json::tryParse("").has_value());
        // A complete value followed by more text is malformed too, not a value with the rest
        // ignored.
        QVERIFY(!json::tryParse("{} trailing").has_value());
        QCOMPARE(json::tryParse("[1,2]").value().size(), size_t(2));
    }

    void dumpReplacesInvalidUtf8() {
        Json v = Json::object();
        v["s"] = std::string("ok\xff\xfe");
        const QByteArray out = json::dump(v);
        // Neither ff nor fe can occur in UTF-8. Each is replaced on its own by the three bytes of
        // U+FFFD, so the output parses again.
        QCOMPARE(out, QByteArray("{\"s\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"}"));
        QVERIFY(json::tryParse(out).has_value());
    }

    void stringConversions() {
        const Json s = json::fromString(QStringLiteral("中文 \"q\""));
        QCOMPARE(json::toQString(s), QStringLiteral("中文 \"q\""));
        // A number is not turned into text; asking for a string is an error.
        QVERIFY_THROWS_EXCEPTION(json::TypeError, json::toQString(Json(5)));
    }

    void typedReaders() {
        const Json o = json::parse(R"({"i":7,"neg":-3,"f":50.0,"big":18446744073709551615,
            "s":"x","b":true,"n":null,"o":{"k":1},"a":[1]})");
        QCOMPARE(json::optInt(o, "i"), std::optional<qint64>(7));
        QCOMPARE(json::optInt(o, "neg"), std::optional<qint64>(-3));
        QCOMPARE(json::optDouble(o, "f"), std::optional<double>(50.0));
        // An integer may be read as a double. The reverse is refused: the next test expects 50.0
        // to fail as an integer.
        QCOMPARE(json::optDouble(o, "i"), std::optional<double>(7.0));
        QCOMPARE(json::optString(o, "s"), std::optional<QString>("x"));
        QCOMPARE(json::optBool(o, "b"), std::optional<bool>(true));
        QCOMPARE(json::optObject(o, "o").value()["k"], Json(1));
        QCOMPARE(json::optArray(o, "a").value().size(), size_t(1));

        // Absent, null and a non-object read as absent.
        QVERIFY(!json::optInt(o, "missing"));
        QVERIFY(!json::optString(o, "n"));
        QVERIFY(!json::optObject(o, "n"));
        // Without an object there is no key to look up, so an array or a null value gives an empty
        // optional and no error.
        QVERIFY(!json::optInt(Json::array({1}), "i"));
        QVERIFY(!json::optBool(Json(), "b"));

        QCOMPARE(json::reqInt(o, "i"), qint64(7));
        QCOMPARE(json::reqString(o, "s"), QStringLiteral("x"));
        QCOMPARE(json::reqBool(o, "b"), true);
        QCOMPARE(json::reqDouble(o, "f"), 50.0);
    }

    void wrongTypeNamesTheKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("reader");
        // reader: 0 int, 1 double, 2 string, 3 bool, 4 object, 5 array, 6 reqInt
        QTest::newRow("float is not an integer") << "f" << 0;
        QTest::newRow("text is not an integer") << "s" << 0;
        QTest::newRow("bool is not an integer") << "b" << 0;
        // 18446744073709551615 is 2^64 - 1, above the qint64 limit of 2^63 - 1. It has to throw,
        // not wrap to -1.
        QTest::newRow("integer out of range") << "big" << 0;
        QTest::newRow("text is not a number") << "s" << 1;
        QTest::newRow("integer is not text") << "i" << 2;
        QTest::newRow("integer is not a bool") << "i" << 3;
        QTest::newRow("array is not an object") << "a" << 4;
        QTest::newRow("object is not an array") << "o" << 5;
        QTest::newRow("required and missing") << "missing" << 6;
        QTest::newRow("required and null") << "n" << 6;
    }
    void wrongTypeNamesTheKey() {
        QFETCH(QString, key);
        QFETCH(int, reader);
        // "s" holds digits here, so the rows that read it as a number also show that text is not
        // converted.
        const Json o = json::parse(R"({"i":7,"f":50.0,"big":18446744073709551615,"s":"12",
            "b":false,"n":null,"o":{},"a":[]})");
        // Owns the UTF-8 bytes that constData() points to during the reader calls.
        const QByteArray k = key.toUtf8();
        try {
            switch (reader) {
            case 0: json::optInt(o, k.constData()); break;
            case 1: json::optDouble(o, k.constData()); break;
            case 2: json::optString(o, k.constData()); break;
            case 3: json::optBool(o, k.constData()); break;
            case 4: json::optObject(o, k.constData()); break;
            case 5: json::optArray(o, k.constData()); break;
            case 6: json::reqInt(o, k.constData()); break;
            }
            // Reached only when the reader didn't throw.
            QFAIL("no TypeError");
        } catch (const json::TypeError& e) {
            // The key is looked for with its quotes, since a bare one-letter key such as "s" could
            // match some other word of the message.
            QVERIFY2(QString::fromUtf8(e.what()).contains("\"" + key + "\""), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_Json.moc"
