// The issue report tab on screen against the simulated vehicle and cloud: the
// form's controls and rules, the wheel sheets, the dialogs, and screenshots
// of all of them in Chinese and English.
#include "ui/HandPress.h"
#include "../LogReportRig.h"
#include "ui/TabTestSetup.h"
#include "SimFaultReports.h"
#include "WaitCheck.h"
#include "ui/NoticeTimeScale.h"
#include "ui/OpenDialogs.h"

#include "InstanceOverride.h"
#include "core/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/BottomSheet.h"
#include "diagnostics/LogReportCloud.h"
#include "diagnostics/PcLogUploadService.h"
#include "diagnostics/ui/FaultTimeSheet.h"
#include "diagnostics/ui/FaultTimeWheel.h"
#include "diagnostics/ui/LogReportPage.h"
#include "diagnostics/ui/LogReportSection.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

using Report = SimFaultReports::ReportAnswer;

// Drives the page that reports a vehicle fault through real mouse, key and wheel events and
// compares the widgets with the page's state object. Before each test a fresh simulated vehicle
// and cloud is linked and logged in. A test then pushes a status where it needs one, opens the
// page in a bare window and acts on it. The static-looking helpers share the fixture, the window
// and the page pointer, so they work only between init() and cleanup(). Dialogs and wheel sheets
// appear asynchronously, which is why most steps wait on a condition instead of checking at once.
class TestLogReportPage : public QObject {
    Q_OBJECT
    std::unique_ptr<VehicleLinkFixture> r;
    std::unique_ptr<logfixture::LogFolder> logs;
    // Owns the page through Qt parenthood, so the raw page pointer below dangles once the window
    // is reset and must be set anew by the next test.
    std::unique_ptr<QWidget> window;
    LogReportPage* page = nullptr;

    // Pushes the default status with the given version and returns once DealerClient holds it, so
    // that whatever the page reads afterwards is this status. A QVERIFY that fails in a helper
    // leaves only the helper: the test is marked failed but the caller runs on.
    void status(const char* tcpVersion) {
        Json s = SimVehicle::defaultStatus();
        s["tcp_version"] = tcpVersion;
        r->sim->pushStatus(kDemoSerial, s);
        QVERIFY(QTest::qWaitFor([&] {
            const auto& st = DealerClient::instance().latestStatus();
            return st && st->tcpVersion == QString::fromLatin1(tcpVersion);
        }, 3000));
    }
    // The zero margins give the page the full window size, so a later resize of the window sets
    // the width and height the form has to fit.
    void openPage() {
        window = std::make_unique<QWidget>();
        window->resize(900, 820);
        auto* col = new QVBoxLayout(window.get());
        col->setContentsMargins(0, 0, 0, 0);
        page = new LogReportPage(kDemoSerial, window.get());
        col->addWidget(page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The short wait lets pending layout and painting happen before the grab. Only the given
    // widget and its children are rendered: a dialog is passed by itself, while a sheet is caught
    // by shooting the window it lies in.
    void shoot(QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QTest::qWait(60);
        QVERIFY(w->grab().save(dir + "/logreport-" + name + ".png"));
    }
    // Press and release follow each other without a pause; tap() is the version with a pause, for
    // tests where other events should come in between.
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Looks the sheet up by object name among the window's children, and waits because it may not
    // be visible yet when the click returns. Callers that open several sheets in a row should see
    // the old one gone first, or this may find it again.
    BottomSheet* openSheet() {
        BottomSheet* found = nullptr;
        CHECK_WAITED(QTest::qWaitFor([&] {
            found = window->findChild<BottomSheet*>(QStringLiteral("bottomSheet"));
            return found && found->isVisible();
        }, 3000));
        return found;
    }
    // Texts of the labels with this object name, leaving out those hidden inside w. Visibility is
    // taken relative to w, so the result does not depend on w itself being on screen. The order is
    // that of the child search, and the callers compare it as the display order.
    QStringList labels(QWidget* w, const QString& name) const {
        QStringList out;
        for (QLabel* l : w->findChildren<QLabel*>(name))
            if (l->isVisibleTo(w)) out << l->text();
        return out;
    }
    // Accepts a null dialog, in which case it just waits until no dialog is visible. Without the
    // wait the next lookup could meet the dialog that is closing.
    void closeDialog(AppDialog* d) {
        if (d) d->accept();
        CHECK_WAITED(QTest::qWaitFor([] { return !anyAppDialogVisible(); }, 2000));
    }

    // The demo vehicle's pushes, every second, as a real one sends them.
    void pushEverySecond(QTimer& timer) {
        // The timer belongs to the test function, not to the object: it is destroyed when the test
        // returns, before cleanup() resets the fixture that the lambda reaches through r.
        timer.setInterval(1000);
        connect(&timer, &QTimer::timeout, this, [this] {
            Json s = SimVehicle::defaultStatus();
            s["tcp_version"] = "1.0.3";
            r->sim->pushStatus(kDemoSerial, s);
        });
        timer.start();
    }
    // A press and a release as two events with a pause between, as a hand does.
    static void tap(QWidget* w, QPoint at = {}) { pressLikeAHand(w, 120, at); }
    // Text in which neighbouring characters differ, so a lost or shifted piece shows up in a
    // comparison: digits(12) gives "012345678901". A run of one letter would hide such a shift.
    QString digits(int n) const {
        QString out;
        for (int i = 0; i < n; ++i) out += QChar(u'0' + i % 10);
        return out;
    }

private slots:
    // The palette belongs to the application and not to a window, so setting it once covers every
    // test.
    void initTestCase() { qApp->setPalette(buildAppTheme().palette); }
    // The language is set back to English each time because some tests leave another one behind.
    // The vehicle link is set up before the login, and Qt Test skips the test function if one of
    // these checks fails.
    void init() {
        r = std::make_unique<VehicleLinkFixture>();
        logs = std::make_unique<logfixture::LogFolder>();
        setUiLanguage("en", "US");
        QVERIFY(logreportrig::linkQuietDemo(*r));
        QVERIFY(r->login());
        logreportrig::uploadFrom(*logs);
    }
    // The order matters: uploads are waited for while everything they use still exists, then the
    // page goes before the fixture it talks to, and the log folder goes last.
    void cleanup() {
        QVERIFY(logreportrig::uploadsDone());
        window.reset();
        r.reset();
        logs.reset();
    }

    // Walks one form through its rules in sequence. Later checks build on earlier steps: the 24
    // hours and the 400 characters set here are what must survive the language change at the end.
    void formRules() {
        status("1.0.3");
        openPage();
        // The sections are addressed by position throughout these tests: 0 shows the serial
        // number, 2 the description with its counter, and 3 the options that start folded.
        QList<LogReportSection*> s = page->sections();
        QCOMPARE(s[0]->subtitleText(), kDemoSn);
        QVERIFY(!s[3]->content()->isVisibleTo(page));
        click(s[3]->header());
        QVERIFY(s[3]->content()->isVisibleTo(page));
        QVERIFY(page->typeBoxes()[0]->isChecked() && page->typeBoxes()[1]->isChecked());
        QVERIFY(!page->typeBoxes()[2]->isChecked());
        // Unticking box 1 leaves only box 0, and the click on that one is refused. The flags fall
        // from 3, both types, to 1, so box 0 stands for bit 1 and box 1 for bit 2.
        click(page->typeBoxes()[1]);
        click(page->typeBoxes()[0]); // the last type stays ticked
        QVERIFY(page->typeBoxes()[0]->isChecked());
        QCOMPARE(page->state().logTypeFlags(), 1);

        // Moves the slider from code instead of by mouse; the hint has to follow the value
        // whichever way it was changed.
        page->hoursSlider()->setValue(page->hoursSlider()->maximum());
        QCOMPARE(page->hoursHint()->text(), QStringLiteral("Fetch logs from 24 hour(s) before the fault"));

        // Blanks keep the button disabled; a paste stops at 400 units, not inside the emoji.
        QVERIFY(!page->submitButton()->isEnabled());
        // Three spaces are text, but not a description: the button looks at more than whether the
        // field is empty.
        page->descriptionField()->setPlainText(QStringLiteral("   "));
        QVERIFY(!page->submitButton()->isEnabled());
        const QString emoji = QString::fromUtf8("\xF0\x9F\x9A\x97");
        // The emoji takes two UTF-16 units, so 399 + 2 = 401 is one too many. Cutting at 400 would
        // leave half a surrogate pair, so the whole emoji goes and 399 units remain.
        page->descriptionField()->setPlainText(QString(399, QLatin1Char('x')) + emoji);
        QCOMPARE(page->descriptionField()->toPlainText(), QString(399, QLatin1Char('x')));
        QCOMPARE(s[2]->subtitleText(), QStringLiteral("399/400"));
        // Here 398 + 2 = 400 lets the emoji in exactly, and the "yz" after it is cut. The counter
        // counts UTF-16 units, not visible characters, hence 400/400 for 399 of them.
        page->descriptionField()->setPlainText(QString(398, QLatin1Char('x')) + emoji + QStringLiteral("yz"));
        QCOMPARE(page->descriptionField()->toPlainText(), QString(398, QLatin1Char('x')) + emoji);
        QCOMPARE(s[2]->subtitleText(), QStringLiteral("400/400"));
        QVERIFY(page->submitButton()->isEnabled());

        // Advanced: the paths, sorted, with their name fallbacks.
        click(page->typeBoxes()[2]);
        // The path list arrives some time after the third type is ticked, so the boxes must be
        // waited for before anything in the list is read.
        QVERIFY(QTest::qWaitFor([&] { return page->pathBoxes().size() == 3; }, 5000));
        // The perception folder has no name, so its path serves as the title. It stands ahead of
        // Localization although its path sorts after that one, so the expected order agrees with
        // the titles and not with the paths.
        QCOMPARE(labels(page->pathsArea(), "pathTitle"),
                 (QStringList{"/data/log/nav/perception", "Localization", "Planner"}));
        // Two lines for three rows: a row whose title is already the path does not show the path a
        // second time.
        QCOMPARE(labels(page->pathsArea(), "pathLine"), (QStringList{"/data/log/nav/localization", "/data/log/nav/planner"}));
        for (QCheckBox* b : page->pathBoxes()) QVERIFY(b->isChecked());
        click(page->pathBoxes()[1]);
        QVERIFY(!page->pathBoxes()[1]->isChecked());
        QCOMPARE(page->state().selectedPaths().size(), 2);

        // A language change retranslates and keeps the form.
        setUiLanguage("zh", "CN");
        QCOMPARE(s[3]->titleText(), QStringLiteral("更多选项"));
        QCOMPARE(labels(page->pathsArea(), "pathTitle"), (QStringList{"/data/log/nav/perception", "定位", "路径规划"}));
        // The path rows now carry other titles, so the tick that was taken away has to be carried
        // over to the new texts.
        QVERIFY(!page->pathBoxes()[1]->isChecked());
        QCOMPARE(page->state().beforeHours(), 24);
        QCOMPARE(page->descriptionField()->toPlainText().size(), 400);
    }

    // Made with the screen, opened two hours later: the opening time and the
    // types of the current status; a time changed by hand is kept.
    void openingTimeAndTypesAreTakenWhenShown() {
        // The manual clock must be in place before the page is built, since the page takes its
        // first fault time on construction. The override lasts until the end of this function.
        auto clock = std::make_shared<ManualClock>(Clock::instance().now());
        InstanceOverride<Clock> useClock(clock);
        // Built by hand instead of through openPage(), because the test needs time to pass and a
        // status to arrive between construction and the first show.
        window = std::make_unique<QWidget>();
        auto* col = new QVBoxLayout(window.get());
        page = new LogReportPage(kDemoSerial, window.get());
        col->addWidget(page);
        const QDateTime made = page->state().faultDateTime();
        clock->advance(std::chrono::hours(2));
        status("1.0.3");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The two hours advanced above are 7200 seconds. A page that kept its construction time
        // would still show the value in made.
        const QDateTime opened = made.addSecs(7200);
        QCOMPARE(page->state().faultDateTime(), opened);
        QCOMPARE(page->dateBox()->text(), opened.toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(page->timeBox()->text(), opened.toString(QStringLiteral("HH:mm")));
        // 3 is the sum of the first two types, 1 + 2, which the status that came after
        // construction brings in.
        QCOMPARE(page->state().logTypeFlags(), 3);
        QVERIFY(page->typeBoxes()[1]->isChecked());

        // Hiding and showing again takes the current time once more as long as nobody has changed
        // it: 30 minutes later means 1800 seconds on top of opened.
        page->hide();
        clock->advance(std::chrono::minutes(30));
        page->show();
        QCOMPARE(page->state().faultDateTime(), opened.addSecs(1800));

        // Setting the time through the state counts as a change by hand. From then on showing the
        // page leaves it alone, so it stays 09:40 although the clock has moved on an hour.
        page->state().setFaultDateTime(QDateTime(QDate(2026, 3, 7), QTime(9, 40)));
        page->hide();
        clock->advance(std::chrono::hours(1));
        page->show();
        QCOMPARE(page->timeBox()->text(), QStringLiteral("09:40"));
    }

    // Typing or pasting into a full or nearly full description keeps the
    // old text whole, takes what fits of the new, and leaves the cursor
    // after what was taken.
    void descriptionKeepsItsTextAtTheLimit_data() {
        // Each row gives the old text's length, the cursor position in it, whether the input is
        // pasted or typed, the input, and how many of its UTF-16 units should get in.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("taken");
        const QString many = QStringLiteral("abcdef");
        QTest::newRow("full, start, typed one") << 400 << 0 << false << "a" << 0;
        QTest::newRow("full, middle, typed one") << 400 << 200 << false << "a" << 0;
        QTest::newRow("full, end, typed many") << 400 << 400 << false << many << 0;
        QTest::newRow("full, middle, pasted many") << 400 << 200 << true << many << 0;
        QTest::newRow("full, start, pasted one") << 400 << 0 << true << "a" << 0;
        // With 398 units there is room for two, so "ab" of "abcdef" is taken. The new text is cut
        // at its end; the old text behind the cursor is never pushed out.
        QTest::newRow("398, start, pasted many") << 398 << 0 << true << many << 2;
        QTest::newRow("398, middle, typed many") << 398 << 199 << false << many << 2;
        QTest::newRow("398, middle, pasted many") << 398 << 199 << true << many << 2;
        QTest::newRow("398, end, pasted many") << 398 << 398 << true << many << 2;
        QTest::newRow("399, middle, typed one") << 399 << 100 << false << "a" << 1;
        // One unit is free and the emoji needs two, so nothing is taken. The "x" behind it would
        // fit, but only a leading piece of the input may be used, and skipping the emoji would
        // alter the pasted text.
        QTest::newRow("399, middle, pasted an emoji first") << 399 << 100 << true
                                                             << QString::fromUtf8("\xF0\x9F\x9A\x97xyz") << 0;
        // The control case: 390 + 6 = 396 stays below the limit, so the input goes in whole.
        QTest::newRow("390, middle, pasted many") << 390 << 50 << true << many << 6;
    }
    void descriptionKeepsItsTextAtTheLimit() {
        QFETCH(int, length);
        QFETCH(int, at);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(int, taken);
        openPage();
        QPlainTextEdit* field = page->descriptionField();
        const QString old = digits(length);
        field->setPlainText(old);
        field->setFocus();
        // The cursor is placed after setPlainText(), which resets it. textCursor() returns a copy,
        // so the new position takes effect only when it is set back on the field.
        QTextCursor c = field->textCursor();
        c.setPosition(at);
        field->setTextCursor(c);
        if (paste) {
            QApplication::clipboard()->setText(input);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(field, input);
        }
        // For a length of 398 with the cursor at 199 and two units taken this is the first 199
        // digits, "ab" and the other 199 digits, 400 in all.
        const QString expected = old.left(at) + input.left(taken) + old.mid(at);
        QCOMPARE(field->toPlainText(), expected);
        // The state is compared apart from the field because the report is built from the state,
        // and a cut made only in the widget would leave the two different.
        QCOMPARE(page->state().issueDescription(), expected);
        QCOMPARE(field->textCursor().position(), at + taken);
        QCOMPARE(page->sections()[2]->subtitleText(), QString::number(expected.size()) + QStringLiteral("/400"));
        if (paste) {
            // One undo takes the paste back whole, the cut with it.
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(field->toPlainText(), old);
            QCOMPARE(page->state().issueDescription(), old);
        }
    }

    // Typing that runs into the limit: the keys past it are dropped, and one
    // Ctrl+Z takes back what was typed.
    void typingPastTheLimitUndoes() {
        openPage();
        QPlainTextEdit* field = page->descriptionField();
        // 395 units leave room for five keys: "abcde" goes in, while "fghij" and the Return are
        // dropped. The Return counts too, since a line break takes one unit.
        const QString old = digits(395);
        field->setPlainText(old);
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QStringLiteral("abcdefghij"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), old + "abcde");
        QCOMPARE(page->state().issueDescription(), old + "abcde");
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->toPlainText(), old);
        QCOMPARE(page->state().issueDescription(), old);
        // At the limit a deletion and a replaced selection still work.
        QTest::keyClicks(field, QStringLiteral("vwxyz!"));
        // Six keys for five free places: the "!" is dropped. The deletion then frees one place,
        // which leaves 399 units.
        QCOMPARE(field->toPlainText(), old + "vwxyz");
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->toPlainText(), old + "vwxy");
        // Shift+Left selects the "y", and typing "Q" replaces it. The length stays 399, so the
        // limit must reckon with the selection that goes away.
        QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClicks(field, QStringLiteral("Q"));
        QCOMPARE(field->toPlainText(), old + "vwxQ");
    }

    // Five whole lines of text and not a sixth, measured after a language
    // change on the shown page (each language has its faces); Han text under
    // a Latin interface comes in a fallback face with a taller line.
    void descriptionShowsFiveLines_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("textTag"); // the language of the text; empty: the interface's
        for (const auto& [language, country] : {std::pair{"zh", "CN"}, {"zh", "HK"}, {"en", "US"}, {"de", "DE"}, {"fr", "FR"},
                                                {"es", "ES"}, {"it", "IT"}, {"nl", "NL"}, {"pt", "PT"}})
            QTest::addRow("%s_%s", language, country) << QString::fromLatin1(language) << QString::fromLatin1(country) << QString();
        QTest::newRow("zh text under en_US") << "en" << "US" << "zh";
        QTest::newRow("zh text under de_DE") << "de" << "DE" << "zh";
        QTest::newRow("en text under zh_CN") << "zh" << "CN" << "en";
    }
    // The text is longer than the field on purpose. The first five lines must lie fully inside the
    // viewport and the sixth must start at or below its bottom edge, so a field that is too tall
    // fails as well as one that is too low.
    void descriptionShowsFiveLines() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        QFETCH(QString, textTag);
        // Starts in a language other than the one under test, German for English and English for
        // the rest. Otherwise the second call would change nothing and the height set on a
        // language change would go untested.
        setUiLanguage(language == QLatin1String("en") ? QStringLiteral("de") : QStringLiteral("en"),
                      language == QLatin1String("en") ? QStringLiteral("DE") : QStringLiteral("US"));
        openPage();
        setUiLanguage(language, country);
        QTest::qWait(50);
        QPlainTextEdit* field = page->descriptionField();
        // Takes a real sentence from the translations, in the interface's language or in the row's
        // own, so that the glyphs come from the faces this script really uses.
        const QString line =
            Translator(textTag.isEmpty() ? languageTag(localeProvider().state()) : textTag).translate("logDescription");
        QStringList lines;
        // Seven lines, so that a sixth exists to measure and the text goes on past it. The number
        // in front tells the lines apart in a picture.
        for (int i = 1; i <= 7; ++i) lines << QString::number(i) + QLatin1Char(' ') + line;
        field->setPlainText(lines.join(QLatin1Char('\n')));
        // cursorRect() gives viewport coordinates, so the field has to be scrolled to the top or
        // the first line could lie above it.
        field->moveCursor(QTextCursor::Start);
        QTest::qWait(20);
        const int shown = field->viewport()->height();
        QTextBlock block = field->document()->begin();
        for (int i = 0; i < 5; ++i, block = block.next()) {
            // A block that wraps would take two lines on screen, and five blocks would then no
            // longer mean five lines.
            QCOMPARE(block.layout()->lineCount(), 1);
            const QRect r = field->cursorRect(QTextCursor(block));
            QVERIFY2(r.top() >= 0 && r.bottom() < shown, qPrintable(QStringLiteral("line %1 at %2..%3 of %4")
                                                                      .arg(i + 1).arg(r.top()).arg(r.bottom()).arg(shown)));
        }
        // The loop has moved block on five times, so it now points at the sixth line.
        const QRect sixth = field->cursorRect(QTextCursor(block));
        QVERIFY2(sixth.top() >= shown, qPrintable(QStringLiteral("a sixth line at %1 of %2").arg(sixth.top()).arg(shown)));
    }

    // Scrolling the form past its slider leaves the log range; once the
    // slider has the focus, the wheel moves it.
    void wheelOverTheSliderScrollsTheForm() {
        // Status pushes keep coming while the wheel turns, so the test also notices if an update
        // resets the slider or the scroll position.
        QTimer pushes;
        pushEverySecond(pushes);
        openPage();
        // Low enough that the unfolded form does not fit and has to scroll; without a scroll range
        // the test would show nothing.
        window->resize(900, 420);
        click(page->sections()[3]->header());
        QSlider* slider = page->hoursSlider();
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("logReportScroll"));
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // The middle leaves room to scroll both ways, so no step is swallowed at an end of the
        // range.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        const int before = scroll->verticalScrollBar()->value();
        QVERIFY(!slider->hasFocus());
        // The three steps add up to one, so the form must end away from where it began, while the
        // slider keeps its starting value of 2 after each of them.
        for (int steps : {1, -1, 1}) {
            wheelOver(slider, steps);
            QCOMPARE(slider->value(), 2);
        }
        QVERIFY(scroll->verticalScrollBar()->value() != before);
        QCOMPARE(page->state().beforeHours(), 2);

        slider->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(slider->hasFocus());
        wheelOver(slider, -1);
        // Checks only that the value moved, then that the state followed it; the direction of a
        // wheel step is left open.
        QVERIFY(slider->value() != 2);
        QCOMPARE(page->state().beforeHours(), slider->value());
    }

    // A tap on a path's row, not only on its box, ticks and unticks it.
    void tapOnAPathRowToggles() {
        QTimer pushes;
        pushEverySecond(pushes);
        status("1.0.3");
        openPage();
        click(page->sections()[3]->header());
        click(page->typeBoxes()[2]);
        QVERIFY(QTest::qWaitFor([&] { return page->pathBoxes().size() == 3; }, 5000));
        QList<QWidget*> rows = page->pathsArea()->findChildren<QWidget*>(QStringLiteral("pathRow"));
        QCOMPARE(rows.size(), 3);
        auto* title = rows[1]->findChild<QLabel*>(QStringLiteral("pathTitle"));
        QVERIFY(title);
        // The press lands on a label inside the row, so the row has to react to events on its
        // children as well.
        tap(title);
        QVERIFY(!page->pathBoxes()[1]->isChecked());
        QCOMPARE(page->state().selectedPaths().size(), 2);
        tap(rows[1], QPoint(rows[1]->width() - 4, rows[1]->height() / 2)); // the row's blank end
        QVERIFY(page->pathBoxes()[1]->isChecked());
        QCOMPARE(page->state().selectedPaths().size(), 3);
        // A tap on the box itself must toggle once. If box and row both handled it, the two
        // changes would cancel out and the box would still be ticked.
        tap(page->pathBoxes()[0]);
        QVERIFY(!page->pathBoxes()[0]->isChecked());
        QCOMPARE(page->state().selectedPaths().size(), 2);
        // A press on one row released on another is no tap.
        QTest::mousePress(rows[2], Qt::LeftButton, {}, rows[2]->rect().center());
        QTest::mouseRelease(rows[1], Qt::LeftButton, {}, rows[1]->rect().center());
        QCOMPARE(page->state().selectedPaths().size(), 2);
    }

    void sheetsKeepOrSetTheTime() {
        openPage();
        // January 31 is chosen because February has no such day: moving the month on by one forces
        // the day wheel to give way.
        page->state().setFaultDateTime(QDateTime(QDate(2025, 1, 31), QTime(9, 40)));
        const QDateTime before = page->state().faultDateTime();
        click(page->dateBox());
        BottomSheet* sheet = openSheet();
        QVERIFY(sheet);
        auto* content = qobject_cast<FaultTimeSheet*>(sheet->content());
        QVERIFY(content);
        QCOMPARE(content->wheels().size(), 3);
        content->wheels()[1]->setFocus();
        QTest::keyClick(content->wheels()[1], Qt::Key_Down); // February
        // February 2025 has 28 days. The day wheel stood on index 30 for the 31st and is pulled
        // back to the last index, 27, for the 28th.
        QCOMPARE(content->wheels()[2]->items().size(), 28);
        QCOMPARE(content->wheels()[2]->currentIndex(), 27);
        // A tap outside the panel: nothing changes.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        // Waits until the sheet has gone from the window's children and not just from view, so
        // that the next openSheet() cannot find this one.
        QVERIFY(QTest::qWaitFor([&] { return !window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")); }, 2000));
        QCOMPARE(page->state().faultDateTime(), before);

        click(page->dateBox());
        sheet = openSheet();
        content = qobject_cast<FaultTimeSheet*>(sheet->content());
        QTest::keyClick(content->wheels()[1], Qt::Key_Down);
        click(content->confirmButton());
        QVERIFY(QTest::qWaitFor([&] { return page->state().faultDateTime() != before; }, 2000));
        // Only the date changes on confirmation; the date sheet has no wheels for the time, and
        // 09:40 is carried over.
        QCOMPARE(page->state().faultDateTime(), QDateTime(QDate(2025, 2, 28), QTime(9, 40)));
        QCOMPARE(page->dateBox()->text(), QStringLiteral("2025-02-28"));

        click(page->timeBox());
        sheet = openSheet();
        content = qobject_cast<FaultTimeSheet*>(sheet->content());
        QCOMPARE(content->wheels()[0]->items().size(), 24);
        // The hour wheel moves from 9 to 10, but cancelling throws that away, so the box still
        // reads 09:40.
        QTest::keyClick(content->wheels()[0], Qt::Key_Down); // 10
        click(content->cancelButton());
        QVERIFY(QTest::qWaitFor([&] { return !window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")); }, 2000));
        QCOMPARE(page->timeBox()->text(), QStringLiteral("09:40"));
    }

    // A narrow form in three languages: the log type options wrap inside
    // the form, none is cut or pushes the form wider, and the switch shows
    // its knob at the end it is turned to.
    void narrowFormWrapsTheTypes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::addColumn<int>("width"); // narrow enough that the three options cannot share a row
        QTest::newRow("zh") << "zh" << "CN" << 340;
        QTest::newRow("en") << "en" << "US" << 400;
        QTest::newRow("de") << "de" << "DE" << 400;
    }
    void narrowFormWrapsTheTypes() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        QFETCH(int, width);
        setUiLanguage(language, country);
        status("1.0.3");
        openPage();
        window->resize(width, 900);
        click(page->sections()[3]->header());
        shoot(window.get(), language + "-narrow");
        const QList<QCheckBox*> boxes = page->typeBoxes();
        QWidget* row = boxes[0]->parentWidget();
        for (QCheckBox* b : boxes) {
            QVERIFY(b->isVisible());
            // QRect::right() is x + width - 1, so a box that ends exactly at the row's edge still
            // passes.
            QVERIFY2(b->geometry().right() < row->width(), qPrintable(b->text()));
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text())); // the label is not cut
        }
        // Guards the test itself: the three natural widths plus the two gaps of 18 between them
        // must exceed the row. If a shorter translation made them fit, the wrap check below would
        // prove nothing.
        int oneRow = 0;
        for (QCheckBox* b : boxes) oneRow += b->sizeHint().width();
        oneRow += 2 * 18;
        QVERIFY2(oneRow > row->width(), "the form is not narrow enough to show the wrap");
        QVERIFY2(boxes[2]->y() > boxes[0]->y(), "the options did not wrap");
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("logReportScroll"));
        // A horizontal range of 0 means the content is no wider than the viewport, so no option
        // has pushed the form wider.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);

        // The switch: a white knob on the green track's right end while on,
        // on the left end of the grey track while off.
        QCheckBox* sw = page->requestSwitch();
        // Reads two pixels at half height: one 11 from the centre on the knob's side and one 12
        // from it on the opposite side, where the bare track shows. Passing false mirrors both
        // points.
        auto knobAt = [&](bool right) {
            const QImage img = sw->grab().toImage();
            const int y = img.height() / 2;
            const int x = right ? img.width() / 2 + 11 : img.width() / 2 - 11;
            const int trackX = right ? img.width() / 2 - 12 : img.width() / 2 + 12;
            return std::pair{img.pixelColor(int(x * img.devicePixelRatio()), int(y * img.devicePixelRatio())),
                             img.pixelColor(int(trackX * img.devicePixelRatio()), int(y * img.devicePixelRatio()))};
        };
        QVERIFY(sw->isChecked());
        auto [knob, track] = knobAt(true);
        QCOMPARE(knob, QColor(Qt::white));
        QCOMPARE(track, QColor::fromRgba(appcolors::accentGreen));
        tap(sw);
        QVERIFY(!page->state().requestDeviceLogs());
        // Assigns to the two names bound above, so the pair now describes the switch turned off.
        std::tie(knob, track) = knobAt(false);
        QCOMPARE(knob, QColor(Qt::white));
        QCOMPARE(track, QColor::fromRgba(appcolors::hint));
        tap(sw);
        QVERIFY(page->state().requestDeviceLogs());
    }

    void screenshots_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh") << "zh" << "CN";
        QTest::newRow("en") << "en" << "US";
    }
    // Besides taking pictures, it runs three submissions with different outcomes in one session.
    // The order matters: once the vehicle is marked as not bound, the earlier successful cases
    // could no longer be reached.
    void screenshots() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        setUiLanguage(language, country);
        NoticeTimeScale fast(0.05);
        status("1.0.3");
        openPage();
        page->state().setFaultDateTime(Clock::instance().localNow().addSecs(-3600));
        page->descriptionField()->setPlainText(language == "zh" ? QStringLiteral("车辆在门口停住，无法通过。") :
                                                                  QStringLiteral("Stopped at the doorway and would not pass."));
        click(page->sections()[3]->header());
        click(page->typeBoxes()[2]);
        QVERIFY(QTest::qWaitFor([&] { return page->pathBoxes().size() == 3; }, 5000));
        // Tall enough to bring the unfolded form into one picture; the usual height is restored
        // for the shots that follow.
        page->window()->resize(900, 1250);
        shoot(window.get(), language + "-form");
        page->window()->resize(900, 820);

        // A delayed answer keeps the submission open long enough to check the disabled button and
        // to take its picture.
        SimFaultReports::of(*r->cloud).scriptReport(Report::late, 1200);
        click(page->submitButton());
        QVERIFY(page->state().isSubmitting());
        QVERIFY(!page->submitButton()->isEnabled());
        shoot(window.get(), language + "-submitting");
        AppDialog* success = visibleAppDialog(QStringLiteral("reportSuccessDialog"));
        QVERIFY(success);
        // The newest task in the simulated cloud is the one just filed, so the dialog must show
        // the id the cloud gave out and not one of the page's own.
        const QString id = SimFaultReports::of(*r->cloud).tasks().last().taskId;
        QCOMPARE(labels(success, "taskIdBox"), QStringList{QStringLiteral("Task ID: ") + id});
        QCOMPARE(labels(success, "successDesc").size(), 1);
        shoot(success, language + "-success");
        closeDialog(success);
        // The button is disabled during a submission, so a click made before this ends would be
        // lost.
        QTRY_VERIFY(!page->state().isSubmitting());

        // Refused by the vehicle: the dialog without the device line.
        SimDealerAnswer refuse;
        refuse.code = 4;
        refuse.msg = QStringLiteral("busy");
        // The refusal is scripted for a single answer. The report itself still succeeds, so the
        // same success dialog comes up, only without its description line.
        refuse.times = 1;
        r->sim->setDealerAnswer(QStringLiteral("control_report_task"), refuse);
        click(page->submitButton());
        success = visibleAppDialog(QStringLiteral("reportSuccessDialog"));
        QVERIFY(success);
        QVERIFY(labels(success, "successDesc").isEmpty());
        closeDialog(success);
        QTRY_VERIFY(!page->state().isSubmitting());

        // Works on a copy of the vehicle, which has to be handed back to the cloud before the
        // changed binding counts.
        SimCloudVehicle v = r->cloud->vehicles().first();
        v.bindStatus = 0;
        r->cloud->addVehicle(v);
        click(page->submitButton());
        AppDialog* notBound = visibleAppDialog(QStringLiteral("notBoundDialog"));
        QVERIFY(notBound);
        shoot(notBound, language + "-notbound");
        closeDialog(notBound);
        QTRY_VERIFY(!page->state().isSubmitting());

        click(page->dateBox());
        QVERIFY(openSheet());
        shoot(window.get(), language + "-datesheet");
        openSheet()->dismiss();
        // The date sheet must be gone before the time box is clicked, or openSheet() could return
        // the old sheet and the picture would show the wrong wheels.
        QTRY_VERIFY(!window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")));
        click(page->timeBox());
        QVERIFY(openSheet());
        shoot(window.get(), language + "-timesheet");
        openSheet()->dismiss();
        QTRY_VERIFY(!window->findChild<BottomSheet*>(QStringLiteral("bottomSheet")));
    }
};

// Creates the QApplication that initTestCase() relies on and runs the slots above. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogReportPage)
#include "tst_LogReportPage.moc"
