/*
 * Remembers the session generation at construction and compares it on each ended() call; the
 * service is held by bare pointer and must outlive the guard.
 */
#include "cloud/SessionGuard.h"

#include "cloud/AuthService.h"

SessionGuard::SessionGuard() : SessionGuard(authService()) {}

SessionGuard::SessionGuard(const AuthService& auth) : _auth(&auth), _generation(auth.sessionGeneration()) {}

bool SessionGuard::ended() const { return _auth->sessionGeneration() != _generation || !_auth->holdsSession(); }

SessionEndedError::SessionEndedError(const QString& call)
    : std::runtime_error(("登录已结束，不再发送: " + call).toStdString()) {}
