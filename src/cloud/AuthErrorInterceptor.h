#pragma once

#include "cloud/HttpClient.h"

class AuthService;

// onAuthError: a request refused with 401 or 403 gets one token refresh and
// one repeat with the new bearer token (marked "_retried"); a refresh that
// shows the session is over logs the dealer out. Login and refresh requests,
// and repeats, pass straight through.
class AuthErrorInterceptor : public HttpErrorInterceptor {
public:
    explicit AuthErrorInterceptor(AuthService& auth) : _auth(auth) {}
    QCoro::Task<std::optional<HttpResponse>> onError(HttpClient& client, HttpRequest request,
                                                     HttpError error) override;

private:
    AuthService& _auth;
};
