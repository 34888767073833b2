/*
 * Waits as an event filter on a page for its first Show event, then queues the start function and
 * deletes itself.
 */
#include "core/ui/FirstShow.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
class FirstShowWatch : public QObject {
public:
    FirstShowWatch(QWidget* page, std::function<void()> start) : QObject(page), _start(std::move(start)) {
        page->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            // The page is the timer's context: a page gone before the turn starts nothing.
            QTimer::singleShot(0, watched, std::move(_start));
            deleteLater();
        }
        // False lets the page handle its show event as usual.
        return false;
    }

private:
    std::function<void()> _start;
};
} // namespace

// The page, as parent, deletes a watch that never fired.
void startOnFirstShow(QWidget* page, std::function<void()> start) { new FirstShowWatch(page, std::move(start)); }
