// The seven authentication dialogs, answered by typing and clicking.
#include "AppTestFixture.h"
#include "ui/ClippedTexts.h"
#include "InstanceOverride.h"
#include "core/Locale.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "ota/OtaFlashStatusBoard.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ui/VehicleAuthDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocumentFragment>
#include <QWindow>
#include <QtTest>

namespace {

// Opens the authentication dialogs in a real window, answers them with keys and clicks, and
// compares what each dialog's task returns. A test starts the task first, finds the visible dialog
// with openDialog(), acts on it, and only then waits for the task; waiting before the dialog is
// answered would block. init() gives each test its own preferences, locale, providers and window,
// and cleanup() takes them down in reverse. This small source plays the flash, so that a test can
// set its status by hand. The later tests measure layout, shortened texts and pixels, up to every
// dialog in every supported language.
struct Flash : OtaFlashStatusSource {
    QString serial;
    OTAStatus status = OTAStatus::idle;
    QString flashSerial() const override { return serial; }
    std::optional<QString> flashTargetSerial() const override { return std::nullopt; }
    OTAStatus flashStatus() const override { return status; }
};

// Gives the full text held by each label, whether or not it is hidden or cut on screen. The order
// follows the widget tree, which the selection test relies on.
QStringList labelTexts(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l->text();
    return out;
}

} // namespace

// The members are declared in the order init() fills them. Destruction runs the other way round,
// so the dialogs go before the window they are shown in, and the providers before the overrides
// beneath them.
class TestVehicleAuthDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<InstanceOverride<Preferences>> _prefs;
    std::unique_ptr<StartupLocaleOverride> _startupLocale;
    std::unique_ptr<ProviderScope> _scope;
    std::unique_ptr<QWidget> _window;
    // Owned by _window as its child, so it is valid only between init() and cleanup().
    QWidget* _frame = nullptr;
    std::unique_ptr<VehicleAuthDialogs> _dialogs;

    // Runs the event loop for up to 3 seconds until a dialog is visible, and returns null if none
    // appears. Closed dialogs may still wait for their deletion, hence the check for visibility.
    // It expects one open dialog at a time: with two, the last one found wins.
    AppDialog* openDialog() {
        AppDialog* found = nullptr;
        const bool opened = QTest::qWaitFor([&] {
            for (AppDialog* d : _window->findChildren<AppDialog*>())
                if (d->isVisible()) found = d;
            return found != nullptr;
        }, 3000);
        return opened ? found : nullptr;
    }
    // Null when no descendant has both this name and this type.
    template <typename T>
    T* child(QWidget* d, const char* name) {
        return d->findChild<T*>(QString::fromLatin1(name));
    }
    // Waits until the locale is set, then gives the application the font families of that
    // language. Widths and clipped texts measured afterwards depend on that font.
    void setLanguage(const QString& language, const QString& country) {
        QCoro::waitFor(localeProvider().setLocale(AppLocale{language, country}));
        QFont f = qApp->font();
        f.setFamilies(fontFamiliesFor(languageTag(localeProvider().state())));
        qApp->setFont(f);
    }
    // The short wait lets the layout and painting settle before the grab. A failed save marks the
    // test failed but leaves only this function; the caller goes on.
    void shoot(QWidget* d, const QString& name) {
        const QString dir = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/screenshots";
        QDir().mkpath(dir);
        QTest::qWait(30);
        QVERIFY(d->grab().save(dir + "/auth-" + name + ".png"));
    }

    template <typename Task>
    void shootAndClose(Task task, const QString& name, const char* typed = nullptr) {
        AppDialog* d = openDialog();
        QVERIFY(d);
        if (typed) QTest::keyClicks(d->findChild<QLineEdit*>(), typed);
        shoot(d, name);
        d->reject();
        QCoro::waitFor(std::move(task));
    }

private slots:
    // Once for all tests: sizes and colours checked below are those of the application's theme,
    // not of the platform's style.
    void initTestCase() {
        const AppTheme theme = buildAppTheme();
        qApp->setPalette(theme.palette);
        qApp->setStyleSheet(theme.styleSheet);
    }
    // The preferences and startup locale are replaced before the provider scope is made, so that
    // providers created in it find the replacements.
    void init() {
        _prefs = std::make_unique<InstanceOverride<Preferences>>(std::make_shared<MemoryPreferences>());
        _startupLocale = std::make_unique<StartupLocaleOverride>(AppLocale{"zh", "CN"});
        _scope = std::make_unique<ProviderScope>();
        // The Chinese texts expected below hold for each test that does not set another language
        // itself.
        setLanguage("zh", "CN");
        _window = std::make_unique<QWidget>();
        // The size the fit tests measure against, and the one the corner points of the outside
        // click are based on.
        _window->resize(1280, 800);
        // Made before show(), because a child added to a window already shown stays hidden until
        // it is shown itself.
        _frame = new QWidget(_window.get());
        _window->show();
        _dialogs = std::make_unique<VehicleAuthDialogs>(_frame);
    }
    // Strictly the reverse of init(): the dialogs still use the frame, and the window's widgets
    // still use the providers.
    void cleanup() {
        _dialogs.reset();
        _window.reset();
        _scope.reset();
        _startupLocale.reset();
        _prefs.reset();
    }

    // An empty answer means that the input is refused and the dialog stays; otherwise the answer
    // is what the task returns.
    void suffixDialogTakesFourCharacters_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("answer"); // empty: the dialog stays open
        QTest::newRow("lower case") << "a1b2" << false << "A1B2";
        QTest::newRow("enter") << "z9y8" << true << "Z9Y8";
        // Four characters are typed, but one is a blank. Only c3d counts, which is one short, so
        // confirming does nothing.
        QTest::newRow("blanks around") << " c3d" << false << "";
        QTest::newRow("three") << "ab1" << true << "";
        // Nine characters go in at once and the first four stay, in upper case.
        QTest::newRow("longer paste keeps four") << "k7m8extra" << false << "K7M8";
        // Signs are neither filtered out nor refused; four of any such characters are a suffix.
        QTest::newRow("signs as typed") << "+&%1" << false << "+&%1";
    }
    void suffixDialogTakesFourCharacters() {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(QString, answer);
        // Not awaited yet: the dialog has to be answered first, and the task ends with that
        // answer.
        auto task = _dialogs->showSnSuffixInputDialog();
        AppDialog* d = openDialog();
        QVERIFY(d);
        QVERIFY(d->width() <= 420);
        auto* field = child<QLineEdit>(d, "snSuffixField");
        // Focus arrives with the event loop, so it is waited for. The test does not set it: the
        // dialog must put the caret in the field by itself.
        QTRY_VERIFY(field->hasFocus());
        // insert() puts the whole text in with one call, as a paste does, while keyClicks() sends
        // key by key. The limit has to hold for both.
        if (typed.size() > 4) {
            field->insert(typed); // a paste
        } else {
            QTest::keyClicks(field, typed);
        }
        // k7m8extra has nine characters and leaves 4, ab1 leaves 3.
        QCOMPARE(field->text().size(), std::min<qsizetype>(4, typed.size()));
        if (byEnter) QTest::keyClick(field, Qt::Key_Return);
        else QTest::mouseClick(child<QPushButton>(d, "authConfirmButton"), Qt::LeftButton);
        if (answer.isEmpty()) {
            // Time for a wrongly accepted answer to close the dialog; without it the next check
            // could pass too early.
            QTest::qWait(50);
            QVERIFY(d->isVisible());
            // Ends the task, so that no open dialog is left for the next row, and shows that a
            // refused input is not returned on cancel.
            QTest::mouseClick(child<QPushButton>(d, "authCancelButton"), Qt::LeftButton);
            QCOMPARE(QCoro::waitFor(std::move(task)), std::nullopt);
        } else {
            // Read before waitFor() runs the event loop, after which the closed dialog and its
            // field may be deleted.
            QCOMPARE(field->text(), answer.left(4)); // shown in upper case as typed
            QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>(answer));
        }
    }

    void suffixDialogClosesOnceTheSelectedVehicleWasFlashed() {
        // The selected serial and the serial of the flash are the same: it is the success of this
        // very vehicle that closes the dialog.
        selectedDeviceSerialProvider().set(QStringLiteral("ZUV-1B2"));
        Flash flash;
        flash.serial = QStringLiteral("ZUV-1B2");
        otaFlashStatusBoard().attach(&flash);
        auto task = _dialogs->showSnSuffixInputDialog();
        AppDialog* d = openDialog();
        QVERIFY(d);
        // A complete suffix is in the field, so the empty result below shows that closing does not
        // submit what was typed.
        QTest::keyClicks(child<QLineEdit>(d, "snSuffixField"), "A1B2");
        // The status is set before sourceChanged(), which is the signal to read it again.
        flash.status = OTAStatus::success;
        otaFlashStatusBoard().sourceChanged();
        QCOMPARE(QCoro::waitFor(std::move(task)), std::nullopt);
        otaFlashStatusBoard().detach(&flash);
    }

    void selectionListsTheVehiclesInOrder() {
        const QList<TrevimSnEntry> entries{{"ZUV-DEMO000004K7M8", 1}, {"ZUV-DEMO000005K7M8", 0}};
        // First the second row is clicked, then a new dialog is cancelled. Picking row 1 and not
        // row 0 tells a real choice from a default to the first entry.
        for (int pick : {1, -1}) {
            auto task = _dialogs->showVehicleSelectDialog(entries);
            AppDialog* d = openDialog();
            QVERIFY(d && d->width() <= 440);
            const QStringList texts = labelTexts(d);
            QVERIFY(texts.contains("查询到 2 台匹配设备，请确认是哪台："));
            QVERIFY(texts.indexOf("ZUV-DEMO000004K7M8") < texts.indexOf("ZUV-DEMO000005K7M8"));
            const auto rows = d->findChildren<QPushButton*>("vehicleRow");
            QCOMPARE(rows.size(), 2);
            // The number in each entry decides the mark: 1 shows as bound, 0 as not bound.
            QVERIFY(labelTexts(rows[0]).contains("已绑定"));
            QVERIFY(labelTexts(rows[1]).contains("未绑定"));
            if (pick >= 0) {
                QTest::mouseClick(rows[pick], Qt::LeftButton);
                // The SN of the clicked row is returned, not its position.
                QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>("ZUV-DEMO000005K7M8"));
            } else {
                QTest::mouseClick(child<QPushButton>(d, "authCancelButton"), Qt::LeftButton);
                QCOMPARE(QCoro::waitFor(std::move(task)), std::nullopt);
            }
        }
    }

    // First a blank code, then a real one in the same dialog, then a dialog without a notice.
    void manualCodeIsTrimmedAndNeverBlank() {
        auto task = _dialogs->showManualTokenDialog(QStringLiteral("adb_token 为空，请手动输入"));
        AppDialog* d = openDialog();
        QVERIFY(d && d->width() <= 420);
        QVERIFY(labelTexts(d).contains("adb_token 为空，请手动输入"));
        auto* field = child<QLineEdit>(d, "manualTokenField");
        QTest::keyClicks(field, "   ");
        QTest::mouseClick(child<QPushButton>(d, "authConfirmButton"), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(d->isVisible()); // a blank code is refused without a word
        // Typed behind the three blanks still in the field, so the text has blanks on both sides.
        // The result loses them and keeps the signs inside.
        QTest::keyClicks(field, "+&%x-42  ");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>("+&%x-42"));

        auto plain = _dialogs->showManualTokenDialog(QString());
        d = openDialog();
        // An empty notice leaves the box out altogether instead of showing it empty.
        QVERIFY(!d->findChild<QWidget*>("authNoticeBox"));
        QTest::mouseClick(child<QPushButton>(d, "authCancelButton"), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(plain)), std::nullopt);
    }

    void notFoundInBothForms() {
        // The title is a translation key and the body is finished text: the first is checked in
        // Chinese below, the second exactly as passed.
        auto warning = _dialogs->showNotFoundDialog("在企业 X 下未找到", "authNotFoundTitle", NotFoundForm::warning);
        AppDialog* d = openDialog();
        QVERIFY(d && d->width() <= 440);
        QVERIFY(labelTexts(d).contains("未找到设备"));
        QVERIFY(labelTexts(d).contains("在企业 X 下未找到"));
        QTest::mouseClick(child<QPushButton>(d, "authRetryButton"), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(warning)), NotFoundAction::retry);

        // Another title and form, but the same two answers, retry or cancel.
        auto refusal = _dialogs->showNotFoundDialog("body", "authDealerMismatchTitle", NotFoundForm::refusal);
        d = openDialog();
        QVERIFY(labelTexts(d).contains("无法连接：账号权限不匹配"));
        QTest::mouseClick(child<QPushButton>(d, "authCancelButton"), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(refusal)), NotFoundAction::cancel);

        auto closed = _dialogs->showNotFoundDialog("x", "authNotFoundTitle", NotFoundForm::warning);
        d = openDialog();
        // Escape counts as cancel, so a caller cannot tell a dismissed dialog from a refused one.
        QTest::keyClick(d, Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(std::move(closed)), NotFoundAction::cancel);
    }

    // press holds the object name of the button to click; left empty, the dialog is closed with
    // Escape.
    void yesNoQuestions_data() {
        QTest::addColumn<int>("which"); // 0 Bluetooth, 1 auth failed
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");
        QTest::newRow("take over") << 0 << "authConfirmButton" << true;
        QTest::newRow("keep the app") << 0 << "authCancelButton" << false;
        QTest::newRow("closed without a choice") << 0 << "" << false;
        QTest::newRow("retry") << 1 << "authRetryButton" << true;
        QTest::newRow("give up") << 1 << "authCancelButton" << false;
    }
    void yesNoQuestions() {
        QFETCH(int, which);
        QFETCH(QString, press);
        QFETCH(bool, answer);
        // Both dialogs answer with a bool, which is what lets one test body serve the two.
        auto task = which == 0 ? _dialogs->confirmBleTakeover() : _dialogs->showAuthFailedDialog();
        AppDialog* d = openDialog();
        QVERIFY(d && d->width() <= (which == 0 ? 420 : 440));
        if (press.isEmpty()) QTest::keyClick(d, Qt::Key_Escape);
        else QTest::mouseClick(d->findChild<QPushButton*>(press), Qt::LeftButton);
        // False stands for the cancel button and for Escape alike; only the confirming button
        // gives true.
        QCOMPARE(QCoro::waitFor(std::move(task)), answer);
    }

    // Three rounds: the notice closed by its button, the notice closed by a click beside it, and
    // another dialog that must survive the same click.
    void offlineNoticeClosesOnAClickOutside() {
        auto byOk = _dialogs->showDeviceOfflineDialog();
        AppDialog* d = openDialog();
        QVERIFY(d && d->closesOnOutsideClick());
        QTest::mouseClick(child<QPushButton>(d, "authOkButton"), Qt::LeftButton);
        QCoro::waitFor(std::move(byOk));

        auto outside = _dialogs->showDeviceOfflineDialog();
        // A guarded pointer, because the click may delete the dialog while the test still asks
        // whether it is visible.
        QPointer<AppDialog> d2 = openDialog();
        QVERIFY(d2);
        QPoint outsidePoint;
        // Four points near the window's corners, of which the last one outside the dialog is used.
        // None of them is (0, 0), so a null point afterwards means that the dialog covers them
        // all.
        for (const QPoint p : {QPoint(5, 5), QPoint(1270, 790), QPoint(1270, 5), QPoint(5, 790)}) {
            if (!d2->frameGeometry().contains(_window->mapToGlobal(p))) outsidePoint = p;
        }
        QVERIFY2(!outsidePoint.isNull(), "the notice covers the whole window");
        // Through the window system, as a real click: the filter on the window sees it.
        QTest::mouseClick(_window->windowHandle(), Qt::LeftButton, {}, outsidePoint);
        // Either form of closing will do: already deleted, or only hidden so far.
        QTRY_VERIFY(!d2 || !d2->isVisible());
        QCoro::waitFor(std::move(outside));

        // The others ignore such a click.
        auto failed = _dialogs->showAuthFailedDialog();
        d = openDialog();
        QVERIFY(!d->closesOnOutsideClick());
        QTest::mouseClick(_window->windowHandle(), Qt::LeftButton, {}, outsidePoint);
        // Gives a wrong close the time to happen before visibility is checked.
        QTest::qWait(50);
        QVERIFY(d->isVisible());
        QTest::mouseClick(child<QPushButton>(d, "authCancelButton"), Qt::LeftButton);
        QCoro::waitFor(std::move(failed));
    }

    // Opens in English and switches to German while the dialog is up. The texts are taken once at
    // opening, so the title stays English.
    void textsOfTheLocaleAtOpening() {
        setLanguage("en", "US");
        auto task = _dialogs->showSnSuffixInputDialog();
        AppDialog* d = openDialog();
        QVERIFY(labelTexts(d).contains("Device Authentication"));
        QCOMPARE(child<QLineEdit>(d, "snSuffixField")->placeholderText(), QString("e.g. A1B2"));
        setLanguage("de", "DE");
        QVERIFY(labelTexts(d).contains("Device Authentication"));
        QTest::mouseClick(child<QPushButton>(d, "authCancelButton"), Qt::LeftButton);
        QCoro::waitFor(std::move(task));
    }

    // Destroys the dialogs object while its question is still open. The waiting task must end
    // without an answer instead of hanging, although a complete suffix was typed.
    void openDialogClosesWithNoAnswerWhenTheFrameGoes() {
        auto task = _dialogs->showSnSuffixInputDialog();
        QPointer<AppDialog> d = openDialog();
        QTest::keyClicks(child<QLineEdit>(d, "snSuffixField"), "A1B2");
        _dialogs.reset();
        QCOMPARE(QCoro::waitFor(std::move(task)), std::nullopt);
        // The dialog may be deleted later than the task ends, so this polls instead of checking
        // once.
        QTRY_VERIFY(!d);
    }

    // The flow closes its questions when their vehicle leaves: each answers
    // as dismissed.
    void closedQuestionsAnswerAsDismissed() {
        // Complete input is typed first where there is a field, so an empty result proves that
        // closeQuestions() drops it instead of confirming. Each task is awaited before the next
        // dialog opens, which keeps openDialog() from finding the old one.
        auto suffix = _dialogs->showSnSuffixInputDialog();
        AppDialog* d = openDialog();
        QVERIFY(d);
        QTest::keyClicks(child<QLineEdit>(d, "snSuffixField"), "A1B2");
        _dialogs->closeQuestions();
        QCOMPARE(QCoro::waitFor(std::move(suffix)), std::nullopt);

        auto select = _dialogs->showVehicleSelectDialog({{"ZUV-DEMO000004K7M8", 1}, {"ZUV-DEMO000005K7M8", 0}});
        QVERIFY(openDialog());
        _dialogs->closeQuestions();
        QCOMPARE(QCoro::waitFor(std::move(select)), std::nullopt);

        auto manual = _dialogs->showManualTokenDialog({});
        d = openDialog();
        QVERIFY(d);
        QTest::keyClicks(child<QLineEdit>(d, "manualTokenField"), "code");
        _dialogs->closeQuestions();
        QCOMPARE(QCoro::waitFor(std::move(manual)), std::nullopt);

        auto notFound = _dialogs->showNotFoundDialog("x", "authNotFoundTitle", NotFoundForm::warning);
        QVERIFY(openDialog());
        _dialogs->closeQuestions();
        // This dialog has no empty answer; dismissed means cancel here, and false for the two
        // yes-no questions below.
        QCOMPARE(QCoro::waitFor(std::move(notFound)), NotFoundAction::cancel);

        for (bool ble : {true, false}) {
            auto question = ble ? _dialogs->confirmBleTakeover() : _dialogs->showAuthFailedDialog();
            QVERIFY(openDialog());
            _dialogs->closeQuestions();
            QCOMPARE(QCoro::waitFor(std::move(question)), false);
        }
    }

    // A search that failed must not read like a search without matches, so the title is checked
    // both ways: the failure is there and "not found" is absent.
    void failedSearchHasItsOwnTitleAndRetry() {
        setLanguage("en", "US");
        auto task = _dialogs->showNotFoundDialog("Network error (HTTP 500)", "authSearchFailedTitle",
                                                 NotFoundForm::failedSearch);
        AppDialog* d = openDialog();
        QVERIFY(d && d->objectName() == "searchFailedDialog");
        QVERIFY(labelTexts(d).contains("Device Search Failed"));
        QVERIFY(!labelTexts(d).contains("Device Not Found"));
        QVERIFY(labelTexts(d).contains("Network error (HTTP 500)"));
        auto* retry = child<QPushButton>(d, "authRetryButton");
        // Compared as drawn and not as stored, since a button may shorten its text to fit.
        QCOMPARE(shownText(retry), QString("Try Again"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(task)), NotFoundAction::retry);
    }

    // The search's 20 matches: the dialog fits the window, the list scrolls,
    // and the last row and the cancel button can be reached by the mouse.
    void twentyMatchesStayWithinReach() {
        QList<TrevimSnEntry> entries;
        // The number is padded to two digits, so 1 gives ZUV-DEMO000001K7M8 and 20 gives
        // ZUV-DEMO000020K7M8. Every entry is equally long.
        for (int i = 1; i <= 20; ++i) entries.append({QStringLiteral("ZUV-DEMO0000%1K7M8").arg(i, 2, 10, QLatin1Char('0')), 1});
        auto task = _dialogs->showVehicleSelectDialog(entries);
        AppDialog* d = openDialog();
        QVERIFY(d);
        QVERIFY2(d->height() <= _window->height(), qPrintable(QString::number(d->height())));
        auto* cancel = child<QPushButton>(d, "authCancelButton");
        // The button's rectangle in the dialog's coordinates must lie wholly inside it; a button
        // pushed out by a long list would fail.
        QVERIFY(d->rect().contains(QRect(cancel->mapTo(d, QPoint(0, 0)), cancel->size())));
        auto* list = child<QScrollArea>(d, "vehicleList");
        // A maximum above zero means that the rows are taller than the viewport, so there is
        // something to scroll.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        const auto rows = d->findChildren<QPushButton*>("vehicleRow");
        QCOMPARE(rows.size(), 20);
        // Scrolled by the wheel to the end, as a technician would.
        for (int i = 0; i < 40 && list->verticalScrollBar()->value() < list->verticalScrollBar()->maximum(); ++i) {
            // -120 is one notch of a common mouse wheel, downwards. The loop ends at the bottom or
            // after 40 notches, so a list that ignores the wheel fails the next check instead of
            // looping on.
            QWheelEvent wheel(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
        }
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        QPushButton* last = rows.last();
        // Measured against the viewport and not the list's content: the last row must be visible
        // in full before it is clicked.
        const QRect shown(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(list->viewport()->rect().contains(shown));
        QTest::mouseClick(last, Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>("ZUV-DEMO000020K7M8"));
    }

    // Shortened to what the button's content area shows in its own font, again
    // whenever its size changes; the whole text when it fits.
    void bluetoothButtonFitsItsText() {
        setLanguage("fr", "FR");
        // The uncut text, against which the button's shown text and its tooltip are compared.
        const QString full = translatorProvider().state().translate("authBleConfirm");
        auto task = _dialogs->confirmBleTakeover();
        AppDialog* d = openDialog();
        QVERIFY(d);
        auto* confirm = child<QPushButton>(d, "authConfirmButton");
        // The tooltip is read as HTML and turned back into plain text, so characters escaped for
        // HTML compare equal to the original.
        QCOMPARE(QTextDocumentFragment::fromHtml(confirm->toolTip()).toPlainText(), full); // shown as written
        // True when the shown text is the full one, or a beginning of it followed by an ellipsis,
        // and its width in the button's font fits the content area. For "Continue", "Cont…" would
        // pass and "Cnt…" would not.
        const auto fits = [confirm, &full] {
            const QString text = shownText(confirm);
            const bool prefix = text == full || (text.endsWith(QChar(0x2026)) && full.startsWith(text.chopped(1)));
            return prefix && confirm->fontMetrics().horizontalAdvance(text) <= contentArea(confirm).width();
        };
        // The first layout may come after the dialog is visible, so this one is polled. The
        // resizes below are checked at once.
        QTRY_VERIFY(fits());
        confirm->resize(confirm->width() / 2, confirm->height());
        QVERIFY(fits());
        // Half the width cannot hold the text, so a shortened form is required here, not just
        // allowed.
        QVERIFY(shownText(confirm).endsWith(QChar(0x2026)));
        // Wide enough for the whole text: it has to come back in full, so shortening must start
        // from the original and not from the text already cut.
        confirm->resize(1000, confirm->height());
        QCOMPARE(shownText(confirm), full);
        d->reject();
        QCOMPARE(QCoro::waitFor(std::move(task)), false);
    }

    // The hint of the focused, centred field shows until something is typed.
    void suffixHintShowsWhileTheFieldIsEmptyWithTheCaretBeforeIt() {
        // Kept to be put back at the end, since the flash time belongs to the whole application.
        const int flash = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0); // the caret drawn alike in both grabs
        auto task = _dialogs->showSnSuffixInputDialog();
        AppDialog* d = openDialog();
        QVERIFY(d);
        auto* field = child<QLineEdit>(d, "snSuffixField");
        QTRY_VERIFY(field->hasFocus());
        // Two grabs of the same empty field, with and without its hint. If the hint were not drawn
        // while the field has the focus, they would be equal.
        const QImage withHint = field->grab().toImage();
        const QString hint = field->placeholderText();
        field->setPlaceholderText({});
        const QImage without = field->grab().toImage();
        // Put back before the caret is measured, because its place depends on the hint.
        field->setPlaceholderText(hint);
        QVERIFY(withHint != without);

        // The caret stands where the centred hint begins, not in its middle;
        // typed text is centred again.
        QStyleOptionFrame option;
        option.initFrom(field);
        // The part of the field where text is drawn, without frame and padding, as the style
        // computes it.
        const QRect area = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
        // A centred text starts half its width left of the middle: with the middle at 100 and a
        // hint 60 wide, at 70.
        const int hintLeft = area.center().x() - field->fontMetrics().horizontalAdvance(hint) / 2;
        // The line edit places its text when it paints.
        const auto caretX = [field] {
            field->repaint();
            return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        };
        QVERIFY2(std::abs(caretX() - hintLeft) <= 3, qPrintable(QStringLiteral("caret %1, hint from %2").arg(caretX()).arg(hintLeft)));
        QTest::keyClicks(field, "a");
        QCOMPARE(field->text(), QString("A"));
        // After one centred letter the caret stands at its right edge, half the letter's width
        // past the middle.
        const int typedRight = area.center().x() + field->fontMetrics().horizontalAdvance("A") / 2;
        QVERIFY2(std::abs(caretX() - typedRight) <= 4, qPrintable(QStringLiteral("caret %1, text to %2").arg(caretX()).arg(typedRight)));
        // Empty again: the caret must return to the start of the hint, not stay in the middle.
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY2(std::abs(caretX() - hintLeft) <= 3, qPrintable(QString::number(caretX())));
        d->reject();
        QCoro::waitFor(std::move(task));
        QApplication::setCursorFlashTime(flash);
    }

    // The card is white like the other cards, not the window's grey, inside
    // its light border and rounded corners.
    void dialogCardIsWhite() {
        auto task = _dialogs->showAuthFailedDialog();
        AppDialog* d = openDialog();
        QVERIFY(d);
        QTest::qWait(30);
        const QImage image = d->grab().toImage();
        // Four pixels in at half height is past the border; the next sample, 16 from the right and
        // top edges, is clear of the rounded corner.
        QCOMPARE(QColor(image.pixel(4, image.height() / 2)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(image.width() - 16, 16)), QColor(Qt::white));
        // White has a grey value of 255, so a value below 235 at the very edge shows a border
        // darker than the card.
        QVERIFY(qGray(image.pixel(0, image.height() / 2)) < 235); // the border
        QVERIFY(!d->mask().contains(QPoint(0, 0)));               // a rounded corner
        // One radius in from both sides lies inside the rounding, so the mask must keep it while
        // it cuts the corner point itself.
        QVERIFY(d->mask().contains(QPoint(AppDialog::cornerRadius, AppDialog::cornerRadius)));
        d->reject();
        QCoro::waitFor(std::move(task));
    }

    // Every dialog in each of the nine languages: no text cut beyond its
    // eliding, and the whole dialog within a 1280x800 window. The grabs are
    // written for a person to look at.
    void everyDialogFitsInEveryLanguage() {
        // A long body with blank lines and bullets, shown as it is in every language, to try the
        // height of the dialog.
        const QString notFound =
            QStringLiteral("未找到 SN 末尾为 ZZZZ 的设备。\n\n可能原因：\n• SN 后4位输入有误\n• 该设备尚未在云端备案");
        QList<TrevimSnEntry> twenty;
        // i % 2 alternates bound and unbound rows, so both marks are measured.
        for (int i = 1; i <= 20; ++i) twenty.append({QStringLiteral("ZUV-DEMO0000%1K7M8").arg(i, 2, 10, QLatin1Char('0')), i % 2});
        for (const AppLocale& locale : supportedLocales()) {
            setLanguage(locale.language, locale.country);
            const QString l = QLatin1Char('-') + languageTag(locale);
            // Taken after setLanguage(), so it translates into the language of this round.
            const Translator tr = translatorProvider().state();
            // Runs one dialog from opening to closing. elidedFrom names the one text that may be
            // shown shortened; any other cut text fails. A failed check returns from this lambda
            // only, which is why the loop asks for currentTestFailed() itself.
            const auto check = [&](auto task, const QString& name, const QString& elidedFrom = {}) {
                AppDialog* d = openDialog();
                QVERIFY2(d, qPrintable(name + l));
                QTest::qWait(30);
                shoot(d, name + l);
                const QStringList clipped = clippedTexts(d, elidedFrom);
                QVERIFY2(clipped.isEmpty(), qPrintable(name + l + ": " + clipped.join("; ")));
                QVERIFY2(d->width() <= 1280 && d->height() <= 800,
                         qPrintable(name + l + QStringLiteral(": %1x%2").arg(d->width()).arg(d->height())));
                // Closed and awaited before returning, so the next call finds its own dialog and
                // not this one.
                d->reject();
                QCoro::waitFor(std::move(task));
            };
            check(_dialogs->showSnSuffixInputDialog(), "suffix");
            // Asked right after the first dialog, so that a failure there does not run through the
            // others.
            if (QTest::currentTestFailed()) return;
            check(_dialogs->showVehicleSelectDialog({{"ZUV-DEMO000004K7M8", 1}, {"ZUV-DEMO000005K7M8", 0}}), "select");
            check(_dialogs->showVehicleSelectDialog(twenty), "select20");
            check(_dialogs->showManualTokenDialog(QStringLiteral("adb_token 为空，请手动输入")), "manual");
            check(_dialogs->showNotFoundDialog(notFound, "authNotFoundTitle", NotFoundForm::warning), "notfound");
            check(_dialogs->showNotFoundDialog(tr.translate("authDealerMismatchBody"), "authDealerMismatchTitle",
                                               NotFoundForm::refusal),
                  "mismatch");
            check(_dialogs->showNotFoundDialog(QStringLiteral("网络错误（HTTP 状态码 502）"), "authSearchFailedTitle",
                                               NotFoundForm::failedSearch),
                  "searchfailed");
            // The one dialog with a text allowed to be shortened: the confirming button, whose
            // behaviour bluetoothButtonFitsItsText() checks.
            check(_dialogs->confirmBleTakeover(), "ble", tr.translate("authBleConfirm"));
            check(_dialogs->showAuthFailedDialog(), "authfailed");
            check(_dialogs->showDeviceOfflineDialog(), "offline");
            // Stops before the next language, so that the first failing one is the one reported.
            if (QTest::currentTestFailed()) return;
        }
    }
};

// A full widget application, unlike a test without a GUI: the dialogs need windows, fonts and
// focus.
QTEST_MAIN(TestVehicleAuthDialogs)
#include "tst_VehicleAuthDialogs.moc"
