// The window's notice of what a run does without (the event queue kept in
// memory, no log file): above the login page, naming the folders, whole in
// every language, and retranslated in place.
#include "AppTestFixture.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppView.h"
#include "app/ui/LoginPage.h"
#include "core/Locale.h"
#include "core/StartupNotices.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

class TestStartupNotice : public QObject {
    Q_OBJECT

    std::unique_ptr<AppTestFixture> f;

private slots:
    void init() { f = std::make_unique<AppTestFixture>(); }
    void cleanup() {
        startupNotices().clear();
        AppTestFixture::endDeviceScans();
        f.reset();
    }

    void noNoticeOnAnOrdinaryStart() {
        AppRoot root;
        QSignalSpy done(&root, &AppRoot::firstFrameDone);
        root.show();
        QVERIFY(done.wait(5000));
        QVERIFY(root.view()->startupNotice()->isHidden());
    }

    void namesTheFoldersAboveTheLoginPageInEveryLanguage() {
        const QString documents = QStringLiteral("/home/tech/Documents-") + QString::number(QCoreApplication::applicationPid());
        const QString logs = QStringLiteral("/home/tech/.local/share/Dravenly/dealer_app_logs");
        startupNotices() = {{StartupNotice::Kind::queueInMemory, documents}, {StartupNotice::Kind::logFileOff, logs}};
        AppRoot root;
        QSignalSpy done(&root, &AppRoot::firstFrameDone);
        root.show();
        QVERIFY(done.wait(5000));
        AppView* view = root.view();
        QVERIFY(qobject_cast<LoginPage*>(view->currentPage()));
        QLabel* notice = view->startupNotice();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        for (const AppLocale& locale : supportedLocales()) {
            QCoro::waitFor(localeProvider().setLocale(locale));
            QCOMPARE(view->startupNotice(), notice); // the same label, retranslated
            const QString text = notice->text();
            QVERIFY2(text.contains(documents) && text.contains(logs), qPrintable(text));
            QVERIFY2(!text.contains('{'), qPrintable(text));
            QCOMPARE(notice->textFormat(), Qt::PlainText);
            QVERIFY(notice->isVisible());
            // Whole: within the window, as tall as its wrapped text needs, above the page.
            QTRY_VERIFY(notice->height() >= notice->heightForWidth(notice->width()));
            QVERIFY(notice->geometry().right() <= view->width());
            QVERIFY(view->currentPage()->mapTo(view, QPoint(0, 0)).y() >= notice->geometry().bottom());
        }
    }
};

QTEST_MAIN(TestStartupNotice)
#include "tst_StartupNotice.moc"
