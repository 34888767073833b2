#include "core/ui/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace {

// Whether the last key or press the technician made was Tab or Backtab: Qt
// also names "Tab" as the reason when it moves the focus on by itself (the
// focused widget was hidden by a page switch), and only this tells the two apart.
class LastInput : public QObject {
public:
    static bool wasTabKey() { return instance() && instance()->_tab; }
    static void watch() { (void)instance(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            _tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin: _tab = false; break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit LastInput(QObject* app) : QObject(app) { app->installEventFilter(this); }
    static LastInput* instance() {
        static QPointer<LastInput> self; // lives with the application
        if (!self && qApp) self = new LastInput(qApp);
        return self;
    }
    bool _tab = false;
};

bool isMoveKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

class UnfocusedWheelFilter : public QObject {
public:
    explicit UnfocusedWheelFilter(QObject* parent) : QObject(parent) { LastInput::watch(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason) _handed = true;
            else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) _handed = LastInput::wasTabKey();
            // The window or a popup coming back restores the focus as it was.
            else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) _handed = false;
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) _handed = false;
            break;
        }
        case QEvent::MouseButtonPress:
            // A press on a control that already has the focus hands it over too.
            if ((w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) _handed = true;
            break;
        case QEvent::Wheel:
            if (!takesInput(w)) {
                passToScrollArea(w, static_cast<QWheelEvent*>(event));
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (!takesInput(w) && isMoveKey(static_cast<QKeyEvent*>(event)->key())) {
                passKeyToScrollArea(w, static_cast<QKeyEvent*>(event));
                return true;
            }
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Focus the technician gave it (a press, Tab), not focus Qt moved there.
    bool takesInput(const QWidget* w) const { return w->hasFocus() && _handed; }

    static QAbstractScrollArea* scrollAreaOf(QWidget* control) {
        QWidget* up = control->parentWidget();
        while (up && !qobject_cast<QAbstractScrollArea*>(up)) up = up->parentWidget();
        return qobject_cast<QAbstractScrollArea*>(up);
    }

    // Handed to the enclosing scroll area's viewport ourselves: Qt passes an
    // ignored wheel event on to the parent only when it came from the window
    // system, not when a widget forwards or synthesises one.
    static void passToScrollArea(QWidget* control, QWheelEvent* event) {
        QAbstractScrollArea* area = scrollAreaOf(control);
        if (!area) {
            event->ignore();
            return;
        }
        QWidget* viewport = area->viewport();
        const QPointF at = viewport->mapFromGlobal(event->globalPosition());
        QWheelEvent copy(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                         event->modifiers(), event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(viewport, &copy);
        event->setAccepted(copy.isAccepted());
    }

    static void passKeyToScrollArea(QWidget* control, QKeyEvent* event) {
        QAbstractScrollArea* area = scrollAreaOf(control);
        if (!area) {
            event->ignore();
            return;
        }
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QCoreApplication::sendEvent(area, &copy);
        event->setAccepted(copy.isAccepted());
    }

    bool _handed = false;
};

} // namespace

namespace wheelguard {

void ignoreWheelUnlessFocused(QWidget* control) {
    if (!control) return;
    // Only a control that the wheel itself would focus loses that; one that
    // takes focus by Tab alone (a tab bar) keeps it so, and a click on it
    // does not hand it the wheel either.
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    // One filter per control, owned by it.
    control->installEventFilter(new UnfocusedWheelFilter(control));
}

} // namespace wheelguard
