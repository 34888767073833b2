/*
 * Coroutines that build a dialog, wait for it to close and turn its outcome into a value. Each
 * puts its content and two buttons into a common frame and connects the buttons before it suspends
 * in showAppDialog. The two that ask for a password share an optional with their accept handler:
 * the handler fills it before accepting, and the coroutine takes the value out after the wait.
 * Cancel rejects the dialog, which ends as nullopt or false.
 */
#include "settings/wifi/ui/WifiDialogs.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"
#include "settings/wifi/ui/PasswordField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {
const Translator& texts() { return translatorProvider().state(); }

// An empty style keeps the look that appwidgets::pushButton gave the button, as for Cancel; any
// other also sets the "look" property before its sheet is applied.
QPushButton* actionButton(const QString& text, const QString& name, const QString& style) {
    auto* b = appwidgets::pushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    // Enter in a field must not press a button on its own.
    b->setAutoDefault(false);
    b->setDefault(false);
    if (!style.isEmpty()) {
        b->setProperty("look", "text");
        b->setStyleSheet(style);
    }
    return b;
}

QPushButton* cancelButton() { return actionButton(tk::cancel(texts()), QStringLiteral("cancelButton"), {}); }

// QColor::name() writes #rrggbb, so an alpha in color is dropped. lighter(120) makes the hover
// background 20% brighter than the resting one.
QString filled(QRgb color) {
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 0 16px;"
                          " font-weight: 600; } QPushButton:hover { background: %2; }")
        .arg(QColor::fromRgba(color).name(), QColor::fromRgba(color).lighter(120).name());
}

// A caption over its field, as an outlined field's label.
QWidget* labelled(const QString& label, QLineEdit* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* caption = appwidgets::plainLabel(label, box);
    caption->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(caption);
    // The callers create the field without a parent; from here box owns it and deletes it along
    // with itself.
    field->setParent(box);
    field->setMinimumHeight(40);
    col->addWidget(field);
    return box;
}

AppDialog* frame(QWidget* parent, const QString& name, const QString& title, QWidget* content, QList<QPushButton*> actions) {
    QLabel* heading = AppDialog::titleText(title);
    auto* dialog = new AppDialog(parent, heading, content, std::move(actions));
    dialog->setObjectName(name);
    dialog->setCloseOnOutsideClick(true);
    return dialog;
}
} // namespace

QCoro::Task<std::optional<QString>> showWifiPasswordDialog(QWidget* parent, QString ssid) {
    const Translator& t = texts();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    auto* field = new PasswordField;
    field->setObjectName(QStringLiteral("wifiPasswordField"));
    col->addWidget(labelled(tk::wifiPassword(t), field, content));
    auto* cancel = cancelButton();
    auto* join = actionButton(tk::wifiJoin(t), QStringLiteral("joinButton"), filled(appcolors::primary));
    AppDialog* dialog = frame(parent, QStringLiteral("wifiPasswordDialog"),
                              tk::wifiConnectTo(t).replace(QStringLiteral("{ssid}"), OutsideLabel::escaped(ssid)), content, {cancel, join});
    // Read when the dialog closes; the text lives no longer than this wait.
    auto typed = std::make_shared<std::optional<QString>>();
    // Stores the text before accept(), so it is there when the wait ends. An empty field still
    // gives an optional that holds a value, an empty string, which keeps an empty password
    // distinct from a cancelled dialog.
    const auto submit = [dialog, field, typed] {
        *typed = field->text();
        dialog->accept();
    };
    // The dialog is the context object of these connections, so Qt drops them when it is destroyed
    // and submit cannot run later with its raw pointers.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(join, &QPushButton::clicked, dialog, submit);
    // No button is a default one, so Enter needs this connection to submit.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    field->setFocus();
    // After the wait only result and typed are used, not the dialog or its field, so nothing below
    // depends on those still existing.
    const int result = co_await showAppDialog(dialog);
    if (result != QDialog::Accepted || !*typed) co_return std::nullopt;
    // The connected handlers hold shares of typed for as long as their connections last; the
    // exchange leaves nullopt there instead of the password.
    co_return std::exchange(*typed, std::nullopt);
}

QCoro::Task<std::optional<std::pair<QString, QString>>> showManualConnectDialog(QWidget* parent) {
    const Translator& t = texts();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* ssidField = new QLineEdit;
    ssidField->setObjectName(QStringLiteral("wifiSsidField"));
    auto* passwordField = new PasswordField;
    passwordField->setObjectName(QStringLiteral("wifiPasswordField"));
    col->addWidget(labelled(tk::wifiSsidLabel(t), ssidField, content));
    col->addWidget(labelled(tk::wifiPwdLabel(t), passwordField, content));
    auto* cancel = cancelButton();
    auto* join = actionButton(tk::wifiJoin(t), QStringLiteral("joinButton"), filled(appcolors::primary));
    AppDialog* dialog = frame(parent, QStringLiteral("wifiManualDialog"), tk::wifiManualTitle(t), content, {cancel, join});
    auto typed = std::make_shared<std::optional<std::pair<QString, QString>>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(join, &QPushButton::clicked, dialog, [dialog, ssidField, passwordField, typed] {
        // A name of spaces only trims to empty, and the press then leaves the dialog open with
        // both fields untouched. " Cafe " is returned as "Cafe", while spaces in the password are
        // kept.
        const QString ssid = ssidField->text().trimmed();
        if (ssid.isEmpty()) return;
        *typed = std::make_pair(ssid, passwordField->text());
        dialog->accept();
    });
    ssidField->setFocus();
    const int result = co_await showAppDialog(dialog);
    if (result != QDialog::Accepted || !*typed) co_return std::nullopt;
    co_return std::exchange(*typed, std::nullopt);
}

QCoro::Task<bool> confirmDeleteWifi(QWidget* parent, QString ssid) {
    const Translator& t = texts();
    auto* content =
        AppDialog::contentText(tk::wifiDeleteConfirm(t).replace(QStringLiteral("{ssid}"), OutsideLabel::escaped(ssid)));
    auto* cancel = cancelButton();
    auto* remove = actionButton(tk::wifiDelete(t), QStringLiteral("deleteButton"), filled(appcolors::error));
    AppDialog* dialog = frame(parent, QStringLiteral("wifiDeleteDialog"), tk::wifiDeleteTitle(t), content, {cancel, remove});
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    // Nothing is typed here, so the result code alone carries the answer and no shared optional is
    // needed.
    const int result = co_await showAppDialog(dialog);
    co_return result == QDialog::Accepted;
}
