// Start-up of the tool to its first window while the desktop keyring holds
// the tool's session locked: gnome-keyring on a private session bus, the
// dealer's items stored and the login keyring locked, as after a screen lock.
// The tool asks the store only after its first frame, so the keyring's slow
// or refused answer must not hold the window. Target: the first window under
// 1 s in every start (Release). Each round also starts the minimal Qt window
// beside it; the median ratio to it is printed, and so is the time to the
// login page, which waits at most the store's budget.
#include "GnomeKeyring.h"
#include "core/SecretStore.h"
#include "spawn_timing.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace spawntiming;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gnomekeyring::registerTypes();
    if (!gnomekeyring::GnomeKeyring::installed()) {
        std::fputs("gnome-keyring-daemon or dbus-daemon is not installed (scripts/install-deps)\n", stderr);
        return 1;
    }
    gnomekeyring::GnomeKeyring keyring;
    if (!keyring.start()) {
        std::fputs("the private keyring did not start\n", stderr);
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
    {
        // The items a signed-in tool leaves, under the tool's service name.
        KeychainSecretStore store;
        const bool stored = QCoro::waitFor(store.write(QStringLiteral("auth_refresh_token"), QStringLiteral("r-bench"))) &&
                            QCoro::waitFor(store.write(QStringLiteral("auth_access_token"), QStringLiteral("a-bench")));
        if (!stored || keyring.toolItems() != 2 || !keyring.lock()) {
            std::fputs("could not store the tool's items and lock the keyring\n", stderr);
            return 1;
        }
    }

    const int starts = 30;
    QTemporaryDir home;
    const std::string h = home.path().toStdString();
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config",
                                       "XDG_DATA_HOME=" + h + "/data", "XDG_CACHE_HOME=" + h + "/cache",
                                       "XDG_RUNTIME_DIR=" + h, "TMPDIR=" + h,
                                       "DBUS_SESSION_BUS_ADDRESS=" + keyring.address().toStdString(),
                                       "DRAVENLY_EXIT_AFTER_LOGIN_FRAME=1"};
    std::vector<double> window, login, minimal;
    // One start of each first warms the file cache and creates the home's files.
    for (int i = 0; i <= starts; ++i) {
        const bool toolFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isTool = (k == 0) == toolFirst;
            const Run r = runOnce(isTool ? DRAVENLY_BIN : MINIMAL_BIN, env);
            if (r.status != 0 || r.frameMs < 0) {
                std::fprintf(stderr, "%s failed (exit %d%s)\n", isTool ? "dravenly" : "minimal window", r.status,
                             r.frameMs < 0 ? ", no first frame" : "");
                return 1;
            }
            if (i == 0) continue;
            if (isTool) {
                window.push_back(r.windowMs);
                login.push_back(r.frameMs);
            } else {
                minimal.push_back(r.frameMs);
            }
        }
    }
    // Measured against a locked keyring only if it stayed locked throughout.
    if (!keyring.locked() || keyring.toolItems() != 2) {
        std::fputs("the keyring was unlocked or lost the tool's items during the starts\n", stderr);
        return 1;
    }
    const auto under = size_t(std::count_if(window.begin(), window.end(), [](double ms) { return ms < 1000.0; }));
    const bool met = under == window.size();
    std::printf("locked keyring, %d starts: first window median %.1f ms, longest %.1f ms; login page median %.1f ms, "
                "longest %.1f ms\n",
                starts, median(window), *std::max_element(window.begin(), window.end()), median(login),
                *std::max_element(login.begin(), login.end()));
    std::printf("minimal window first frame median %.1f ms; time ratio of the first window to it: %.2fx\n",
                median(minimal), ratio(window, minimal));
    std::printf("first window under 1000 ms: %zu of %zu (target: every start)  %s\n", under, window.size(),
                met ? "PASS" : "FAIL");
    std::printf("%s\n", met ? "PASS" : "FAIL");
    return met ? 0 : 2;
}
