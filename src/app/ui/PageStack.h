#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>

class PageStack;
class QStackedLayout;

// A page pushed over the frame's page area. It leaves once, with a result or
// without one; the stack it was pushed on owns it and deletes it then.
class StackPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Asked by the back keys (Esc, Alt+Left) and the mouse's back button. A
    // page that guards its edits overrides it; by default it leaves.
    virtual void requestLeave() { leave(); }
    // Asked by a navigation (PageStack::popAll). A page whose work must end
    // first goes off screen and leaves once it has, with its result; by
    // default it leaves at once.
    virtual void dismiss() { leave(); }
    // Closes the page with result (none: without one); later calls do nothing.
    void leave(std::optional<QVariant> result = std::nullopt);
    bool hasLeft() const { return _left; }

signals:
    // Once, when the page leaves.
    void left();

private:
    friend class PageStack;
    std::optional<QVariant> _result;
    bool _left = false;
};

// The frame's page area: the routed page at the bottom, pushed pages over it,
// the top one shown. A push resumes once: with the page's result, or with none
// when it leaves without one or is destroyed.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);
    ~PageStack() override;

    // The routed page (taken over; the previous one is deleted). Pushed pages stay.
    void setBase(QWidget* page);
    QWidget* base() const { return _base; }

    // Shows page over everything else; the stack takes it over.
    QCoro::Task<std::optional<QVariant>> push(StackPage* page);
    StackPage* top() const;
    int depth() const { return int(_pages.size()); }
    // Every pushed page is dismissed (a navigation, a logout): it leaves
    // without a result, or goes off screen and leaves when its work ends.
    void popAll();

    // The stack that holds widget, if any.
    static PageStack* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes a page that left off the stack and deletes it.
    void remove(StackPage* page);
    // Takes a page that has not left yet off screen; it stays alive until it leaves.
    void detach(StackPage* page);
    // Forgets a page being destroyed.
    void drop(const QObject* page);
    void showTop();
    bool insideTop(QObject* watched) const;

    struct Entry {
        const QObject* object; // compared only, also while it is being destroyed
        QPointer<StackPage> page;
    };
    QStackedLayout* _layout = nullptr;
    QPointer<QWidget> _base;
    QList<Entry> _pages;
    bool _filtering = false;
};
