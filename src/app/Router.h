#pragma once

#include "cloud/AuthState.h"
#include "core/StateNotifier.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The redirect of every navigation: nothing while the login state is unknown,
// "/login" for every other place while not logged in, "/" instead of "/login"
// once logged in.
std::optional<QString> authRedirect(const AuthState& state, const QString& matchedLocation);

// Whether a rail entry for route is selected at location: equal, or below a
// route other than "/".
bool isNavSelected(const QString& location, const QString& route);

// The tool's own router: the three routes, one current location (no history),
// the redirect run on every navigation and on every refresh, and at most
// maxRedirects redirects in a row.
class Router : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRedirects = 5;

    explicit Router(QObject* parent = nullptr);

    static const QStringList& routes();          // "/login", "/", "/ota"
    static bool isShellRoute(const QString& path); // "/" and "/ota" live inside the frame

    const QString& location() const { return _location; }
    // Navigates, replacing the current location.
    void go(const QString& path);
    // Runs the redirect again at the current location.
    void refresh();

    // Replaceable for tests of the loop limit; authRedirect of authProvider by default.
    std::function<std::optional<QString>(const QString& location)> redirect;

signals:
    void locationChanged(const QString& location);

private:
    void navigate(QString path, bool force);
    QString _location = QStringLiteral("/");
    bool _started = false;
};

// The router of the current provider scope; it listens to authProvider and
// runs the redirect again after every change of the login state.
Router& routerProvider();
