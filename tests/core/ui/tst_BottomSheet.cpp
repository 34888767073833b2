/*
 * Tests a sheet that covers a window and shows its content in a panel at the bottom edge.
 * showBottomSheet() opens it at once and gives a task whose result is an optional: the value
 * passed to finish(), or nothing when the sheet is dismissed or loses its opener or window. Steps
 * that must happen while it is open are queued on zero timers and run inside waitFor(), or are
 * made between starting the task and waiting for it. The sheet deletes itself after closing, so
 * the tests keep it in a QPointer.
 */
#include "core/ui/BottomSheet.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The fixed height makes the panel's expected rectangle computable. The widget has no parent until
// the sheet is given it.
QWidget* fixedContent(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

} // namespace

class TestBottomSheet : public QObject {
    Q_OBJECT
private slots:
    void panelSitsAtTheBottomAndFollowsTheWindow_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<QRect>("panel");
        // In a 700 high window, 640 centred in 1000 leaves 180 at the side, and 200 of content
        // puts the top at 500. The tall row is cut to 700 * 9 / 16 = 393, rounded down, so its top
        // is 307.
        QTest::newRow("wide window, centred at most 640") << 1000 << 200 << QRect(180, 500, 640, 200);
        QTest::newRow("narrow window, full width") << 500 << 200 << QRect(0, 500, 500, 200);
        QTest::newRow("tall content, 9/16 of the window") << 1000 << 900 << QRect(180, 307, 640, 393);
    }
    void panelSitsAtTheBottomAndFollowsTheWindow() {
        QFETCH(int, windowWidth);
        QFETCH(int, contentHeight);
        QFETCH(QRect, panel);
        QWidget window;
        window.resize(windowWidth, 700);
        window.show();
        QPointer<BottomSheet> sheet = new BottomSheet(&window, fixedContent(contentHeight));
        auto task = showBottomSheet(sheet);
        // Checked without turning the event loop: opening and the first placement are done by the
        // time showBottomSheet() returns.
        QVERIFY(sheet->isOpen());
        QCOMPARE(sheet->geometry(), window.rect());
        QCOMPARE(sheet->panel()->geometry(), panel);

        window.resize(windowWidth + 100, 800);
        QTRY_COMPARE(sheet->geometry(), window.rect());
        // QRect::bottom() is the last row inside, so 799 is the lower edge of the 800 high window.
        QCOMPARE(sheet->panel()->geometry().bottom(), 799);
        sheet->dismiss();
        QCOMPARE(QCoro::waitFor(std::move(task)), std::nullopt);
    }

    void contentResultAndDismissals() {
        QWidget window;
        window.resize(900, 700);
        window.show();

        // The content closes it with a value; the sheet then deletes itself.
        auto* ok = new QPushButton("OK");
        QPointer<BottomSheet> sheet = new BottomSheet(&window, ok);
        // With the sheet as context, the connection ends when the sheet goes, so the captured
        // pointer is not used after that.
        connect(ok, &QPushButton::clicked, sheet, [s = sheet.data()] { s->finish(42); });
        QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        const auto value = QCoro::waitFor(showBottomSheet(sheet));
        QVERIFY(value.has_value());
        QCOMPARE(value->toInt(), 42);
        // The result arrives before the sheet is gone, so its deletion is waited for.
        QTRY_VERIFY(sheet.isNull());

        // A press on the panel itself keeps it open; one on the dimmed part closes it without a value.
        sheet = new BottomSheet(&window, fixedContent(150));
        bool stillOpenAfterPanelPress = false;
        // Both clicks are aimed at the sheet in its own coordinates. In this 900 by 700 window the
        // panel spans x 130 to 769 from y 550 down, so its centre is inside and (10, 10) is on the
        // dimmed part. The state is noted between them, before the second click closes the sheet.
        QTimer::singleShot(0, sheet, [&, s = sheet.data()] {
            QTest::mouseClick(s, Qt::LeftButton, {}, s->panel()->geometry().center());
            stillOpenAfterPanelPress = s->isOpen();
            QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 10));
        });
        QCOMPARE(QCoro::waitFor(showBottomSheet(sheet)), std::nullopt);
        QVERIFY(stillOpenAfterPanelPress);

        // Esc closes it from inside a field, which got the focus; the focus goes back.
        auto* before = new QLineEdit(&window);
        // A child added to a window that is already shown stays hidden until asked, and a hidden
        // field cannot hold the focus the sheet has to give back.
        before->show();
        before->setFocus();
        auto* field = new QLineEdit;
        sheet = new BottomSheet(&window, field);
        bool fieldHadFocus = false;
        QTimer::singleShot(0, field, [&, field] {
            fieldHadFocus = field->hasFocus();
            QTest::keyClick(field, Qt::Key_Escape);
        });
        QCOMPARE(QCoro::waitFor(showBottomSheet(sheet)), std::nullopt);
        QVERIFY(fieldHadFocus);
        QTRY_VERIFY(before->hasFocus());
    }

    void tabStaysInsideTheSheet() {
        QWidget window;
        window.resize(900, 700);
        auto* below = new QLineEdit(&window);
        window.show();
        // hasFocus() is true only in the active window, so the focus checks below need this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* a = new QLineEdit;
        auto* b = new QLineEdit;
        column->addWidget(a);
        column->addWidget(b);
        QPointer<BottomSheet> sheet = new BottomSheet(&window, content);
        auto task = showBottomSheet(sheet);
        QVERIFY(a->hasFocus());
        QTest::keyClick(a, Qt::Key_Tab);
        QVERIFY(b->hasFocus());
        // From the last field Tab must wrap to the first. The sheet is a child of the window, so
        // the plain focus order could lead on to the field below it.
        QTest::keyClick(b, Qt::Key_Tab);
        QVERIFY(a->hasFocus());
        QVERIFY(!below->hasFocus());
        sheet->dismiss();
        QCOMPARE(QCoro::waitFor(std::move(task)), std::nullopt);
    }

    void closesWhenItsOpenerOrWindowGoes() {
        QWidget window;
        window.resize(900, 700);
        auto* opener = new QWidget(&window);
        window.show();
        QPointer<BottomSheet> sheet = new BottomSheet(opener, fixedContent(100));
        QCOMPARE(sheet->parentWidget(), &window); // over the whole window, not the opener
        // The sheet is the window's child, so deleting the opener does not delete it; it has to
        // notice the loss and close without a value.
        QTimer::singleShot(0, opener, [opener] { delete opener; });
        QCOMPARE(QCoro::waitFor(showBottomSheet(sheet)), std::nullopt);

        auto* other = new QWidget;
        other->resize(600, 400);
        other->show();
        sheet = new BottomSheet(other, fixedContent(100));
        QTimer::singleShot(0, other, [other] { delete other; });
        QCOMPARE(QCoro::waitFor(showBottomSheet(sheet)), std::nullopt);
        // Here the sheet goes as a child of the deleted window, so it is already null when the
        // result arrives and needs no further wait.
        QVERIFY(sheet.isNull());
    }
};

QTEST_MAIN(TestBottomSheet)
#include "tst_BottomSheet.moc"
