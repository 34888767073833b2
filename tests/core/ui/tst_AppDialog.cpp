#include "core/ui/AppDialog.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QtTest>

class TestAppDialog : public QObject {
    Q_OBJECT
private slots:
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
        delete d;
    }

    void twoActionsShareTheRowInHalves() {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        auto* left = new QPushButton("No");
        auto* right = new QPushButton("Yes");
        AppDialog d(&window, nullptr, AppDialog::contentText("Sure?"), {left, right});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(left->property("look").toString(), QString("secondary"));
        QCOMPARE(right->property("look").toString(), QString("primary"));
        QCOMPARE(left->height(), 44);
        QCOMPARE(right->height(), 44);
        QVERIFY(qAbs(left->width() - right->width()) <= 1);
        QCOMPARE(right->x() - (left->x() + left->width()), 12);
        // Without a title the column starts with the content.
        QCOMPARE(d.layout()->itemAt(0)->widget(), d.contentWidget());
    }

    void oneOrThreeActionsAlignRightWithPrimaryLook() {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        auto* a = new QPushButton("A");
        auto* b = new QPushButton("B");
        auto* c = new QPushButton("C");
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
        QCOMPARE(a->x(), row->contentsRect().right() + 1 - (a->width() + b->width() + c->width() + 24));
        QVERIFY(a->x() > 0);
    }

    void emptyActionsHaveNoRow() {
        AppDialog d(nullptr, AppDialog::titleText("T"), AppDialog::contentText("C"), {});
        QVERIFY(d.actionRow() == nullptr);
        QCOMPARE(d.layout()->count(), 2);
    }

    void showAppDialogResumesWithResultOrOnDestruction() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* ok = new QPushButton("OK");
        QPointer<AppDialog> d = new AppDialog(&window, nullptr, AppDialog::contentText("x"), {ok});
        connect(ok, &QPushButton::clicked, d, [&] { d->done(7); });
        QTimer::singleShot(0, ok, [ok] { ok->click(); });
        QCOMPARE(QCoro::waitFor(showAppDialog(d.data())), 7);
        QTRY_VERIFY(d.isNull()); // deletes itself

        auto* parent = new QWidget;
        parent->show();
        QPointer<AppDialog> d2 = new AppDialog(parent, nullptr, AppDialog::contentText("y"), {});
        QTimer::singleShot(0, parent, [parent] { delete parent; });
        QCOMPARE(QCoro::waitFor(showAppDialog(d2.data())), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestAppDialog)
#include "tst_AppDialog.moc"
