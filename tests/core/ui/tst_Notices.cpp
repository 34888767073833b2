#include "core/ui/Notices.h"
#include "ui/NoticeTimeScale.h"

#include <QFrame>
#include <QtTest>

namespace {
struct Event {
    QString what;
    QString message;
    int durationMs;
};
} // namespace

class TestNotices : public QObject {
    Q_OBJECT
    NoticeTimeScale _time{0.01};
    QList<Event> events;
    void record(NoticeHost* host) {
        events.clear();
        connect(host, &NoticeHost::shown, this,
                [this](const QString& m, NoticeKind, int d) { events.append({"shown", m, d}); });
        connect(host, &NoticeHost::hidden, this, [this](const QString& m) { events.append({"hidden", m, 0}); });
    }
private slots:
    void toastsQueueOneAfterAnother() {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        record(host);
        showErrorToast(&window, "e1");
        showErrorToast(&window, "e2");
        showErrorToast(&window, "e3");
        QCOMPARE(host->pending(), 2);
        QCOMPARE(host->current()->message, QString("e1"));
        QFrame* w = host->currentWidget();
        QCOMPARE(w->x(), 320);
        QCOMPARE(window.width() - w->geometry().right() - 1, 80);
        QCOMPARE(window.height() - w->geometry().bottom() - 1, 24);
        QTRY_COMPARE(events.size(), 6);
        QStringList seq;
        for (const auto& e : events) seq << e.what + ":" + e.message;
        QCOMPARE(seq, (QStringList{"shown:e1", "hidden:e1", "shown:e2", "hidden:e2", "shown:e3", "hidden:e3"}));
        for (const auto& e : events)
            if (e.what == "shown") QCOMPARE(e.durationMs, 3000);
    }

    void kindsHaveTheirDurations() {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        record(host);
        showWarningToast(&window, "w");
        showInfoToast(&window, "i");
        showSuccessToast(&window, "s");
        QTRY_COMPARE(events.size(), 6);
        QCOMPARE(events[0].durationMs, 2000);
        QCOMPARE(events[2].durationMs, 2000);
        QCOMPARE(events[4].durationMs, 2000);
    }

    void pageErrorCutsTheVisibleNoticeShort() {
        NoticeTimeScale realTime{1.0}; // the toast would stay 3 s; the cut must not wait for that
        QWidget window;
        window.resize(1200, 800);
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        record(host);
        showErrorToast(&window, "toast");
        QElapsedTimer t;
        t.start();
        showPageErrorSnackBar(&window, "page failed");
        QTRY_VERIFY_WITH_TIMEOUT(host->current() && host->current()->message == "page failed", 2000);
        QVERIFY(t.elapsed() < 2500);
        QCOMPARE(host->current()->durationMs, 4000);
        QFrame* w = host->currentWidget();
        QCOMPARE(w->x(), 16);
        QCOMPARE(window.width() - w->geometry().right() - 1, 16);
        QCOMPARE(window.height() - w->geometry().bottom() - 1, 16);
        QCOMPARE(events[0].message, QString("toast"));
        QCOMPARE(events[1].what, QString("hidden"));
    }

    void eachWindowHasItsOwnQueue() {
        QWidget a, b;
        a.show();
        b.show();
        QVERIFY(NoticeHost::of(&a) != NoticeHost::of(&b));
        QCOMPARE(NoticeHost::of(&a), NoticeHost::of(&a));
    }
};

QTEST_MAIN(TestNotices)
#include "tst_Notices.moc"
