/*
 * Queues short messages for each top-level window and floats them one at a time near its bottom
 * edge. The toast and notice functions fill a NoticeSpec and enqueue it on the window's host;
 * showNext builds the frame, places it and starts the timer. The timer or a caller runs
 * dismissCurrent, whose fade ends in finishClosing, which clears the state and calls showNext
 * again. _current stays set through the fade, and that is what holds the queue back.
 */
#include "core/ui/Notices.h"

#include "core/ui/AppTheme.h"
#include "core/ui/OutsideLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace {
// Shared by the hosts of all windows and read when a timer or a fade starts, so a change leaves
// those already running alone.
double g_timeScale = 1.0;
// The floor keeps a tiny scale from giving 0 ms: 150 ms at 0.001 is cut to 0 and becomes 1.
int scaled(int ms) { return std::max(1, static_cast<int>(ms * g_timeScale)); }

// A page's navigation: tab bars, and what the frame marks so (the rail, a
// screen's header). A notice never climbs over it.
bool isNavigation(const QWidget* w) {
    // A widget without the property gives an invalid QVariant, which reads as false.
    return qobject_cast<const QTabBar*>(w) || w->property(kNavigationProperty).toBool();
}

// What a press acts on: buttons, tab bars and input controls (sliders, spin
// and combo boxes, text fields, lists and tables), and the tool's own
// pressable cards, tiles and rows, which all show the pointing hand.
bool isPressable(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QTabBar*>(w) ||
        qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QAbstractItemView*>(w))
        return true;
    // cursor() falls back to the parent's when a widget has none of its own, so without the
    // attribute test each label inside a pressable card would count as well.
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}
} // namespace

void NoticeHost::setTimeScale(double scale) { g_timeScale = scale; }
double NoticeHost::timeScale() { return g_timeScale; }

NoticeHost::NoticeHost(QWidget* window) : QObject(window), _window(window), _timer(new QTimer(this)) {
    setObjectName(QStringLiteral("noticeHost"));
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &NoticeHost::dismissCurrent);
    // The window is also the parent, so the host and its timer go when the window does.
    window->installEventFilter(this);
}

NoticeHost* NoticeHost::of(QWidget* context) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    // Direct children only: a dialog parented to this window can have a host of its own deeper in
    // the tree, and a recursive search could return that one.
    if (auto* host = window->findChild<NoticeHost*>(QStringLiteral("noticeHost"), Qt::FindDirectChildrenOnly))
        return host;
    return new NoticeHost(window);
}

// Empty during the fade already, although _current still holds the notice until finishClosing.
std::optional<NoticeSpec> NoticeHost::current() const { return _closing ? std::nullopt : _current; }

void NoticeHost::enqueue(NoticeSpec noticeSpec) {
    _queue.push_back(std::move(noticeSpec));
    // During a fade _current is still set, so the new notice waits for finishClosing to fetch it.
    if (!_current) showNext();
}

void NoticeHost::showNext() {
    if (_current || _queue.empty() || !_window) return;
    _current = std::move(_queue.front());
    _queue.pop_front();
    const NoticeSpec& noticeSpec = *_current;

    auto* frame = new QFrame(_window);
    frame->setObjectName(QStringLiteral("notice"));
    const QColor bg = noticeSpec.background.isValid() ? noticeSpec.background : QColor::fromRgba(appcolors::secondary);
    frame->setStyleSheet(QStringLiteral("#notice { background: %1; border-radius: 6px; } #notice QLabel { color: white; }")
                             .arg(bg.name()));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    if (noticeSpec.icon) {
        auto* icon = new QLabel(frame);
        icon->setPixmap(iconPixmap(*noticeSpec.icon, Qt::white, 20));
        row->addWidget(icon, 0);
    }
    // Often an SSID, a vehicle's or the cloud's message.
    auto* text = new OutsideLabel(frame);
    text->setObjectName(QStringLiteral("noticeText"));
    text->setOutsideLines(noticeSpec.message);
    row->addWidget(text, 1);
    // Set before place(), which returns at once without a widget; placing before show() keeps the
    // frame from appearing at a wrong spot first.
    _widget = frame;
    // While it shows, whatever moves beneath it (a scroll, a row that comes
    // or goes, a page that changes) places it again.
    qApp->installEventFilter(this);
    place();
    frame->show();
    frame->raise();
    // Time spent waiting in the queue does not count towards the duration.
    _timer->start(scaled(noticeSpec.durationMs));
    emit shown(noticeSpec.message, noticeSpec.kind, noticeSpec.durationMs);
}

void NoticeHost::place() {
    if (!_widget || !_window || !_current) return;
    const QMargins& m = _current->margins;
    QRect bounds = _window->rect();
    // An area that is gone or sits in another window leaves the whole window as bounds; one
    // reaching past the window is clipped to it.
    if (QWidget* area = _current->area; area && area->window() == _window && area != _window)
        bounds = QRect(area->mapTo(_window, QPoint(0, 0)), area->size()) & _window->rect();
    const int avail = bounds.width() - m.left() - m.right();
    // A fixed width is capped at the bounds, and a width between margins never drops below 120:
    // with margins 320 and 80, a window 1280 wide gives 880, one 500 wide gives 120 instead of
    // 100.
    const int w = _current->width > 0 ? std::min(_current->width, bounds.width()) : std::max(avail, 120);
    const int h = _widget->heightForWidth(w) > 0 ? _widget->heightForWidth(w) : _widget->sizeHint().height();
    const int x = bounds.left() + (_current->width > 0 ? (bounds.width() - w) / 2 : m.left());
    // QRect's bottom() is the last row inside, hence the + 1. In a window 800 high, with bottom
    // margin 24 and height 44, the top is 799 + 1 - 24 - 44 = 732 and the last row 775.
    const QRect foot(x, bounds.bottom() + 1 - m.bottom() - h, w, h);

    // The shown pressable elements of the window, as far as they can be
    // seen, and the lowest edge of the navigation above the foot position.
    QList<QRect> buttons;
    int ceiling = bounds.top();
    for (QWidget* b : _window->findChildren<QWidget*>()) {
        if (!b->isVisible() || b->window() != _window || b == _widget || _widget->isAncestorOf(b)) continue;
        const bool navigation = isNavigation(b), pressable = isPressable(b);
        if (!navigation && !pressable) continue;
        // Empty for a control scrolled out of its viewport; a partly scrolled one counts only with
        // the part that shows.
        const QRegion seen = b->visibleRegion();
        if (seen.isEmpty()) continue;
        const QRect at = seen.boundingRect().translated(b->mapTo(_window, QPoint(0, 0)));
        if (pressable) buttons << at;
        // Navigation limits the climb only if it shares columns with the notice and ends above its
        // foot position.
        if (navigation && at.left() <= foot.right() && at.right() >= foot.left() && at.bottom() < foot.top())
            ceiling = std::max(ceiling, at.bottom() + 1);
    }
    constexpr int gap = 8;
    QRect r = foot;
    // Each pass lifts the notice above the highest control it touches, then tests the new spot
    // again, as other controls may lie there. The bottom edge rises with every pass, so the loop
    // ends at a free band or at the ceiling.
    for (;;) {
        int top = r.bottom() + 1;
        for (const QRect& b : std::as_const(buttons))
            if (b.intersects(r)) top = std::min(top, b.top());
        if (top > r.bottom()) break;
        // A notice on rows 732 to 775 that meets a button with top 740 gets bottom 731, which
        // leaves rows 732 to 739 as the gap.
        r.moveBottom(top - gap - 1);
        // No free band below the navigation: the notice keeps its foot.
        if (r.top() < ceiling) {
            r = foot;
            break;
        }
    }
    _widget->setGeometry(r);
}

void NoticeHost::dismissCurrent() {
    // A second call during the fade does nothing, so the timer and a caller can't start two fades
    // for one notice.
    if (!_current || _closing) return;
    _closing = true;
    _timer->stop();
    // The frame was destroyed elsewhere: there is nothing to fade, so the state is cleared
    // directly.
    if (!_widget) {
        finishClosing();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(_widget);
    _widget->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", _widget);
    fade->setDuration(scaled(closingMs));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &NoticeHost::finishClosing);
    fade->start();
}

void NoticeHost::finishClosing() {
    if (!_current) return;
    const QString message = _current->message;
    // Deferred, because this slot runs from the finished signal of an animation that the frame
    // owns.
    if (_widget) _widget->deleteLater();
    _widget = nullptr;
    _current.reset();
    _closing = false;
    qApp->removeEventFilter(this);
    // Emitted once the state is clear, so a slot may enqueue and have the next notice shown at
    // once; the showNext below then returns at its _current check.
    emit hidden(message);
    showNext();
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    // Positions are relative to the window, so only its resize matters here, not its move.
    if (watched == _window) {
        if (event->type() == QEvent::Resize) place();
        return QObject::eventFilter(watched, event);
    }
    if (!_widget || _placePending || !watched->isWidgetType()) return QObject::eventFilter(watched, event);
    auto* w = static_cast<QWidget*>(watched);
    // The notice's own moves and resizes come from place() and must not ask for another pass.
    if (w == _widget || w->window() != _window || _widget->isAncestorOf(w)) return QObject::eventFilter(watched, event);
    // Once per turn of the event loop, after the layouts have settled.
    _placePending = true;
    QTimer::singleShot(0, this, [this] {
        _placePending = false;
        place();
    });
    return QObject::eventFilter(watched, event);
}

// Floating toasts keep clear of the 220-wide navigation rail on the left.
const QMargins toastMargins(320, 0, 80, 24);

namespace {
void toast(QWidget* context, const QString& message, QRgb bg, std::optional<IconName> icon, int ms, NoticeKind kind) {
    NoticeHost* host = NoticeHost::of(context);
    if (!host) return;
    host->enqueue(NoticeSpec{kind, message, ms, toastMargins, 0, QColor::fromRgba(bg), icon, {}});
}
} // namespace

void showErrorToast(QWidget* context, const QString& message) {
    toast(context, message, appcolors::error, IconName::ErrorOutline, 3000, NoticeKind::Error);
}
void showWarningToast(QWidget* context, const QString& message) {
    toast(context, message, appcolors::warningOrange, IconName::Warning, 2000, NoticeKind::Warning);
}
void showInfoToast(QWidget* context, const QString& message) {
    toast(context, message, appcolors::teal, std::nullopt, 2000, NoticeKind::Info);
}
void showSuccessToast(QWidget* context, const QString& message) {
    toast(context, message, appcolors::teal, IconName::CheckCircle, 2000, NoticeKind::Success);
}

void showPageErrorSnackBar(QWidget* page, const QString& message) {
    NoticeHost* host = NoticeHost::of(page);
    if (!host) return;
    // The old notice is still fading when the new one is enqueued, so the new one joins the end of
    // the queue, behind those already waiting. With nothing visible this call does nothing and the
    // message shows at once.
    host->dismissCurrent();
    host->enqueue(NoticeSpec{NoticeKind::PageError, message, 4000, QMargins(16, 0, 16, 16), 0,
                             QColor::fromRgba(appcolors::error), std::nullopt, page});
}

void showPlainNotice(QWidget* context, const QString& message, int width, int durationMs) {
    NoticeHost* host = NoticeHost::of(context);
    if (!host) return;
    // A positive width centres the notice, so the side margins stay 0; the invalid QColor selects
    // the default background.
    host->enqueue(NoticeSpec{NoticeKind::Plain, message, durationMs, QMargins(0, 0, 0, 24), width, QColor(), std::nullopt, {}});
}
