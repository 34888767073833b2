/*
 * Shows the login card and runs a login from it: the fields are checked, the auth provider is
 * awaited, and success sends the router to "/". Error messages are kept as translation keys, in
 * the page or in the auth state, so a language change can redraw them at any time. The chosen
 * service environment is state of the page: it goes into each login, decides on the banner above
 * the form, and changes through a dialog opened from that banner or by repeated taps on the icon.
 * The page can be deleted while one of its coroutines waits, so they hold a guarded pointer to it.
 */
#include "app/ui/LoginPage.h"

#include "core/ErrorText.h"
#include "app/Router.h"
#include "BuildConfig.h"
#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "core/Clock.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/Spinner.h"
#include "TranslationKeys.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QValidator>
#include <QVBoxLayout>

namespace {
// Three seconds, measured from the first tap of a run and not from the latest one.
constexpr qint64 kTapWindowMicros = 3'000'000;
constexpr int kTapsToOpen = 10;

// Drops every white-space character, typed or pasted.
class NoWhitespaceValidator : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit takes over the changed text and cursor. Pasting "ab cd" with the cursor at 5
    // leaves "abcd" with the cursor at 4, as each dropped character before the cursor moves it
    // back by one. The answer is Acceptable even for an empty text, because QLineEdit emits
    // returnPressed only for acceptable input, and Enter must still reach the check that reports
    // an empty password.
    State validate(QString& input, int& pos) const override {
        QString kept;
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (input[i].isSpace()) {
                if (i < pos) --newPos;
            } else {
                kept += input[i];
            }
        }
        input = kept;
        pos = std::max(0, newPos);
        return Acceptable;
    }
};

// name() gives "#rrggbb", so an alpha value is dropped.
QString hexOf(QRgb c) { return QColor::fromRgba(c).name(); }

// Starts hidden; retranslate() shows it once its field has an error key.
QLabel* errorLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(hexOf(appcolors::error)));
    l->setWordWrap(true);
    l->hide();
    return l;
}
} // namespace

// --- pure parts --------------------------------------------------------------

QString loginErrorText(const Translator& t, const std::optional<QString>& errorKey) {
    // No key means no error, and the text stays empty.
    if (!errorKey) return {};
    const QString& key = *errorKey;
    // This key carries the waiting time after its last colon: "loginErrTooManyAttempts:5" puts 5
    // into the text. A part that is missing, not a number or below 1 gives the generic text
    // instead, so no "0 minutes" is shown.
    if (key.startsWith(QLatin1String("loginErrTooManyAttempts:"))) {
        bool ok = false;
        const int minutes = key.section(QLatin1Char(':'), -1).toInt(&ok);
        if (ok && minutes >= 1)
            return tk::loginErrTooManyAttempts(t).replace(QLatin1String("{minutes}"), QString::number(minutes));
        return tk::loginErrTooManyAttemptsGeneric(t);
    }
    // Only listed keys are translated. A new error key has to be added here too, or the user sees
    // the text for an unknown error.
    static const QStringList known{QStringLiteral("loginErrInvalidCredentials"), QStringLiteral("loginErrAccountNotFound"),
                                   QStringLiteral("loginErrWrongPassword"),      QStringLiteral("loginErrAccountDisabled"),
                                   QStringLiteral("loginErrNetworkError"),       QStringLiteral("loginErrTooManyAttemptsGeneric"),
                                   // why a forced logout ended the session
                                   QStringLiteral("loginErrSessionExpired"),     QStringLiteral("loginErrSessionRefreshFailed")};
    if (known.contains(key)) return t.translate(key);
    return tk::loginErrUnknown(t);
}

// Returns a translation key, not a text, so that the message can follow the language. White space
// alone counts as empty; beyond that only an "@" is asked for, so "a@b" passes and "ab" does not.
std::optional<QString> validateLoginEmail(const QString& text) {
    if (text.trimmed().isEmpty()) return QStringLiteral("loginEmailEmpty");
    if (text.contains(QLatin1Char('@'))) return std::nullopt;
    return QStringLiteral("loginEmailInvalid");
}

// Needs no trimming, as the field's validator has already dropped white space.
std::optional<QString> validateLoginPassword(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("loginPasswordEmpty");
    return std::nullopt;
}

// --- banner ------------------------------------------------------------------

EnvironmentBanner::EnvironmentBanner(DealerEnvType env, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("environmentBanner"));
    setCursor(Qt::PointingHandCursor);
    // Anything but gray gets the look and the label of the test environment, so the caller must
    // not build a banner for prod; rebuildBanner() returns before that.
    const QRgb bg = env == DealerEnvType::gray ? appcolors::purple : appcolors::warningOrange;
    setStyleSheet(QStringLiteral("#environmentBanner { background: %1; border-top-left-radius: 12px; border-top-right-radius: 12px; }"
                                 "#environmentBanner QLabel { color: white; font-weight: bold; letter-spacing: 1px; }")
                      .arg(hexOf(bg)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->addStretch(1);
    auto* flask = new QLabel(this);
    flask->setPixmap(iconPixmap(IconName::Flask, Qt::white, 16));
    _label = new QLabel(env == DealerEnvType::gray ? QStringLiteral("GRAY ENVIRONMENT") : QStringLiteral("TEST ENVIRONMENT"), this);
    auto* tap = new QLabel(this);
    tap->setPixmap(iconPixmap(IconName::TapHand, Qt::white, 16));
    row->addWidget(flask);
    row->addWidget(_label);
    row->addWidget(tap);
    row->addStretch(1);
}

QString EnvironmentBanner::text() const { return _label->text(); }

void EnvironmentBanner::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler still runs on this object after the callback, so the callback must not
    // delete the banner on the spot. rebuildBanner() uses deleteLater() for its part.
    if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
    QFrame::mouseReleaseEvent(event);
}

// --- switch dialog -------------------------------------------------------------

namespace {
// One row of the dialog. The number behind env also names the row's radio button and is its index
// in the dialog's _radios.
struct EnvChoice {
    DealerEnvType env;
    const char* label;
    QRgb color;
};
constexpr EnvChoice kEnvChoices[] = {{DealerEnvType::test, "测试环境", appcolors::warningOrange},
                                     {DealerEnvType::gray, "灰度环境", appcolors::purple},
                                     {DealerEnvType::prod, "正式环境", appcolors::primary}};

// This and the next two functions build their widgets without a parent, because they run as
// arguments of the AppDialog constructor, before the dialog itself exists. The dialog's
// constructor finds the parts it needs again by object name, so those names must match on both
// sides.
QWidget* envDialogTitle() {
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    auto* server = new QLabel(title);
    server->setPixmap(iconPixmap(IconName::Server, QColor::fromRgba(appcolors::primary), 20));
    titleRow->addWidget(server);
    QLabel* text = AppDialog::titleText(QStringLiteral("切换服务环境"));
    text->setParent(title);
    titleRow->addWidget(text, 1);
    return title;
}

QWidget* envDialogRows(DealerEnvType current) {
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* group = new QButtonGroup(content);
    for (const EnvChoice& c : kEnvChoices) {
        auto* radio = new QRadioButton(content);
        appwidgets::setButtonText(radio, QString::fromUtf8(c.label));
        radio->setObjectName(QStringLiteral("envRadio%1").arg(int(c.env)));
        radio->setStyleSheet(QStringLiteral("QRadioButton { color: %1; font-weight: 600; padding: 6px 0; }").arg(hexOf(c.color)));
        // Done before the dialog connects to toggled, so this first check does not run its
        // handler.
        radio->setChecked(c.env == current);
        group->addButton(radio);
        rows->addWidget(radio);
    }
    return content;
}

QList<QPushButton*> envDialogActions() {
    auto* cancel = appwidgets::pushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cancelSwitch"));
    cancel->setProperty("look", "text");
    auto* confirm = appwidgets::pushButton(QStringLiteral("确认切换"));
    confirm->setObjectName(QStringLiteral("confirmSwitch"));
    // The current environment is preselected, so there is nothing to confirm yet.
    confirm->setEnabled(false);
    return {cancel, confirm};
}
} // namespace

EnvironmentSwitchDialog::EnvironmentSwitchDialog(DealerEnvType current, std::function<void(DealerEnvType)> onSelected,
                                                 QWidget* parent)
    : AppDialog(parent, envDialogTitle(), envDialogRows(current), envDialogActions()), _current(current), _selected(current) {
    setObjectName(QStringLiteral("environmentSwitchDialog"));
    setWindowTitle(QStringLiteral("切换服务环境"));
    // A press beside it closes it like "取消": the choice stays as it was.
    setCloseOnOutsideClick(true);
    // The rows are already inside the dialog here, since the AppDialog constructor has run, so
    // findChild() reaches them.
    for (const EnvChoice& c : kEnvChoices) {
        auto* radio = findChild<QRadioButton*>(QStringLiteral("envRadio%1").arg(int(c.env)));
        _radios[int(c.env)] = radio;
        const DealerEnvType env = c.env;
        connect(radio, &QRadioButton::toggled, this, [this, env](bool on) {
            // A change of choice emits toggled twice, from the button that loses the check and
            // from the one that gains it; only the second carries the new choice.
            if (!on) return;
            _selected = env;
            // Enabled only for a real change: from prod to test turns it on, back to prod turns it
            // off again. _confirm is set after this loop, which is early enough because the
            // handler first runs on a later toggle.
            _confirm->setEnabled(_selected != _current);
        });
    }
    _confirm = findChild<QPushButton*>(QStringLiteral("confirmSwitch"));
    connect(findChild<QPushButton*>(QStringLiteral("cancelSwitch")), &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, [this, onSelected = std::move(onSelected)] {
        // The choice is handed over before accept(), so the page has its new environment and
        // banner by the time the dialog closes.
        if (onSelected) onSelected(_selected);
        accept();
    });
}

QRadioButton* EnvironmentSwitchDialog::radio(DealerEnvType env) const { return _radios[int(env)]; }

// --- page ----------------------------------------------------------------------

LoginPage::LoginPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginPage"));
    // The window's own page background shows through: a second fill of the
    // whole window would only delay the page's first frame.
    setStyleSheet(QStringLiteral("#loginCard { background: white; border-radius: 12px; border: 1px solid %1; }")
                      .arg(hexOf(appcolors::border)));
    AuthService& auth = authService();
    // The environment of the stored session is taken only when both its user and its token are
    // present; otherwise the page starts with prod.
    _selectedEnv = auth.user() && auth.accessToken() ? auth.env() : DealerEnvType::prod;

    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(420);
    centre->addWidget(card);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);

    _cardColumn = new QVBoxLayout(card);
    _cardColumn->setContentsMargins(0, 0, 0, 0);
    _cardColumn->setSpacing(0);
    auto* form = new QWidget(card);
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(36, 32, 36, 32);
    col->setSpacing(6);

    _icon = new QLabel(form);
    _icon->setObjectName(QStringLiteral("loginAppIcon"));
    _icon->setPixmap(appIconImage(72));
    _icon->setFixedSize(72, 72);
    // A QLabel has no click signal, so the page watches the icon's mouse events itself in
    // eventFilter().
    _icon->installEventFilter(this);
    col->addWidget(_icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Dravenly"), form);
    name->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold; color: %1;").arg(hexOf(appcolors::primary)));
    col->addWidget(name, 0, Qt::AlignHCenter);
    _subtitle = new QLabel(form);
    _subtitle->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(hexOf(appcolors::secondaryText)));
    col->addWidget(_subtitle, 0, Qt::AlignHCenter);
    col->addSpacing(20);

    const QString labelStyle = QStringLiteral("color: %1; font-size: 12px;").arg(hexOf(appcolors::secondaryText));
    _emailLabel = new QLabel(form);
    _emailLabel->setStyleSheet(labelStyle);
    _email = new QLineEdit(form);
    _email->setObjectName(QStringLiteral("loginEmail"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _email->addAction(appIcon(IconName::Email, QColor::fromRgba(appcolors::secondaryText)), QLineEdit::LeadingPosition);
    connect(_email, &QLineEdit::returnPressed, this, &LoginPage::submitLogin);
    _emailError = errorLabel(form);
    col->addWidget(_emailLabel);
    col->addWidget(_email);
    col->addWidget(_emailError);
    col->addSpacing(8);

    _passwordLabel = new QLabel(form);
    _passwordLabel->setStyleSheet(labelStyle);
    _password = new QLineEdit(form);
    _password->setObjectName(QStringLiteral("loginPassword"));
    _password->setEchoMode(QLineEdit::Password);
    _password->setValidator(new NoWhitespaceValidator(_password));
    _password->addAction(appIcon(IconName::Lock, QColor::fromRgba(appcolors::secondaryText)), QLineEdit::LeadingPosition);
    // Added without an icon; retranslate() at the end of the constructor draws the one that fits
    // _obscure.
    _eye = _password->addAction(QIcon(), QLineEdit::TrailingPosition);
    connect(_eye, &QAction::triggered, this, &LoginPage::toggleObscure);
    connect(_password, &QLineEdit::returnPressed, this, &LoginPage::submitLogin);
    _passwordError = errorLabel(form);
    col->addWidget(_passwordLabel);
    col->addWidget(_password);
    col->addWidget(_passwordError);

    _errorRow = new QWidget(form);
    auto* errRow = new QHBoxLayout(_errorRow);
    errRow->setContentsMargins(0, 8, 0, 0);
    _errorIcon = new QLabel(_errorRow); // drawn when an error first shows
    _errorText = new QLabel(_errorRow);
    _errorText->setObjectName(QStringLiteral("loginError"));
    _errorText->setWordWrap(true);
    _errorText->setStyleSheet(QStringLiteral("color: %1;").arg(hexOf(appcolors::error)));
    errRow->addWidget(_errorIcon, 0, Qt::AlignTop);
    errRow->addWidget(_errorText, 1);
    _errorRow->hide();
    col->addWidget(_errorRow);
    col->addSpacing(16);

    _login = new QPushButton(form);
    _login->setObjectName(QStringLiteral("loginButton"));
    _login->setProperty("look", "primary");
    _login->setCursor(Qt::PointingHandCursor);
    _login->setFixedHeight(46);
    // A layout inside the button keeps the spinner centred in it. refreshAuth() empties the
    // button's text while the spinner shows, so the two do not overlap.
    auto* spinRow = new QHBoxLayout(_login);
    spinRow->setContentsMargins(0, 0, 0, 0);
    _spinner = new Spinner(QColor::fromRgba(appcolors::nearBlack), 18, _login);
    spinRow->addWidget(_spinner, 0, Qt::AlignCenter);
    _spinner->hide();
    connect(_login, &QPushButton::clicked, this, &LoginPage::submitLogin);
    col->addWidget(_login);

    _cardColumn->addWidget(form);
    // Comes after the form is in the column, so that the banner's index 0 places it above the
    // form.
    rebuildBanner();

    _authSub = authProvider().listen([this](const AuthState&, const AuthState&) { refreshAuth(); });
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    // Has to come last: it fills in the labels, the eye icon and, through refreshAuth(), the error
    // row and the button, so all of these must exist by now.
    retranslate();
}

LoginPage::~LoginPage() = default;

// These three ask isHidden() and not isVisible(), so they answer correctly even while the page
// itself is not on screen. An error that is not shown reads as an empty string.
QString LoginPage::emailError() const { return _emailError->isHidden() ? QString() : _emailError->text(); }
QString LoginPage::passwordError() const { return _passwordError->isHidden() ? QString() : _passwordError->text(); }
QString LoginPage::loginError() const { return _errorRow->isHidden() ? QString() : _errorText->text(); }

void LoginPage::toggleObscure() {
    _obscure = !_obscure;
    _password->setEchoMode(_obscure ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while the text is hidden, a crossed-out one while it is shown.
    _eye->setIcon(appIcon(_obscure ? IconName::Eye : IconName::EyeOff, QColor::fromRgba(appcolors::secondaryText)));
}

// Runs on a change of language and also after each check of the fields, as it is what turns the
// stored error keys into visible messages. What the user has typed stays untouched.
void LoginPage::retranslate() {
    const Translator& t = translatorProvider().state();
    _subtitle->setText(tk::loginSubtitle(t));
    _emailLabel->setText(tk::loginEmail(t));
    _passwordLabel->setText(tk::loginPassword(t));
    _email->setPlaceholderText(tk::loginEmail(t));
    _password->setPlaceholderText(tk::loginPassword(t));
    _eye->setIcon(appIcon(_obscure ? IconName::Eye : IconName::EyeOff, QColor::fromRgba(appcolors::secondaryText)));
    _emailError->setText(_emailErrorKey ? t.translate(*_emailErrorKey) : QString());
    _emailError->setVisible(_emailErrorKey.has_value());
    _passwordError->setText(_passwordErrorKey ? t.translate(*_passwordErrorKey) : QString());
    _passwordError->setVisible(_passwordErrorKey.has_value());
    // The login error and the button's text depend on the language too.
    refreshAuth();
}

// Brings the error row and the button in line with the auth state. A failed login is reported here
// through errorKey, not by the coroutine that started it.
void LoginPage::refreshAuth() {
    const AuthState& s = authProvider().state();
    const Translator& t = translatorProvider().state();
    _errorText->setText(loginErrorText(t, s.errorKey));
    _errorRow->setVisible(s.errorKey.has_value());
    // Drawn once and then kept, since the icon is the same for each error.
    if (s.errorKey && _errorIcon->pixmap().isNull())
        _errorIcon->setPixmap(iconPixmap(IconName::ErrorOutline, QColor::fromRgba(appcolors::error), 16));
    _login->setEnabled(!s.isLoading);
    appwidgets::setButtonText(_login, s.isLoading ? QString() : tk::loginButton(t));
    _spinner->setVisible(s.isLoading);
}

// The banner gets its colour and label in its constructor, so another environment needs a new
// banner. The old one leaves the layout at once but is deleted later, as one of its own handlers
// may still be running.
void LoginPage::rebuildBanner() {
    if (_banner) {
        _cardColumn->removeWidget(_banner);
        _banner->deleteLater();
        _banner = nullptr;
    }
    // In prod there is no banner to tap, which leaves the taps on the app icon to open the dialog.
    if (_selectedEnv == DealerEnvType::prod) return;
    _banner = new EnvironmentBanner(_selectedEnv, [this] { openEnvironmentDialog(); }, this);
    _cardColumn->insertWidget(0, _banner);
}

// _submitting covers this page's own run until its coroutine goes on; isLoading also covers a
// login that the provider runs for someone else.
void LoginPage::submitLogin() {
    // A second submit while a login runs is ignored (Enter stays live in the fields).
    if (_submitting || authProvider().state().isLoading) return;
    startGuarded(QStringLiteral("LoginPage::runLogin"), runLogin());
}

QCoro::Task<void> LoginPage::runLogin() {
    // The page may be deleted during the wait below, so after it no member may be touched before
    // self has been tested.
    QPointer<LoginPage> self(this);
    _emailErrorKey = validateLoginEmail(_email->text());
    _passwordErrorKey = validateLoginPassword(_password->text());
    // Called before the early return and also when both fields are fine, so that messages from the
    // last attempt disappear. Both fields are checked first, so two errors show together.
    retranslate();
    if (_emailErrorKey || _passwordErrorKey) co_return;
    _submitting = true;
    try {
        // The address goes out trimmed, matching the check that ignores outer white space, and
        // together with the environment chosen at this moment.
        const bool ok = co_await authProvider().login(_email->text().trimmed(), _selectedEnv, _password->text());
        if (!self) co_return;
        // Reset before go(), because the route change makes the window discard this page. When ok
        // is false nothing more is done here: the auth listener shows the reason and the button is
        // ready again.
        _submitting = false;
        if (ok) routerProvider().go(QStringLiteral("/"));
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Login] 登录异常: ") + errortext::what(e));
        // Without this reset, submitLogin() would ignore every later attempt after an exception.
        if (self) _submitting = false;
    }
}

// Counts taps on the icon while both fields contain their codes from the build configuration. If
// the first tap comes at 0 s, the tenth must come by 3 s to open the dialog; a tap at 3.2 s starts
// a new run with a count of 1.
void LoginPage::onAppIconTapped() {
    const QString emailCode = QString::fromUtf8(buildconfig::envSwitchEmailCode);
    const QString passwordCode = QString::fromUtf8(buildconfig::envSwitchPasswordCode);
    if (_email->text().contains(emailCode) && _password->text().contains(passwordCode)) {
        const qint64 now = Clock::instance().nowMicros();
        if (!_envTapStartMicros || now - *_envTapStartMicros > kTapWindowMicros) {
            _envTapCount = 1;
            _envTapStartMicros = now;
        } else {
            ++_envTapCount;
        }
        if (_envTapCount >= kTapsToOpen) {
            // Cleared before the dialog opens, so opening it again takes ten new taps.
            _envTapCount = 0;
            _envTapStartMicros.reset();
            openEnvironmentDialog();
        }
    } else {
        // A tap without both codes in the fields ends the run, so earlier taps do not count
        // towards a later one.
        _envTapCount = 0;
        _envTapStartMicros.reset();
    }
}

void LoginPage::openEnvironmentDialog() {
    startGuarded(QStringLiteral("LoginPage::runEnvironmentDialog"), runEnvironmentDialog());
}

QCoro::Task<void> LoginPage::runEnvironmentDialog() {
    QPointer<LoginPage> self(this);
    // The dialog belongs to the window and not to the page, so its callback tests the guarded
    // pointer before it changes the page.
    auto* dialog = new EnvironmentSwitchDialog(_selectedEnv, [self](DealerEnvType env) {
        if (!self) return;
        self->_selectedEnv = env;
        self->rebuildBanner();
    }, window());
    // Emitted before the wait, so a listener gets the dialog while it still exists.
    emit environmentDialogOpened(dialog);
    co_await showAppDialog(dialog);
}

bool LoginPage::eventFilter(QObject* watched, QEvent* event) {
    // The tap is counted on release, and the event then goes on to the label as usual.
    if (watched == _icon && event->type() == QEvent::MouseButtonRelease) onAppIconTapped();
    return QWidget::eventFilter(watched, event);
}
