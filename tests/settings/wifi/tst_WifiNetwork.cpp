// The rules of a scanned network, the scan's order and the texts of a failed
// join, as tables.
#include "core/Locale.h"
#include "core/ProviderScope.h"
#include "settings/common/SettingsErrors.h"
#include "settings/wifi/WifiNetwork.h"
#include "vehicle/DealerClient.h"

#include <QtTest>

// Lets Json serve as a test table column for addColumn and QFETCH. The macro has to stand outside
// any namespace and ahead of those uses.
Q_DECLARE_METATYPE(Json)

namespace {
// A null argument leaves its key out altogether. An entry with an explicit JSON null therefore
// can't be built here, and the table row that needs one writes its object by hand.
Json entry(const char* ssid, Json auth, Json rssi, Json freq) {
    Json e = Json{{"ssid", ssid}, {"bssid", "a4:2b:b0:00:00:01"}};
    if (!auth.is_null()) e["auth_type"] = auth;
    if (!rssi.is_null()) e["rssi"] = rssi;
    if (!freq.is_null()) e["freq"] = freq;
    return e;
}

QStringList ssids(const QList<WifiNetwork>& networks) {
    QStringList out;
    for (const WifiNetwork& n : networks) out << n.ssid;
    return out;
}
} // namespace

class TestWifiNetwork : public QObject {
    Q_OBJECT
    std::unique_ptr<ProviderScope> scope;

private slots:
    // Qt Test calls this before each test function and again before each table row, so every row
    // starts with a fresh scope. The scope is created before the translator is set, and the
    // expected error texts further down depend on that translator being English.
    void init() {
        scope = std::make_unique<ProviderScope>();
        translatorProvider().set(Translator(QStringLiteral("en")));
    }
    void cleanup() { scope.reset(); }

    // The rows pin each limit from both sides. Signal level is 3 from -55 up, 2 from -70, 1 from
    // -80 and 0 below that. A network is greyed when it is unusable or its level is 0, so greyed
    // and usable can both be true, as at -81.
    void rules_data() {
        QTest::addColumn<Json>("json");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("greyed");
        QTest::addColumn<bool>("lock");
        // Only the frequency differs between this row and the next: 4999 is still usable, while
        // 5000 counts as the 5 GHz band and is not, however strong the signal.
        QTest::newRow("4999 MHz usable") << entry("a", 3, -50, 4999) << true << 3 << false << true;
        QTest::newRow("5000 MHz greyed") << entry("a", 3, -50, 5000) << false << 3 << true << true;
        QTest::newRow("-55 level 3") << entry("a", 2, -55, 2412) << true << 3 << false << true;
        QTest::newRow("-56 level 2") << entry("a", 2, -56, 2412) << true << 2 << false << true;
        QTest::newRow("-70 level 2") << entry("a", 4, -70, 2412) << true << 2 << false << true;
        QTest::newRow("-71 level 1") << entry("a", 4, -71, 2412) << true << 1 << false << true;
        QTest::newRow("-80 level 1, not greyed") << entry("a", 8, -80, 2412) << true << 1 << false << true;
        QTest::newRow("-81 usable yet greyed") << entry("a", 8, -81, 2412) << true << 0 << true << true;
        // The lock follows auth_type alone: 0 is the one value here without it. Unusable networks
        // such as type 5 still show a lock.
        QTest::newRow("open network") << entry("a", 0, -40, 2412) << false << 3 << true << false;
        QTest::newRow("enterprise") << entry("a", 5, -40, 2412) << false << 3 << true << true;
        QTest::newRow("auth absent: 255") << entry("a", Json(), -40, 2412) << false << 3 << true << true;
        // An explicit null acts like an absent key: auth_type becomes 255, which is unusable but
        // locked, and rssi becomes -100, which gives level 0.
        QTest::newRow("nulls take the defaults") << Json{{"ssid", "a"}, {"auth_type", nullptr}, {"rssi", nullptr},
                                                          {"freq", nullptr}, {"bssid", nullptr}}
                                                 << false << 0 << true << true;
    }
    void rules() {
        QFETCH(Json, json);
        QFETCH(bool, usable);
        QFETCH(int, level);
        QFETCH(bool, greyed);
        QFETCH(bool, lock);
        const WifiNetwork n = WifiNetwork::fromJson(json);
        QCOMPARE(n.isUsable(), usable);
        QCOMPARE(n.signalLevel(), level);
        QCOMPARE(n.isGreyed(), greyed);
        QCOMPARE(n.hasLock(), lock);
    }

    void absentKeysTakeTheirDefaults() {
        const WifiNetwork n = WifiNetwork::fromJson(Json::object());
        // The values are in field order: ssid, auth_type, rssi, freq. A frequency of 0 lies below
        // 5000, so an unknown band does not count as 5 GHz.
        QCOMPARE(n, (WifiNetwork{QString(), 255, -100, 0}));
        QVERIFY(n.isFiveGhz() == false);
        QVERIFY(WifiNetwork::fromJson(entry("a", 3, -50, 5000)).isFiveGhz());
    }

    // Usable networks come first, then the rest, each group by falling signal. Entries with an
    // empty or absent ssid are dropped, even the strongest ones at -20 and -10.
    void scanOrder() {
        const Json data = Json{{"wifi_list", Json::array({
                                                 entry("five-strong", 3, -30, 5180),
                                                 entry("usable-78", 3, -78, 2412),
                                                 entry("", 3, -20, 2412),
                                                 entry("weak-usable", 4, -81, 2437),
                                                 Json{{"bssid", "no ssid"}, {"rssi", -10}},
                                                 entry("open", 0, -40, 2412),
                                                 entry("usable-50", 2, -50, 2462),
                                                 entry("no-auth", Json(), -60, 2412),
                                             })}};
        // The usable group runs -50, -78, -81 and the other -30, -40, -60. The network at -81 is
        // greyed yet stays ahead of the one at -30, because the grouping goes by usable and not by
        // greyed.
        QCOMPARE(ssids(wifinetworks::fromScan(data)),
                 (QStringList{"usable-50", "usable-78", "weak-usable", "five-strong", "open", "no-auth"}));
    }

    // A key of the wrong type fails the whole scan, unlike an absent or null one, which takes its
    // default. The text names the key, the expected type and the type found.
    void scanFailures_data() {
        QTest::addColumn<Json>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("bssid a number") << Json{{"wifi_list", Json::array({Json{{"ssid", "a"}, {"bssid", 5}}})}}
                                        << "JSON key \"bssid\": expected string, got integer";
        QTest::newRow("rssi a text") << Json{{"wifi_list", Json::array({Json{{"ssid", "a"}, {"rssi", "x"}}})}}
                                     << "JSON key \"rssi\": expected integer, got string";
        // A fractional frequency is refused, not rounded. The text says "number" for a real value
        // and "integer" for a whole one.
        QTest::newRow("freq a real") << Json{{"wifi_list", Json::array({Json{{"ssid", "a"}, {"freq", 2412.5}}})}}
                                     << "JSON key \"freq\": expected integer, got number";
        QTest::newRow("ssid a number") << Json{{"wifi_list", Json::array({Json{{"ssid", 7}}})}}
                                       << "JSON key \"ssid\": expected string, got integer";
        QTest::newRow("auth a bool") << Json{{"wifi_list", Json::array({Json{{"ssid", "a"}, {"auth_type", true}}})}}
                                     << "JSON key \"auth_type\": expected integer, got boolean";
        QTest::newRow("list an object") << Json{{"wifi_list", Json{{"ssid", "a"}}}}
                                        << "JSON key \"wifi_list\": expected array, got object";
        // The fault lies in a list element and not under a key of its own, so this text has a
        // different form.
        QTest::newRow("entry a text") << Json{{"wifi_list", Json::array({"a"})}} << "wifi_list: expected object entries";
    }
    void scanFailures() {
        QFETCH(Json, data);
        QFETCH(QString, text);
        // The exception is caught by hand because its text matters here; QVERIFY_THROWS_EXCEPTION
        // would check only the type.
        try {
            wifinetworks::fromScan(data);
            QFAIL("no failure");
        } catch (const json::TypeError& e) {
            QCOMPARE(settingserrors::text(e), text);
        }
    }

    void noListIsEmpty() {
        QVERIFY(wifinetworks::fromScan(Json::object()).isEmpty());
        QVERIFY(wifinetworks::fromScan(Json{{"wifi_list", nullptr}}).isEmpty());
    }

    void connectedSsid() {
        // Wraps a bare list in the shape of a saved-networks answer, so each case shows only its
        // entries.
        const auto saved = [](Json list) { return wifinetworks::connectedSsid(Json{{"wifi_list", list}}); };
        // Two entries are flagged as connected, and the first in list order, B, wins.
        QCOMPARE(saved(Json::array({Json{{"ssid", "A"}, {"is_connected", 0}}, Json{{"ssid", "B"}, {"is_connected", 1}},
                                    Json{{"ssid", "C"}, {"is_connected", 1}}})),
                 std::optional<QString>(QStringLiteral("B")));
        QCOMPARE(saved(Json::array({Json{{"ssid", "A"}, {"is_connected", 0}}})), std::nullopt);
        // A connected entry without an ssid gives no result, whereas a wrongly typed ssid or flag
        // throws. The text "1" is not converted to a number.
        QCOMPARE(saved(Json::array({Json{{"is_connected", 1}}})), std::nullopt);
        QCOMPARE(wifinetworks::connectedSsid(Json::object()), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(json::TypeError, saved(Json::array({Json{{"ssid", "A"}, {"is_connected", "1"}}})));
        QVERIFY_THROWS_EXCEPTION(json::TypeError, saved(Json::array({Json{{"ssid", 3}, {"is_connected", 1}}})));
        QVERIFY_THROWS_EXCEPTION(json::TypeError, wifinetworks::connectedSsid(Json{{"wifi_list", "x"}}));
    }

    // The message is looked at before the code: -5 alone means unsupported, but -5 with "timeout"
    // gives the timeout text.
    void describeWifiConfigError_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        const QString failed = QStringLiteral("Failed: wrong password or network unavailable");
        const QString timeout = QStringLiteral("Timeout: device could not connect in time");
        const QString unsupported = QStringLiteral("Network type not supported (e.g. enterprise network)");
        QTest::newRow("-3") << -3 << "" << failed;
        // Code 9 has no text of its own, so the message decides, and words ahead of the known
        // phrase do not stop the match.
        QTest::newRow("message wifi config failed") << 9 << "x wifi config failed" << failed;
        QTest::newRow("-4") << -4 << "" << timeout;
        QTest::newRow("1 not supported") << 1 << "not supported" << unsupported;
        QTest::newRow("-5 timeout: the message first") << -5 << "timeout" << timeout;
        QTest::newRow("-5") << -5 << "" << unsupported;
        // Matching is case-sensitive, so "Timeout" is not recognised. What neither message nor
        // code explains gets the general failure text with the code appended, here " (code=7)".
        QTest::newRow("case counts") << 7 << "Timeout" << failed + " (code=7)";
        QTest::newRow("7 empty") << 7 << "" << failed + " (code=7)";
    }
    void describeWifiConfigError() {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(wifinetworks::describeWifiConfigError(code, message), text);
    }

    void stripExceptionPrefix() {
        QCOMPARE(wifinetworks::stripExceptionPrefix(DealerError("未连接到设备")), QStringLiteral("未连接到设备"));
        QCOMPARE(wifinetworks::stripExceptionPrefix(SettingsCommandError(QStringLiteral("code=1 not found"))),
                 QStringLiteral("code=1 not found"));
        // A timeout keeps its longer type name. Cutting "Exception: " wherever it occurs would
        // turn this text into "Timeout命令 …", so the match has to be anchored at the start.
        QCOMPARE(wifinetworks::stripExceptionPrefix(DealerTimeoutError("命令 scan_wifi 响应超时")),
                 QStringLiteral("TimeoutException: 命令 scan_wifi 响应超时"));
        QCOMPARE(wifinetworks::stripExceptionPrefix(json::TypeError("JSON key \"rssi\": expected integer, got string")),
                 QStringLiteral("JSON key \"rssi\": expected integer, got string"));
        // Only a leading prefix goes.
        QCOMPARE(wifinetworks::stripExceptionPrefix(DealerError("Exception: twice")), QStringLiteral("Exception: twice"));
    }
};

QTEST_GUILESS_MAIN(TestWifiNetwork)
#include "tst_WifiNetwork.moc"
