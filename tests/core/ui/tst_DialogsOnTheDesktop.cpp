// The tool's dialogs on a real X desktop: an Xvfb of the test's own, the
// tool's window at the left and another program (xev) beside it, pressed and
// typed into through the X server (xdotool). With each dialog open the other
// program gets its presses and keys and the dialog stays, with what was typed
// into it; a press beside the card inside the tool closes the dialogs that a
// press beside them may close, and reaches nothing of the tool below either
// way. Skips (exit 77) only where Xvfb is not installed.
#include "UpdateOfferFixture.h"
#include "ui/OpenDialogs.h"
#include "ui/TabTestSetup.h"

#include "app/ui/LoginPage.h"
#include "cloud/ui/AppUpdateDialog.h"
#include "core/GuardedTask.h"
#include "core/ui/AppDialog.h"
#include "settings/wifi/ui/WifiDialogs.h"
#include "vehicle/ui/VehicleAuthDialogs.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
const QPoint kOtherAt(960, 40); // xev's window, beside the tool's
const QSize kOtherSize(300, 200);
} // namespace

class TestDialogsOnTheDesktop : public QObject {
    Q_OBJECT
    std::unique_ptr<UpdateOfferFixture> f;
    std::unique_ptr<QWidget> tool;
    QPushButton* pageButton = nullptr;
    int pageClicks = 0;
    QProcess other;
    QByteArray otherSaw;
    QString otherWindow;
    std::unique_ptr<VehicleAuthDialogs> authDialogs;

    // Runs xdotool while the event loop turns; true when it did its work.
    static bool xdo(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForStarted(5000)) return false;
        const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000);
        if (!ended) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // A press as a hand makes it: down, a pause, up, at a point of the screen.
    static bool pressAt(QPoint at) {
        return xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("mousedown"),
                    QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.15"), QStringLiteral("mouseup"),
                    QStringLiteral("1")});
    }
    int otherSawCount(const char* what) const { return int(otherSaw.count(what)); }
    QPoint besideTheCard(AppDialog* d) const {
        const QPoint at = pageButton->mapToGlobal(pageButton->rect().center());
        return d->frameGeometry().contains(at) ? QPoint() : at;
    }
    static QString grabsFolder() {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + QStringLiteral("/screenshots/desktop");
        QDir().mkpath(dir);
        return dir;
    }
    // The card stands out from the white page around it: its edge is drawn.
    static QString cardEdgeSeen(AppDialog* d, const QString& name) {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        screen.save(grabsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
        const QRect g = d->frameGeometry();
        const QColor page = screen.pixelColor(g.left() - 6, g.center().y());
        const QColor edge = screen.pixelColor(g.left(), g.center().y());
        const QColor inside = screen.pixelColor(g.left() + 6, g.center().y());
        if (page != QColor(Qt::white) || inside != QColor(Qt::white))
            return QStringLiteral("page %1 inside %2").arg(page.name(), inside.name());
        if (qGray(edge.rgb()) > 235) return QStringLiteral("no edge: %1").arg(edge.name());
        // A corner beside the rounding shows the page, not a square card.
        const QColor corner = screen.pixelColor(g.topLeft() + QPoint(1, 1));
        if (corner != QColor(Qt::white)) return QStringLiteral("square corner: %1").arg(corner.name());
        return {};
    }

    struct Case {
        QString dialog;
        bool closesBeside;
        QString field; // typed into before the presses, when named
    };
    // Opens the case's dialog; nullptr when it did not come.
    AppDialog* open(const QString& which) {
        if (which == QLatin1String("wifiPasswordDialog"))
            startGuarded(which, answered(showWifiPasswordDialog(tool.get(), QStringLiteral("Dravenly-Demo"))));
        else if (which == QLatin1String("deviceOfflineDialog"))
            startGuarded(which, authDialogs->showDeviceOfflineDialog());
        else if (which == QLatin1String("environmentSwitchDialog"))
            startGuarded(which, answered(showAppDialog(new EnvironmentSwitchDialog(DealerEnvType::prod, [](DealerEnvType) {},
                                                                                   tool.get()))));
        else if (which == QLatin1String("appUpdateDialog") || which == QLatin1String("appUpdateDialog-downloading")) {
            AppUpdateInfo info = f->offer("bytes");
            if (which.endsWith(QLatin1String("downloading"))) {
                SimReply held;
                held.hold = true;
                f->app->cloud->scriptReply("GET", SimSelfUpdate::installerPath, held);
            }
            auto* d = new AppUpdateDialog(info, tool.get());
            startGuarded(which, answered(showAppDialog(d)));
            if (which.endsWith(QLatin1String("downloading"))) {
                if (!QTest::qWaitForWindowExposed(d)) return nullptr;
                d->findChild<QPushButton*>(QStringLiteral("updateNow"))->click();
                if (d->state().stage() != UpdateStage::downloading) return nullptr;
            }
        } else if (which == QLatin1String("confirmDialog")) {
            auto* cancel = new QPushButton(QStringLiteral("Cancel"));
            auto* ok = new QPushButton(QStringLiteral("Start upgrade"));
            auto* d = new AppDialog(tool.get(), AppDialog::titleText(QStringLiteral("Confirm OTA Upgrade")),
                                    AppDialog::contentText(QStringLiteral("About to flash firmware to device ZUV-1B2:")),
                                    {cancel, ok});
            d->setObjectName(which);
            connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
            startGuarded(which, answered(showAppDialog(d)));
        }
        const QString name = which.section(QLatin1Char('-'), 0, 0);
        return visibleAppDialog(name, 5000);
    }

private slots:
    void initTestCase() {
        f = std::make_unique<UpdateOfferFixture>();
        setUiLanguage(QStringLiteral("en"), QStringLiteral("US"));
        other.setProgram(QStringLiteral("xev"));
        other.setArguments({QStringLiteral("-geometry"),
                            QStringLiteral("%1x%2+%3+%4").arg(kOtherSize.width()).arg(kOtherSize.height()).arg(kOtherAt.x()).arg(kOtherAt.y()),
                            QStringLiteral("-event"), QStringLiteral("button"), QStringLiteral("-event"), QStringLiteral("keyboard")});
        connect(&other, &QProcess::readyReadStandardOutput, this, [this] { otherSaw += other.readAllStandardOutput(); });
        other.start();
        QVERIFY2(other.waitForStarted(5000), "xev does not start");
        QVERIFY2(xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), QStringLiteral("Event Tester")},
                     &otherWindow),
                 "xdotool cannot find xev's window");
        otherWindow = otherWindow.section(QLatin1Char('\n'), 0, 0);

        // The tool's window: a white page with a button where a press beside the card lands.
        tool = std::make_unique<QWidget>();
        tool->setObjectName(QStringLiteral("toolWindow"));
        tool->setStyleSheet(QStringLiteral("#toolWindow { background: white; }"));
        tool->setAttribute(Qt::WA_StyledBackground);
        tool->setGeometry(0, 0, 900, 640);
        pageButton = new QPushButton(QStringLiteral("Page button"), tool.get());
        pageButton->setGeometry(20, 560, 160, 44);
        connect(pageButton, &QPushButton::clicked, this, [this] { ++pageClicks; });
        tool->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool.get()));
        authDialogs = std::make_unique<VehicleAuthDialogs>(tool.get());
    }
    void cleanupTestCase() {
        authDialogs.reset();
        tool.reset();
        QTRY_COMPARE(guardedTasksRunning(), 0);
        other.terminate();
        if (!other.waitForFinished(3000)) other.kill();
        f.reset();
    }

    void otherProgramKeepsPointerAndKeyboard_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("closesBeside");
        QTest::addColumn<QString>("field");
        QTest::newRow("wifi password") << "wifiPasswordDialog" << true << "wifiPasswordField";
        QTest::newRow("device offline") << "deviceOfflineDialog" << true << "";
        QTest::newRow("environment") << "environmentSwitchDialog" << true << "";
        QTest::newRow("update offered") << "appUpdateDialog" << true << "";
        QTest::newRow("update downloading") << "appUpdateDialog-downloading" << false << "";
        QTest::newRow("flash confirmation") << "confirmDialog" << false << "";
    }
    void otherProgramKeepsPointerAndKeyboard() {
        QFETCH(QString, dialog);
        QFETCH(bool, closesBeside);
        QFETCH(QString, field);
        pageClicks = 0;
        QPointer<AppDialog> d = open(dialog);
        QVERIFY2(d, qPrintable(dialog + " did not open"));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == d->windowHandle(); }, 5000));
        QVERIFY2(!d->testAttribute(Qt::WA_NoMouseReplay) && d->windowType() != Qt::Popup, "an X popup");
        QTest::qWait(100);
        const QString edge = cardEdgeSeen(d, dialog);
        QVERIFY2(edge.isEmpty(), qPrintable(edge));

        QLineEdit* typed = field.isEmpty() ? nullptr : d->findChild<QLineEdit*>(field);
        const QString secret = QStringLiteral("demo-wifi-2024");
        if (!field.isEmpty()) {
            QVERIFY(typed);
            QVERIFY(xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), secret}));
            QVERIFY(QTest::qWaitFor([&] { return typed->text() == secret; }, 5000));
        }

        // A press into the other program reaches it; the dialog stays as it was.
        const int pressesBefore = otherSawCount("ButtonPress event");
        QVERIFY(pressAt(kOtherAt + QPoint(kOtherSize.width() / 2, kOtherSize.height() / 2)));
        QVERIFY2(QTest::qWaitFor([&] { return otherSawCount("ButtonPress event") > pressesBefore; }, 3000),
                 "the other program never got the press");
        QTest::qWait(200);
        QVERIFY2(d && d->isVisible(), "the press into the other program closed the dialog");
        if (typed) QCOMPARE(typed->text(), secret);

        // So do its keys, once it has the focus.
        const int keysBefore = otherSawCount("KeyPress event");
        QVERIFY(xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), otherWindow, QStringLiteral("key"), QStringLiteral("y")}));
        QVERIFY2(QTest::qWaitFor([&] { return otherSawCount("KeyPress event") > keysBefore; }, 3000),
                 "the other program never got the key");
        QTest::qWait(100);
        QVERIFY(d && d->isVisible());
        if (typed) QCOMPARE(typed->text(), secret);

        // A press beside the card inside the tool: closes it where allowed,
        // and never presses what lies below.
        const QPoint beside = besideTheCard(d);
        QVERIFY2(!beside.isNull(), "the card covers the page's button");
        QVERIFY(pressAt(beside));
        if (closesBeside) {
            QVERIFY2(QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 3000), "a press beside the card left it open");
        } else {
            QTest::qWait(300);
            QVERIFY2(d && d->isVisible(), "a press beside the card closed a dialog that must stay");
            // The card came back to the front with the keyboard.
            QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == d->windowHandle(); }, 3000));
        }
        QTest::qWait(100);
        QCOMPARE(pageClicks, 0);
        if (d) {
            if (auto* update = qobject_cast<AppUpdateDialog*>(d.data()))
                update->findChild<QPushButton*>(QStringLiteral("updateCancel"))->click();
            d->done(QDialog::Rejected);
        }
        QVERIFY(QTest::qWaitFor([&] { return !d; }, 3000));
        f->app->cloud->releaseHeld();
    }

    // The card over the white page in the nine languages, drawn by the X
    // server: its edge and rounded corners show (grabs in screenshots/desktop).
    void theCardShowsOverAWhitePageInEveryLanguage() {
        for (const AppLocale& locale : supportedLocales()) {
            setUiLanguage(locale.language, locale.country);
            const QString l = languageTag(locale);
            for (const QString& which : {QStringLiteral("wifiPasswordDialog"), QStringLiteral("deviceOfflineDialog")}) {
                QPointer<AppDialog> d = open(which);
                QVERIFY2(d, qPrintable(which + " " + l));
                QVERIFY(QTest::qWaitForWindowExposed(d));
                QTest::qWait(100);
                const QString edge = cardEdgeSeen(d, which + QLatin1Char('-') + l);
                QVERIFY2(edge.isEmpty(), qPrintable(which + " " + l + ": " + edge));
                d->done(QDialog::Rejected);
                QVERIFY(QTest::qWaitFor([&] { return !d; }, 3000));
            }
        }
        setUiLanguage(QStringLiteral("en"), QStringLiteral("US"));
    }
};

// Starts an X server of the test's own on a free display (it names it on a
// pipe), runs the tests on it and stops it.
int main(int argc, char** argv) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("SKIP: Xvfb is not installed\n");
        return 77;
    }
    int named[2];
    if (::pipe(named) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, named[1], 3);
    posix_spawn_file_actions_addclose(&actions, named[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = xvfb.toStdString();
    std::vector<std::string> args{program, "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argvX;
    for (std::string& a : args) argvX.push_back(a.data());
    argvX.push_back(nullptr);
    pid_t server = -1;
    const int spawned = posix_spawn(&server, program.c_str(), &actions, nullptr, argvX.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(named[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    std::string display;
    pollfd wait{named[0], POLLIN, 0};
    while (::poll(&wait, 1, 15000) > 0) {
        char c = 0;
        if (::read(named[0], &c, 1) != 1 || c == '\n') break;
        display += c;
    }
    ::close(named[0]);
    int rc = 1;
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb named no display\n");
    } else {
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication app(argc, argv);
        TestDialogsOnTheDesktop test;
        rc = QTest::qExec(&test, argc, argv);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return rc;
}

#include "tst_DialogsOnTheDesktop.moc"
