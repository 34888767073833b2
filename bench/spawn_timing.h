#pragma once
// One start of a program, timed from its spawn: to the line "first window"
// and to the line "first frame" on its standard error (a program that says
// only the second drew both at once), to its end, and its peak memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace spawntiming {
using Clock = std::chrono::steady_clock;

struct Run {
    double frameMs = -1;  // spawn to "first frame"
    double windowMs = -1; // spawn to "first window", or to "first frame" when it came first
    double exitMs = 0;   // spawn to the end of the process
    double peakMiB = 0;
    int status = -1;
};

inline Run runOnce(const char* program, const std::vector<std::string>& extraEnv) {
    // The run's own values replace the caller's: the first of two equal names
    // wins, and the caller's HOME would give the tool the real documents folder.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                          [&name](const std::string& x) { return x.compare(0, name.size(), name) == 0; });
        if (!replaced) envStore.push_back(entry);
    }
    for (const auto& e : extraEnv) envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};

    Run r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return r;
    }
    // Standard error may carry other lines (Qt's warnings); the marker is a line of its own.
    std::string seen;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        if (r.frameMs >= 0) continue;
        seen.append(buf, size_t(n));
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r.windowMs < 0 && seen.find("first window\n") != std::string::npos) r.windowMs = now;
        if (seen.find("first frame\n") != std::string::npos) {
            r.frameMs = now;
            if (r.windowMs < 0) r.windowMs = now;
        }
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.exitMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.peakMiB = double(usage.ru_maxrss) / 1024.0; // KiB on Linux
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of a[i] / b[i], a and b measured in the same rounds.
inline double ratio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
    return median(r);
}
} // namespace spawntiming
