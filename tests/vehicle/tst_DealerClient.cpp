#include "SimVehicle.h"
#include "core/ErrorText.h"
#include "core/SimpleLogger.h"
#include "vehicle/DealerClient.h"

#include <QCoro/QCoroTask>
#include <QtTest>

// (No raw string literals in this file: moc of Qt 6.4 then finds no class.)

using namespace std::chrono_literals;

namespace {

const QString kSerial = QStringLiteral("ZUV-SIM0001");

struct Outcome {
    std::optional<DealerResponse> response;
    QString error;
    bool timedOut = false;
};

QCoro::Task<Outcome> tryRequest(DealerClient* client, QString cmd, Json data = Json::object(),
                                std::chrono::milliseconds timeout = 20s) {
    Outcome o;
    try {
        o.response = co_await client->request(cmd, data, timeout);
    } catch (const DealerTimeoutError& e) {
        o.timedOut = true;
        o.error = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        o.error = QString::fromUtf8(e.what());
    }
    co_return o;
}

// The prefixed text of the failure of one "get_speed"; empty when it succeeds.
QCoro::Task<QString> failureText(DealerClient* client, std::chrono::milliseconds timeout) {
    try {
        co_await client->request("get_speed", Json::object(), timeout);
        co_return QString();
    } catch (const std::exception& e) { co_return errortext::prefixed(e); }
}

QCoro::Task<QString> tryConnect(DealerClient* client) {
    try {
        co_await client->connect();
        co_return QString();
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
}

} // namespace

class TestDealerClient : public QObject {
    Q_OBJECT
private slots:
    void init() {
        _log.clear();
        SimpleLogger::setConsoleSink([this](const QString& line) { _log.append(line); });
        _sim = std::make_unique<SimVehicle>();
        // The client is tested against the dealer service itself, without
        // the connection manager and its adb forward.
        _sim->dealerNeedsForward = false;
        SimVehicleSpec vehicleSpec;
        _port = _sim->plug(vehicleSpec);
        DealerClient::Options o;
        o.port = _port;
        o.settleDelay = 30ms;
        _client = std::make_unique<DealerClient>(o);
        QObject::connect(_client.get(), &DealerClient::connectionStream, this, [this](bool up) { _stream.append(up); });
        _stream.clear();
    }
    void cleanup() {
        _client.reset();
        _sim.reset();
        SimpleLogger::resetForTest();
    }

    void connectsAndAnswersWithKeyOrderOnTheWire() {
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        QVERIFY(_client->isConnected());
        QCOMPARE(_stream, QList<bool>{true});
        const Outcome o = QCoro::waitFor(tryRequest(_client.get(), "get_device_info"));
        QVERIFY2(o.response, qPrintable(o.error));
        QCOMPARE(o.response->code, 0);
        QCOMPARE(o.response->seq, 1);
        QCOMPARE(o.response->data.value("sn", std::string()), kSerial.toStdString());
        QCOMPARE(o.response->toString(), QStringLiteral("DealerResponse(cmd=get_device_info, seq=1, code=0, msg=success)"));
        QCOMPARE(_sim->dealerFrames().last().payload, QByteArray("{\"cmd\":\"get_device_info\",\"seq\":1,\"data\":{}}"));
        QCoro::waitFor(tryRequest(_client.get(), "set_safety_mode", Json{{"mode", 2}}));
        QCOMPARE(_sim->dealerFrames().last().payload, QByteArray("{\"cmd\":\"set_safety_mode\",\"seq\":2,\"data\":{\"mode\":2}}"));
        QVERIFY(_log.join('\n').contains("[Dealer] >> get_device_info (seq=1)"));
        QVERIFY(_log.join('\n').contains("[Dealer] << get_device_info (seq=1, code=0)"));
        QVERIFY(_log.join('\n').contains("[Dealer] 连接成功"));
    }

    void repliesInAnyOrderSplitOrJoined_data() {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("second reply first") << true << 0;
        QTest::newRow("joined in one write") << false << 0;
        QTest::newRow("split over many writes") << false << 3;
        QTest::newRow("reversed and split") << true << 7;
    }
    void repliesInAnyOrderSplitOrJoined() {
        QFETCH(bool, reverse);
        QFETCH(int, chunkSize);
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        _sim->holdReplies(kSerial, true);
        auto first = tryRequest(_client.get(), "get_speed");
        auto second = tryRequest(_client.get(), "get_timezone");
        QTRY_COMPARE(_sim->heldCount(kSerial), 2);
        _sim->releaseHeld(kSerial, reverse, chunkSize, 2);
        const Outcome a = QCoro::waitFor(std::move(first));
        const Outcome b = QCoro::waitFor(std::move(second));
        QVERIFY2(a.response && b.response, qPrintable(a.error + b.error));
        QCOMPARE(a.response->seq, 1);
        QCOMPARE(a.response->cmd, QStringLiteral("get_speed"));
        QCOMPARE(b.response->seq, 2);
        QCOMPARE(b.response->data.value("timezone_name", std::string()), std::string("Asia/Shanghai"));
        QCOMPARE(_client->pendingCount(), 0);
    }

    void lateReplyDroppedSilently() {
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        _sim->holdReplies(kSerial, true);
        const Outcome o = QCoro::waitFor(tryRequest(_client.get(), "get_safety_mode", Json::object(), 50ms));
        QVERIFY(o.timedOut);
        QCOMPARE(o.error, QStringLiteral("命令 get_safety_mode 响应超时"));
        QCOMPARE(_client->pendingCount(), 0);
        QTRY_COMPARE(_sim->heldCount(kSerial), 1);
        _log.clear();
        // The late reply, then one for a number never sent, then the reply of
        // the next command: the stream is ordered, so once that last one is in,
        // the first two were seen and dropped.
        _sim->holdReplies(kSerial, false);
        _sim->releaseHeld(kSerial);
        _sim->dealerSendRaw(kSerial, SimVehicle::frame("{\"cmd\":\"x\",\"seq\":999,\"code\":0}"));
        const Outcome next = QCoro::waitFor(tryRequest(_client.get(), "get_speed"));
        QVERIFY2(next.response, qPrintable(next.error));
        QCOMPARE(_log.size(), 4);
        QVERIFY2(_log.filter("get_safety_mode").isEmpty() && _log.filter("seq=999").isEmpty() &&
                     _log.filter("解析").isEmpty() && _log.filter("未处理").isEmpty(),
                 qPrintable(_log.join('\n')));
        QVERIFY(_client->isConnected());
    }

    void codeAsTextIsUnreadable() {
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        SimDealerAnswer text;
        text.codeAsText = true;
        _sim->setDealerAnswer("get_reverse_vel_scale", text);
        // A limit long enough for the reply to be in before it passes on a loaded machine.
        auto waiting = tryRequest(_client.get(), "get_reverse_vel_scale", Json::object(), 1500ms);
        QTRY_VERIFY(_log.join('\n').contains("[Dealer] << get_reverse_vel_scale (seq=1, code=0)"));
        const Outcome o = QCoro::waitFor(std::move(waiting));
        QVERIFY(o.timedOut);
        QCOMPARE(o.error, QStringLiteral("命令 get_reverse_vel_scale 响应超时"));
        QVERIFY(_log.join('\n').contains("[Dealer] 解析消息失败"));
        QVERIFY(_client->isConnected());
    }

    void badPayloadsAreDroppedAndTheLinkStays_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("invalid UTF-8 in a string") << QByteArray("{\"cmd\":\"notify_status\",\"x\":\"\xc3\x28\"}");
        QTest::newRow("invalid UTF-8 byte outside strings") << QByteArray("{\"cmd\":\"a\"}\xff");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("an array") << QByteArray("[1,2,3]");
        QTest::newRow("a number") << QByteArray("42");
        QTest::newRow("cmd not text") << QByteArray("{\"cmd\":5,\"seq\":1,\"code\":0}");
        QTest::newRow("seq not integer") << QByteArray("{\"cmd\":\"get_speed\",\"seq\":1.0,\"code\":0}");
        QTest::newRow("status data not an object") << QByteArray("{\"cmd\":\"notify_status\",\"data\":[]}");
    }
    void badPayloadsAreDroppedAndTheLinkStays() {
        QFETCH(QByteArray, payload);
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        _sim->holdReplies(kSerial, true);
        auto waiting = tryRequest(_client.get(), "get_speed");
        QTRY_COMPARE(_sim->heldCount(kSerial), 1);
        _sim->dealerSendRaw(kSerial, SimVehicle::frame(payload));
        QTRY_VERIFY(_log.join('\n').contains("[Dealer] 解析消息失败"));
        _sim->releaseHeld(kSerial);
        const Outcome o = QCoro::waitFor(std::move(waiting));
        QVERIFY2(o.response, qPrintable(o.error));
        QVERIFY(_client->isConnected());
    }

    void statusPushes() {
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        QList<VehicleStatus> seen;
        QObject::connect(_client.get(), &DealerClient::statusStream, this, [&seen](const VehicleStatus& s) { seen.append(s); });
        _sim->pushStatus(kSerial);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(_client->latestStatus()->battery, 86);
        QCOMPARE(_client->latestStatus()->networkType, 3);
        QCOMPARE(_client->latestStatus()->tcpVersion, std::optional<QString>("1.4.2"));
        QVERIFY(_log.join('\n').contains("[Dealer] notify_status: 电量=86% 速度=0.0m/s 网络=WiFi+4G"));
        // battery 50.0 drops the whole push.
        Json bad = SimVehicle::defaultStatus();
        bad["battery"] = 50.0;
        _sim->pushStatus(kSerial, bad);
        _sim->pushStatus(kSerial, Json{{"battery", 12}, {"speed_ms", 1}});
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last().battery, 12);
        QCOMPARE(seen.last().speed, 1.0);
        QVERIFY(_log.join('\n').contains("[Dealer] 解析消息失败"));
        // It belongs to the link: gone with it, and none on the next one until its first push.
        _client->disconnect();
        QVERIFY(!_client->latestStatus());
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        QVERIFY(!_client->latestStatus());
        _sim->pushStatus(kSerial);
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(_client->latestStatus()->battery, 86);
    }

    void readsStatusFields_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("ble");
        QTest::newRow("empty") << QByteArray("{}") << true << false;
        QTest::newRow("ble 1") << QByteArray("{\"ble_connected\":1}") << true << true;
        QTest::newRow("ble 2") << QByteArray("{\"ble_connected\":2}") << true << false;
        QTest::newRow("unkept key of wrong type") << QByteArray("{\"gear\":\"D\"}") << false << false;
        QTest::newRow("gps as integer is a number") << QByteArray("{\"gps_lat\":31}") << true << false;
        QTest::newRow("integer with exponent") << QByteArray("{\"battery\":5e1}") << false << false;
        QTest::newRow("null value") << QByteArray("{\"battery\":null}") << false << false;
        QTest::newRow("unknown keys ignored") << QByteArray("{\"new_field\":[1]}") << true << false;
    }
    void readsStatusFields() {
        QFETCH(QByteArray, data);
        QFETCH(bool, readable);
        QFETCH(bool, ble);
        try {
            const VehicleStatus s = VehicleStatus::fromJson(Json::parse(data.toStdString()));
            QVERIFY(readable);
            QCOMPARE(s.bleConnected, ble);
        } catch (const DealerParseError&) {
            QVERIFY(!readable);
        }
    }

    void validTcpVersion_data() {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1.0.0") << std::optional<QString>("1.0.0") << true;
        QTest::newRow("2.10.3.4") << std::optional<QString>("2.10.3.4") << true;
        QTest::newRow("0.9.9") << std::optional<QString>("0.9.9") << false;
        QTest::newRow("two parts") << std::optional<QString>("1.2") << false;
        QTest::newRow("not a number") << std::optional<QString>("1.2.x") << false;
        QTest::newRow("empty part") << std::optional<QString>("1..2") << false;
        QTest::newRow("signed part") << std::optional<QString>("1.-2.3") << false;
        QTest::newRow("empty") << std::optional<QString>("") << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }
    void validTcpVersion() {
        QFETCH(std::optional<QString>, version);
        QFETCH(bool, valid);
        VehicleStatus s;
        s.tcpVersion = version;
        QCOMPARE(s.hasValidTcpVersion(), valid);
    }

    void frameLengthLimits() {
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        // Exactly 1048576 bytes of payload is one accepted push.
        const QByteArray head = "{\"cmd\":\"notify_status\",\"data\":{\"battery\":33,\"br_name\":\"";
        const QByteArray tail = "\"}}";
        const QByteArray big = head + QByteArray(1048576 - head.size() - tail.size(), 'a') + tail;
        QCOMPARE(big.size(), 1048576);
        _sim->dealerSendRaw(kSerial, SimVehicle::frame(big), 65536, 1);
        QTRY_VERIFY(_client->latestStatus().has_value());
        QCOMPARE(_client->latestStatus()->battery, 33);
        QVERIFY(_client->isConnected());
        // One more byte ends the link.
        _sim->dealerSendRaw(kSerial, SimVehicle::lengthHeader(1048577));
        QTRY_VERIFY(!_client->isConnected());
        QVERIFY(_log.join('\n').contains("[Dealer] 非法长度头: 1048577，断开连接"));
    }

    void everyWayTheLinkDropsFailsPendingCommands_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("disconnect called") << "client";
        QTest::newRow("peer closes") << "peer";
        QTest::newRow("closed mid-frame") << "midframe";
        QTest::newRow("length 0") << "zero";
        QTest::newRow("length 1048577") << "oversize";
        QTest::newRow("vehicle unplugged") << "unplug";
    }
    void everyWayTheLinkDropsFailsPendingCommands() {
        QFETCH(QString, how);
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        _sim->holdReplies(kSerial, true);
        auto a = tryRequest(_client.get(), "get_speed", Json::object(), 5s);
        auto b = tryRequest(_client.get(), "get_device_info", Json::object(), 5s);
        QTRY_COMPARE(_sim->heldCount(kSerial), 2);
        if (how == "client") _client->disconnect();
        else if (how == "peer") _sim->dealerCloseConnections(kSerial);
        else if (how == "midframe") _sim->dealerCloseMidFrame(kSerial);
        else if (how == "zero") _sim->dealerSendRaw(kSerial, SimVehicle::lengthHeader(0));
        else if (how == "oversize") _sim->dealerSendRaw(kSerial, SimVehicle::lengthHeader(1048577));
        else if (how == "unplug") _sim->unplug(kSerial);
        const Outcome oa = QCoro::waitFor(std::move(a));
        const Outcome ob = QCoro::waitFor(std::move(b));
        QCOMPARE(oa.error, QStringLiteral("连接已断开"));
        QCOMPARE(ob.error, QStringLiteral("连接已断开"));
        QVERIFY(!_client->isConnected());
        QCOMPARE(_stream, (QList<bool>{true, false}));
        QCOMPARE(_client->pendingCount(), 0);
        QVERIFY(_log.join('\n').contains("[Dealer] 已断开"));
        const Outcome after = QCoro::waitFor(tryRequest(_client.get(), "get_speed"));
        QCOMPARE(after.error, QStringLiteral("未连接到设备"));
    }

    // What a tab shows of each way a command fails.
    void failuresInTheirTextForm_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not connected") << "offline" << "Exception: 未连接到设备";
        QTest::newRow("no reply in time") << "silent" << "TimeoutException: 命令 get_speed 响应超时";
        QTest::newRow("link dropped while waiting") << "drop" << "Exception: 连接已断开";
        QTest::newRow("another error of the tool") << "other" << "Exception: code=3 busy";
    }
    void failuresInTheirTextForm() {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        if (how == "other") {
            QCOMPARE(errortext::prefixed(std::runtime_error("code=3 busy")), expected);
            return;
        }
        if (how != "offline") QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        SimDealerAnswer silent;
        silent.noReply = true;
        if (how == "silent") _sim->setDealerAnswer("get_speed", silent);
        if (how == "drop") _sim->holdReplies(kSerial, true);
        auto failure = failureText(_client.get(), how == "silent" ? 200ms : 10s);
        if (how == "drop") {
            QTRY_COMPARE(_sim->heldCount(kSerial), 1);
            _sim->dealerCloseConnections(kSerial);
        }
        QCOMPARE(QCoro::waitFor(std::move(failure)), expected);
    }

    void connectWhileConnectedDoesNothingAndNumberingGoesOn() {
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        QCoro::waitFor(tryRequest(_client.get(), "get_speed"));
        QCoro::waitFor(tryRequest(_client.get(), "get_speed"));
        const int frames = int(_sim->dealerFrames().size());
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        QCOMPARE(_stream, QList<bool>{true});
        QCOMPARE(_sim->dealerConnectionCount(kSerial), 1);
        QCOMPARE(_sim->dealerFrames().size(), frames);
        _client->disconnect();
        _client->disconnect(); // harmless, emits nothing more
        QCOMPARE(_stream, (QList<bool>{true, false}));
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        const Outcome o = QCoro::waitFor(tryRequest(_client.get(), "get_speed"));
        QVERIFY(o.response);
        QCOMPARE(o.response->seq, 3);
    }

    void connectFailures() {
        // Nothing listens.
        DealerClient::Options o;
        o.port = 1;
        DealerClient refused(o);
        // A second connect joins the first and gets the same failure.
        auto first = tryConnect(&refused);
        auto joined = tryConnect(&refused);
        const QString failure = QCoro::waitFor(std::move(first));
        QVERIFY(!failure.isEmpty());
        QCOMPARE(QCoro::waitFor(std::move(joined)), failure);
        QVERIFY(!refused.isConnected());
        // The forward accepts, the vehicle side closes at once. A long settle
        // delay keeps a loaded machine from seeing the close too late.
        _sim->vehicleSpec(kSerial)->dealerService = false;
        o.port = _port;
        o.settleDelay = 1s;
        DealerClient closing(o);
        QCOMPARE(QCoro::waitFor(tryConnect(&closing)), QStringLiteral("连接建立后立即断开，车端 DealerService 可能未运行"));
        QVERIFY(!closing.isConnected());
        QVERIFY(_log.join('\n').contains("[Dealer] 服务端关闭连接"));
        const Outcome r = QCoro::waitFor(tryRequest(_client.get(), "get_speed"));
        QCOMPARE(r.error, QStringLiteral("未连接到设备"));
    }

    void passwordsMaskedAtAnyDepth() {
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        SimDealerAnswer echo;
        echo.data = Json{{"saved", Json::array({Json{{"ssid", "home"}, {"password", "reply-secret-1"}}})}};
        _sim->setDealerAnswer("start_config_network", echo);
        const Json data{{"ssid", "shop"},
                        {"password", "req-secret-1"},
                        {"extra", Json{{"list", Json::array({Json{{"password", "req-secret-2"}}})}}}};
        const Outcome o = QCoro::waitFor(tryRequest(_client.get(), "start_config_network", data));
        QVERIFY(o.response);
        // The vehicle got the real password; the log never saw any of them.
        QVERIFY(_sim->dealerFrames().last().payload.contains("req-secret-1"));
        const QString log = _log.join('\n');
        QVERIFY(log.contains("[Dealer] 请求: "));
        QVERIFY(log.contains("[Dealer] 响应: "));
        for (const char* secret : {"req-secret-1", "req-secret-2", "reply-secret-1"}) QVERIFY2(!log.contains(secret), secret);
        QVERIFY(log.contains(dealermessage::kPasswordMask));
    }

    // A limit never ends a wait before its time, counted from its own
    // request, for requests started at staggered moments (where a timer
    // starts decides how early a coarse one would fire): a reply inside it
    // arrives, and one beyond it is given up no sooner than the 3 s.
    void aLimitEndsNoSoonerThanItsTime_data() {
        QTest::addColumn<int>("replyAfterMs");
        QTest::addColumn<bool>("received");
        QTest::newRow("reply inside the limit") << 2000 << true;
        QTest::newRow("reply beyond the limit") << 4000 << false;
    }
    void aLimitEndsNoSoonerThanItsTime() {
        QFETCH(int, replyAfterMs);
        QFETCH(bool, received);
        QCOMPARE(QCoro::waitFor(tryConnect(_client.get())), QString());
        SimDealerAnswer late;
        late.delayMs = replyAfterMs;
        _sim->setDealerAnswer("get_speed", late);
        struct Timed {
            Outcome outcome;
            qint64 endedAfterMs = -1;
        };
        const auto timedRequest = [](DealerClient* client, Timed* into) -> QCoro::Task<void> {
            QElapsedTimer t;
            t.start();
            Outcome o = co_await tryRequest(client, "get_speed", Json::object(), 3s);
            *into = {std::move(o), t.elapsed()};
        };
        std::vector<Timed> ends(8);
        std::vector<QCoro::Task<void>> calls;
        for (Timed& end : ends) {
            calls.push_back(timedRequest(_client.get(), &end));
            QTest::qWait(37);
        }
        for (auto& c : calls) QCoro::waitFor(std::move(c));
        for (const Timed& end : ends) {
            if (received) {
                QVERIFY2(end.outcome.response, qPrintable(end.outcome.error));
            } else {
                QVERIFY(end.outcome.timedOut);
                QVERIFY2(end.endedAfterMs >= 3000, qPrintable(QString::number(end.endedAfterMs)));
            }
        }
    }

private:
    std::unique_ptr<SimVehicle> _sim;
    std::unique_ptr<DealerClient> _client;
    quint16 _port = 0;
    QList<bool> _stream;
    QStringList _log;
};

QTEST_GUILESS_MAIN(TestDealerClient)
#include "tst_DealerClient.moc"
