#pragma once

#include "cloud/AuthTypes.h"

#include <optional>

enum class AuthStatus { unknown, loggedIn, loggedOut };
// "AuthStatus.loggedIn" and so on.
QString authStatusText(AuthStatus status);

// The login state the router, the frame and the login page watch.
struct AuthState {
    AuthStatus status = AuthStatus::unknown;
    std::optional<AuthUser> user;
    std::optional<QString> errorKey; // login error key of the last failed login
    bool isLoading = false;

    // Status and user keep their values unless given; the error key is always
    // replaced (dropped unless given).
    AuthState copyWith(bool loading, std::optional<AuthStatus> newStatus = std::nullopt,
                       std::optional<std::optional<AuthUser>> newUser = std::nullopt,
                       std::optional<QString> newErrorKey = std::nullopt) const {
        AuthState s;
        s.status = newStatus.value_or(status);
        s.user = newUser ? *newUser : user;
        s.errorKey = std::move(newErrorKey);
        s.isLoading = loading;
        return s;
    }
    bool operator==(const AuthState&) const = default;
};
