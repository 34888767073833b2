#include "core/ui/WheelGuard.h"

#include "ui/HandPress.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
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

        control->setFocus(Qt::OtherFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return control->hasFocus(); }));
        wheelOver(control, 1);
        QVERIFY(page.valueOf(control) != before);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_WheelGuard.moc"
