#include "core/ui/WheelGuard.h"

#include <QEvent>
#include <QObject>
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
                // Ignored and swallowed: Qt hands an ignored wheel event on to
                // the parent, which is the scroll area.
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace wheelguard {

void ignoreWheelUnlessFocused(QWidget* control) {
    if (!control) return;
    if (control->focusPolicy() & Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    // One filter per control, owned by it.
    control->installEventFilter(new UnfocusedWheelFilter(control));
}

} // namespace wheelguard
