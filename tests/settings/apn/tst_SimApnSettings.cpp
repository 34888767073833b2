// The simulated vehicle's APN configuration: the order of its checks, what a
// change does to the stored state, the control ops and what a boot changes.
#include "ApnTestRig.h"

#include <QtTest>

// Sends raw commands through DealerClient and not through ApnService, so a test can send malformed
// or outdated fields and compare the reply's JSON as it stands.
class TestSimApnSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<ApnTestRig> r;

    DealerResponse request(const QString& cmd, Json data = Json{{"schema_version", 1}}) {
        return QCoro::waitFor(DealerClient::instance().request(cmd, std::move(data)));
    }
    Json config() { return request(QStringLiteral("get_apn_config")).data; }
    // A change built on the configuration as it is now.
    Json change(const char* cmd, Json extra = Json::object()) {
        // Reading the configuration first makes the expected values match, so a change is refused
        // only for what extra or the stored state brings in.
        const Json c = config();
        Json d = Json{{"schema_version", 1}, {"mutation_id", std::string(32, 'c')}, {"expected_epoch", c["config_epoch"]},
                      {"expected_revision", c["revision"]}};
        if (std::string(cmd) == "apply_apn") {
            d["expected_hardware_instance_id"] = c["hardware_instance_id"];
            d["expected_sim_generation"] = c["sim_generation"];
            d["source"] = "system";
        }
        // extra is merged last and wins over the defaults. {"source":"custom","entry_id":99}
        // replaces the system source and adds an id; a null value removes the field from the
        // request.
        for (const auto& [k, v] : extra.items()) {
            if (v.is_null()) d.erase(k);
            else d[k] = v;
        }
        // Only the data part is returned; a refusal is seen there as detail_code.
        return request(QString::fromLatin1(cmd), d).data;
    }

private slots:
    void init() {
        r = std::make_unique<ApnTestRig>();
        // Tests rely on these values: entry 1 is selected and so in use, entry 2 is free, and a
        // limit of 3 leaves room for one more.
        r->preset(Json{{"custom_apns", Json::array({Json{{"id", 1}, {"apn", "a.one"}}, Json{{"id", 2}, {"apn", "b.two"}}})},
                       {"selected", Json{{"source", "custom"}, {"entry_id", 1}}},
                       {"max_custom_count", 3}});
    }
    void cleanup() { r.reset(); }

    // Several rows break two rules at once, and the expected code shows which check comes first.
    void refusalsInOrder_data() {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("extra"); // merged into a valid request; null removes
        QTest::addColumn<int>("detail");
        // Both the schema version and the mutation id are wrong; the schema check answers with 1
        // before the id could give 3.
        QTest::newRow("schema") << "add_custom_apn" << R"({"schema_version":2,"mutation_id":"x","apn":"c"})" << 1;
        QTest::newRow("mutation id upper case") << "add_custom_apn" << R"({"mutation_id":"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC","apn":"c"})" << 3;
        QTest::newRow("mutation id short") << "add_custom_apn" << R"({"mutation_id":"cc","expected_epoch":"x","apn":"c"})" << 3;
        // An outdated epoch wins over the outdated revision sent with it: 4 and not 5.
        QTest::newRow("epoch") << "add_custom_apn" << R"({"expected_epoch":"old","expected_revision":0,"apn":"c"})" << 4;
        // The text is also a duplicate of entry 1, but the revision is checked first, giving 5 and
        // not 11.
        QTest::newRow("revision") << "add_custom_apn" << R"({"expected_revision":0,"apn":"a.one"})" << 5;
        QTest::newRow("instance") << "apply_apn" << R"({"expected_hardware_instance_id":"x","expected_sim_generation":0})" << 6;
        // The generation is checked before the entry is looked up, so the answer is 7 and not 9.
        QTest::newRow("generation") << "apply_apn" << R"({"expected_sim_generation":0,"source":"custom","entry_id":99})" << 7;
        // The entry must exist before its new text is compared with the others: 9 and not 11.
        QTest::newRow("entry missing") << "update_custom_apn" << R"({"entry_id":99,"apn":"a.one"})" << 9;
        QTest::newRow("apply entry missing") << "apply_apn" << R"({"source":"custom","entry_id":99})" << 9;
        QTest::newRow("duplicate") << "add_custom_apn" << R"({"apn":"b.two"})" << 11;
        QTest::newRow("duplicate of another") << "update_custom_apn" << R"({"entry_id":2,"apn":"a.one"})" << 11;
        // An entry is not a duplicate of itself. Writing the same text succeeds and still raises
        // the revision.
        QTest::newRow("same text kept") << "update_custom_apn" << R"({"entry_id":2,"apn":"b.two"})" << 0;
        // Duplicates are compared with regard to case, so "B.TWO" may stand beside "b.two".
        QTest::newRow("case differs") << "add_custom_apn" << R"({"apn":"B.TWO"})" << 0;
        // Entry 1 is the selected one and cannot be deleted, while entry 2 in the next row can.
        QTest::newRow("delete in use") << "delete_custom_apn" << R"({"entry_id":1})" << 3;
        QTest::newRow("delete other") << "delete_custom_apn" << R"({"entry_id":2})" << 0;
        QTest::newRow("custom apply without id") << "apply_apn" << R"({"source":"custom"})" << 3;
        QTest::newRow("system apply") << "apply_apn" << "{}" << 0;
    }
    void refusalsInOrder() {
        QFETCH(QString, cmd);
        QFETCH(QString, extra);
        QFETCH(int, detail);
        const Json before = r->apn();
        const Json d = change(cmd.toLatin1().constData(), json::parse(extra.toUtf8()));
        if (detail == 0) {
            QCOMPARE(d["state"], Json("succeeded"));
            // An accepted change raises the revision by exactly one and leaves the epoch alone.
            QCOMPARE(d["revision"], Json(before["revision"].get<qint64>() + 1));
            QCOMPARE(d["config_epoch"], before["config_epoch"]);
            QVERIFY(d.contains("op") && d.contains("source"));
        } else {
            // Compares the whole object, so a refusal may carry nothing besides its detail code.
            QCOMPARE(d, Json({{"detail_code", detail}}));
            QCOMPARE(r->apn()["revision"], before["revision"]); // nothing applied
            QCOMPARE(r->apn()["custom_apns"], before["custom_apns"]);
        }
    }

    void simAndLimitAndPresetRefusals() {
        r->control("apn_sim", Json{{"ready", false}});
        QCOMPARE(change("apply_apn")["detail_code"], Json(8));
        r->control("apn_sim", Json{{"ready", true}, {"inserted", true}});
        QCOMPARE(request(QStringLiteral("get_sim_info")).data, Json({{"inserted", true}, {"ready", true}, {"valid", true}}));
        QCOMPARE(change("add_custom_apn", Json{{"apn", "c.three"}})["state"], Json("succeeded"));
        // The add before this one brought the list to three entries, the limit set in init(), so a
        // fourth is refused with 10.
        QCOMPARE(change("add_custom_apn", Json{{"apn", "d.four"}})["detail_code"], Json(10));
        // Preset status 0 blocks the system source with 12; applying a custom entry is not
        // affected.
        r->preset(Json{{"preset_status", 0}});
        QCOMPARE(change("apply_apn")["detail_code"], Json(12));
        QCOMPARE(change("apply_apn", Json{{"source", "custom"}, {"entry_id", 2}})["state"], Json("succeeded"));
    }

    void idsNeverReusedAndEffectiveFollowsAfterItsDelay() {
        QCOMPARE(change("delete_custom_apn", Json{{"entry_id", 2}})["entry_id"], Json(2));
        const Json added = change("add_custom_apn", Json{{"apn", "c.three"}});
        // Entry 2 was just deleted, yet the new entry gets 3: a freed id is not given out again.
        QCOMPARE(added["entry_id"], Json(3));
        QCOMPARE(added["op"], Json(1));
        QCOMPARE(config()["custom_apns"], Json::array({Json{{"id", 1}, {"apn", "a.one"}}, Json{{"id", 3}, {"apn", "c.three"}}}));

        r->control("apn_effective_delay", Json{{"ms", 300}});
        QCOMPARE(config()["effective"], Json({{"source", "custom"}, {"entry_id", 1}, {"apn", "a.one"}, {"valid", true}}));
        QCOMPARE(change("apply_apn", Json{{"source", "custom"}, {"entry_id", 3}})["source"], Json("custom"));
        // The selection changes at once with the apply, while the effective APN follows after the
        // delay set above.
        QCOMPARE(config()["selected"], Json({{"source", "custom"}, {"entry_id", 3}}));
        QCOMPARE(config()["effective"]["entry_id"], Json(1)); // the modem has not taken it yet
        // 350 ms is the delay of 300 plus a margin for the timer.
        QTest::qWait(350);
        QCOMPARE(config()["effective"]["apn"], Json("c.three"));
        QCOMPARE(change("apply_apn")["source"], Json("system"));
        QTest::qWait(350);
        // With the system source the effective part has no entry_id at all, which comparing the
        // whole object proves.
        QCOMPARE(config()["effective"], Json({{"source", "system"}, {"apn", "cmnet"}, {"valid", true}}));
    }

    void controlOpsAndBoot() {
        // Kept as the reference for the whole test, including the epoch comparison after the boot.
        const Json c = config();
        QVERIFY(r->control("apn_sim_swap"));
        QVERIFY(r->control("apn_modem_reset"));
        QVERIFY(r->control("apn_change_elsewhere"));
        // An unknown op is reported as a failure and not ignored.
        QVERIFY(!r->control("apn_nope"));
        const Json after = config();
        QCOMPARE(after["sim_generation"], Json(c["sim_generation"].get<qint64>() + 1));
        QVERIFY(after["hardware_instance_id"] != c["hardware_instance_id"]);
        // Of the three ops, just the change made elsewhere raises the revision; the swap and the
        // reset would otherwise show here as further steps.
        QCOMPARE(after["revision"], Json(c["revision"].get<qint64>() + 1));
        QCOMPARE(after["sim_ready"], Json(true));
        // Through the vehicle's JSON control as the standalone one is driven.
        QCOMPARE(r->sim->control(Json{{"op", "apn_sim"}, {"serial", ApnTestRig::serial.toStdString()},
                                      {"inserted", true}})["ok"], Json(true));
        QCOMPARE(request(QStringLiteral("get_sim_info")).data["inserted"], Json(true));
        r->sim->reboot(ApnTestRig::serial, 20);
        // The boot does not finish within the call, so the stored epoch is polled for up to two
        // seconds. The new epoch marks the boot, and the custom entries must survive it.
        QVERIFY(QTest::qWaitFor([&] { return r->apn()["config_epoch"] != c["config_epoch"]; }, 2000));
        QCOMPARE(r->apn()["custom_apns"], c["custom_apns"]);
    }
};

QTEST_GUILESS_MAIN(TestSimApnSettings)
#include "tst_SimApnSettings.moc"
