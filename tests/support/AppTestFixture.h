#pragma once
// A fresh provider scope with in-memory preferences and secrets, the dealer
// session pointed at an in-process simulated cloud, and the log captured.

#include "SimCloud.h"
#include "SimSelfUpdate.h"
#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "core/SimpleLogger.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <memory>

struct AppTestFixture {
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<SimCloud> cloud = std::make_unique<SimCloud>();
    std::unique_ptr<ProviderScope> scope;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();

    AppTestFixture() {
        cloud->start(0);
        Preferences::setInstance(prefs);
        SecretStore::setInstance(secrets);
        auto lines = log;
        SimpleLogger::setConsoleSink([lines](const QString& line) { lines->append(line); });
        scope = std::make_unique<ProviderScope>();
        AuthService& auth = authService();
        auth.setConfig(AuthServiceConfig::allHosts(cloud->baseUrl()));
        auth.setPreferences(prefs);
        auth.setSecretStore(secrets);
    }
    ~AppTestFixture() {
        scope.reset();
        SimpleLogger::setConsoleSink(nullptr);
    }
    SimSelfUpdate& updates() { return SimSelfUpdate::of(*cloud); }

    // Logs the demo dealer in through the session (not through the page).
    bool loginSession() {
        const auto key = QCoro::waitFor(authService().login(cloud->account().email, DealerEnvType::prod,
                                                            cloud->account().password));
        return !key.has_value();
    }
    int indexOf(const QString& fragment, int from = 0) const {
        for (int i = from; i < log->size(); ++i)
            if (log->at(i).contains(fragment)) return i;
        return -1;
    }
    int count(const QString& fragment) const {
        int n = 0;
        for (const QString& l : *log) n += l.contains(fragment) ? 1 : 0;
        return n;
    }
};
