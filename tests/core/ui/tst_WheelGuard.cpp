#include "core/ui/WheelGuard.h"

#include "ui/HandPress.h"

#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtTest>

// A page taller than its scroll area with value controls on it: the wheel
// over an unfocused control scrolls the page and leaves the value; once the
// control has the focus, the wheel moves it.
class TestWheelGuard : public QObject {
    Q_OBJECT

    struct Page {
        QScrollArea area;
        QWidget* content = new QWidget;
        QSlider* slider = new QSlider(Qt::Horizontal);
        QSpinBox* spin = new QSpinBox;
        QComboBox* combo = new QComboBox;
        Page() {
            auto* column = new QVBoxLayout(content);
            slider->setRange(0, 100);
            slider->setValue(50);
            spin->setRange(0, 100);
            spin->setValue(50);
            combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            combo->setCurrentIndex(1);
            for (QWidget* w : {static_cast<QWidget*>(slider), static_cast<QWidget*>(spin),
                               static_cast<QWidget*>(combo)}) {
                w->setMinimumHeight(40);
                column->addWidget(w);
                wheelguard::ignoreWheelUnlessFocused(w);
            }
            column->addSpacing(2000);
            area.setWidget(content);
            area.setWidgetResizable(true);
            area.resize(300, 300);
            area.show();
        }
        int valueOf(QWidget* w) const {
            if (w == slider) return slider->value();
            if (w == spin) return spin->value();
            return combo->currentIndex();
        }
    };

private slots:
    void wheelScrollsThePageUntilFocused_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("slider") << 0;
        QTest::newRow("spin box") << 1;
        QTest::newRow("combo box") << 2;
    }
    void wheelScrollsThePageUntilFocused() {
        QFETCH(int, which);
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.area));
        QWidget* control = QList<QWidget*>{page.slider, page.spin, page.combo}.at(which);
        // The window hands its first control the focus when it shows.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        const int before = page.valueOf(control);
        QCOMPARE(page.area.verticalScrollBar()->value(), 0);

        wheelOver(control, 1);
        QCOMPARE(page.valueOf(control), before);
        QVERIFY(page.area.verticalScrollBar()->value() > 0);
        QVERIFY(!control->hasFocus());

        control->setFocus(Qt::MouseFocusReason); // as a click gives it
        QVERIFY(QTest::qWaitFor([&] { return control->hasFocus(); }));
        wheelOver(control, 1);
        QVERIFY(page.valueOf(control) != before);
    }

    // A page switch hides the focused widget and Qt moves the focus on by
    // itself, into a guarded tab bar or slider of the new page: neither the
    // wheel nor the arrow keys act on it then; focus the technician gives
    // it (Tab, a click) hands both over.
    void focusQtMovedThereTakesNoWheelNorArrows_data() {
        QTest::addColumn<bool>("toSlider");
        QTest::newRow("tab bar") << false;
        QTest::newRow("slider") << true;
    }
    void focusQtMovedThereTakesNoWheelNorArrows() {
        QFETCH(bool, toSlider);
        QScrollArea area;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* stack = new QStackedWidget(content);
        auto* first = new QPushButton(QStringLiteral("leave"));
        stack->addWidget(first);
        auto* second = new QWidget;
        auto* col2 = new QVBoxLayout(second);
        auto* bar = new QTabBar(second);
        bar->addTab(QStringLiteral("Active"));
        bar->addTab(QStringLiteral("History"));
        auto* slider = new QSlider(Qt::Horizontal, second);
        slider->setRange(0, 100);
        slider->setValue(50);
        col2->addWidget(bar);
        col2->addWidget(slider);
        stack->addWidget(second);
        column->addWidget(stack);
        column->addSpacing(2000);
        wheelguard::ignoreWheelUnlessFocused(bar);
        wheelguard::ignoreWheelUnlessFocused(slider);
        if (toSlider) bar->setFocusPolicy(Qt::NoFocus); // the slider is the next in the chain
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* scroll = area.verticalScrollBar();
        QWidget* control = toSlider ? static_cast<QWidget*>(slider) : bar;

        first->setFocus(Qt::MouseFocusReason);
        QVERIFY(first->hasFocus());
        stack->setCurrentIndex(1); // the switch a push or a rail entry makes
        QVERIFY2(control->hasFocus(), "Qt did not move the focus there");
        const int index = bar->currentIndex(), value = slider->value();
        wheelOver(control, 1);
        QVERIFY(scroll->value() > 0); // the page scrolled instead
        QTest::keyClick(control, Qt::Key_Right);
        QTest::keyClick(control, Qt::Key_Down);
        QCOMPARE(bar->currentIndex(), index);
        QCOMPARE(slider->value(), value);

        // Focus the technician gives it hands both over: a press on the
        // slider (which has the focus already), Tab onto the tab bar.
        if (toSlider) {
            QTest::mouseClick(slider, Qt::LeftButton);
            slider->setValue(value);
        } else {
            slider->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(slider, Qt::Key_Backtab);
        }
        QVERIFY(control->hasFocus());
        QTest::keyClick(control, Qt::Key_Right);
        if (toSlider) QCOMPARE(slider->value(), value + 1);
        else QCOMPARE(bar->currentIndex(), index + 1);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_WheelGuard.moc"
