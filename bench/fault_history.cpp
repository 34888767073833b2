// The fault history sub-tab with a long history: FaultHistoryView loads N
// records (default 5,000) from the simulated vehicle record by record, then
// every level chip is pressed in turn (each category, then "Active", all
// records), the language changes and the list scrolls to its end; all of it
// three times (the later loads through the summary's retry). A 1 ms precise
// ticker records the longest gap of the event loop in each phase, on the
// wall clock and in the thread's CPU time. The reference is the same run
// over an empty history in the same process. Target: no stall above 50 ms,
// read as the longest gap's CPU time and as the wall-clock stall beyond the
// reference's (a loaded machine stalls an empty view too). Prints each
// phase, the figures against the target and PASS or FAIL; exits 1 on FAIL.
// A first run over an empty history warms the process up and is not counted.
// Meant for the Release build.
//
//   bench_fault_history [records]
#include "SimDiagnostics.h"
#include "loop_stall.h"
#include "SimVehicle.h"
#include "core/Endpoints.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/Translator.h"
#include "diagnostics/ui/FaultHistoryListModel.h"
#include "diagnostics/ui/FaultHistoryView.h"
#include "vehicle/DealerClient.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kTargetMs = 50;
// How long each phase runs after its step, so that the layout and the paint
// it causes fall inside it.
constexpr int kSettleMs = 300;
// Each phase runs this many times: the wall clock takes the least of the
// rounds' longest stalls (a busy machine adds stalls of its own at random),
// the CPU time the most.
constexpr int kRounds = 3;

struct Phase {
    QString name;
    qint64 wallMs = -1;   // least over the rounds of the longest stall
    double cpuMs = 0;     // most over the rounds of the longest gap's CPU time
    qint64 elapsedMs = 0; // the longest round, step to done
};

// Runs step, then the event loop until done() holds (or limitMs passes) and
// at least minMs have gone, and kSettleMs more, with a 1 ms ticker.
void measure(Phase& phase, const std::function<void()>& step, const std::function<bool()>& done, int limitMs, qint64 minMs) {
    LoopStallMeter stalls(1);
    QElapsedTimer t;
    t.start();
    stalls.start();
    step();
    while ((!done() && t.elapsed() < limitMs) || t.elapsed() < minMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    phase.elapsedMs = std::max(phase.elapsedMs, t.elapsed());
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < kSettleMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    stalls.stop();
    phase.wallMs = phase.wallMs < 0 ? stalls.longestMs() : std::min(phase.wallMs, stalls.longestMs());
    phase.cpuMs = std::max(phase.cpuMs, stalls.longestCpuMs());
}

bool loaded(FaultHistoryView& view) { return std::holds_alternative<FaultHistoryLoaded>(view.state().loadState()); }

QPushButton* button(FaultHistoryView& view, const QString& name, int filter = -2) {
    for (QPushButton* b : view.findChildren<QPushButton*>(name))
        if (filter == -2 || b->property("filter").toInt() == filter) return b;
    return nullptr;
}

// One run: the load (the view's first, then its retries), each chip, a
// language change, a scroll to the end. Each phase lasts at least as long
// as the same phase of matchRun, so that both watch the loop as long.
std::vector<Phase> run(SimVehicleSpec* vehicle, const Json& history, bool* ok, const std::vector<Phase>& matchRun = {}) {
    vehicle->faultHistory = history;
    translatorProvider().set(Translator(QStringLiteral("zh")));
    std::vector<Phase> phases;
    phases.push_back(Phase{QStringLiteral("load")});
    for (int filter : {0, 1, 2, 3, -1})
        phases.push_back(Phase{filter < 0 ? QStringLiteral("chip Active (all)") : QStringLiteral("chip category %1").arg(filter)});
    phases.push_back(Phase{QStringLiteral("language change")});
    phases.push_back(Phase{QStringLiteral("scroll to end")});

    const auto atLeast = [&](std::size_t i) { return i < matchRun.size() ? matchRun[i].elapsedMs : qint64(0); };
    std::unique_ptr<FaultHistoryView> view;
    for (int round = 0; round < kRounds; ++round) {
        std::size_t i = 0;
        measure(
            phases[i++],
            [&] {
                if (!view) {
                    view = std::make_unique<FaultHistoryView>();
                    view->resize(900, 640);
                    view->show();
                } else {
                    button(*view, QStringLiteral("summaryRetry"))->click();
                }
            },
            [&] { return loaded(*view); }, 600000, atLeast(0));
        if (!loaded(*view)) {
            *ok = false;
            return phases;
        }
        for (int filter : {0, 1, 2, 3, -1}) {
            const std::size_t at = i++;
            measure(
                phases[at],
                [&] {
                    // An empty history shows no chips: the filter is set as a chip would set it.
                    if (QPushButton* b = button(*view, QStringLiteral("levelChip"), filter); b && b->isVisible()) b->click();
                    else view->state().setLevelFilter(filter < 0 ? std::nullopt : std::optional<int>(filter));
                },
                [] { return true; }, 0, atLeast(at));
        }
        const QString language = round % 2 == 0 ? QStringLiteral("en") : QStringLiteral("zh");
        measure(phases[i], [&] { translatorProvider().set(Translator(language)); }, [] { return true; }, 0, atLeast(i));
        ++i;
        measure(
            phases[i],
            [&] {
                QScrollBar* bar = view->listView()->verticalScrollBar();
                bar->setValue(bar->value() == bar->maximum() ? 0 : bar->maximum());
            },
            [] { return true; }, 0, atLeast(i));
    }
    if (view->listModel()->recordCount() != int(history.size())) {
        std::fprintf(stderr, "fault_history: the list holds %d of %d records\n", view->listModel()->recordCount(), int(history.size()));
        *ok = false;
    }
    return phases;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SimpleLogger::setConsoleSink([](const QString&) {});
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;

    SimVehicle sim;
    // The dealer path alone is measured, without the adb forward.
    sim.dealerNeedsForward = false;
    SimVehicleSpec demo;
    const quint16 port = sim.plug(demo);
    Endpoints endpoints = defaultEndpoints();
    endpoints.dealerPort = port;
    setDefaultEndpoints(endpoints);
    QCoro::waitFor(DealerClient::instance().connect());
    SimVehicleSpec* vehicle = sim.vehicleSpec(demo.serial);
    if (!DealerClient::instance().isConnected() || !vehicle) {
        std::fprintf(stderr, "fault_history: no link to the simulated vehicle\n");
        return 1;
    }

    bool ok = true;
    // The process's first view pays for the fonts and the style once: a run not counted.
    run(vehicle, Json::array(), &ok);
    const std::vector<Phase> full =
        run(vehicle, simdiagnostics::generatedFaultHistory(records, QDateTime::currentSecsSinceEpoch()), &ok);
    const std::vector<Phase> reference = run(vehicle, Json::array(), &ok, full);
    DealerClient::instance().disconnect();

    std::printf("fault_history: %d records from the simulated vehicle, then every chip, a language change, a scroll;\n"
                "  each phase %d times: wall = least of the rounds' longest loop stall, cpu = most of the rounds'\n"
                "  longest gap in the thread's own CPU time; reference = the same run over an empty history\n",
                records, kRounds);
    std::printf("  %-20s %10s %10s %10s %10s %10s\n", "phase", "wall ref", "wall", "wall diff", "cpu ref", "cpu");
    qint64 worstDiff = 0;
    double worstCpu = 0;
    for (std::size_t i = 0; i < full.size() && i < reference.size(); ++i) {
        const qint64 diff = full[i].wallMs - reference[i].wallMs;
        worstDiff = std::max(worstDiff, diff);
        worstCpu = std::max(worstCpu, full[i].cpuMs);
        std::printf("  %-20s %7lld ms %7lld ms %7lld ms %7.1f ms %7.1f ms\n", qPrintable(full[i].name),
                    static_cast<long long>(reference[i].wallMs), static_cast<long long>(full[i].wallMs), static_cast<long long>(diff),
                    reference[i].cpuMs, full[i].cpuMs);
    }
    std::printf("  load of %d records: %lld ms\n", records, static_cast<long long>(full.empty() ? 0 : full[0].elapsedMs));
    const bool cpuPass = worstCpu <= double(kTargetMs);
    const bool wallPass = worstDiff <= kTargetMs;
    std::printf("  longest stall, cpu         : %7.1f ms  (target: no stall above %lld ms)  %s\n", worstCpu,
                static_cast<long long>(kTargetMs), cpuPass ? "PASS" : "FAIL");
    std::printf("  longest stall, wall - ref  : %7lld ms  (target: no stall above %lld ms)  %s\n", static_cast<long long>(worstDiff),
                static_cast<long long>(kTargetMs), wallPass ? "PASS" : "FAIL");
    const bool pass = ok && cpuPass && wallPass;
    std::printf("  overall                    : %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
