#pragma once
// The APN tests' link: an in-process simulated vehicle and the dealer client
// of a fresh provider scope connected to it, the log captured.

#include "AppTestFixture.h"
#include "SimVehicle.h"
#include "core/ProviderScope.h"
#include "settings/apn/ApnService.h"
#include "vehicle/DealerClient.h"

#include <QCoro/QCoroTask>
#include <memory>

using namespace std::chrono_literals;

// How a task ended, caught inside a coroutine (waitFor must not see a throw).
template <typename T>
struct ApnOutcome {
    std::optional<T> value;
    std::optional<ApnException> apn;
    QString other; // what() of any other error
    bool typeError = false;
};

template <typename T>
QCoro::Task<ApnOutcome<T>> apnOutcome(QCoro::Task<T> task) {
    ApnOutcome<T> o;
    try {
        o.value = co_await std::move(task);
    } catch (const ApnException& e) {
        o.apn = e;
    } catch (const json::TypeError& e) {
        o.typeError = true;
        o.other = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        o.other = QString::fromUtf8(e.what());
    }
    co_return o;
}

struct ApnTestRig : TestInstances {
    inline static const QString serial = QStringLiteral("ZUV-APN01");
    std::unique_ptr<SimVehicle> sim = std::make_unique<SimVehicle>();
    std::unique_ptr<ProviderScope> scope = std::make_unique<ProviderScope>();

    ApnTestRig() {
        // The APN service is tested over the dealer service itself, without
        // the connection manager and its adb forward.
        sim->dealerNeedsForward = false;
        SimVehicleSpec v;
        v.serial = serial;
        DealerClient::Options o;
        o.port = sim->plug(v);
        o.settleDelay = 10ms;
        o.defaultTimeout = 2s;
        ProviderScope::current().obtain<DealerClient>(QStringLiteral("dealerClient"),
                                                     [&] { return std::make_unique<DealerClient>(o); });
        QCoro::waitFor(DealerClient::instance().connect());
    }
    ~ApnTestRig() {
        scope.reset();
        sim.reset();
    }
    SimSettingsStore& store() { return *sim->settings(serial); }
    Json apn() { return store().snapshot()["apn"]; }
    void preset(const Json& values) { store().preset("apn", values); }
    bool control(const std::string& op, Json request = Json::object()) { return store().control(op, request); }
    // The data of every frame with cmd, in order.
    QList<Json> sent(const QString& cmd) const {
        QList<Json> out;
        for (const SimDealerFrame& f : sim->dealerFramesWithCmd(cmd)) out << f.message.value("data", Json::object());
        return out;
    }
    static QStringList keysOf(const Json& object) {
        QStringList k;
        for (const auto& [key, value] : object.items()) k << QString::fromStdString(key);
        return k;
    }
    // An answer that replaces the vehicle's reply with data, once.
    void answer(const QString& cmd, Json data, qint64 code = 0, const QString& msg = QStringLiteral("success")) {
        SimDealerAnswer a;
        a.code = code;
        a.msg = msg;
        a.data = std::move(data);
        a.times = 1;
        sim->setDealerAnswer(cmd, a);
    }
    // The store answers (and applies), with raw keys merged into its data, once.
    void answerFromStore(const QString& cmd, Json merge, QStringList drop = {}) {
        SimDealerAnswer a;
        a.fromStore = true;
        a.mergeData = std::move(merge);
        a.dropKeys = std::move(drop);
        a.times = 1;
        sim->setDealerAnswer(cmd, a);
    }
};
