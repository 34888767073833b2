#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

class AuthService;

// The dealer session a step started under. A step whose session has ended (a
// sign-out, a forced logout, another dealer's sign-in) sends nothing more: it
// asks ended() after each await, and the request layer refuses to send for a
// session that is gone.
class SessionGuard {
public:
    SessionGuard(); // the process-wide session
    explicit SessionGuard(const AuthService& auth);

    quint64 generation() const { return _generation; }
    // The session is no longer the one this guard was made under, or none is held.
    bool ended() const;

private:
    const AuthService* _auth;
    quint64 _generation;
};

// Thrown where a call would go out for a session that has ended; it names the call.
class SessionEndedError : public std::runtime_error {
public:
    explicit SessionEndedError(const QString& call);
};
