// The APN commands: the vehicle's refusals as ApnException, the replies as
// the configuration model, and the frames as the vehicle's journal sees them.
#include "ApnTestRig.h"
#include "InstanceOverride.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

DealerResponse response(qint64 code, const QString& msg, Json data = Json::object()) {
    DealerResponse r;
    r.code = code;
    r.msg = msg;
    r.data = std::move(data);
    return r;
}

// Turns the result of f into one string that a data row can spell out: the text() of an
// ApnException, the what() of another std::exception after "other: ", or "passed". The prefix
// keeps a JSON type error apart from a refusal by the vehicle. Something not derived from
// std::exception would pass through and fail the test.
QString thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const ApnException& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("passed");
}

} // namespace

// Service calls go through run(), which folds a result or a failure into one ApnOutcome, so a slot
// compares fields instead of catching exceptions. The rig r supplies the vehicle's side: canned
// answers, the frames sent and the captured log.
class TestApnService : public QObject {
    Q_OBJECT
    std::unique_ptr<ApnTestRig> r;

    // Blocks until the coroutine ends; waitFor runs an event loop meanwhile, so replies and timers
    // are still handled. Callers read value on success and apn, typeError or other on failure.
    template <typename T>
    ApnOutcome<T> run(QCoro::Task<T> task) {
        return QCoro::waitFor(apnOutcome(std::move(task)));
    }
    // A failed read comes back as a default ApnConfig, so callers must check an optional field
    // such as configEpoch before they dereference it.
    ApnConfig config() {
        auto o = run(apnService().getConfig());
        return o.value.value_or(ApnConfig{});
    }

private slots:
    // QtTest calls init() and cleanup() around each data row as well as each plain slot, so a row
    // gets its own rig and does not depend on the rows before it.
    void init() { r = std::make_unique<ApnTestRig>(); }
    void cleanup() { r.reset(); }

    void replyChecks_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("code -1") << qint64(-1) << "unknown command" << "{}"
                                 << "ApnException(unsupported(2), outer=-1, unknown command)";
        // An outer code without a meaning of its own becomes unknown(-1), while the number itself
        // survives as outer=5.
        QTest::newRow("code 5") << qint64(5) << "busy" << "{}" << "ApnException(unknown(-1), outer=5, busy)";
        QTest::newRow("detail absent") << qint64(0) << "" << "{}" << "passed";
        QTest::newRow("detail 0") << qint64(0) << "" << R"({"detail_code":0})" << "passed";
        QTest::newRow("detail 7") << qint64(0) << "" << R"({"detail_code":7})" << "ApnException(simGenMismatch(7))";
        // 25 has no named detail code, so it reads as unknown(-1). No outer part appears in the
        // text, because the reply itself had code 0.
        QTest::newRow("detail 25") << qint64(0) << "" << R"({"detail_code":25})" << "ApnException(unknown(-1))";
        // The text "7" is not converted to a number. It fails as a JSON type error and not as an
        // ApnException.
        QTest::newRow("detail as text") << qint64(0) << "" << R"({"detail_code":"7"})"
                                        << R"(other: JSON key "detail_code": expected number, got string)";
    }
    void replyChecks() {
        QFETCH(qint64, code);
        QFETCH(QString, msg);
        QFETCH(QString, data);
        QFETCH(QString, outcome);
        const DealerResponse resp = response(code, msg, json::parse(data.toUtf8()));
        // checkReplyCode runs first and its result feeds checkDetailCode, so a reply with a bad
        // outer code throws before its detail_code is looked at.
        QCOMPARE(thrown([&] { ApnService::checkDetailCode(ApnService::checkReplyCode(resp)); }), outcome);
    }

    void defaultResponseIsUnsupportedAndTextForms() {
        // A reply without "code" reads as -1.
        const DealerResponse missing;
        // The text ends in ", " because the message is present but empty; an absent message leaves
        // no comma, as the revisionConflict case below shows.
        QCOMPARE(thrown([&] { ApnService::checkReplyCode(missing); }), QStringLiteral("ApnException(unsupported(2), outer=-1, )"));
        // This block would pass silently if nothing were thrown. The comparison above has already
        // proved that the same call throws.
        try {
            ApnService::checkReplyCode(missing);
        } catch (const ApnException& e) {
            QCOMPARE(e.detail(), ApnDetailCode::unsupported);
            QCOMPARE(e.outerCode(), std::optional<qint64>(-1));
            QCOMPARE(e.message(), std::optional<QString>(QString()));
        }
        QCOMPARE(ApnException(ApnDetailCode::revisionConflict).text(), QStringLiteral("ApnException(revisionConflict(5))"));
        QCOMPARE(ApnException(ApnDetailCode::internal, std::nullopt, QStringLiteral("x")).text(),
                 QStringLiteral("ApnException(internal(19), x)"));
        // A missing code and the code -1 both give unknown, so callers cannot tell them apart by
        // the enum value.
        QCOMPARE(apndetail::fromCode(std::nullopt), ApnDetailCode::unknown);
        QCOMPARE(apndetail::fromCode(19), ApnDetailCode::internal);
        QCOMPARE(apndetail::fromCode(-1), ApnDetailCode::unknown);
    }

    // A row names just the fields it is about, as field=value parts split by spaces; fields it
    // leaves out are not compared.
    void parsesTheConfiguration_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expect"); // field=value, or "type error"
        // 3 and -1 lie outside the accepted values and read as absent, which differs from the
        // valid 0. A fraction is cut off and not rounded: 2.7 gives 2.
        QTest::newRow("preset 3") << R"({"preset_status":3})" << "preset=none";
        QTest::newRow("preset -1") << R"({"preset_status":-1})" << "preset=none";
        QTest::newRow("preset 0") << R"({"preset_status":0})" << "preset=0";
        QTest::newRow("preset 2.7") << R"({"preset_status":2.7})" << "preset=2";
        // The defaults for an empty object: two custom entries allowed, revision 0, and no epoch
        // or preset status.
        QTest::newRow("empty") << "{}" << "preset=none max=2 revision=0 entries=0 epoch=none selected=unknown";
        QTest::newRow("revision 4.9") << R"({"revision":4.9,"max_custom_count":3})" << "revision=4 max=3";
        // The vehicle's order is kept and not sorted by id. An entry without apn gets an empty
        // text, hence "3:", whereas a missing id is a type error.
        QTest::newRow("entries in order") << R"({"custom_apns":[{"id":9,"apn":"b"},{"id":3}]})" << "entries=9:b,3:";
        QTest::newRow("entry without id") << R"({"custom_apns":[{"apn":"a"}]})" << "type error";
        QTest::newRow("entry id as text") << R"({"custom_apns":[{"id":"1","apn":"a"}]})" << "type error";
        QTest::newRow("list not a list") << R"({"custom_apns":{}})" << "type error";
        QTest::newRow("sim_ready x") << R"({"sim_ready":"x"})" << "type error";
        QTest::newRow("selected as text") << R"({"selected":"custom"})" << "type error";
        // An unknown source does not discard the entry id that came with it.
        QTest::newRow("other source") << R"({"selected":{"source":"cloud","entry_id":4}})" << "selected=unknown:4";
        // An explicit null reads like an absent field and is no type error.
        QTest::newRow("null fields") << R"({"config_epoch":null,"selected":null,"revision":null})"
                                     << "epoch=none selected=unknown revision=0";
        QTest::newRow("effective") << R"({"effective":{"source":"custom","entry_id":7,"apn":"iot","valid":true}})"
                                   << "effective=custom:7:iot:1";
        // The number 1 is not taken for true here, unlike "inserted" in the SIM information.
        QTest::newRow("valid as 1") << R"({"effective":{"valid":1}})" << "type error";
    }
    void parsesTheConfiguration() {
        QFETCH(QString, data);
        QFETCH(QString, expect);
        ApnConfig c;
        try {
            c = ApnConfig::fromJson(json::parse(data.toUtf8()));
        } catch (const json::TypeError&) {
            // A type error ends the row here, so the comparison decides whether the row wanted
            // one. The reverse case, a row that wants an error but parses, is caught by the
            // QVERIFY2 below.
            QCOMPARE(QStringLiteral("type error"), expect);
            return;
        }
        QVERIFY2(expect != QLatin1String("type error"), "read without a type error");
        const auto src = [](ApnSource s) { return apnsource::wireText(s); };
        const auto opt = [](const auto& v) {
            // The branch must be chosen at compile time, since QString::number has no overload for
            // a QString. decay_t strips the reference that *v yields; without it the comparison
            // with QString would never match.
            if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, QString>) return v ? *v : QStringLiteral("none");
            else return v ? QString::number(*v) : QStringLiteral("none");
        };
        QStringList entries;
        for (const ApnEntry& e : c.customApns) entries << QString::number(e.id) + ':' + e.apn;
        // Each value is written as the rows spell it. "selected" gets its colon only with an id,
        // so "unknown" and "unknown:4" differ; "effective" has four parts, the last a bool as 0 or
        // 1, as in "custom:7:iot:1".
        const QHash<QString, QString> fields{
            {"preset", opt(c.presetStatus)},
            {"max", QString::number(c.maxCustomCount)},
            {"revision", QString::number(c.revision)},
            {"entries", entries.isEmpty() ? QStringLiteral("0") : entries.join(',')},
            {"epoch", opt(c.configEpoch)},
            {"selected", src(c.selectedSource) + (c.selectedEntryId ? ':' + QString::number(*c.selectedEntryId) : QString())},
            {"effective", src(c.effectiveSource) + ':' + opt(c.effectiveEntryId) + ':' + c.effectiveApn + ':' +
                              QString::number(c.effectiveValid)},
        };
        // "revision=4 max=3" gives two rounds: section 0 is the name, and the rest after the first
        // '=' is the value. The contains() check stops a misspelt name, whose lookup would
        // otherwise return an empty string.
        for (const QString& part : expect.split(' ')) {
            QVERIFY2(fields.contains(part.section('=', 0, 0)), qPrintable(part));
            QCOMPARE(fields.value(part.section('=', 0, 0)), part.section('=', 1));
        }
    }

    // Only true and the number 1 count as inserted. The text "1", the number 2 and an absent field
    // read as false without an error.
    void simInfoInserted_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("inserted");
        QTest::newRow("true") << R"({"inserted":true})" << true;
        QTest::newRow("1") << R"({"inserted":1})" << true;
        QTest::newRow("text 1") << R"({"inserted":"1"})" << false;
        QTest::newRow("0") << R"({"inserted":0})" << false;
        QTest::newRow("absent") << "{}" << false;
        // The wrongly typed "ready" must not raise a type error either.
        QTest::newRow("2") << R"({"inserted":2,"ready":"x"})" << false;
    }
    void simInfoInserted() {
        QFETCH(QString, data);
        QFETCH(bool, inserted);
        QCOMPARE(SimInfo::fromJson(json::parse(data.toUtf8())).inserted, inserted);
    }

    void writeStates_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("failed 13") << R"({"state":"failed","operation_detail_code":13})"
                                   << "ApnException(modemApplyFailed(13))";
        // A failed state with code 0 contradicts itself and is reported as internal(19), while a
        // failed state with no code at all gives unknown(-1).
        QTest::newRow("failed 0") << R"({"state":"failed","operation_detail_code":0})" << "ApnException(internal(19))";
        QTest::newRow("failed without code") << R"({"state":"failed"})" << "ApnException(unknown(-1))";
        // The message ends with the state as received, so a missing state leaves nothing after the
        // colon.
        QTest::newRow("no state") << "{}" << "ApnException(internal(19), 未知写操作状态: )";
        QTest::newRow("unknown state") << R"({"state":"pending"})" << "ApnException(internal(19), 未知写操作状态: pending)";
        // The detail code is checked before the state: 5 makes this a revisionConflict although
        // the state says succeeded.
        QTest::newRow("detail before state") << R"({"detail_code":5,"state":"succeeded"})"
                                             << "ApnException(revisionConflict(5))";
        QTest::newRow("succeeded") << R"({"state":"succeeded","op":1,"revision":"2"})" << "type error";
    }
    void writeStates() {
        QFETCH(QString, data);
        QFETCH(QString, outcome);
        r->answer(QStringLiteral("delete_custom_apn"), json::parse(data.toUtf8()));
        const auto o = run(apnService().deleteCustomApn(1, QString(), 0));
        // Picks the one form the row describes: the refusal's text first, then a type error, then
        // another failure's message.
        QCOMPARE(o.apn ? o.apn->text() : o.typeError ? QStringLiteral("type error") : o.other, outcome);
        // A refused change must not be logged as a success. The type error row is exempt, because
        // its reply does carry the state succeeded.
        QVERIFY(!r->capture.has("[Apn] delete_custom_apn 成功") || outcome == "type error");
    }

    // Walks one entry through add, update, apply and delete. The configuration is read again
    // before each later change, because a change raises the revision and the next one must name
    // the current value.
    void framesCarryTheFieldsInOrder() {
        const ApnConfig c = config();
        QVERIFY(c.configEpoch);
        QVERIFY(r->capture.has("[Apn] get_apn_config 成功"));
        QVERIFY(run(apnService().getSimInfo()).value);
        QVERIFY(r->capture.has("[Apn] get_sim_info 成功"));
        QVERIFY(run(apnService().addCustomApn("iot.a", *c.configEpoch, c.revision)).value);
        QVERIFY(r->capture.has("[Apn] add_custom_apn 成功"));
        ApnConfig now = config();
        const qint64 id = now.customApns.at(0).id;
        QVERIFY(run(apnService().updateCustomApn("iot.b", id, *now.configEpoch, now.revision)).value);
        now = config();
        const auto applied = run(apnService().applyApn(*now.configEpoch, *now.hardwareInstanceId, now.revision,
                                                       now.simGeneration, ApnSource::custom, id));
        QVERIFY(applied.value && applied.value->succeeded);
        QCOMPARE(applied.value->source, ApnSource::custom);
        QCOMPARE(applied.value->entryId, std::optional<qint64>(id));
        now = config();
        // The id is passed on purpose, to show below that a system apply drops it. This step also
        // takes the entry out of use, without which the vehicle would refuse the delete that
        // follows.
        QVERIFY(run(apnService().applyApn(*now.configEpoch, *now.hardwareInstanceId, now.revision, now.simGeneration,
                                          ApnSource::system, id)).value);
        now = config();
        QVERIFY(run(apnService().deleteCustomApn(id, *now.configEpoch, now.revision)).value);
        QVERIFY(r->capture.has("[Apn] apply_apn 成功"));
        QVERIFY(r->capture.has("[Apn] delete_custom_apn 成功"));

        using L = QStringList;
        // The fields that open each change frame. The lists are compared as sequences, so a field
        // sent in another position fails as well as a missing one.
        const L lead{"schema_version", "mutation_id", "expected_epoch", "expected_revision"};
        QCOMPARE(ApnTestRig::keysOf(r->sent("get_apn_config").at(0)), L{"schema_version"});
        QCOMPARE(ApnTestRig::keysOf(r->sent("get_sim_info").at(0)), L{"schema_version"});
        QCOMPARE(ApnTestRig::keysOf(r->sent("add_custom_apn").at(0)), lead + L({"apn"}));
        QCOMPARE(ApnTestRig::keysOf(r->sent("update_custom_apn").at(0)), lead + L({"entry_id", "apn"}));
        QCOMPARE(ApnTestRig::keysOf(r->sent("delete_custom_apn").at(0)), lead + L({"entry_id"}));
        const L apply = lead + L{"expected_hardware_instance_id", "expected_sim_generation", "source"};
        QCOMPARE(ApnTestRig::keysOf(r->sent("apply_apn").at(0)), apply + L({"entry_id"}));
        QCOMPARE(ApnTestRig::keysOf(r->sent("apply_apn").at(1)), apply); // a system apply never names an entry
        QCOMPARE(r->sent("apply_apn").at(1)["source"], Json("system"));
        QCOMPARE(r->sent("get_apn_config").at(0)["schema_version"], Json(1));
        QCOMPARE(r->sent("add_custom_apn").at(0)["apn"], Json("iot.a"));

        // Every change a new id of 32 lower-case hex digits.
        QSet<QString> ids;
        const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        for (const char* cmd : {"add_custom_apn", "update_custom_apn", "delete_custom_apn", "apply_apn"})
            for (const Json& d : r->sent(cmd)) {
                const QString id = QString::fromStdString(d["mutation_id"].get<std::string>());
                QVERIFY2(hex32.match(id).hasMatch(), qPrintable(id));
                ids << id;
            }
        // One add, one update, one delete and two applies make five changes; a repeated id would
        // leave the set smaller.
        QCOMPARE(ids.size(), 5);
    }

    void customApplyWithoutIdAndNoEpoch() {
        // Empties the journal so that at(0) below is this apply. Its outcome is ignored, since the
        // frame alone matters here.
        r->sim->clearJournal();
        run(apnService().applyApn(QString(), QString(), 3, 1, ApnSource::custom, std::nullopt));
        const Json d = r->sent("apply_apn").at(0);
        // A missing entry id is left out of the frame, whereas an empty epoch or instance id is
        // still sent as an empty text.
        QVERIFY(!d.contains("entry_id"));
        QCOMPARE(d["expected_epoch"], Json(""));
        QCOMPARE(d["expected_hardware_instance_id"], Json(""));
        QCOMPARE(d["source"], Json("custom"));
        // A configuration read without an epoch hands the empty text on.
        r->answerFromStore(QStringLiteral("get_apn_config"), Json::object(), {QStringLiteral("config_epoch")});
        QVERIFY(!config().configEpoch);
    }

    void mutationIdSource() {
        {
            // The braces limit the override to this block. Zero bytes do not give an id of zeros
            // alone: it starts with 01, followed by 30 zeros.
            ValueOverride<MutationIdBytes> zeros(mutationIdBytes(), [](int n) { return QByteArray(n, '\0'); });
            QCOMPARE(newMutationId(), QStringLiteral("01") + QString(30, '0'));
            run(apnService().addCustomApn("a", QString(), 0));
            QCOMPARE(r->sent("add_custom_apn").at(0)["mutation_id"], Json("01" + std::string(30, '0')));
        }
        {
            ValueOverride<MutationIdBytes> fixed(mutationIdBytes(), [](int n) { return QByteArray(n, '\xab'); });
            // Two hex digits per byte, so the 32 digits come from 16 bytes.
            QCOMPARE(newMutationId(), QStringLiteral("ab").repeated(16));
        }
        // A source that fails fails the change before anything is sent.
        ValueOverride<MutationIdBytes> broken(mutationIdBytes(), [](int) -> QByteArray {
            // The lambda needs its explicit return type, because a body that only throws would be
            // deduced as void.
            throw std::runtime_error("no entropy");
        });
        r->sim->clearJournal();
        const auto o = run(apnService().deleteCustomApn(1, QString(), 0));
        QCOMPARE(o.other, QStringLiteral("no entropy"));
        QVERIFY(r->sent("delete_custom_apn").isEmpty());
    }

    void linkErrorsPassUnchanged() {
        // The tests below show that the first time bounds a read and the second a change.
        apnService().timings = ApnTimings{150ms, 300ms};
        SimDealerAnswer silent;
        silent.noReply = true;
        r->sim->setDealerAnswer(QStringLiteral("get_apn_config"), silent);
        r->sim->setDealerAnswer(QStringLiteral("apply_apn"), silent);
        QElapsedTimer t;
        t.start();
        auto o = run(apnService().getConfig());
        // The lower bound shows that the wait was not cut short, the upper one that the short time
        // set above is in use, with room for a slow machine.
        QVERIFY(t.elapsed() >= 150 && t.elapsed() < 1500);
        QCOMPARE(o.other, QStringLiteral("命令 get_apn_config 响应超时"));
        t.restart();
        auto w = run(apnService().applyApn("e", "h", 1, 1, ApnSource::system, std::nullopt));
        // At least 300 ms proves that the apply does not use the 150 ms of a read.
        QVERIFY(t.elapsed() >= 300);
        QCOMPARE(w.other, QStringLiteral("命令 apply_apn 响应超时"));
        // A timeout is not a refusal by the vehicle, so it must not arrive as an ApnException.
        QVERIFY(!w.apn);
        DealerClient::instance().disconnect();
        QCOMPARE(run(apnService().getSimInfo()).other, QStringLiteral("未连接到设备"));
        QVERIFY(!r->capture.has("[Apn]")); // failures are the tab's to log
    }
};

// Provides a QCoreApplication, which the event loop needs, without requiring a display. The moc
// include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestApnService)
#include "tst_ApnService.moc"
