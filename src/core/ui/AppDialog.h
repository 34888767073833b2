#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWindow>

class QLabel;
class QPushButton;

// The dialog frame of the whole tool: optional title, content, actions.
// Width is 40 % of the window, kept between 300 and 420. Exactly two actions
// share the row in equal halves (secondary look left, primary right) while
// each text fits its half, else by what each text needs, shortened with an
// ellipsis only where the row cannot hold both; any
// other number is aligned right with the primary look. Buttons whose "look" is
// "text" keep their own look. The caller connects the actions (accept, reject,
// done(n)), decides whether a click outside closes the dialog (rejecting it)
// and opens it with showAppDialog.
//
// It is a window of its own, drawn as a rounded card with a light border,
// centred over the tool's window and kept there when that window moves. It
// holds only the tool: while it shows, a filter on the tool's window (and on
// every dialog window it was opened over) takes that window's input, and a
// press there closes it where closing beside it is allowed. It never grabs the
// pointer or the keyboard, so other programs on the desktop keep both.
class AppDialog : public QDialog {
    Q_OBJECT
public:
    AppDialog(QWidget* parent, QWidget* title, QWidget* content, QList<QPushButton*> actions);

    static QLabel* titleText(const QString& text);
    static QLabel* contentText(const QString& text);
    static int widthForWindow(int windowWidth, int maximum = 420);

    static constexpr int cornerRadius = 12;

    // Off by default. A press beside the card, inside the tool, then rejects
    // the dialog (a subclass's reject() may still refuse).
    void setCloseOnOutsideClick(bool close) { _closeOnOutsideClick = close; }
    bool closesOnOutsideClick() const { return _closeOnOutsideClick; }
    // Some dialogs may grow wider than the frame's usual 420.
    void setMaximumDialogWidth(int width) { _maxWidth = width; }

    QWidget* titleWidget() const { return _title; }
    QWidget* contentWidget() const { return _content; }
    QWidget* actionRow() const { return _actions; } // nullptr without actions

    // The windows whose input this dialog holds while it shows: the window it
    // was opened over and, when that is a dialog, the windows below it.
    QList<QWindow*> heldWindows() const;
    // Sizes the card to its content again after the content changed.
    void refit();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyWidth();
    void holdTool(bool hold);
    void comeForward();
    void centreOverTheTool();
    void scheduleRefit();
    QList<QPointer<QWindow>> _held;
    bool _forwardPending = false;
    bool _refitPending = false;
    QWidget* _title = nullptr;
    QWidget* _content = nullptr;
    QWidget* _actions = nullptr;
    bool _closeOnOutsideClick = false;
    int _maxWidth = 420;
};

// Opens the dialog over the tool's window and resumes with its result when it closes
// (QDialog::Rejected when it was destroyed first). The dialog deletes itself
// after closing.
QCoro::Task<int> showAppDialog(QPointer<QDialog> dialog);
