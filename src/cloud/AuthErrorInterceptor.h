#pragma once

#include "cloud/HttpClient.h"
#include "cloud/SessionGuard.h"

class AuthService;

// onAuthError: a request refused with 401 or 403 gets one token refresh and
// one repeat with the new bearer token (marked "_retried"); a refresh that
// shows the session is over logs the dealer out. Login and refresh requests,
// and repeats, pass straight through, and so does a refusal that comes when
// the session the client was made for has ended: nothing is refreshed or
// logged out for a session that is gone.
class AuthErrorInterceptor : public HttpErrorInterceptor {
public:
    explicit AuthErrorInterceptor(AuthService& auth) : _auth(auth), _session(auth) {}
    QCoro::Task<std::optional<HttpResponse>> onError(HttpClient& client, HttpRequest request,
                                                     HttpError error) override;

private:
    AuthService& _auth;
    SessionGuard _session;
};
