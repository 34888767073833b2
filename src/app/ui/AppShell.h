#pragma once

#include "core/StateNotifier.h"
#include "core/ui/Icons.h"

#include <QPushButton>

#include <QPointer>
#include <QWidget>

class AppShellState;
class PageStack;
class OutsideLabel;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;

// One rail entry: icon, translated label, route; a tap navigates there.
class AppShellNavItem : public QPushButton {
    Q_OBJECT
public:
    AppShellNavItem(IconName icon, QString labelKey, QString route, QWidget* parent = nullptr);
    const QString& route() const { return _route; }
    bool isSelected() const { return _selected; }
    void refresh(const QString& location);

private:
    IconName _icon;
    QString _labelKey;
    QString _route;
    bool _selected = false;
};

// The logged-in dealer's e-mail with the logout button; nothing while logged out.
class UserBadge : public QWidget {
    Q_OBJECT
public:
    explicit UserBadge(QWidget* parent = nullptr);
    QPushButton* logoutButton() const { return _logout; }
    QString email() const;

private:
    void refresh();
    QLabel* _person = nullptr;
    OutsideLabel* _email = nullptr;
    QPushButton* _logout = nullptr;
    Subscription _authSub, _trSub;
};

// "Version v1.2.0 (0cb4e0de)"; while logged in also the manual update check.
class VersionFooter : public QWidget {
    Q_OBJECT
public:
    VersionFooter(AppShellState* state, QWidget* parent = nullptr);
    QString lineText() const;
    QPushButton* button() const { return _button; }
    bool showsSpinner() const;

private:
    void refresh();
    AppShellState* _state;
    QPushButton* _button = nullptr;
    QLabel* _line = nullptr;
    QLabel* _icon = nullptr;
    QWidget* _spinner = nullptr;
    Subscription _authSub, _trSub, _versionSub;
};

// The frame around "/" and "/ota": the navigation rail and the routed page.
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(QWidget* parent = nullptr);
    ~AppShell() override;

    AppShellState* state() const { return _state; }
    // Replaces the routed page (the frame takes it over); pages pushed over
    // the old one leave without a result.
    void setPage(QWidget* page, const QString& location);
    QWidget* page() const;
    // The page area: the routed page and the pages pushed over it.
    PageStack* pageStack() const { return _pages; }
    QList<AppShellNavItem*> navItems() const { return _navItems; }

private:
    void buildRail(QWidget* rail);

    AppShellState* _state;
    QHBoxLayout* _row = nullptr;
    PageStack* _pages = nullptr;
    QList<AppShellNavItem*> _navItems;
    Subscription _trSub;
    Subscription _startWait;
    QString _location;
};
