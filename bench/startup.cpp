// Start-up of the tool to the first frame of its login page (offscreen, no
// stored session) against a minimal Qt Widgets program that shows one window,
// in the same run: wall time from spawn to that first frame (each program
// says "first frame" on standard error when it has drawn it), wall time to
// the end of the process, and peak resident memory. A third program, the
// floor, starts the way the tool must before its first frame and does nothing
// else; its time is the least the tool's can be. Targets: at most 1.35x the
// floor's time to the first frame, under 60 MiB; the ratio to the minimal
// window is printed beside it. A ratio is the median of the rounds' own
// ratios: the programs of a round run back to back, so a slow spell of the
// machine weighs on both sides of it alike.
#include "spawn_timing.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace spawntiming;

namespace {
struct Series {
    const char* name;
    const char* program;
    std::vector<double> frame, exit, mib;
};
} // namespace

int main() {
    const int rounds = 41;
    Series minimal{"minimal window", MINIMAL_BIN, {}, {}, {}};
    Series floor{"floor", FLOOR_BIN, {}, {}, {}};
    Series tool{"dravenly login", DRAVENLY_BIN, {}, {}, {}};
    Series* order[] = {&minimal, &floor, &tool};
    // One home for the whole run, as on a machine where the tool has run
    // before; never a stored session, so the tool ends on the login page.
    QTemporaryDir home;
    const std::string h = home.path().toStdString();
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config",
                                       "XDG_DATA_HOME=" + h + "/data", "XDG_CACHE_HOME=" + h + "/cache",
                                       "XDG_RUNTIME_DIR=" + h, "TMPDIR=" + h, "DBUS_SESSION_BUS_ADDRESS=",
                                       "DRAVENLY_EXIT_AFTER_LOGIN_FRAME=1"};
    for (int i = 0; i < rounds; ++i) {
        // The order turns each round, so no program always runs after the same one.
        std::rotate(std::begin(order), std::begin(order) + 1, std::end(order));
        for (Series* s : order) {
            const Run r = runOnce(s->program, env);
            if (r.status != 0 || r.frameMs < 0) {
                std::fprintf(stderr, "%s failed (exit %d%s)\n", s->name, r.status,
                             r.frameMs < 0 ? ", no first frame" : "");
                return 1;
            }
            if (i == 0) continue; // warms the file cache and creates the home's files
            s->frame.push_back(r.frameMs);
            s->exit.push_back(r.exitMs);
            s->mib.push_back(r.peakMiB);
        }
    }
    for (const Series* s : {&minimal, &floor, &tool})
        std::printf("%-15s first frame %6.1f ms, process end %6.1f ms, peak %5.1f MiB\n", s->name, median(s->frame),
                    median(s->exit), median(s->mib));
    const double floorRatio = ratio(tool.frame, floor.frame);
    const double minimalRatio = ratio(tool.frame, minimal.frame);
    const double floorAlone = ratio(floor.frame, minimal.frame);
    const double exitRatio = ratio(tool.exit, minimal.exit);
    const double memRatio = ratio(tool.mib, minimal.mib);
    const double peak = median(tool.mib);
    const bool timeMet = floorRatio <= 1.35;
    const bool memoryMet = peak < 60.0;
    const auto verdict = [](bool met) { return met ? "PASS" : "FAIL"; };
    std::printf("time ratio to the floor's first frame: %.2fx (target <= 1.35x)  %s\n", floorRatio, verdict(timeMet));
    std::printf("time ratio to the minimal window's first frame: %.2fx (the floor alone is %.2fx)\n", minimalRatio,
                floorAlone);
    std::printf("time ratio to the process end: %.2fx\n", exitRatio);
    std::printf("memory ratio: %.2fx; peak %.1f MiB (target < 60 MiB)  %s\n", memRatio, peak, verdict(memoryMet));
    std::printf("%s\n", timeMet && memoryMet ? "PASS" : "FAIL");
    return timeMet && memoryMet ? 0 : 2;
}
