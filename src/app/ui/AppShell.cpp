/*
 * Lays out the application frame, a 220 pixel wide rail beside a stack of pages, and keeps the
 * rail's texts and states current. Control goes round in a loop: a click on an entry only asks the
 * router to navigate, and the entries are restyled when setPage is given the resulting place. The
 * badge and the footer listen to the login state and the translator, and redraw themselves from
 * the providers' current values instead of from the values handed to the listener. The rail's
 * contents come later than the frame, so setPage may run before any entry exists; the last
 * location is kept for that case.
 */
#include "app/ui/AppShell.h"

#include "core/ErrorText.h"
#include "app/Router.h"
#include "app/ui/AppShellState.h"
#include "app/ui/LanguageMenu.h"
#include "app/ui/PageStack.h"
#include "cloud/AppVersionService.h"
#include "cloud/AuthNotifier.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/StartupFrames.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Notices.h"
#include "core/ui/Spinner.h"
#include "TranslationKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
// Looked up at each call, so a refresh after a language change picks up the new texts.
const Translator& texts() { return translatorProvider().state(); }

QString translate(const QString& key) { return texts().translate(key); }

// A failed logout is only logged, nothing is shown to the user here. The badge is not touched
// either: it hides when the login state it listens to changes.
QCoro::Task<void> runLogout() {
    try {
        co_await authProvider().logout();
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Auth] 退出登录失败: ") + errortext::what(e));
    }
}
} // namespace

// --- nav item --------------------------------------------------------------

namespace {
// The selected entry's amber tint (12 %) mixed into the rail's colour ahead of
// time: an opaque fill draws at once, where a translucent rounded one waits
// for Qt's painting threads.
QString selectedBackground() {
    const QColor rail = QColor::fromRgba(appcolors::primary);
    const QColor tint = QColor::fromRgba(appcolors::amber);
    // Moves each channel 12 % of the way from the rail to the tint, in either direction: 20 under
    // 255 gives 20 + 28.2, rounded to 48; 200 under 100 gives 188.
    const auto mix = [](int under, int over) { return qRound(under + (over - under) * 0.12); };
    return QColor(mix(rail.red(), tint.red()), mix(rail.green(), tint.green()), mix(rail.blue(), tint.blue())).name();
}
} // namespace

// The entry keeps the key of its label, not the text, and has neither text, icon nor colours until
// the first refresh.
AppShellNavItem::AppShellNavItem(IconName icon, QString labelKey, QString route, QWidget* parent)
    : QPushButton(parent), _icon(icon), _labelKey(std::move(labelKey)), _route(std::move(route)) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
    setIconSize(QSize(20, 20));
    // The click does not mark the entry as selected: a redirect may lead elsewhere, so the
    // selection waits for refresh with the actual location.
    connect(this, &QPushButton::clicked, this, [this] { routerProvider().go(_route); });
}

void AppShellNavItem::refresh(const QString& location) {
    _selected = isNavSelected(location, _route);
    // Unselected entries are white at 170 of 255, about two thirds opaque.
    const QColor color = _selected ? QColor::fromRgba(appcolors::amber) : QColor(255, 255, 255, 170);
    setIcon(appIcon(_icon, color, 20));
    appwidgets::setButtonText(this, QStringLiteral("  ") + translate(_labelKey));
    // HexArgb keeps the alpha, giving #aaffffff for an unselected entry; the plain name would drop
    // it and make the text fully white. The hover fill also replaces the tint of a selected entry.
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none; border-radius: 8px;"
                                 " color: %1; font-weight: %2; background: %3; }"
                                 "QPushButton:hover { background: rgba(255,255,255,0.08); }")
                      .arg(color.name(QColor::HexArgb), _selected ? "bold" : "normal",
                           _selected ? selectedBackground() : QStringLiteral("transparent")));
}

// --- user badge ------------------------------------------------------------

UserBadge::UserBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("userBadge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 4, 6);
    row->setSpacing(8);
    // The icons are drawn when the badge first shows: nobody is logged in at the first frame.
    _person = new QLabel(this);
    _email = new OutsideLabel(this);
    _email->setStyleSheet(QStringLiteral("color: white;"));
    // With the width hint ignored, a long address cannot widen the badge; the label gets whatever
    // the icon and the button leave.
    _email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _logout = new QPushButton(this);
    _logout->setObjectName(QStringLiteral("logoutButton"));
    _logout->setFlat(true);
    _logout->setCursor(Qt::PointingHandCursor);
    _logout->setFixedSize(28, 28);
    _logout->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 14px; }"
                                          "QPushButton:hover { background: rgba(255,255,255,0.12); }"));
    connect(_logout, &QPushButton::clicked, this, [] { startGuarded(QStringLiteral("AppShell::runLogout"), runLogout()); });
    row->addWidget(_person);
    row->addWidget(_email, 1);
    row->addWidget(_logout);
    // A plain QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#userBadge { background: rgba(255,255,255,0.06); border-radius: 8px; }"));
    _authSub = authProvider().listen([this](const AuthState&, const AuthState&) { refresh(); });
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { refresh(); });
    refresh();
}

// Reads the address stored by refresh, not the label's text. It is empty before the first login
// and keeps the last address while the badge is hidden, so it does not tell whether someone is
// logged in.
QString UserBadge::email() const { return _email->property("fullText").toString(); }

void UserBadge::refresh() {
    const AuthState& s = authProvider().state();
    const bool show = s.user && s.status == AuthStatus::loggedIn;
    setVisible(show);
    // Must come before the address is read below, as there may be no user.
    if (!show) return;
    // The person's pixmap stands for both icons: once it is set, neither is drawn again.
    if (_person->pixmap().isNull()) {
        _person->setPixmap(iconPixmap(IconName::Person, QColor::fromRgba(appcolors::amber), 18));
        _logout->setIcon(appIcon(IconName::Logout, QColor(255, 255, 255, 200), 16));
    }
    const QString email = s.user->email;
    _email->setProperty("fullText", email);
    _email->setOutsideText(email);
    _logout->setToolTip(tk::navLogout(texts()));
}

// --- version footer --------------------------------------------------------

VersionFooter::VersionFooter(AppShellState* state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("versionFooter"));
    _button->setFlat(true);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 4px 6px; border-radius: 6px; }"
                                          "QPushButton:hover { background: rgba(255,255,255,0.08); }"));
    auto* row = new QHBoxLayout(_button);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    _icon = new QLabel(_button); // drawn when it first shows
    _spinner = new Spinner(QColor::fromRgba(appcolors::amber), 14, _button);
    _line = appwidgets::plainLabel(_button);
    _line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55); font-size: 11px;"));
    row->addWidget(_icon);
    row->addWidget(_spinner);
    row->addWidget(_line, 1);
    // A push button takes its size from its own text and icon, both unset here, not from the
    // layout inside it.
    _button->setMinimumHeight(26);
    outer->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] {
        if (_state) _state->checkForUpdateManually();
    });
    if (_state) connect(_state, &AppShellState::changed, this, &VersionFooter::refresh);
    _authSub = authProvider().listen([this](const AuthState&, const AuthState&) { refresh(); });
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { refresh(); });
    _versionSub = appVersionProvider().listen(
        [this](const std::optional<AppVersionInfo>&, const std::optional<AppVersionInfo>&) { refresh(); });
    refresh();
}

QString VersionFooter::lineText() const { return _line->text(); }
// Asks for the spinner's own flag; isVisible would also be false whenever the window or a parent
// is not shown.
bool VersionFooter::showsSpinner() const { return !_spinner->isHidden(); }

// Three cases: logged out shows the version line alone, disabled; logged in shows the refresh icon
// and takes clicks; a running check swaps the icon for the spinner. Until the version is known the
// line ends in "v...".
void VersionFooter::refresh() {
    const std::optional<AppVersionInfo>& v = appVersionProvider().state();
    _line->setText(tk::navVersion(texts()) + QLatin1Char(' ') + (v ? v->displayText() : QStringLiteral("v...")));
    const bool loggedIn = authProvider().state().status == AuthStatus::loggedIn;
    const bool checking = _state && _state->checkingForUpdate();
    _icon->setVisible(loggedIn && !checking);
    if (!_icon->isHidden() && _icon->pixmap().isNull())
        _icon->setPixmap(iconPixmap(IconName::Refresh, QColor(255, 255, 255, 150), 14));
    _spinner->setVisible(loggedIn && checking);
    // Disabled during a check, so a second click cannot ask for another one.
    _button->setEnabled(loggedIn && !checking);
    _button->setToolTip(!loggedIn ? QString() : checking ? tk::appUpdateChecking(texts()) : tk::appUpdateCheckManually(texts()));
    _button->setCursor(loggedIn && !checking ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// --- frame -----------------------------------------------------------------

AppShell::AppShell(QWidget* parent) : QWidget(parent), _state(new AppShellState(this)) {
    setObjectName(QStringLiteral("appShell"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);

    // The empty rail already has its full width, so the pages do not shift when the entries
    // arrive.
    auto* rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("navRail"));
    rail->setProperty(kNavigationProperty, true);
    rail->setFixedWidth(220);
    rail->setAttribute(Qt::WA_StyledBackground);
    rail->setStyleSheet(QStringLiteral("#navRail { background: %1; }").arg(QColor::fromRgba(appcolors::primary).name()));
    _row->addWidget(rail);
    _pages = new PageStack(this);
    _row->addWidget(_pages, 1);

    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) {
        for (auto* item : _navItems) item->refresh(_location);
    });
    // The rail's entries wait for the start-up's first frames: with the login
    // state not settled yet nobody uses them, and without a session the frame
    // goes before anyone sees them.
    _startWait = afterStartupFrames([this, rail] { buildRail(rail); });
}

// Meant to run once per rail, since a widget takes only one layout.
void AppShell::buildRail(QWidget* rail) {
    auto* col = new QVBoxLayout(rail);
    col->setContentsMargins(12, 24, 12, 16);
    col->setSpacing(6);

    auto* icon = new QLabel(rail);
    icon->setPixmap(appIconImage(56));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = appwidgets::plainLabel(QStringLiteral("Dravenly"), rail);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    col->addWidget(icon);
    col->addWidget(name);
    col->addSpacing(24);

    _navItems = {new AppShellNavItem(IconName::Devices, QStringLiteral("navDevices"), QStringLiteral("/"), rail),
                 new AppShellNavItem(IconName::SystemUpdate, QStringLiteral("navOta"), QStringLiteral("/ota"), rail)};
    for (auto* item : _navItems) col->addWidget(item);
    col->addStretch(1);
    col->addWidget(new LanguageMenu(rail));
    col->addSpacing(6);
    col->addWidget(new UserBadge(rail));
    col->addWidget(new VersionFooter(_state, rail));
    // A rail entry drops the pages pushed over the routed one, also when it
    // leads to the place already shown.
    for (auto* item : _navItems) {
        // Connected after the entry's own click handler, so the router is asked first and the
        // stack is emptied second.
        connect(item, &QPushButton::clicked, _pages, &PageStack::popAll);
        // Catches up with a setPage that came while there were no entries, and gives each its
        // first text and style.
        item->refresh(_location);
    }
}

AppShell::~AppShell() = default;

// The routed page, even while others are pushed over it.
QWidget* AppShell::page() const { return _pages->base(); }

void AppShell::setPage(QWidget* page, const QString& location) {
    _location = location;
    for (auto* item : _navItems) item->refresh(location);
    // The same page at a new location only updates the rail, and pages pushed over it stay.
    if (_pages->base() == page) return;
    // Pushed pages go before their base is replaced, so none is left over a page it was not opened
    // from.
    _pages->popAll();
    _pages->setBase(page);
    if (page) page->show();
}
