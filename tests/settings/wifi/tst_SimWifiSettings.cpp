// The simulated vehicle's Wi-Fi world through its settings store: what each
// command answers, what it changes later, and the network type it reports.
#include "SimSettingsStore.h"

#include <QtTest>

namespace {
// Runs a command and then its later changes at once.
SimSettingsReply run(SimSettingsStore& store, const char* cmd, const Json& data = Json::object()) {
    // The reply is dereferenced unchecked, so cmd has to be a command the store answers.
    SimSettingsReply r = *store.handle(cmd, data);
    // Both afterMs and delayMs are ignored here and the changes go in list order. A test that
    // needs the state between the answer and its change calls handle() and applyLater() itself.
    for (const SimSettingsReply::Later& later : r.later) store.applyLater(r.domain, later.apply);
    return r;
}
Json wifi(const SimSettingsStore& store) { return store.snapshot()["wifi"]; }
qint64 networkType(const SimSettingsStore& store) { return store.statusFields()["network_type"].get<qint64>(); }
} // namespace

class TestSimWifiSettings : public QObject {
    Q_OBJECT

private slots:
    void theDefaultWorld() {
        SimSettingsStore store;
        QCOMPARE(networkType(store), 3);
        const SimSettingsReply scan = *store.handle("scan_wifi", Json::object());
        QCOMPARE(scan.delayMs, 1500);
        const Json list = scan.data["wifi_list"];
        QCOMPARE(list.size(), std::size_t(12));
        // Sets reduce the twelve networks to the distinct kinds among them, so the test fixes
        // which security types and bands occur, not how many networks have each.
        QSet<qint64> auths;
        QSet<qint64> freqs;
        bool absentAuth = false;
        for (const Json& n : list) {
            QVERIFY(!n.contains("password"));
            // At least one network has to leave auth_type out, which a set of numbers can't show,
            // hence the separate flag.
            if (n.contains("auth_type")) auths << n["auth_type"].get<qint64>();
            else absentAuth = true;
            freqs << (n["freq"].get<qint64>() >= 5000 ? 5 : 2);
        }
        // The parentheses around the set keep its commas from being read as extra macro arguments.
        QCOMPARE(auths, (QSet<qint64>{0, 2, 3, 4, 5, 8}));
        QVERIFY(absentAuth);
        QCOMPARE(freqs, (QSet<qint64>{2, 5}));
        const SimSettingsReply saved = *store.handle("get_saved_wifi_list", Json::object());
        QCOMPARE(saved.data["wifi_list"], (Json::array({Json{{"ssid", "Office-WPA"}, {"is_connected", 0}},
                                                       Json{{"ssid", "Workshop-2G"}, {"is_connected", 1}}})));
    }

    void joins() {
        SimSettingsStore store;
        int changes = 0;
        // Counts the store's change notices, to show later that a completed join announces itself
        // exactly once.
        store.changed = [&] { ++changes; };
        // Wrong password: answered 0, nothing moves.
        SimSettingsReply r = run(store, "start_config_network", Json{{"ssid", "Dravenly-Demo"}, {"password", "x"}});
        QCOMPARE(r.code, 0);
        QVERIFY(r.later.empty());
        QCOMPARE(wifi(store)["connected"], Json("Workshop-2G"));
        // Only the answer to a wrong password changes. The unknown network below is still answered
        // 0 with this preset in force.
        store.preset("wifi", Json{{"wrong_password_code", -3}});
        QCOMPARE(run(store, "start_config_network", Json{{"ssid", "Dravenly-Demo"}, {"password", "x"}}).code, -3);
        QCOMPARE(run(store, "start_config_network", Json{{"ssid", "Corp-Enterprise"}, {"password", ""}}).msg,
                 std::string("not supported"));
        r = run(store, "start_config_network", Json{{"ssid", "Nowhere"}, {"password", "x"}});
        QCOMPARE(r.code, 0);
        QVERIFY(r.later.empty());
        // The right one, after the join delay.
        r = *store.handle("start_config_network", Json{{"ssid", "Dravenly-Demo"}, {"password", "demo-wifi-2024"}});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.later.size(), std::size_t(1));
        QCOMPARE(r.later[0].afterMs, 2000);
        QCOMPARE(wifi(store)["connected"], Json()); // off its network while it tries
        // Earlier steps may have raised the counter too, so only the increase is compared.
        const int before = changes;
        store.applyLater(r.domain, r.later[0].apply);
        QCOMPARE(changes, before + 1);
        QCOMPARE(wifi(store)["connected"], Json("Dravenly-Demo"));
        // The joined network goes to the end of the saved list, and its stored entry holds the
        // ssid alone, with neither the password nor a connected flag.
        QCOMPARE(wifi(store)["saved"].back(), (Json{{"ssid", "Dravenly-Demo"}}));
    }

    void removals() {
        SimSettingsStore store;
        SimSettingsReply r = run(store, "delete_saved_wifi", Json{{"ssid", "Nope"}});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.msg, std::string("not found"));
        // This network is saved but not in use, so its removal schedules nothing and the network
        // type stays 3.
        r = run(store, "delete_saved_wifi", Json{{"ssid", "Office-WPA"}});
        QCOMPARE(r.code, 0);
        QVERIFY(r.later.empty());
        QCOMPARE(networkType(store), 3);
        r = *store.handle("delete_saved_wifi", Json{{"ssid", "Workshop-2G"}});
        QCOMPARE(r.later.at(0).afterMs, 1000);
        QCOMPARE(networkType(store), 3); // still on it until the drop
        store.applyLater(r.domain, r.later[0].apply);
        // The type falls back in steps: 3 while on Wi-Fi, 2 once that is gone and cellular
        // remains, 0 when cellular is switched off as well.
        QCOMPARE(networkType(store), 2);
        store.preset("wifi", Json{{"cellular", false}});
        QCOMPARE(networkType(store), 0);
        QVERIFY(wifi(store)["saved"].empty());
    }

    void emptyScansOnDemand() {
        SimSettingsStore store;
        // empty_scans counts down with each scan: with 1 the first scan is empty and the second
        // lists all twelve again. The other key replaces the default delay of 1500 ms.
        store.preset("wifi", Json{{"empty_scans", 1}, {"scan_delay_ms", 0}});
        QVERIFY(run(store, "scan_wifi").data["wifi_list"].empty());
        QCOMPARE(run(store, "scan_wifi").data["wifi_list"].size(), std::size_t(12));
        QCOMPARE(run(store, "scan_wifi").delayMs, 0);
    }
};

QTEST_GUILESS_MAIN(TestSimWifiSettings)
#include "tst_SimWifiSettings.moc"
