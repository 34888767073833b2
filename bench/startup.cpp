// Start-up of the tool to the first frame of its login page (offscreen, no
// stored session) against a minimal Qt Widgets program that shows one window,
// in the same run: wall time from spawn to the end after that frame, and peak
// resident memory. Targets: at most 1.5x the time, under 60 MiB.
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {
struct Run {
    double ms = 0;
    double peakMiB = 0;
    double cpuMs = 0; // user + system
    int status = -1;
};

Run runOnce(const char* program, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const auto& e : extraEnv) envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};

    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, program, &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.peakMiB = double(usage.ru_maxrss) / 1024.0; // KiB on Linux
    r.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main() {
    const int rounds = 11;
    std::vector<double> toolMs, toolMiB, minMs, minMiB, toolCpu, minCpu;
    // One home for the whole run, as on a machine where the tool has run
    // before; never a stored session, so the tool ends on the login page.
    QTemporaryDir home;
    const std::string h = home.path().toStdString();
    for (int i = 0; i < rounds; ++i) {
        const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config",
                                           "XDG_DATA_HOME=" + h + "/data", "XDG_RUNTIME_DIR=" + h,
                                           "DBUS_SESSION_BUS_ADDRESS=", "DRAVENLY_EXIT_AFTER_LOGIN_FRAME=1"};
        const Run m = runOnce(MINIMAL_BIN, env);
        const Run t = runOnce(DRAVENLY_BIN, env);
        if (m.status != 0 || t.status != 0) {
            std::fprintf(stderr, "a run failed (minimal %d, tool %d)\n", m.status, t.status);
            return 1;
        }
        if (i == 0) continue; // warms the file cache and creates the home's files
        minMs.push_back(m.ms);
        minCpu.push_back(m.cpuMs);
        toolCpu.push_back(t.cpuMs);
        minMiB.push_back(m.peakMiB);
        toolMs.push_back(t.ms);
        toolMiB.push_back(t.peakMiB);
    }
    const double tm = median(toolMs), mm = median(minMs), tr = median(toolMiB), mr = median(minMiB);
    const double tc = median(toolCpu), mc = median(minCpu);
    std::printf("minimal window: %.1f ms wall, %.1f ms cpu, peak %.1f MiB\n", mm, mc, mr);
    std::printf("dravenly login: %.1f ms wall, %.1f ms cpu, peak %.1f MiB\n", tm, tc, tr);
    std::printf("cpu time ratio: %.2fx\n", tc / mc);
    std::printf("time ratio: %.2fx (target <= 1.5x)\n", tm / mm);
    std::printf("memory ratio: %.2fx; peak %.1f MiB (target < 60 MiB)\n", tr / mr, tr);
    return (tm / mm <= 1.5 && tr < 60.0) ? 0 : 2;
}
