#pragma once

#include <QLineEdit>

class QAction;

// A password entry: every character shown as "•" until the eye at its end
// shows the text (the eye is crossed while the text is hidden).
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordField(QWidget* parent = nullptr);
    bool isObscured() const { return echoMode() == QLineEdit::Password; }
    void setObscured(bool obscured);
    QAction* eyeAction() const { return _eye; }

private:
    QAction* _eye = nullptr;
};
