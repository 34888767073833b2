// Record building, validation, the wire payload and the queue's partition.
#include "LogCapture.h"
#include "cloud/EventRecord.h"
#include "cloud/EventUpload.h"
#include "core/Crypto.h"
#include "core/SimpleLogger.h"

#include <QRegularExpression>
#include <QTest>
#include <ctime>

using namespace std::chrono;

namespace {

// The C library may go on using the old zone until tzset makes it read TZ again, so changing the
// variable alone is not enough.
void setTimeZone(const char* tz) {
    qputenv("TZ", tz);
    tzset();
}

// A null region leaves out the whole trevim block, which is not the same as a block whose region
// is null.
Json rec(const char* region, const char* type = "dpc_x") {
    Json r = Json::object();
    r["type"] = type;
    if (region) r["trevim"] = Json{{"region", region}};
    return r;
}

// Keys count up from 1, so the key of a record is its position in the list plus one. The key lists
// expected by the partition tests rest on this.
QList<EventQueueBox::Entry> entriesOf(const QList<Json>& values) {
    QList<EventQueueBox::Entry> out;
    qint64 key = 1;
    for (const auto& v : values) out.push_back({key++, json::dump(v)});
    return out;
}

// Endpoint lookup for the partition tests. It trims and upper-cases the region, so "eur " and
// "EUR" give the same URL, and it answers nullopt for a region without an endpoint.
std::optional<QString> knownEndpoint(const Json& record) {
    const auto t = record.find("trevim");
    // The type checks come before the read, because get<std::string> throws when the region is a
    // number.
    if (t == record.end() || !t->is_object() || !t->contains("region") || !(*t)["region"].is_string())
        return std::nullopt;
    const QString r = QString::fromStdString((*t)["region"].get<std::string>()).trimmed().toUpper();
    if (r == "CHN" || r == "EUR" || r == "USA" || r == "T1") return "http://h/" + r;
    return std::nullopt;
}

} // namespace

class TestEventRecord : public QObject {
    Q_OBJECT
private slots:
    // Every reader of a block's region, the tracker's, the upload's and the
    // flash's, answers the same for each shape of block.
    void blockRegion_data() {
        QTest::addColumn<QByteArray>("block"); // empty: no block
        QTest::addColumn<QString>("region");   // "-": none
        QTest::addColumn<QString>("label");
        QTest::newRow("no block") << QByteArray() << "-" << "missing";
        QTest::newRow("not an object") << QByteArray("[\"CHN\"]") << "-" << "missing";
        QTest::newRow("no region") << QByteArray("{\"sn\":\"X\"}") << "-" << "missing";
        QTest::newRow("null") << QByteArray("{\"region\":null}") << "-" << "missing";
        QTest::newRow("text") << QByteArray("{\"region\":\"CHN\"}") << "CHN" << "CHN";
        // An empty region still counts as present: it reads as an empty text and its label is
        // empty, not "missing".
        QTest::newRow("empty text") << QByteArray("{\"region\":\"\"}") << "" << "";
        // A number is no usable region, yet its label shows the value, so a log or a count can
        // tell it from a missing one.
        QTest::newRow("a number") << QByteArray("{\"region\":86}") << "-" << "86";
    }
    void blockRegion() {
        QFETCH(QByteArray, block);
        QFETCH(QString, region);
        // Empty bytes stand for no block at all and must not reach the parser, since empty text is
        // not valid JSON.
        const std::optional<Json> b = block.isEmpty() ? std::nullopt : std::optional(json::parse(block));
        const std::optional<QString> read = b ? eventrecord::blockRegion(*b) : std::nullopt;
        QCOMPARE(read.value_or("-"), region);
        QTEST(eventrecord::regionLabel(b ? &*b : nullptr), "label");
    }
    void eventType_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "ota_flash_success" << true;
        QTest::newRow("digits") << "vehicle_fault_check2" << true;
        QTest::newRow("capital") << "Ota_flash" << false;
        QTest::newRow("hyphen") << "ota-flash" << false;
        QTest::newRow("double underscore") << "ota__flash" << false;
        QTest::newRow("trailing underscore") << "ota_flash_" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("type of 32") << QString(28, 'a') << true;
        QTest::newRow("type of 33") << QString(29, 'a') << false;
    }
    void eventType() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // The prefix takes 4 characters, so a name of 28 reaches the limit of 32 exactly and a
        // name of 29 goes one over.
        QCOMPARE(eventrecord::isValidType("dpc_" + name), valid);
    }

    void sanitizeKeepsOrderAndSkipsWithWarnings() {
        LogCapture log;
        Json props = Json::object();
        props["z_last"] = 1;
        props["Bad"] = "x";
        props["list"] = Json::array({1, 2});
        props["map"] = Json::object({{"a", 1}});
        // 129 characters is one too many for a text value, and the 128 on the next line is the
        // longest that is kept.
        props["long_text"] = std::string(129, 'x');
        props["max_text"] = std::string(128, 'x');
        props["nothing"] = nullptr;
        props["Null_bad_key"] = nullptr;
        // The same kind of boundary for keys: 64 characters pass and 65 do not.
        props[std::string(64, 'k')] = true;
        props[std::string(65, 'k')] = true;
        props["real"] = 1.5;
        props["whole_real"] = 50.0;
        props["flag"] = false;
        const Json out = eventrecord::sanitizeProps(props, "dpc_t");

        QStringList keys;
        for (auto it = out.begin(); it != out.end(); ++it) keys << QString::fromStdString(it.key());
        // Six of the thirteen props survive, in the order they were put in and not sorted.
        QCOMPARE(keys, (QStringList{"z_last", "max_text", QString(64, 'k'), "real", "whole_real", "flag"}));
        QVERIFY(out["whole_real"].is_number_float()); // 50.0 stays a real number
        QCOMPARE(json::dump(out["whole_real"]), QByteArray("50.0"));

        QCOMPARE(log.count("[埋点] props key 非法，已跳过 event=dpc_t key=Bad"), 1);
        QCOMPARE(log.count("[埋点] props key 非法，已跳过 event=dpc_t key=Null_bad_key"), 1); // key first, whatever the value
        QCOMPARE(log.count("key=" + QString(65, 'k')), 1);
        QCOMPARE(log.count("[埋点] props 类型不可统计，已跳过 event=dpc_t key=list type=array"), 1);
        QCOMPARE(log.count("[埋点] props 类型不可统计，已跳过 event=dpc_t key=map type=object"), 1);
        QCOMPARE(log.count("[埋点] props 字符串过长，已跳过 event=dpc_t key=long_text"), 1);
        // A null under a valid key is dropped without a warning.
        QCOMPARE(log.count("key=nothing"), 0);
        // Three bad keys, two values of a type that cannot be counted and one long text make six
        // warnings. The seventh dropped prop is the silent null.
        QCOMPARE(log.count("[WARN]"), 6);
    }

    void eventIdIs32HexAndFresh() {
        const QString a = eventrecord::makeEventId("dpc_x", 1700000000000000);
        const QString b = eventrecord::makeEventId("dpc_x", 1700000000000000);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(a).hasMatch());
        // Type and time are the same in both calls, so the id must depend on something more than
        // its inputs.
        QVERIFY(a != b);
    }

    void eventTime_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        // 2026-03-07T06:05:09.123456Z
        const qint64 t = 1772863509LL * 1000000 + 123456;
        // Eight hours ahead of UTC turns 06:05 into 14:05, and the offset is written with a colon.
        QTest::newRow("east") << QByteArray("Asia/Shanghai") << t << "2026-03-07T14:05:09.123456+08:00";
        QTest::newRow("utc") << QByteArray("UTC") << t << "2026-03-07T06:05:09.123456+00:00";
        // An offset with a half hour shows that the minutes are worked out too: 06:05 less 3:30 is
        // 02:35. Standard time still applies there on this date.
        QTest::newRow("west, half hour") << QByteArray("America/St_Johns") << t << "2026-03-07T02:35:09.123456-03:30";
        // Seven microseconds must be padded to six digits, because ".7" would mean 700,000 of
        // them.
        QTest::newRow("zero fraction") << QByteArray("UTC") << qint64(1772863509LL * 1000000 + 7) << "2026-03-07T06:05:09.000007+00:00";
    }
    void eventTime() {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("TZ");
        setTimeZone(tz.constData());
        const QString got = eventrecord::formatEventTime(Clock::TimePoint(microseconds(micros)));
        // The zone is put back before the comparison, since a failed QCOMPARE leaves the function
        // at once and the next rows would run in the wrong zone.
        setTimeZone(saved.constData());
        QCOMPARE(got, expected);
    }

    void osVersion_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("expected");
        // The quoted product name is dropped, and only the version and the build number are kept.
        QTest::newRow("windows 10") << "\"Windows 10 Pro\" 10.0 (Build 19045)" << "Windows 10.0 Build 19045";
        // Without a build number to pick out, the whole text is kept behind the word Windows.
        QTest::newRow("no build") << "Debian GNU/Linux 12 (bookworm)" << "Windows Debian GNU/Linux 12 (bookworm)";
    }
    void osVersion() {
        QFETCH(QString, platform);
        QFETCH(QString, expected);
        QCOMPARE(eventrecord::osVersionText(platform), expected);
    }

    void localeTag_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en-us") << "en-us" << "en_US";
        // With three parts, the first and the last are kept and the script in the middle is
        // dropped.
        QTest::newRow("zh_Hans_CN") << "zh_Hans_CN" << "zh_CN";
        // With two parts the second one stays, even when it is a script, and keeps its case, while
        // "us" above is upper-cased.
        QTest::newRow("zh_Hans") << "zh_Hans" << "zh_Hans";
        QTest::newRow("one part") << "DE" << "de";
        QTest::newRow("empty") << "" << "";
        // Separators with nothing between them do not fail: the hyphen becomes an underscore and
        // both characters remain.
        QTest::newRow("only separators") << "-_" << "__";
    }
    void localeTag() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(eventrecord::localeTag(name), expected);
    }

    void ufidIsKeyedHmac() {
        const QByteArray key = "0123456789abcdef0123456789abcdef";
        // HMAC-SHA256 gives 64 hex digits, and the id is the first 32 of them.
        QCOMPARE(eventrecord::computeUfid(key, "u-42"), crypto::hmacSha256Hex(key, "u-42").left(32));
        // An empty user id still gives an id of full length.
        QCOMPARE(eventrecord::computeUfid(key, "").size(), 32);
    }

    void trevimBlock_data() {
        QTest::addColumn<int>("networkType");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("nets");
        QTest::newRow("wifi") << 1 << "wifi" << "wifi";
        QTest::newRow("4g") << 2 << "cellular" << "cellular";
        // With both networks up, net can name only one and takes wifi, while nets lists both.
        QTest::newRow("both") << 3 << "wifi" << "wifi,cellular";
        QTest::newRow("none") << 0 << "unknown" << "unknown";
        QTest::newRow("other") << 7 << "unknown" << "unknown";
    }
    void trevimBlock() {
        QFETCH(int, networkType);
        QFETCH(QString, net);
        QFETCH(QString, nets);
        eventrecord::VehicleContext v;
        v.region = " chn ";
        v.model = "M1";
        v.networkType = networkType;
        const Json b = eventrecord::trevimBlock(v);
        QStringList keys;
        for (auto it = b.begin(); it != b.end(); ++it) keys << QString::fromStdString(it.key());
        // The order of the fields is checked as well as their names.
        QCOMPARE(keys, (QStringList{"dfid", "dhid", "model", "romv", "net", "nets", "lang", "tz", "region", "cdata"}));
        QCOMPARE(QString::fromStdString(b["net"].get<std::string>()), net);
        QCOMPARE(QString::fromStdString(b["nets"].get<std::string>()), nets);
        // Spaces and case stay as they are in the block, so a lookup that needs a clean region has
        // to trim and upper-case it itself, as knownEndpoint does.
        QVERIFY(b["region"] == Json(" chn ")); // kept as the session holds it
        // A field that was never set is still written, as an empty text.
        QVERIFY(b["dfid"] == Json(""));
    }

    void mask() {
        // The prefix of 8 and the 36 letters make 44. The first six characters stay readable and
        // the length is shown in place of the rest.
        QVERIFY(eventrecord::maskValue(Json("DAPP_PC_" + std::string(36, 'a'))) == Json("DAPP_P...len=44"));
        QVERIFY(eventrecord::maskValue(Json("abcde")) == Json("***len=5"));
        // At six characters the visible start would be the whole value, so nothing but the length
        // is shown.
        QVERIFY(eventrecord::maskValue(Json("abcdef")) == Json("***len=6"));
        QVERIFY(eventrecord::maskValue(Json("")) == Json(""));
        // Numbers pass through unmasked.
        QVERIFY(eventrecord::maskValue(Json(12345678)) == Json(12345678));
    }

    void payloadOpensToTheBatch() {
        const QByteArray key = "0123456789abcdef0123456789abcdef";
        const QByteArray batch = R"({"common":{"pf":"dpc"},"events":[{"id":"1","type":"dpc_x"}]})";
        const QString a = eventupload::encryptPayload(batch, key);
        const QString b = eventupload::encryptPayload(batch, key);
        QVERIFY(a != b); // a fresh IV each time
        const QByteArray raw = crypto::base64Decode(a.toLatin1());
        // This undoes the steps in reverse. The first 16 bytes are the IV and the rest is the
        // ciphertext, which decrypts to gzip data. The batch is therefore compressed before it is
        // encrypted, as encrypted bytes hardly shrink.
        QCOMPARE(crypto::gunzip(crypto::aes256CbcDecrypt(key, raw.left(16), raw.mid(16))), batch);
        QVERIFY(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(a).hasMatch());
    }

    void partitionByEndpointInFirstSeenOrder() {
        const auto p = eventupload::partitionQueue(
            entriesOf({rec("EUR", "dpc_a"), rec("CHN", "dpc_b"), rec("eur ", "dpc_c"), rec("CHN", "dpc_d")}),
            knownEndpoint);
        QCOMPARE(p.batches.size(), 2);
        QCOMPARE(p.batches[0].url, QString("http://h/EUR"));
        // The third record's "eur " leads to the same URL as the first one's "EUR", so the two
        // share a batch. Grouping goes by endpoint and not by the region text.
        QCOMPARE(p.batches[0].keys, (QList<qint64>{1, 3}));
        QCOMPARE(p.batches[1].url, QString("http://h/CHN"));
        QCOMPARE(p.batches[1].keys, (QList<qint64>{2, 4}));
        QCOMPARE(p.batches[1].types, (QStringList{"dpc_b", "dpc_d"}));
        // The record in the batch has the same bytes as the stored entry.
        QCOMPARE(p.batches[1].records[1], json::dump(rec("CHN", "dpc_d")));
    }

    void partitionCutsBatchesOf100() {
        QList<Json> values;
        for (int i = 0; i < 250; ++i) values << rec("USA");
        const auto p = eventupload::partitionQueue(entriesOf(values), knownEndpoint);
        QCOMPARE(p.batches.size(), 3);
        QCOMPARE(p.batches[0].keys.size(), 100);
        // 250 records are cut into 100, 100 and 50, so the second batch starts at key 101 and the
        // third ends at key 250.
        QCOMPARE(p.batches[1].keys.first(), 101);
        QCOMPARE(p.batches[2].keys.size(), 50);
        QCOMPARE(p.batches[2].keys.last(), 250);
    }

    void partitionSortsOutInvalidAndUnsupported() {
        QList<EventQueueBox::Entry> entries{
            {1, "not json"}, {2, "[1,2]"}, {3, json::dump(rec("XYZ"))}, {4, json::dump(rec(nullptr))},
            {5, json::dump(rec("CHN"))}, {6, json::dump(rec("XYZ"))}, {7, "\"text\""},
            {8, R"({"trevim":{"region":7}})"}, {9, R"({"trevim":"CHN"})"}};
        const auto p = eventupload::partitionQueue(entries, knownEndpoint);
        // Invalid means that the value does not parse or is not an object: broken text, an array
        // and a bare string.
        QCOMPARE(p.invalidKeys, (QList<qint64>{1, 2, 7}));
        // These are objects without a usable endpoint: an unknown region in 3 and 6, no block in
        // 4, a number in 8 and a block that is only text in 9.
        QCOMPARE(p.unsupportedKeys, (QList<qint64>{3, 4, 6, 8, 9}));
        // The labels come in the order they are first met: XYZ from keys 3 and 6, missing from 4
        // and 9, and 7 from key 8. Invalid records are not counted.
        QCOMPARE(p.regionCountsText(), QString(R"({"XYZ":2,"missing":2,"7":1})"));
        QCOMPARE(p.batches.size(), 1);
        // The one good record still gets its batch, so bad neighbours do not hold it back.
        QCOMPARE(p.batches[0].keys, (QList<qint64>{5}));
    }
};

QTEST_GUILESS_MAIN(TestEventRecord)
#include "tst_EventRecord.moc"
