/*
 * Declares the login page together with the strip and the dialog that deal with the cloud
 * environment, plus free functions that check the two inputs and word a login error. The page
 * offers plain void calls for logging in and for opening the dialog, while its waiting work is
 * declared as private coroutines. Validators answer with translation keys, and the page keeps one
 * such key per field.
 */
#pragma once

#include "cloud/AuthTypes.h"
#include "core/StateNotifier.h"
#include "core/ui/AppDialog.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QWidget>
#include <functional>
#include <optional>

class Translator;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The message for a login error key (empty without a key).
QString loginErrorText(const Translator& t, const std::optional<QString>& errorKey);
// Validators: the translation key of the message, none when valid.
std::optional<QString> validateLoginEmail(const QString& text);
std::optional<QString> validateLoginPassword(const QString& text);

// The coloured strip over the login card outside prod; a tap calls onTap.
class EnvironmentBanner : public QFrame {
    Q_OBJECT
public:
    // The callback is held for as long as the banner lives, so whatever it captures must stay
    // valid that long.
    EnvironmentBanner(DealerEnvType env, std::function<void()> onTap, QWidget* parent = nullptr);
    QString text() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
    QLabel* _label = nullptr;
};

// The choice of the cloud environment; "确认切换" only once it differs.
class EnvironmentSwitchDialog : public AppDialog {
    Q_OBJECT
public:
    EnvironmentSwitchDialog(DealerEnvType current, std::function<void(DealerEnvType)> onSelected, QWidget* parent);
    QPushButton* confirmButton() const { return _confirm; }
    QRadioButton* radio(DealerEnvType env) const;
    DealerEnvType selected() const { return _selected; }

private:
    DealerEnvType _current;
    DealerEnvType _selected;
    QPushButton* _confirm = nullptr;
    // The size is fixed at three and does not follow DealerEnvType, so a new environment needs
    // this array changed as well. Entries are null until filled.
    QRadioButton* _radios[3] = {};
};

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);
    ~LoginPage() override;

    DealerEnvType selectedEnv() const { return _selectedEnv; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QPushButton* loginButton() const { return _login; }
    QString emailError() const;
    QString passwordError() const;
    QString loginError() const;
    EnvironmentBanner* banner() const { return _banner; }
    QLabel* iconWidget() const { return _icon; }
    bool obscurePassword() const { return _obscure; }
    void toggleObscure();

    void submitLogin();
    void onAppIconTapped();
    void openEnvironmentDialog();

signals:
    void environmentDialogOpened(QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page can be destroyed while this is suspended, so any member use after a co_await first
    // needs a check that the page still exists.
    QCoro::Task<void> runLogin();
    QCoro::Task<void> runEnvironmentDialog();
    void retranslate();
    void refreshAuth();
    void rebuildBanner();

    DealerEnvType _selectedEnv = DealerEnvType::prod;
    bool _obscure = true;
    bool _submitting = false;
    int _envTapCount = 0;
    // Optional, so that having no start time yet differs from a start at 0.
    std::optional<qint64> _envTapStartMicros;

    QVBoxLayout* _cardColumn = nullptr;
    EnvironmentBanner* _banner = nullptr;
    QLabel* _icon = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _emailLabel = nullptr;
    QLineEdit* _email = nullptr;
    QLabel* _emailError = nullptr;
    QLabel* _passwordLabel = nullptr;
    QLineEdit* _password = nullptr;
    QAction* _eye = nullptr;
    QLabel* _passwordError = nullptr;
    QWidget* _errorRow = nullptr;
    QLabel* _errorIcon = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _login = nullptr;
    QWidget* _spinner = nullptr;
    std::optional<QString> _emailErrorKey;
    std::optional<QString> _passwordErrorKey;
    // Members are destroyed in reverse order, so these two go first, while the fields their
    // callbacks may use still exist.
    Subscription _authSub, _trSub;
};
