#include "core/ui/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWheelEvent>
#include <QWidget>

namespace {

class UnfocusedWheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && !w->hasFocus()) {
                passToScrollArea(w, static_cast<QWheelEvent*>(event));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Handed to the enclosing scroll area's viewport ourselves: Qt passes an
    // ignored wheel event on to the parent only when it came from the window
    // system, not when a widget forwards or synthesises one.
    static void passToScrollArea(QWidget* control, QWheelEvent* event) {
        QWidget* up = control->parentWidget();
        while (up && !qobject_cast<QAbstractScrollArea*>(up)) up = up->parentWidget();
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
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
