/*
 * Shows notices in real windows and checks their order, durations, text and place through the
 * window's NoticeHost. A test takes the host, raises a notice through a show function, then reads
 * the host's current widget or the signals that record gathers in events. Times are scaled by
 * NoticeTimeScale: 0.01 for the whole class, while three tests put 20 in its place to keep a
 * notice up. Host and notice must be idle before the next kind is tried, or the test would read a
 * widget left from the one before. The placement tests turn button, tab and row positions into
 * window coordinates, since the notice's geometry is compared with them there.
 */
#include "VehicleLinkFixture.h"
#include "core/ui/Notices.h"
#include "device/DeviceDetailNotifier.h"
#include "device/ui/DeviceScreen.h"
#include "settings/wifi/ui/NetworkConfigPage.h"
#include "settings/wifi/ui/WifiNetworkRow.h"
#include "ui/HandPress.h"
#include "ui/NoticeTimeScale.h"
#include "ui/TabTestSetup.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

namespace {
// One signal from a host, in the order received. A full run of a notice leaves two of these, shown
// and then hidden.
struct Event {
    QString what;
    QString message;
    // The length given by the shown signal, before scaling: an error toast reports 3000 even at
    // scale 0.01. Hidden entries hold 0.
    int durationMs;
};

// The tool's window as a notice sees it: the navigation rail at the left,
// 220 wide, and row to put the page beside it.
struct RailedWindow {
    // Declared first because row and rail are built on its address, and so destroyed last. Both
    // are its children, so it deletes them.
    QWidget window;
    QHBoxLayout* row = new QHBoxLayout(&window);
    QWidget* rail = new QWidget(&window);

    explicit RailedWindow(QSize size) {
        window.resize(size);
        // Without margins and spacing the rail ends at exactly 220 and the page starts there,
        // which the exact x checks on the page's snack bar count on.
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        rail->setFixedWidth(220);
        row->addWidget(rail);
    }
};
} // namespace

// One object serves every test, so events outlives each of them and record has to empty it.
// Windows are local to their test, and the member time scale makes a 3000 ms toast last about 30
// ms.
class TestNotices : public QObject {
    Q_OBJECT
    NoticeTimeScale _time{0.01};
    QList<Event> events;
    // Call it once for a host and before the first notice: a second call would connect again and
    // double each entry, and a later one would miss the first shown.
    void record(NoticeHost* host) {
        events.clear();
        connect(host, &NoticeHost::shown, this,
                [this](const QString& m, NoticeKind, int d) { events.append({"shown", m, d}); });
        connect(host, &NoticeHost::hidden, this, [this](const QString& m) { events.append({"hidden", m, 0}); });
    }
    // Nothing shown, closing or waiting.
    static bool idle(NoticeHost* host) { return !host->currentWidget() && !host->current() && host->pending() == 0; }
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
        // The toast on show is not counted as pending: of three, e1 is current and two wait. This
        // is read before the test waits, while e1 is still up.
        QCOMPARE(host->pending(), 2);
        QCOMPARE(host->current()->message, QString("e1"));
        QFrame* w = host->currentWidget();
        QCOMPARE(w->x(), 320);
        // QRect::right() is x + width - 1, so one more is taken off to get the real gap. At 1200
        // wide, 320 on the left and 80 on the right leave a toast 800 wide.
        QCOMPARE(window.width() - w->geometry().right() - 1, 80);
        QCOMPARE(window.height() - w->geometry().bottom() - 1, 24);
        // Three toasts with a shown and a hidden each make six events. The sequence below then
        // proves that no toast appears before the last one has gone.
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
        // Shown and hidden alternate, so the even entries 0, 2 and 4 are the shown ones for w, i
        // and s.
        QCOMPARE(events[0].durationMs, 2000);
        QCOMPARE(events[2].durationMs, 2000);
        QCOMPARE(events[4].durationMs, 2000);
    }

    void pageErrorCutsTheVisibleNoticeShort() {
        // The toast would stay a minute: the snack bar shows while its own timer still runs.
        const double scale = 20.0;
        // Takes over from the member's 0.01 for this test only. The error toast's 3000 ms becomes
        // 60 s, far beyond the five seconds a QTRY check waits by default.
        NoticeTimeScale slow{scale};
        QWidget window;
        window.resize(1200, 800);
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        record(host);
        showErrorToast(&window, "toast");
        QElapsedTimer t;
        t.start();
        showPageErrorSnackBar(&window, "page failed");
        QTRY_VERIFY(host->current() && host->current()->message == "page failed");
        // 3000 * 20 = 60000 ms is when the toast would have ended by itself, so anything below it
        // shows that the page error ended it.
        QVERIFY(t.elapsed() < 3000 * scale);
        QCOMPARE(host->current()->durationMs, 4000);
        QFrame* w = host->currentWidget();
        QCOMPARE(w->x(), 16);
        QCOMPARE(window.width() - w->geometry().right() - 1, 16);
        QCOMPARE(window.height() - w->geometry().bottom() - 1, 16);
        // By now the toast has given entries 0 and 1, shown and hidden, so it was closed before
        // the snack bar came up rather than left beneath it.
        QCOMPARE(events[0].message, QString("toast"));
        QCOMPARE(events[1].what, QString("hidden"));
    }

    // Outside text with tags (an SSID, a vehicle's or the cloud's message) shows as written.
    void everyKindShowsItsTextAsText() {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        // The %1 must come through unchanged too, which catches text that is used as a pattern for
        // arg() on its way to the label.
        const QString tagged = QStringLiteral("%1<b>Cafe</b> <a href=\"x\">link</a>");
        const QList<std::function<void()>> kinds{
            [&] { showErrorToast(&window, tagged); },       [&] { showWarningToast(&window, tagged); },
            [&] { showInfoToast(&window, tagged); },        [&] { showSuccessToast(&window, tagged); },
            [&] { showPageErrorSnackBar(&window, tagged); }, [&] { showPlainNotice(&window, tagged, 400, 1000); },
        };
        for (const auto& show : kinds) {
            show();
            QVERIFY(host->currentWidget());
            auto* text = host->currentWidget()->findChild<QLabel*>("noticeText");
            QCOMPARE(text->textFormat(), Qt::PlainText);
            QCOMPARE(text->text(), tagged);
            // Toasts queue, so without this wait the next kind might still be pending and
            // currentWidget would belong to this one.
            QTRY_VERIFY(idle(host));
        }
    }

    // A page with its buttons at the foot, a button over the whole width above
    // them, and the navigation rail at the left: no notice lies on a button,
    // and the page's snack bar stays on the page.
    void noNoticeCoversAButton() {
        RailedWindow railed(QSize(1200, 800));
        // Names for the members themselves, not copies: a QWidget cannot be copied, and the page
        // must go into the same window.
        auto& [window, row, rail] = railed;
        auto* railCol = new QVBoxLayout(rail);
        railCol->addStretch(1);
        railCol->addWidget(new QPushButton(QStringLiteral("rail foot"), rail));
        auto* page = new QWidget(&window);
        auto* col = new QVBoxLayout(page);
        col->addStretch(1);
        col->addWidget(new QPushButton(QStringLiteral("wide"), page));
        auto* footer = new QHBoxLayout;
        auto* reset = new QPushButton(QStringLiteral("Reset"), page);
        auto* save = new QPushButton(QStringLiteral("Save"), page);
        for (QPushButton* b : {reset, save}) b->setMinimumHeight(44);
        footer->addWidget(reset);
        footer->addWidget(save);
        col->addLayout(footer);
        // In no layout and hidden before the window shows, it stays hidden over the area 400 to
        // 599 by 300 to 499. A notice may lie there, so buttonsUnder skips it.
        auto* hidden = new QPushButton(QStringLiteral("hidden"), page);
        hidden->setGeometry(400, 300, 200, 200);
        hidden->hide();
        row->addWidget(page, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NoticeHost* host = NoticeHost::of(&window);

        // Lists the visible buttons a notice touches, by their text, so that a failure names them.
        // Button positions are relative to their parents and are mapped to the window first.
        const auto buttonsUnder = [&](const QRect& notice) {
            QStringList under;
            for (QPushButton* b : window.findChildren<QPushButton*>())
                if (b->isVisible() && QRect(b->mapTo(&window, QPoint(0, 0)), b->size()).intersects(notice)) under << b->text();
            return under;
        };
        // The toasts are raised from a button and the others from the page, yet each has to turn
        // up in the window's own host.
        const QList<std::pair<const char*, std::function<void()>>> kinds{
            {"error", [&] { showErrorToast(reset, QStringLiteral("e")); }},
            {"warning", [&] { showWarningToast(save, QStringLiteral("w")); }},
            {"success", [&] { showSuccessToast(save, QStringLiteral("s")); }},
            {"page", [&] { showPageErrorSnackBar(page, QStringLiteral("p")); }},
            {"plain", [&] { showPlainNotice(page, QStringLiteral("n"), 500, 1000); }},
        };
        for (const auto& [kind, show] : kinds) {
            show();
            QVERIFY(host->currentWidget());
            const QRect r = host->currentWidget()->geometry();
            QVERIFY2(buttonsUnder(r).isEmpty(), qPrintable(QString::fromLatin1(kind) + ": " + buttonsUnder(r).join(',')));
            QVERIFY2(r.left() >= rail->width(), kind); // never over the rail
            // Being clear of the buttons is not enough: the notice must end above the whole
            // footer, not fit between or beneath its buttons.
            QVERIFY2(r.bottom() < reset->mapTo(&window, QPoint(0, 0)).y(), kind);
            QTRY_VERIFY(idle(host));
        }
        // The snack bar spans the page, not the window.
        QTRY_VERIFY(idle(host));
        // The page runs from 220 to 1200, so with 16 px on each side the bar starts at 236 and
        // ends 16 short of the window's right edge.
        showPageErrorSnackBar(page, QStringLiteral("p"));
        QCOMPARE(host->currentWidget()->x(), rail->width() + 16);
        QCOMPARE(window.width() - host->currentWidget()->geometry().right() - 1, 16);
    }

    // A page scrolled beneath a shown notice, 20 px at a time, at the
    // smallest window: the notice moves off every pressable element that
    // comes under it, buttons, sliders and the cards, tiles and rows that
    // show the pointing hand, and never over the rail beside the page.
    void noNoticeCoversAPressableElementAfterAScroll() {
        // Up for the whole scroll however slowly the steps run: 40 s.
        NoticeTimeScale longEnough{20.0};
        QWidget window;
        window.resize(960, 600);
        auto* row = new QHBoxLayout(&window);
        // No rail widget here: the left margin keeps its 220 px free, and the check on r.left()
        // below guards that strip.
        row->setContentsMargins(220, 0, 0, 0);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* col = new QVBoxLayout(page);
        col->setSpacing(14);
        for (int i = 0; i < 12; ++i) {
            QWidget* w = nullptr;
            // Twelve items give three of each sort. The labels take no press, so coveredBy leaves
            // them out and a notice has somewhere to go.
            switch (i % 4) {
            case 0: w = new QPushButton(QStringLiteral("Factory Reset %1").arg(i), page); break;
            case 1: w = new QSlider(Qt::Horizontal, page); break;
            case 2: {
                w = new QWidget(page); // a level card, an APN tile or row
                w->setCursor(Qt::PointingHandCursor);
                break;
            }
            default: w = new QLabel(QStringLiteral("text %1").arg(i), page); break; // may be covered
            }
            w->setObjectName(QStringLiteral("item%1").arg(i));
            w->setFixedHeight(i % 4 == 2 ? 90 : 44);
            col->addWidget(w);
        }
        // The layout is already set and filled, as QScrollArea needs it to be. The area takes
        // ownership of the page, which was made without a parent.
        scroll->setWidget(page);
        row->addWidget(scroll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar* bar = scroll->verticalScrollBar();
        // Nine items of 44, three of 90 and eleven gaps of 14 make 820 px before the page's
        // margins. In a view of at most 600 that leaves over 200 to scroll.
        QVERIFY(bar->maximum() > 200);

        NoticeHost* host = NoticeHost::of(&window);
        showWarningToast(page, QStringLiteral("sent"));
        QVERIFY(host->currentWidget());
        const auto coveredBy = [&](const QRect& notice) {
            QStringList under;
            for (QWidget* w : page->findChildren<QWidget*>(QRegularExpression("^item"))) {
                if (qobject_cast<QLabel*>(w)) continue;
                // visibleRegion is clipped to the viewport, so an item scrolled out gives an empty
                // rectangle and a half-scrolled one counts only with the part that shows.
                const QRect seen = w->visibleRegion().boundingRect().translated(w->mapTo(&window, QPoint(0, 0)));
                if (!seen.isEmpty() && seen.intersects(notice)) under << w->objectName();
            }
            return under;
        };
        for (int value = 0; value <= bar->maximum(); value += 20) {
            bar->setValue(value);
            QVERIFY(host->currentWidget());
            // The notice may move a little after the scroll, so each position gets up to 500 ms to
            // come clear. The widget is read anew each time round.
            const bool clear = QTest::qWaitFor(
                [&] { return host->currentWidget() && coveredBy(host->currentWidget()->geometry()).isEmpty(); }, 500);
            QVERIFY(host->currentWidget());
            const QRect r = host->currentWidget()->geometry();
            QVERIFY2(clear, qPrintable(QStringLiteral("at %1: ").arg(value) + coveredBy(r).join(',')));
            QVERIFY(r.left() >= 220);
            QVERIFY(window.rect().contains(r));
            // Still the same notice, moved: it has neither run out nor been replaced during the
            // scroll.
            QCOMPARE(host->current()->message, QString("sent"));
        }
        // Left alone it would stay up for 40 s, longer than the idle check waits.
        host->dismissCurrent();
        QTRY_VERIFY(idle(host));
    }

    // A header and a tab bar above a page of rows: no free band is left
    // below the tabs, so the notice keeps its foot on the rows rather than
    // lying on the tab labels or climbing over them onto the header.
    void noFreeBandBelowTheTabsKeepsTheFoot() {
        QWidget window;
        window.resize(960, 640);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(220, 0, 0, 0);
        col->setSpacing(4);
        auto* header = new QLabel(QStringLiteral("Device: ZUV-1B2"), &window);
        header->setFixedHeight(120);
        col->addWidget(header);
        auto* bar = new QTabBar(&window);
        bar->addTab(QStringLiteral("Details"));
        bar->addTab(QStringLiteral("Network Settings"));
        col->addWidget(bar);
        // Header, rows and the 13 gaps of 4 px need 120 + 480 + 52 = 652 before the tab bar, more
        // than 640. The layout therefore makes the window taller, and the foot is measured from
        // its real height.
        for (int i = 0; i < 12; ++i) {
            auto* rowButton = new QPushButton(QStringLiteral("Network %1").arg(i), &window);
            rowButton->setFixedHeight(40);
            col->addWidget(rowButton);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NoticeHost* host = NoticeHost::of(&window);
        showWarningToast(&window, QStringLiteral("sent"));
        QVERIFY(host->currentWidget());
        const QRect r = host->currentWidget()->geometry();
        QVERIFY(!r.intersects(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size())));
        // The same 24 px as for a toast in an empty window, though here it lies on rows.
        QCOMPARE(window.height() - r.bottom() - 1, 24); // its foot
        host->dismissCurrent();
        QTRY_VERIFY(idle(host));
    }

    // The device screen in the tool's smallest window beside the rail, its
    // Wi-Fi tab full of rows, the vehicle pushing its status every second, a
    // notice up while the list scrolls in wheel steps: it never lies on the
    // tab labels nor climbs over them (or the header, or the rail).
    void noNoticeOverTheTabsWhileTheWifiListScrolls() {
        NoticeTimeScale longEnough{20.0};
        // Built before the window and so destroyed after it: the screen is gone before the
        // simulated vehicle it talks to.
        VehicleLinkFixture rig;
        setUiLanguage(QStringLiteral("en"), QStringLiteral("US"));
        SimVehicleSpec v = rig.vehicle();
        v.notifyIntervalMs = 1000;
        rig.sim->plug(v);
        rig.sim->settings(kDemoSerial)->preset("wifi", Json{{"scan_delay_ms", 50}});
        // Hands the identity read while connecting to the current device provider, before the
        // device screen is built.
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        QCOMPARE(connectionProvider().state(), DeviceTcpState::connected);

        RailedWindow railed(QSize(960, 640));
        auto& [window, row, rail] = railed;
        rail->setProperty(kNavigationProperty, true);
        auto* screen = new DeviceScreen(kDemoSerial, &window);
        row->addWidget(screen, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        screen->tabs()->setCurrentIndex(1);
        auto* page = qobject_cast<NetworkConfigPage*>(screen->page(1));
        QVERIFY(page);
        // Both are needed: rows may be there while a scan still runs, and its results could change
        // the list under the test.
        QVERIFY(QTest::qWaitFor([&] { return page->findChildren<WifiNetworkRow*>().size() >= 10 && !page->state().isScanning(); }, 8000));
        QAbstractScrollArea* list = nullptr;
        // Scroll ranges are known only after layout, so the search repeats for up to 3 s. It takes
        // a visible area with something to scroll, since the wheel would do nothing elsewhere.
        QVERIFY2(QTest::qWaitFor([&] {
            for (auto* a : page->findChildren<QAbstractScrollArea*>())
                if (a->isVisible() && a->verticalScrollBar()->maximum() > 0) list = a;
            return list != nullptr;
        }, 3000), "the list does not scroll at 960x640");
        QTabBar* tabs = screen->tabs()->tabBar();
        // Taken once, as the tab bar sits outside the scrolled list and keeps its place.
        const QRect tabsAt(tabs->mapTo(&window, QPoint(0, 0)), tabs->size());

        NoticeHost* host = NoticeHost::of(page);
        showWarningToast(page, QStringLiteral("sent"));
        QVERIFY(host->currentWidget());
        // Sixteen steps of 120 ms last at least 1.9 s, so the scroll runs on past the one-second
        // interval of the status pushes.
        for (int step = 0; step < 16; ++step) {
            wheelOver(list->viewport(), 1);
            QTest::qWait(120);
            const QRect r = host->currentWidget()->geometry();
            QVERIFY2(!r.intersects(tabsAt), qPrintable(QStringLiteral("step %1: on the tabs").arg(step)));
            QVERIFY2(r.top() > tabsAt.bottom(), qPrintable(QStringLiteral("step %1: above the tabs").arg(step)));
            QVERIFY(r.left() >= 220);
            QCOMPARE(host->current()->message, QString("sent"));
        }
        // Proves the wheel moved the list; otherwise every step above would pass over a list
        // standing still.
        QVERIFY(list->verticalScrollBar()->value() > 0);
        host->dismissCurrent();
        QTRY_VERIFY(idle(host));
    }

    void eachWindowHasItsOwnQueue() {
        QWidget a, b;
        a.show();
        b.show();
        QVERIFY(NoticeHost::of(&a) != NoticeHost::of(&b));
        // The same window must give the same host again, since the tests connect to it first and
        // raise notices through the window afterwards.
        QCOMPARE(NoticeHost::of(&a), NoticeHost::of(&a));
    }
};

// Makes the application object that widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestNotices)
#include "tst_Notices.moc"
