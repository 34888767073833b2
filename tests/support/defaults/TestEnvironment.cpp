// Linked into every test program: before anything else of the program runs,
// it sets the environment that CTest would set, so a test run by hand, from
// an IDE or by ctest behaves the same. The vehicle scan goes through the
// simulator's adb stand-in (never the machine's adb, never a real vehicle),
// the stand-in talks to a socket no simulator serves (never a demo vehicle
// running meanwhile), windows are drawn offscreen, and the program keeps its
// preferences, logs and event queue in a home of its own under the build.
// A credential store is never reached through the user's session bus.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef DRAVENLY_TEST_BUILD_DIR
#error "DRAVENLY_TEST_BUILD_DIR must name the build folder"
#endif

namespace {

void set(const char* name, const std::string& value) {
    if (::setenv(name, value.c_str(), 1) != 0) {
        std::fprintf(stderr, "cannot set %s\n", name);
        std::abort();
    }
}

std::string programName() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.filename().empty()) {
        std::fprintf(stderr, "cannot name the test program: %s\n", error.message().c_str());
        std::abort();
    }
    return self.filename().string();
}

// Before every static initialiser of default priority, so that none of them
// (nor the test's own) sees the caller's environment.
__attribute__((constructor(101))) void installTestEnvironment() {
    const std::string build = DRAVENLY_TEST_BUILD_DIR;
    set("DRAVENLY_BUILD_DIR", build);
    set("DRAVENLY_SOURCE_DIR", DRAVENLY_TEST_SOURCE_DIR);
    set("DRAVENLY_ADB", DRAVENLY_TEST_ADB);
    set("DRAVENLY_SIM_VEHICLE", build + "/tests/no-vehicle.sock");
    set("QT_QPA_PLATFORM", "offscreen");
    set("DBUS_SESSION_BUS_ADDRESS", "");

    const std::filesystem::path home = std::filesystem::path(build) / "tests" / "home" / programName();
    for (const char* sub : {"Documents", ".config", ".local/share", ".cache"}) {
        std::error_code error;
        std::filesystem::create_directories(home / sub, error);
        if (error) {
            std::fprintf(stderr, "cannot make %s: %s\n", (home / sub).c_str(), error.message().c_str());
            std::abort();
        }
    }
    set("HOME", home.string());
    set("XDG_CONFIG_HOME", (home / ".config").string());
    set("XDG_DATA_HOME", (home / ".local/share").string());
    set("XDG_CACHE_HOME", (home / ".cache").string());
}

} // namespace
