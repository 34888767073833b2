#pragma once

#include "cloud/AuthState.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <functional>

// Three process-wide slots a forced logout calls; empty slots do nothing.
struct ForceLogoutHooks {
    std::function<void()> refreshFailed;   // passwordChanged or failed
    std::function<void()> accountDisabled;
    std::function<void()> sessionExpired;
};
ForceLogoutHooks& forceLogoutHooks();
// Calls the slot when it holds a callback.
void callLogoutHook(const std::function<void()>& hook);

class AuthNotifier : public StateNotifier<AuthState> {
    Q_OBJECT
public:
    // Puts forceLoggedOut into the three hooks.
    AuthNotifier();
    ~AuthNotifier() override;

    // true when the dealer is now logged in.
    QCoro::Task<bool> login(QString email, DealerEnvType env, QString password);
    QCoro::Task<void> logout();
    void forceLoggedOut();
    void syncFromSession();
};

AuthNotifier& authProvider();
