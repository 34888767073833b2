/*
 * Tests how the vehicle session takes in values and derives a log address and a test-environment
 * flag from its region. Region text is trimmed and upper-cased to a code, which is then looked up
 * in a region table shared by the whole process. Both that table and the session instance outlive
 * a single test function, so a test that replaces the table has to put it back.
 */
#include "core/Endpoints.h"
#include "core/ProviderScope.h"
#include "core/RegionBaseUrls.h"
#include "core/VehicleSession.h"

#include "BuildConfig.h"

#include <QtTest>

class TestVehicleSession : public QObject {
    Q_OBJECT
private slots:
    // The build settings give the tool its table; a test program starts on the
    // default endpoints' table, which refuses, and an empty table puts it back.
    void regionTableComesFromTheDefaults() {
        const RegionTable build = Endpoints::fromBuild().regions;
        // The rows are compared by position, so reordering the built table fails here as well as
        // changing it.
        QCOMPARE(build.size(), 4);
        QCOMPARE(build[0], (QPair<QString, QString>{"T1", buildconfig::regionUrlT1}));
        QCOMPARE(build[1], (QPair<QString, QString>{"CHN", buildconfig::regionUrlChn}));
        QCOMPARE(build[2], (QPair<QString, QString>{"EUR", buildconfig::regionUrlEur}));
        QCOMPARE(build[3], (QPair<QString, QString>{"USA", buildconfig::regionUrlUsa}));
        QCOMPARE(regionBaseUrls(), defaultEndpoints().regions);
        QVERIFY(regionBaseUrls() != build);
        setRegionBaseUrls({{"T1", "http://t"}, {"CHN", "http://c"}, {"EUR", "http://e"}, {"USA", "http://u"}});
        // The lower-case argument shows that the lookup goes through the normalised code and reads
        // the table just set.
        QCOMPARE(VehicleSession::logBaseUrlFor("usa"), std::optional<QString>("http://u"));
        // Needed for the later tests too, since the table would otherwise keep the made-up
        // addresses.
        setRegionBaseUrls({});
        QCOMPARE(regionBaseUrls(), defaultEndpoints().regions);
    }

    void normalizedRegion_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("code"); // empty: none
        QTest::newRow("usa with a blank") << "usa " << "USA";
        QTest::newRow("blanks around") << "  eur\t" << "EUR";
        QTest::newRow("t1") << "t1" << "T1";
        QTest::newRow("two-letter EU") << "EU" << "";
        QTest::newRow("empty") << "" << "";
        // Only outer blanks are dropped; one inside the code makes it unknown.
        QTest::newRow("inner blank") << "C HN" << "";
    }
    void normalizedRegion() {
        QFETCH(QString, given);
        QFETCH(QString, code);
        const auto got = VehicleSession::normalizedRegion(given);
        QCOMPARE(got.value_or(QString()), code);
        // The comparison above cannot tell no value from an empty string, so this one makes sure
        // that a rejected region gives no value at all.
        QCOMPARE(got.has_value(), !code.isEmpty());
        QCOMPARE(VehicleSession::logBaseUrlFor(given).has_value(), !code.isEmpty());
    }

    void updateResetAndDerivedValues() {
        ProviderScope scope;
        VehicleSession& s = VehicleSession::instance();
        QCOMPARE(&s, &VehicleSession::instance());
        QVERIFY(!s.isTestEnv());
        QVERIFY(!s.logBaseUrl());
        QCOMPARE(s.networkType(), 0);

        // Empty strings and nullopt are mixed on purpose: both must read back as unset.
        s.update(QString("cd"), QString("f1"), QString(""), std::nullopt, QString(""), QString("usa "), QString("1.2.0"));
        QCOMPARE(s.cdata(), std::optional<QString>("cd"));
        QCOMPARE(s.dfid(), std::optional<QString>("f1"));
        QVERIFY(!s.dhid() && !s.lang() && !s.model());
        QCOMPARE(s.region(), std::optional<QString>("usa ")); // kept as received
        QCOMPARE(s.version(), std::optional<QString>("1.2.0"));
        // Although the region keeps its trailing blank, the address is the one found under "USA".
        QCOMPARE(s.logBaseUrl(), regionBaseUrl("USA"));
        QVERIFY(!s.isTestEnv());

        s.setTimezoneName(QString(""));
        QVERIFY(!s.tz());
        s.setTimezoneName(QString("Europe/Berlin"));
        s.setNetworkType(3);
        // " t1" normalises to "T1", the code that switches the test environment on.
        s.update(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString(" t1"), std::nullopt);
        QVERIFY(s.isTestEnv());
        QCOMPARE(s.tz(), std::optional<QString>("Europe/Berlin")); // update leaves tz alone

        s.reset();
        QVERIFY(!s.region() && !s.version() && !s.cdata() && !s.tz());
        QCOMPARE(s.networkType(), 0);
        // "EU" is not a known code, so the session has neither an address nor the test flag, even
        // with a region set.
        s.update(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString("EU"), std::nullopt);
        QVERIFY(!s.isTestEnv());
        QVERIFY(!s.logBaseUrl());
    }
};

QTEST_GUILESS_MAIN(TestVehicleSession)
#include "tst_VehicleSession.moc"
