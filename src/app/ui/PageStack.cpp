/*
 * Shows one base widget with pages stacked over it and lets whoever pushes a page await its
 * result. A push ties the page's left signal to a relay in the coroutine frame; when the page
 * leaves, it is taken off, the next page or the base is shown, and the waiting push resumes. While
 * pages are stacked, an application-wide event filter turns back keys and the back button into a
 * leave request to the top page.
 */
#include "app/ui/PageStack.h"

#include "core/StateNotifier.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>

void StackPage::leave(std::optional<QVariant> result) {
    if (_left) return;
    // Set before the signal, so a handler that calls leave() again returns at once and cannot
    // replace the result.
    _left = true;
    _result = std::move(result);
    emit left();
}

PageStack::PageStack(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageStack"));
    _layout = new QStackedLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
}

PageStack::~PageStack() {
    if (_filtering) qApp->removeEventFilter(this);
    // The pages (also those that left and wait for deletion) go with the
    // widget's children, after this object's members.
    for (QObject* child : children()) disconnect(child, nullptr, this, nullptr);
}

void PageStack::setBase(QWidget* page) {
    if (_base == page) return;
    if (_base) {
        _layout->removeWidget(_base);
        _base->hide();
        _base->deleteLater();
    }
    _base = page;
    if (!page) return;
    page->setParent(this);
    _layout->insertWidget(0, page);
    if (_pages.isEmpty()) _layout->setCurrentWidget(page);
}

StackPage* PageStack::top() const { return _pages.isEmpty() ? nullptr : _pages.last().page.data(); }

QCoro::Task<std::optional<QVariant>> PageStack::push(StackPage* page) {
    page->setParent(this);
    _pages.append(Entry{page, QPointer<StackPage>(page)});
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    page->setFocus(Qt::OtherFocusReason);
    if (!_filtering) {
        // The mouse's back button and the back keys reach the widget under the
        // pointer or in focus first; the stack hears them on the way.
        qApp->installEventFilter(this);
        _filtering = true;
    }
    // Lives in the coroutine frame and is the context of the two connections that resume it, so
    // both end with the frame.
    NotifierBase relay;
    auto outcome = std::make_shared<std::optional<QVariant>>();
    QPointer<PageStack> stack(this);
    // The result is copied and the page removed before the relay fires, because firing resumes the
    // push and so ends the relay's life.
    connect(page, &StackPage::left, &relay, [outcome, page, stack, r = &relay] {
        *outcome = page->_result;
        if (stack) stack->remove(page);
        emit r->changed();
    });
    // Destroyed without leaving (its stack or frame went first): no result.
    connect(page, &QObject::destroyed, &relay, &NotifierBase::changed);
    connect(page, &QObject::destroyed, this, [this](QObject* gone) { drop(gone); });
    co_await qCoro(&relay, &NotifierBase::changed);
    co_return std::optional<QVariant>(*outcome);
}

void PageStack::drop(const QObject* page) {
    _pages.removeIf([page](const Entry& e) { return e.object == page; });
    showTop();
}

void PageStack::remove(StackPage* page) {
    // A page detached earlier is off screen already: the pages shown keep their focus.
    const bool stacked = _pages.removeIf([page](const Entry& e) { return e.object == page; }) > 0;
    _layout->removeWidget(page);
    page->hide();
    // Deferred because this can run inside the page's own left signal, with the page's code still
    // on the call stack.
    page->deleteLater();
    if (stacked) showTop();
}

void PageStack::showTop() {
    if (QWidget* shown = top() ? static_cast<QWidget*>(top()) : _base.data()) {
        _layout->setCurrentWidget(shown);
        if (top()) shown->setFocus(Qt::OtherFocusReason);
    }
    if (_pages.isEmpty() && _filtering) {
        qApp->removeEventFilter(this);
        _filtering = false;
    }
}

void PageStack::detach(StackPage* page) {
    _pages.removeIf([page](const Entry& e) { return e.object == page; });
    _layout->removeWidget(page);
    page->hide();
    showTop();
}

void PageStack::popAll() {
    // Say A, B and C were pushed in that order and B overrides dismiss() to finish work first. C
    // leaves and is removed by its push, B is detached with its push still waiting, then A leaves.
    // When B leaves later, remove() finds it no longer listed and does not touch the focus.
    while (StackPage* page = top()) {
        if (!page->hasLeft()) page->dismiss();
        if (top() != page) continue; // it left, and its push took it off
        if (page->hasLeft())
            remove(page);
        else
            detach(page);
    }
}

PageStack* PageStack::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<PageStack*>(w)) return stack;
    return nullptr;
}

bool PageStack::insideTop(QObject* watched) const {
    StackPage* page = top();
    auto* w = qobject_cast<QWidget*>(watched);
    // isAncestorOf() is true only within one window, so a dialog opened over the page keeps its
    // own Esc.
    return page && w && (w == page || page->isAncestorOf(w));
}

bool PageStack::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
    if (!insideTop(watched)) return false;
    bool back = false;
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        back = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back ||
               (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
    } else {
        back = static_cast<QMouseEvent*>(event)->button() == Qt::BackButton;
    }
    if (!back) return false;
    top()->requestLeave();
    return true;
}
