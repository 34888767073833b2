#pragma once
// The parameter tabs' rig: a vehicle link to the simulators with the demo
// vehicle linked (no status pushes unless a test sets one), an event tracker queuing
// into a temporary box, and a scripted page view that answers the
// unsaved-changes question and writes down notices and closes.

#include "VehicleLinkFixture.h"
#include "cloud/EventTracker.h"
#include "core/GuardedTask.h"
#include "settings/common/ParamPageState.h"

#include <QCoro/QCoroSignal>
#include <QTemporaryDir>
#include <QVariant>

using namespace std::chrono_literals;

class ScriptedParamView : public ParamPageView {
public:
    QList<std::optional<bool>> answers; // one per question; none when used up
    int asked = 0;
    int saveFailedShown = 0;
    QList<std::optional<QVariant>> closes;
    bool holdQuestion = false;
    NotifierBase released;

    QCoro::Task<std::optional<bool>> showParamUnsavedDialog() override {
        ++asked;
        const std::optional<bool> answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        if (holdQuestion) co_await qCoro(&released, &NotifierBase::changed);
        co_return answer;
    }
    void showSaveFailed() override { ++saveFailedShown; }
    void closePage(std::optional<QVariant> result) override { closes << result; }
    void release() { emit released.changed(); }
};

struct ParamPageRig {
    VehicleLinkFixture bench;
    QTemporaryDir box;

    ParamPageRig() {
        EventTracker::Options o;
        o.documentsDir = [this] { return box.path(); };
        o.vehicle = [] {
            eventrecord::VehicleContext v;
            v.region = QStringLiteral("EUR");
            return v;
        };
        o.flushInterval = 1h;
        o.debounce = 1h;
        ProviderScope::current().obtain<EventTracker>(QStringLiteral("eventTracker"),
                                                      [&] { return std::make_unique<EventTracker>(o); });
    }
    // The demo vehicle linked, pushing no status by itself.
    bool linkQuiet(const QString& serial = kDemoSerial, const QString& sn = kDemoSn) {
        SimVehicleSpec v = bench.vehicle(serial, sn);
        v.notifyIntervalMs = 0;
        bench.sim->plug(v);
        return bench.linkVehicle(serial, kDemoCode, DeviceTcpState::connected);
    }
    // The props of the queued events of that type ("dpc_" + name), in order.
    QList<Json> queued(const QString& type) {
        // The page's write tracks from a task of its own.
        CHECK_WAITED(outcomewait::tasksEnded());
        QList<Json> out;
        for (const auto& e : eventTracker().openQueueBox().entries()) {
            const Json r = json::parse(e.value);
            if (r["type"] == type.toStdString()) out << r["props"];
        }
        return out;
    }
    // The data of the frames of cmd the vehicle received, as text.
    QStringList sent(const QString& cmd) const {
        QStringList out;
        for (const SimDealerFrame& f : bench.sim->dealerFramesWithCmd(cmd))
            out << QString::fromUtf8(json::dump(f.message["data"]));
        return out;
    }
    Json settings(const char* domain) { return bench.sim->settings(kDemoSerial)->snapshot()[domain]; }
    int logCount(const QString& part) const { return int(bench.log->filter(part).size()); }
};
