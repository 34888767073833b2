/*
 * Drives a real LoginPage against the fixture's simulated cloud and a hand-set clock. Each test
 * fills the fields, clicks or submits, then compares what the page shows with the requests the
 * simulated cloud recorded. Replies arrive through the event loop, so checks on them wait with the
 * QTRY macros, while validation and tap counting are checked at once. Time stands still unless
 * tapAt moves it, which makes the tap limits exact.
 */
#include "AppTestFixture.h"
#include "BuildConfig.h"
#include "app/Router.h"
#include "app/ui/LoginPage.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "core/Locale.h"
#include "core/Translator.h"
#include "TranslationKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

class TestLoginPage : public QObject {
    Q_OBJECT
    std::unique_ptr<AppTestFixture> f;
    // Held here as well as by Clock, so that tapAt can move the time the page reads.
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<LoginPage> page;

    // Puts each code inside longer text, so the switch has to find it within the field rather than
    // match the whole content.
    void fillCodes() {
        page->emailField()->setText(QString("x") + buildconfig::envSwitchEmailCode + "@dealer.test");
        page->passwordField()->setText(QString("pw") + buildconfig::envSwitchPasswordCode);
    }
    // Taps the icon at the given offsets (ms from the first tap); the number of dialogs opened.
    // A fresh call starts 10 s after the last tap; otherwise offsets count from the previous call's base.
    Clock::TimePoint base;
    // Because base outlives the call, a follow-up with fresh = false continues the same series:
    // its offset 3200 means 3.2 s after the first tap of the earlier call.
    int tapAt(const QList<int>& offsetsMs, bool fresh = true) {
        QSignalSpy opened(page.get(), &LoginPage::environmentDialogOpened);
        // The clock still stands at the last tap, so ten seconds more puts the new series well
        // outside the three-second limit of the old one.
        if (fresh) base = clock->now() + std::chrono::seconds(10);
        for (int ms : offsetsMs) {
            clock->set(base + std::chrono::milliseconds(ms));
            QTest::mouseClick(page->iconWidget(), Qt::LeftButton);
        }
        // Closed only after all taps are made, so one call can count several dialogs and none
        // stays open over the page for the next call.
        for (int i = 0; i < opened.count(); ++i) qobject_cast<QDialog*>(opened[i][0].value<QDialog*>())->reject();
        return int(opened.count());
    }

private slots:
    void init() {
        f = std::make_unique<AppTestFixture>();
        clock = std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::seconds(1700000000)));
        // Installed before the page is built, so that no time the page reads can come from another
        // clock.
        Clock::setInstance(clock);
        page = std::make_unique<LoginPage>();
        page->resize(1000, 700);
        page->show();
    }
    // The reverse of init: the page goes first, while the clock and the services it was built on
    // still exist.
    void cleanup() {
        page.reset();
        Clock::setInstance(nullptr);
        f.reset();
    }

    // An empty expected text means that the field shows no error. In "blanks only" the three
    // spaces count as no email at all, so the row expects the message for a missing address, not
    // the one for a bad format.
    void validators_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << "" << "" << "请输入邮箱" << "请输入密码";
        QTest::newRow("blanks only") << "   " << "x" << "请输入邮箱" << "";
        QTest::newRow("no at") << "dealer.example.com" << "x" << "邮箱格式不正确" << "";
    }
    void validators() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        page->emailField()->setText(email);
        page->passwordField()->setText(password);
        page->submitLogin();
        QCOMPARE(page->emailError(), emailError);
        QCOMPARE(page->passwordError(), passwordError);
        // Every row has at least one error, so the submit has to stop before the network.
        QCOMPARE(f->cloud->requestsTo(SimCloud::loginPath).size(), 0);
    }

    // The part after the colon is a number of minutes. 2 is named in the text, while 0 and the
    // unreadable x fall back to "later"; an unknown key gets the general failure text.
    void errorTexts() {
        const Translator t("zh");
        QCOMPARE(loginErrorText(t, std::nullopt), QString());
        QCOMPARE(loginErrorText(t, QString("loginErrTooManyAttempts:2")), QString("登录失败次数过多，请 2 分钟后再试"));
        QCOMPARE(loginErrorText(t, QString("loginErrTooManyAttempts:0")), QString("登录失败次数过多，请稍后再试"));
        QCOMPARE(loginErrorText(t, QString("loginErrTooManyAttempts:x")), QString("登录失败次数过多，请稍后再试"));
        QCOMPARE(loginErrorText(t, QString("loginErrWrongPassword")), QString("密码错误，请重新输入"));
        QCOMPARE(loginErrorText(t, QString("somethingElse")), QString("登录失败，请重试"));
        // The reasons of a forced logout, in every language.
        for (const QString& lang : {"zh", "zh_HK", "en", "de", "fr", "es", "it", "nl", "pt"}) {
            const Translator tr(lang);
            for (const QString& key : {"loginErrSessionExpired", "loginErrSessionRefreshFailed", "loginErrAccountDisabled"}) {
                QCOMPARE(loginErrorText(tr, key), tr.translate(key));
                // A text equal to its key would mean a missing translation, and one equal to the
                // general text would hide the reason for the logout.
                QVERIFY2(tr.translate(key) != key && tr.translate(key) != tk::loginErrUnknown(tr), qPrintable(lang + " " + key));
            }
        }
    }

    void passwordNeverTakesWhiteSpace() {
        QLineEdit* pw = page->passwordField();
        pw->setFocus();
        QTest::keyClicks(pw, "ab c\td");
        QCOMPARE(pw->text(), QString("abcd"));
        pw->clear();
        // Pasting bypasses the key events tested above, so it is checked separately: blanks at the
        // ends, inside the word and the line break all go, leaving "secret".
        QApplication::clipboard()->setText("  se cret\n ");
        pw->paste();
        QCOMPARE(pw->text(), QString("secret"));
        QVERIFY(page->obscurePassword());
        QCOMPARE(pw->echoMode(), QLineEdit::Password);
        page->toggleObscure();
        QCOMPARE(pw->echoMode(), QLineEdit::Normal);
    }

    void loginSendsTrimmedEmailAndShowsFailures() {
        page->emailField()->setText("  " + f->cloud->account().email + "  ");
        page->passwordField()->setText("wrong-password");
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        // The error is set only once the reply is in; by then the request has been recorded and
        // can be counted below.
        QTRY_VERIFY(!page->loginError().isEmpty());
        const auto reqs = f->cloud->requestsTo(SimCloud::loginPath);
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(json::parse(reqs[0].body)["email"].get<std::string>(), f->cloud->account().email.toStdString());
        QCOMPARE(page->emailField()->text(), "  " + f->cloud->account().email + "  "); // fields keep their contents
        QVERIFY(page->loginButton()->isEnabled());
    }

    void secondSubmitWhileLoggingInIsIgnored() {
        SimReply slow = SimReply::json("{\"detail\":\"wrong_password\"}", 401);
        // Keeps the first login open long enough for the further key presses to fall into it.
        slow.delayMs = 300;
        f->cloud->scriptReply("POST", SimCloud::loginPath, slow);
        page->emailField()->setText(f->cloud->account().email);
        page->passwordField()->setText("whatever");
        QTest::keyClick(page->passwordField(), Qt::Key_Return);
        QTRY_VERIFY(!page->loginButton()->isEnabled()); // loading
        // Both fields submit on Return or Enter, so both are tried while the first request is
        // still waiting.
        QTest::keyClick(page->passwordField(), Qt::Key_Return);
        QTest::keyClick(page->emailField(), Qt::Key_Enter);
        // An enabled button marks the end of the first login; counting earlier could miss a second
        // request.
        QTRY_VERIFY(page->loginButton()->isEnabled());
        QCOMPARE(f->cloud->requestsTo(SimCloud::loginPath).size(), 1);
    }

    void hiddenSwitchNeedsTenTapsWithinThreeSeconds() {
        fillCodes();
        QList<int> ten;
        for (int i = 0; i < 10; ++i) ten << i * 300; // the tenth at 2.7 s
        QCOMPARE(tapAt(ten), 1);
        // Nine taps in 0.8 s are quick enough but one short.
        QCOMPARE(tapAt({0, 100, 200, 300, 400, 500, 600, 700, 800}), 0);
        // A tenth tap 3.1 s after the first restarts the series at 1.
        QCOMPARE(tapAt({0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 3100}), 0);
        // These nine continue from the same base. With the tap at 3.1 s, which became the first of
        // a new series, they make ten within 0.9 s, so the dialog opens at 4.0 s.
        QCOMPARE(tapAt({3200, 3300, 3400, 3500, 3600, 3700, 3800, 3900, 4000}, false), 1);
    }

    void tapWithoutCodesResetsTheSeries() {
        fillCodes();
        QCOMPARE(tapAt({0, 10, 20, 30, 40}), 0);
        const QString pw = page->passwordField()->text();
        page->passwordField()->setText("plain");
        // This tap must throw away the five before it. If it were merely ignored, the next five
        // would make ten and open the dialog at 100 ms.
        QCOMPARE(tapAt({50}, false), 0);
        page->passwordField()->setText(pw);
        QCOMPARE(tapAt({60, 70, 80, 90, 100}, false), 0); // only five since the reset
        QCOMPARE(tapAt({110, 120, 130, 140, 150}, false), 1);
    }

    void grayEnvironmentIsUsedAndStored() {
        // Only the gray host answers: the login can succeed only through it.
        AuthServiceConfig config = AuthServiceConfig::allHosts("http://127.0.0.1:1");
        config.dealerHostGray = f->cloud->baseUrl();
        authService().setConfig(config);
        QCOMPARE(page->selectedEnv(), DealerEnvType::prod);
        QVERIFY(!page->banner());

        QSignalSpy opened(page.get(), &LoginPage::environmentDialogOpened);
        page->openEnvironmentDialog();
        QCOMPARE(opened.count(), 1);
        auto* dialog = qobject_cast<EnvironmentSwitchDialog*>(opened[0][0].value<QDialog*>());
        QVERIFY(dialog);
        // Confirming is possible only while the chosen environment differs from the one in use,
        // which is prod here.
        QVERIFY(!dialog->confirmButton()->isEnabled());
        dialog->radio(DealerEnvType::gray)->click();
        QVERIFY(dialog->confirmButton()->isEnabled());
        dialog->radio(DealerEnvType::prod)->click();
        QVERIFY(!dialog->confirmButton()->isEnabled()); // back to where it started
        dialog->radio(DealerEnvType::gray)->click();
        dialog->confirmButton()->click();
        QCOMPARE(page->selectedEnv(), DealerEnvType::gray);
        QTRY_VERIFY(page->banner());
        QCOMPARE(page->banner()->text(), QString("GRAY ENVIRONMENT"));

        page->emailField()->setText(f->cloud->account().email);
        page->passwordField()->setText(f->cloud->account().password);
        page->submitLogin();
        QTRY_COMPARE(authProvider().state().status, AuthStatus::loggedIn);
        // The choice is stored under this key as the integer 1 for gray.
        QCOMPARE(f->prefs->getInt("auth_dealer_env"), std::optional<qint64>(1));
        QCOMPARE(routerProvider().location(), QString("/"));
    }
};

QTEST_MAIN(TestLoginPage)
#include "tst_LoginPage.moc"
