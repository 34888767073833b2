#pragma once
// A fresh provider scope with in-memory preferences and secrets (also as the
// process-wide instances), the dealer session pointed at an in-process
// simulated cloud, the start-up language zh_CN and the log captured; all of it
// put back when the fixture goes.

#include "CloudFixture.h"
#include "InstanceOverride.h"
#include "LogCapture.h"
#include "OutcomeWaits.h"
#include "SimCloud.h"
#include "SimSelfUpdate.h"
#include "WaitCheck.h"
#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "core/Locale.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "vehicle/ProcessRunner.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>
#include <memory>

// The start-up language for the fixture's life.
class StartupLocaleOverride {
public:
    explicit StartupLocaleOverride(AppLocale locale) : _previous(startupSystemDefaultLocale()) {
        setStartupSystemDefaultLocale(std::move(locale));
    }
    ~StartupLocaleOverride() { setStartupSystemDefaultLocale(_previous); }
    StartupLocaleOverride(const StartupLocaleOverride&) = delete;
    StartupLocaleOverride& operator=(const StartupLocaleOverride&) = delete;

private:
    AppLocale _previous;
};

// In-memory preferences and secrets as the process-wide instances, the
// start-up language zh_CN and the log captured, all put back when it goes.
struct TestInstances {
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    InstanceOverride<Preferences> prefsInstance{prefs};
    InstanceOverride<SecretStore> secretsInstance{secrets};
    StartupLocaleOverride startupLocale{AppLocale{QStringLiteral("zh"), QStringLiteral("CN")}};
    LogCapture capture;
    std::shared_ptr<QStringList> log = capture.shared();

    // A failed test shows what the tool logged up to it: a failure seen once
    // under load is explained by its own run.
    ~TestInstances() {
        if (!QTest::currentTestFailed()) return;
        const qsizetype from = std::max<qsizetype>(0, log->size() - 400);
        for (qsizetype i = from; i < log->size(); ++i) qInfo().noquote() << "log:" << log->at(i);
    }

    // No line of the run carries one of these secrets.
    QString leakedSecret(const QStringList& secrets) const {
        for (const QString& l : *log)
            for (const QString& s : secrets)
                if (!s.isEmpty() && l.contains(s)) return s + QStringLiteral(" in: ") + l;
        return {};
    }
};

struct AppTestFixture : TestInstances {
    std::unique_ptr<SimCloud> cloud = std::make_unique<SimCloud>();
    std::unique_ptr<ProviderScope> scope;

    AppTestFixture() {
        cloud->start(0);
        scope = std::make_unique<ProviderScope>();
        pointSessionAt(authService(), *cloud, prefs, secrets);
    }
    ~AppTestFixture() { scope.reset(); }
    // Before a frame goes: its device scan may still run an adb child, whose
    // step would stay suspended when the program ends.
    static void endDeviceScans() { process::killAllAndDrain(std::chrono::seconds(3)); }
    SimSelfUpdate& updates() { return SimSelfUpdate::of(*cloud); }

    // Logs the demo dealer in through the session (not through the page).
    bool loginSession() { return loginDemoDealer(authService(), *cloud); }
    int indexOf(const QString& fragment, int from = 0) const { return capture.indexOf(fragment, from); }
    int count(const QString& fragment) const { return capture.count(fragment); }
};
