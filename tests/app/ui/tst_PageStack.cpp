// The frame's page stack: a push resumes once with the page's result or with
// none (leaving without one, a rail navigation, the page destroyed), the back
// keys and the mouse's back button ask the top page to leave, and the pusher
// may go first.
#include "AppTestFixture.h"
#include "app/Router.h"
#include "app/ui/AppShell.h"
#include "app/ui/PageStack.h"
#include "core/GuardedTask.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QtTest>

namespace {
// Counts the requests to leave instead of obeying them, so a test can tell being asked from having
// left; the push stays open until the test calls leave itself.
class GuardedPage : public StackPage {
public:
    int asked = 0;
    void requestLeave() override { ++asked; }
};

// Work of its own under way: a navigation takes it off screen, and it leaves later.
class FinishingPage : public StackPage {
public:
    bool finishing = true;
    // While finishing is true the page ignores the dismissal, and its push stays pending until
    // leave is called directly.
    void dismiss() override {
        if (!finishing) leave();
    }
};

// An empty result alone is ambiguous: done tells a push that resumed with none from one that has
// not resumed yet.
struct Outcome {
    bool done = false;
    std::optional<QVariant> result;
};

// The shared pointer is copied into the coroutine, so the outcome stays valid even if the push
// resumes after the test has let go of its own copy. The result is written before done, so whoever
// sees done reads the final value.
QCoro::Task<void> awaitPush(PageStack* stack, StackPage* page, std::shared_ptr<Outcome> out) {
    out->result = co_await stack->push(page);
    out->done = true;
}

// Returns without waiting for the page to leave. The task has by then run up to its wait inside
// the stack, so callers can check top() and visibility straight away.
std::shared_ptr<Outcome> push(PageStack* stack, StackPage* page) {
    auto out = std::make_shared<Outcome>();
    startGuarded(QStringLiteral("push"), awaitPush(stack, page, out));
    return out;
}
} // namespace

class TestPageStack : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child, so it is valid only between init and cleanup.
    PageStack* stack = nullptr;

private slots:
    void init() {
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        stack = new PageStack(window.get());
        stack->resize(600, 400);
        stack->setBase(new QLabel(QStringLiteral("base")));
        window->show();
        // A widget counts as visible only when its window is shown too, and the tests check
        // visibility right after a push.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void resultsAndExits() {
        auto* page = new StackPage;
        auto out = push(stack, page);
        QCOMPARE(stack->top(), page);
        QVERIFY(page->isVisible() && !stack->base()->isVisible());
        // Becomes null when the stack deletes the page, which happens some time after leave, not
        // inside it. That delay is why the second leave below still has a live page to call.
        QPointer<StackPage> gone(page);
        page->leave(QVariant(14));
        page->leave(QVariant(15)); // once
        QTRY_VERIFY(out->done);
        QCOMPARE(out->result, std::optional<QVariant>(QVariant(14)));
        QVERIFY(stack->base()->isVisible());
        QTRY_VERIFY(gone.isNull());

        // Without a result, dropped, destroyed: none each time.
        auto* a = new StackPage;
        // Leaving without an argument gives an empty optional, not an optional holding an invalid
        // QVariant.
        auto first = push(stack, a);
        a->leave();
        QTRY_VERIFY(first->done);
        QVERIFY(!first->result);
        auto* b = new StackPage;
        auto* c = new StackPage;
        auto second = push(stack, b);
        auto third = push(stack, c);
        QCOMPARE(stack->depth(), 2);
        // One call ends both waiting pushes, the covered page b as well as the top page c, and
        // takes the depth from 2 to 0.
        stack->popAll();
        QTRY_VERIFY(second->done && third->done);
        QVERIFY(!second->result && !third->result);
        QCOMPARE(stack->depth(), 0);
        auto* d = new StackPage;
        auto fourth = push(stack, d);
        // Nobody calls leave here: the stack has to notice the destruction itself, resume the push
        // and show the base again.
        delete d;
        QTRY_VERIFY(fourth->done);
        QVERIFY(!fourth->result);
        QCOMPARE(stack->depth(), 0);
        QVERIFY(stack->base()->isVisible());
    }

    void backKeysAndMouseAskTheTopPage() {
        auto* page = new GuardedPage;
        // A child of the page, so the events sent to it show that back keys and the back button
        // work from inside the content, not just on the page itself.
        auto* field = new QLabel(QStringLiteral("inside"), page);
        field->setFocusPolicy(Qt::StrongFocus);
        auto out = push(stack, page);
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(page->asked, 1);
        QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(page->asked, 2);
        QTest::keyClick(field, Qt::Key_Left); // a plain arrow is the widget's own
        QCOMPARE(page->asked, 2);
        QTest::mouseClick(field, Qt::BackButton);
        QCOMPARE(page->asked, 3);
        // Three requests have been made, yet the push is still open: asking does not remove the
        // page.
        QVERIFY(!out->done);
        page->leave();
        QTRY_VERIFY(out->done);
    }

    void thePusherMayGoFirst() {
        auto* tab = new QWidget(stack->base());
        // The stack is found from a widget nested in the base, so a tab can push without being
        // handed the stack.
        QCOMPARE(PageStack::of(tab), stack);
        auto* page = new StackPage;
        auto out = push(PageStack::of(tab), page);
        // The push belongs to the stack and not to the widget that asked for it, so the result
        // must still arrive after the tab is gone.
        delete tab;
        page->leave(QVariant(3.5));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->result, std::optional<QVariant>(QVariant(3.5)));
    }

    void railNavigationDropsPushedPages() {
        // Declared before the shell, so it is destroyed after it; the shell uses the fixture's
        // services. The stack under test is the shell's own, not the one from init.
        AppTestFixture f;
        auto shell = std::make_unique<AppShell>();
        shell->resize(900, 600);
        shell->setPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
        shell->show();
        auto* page = new StackPage;
        auto out = push(shell->pageStack(), page);
        QVERIFY(page->isVisible());
        QTest::mouseClick(shell->navItems().first(), Qt::LeftButton); // the place already shown
        QTRY_VERIFY(out->done);
        QVERIFY(!out->result);
        auto* next = new StackPage;
        auto again = push(shell->pageStack(), next);
        // Here the page is replaced directly, without a click on the rail, and the pushed page
        // must go all the same.
        shell->setPage(new QLabel(QStringLiteral("ota")), QStringLiteral("/ota"));
        QTRY_VERIFY(again->done);
        QVERIFY(!again->result);
        auto* last = new StackPage;
        auto third = push(shell->pageStack(), last);
        // Destroys the stack with a push still open. The outcome is held by the test, so it can be
        // read after the frame is gone.
        shell.reset(); // a logout disposes the frame
        QTRY_VERIFY(third->done);
        QVERIFY(!third->result);
        AppTestFixture::endDeviceScans();
    }

    // A rail entry takes a page that still finishes its work off screen at
    // once; its push resumes with the result it leaves with, and the page
    // shown meanwhile stays.
    void aPageFinishingItsWorkLeavesAfterTheRailEntry() {
        AppTestFixture f;
        auto shell = std::make_unique<AppShell>();
        shell->resize(900, 600);
        shell->setPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
        shell->show();
        PageStack* pages = shell->pageStack();
        auto* finishing = new FinishingPage;
        auto* plain = new StackPage;
        auto first = push(pages, finishing);
        auto second = push(pages, plain);
        QTRY_VERIFY(!shell->navItems().isEmpty());
        QTest::mouseClick(shell->navItems().first(), Qt::LeftButton);
        // The plain page obeys the dismissal, so its finished push also shows that the navigation
        // has reached the stack before the other page is checked.
        QTRY_VERIFY(second->done);
        // The finishing page no longer counts towards the depth, although it is alive and its push
        // is still waiting.
        QCOMPARE(pages->depth(), 0);
        QVERIFY(!finishing->isVisible());
        QVERIFY(pages->base()->isVisible());
        QVERIFY(!first->done);

        auto* next = new StackPage;
        auto third = push(pages, next);
        QPointer<FinishingPage> gone(finishing);
        // Leaves from outside the stack: its own push gets 7 and the page is deleted, but the
        // stack must not take this as the top page leaving, or next would be popped in its place.
        finishing->leave(QVariant(7));
        QTRY_VERIFY(first->done);
        QCOMPARE(first->result, std::optional<QVariant>(QVariant(7)));
        QTRY_VERIFY(gone.isNull());
        QCOMPARE(pages->top(), next);
        QVERIFY(next->isVisible());
        next->leave();
        QTRY_VERIFY(third->done);
        shell.reset();
        AppTestFixture::endDeviceScans();
    }
};

QTEST_MAIN(TestPageStack)
#include "tst_PageStack.moc"
