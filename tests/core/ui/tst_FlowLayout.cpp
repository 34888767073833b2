#include "core/ui/FlowLayout.h"

#include <QVBoxLayout>
#include <QtTest>

// Items of fixed sizes in a flow: where each lands at a given width, and the
// height the layout asks for at that width.
class TestFlowLayout : public QObject {
    Q_OBJECT

    struct Flow {
        QWidget host;
        FlowLayout* layout = nullptr;
        QList<QWidget*> items;
        explicit Flow(const QList<int>& widths) {
            layout = new FlowLayout(&host, 10, 6);
            layout->setContentsMargins(4, 3, 4, 3);
            for (int w : widths) {
                auto* item = new QWidget(&host);
                item->setFixedSize(w, 20);
                layout->addWidget(item);
                items << item;
            }
        }
        // The top-left corner of every item once laid out at width.
        QList<QPoint> placeAt(int width) {
            layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
            QList<QPoint> out;
            for (QWidget* i : items) out << i->geometry().topLeft();
            return out;
        }
    };

private slots:
    void placesAndHeight_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("at");
        QTest::addColumn<int>("height");
        const QList<int> three{50, 50, 50};
        // Margins 4 + 4: three items and two gaps need 178.
        QTest::newRow("one row") << three << 178 << QList<QPoint>{{4, 3}, {64, 3}, {124, 3}} << 26;
        QTest::newRow("one short") << three << 177 << QList<QPoint>{{4, 3}, {64, 3}, {4, 29}} << 52;
        QTest::newRow("one a row") << three << 60 << QList<QPoint>{{4, 3}, {4, 29}, {4, 55}} << 78;
        // An item wider than the row still takes a row of its own.
        QTest::newRow("too wide") << QList<int>{30, 200, 30} << 120 << QList<QPoint>{{4, 3}, {4, 29}, {4, 55}} << 78;
        QTest::newRow("empty") << QList<int>{} << 100 << QList<QPoint>{} << 6;
    }
    void placesAndHeight() {
        QFETCH(QList<int>, widths);
        QFETCH(int, width);
        QFETCH(QList<QPoint>, at);
        QFETCH(int, height);
        Flow f(widths);
        QCOMPARE(f.placeAt(width), at);
        QCOMPARE(f.layout->heightForWidth(width), height);
    }

    void hiddenItemsTakeNoPlace() {
        Flow f({50, 50, 50});
        f.items[1]->hide();
        QCOMPARE(f.placeAt(178)[2], QPoint(64, 3));
    }

    void sizesForTheParent() {
        Flow f({50, 80, 50});
        QVERIFY(f.layout->hasHeightForWidth());
        QCOMPARE(f.layout->sizeHint(), QSize(4 + 50 + 10 + 80 + 10 + 50 + 4, 26));
        QCOMPARE(f.layout->minimumSize(), QSize(4 + 80 + 4, 26));
        // A widget holding the flow in a column grows taller as it narrows.
        QWidget outer;
        auto* col = new QVBoxLayout(&outer);
        col->setContentsMargins(0, 0, 0, 0);
        auto* inner = new FlowLayout(8, 8);
        for (int i = 0; i < 4; ++i) {
            auto* item = new QWidget;
            item->setFixedSize(60, 20);
            inner->addWidget(item);
        }
        col->addLayout(inner);
        QVERIFY(outer.hasHeightForWidth());
        QCOMPARE(outer.heightForWidth(300), 20);
        QCOMPARE(outer.heightForWidth(140), 48);
        QCOMPARE(outer.heightForWidth(60), 104);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_FlowLayout.moc"
