/*
 * Shows content in a panel at the bottom of a window, over a dimmed layer that covers the window
 * and takes its presses. A sheet is used once: open() places it and moves the focus inside, and
 * finish() or dismiss() both end in close(), which emits closed with a value or with none.
 * showBottomSheet wraps this path in a coroutine and deletes the sheet afterwards. While open, an
 * event filter places the panel anew when the window or the content changes size.
 */
#include "core/ui/BottomSheet.h"

#include "core/StateNotifier.h"
#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// White with rounded top corners; the bottom edge sits on the window's.
class SheetPanel : public QWidget {
public:
    explicit SheetPanel(QWidget* parent) : QWidget(parent) {}

protected:
    // Angles run counter-clockwise from three o'clock, so 180 with a sweep of -90 goes from the
    // left edge up to the top, and 90 with -90 from the top to the right edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const qreal k = BottomSheet::cornerRadius;
        QPainterPath path;
        path.moveTo(r.bottomLeft());
        path.lineTo(r.left(), r.top() + k);
        path.arcTo(QRectF(r.left(), r.top(), 2 * k, 2 * k), 180, -90);
        path.lineTo(r.right() - k, r.top());
        path.arcTo(QRectF(r.right() - 2 * k, r.top(), 2 * k, 2 * k), 90, -90);
        path.lineTo(r.bottomRight());
        path.closeSubpath();
        p.fillPath(path, QColor::fromRgba(appcolors::surface));
    }
};

bool takesTabFocus(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
}

} // namespace

// The parent is the whole window of the context, not the context itself, so that the dimming
// covers everything in it.
BottomSheet::BottomSheet(QWidget* context, QWidget* content)
    : QWidget(context ? context->window() : nullptr), _content(content) {
    setObjectName(QStringLiteral("bottomSheet"));
    setFocusPolicy(Qt::StrongFocus); // Esc reaches the sheet even when the content takes no focus
    // An explicit hide keeps the sheet from appearing along with its parent if the window is shown
    // later.
    hide();
    _panel = new SheetPanel(this);
    _panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    if (_content) column->addWidget(_content);
    _panel->installEventFilter(this);
    if (parentWidget()) parentWidget()->installEventFilter(this);
    // Its content usually talks to the widget that opened it.
    if (context && context != parentWidget())
        connect(context, &QObject::destroyed, this, &BottomSheet::dismiss);
}

// Even an invalid QVariant counts as a result here, distinct from the none that dismiss() reports.
void BottomSheet::finish(QVariant result) { close(std::move(result)); }

void BottomSheet::dismiss() { close(std::nullopt); }

void BottomSheet::open() {
    if (_open || _done) return;
    _open = true;
    // Must be read before the focus moves into the sheet, as close() gives it back to this widget.
    _restoreFocus = QApplication::focusWidget();
    place();
    show();
    raise();
    QWidget* first = nullptr;
    // The focus chain is a ring through the whole window, hence the ancestor test and the stop on
    // returning to the panel. takesTabFocus requires visibility, so this works only after show().
    for (QWidget* w = _panel->nextInFocusChain(); w && w != _panel && !first; w = w->nextInFocusChain()) {
        if (w == this) break;
        if (_panel->isAncestorOf(w) && takesTabFocus(w)) first = w;
    }
    if (first) first->setFocus(Qt::PopupFocusReason);
    else setFocus(Qt::PopupFocusReason);
}

// _done is set before anything else happens, so a second close, even one caused by hiding or by a
// receiver of closed, does nothing. The focus goes back before the signal, leaving receivers free
// to move it on.
void BottomSheet::close(std::optional<QVariant> result) {
    if (_done) return;
    _done = true;
    _open = false;
    hide();
    if (_restoreFocus) _restoreFocus->setFocus(Qt::OtherFocusReason);
    emit closed(std::move(result));
}

void BottomSheet::place() {
    QWidget* window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    const int width = std::min(window->width(), maximumPanelWidth);
    QLayout* l = _panel->layout();
    // Wrapped content needs more height on a narrower panel, so the height is asked for at the
    // final width. The share of the window's height is applied last and wins even over the
    // layout's minimum.
    int wanted = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    wanted = std::max(wanted, l->totalMinimumSize().height());
    const int height = std::min(wanted, static_cast<int>(window->height() * maximumHeightShare));
    _panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    // Presses on the panel that its children leave also land here.
    if (!_panel->geometry().contains(event->position().toPoint())) dismiss();
    // Accepting stops the press from travelling on to the window below.
    event->accept();
}

void BottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Tab in a child climbs through its parents to this override. The search starts at the focused
// widget, or at the panel when the focus is elsewhere, and ends after one round; a lone stop keeps
// its focus. Returning true reports the key as handled even then.
bool BottomSheet::focusNextPrevChild(bool next) {
    // Tab stays inside the sheet, as in a dialog.
    QWidget* start = QApplication::focusWidget();
    if (!start || !_panel->isAncestorOf(start)) start = _panel;
    QWidget* w = start;
    while (true) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start) break;
        if (_panel->isAncestorOf(w) && takesTabFocus(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            break;
        }
    }
    return true;
}

// Sizes are followed only while open; earlier changes are picked up when open() calls place().
bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (_open && ((watched == parentWidget() && event->type() == QEvent::Resize) ||
                  (watched == _panel && event->type() == QEvent::LayoutRequest)))
        place();
    return QWidget::eventFilter(watched, event);
}

// The caller gets none both for a dismissed sheet and for one destroyed before it closed.
QCoro::Task<std::optional<QVariant>> showBottomSheet(QPointer<BottomSheet> sheet) {
    if (!sheet) co_return std::nullopt;
    if (sheet->_done) { // its opener went before it was shown
        sheet->deleteLater();
        co_return std::nullopt;
    }
    // Resumes on the result, or on the sheet's destruction when its window
    // goes before it closed (QCoro would wait forever).
    NotifierBase relay;
    auto result = std::make_shared<std::optional<QVariant>>();
    QObject::connect(sheet, &BottomSheet::closed, &relay,
                     [result, r = &relay, s = sheet.data()](std::optional<QVariant> value) {
                         *result = std::move(value);
                         // Deletion is deferred because the sheet is still emitting closed at this
                         // moment.
                         s->deleteLater();
                         emit r->changed();
                     });
    // Connected before open(), so that a destruction at any later point still wakes the wait; the
    // result then keeps its initial none.
    QObject::connect(sheet, &QObject::destroyed, &relay, &NotifierBase::changed);
    sheet->open();
    co_await qCoro(&relay, &NotifierBase::changed);
    co_return std::optional<QVariant>(*result);
}
