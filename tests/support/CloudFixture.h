#pragma once
// Shared by the cloud tests: a fresh provider scope, an in-process simulated
// cloud on a run-time port, memory preferences and secret store, and an
// AuthService pointed at the simulated cloud with short time limits. The
// region table points at the simulated cloud and is put back afterwards.

#include "SimCloud.h"
#include "cloud/AuthService.h"
#include "cloud/HttpClient.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/RegionBaseUrls.h"
#include "core/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QtTest>
#include <chrono>
#include <memory>
#include <optional>

// Every dealer host of the session at cloud, its stores the given ones; the
// session's time limits set when limit is given.
void pointSessionAt(AuthService& auth, const SimCloud& cloud, std::shared_ptr<Preferences> prefs,
                    std::shared_ptr<SecretStore> secrets, std::optional<std::chrono::milliseconds> limit = {});

// The same for a cloud at baseUrl (a simulated cloud in another process).
void pointSessionAt(AuthService& auth, const QString& baseUrl, std::shared_ptr<Preferences> prefs,
                    std::shared_ptr<SecretStore> secrets, std::optional<std::chrono::milliseconds> limit = {});

// Logs the demo dealer of cloud in to env; true when the session holds it.
bool loginDemoDealer(AuthService& auth, const SimCloud& cloud, DealerEnvType env = DealerEnvType::prod);

// Every region's base at a simulated cloud at baseUrl while it lives; the
// table it replaced put back when it goes.
class SimRegionsOverride {
public:
    explicit SimRegionsOverride(const QString& baseUrl);
    ~SimRegionsOverride();
    SimRegionsOverride(const SimRegionsOverride&) = delete;
    SimRegionsOverride& operator=(const SimRegionsOverride&) = delete;

private:
    RegionTable _previous;
};

struct CloudFixture {
    ProviderScope scope;
    SimCloud cloud;
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    AuthService& auth;
    std::unique_ptr<SimRegionsOverride> regions;

    explicit CloudFixture(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

    // Logs in with a scripted reply: the given token and user object.
    bool loginAs(DealerEnvType env, const QByteArray& userJson, const QString& accessToken,
                 const QString& refreshToken = QStringLiteral("rt-seeded"));
    // Sets only the environment (a refused login keeps it in memory).
    void setEnvOnly(DealerEnvType env);
    // Logs the demo dealer in to env; the session is then in auth.
    bool loginDemo(DealerEnvType env = DealerEnvType::prod) { return loginDemoDealer(auth, cloud, env); }
};

template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Runs a task that may throw and hands back its exception (or nothing).
template <typename E, typename T>
std::optional<E> awaitError(QCoro::Task<T>&& task) {
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<std::optional<E>> {
        try {
            co_await std::move(t);
        } catch (const E& e) {
            co_return e;
        } catch (...) {
            qWarning("an exception of another type than expected");
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}
