#pragma once
// The sign-in of the simulated cloud's demo dealer through the login page of
// a shown window, as the end-to-end tests begin.

#include "SimCloud.h"
#include "app/Router.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppView.h"
#include "app/ui/LoginPage.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Waits for the login page, types the account and signs in; true once the
// router is on "/".
inline bool signInThroughLoginPage(AppRoot& root, const QString& email, const QString& password,
                                   int timeoutMs = 10000) {
    if (!QTest::qWaitFor([] { return routerProvider().location() == QLatin1String("/login"); }, timeoutMs))
        return false;
    auto* login = qobject_cast<LoginPage*>(root.view()->currentPage());
    if (!login) return false;
    QTest::keyClicks(login->emailField(), email);
    QTest::keyClicks(login->passwordField(), password);
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    return QTest::qWaitFor([] { return routerProvider().location() == QLatin1String("/"); }, timeoutMs);
}

// The demo account of an in-process simulated cloud.
inline bool signInThroughLoginPage(AppRoot& root, const SimCloud& cloud, int timeoutMs = 10000) {
    return signInThroughLoginPage(root, cloud.account().email, cloud.account().password, timeoutMs);
}
