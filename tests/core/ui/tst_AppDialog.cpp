/*
 * Tests a dialog card shown over a window: its width and place, how its action buttons share their
 * row, and what it does with the window's input while open. Layout cases own the dialog and read
 * its geometry after show(). Cases that go through showAppDialog() hold it in a QPointer instead,
 * because it deletes itself once finished. They either queue the closing step on a zero timer
 * before waiting, or keep the task, act on the open dialog and wait for the result at the end.
 */
#include "core/ui/AppDialog.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QVBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

class TestAppDialog : public QObject {
    Q_OBJECT
    static int right(QWidget* w) { return w->geometry().right(); }
private slots:
    // The rows fit two fifths of the window's width, held between 300 and 420: 1000 gives 400,
    // 1400 would give 560 and stops at 420, while 600 would give 240 and is raised to 300. At 400
    // the lower bound still holds, so the card then takes three quarters of the window.
    void widthFollowsWindow_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("dialogWidth");
        QTest::newRow("600") << 600 << 300;
        QTest::newRow("1000") << 1000 << 400;
        QTest::newRow("1400") << 1400 << 420;
        QTest::newRow("narrow") << 400 << 300;
    }
    void widthFollowsWindow() {
        QFETCH(int, windowWidth);
        QFETCH(int, dialogWidth);
        QWidget window;
        window.resize(windowWidth, 700);
        window.show();
        auto* d = new AppDialog(&window, AppDialog::titleText("T"), AppDialog::contentText("C"), {});
        d->show();
        QCOMPARE(d->width(), dialogWidth);
        // The window is the dialog's parent. Deleting the dialog first takes it off the parent's
        // child list, so the window's destructor does not delete it again.
        delete d;
    }

    void twoActionsShareTheRowInHalves() {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        auto* left = new QPushButton("No");
        auto* right = new QPushButton("Yes");
        // On the stack the dialog must be declared after its parent window: locals go in reverse
        // order, so it leaves the window before the window deletes its children.
        AppDialog d(&window, nullptr, AppDialog::contentText("Sure?"), {left, right});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(left->property("look").toString(), QString("secondary"));
        QCOMPARE(right->property("look").toString(), QString("primary"));
        QCOMPARE(left->height(), 44);
        QCOMPARE(right->height(), 44);
        // An odd width to share cannot be halved exactly, so one pixel of difference is allowed.
        QVERIFY(qAbs(left->width() - right->width()) <= 1);
        // The gap runs from the first pixel after the left button to the first of the right one,
        // so 12 is the bare spacing between them.
        QCOMPARE(right->x() - (left->x() + left->width()), 12);
        // Without a title the column starts with the content.
        QCOMPARE(d.layout()->itemAt(0)->widget(), d.contentWidget());
    }

    // A text too long for its half takes room from the other action where the
    // row holds both, and is shortened with an ellipsis only past that; the
    // whole text is drawn, or its start and the whole in the tooltip.
    void aLongActionTextTakesTheRoomItNeeds_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fits"); // "halves", "by need" or "shortened"
        QTest::newRow("short, halves") << 1280 << "Start" << "halves";
        QTest::newRow("German, by need") << 1280 << "Herunterladen & speichern" << "by need";
        QTest::newRow("French, by need") << 1280 << "Forcer la rétrogradation" << "by need";
        QTest::newRow("longer than the row, shortened") << 960 << "Herunterladen & speichern und danach sofort flashen"
                                                        << "shortened";
    }
    void aLongActionTextTakesTheRoomItNeeds() {
        QFETCH(int, windowWidth);
        QFETCH(QString, text);
        QFETCH(QString, fits);
        QWidget window;
        window.resize(windowWidth, 700);
        window.show();
        auto* cancel = new QPushButton("Abbrechen");
        // A single & in a button's text marks a shortcut letter and is not drawn, so it is doubled
        // to appear as itself. The leading space belongs to the whole text too, and the tooltip
        // check below expects it back.
        auto* action = new QPushButton(QIcon(QPixmap(18, 18)), QString(" " + text).replace("&", "&&"));
        action->setStyleSheet("QPushButton { padding: 0 16px; font-weight: 600; }");
        AppDialog d(&window, nullptr, AppDialog::contentText("Sure?"), {cancel, action});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The buttons' texts and widths are read only after the event loop has had a moment to
        // finish the layout that showing the dialog started.
        QTest::qWait(20);
        // Undoes what the button's text adds to the row's text, the doubled & and the leading
        // space, so that the two can be compared.
        const auto shown = [](QPushButton* b) { return QString(b->text()).replace("&&", "&").trimmed(); };
        QCOMPARE(shown(cancel), QString("Abbrechen"));
        // Whatever the split, the last button ends at the row's inner right edge; a text that
        // pushed the row wider than its space would fail here.
        QCOMPARE(right(action), d.actionRow()->contentsRect().right());
        if (fits == "halves") QVERIFY(qAbs(cancel->width() - action->width()) <= 1);
        else QVERIFY2(action->width() > cancel->width() + 20, qPrintable(QString::number(action->width())));
        if (fits == "shortened") {
            QVERIFY(shown(action).endsWith(QChar(0x2026)));
            // The ellipsis is one character, so dropping the last one must leave an exact
            // beginning of the text.
            QVERIFY(text.startsWith(shown(action).chopped(1)));
            // The tooltip carries the text with single & signs, since the doubling serves only the
            // button's own drawing.
            QCOMPARE(action->toolTip(), " " + text);
        } else {
            QCOMPARE(shown(action), text);
            QVERIFY(action->toolTip().isEmpty());
        }
        // The caller's new text is the new whole text.
        action->setText("OK");
        QTRY_COMPARE(action->text(), QString("OK"));
        // Delivers the layout requests queued by the new text before the row is resized, so that
        // the fit below starts from the new size hints.
        QCoreApplication::sendPostedEvents();
        // Resizing to the same size would send no resize event, so the row grows by one pixel in
        // height, which leaves the width to share unchanged.
        d.actionRow()->resize(d.actionRow()->size() + QSize(0, 1)); // a new fit
        QTRY_VERIFY(qAbs(cancel->width() - action->width()) <= 1);
        // The fit must not put the earlier long text back: "OK" is short enough for halves and
        // stays as the caller set it.
        QCOMPARE(action->text(), QString("OK"));
    }

    void oneOrThreeActionsAlignRightWithPrimaryLook() {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        auto* a = new QPushButton("A");
        auto* b = new QPushButton("B");
        auto* c = new QPushButton("C");
        // Set before the dialog is built, so that the constructor finds a look already chosen; a
        // and b come without one and end up primary.
        c->setProperty("look", "text");
        AppDialog d(&window, AppDialog::titleText("T"), AppDialog::contentText("C"), {a, b, c});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(a->property("look").toString(), QString("primary"));
        QCOMPARE(b->property("look").toString(), QString("primary"));
        QCOMPARE(c->property("look").toString(), QString("text")); // other kinds keep their look
        QWidget* row = d.actionRow();
        QCOMPARE(c->geometry().right(), row->contentsRect().right());
        QCOMPARE(b->x(), a->x() + a->width() + 12);
        // QRect::right() is the last pixel inside, hence the + 1 to get the edge itself. From
        // there the three widths and two gaps of 12 lead back to where the first button must
        // start.
        QCOMPARE(a->x(), row->contentsRect().right() + 1 - (a->width() + b->width() + c->width() + 24));
        // Room left before the first button shows that three actions keep to the right instead of
        // stretching over the row as two do.
        QVERIFY(a->x() > 0);
    }

    void emptyActionsHaveNoRow() {
        AppDialog d(nullptr, AppDialog::titleText("T"), AppDialog::contentText("C"), {});
        QVERIFY(d.actionRow() == nullptr);
        // Only title and content are in the column; an empty row would count as a third item.
        QCOMPARE(d.layout()->count(), 2);
    }

    void showAppDialogResumesWithResultOrOnDestruction() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* ok = new QPushButton("OK");
        QPointer<AppDialog> d = new AppDialog(&window, nullptr, AppDialog::contentText("x"), {ok});
        connect(ok, &QPushButton::clicked, d, [&] { d->done(7); });
        // The click waits for the event loop, which first turns inside waitFor() below, when the
        // dialog is already shown and its result awaited.
        QTimer::singleShot(0, ok, [ok] { ok->click(); });
        QCOMPARE(QCoro::waitFor(showAppDialog(d.data())), 7);
        QTRY_VERIFY(d.isNull()); // deletes itself

        auto* parent = new QWidget;
        parent->show();
        QPointer<AppDialog> d2 = new AppDialog(parent, nullptr, AppDialog::contentText("y"), {});
        // Deleting the parent takes the dialog with it before done() was called. The waiting
        // coroutine must still resume, with Rejected, or waitFor() would never return.
        QTimer::singleShot(0, parent, [parent] { delete parent; });
        QCOMPARE(QCoro::waitFor(showAppDialog(d2.data())), int(QDialog::Rejected));
    }

    // The dialog holds only the tool's window: a press there (as the window
    // system delivers it, to the window) closes it where allowed, and neither
    // the press nor a key reaches the page below; it is never a popup.
    void pressBesideTheCardClosesOnlyWhereAllowed_data() {
        QTest::addColumn<bool>("closes");
        QTest::newRow("closes beside") << true;
        QTest::newRow("stays") << false;
    }
    void pressBesideTheCardClosesOnlyWhereAllowed() {
        QFETCH(bool, closes);
        QWidget window;
        window.resize(1000, 700);
        auto* below = new QPushButton(QStringLiteral("below"), &window);
        // The centre of this button is about (69, 659). A 400 wide card centred in the 1000 wide
        // window starts near 300, so the press lands beside it, which is asserted before pressing.
        below->setGeometry(10, 640, 120, 40);
        auto* field = new QLineEdit(&window);
        field->setGeometry(10, 10, 200, 30);
        int clicks = 0;
        connect(below, &QPushButton::clicked, this, [&] { ++clicks; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // With the focus here, the field is what keys sent to the window would type into; its
        // empty text below therefore shows that they were held back.
        field->setFocus();
        QPointer<AppDialog> d = new AppDialog(&window, AppDialog::titleText("T"), AppDialog::contentText("C"), {});
        d->setCloseOnOutsideClick(closes);
        QSignalSpy finished(d.data(), &QDialog::finished);
        // The coroutine runs up to its first wait at once, so the dialog is already showing while
        // the test goes on; the result is collected later from the kept task.
        auto shown = showAppDialog(d.data());
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(d->windowType() != Qt::Popup);
        QVERIFY(d->heldWindows().contains(window.windowHandle()));
        // Keys sent to the tool's window reach nothing of it.
        for (Qt::Key k : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) QTest::keyClick(window.windowHandle(), k);
        QCOMPARE(field->text(), QString());
        const QPoint at = below->geometry().center();
        QVERIFY(!d->frameGeometry().contains(window.mapToGlobal(at)));
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        QTest::qWait(50);
        // Where the press closes the dialog, this release arrives after a pause and may find the
        // window free again. It must not complete a click on the button below.
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
        if (closes) {
            QCOMPARE(QCoro::waitFor(std::move(shown)), int(QDialog::Rejected));
            QCOMPARE(finished.count(), 1);
        } else {
            QTest::qWait(50);
            QVERIFY(d && d->isVisible());
            QCOMPARE(finished.count(), 0);
            // The dialog that ignored the press must still finish in the normal way, and with
            // Accepted, so the earlier press left no result behind.
            d->accept();
            QCOMPARE(QCoro::waitFor(std::move(shown)), int(QDialog::Accepted));
        }
        QCOMPARE(clicks, 0);
        // Once it has gone, the window takes its input again.
        QTRY_VERIFY(d.isNull());
        // The same point now does click the button, which proves that the zero counted above came
        // from the dialog holding the input and not from a missed target.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(clicks, 1);
    }

    // Centred over the tool's window and as wide as it allows when that
    // window changes; as tall as its content when the content shrinks.
    void cardFollowsTheWindowAndItsContent() {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        // Without margins the content is exactly as tall as its one child, so shrinking that from
        // 200 to 40 must take 160 off the dialog.
        col->setContentsMargins(0, 0, 0, 0);
        auto* tall = new QWidget(content);
        tall->setFixedHeight(200);
        col->addWidget(tall);
        QPointer<AppDialog> d = new AppDialog(&window, AppDialog::titleText("T"), content, {});
        auto shown = showAppDialog(d.data());
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const int before = d->height();
        QCOMPARE(d->width(), 400);
        tall->setFixedHeight(40);
        QTRY_COMPARE(d->height(), before - 160);
        window.resize(1100, 700);
        QTRY_COMPARE(d->width(), 420);
        const QPoint centre = window.mapToGlobal(window.rect().center());
        // The move may come after the resize, so x is retried until it fits; y belongs to the same
        // move and is checked once. Two pixels allow for rounding and for centres that fall
        // between pixels.
        QTRY_VERIFY(qAbs(d->frameGeometry().center().x() - centre.x()) <= 2);
        QVERIFY(qAbs(d->frameGeometry().center().y() - centre.y()) <= 2);
        d->reject();
        // Lets the task end while the window still exists, since the window is a local that goes
        // at the end of this test.
        QCoro::waitFor(std::move(shown));
    }
};

QTEST_MAIN(TestAppDialog)
#include "tst_AppDialog.moc"
