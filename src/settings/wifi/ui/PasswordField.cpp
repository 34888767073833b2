/*
 * A line edit that hides its text behind bullets and carries an eye action at its end; the echo
 * mode is the only record of whether the text is hidden.
 */
#include "settings/wifi/ui/PasswordField.h"

#include "core/ui/AppTheme.h"
#include "core/ui/Icons.h"

#include <QAction>

PasswordField::PasswordField(QWidget* parent) : QLineEdit(parent) {
    // The style's own mask character differs between platforms.
    setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    setEchoMode(QLineEdit::Password);
    _eye = addAction(appIcon(IconName::EyeOff, QColor::fromRgba(appcolors::secondaryText), 18), QLineEdit::TrailingPosition);
    _eye->setObjectName(QStringLiteral("passwordEye"));
    connect(_eye, &QAction::triggered, this, [this] { setObscured(!isObscured()); });
}

// Icon and echo mode change together here, since isObscured() reads the mode back for the next
// toggle.
void PasswordField::setObscured(bool obscured) {
    setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    _eye->setIcon(appIcon(obscured ? IconName::EyeOff : IconName::Eye, QColor::fromRgba(appcolors::secondaryText), 18));
}
