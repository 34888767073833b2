#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QPushButton;

// The dialog frame of the whole tool: optional title, content, actions.
// Width is 40 % of the window, kept between 300 and 420. Exactly two actions
// share the row in equal halves (secondary look left, primary right); any
// other number is aligned right with the primary look. Buttons whose "look" is
// "text" keep their own look. The caller connects the actions (accept, reject,
// done(n)), decides whether a click outside closes the dialog (rejecting it)
// and opens it with showAppDialog.
class AppDialog : public QDialog {
    Q_OBJECT
public:
    AppDialog(QWidget* parent, QWidget* title, QWidget* content, QList<QPushButton*> actions);

    static QLabel* titleText(const QString& text);
    static QLabel* contentText(const QString& text);
    static int widthForWindow(int windowWidth, int maximum = 420);

    // Off by default. Call before the dialog is shown.
    void setCloseOnOutsideClick(bool close);
    bool closesOnOutsideClick() const { return _closeOnOutsideClick; }
    // Some dialogs may grow wider than the frame's usual 420.
    void setMaximumDialogWidth(int width) { _maxWidth = width; }

    QWidget* titleWidget() const { return _title; }
    QWidget* contentWidget() const { return _content; }
    QWidget* actionRow() const { return _actions; } // nullptr without actions

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyWidth();
    QWidget* _title = nullptr;
    QWidget* _content = nullptr;
    QWidget* _actions = nullptr;
    bool _closeOnOutsideClick = false;
    int _maxWidth = 420;
};

// Opens the dialog window-modal and resumes with its result when it closes
// (QDialog::Rejected when it was destroyed first). The dialog deletes itself
// after closing.
QCoro::Task<int> showAppDialog(QPointer<QDialog> dialog);
