#include "AppTestFixture.h"
#include "InstanceOverride.h"
#include "app/LanguageChoice.h"
#include "app/ui/AppRoot.h"
#include "app/ui/AppShell.h"
#include "app/ui/AppShellState.h"
#include "app/ui/AppView.h"
#include "app/ui/LanguageMenu.h"
#include "cloud/AppUpdateScheduler.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidgetAction>
#include <QtTest>

Q_DECLARE_METATYPE(AppLocale)

// The frame's rail as drawn: where the language menu opens and how its rows
// line up, and the face of the rail's labels.
class TestLanguageMenu : public QObject {
    Q_OBJECT

    ValueOverride<int> _updateCheckDelay{AppUpdateScheduler::updateCheckDelayMs(), 30};
    std::unique_ptr<AppTestFixture> f;
    std::unique_ptr<AppRoot> root;

    AppView* view() { return root->view(); }
    void startFrame(const AppLocale& locale) {
        setStartupSystemDefaultLocale(locale);
        QVERIFY(f->loginSession());
        QCoro::waitFor(authService().restoreSession());
        root = std::make_unique<AppRoot>();
        QSignalSpy done(root.get(), &AppRoot::firstFrameDone);
        root->show();
        QVERIFY(done.wait(5000));
        QVERIFY(view()->shell());
        // No update check here: it would only end in a notice or a dialog.
        view()->shell()->state()->setDialogShown(true);
    }
    // The window with the open menu drawn where it stands on the screen.
    void saveShot(QMenu* menu, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QPixmap shot = view()->grab();
        QPainter p(&shot);
        p.drawPixmap(view()->mapFromGlobal(menu->pos()), menu->grab());
        p.end();
        QVERIFY(shot.save(dir + "/" + name));
    }

private slots:
    // The last frame's automatic update check ends its wait on a later turn
    // of the event loop; the program must not end before that turn.
    void cleanupTestCase() { QTest::qWait(2 * AppUpdateScheduler::updateCheckDelayMs()); }
    void init() {
        f = std::make_unique<AppTestFixture>();
        appVersionService();
    }
    void cleanup() {
        AppTestFixture::endDeviceScans();
        root.reset();
        QTRY_COMPARE(appUpdateService().checksRunning(), 0);
        f.reset();
    }

    void menuAtTheRailsFootOpensInsideTheWindow_data() {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<int>("currentRow");
        QTest::newRow("zh") << AppLocale{"zh", "CN"} << 0;
        QTest::newRow("en") << AppLocale{"en", "US"} << 2;
    }
    void menuAtTheRailsFootOpensInsideTheWindow() {
        QFETCH(AppLocale, locale);
        QFETCH(int, currentRow);
        startFrame(locale);
        auto* button = view()->shell()->findChild<LanguageMenu*>();
        QMenu* menu = button->languageMenu();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        QTest::qWait(50); // pending layouts of the rows

        const QRect window(view()->mapToGlobal(QPoint(0, 0)), view()->size());
        const QRect opened = menu->geometry();
        QVERIFY2(window.contains(opened), qPrintable(QStringLiteral("menu %1,%2 %3x%4 outside window %5,%6 %7x%8")
                                                         .arg(opened.x()).arg(opened.y()).arg(opened.width())
                                                         .arg(opened.height()).arg(window.x()).arg(window.y())
                                                         .arg(window.width()).arg(window.height())));
        QVERIFY(opened.bottom() < button->mapToGlobal(QPoint(0, 0)).y());

        // Flags share one x whether the row is checked or not; the mark stands clear of its flag.
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), languageMenuItems().size());
        int flagX = -1;
        for (int i = 0; i < actions.size(); ++i) {
            QWidget* row = qobject_cast<QWidgetAction*>(actions[i])->defaultWidget();
            auto* flag = row->findChild<QLabel*>("flag");
            auto* check = row->findChild<QLabel*>("check");
            const QRect flagRect(flag->mapTo(menu, QPoint(0, 0)), flag->size());
            const QRect checkRect(check->mapTo(menu, QPoint(0, 0)), check->size());
            if (flagX < 0) flagX = flagRect.x();
            QCOMPARE(flagRect.x(), flagX);
            QVERIFY(checkRect.right() < flagRect.left());
            QCOMPARE(!check->pixmap().isNull(), i == currentRow);
            QVERIFY(!flag->pixmap().isNull());
        }
        saveShot(menu, QStringLiteral("frame_language_menu_%1.png").arg(locale.language));

        // A click on a row closes the menu and switches the language.
        QWidget* german = qobject_cast<QWidgetAction*>(actions[3])->defaultWidget();
        QTest::mouseClick(german, Qt::LeftButton);
        QTRY_VERIFY(!menu->isVisible());
        QTRY_COMPARE(localeProvider().state(), (AppLocale{"de", "DE"}));
        QTRY_VERIFY(button->text().startsWith("Deutsch"));
    }

    // The rail's labels are drawn in the application's face, also after a language change.
    void railLabelsUseTheToolsFace_data() {
        QTest::addColumn<AppLocale>("start");
        QTest::addColumn<QString>("switchTo");
        QTest::newRow("zh") << AppLocale{"zh", "CN"} << QString();
        QTest::newRow("en") << AppLocale{"en", "US"} << QString();
        QTest::newRow("zh then en") << AppLocale{"zh", "CN"} << QString("en");
        QTest::newRow("en then zh_HK") << AppLocale{"en", "US"} << QString("zh_HK");
    }
    void railLabelsUseTheToolsFace() {
        QFETCH(AppLocale, start);
        QFETCH(QString, switchTo);
        startFrame(start);
        auto* menu = view()->shell()->findChild<LanguageMenu*>();
        if (!switchTo.isEmpty()) {
            menu->choose(switchTo);
            QTRY_COMPARE(localeProvider().state(), localeForTag(switchTo));
        }
        // Every widget of the frame, the rail's labels among them, in the application's families.
        const QFont app = QApplication::font();
        QCOMPARE(app.families(), fontFamiliesFor(languageTag(localeProvider().state())));
        const QString face = QFontInfo(app).family();
        QList<QWidget*> widgets = view()->shell()->findChildren<QWidget*>();
        QVERIFY(widgets.contains(menu) && widgets.contains(view()->shell()->navItems()[1]));
        for (QWidget* w : widgets) {
            QVERIFY2(w->font().families() == app.families(), qPrintable(w->metaObject()->className() + (" " + w->objectName())));
            QCOMPARE(QFontInfo(w->font()).family(), face);
        }
    }
};

int main(int argc, char** argv) {
    // A desktop-sized screen larger than the window: the screen's edge alone
    // must not decide where the menu goes.
    QTemporaryDir dir;
    QFile config(dir.filePath("screen.json"));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    config.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1200,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestLanguageMenu test;
    // Inside the running event loop, as the tool runs: Qt hands font changes
    // to the windows only while it runs.
    int rc = 1;
    QTimer::singleShot(0, &app, [&] { rc = QTest::qExec(&test, argc, argv); app.exit(); });
    app.exec();
    return rc;
}

#include "tst_LanguageMenu.moc"
