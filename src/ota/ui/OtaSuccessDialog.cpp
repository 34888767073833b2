/*
 * Takes the user from a finished flash to the reboot, with a title stack and a content stack that
 * switch together: index 0 is the success state, index 1 the wait. The static builders run before
 * the dialog's members exist, so the parts are found again later by object name. _rebooting is the
 * flag that blocks closing; it is set when a reboot starts and cleared when the waiter finishes or
 * no reboot could be sent. While it is false, a page change that finds the flash no longer
 * successful closes the dialog.
 */
#include "ota/ui/OtaSuccessDialog.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Spinner.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaPageState.h"
#include "ota/OtaRebootWaiter.h"
#include "ota/ui/OtaStyle.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace otastyle;

namespace {
const Translator& texts() { return translatorProvider().state(); }

QWidget* titleLine(IconName name, const QString& text, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(icon(name, color(green), 24, w));
    QLabel* l = AppDialog::titleText(text);
    l->setParent(w);
    row->addWidget(l, 1);
    return w;
}
} // namespace

// The builders are arguments to the base constructor, so they must not touch members of this
// class. The buttons are therefore looked up afterwards, and the names used here must match those
// set in makeActions().
OtaSuccessDialog::OtaSuccessDialog(QWidget* parent, QString serial, QString elapsed, QPointer<OtaPageState> page)
    : AppDialog(parent, makeTitle(), makeContent(elapsed), makeActions()), _serial(std::move(serial)), _page(std::move(page)) {
    setObjectName(QStringLiteral("otaSuccessDialog"));
    _later = findChild<QPushButton*>(QStringLiteral("rebootLaterButton"));
    _reboot = findChild<QPushButton*>(QStringLiteral("rebootDeviceButton"));
    _later->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #B2BEC3; border-radius: 8px; padding: 0 16px; }"));
    _later->setProperty("look", "text");
    _later->setMinimumHeight(38);
    // Nothing to cancel yet: the wait exists only from the reboot on, and the
    // waiter runs to its own end.
    connect(_later, &QPushButton::clicked, this, &QDialog::reject);
    connect(_reboot, &QPushButton::clicked, this, [this] {
        startGuarded(QStringLiteral("OtaSuccessDialog::rebootDevice"), rebootDevice());
    });
    // The dialog belongs to its success: once that is reset (the page's 3 s
    // clean-up, another vehicle) its reboot would reach a vehicle that is gone.
    if (_page) {
        // Taken once, so later checks look at the vehicle that was flashed even when the page has
        // moved on to another. Without a page the serial stays empty and nothing closes the dialog
        // by itself.
        _flashSerial = _page->pageSerial();
        connect(_page, &OtaPageState::changed, this, &OtaSuccessDialog::closeUnlessSuccess);
    }
}

// Ignores changes during the reboot wait, which has its own ending, and while the dialog is not on
// screen. A notifier that no longer exists counts as a success that was reset.
void OtaSuccessDialog::closeUnlessSuccess() {
    if (_rebooting || !isVisible()) return;
    const OtaFlashNotifier* flashed = findOtaFlashNotifier(_flashSerial);
    if (!flashed || flashed->state().status != OTAStatus::success) reject();
}

QList<QPushButton*> OtaSuccessDialog::makeActions() {
    auto* later = appwidgets::pushButton(tk::otaNotReboot(texts()));
    later->setObjectName(QStringLiteral("rebootLaterButton"));
    QPushButton* reboot = filledButton(IconName::Power, tk::otaRebootDevice(texts()), color(amber), color(otastyle::dark));
    reboot->setObjectName(QStringLiteral("rebootDeviceButton"));
    return {later, reboot};
}

// The order of the pages matters, because setRebooting() selects them by index: success first,
// rebooting second, as in the content stack.
QWidget* OtaSuccessDialog::makeTitle() {
    auto* stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("titleStack"));
    stack->addWidget(titleLine(IconName::CheckCircle, tk::otaSuccessDialogTitle(texts()), stack));
    stack->addWidget(titleLine(IconName::Sync, tk::otaRebooting2(texts()), stack));
    return stack;
}

QWidget* OtaSuccessDialog::makeContent(const QString& elapsed) {
    const Translator& t = texts();
    auto* stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("contentStack"));

    auto* success = new QWidget(stack);
    auto* col = new QVBoxLayout(success);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    QLabel* msg = plainText(tk::otaSuccessMsg(t), QStringLiteral("font-size: 14px; font-weight: 600;"), success);
    msg->setWordWrap(true);
    col->addWidget(msg);
    auto* box = new QFrame(success);
    box->setObjectName(QStringLiteral("elapsedBox"));
    box->setStyleSheet(QStringLiteral("#elapsedBox { background: #F1F3F5; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    row->addWidget(icon(IconName::Timer, color(slate), 16, box));
    row->addWidget(plainText(tk::otaElapsedLabel(t), QStringLiteral("font-size: 13px;"), box));
    QLabel* e = plainText(elapsed, QStringLiteral("font-size: 13px; font-weight: bold;"), box);
    e->setObjectName(QStringLiteral("elapsedText"));
    row->addWidget(e);
    row->addStretch(1);
    col->addWidget(box);
    QLabel* hint = plainText(tk::otaRebootHint(t), QStringLiteral("font-size: 12px; color: #7F8C8D;"), success);
    hint->setWordWrap(true);
    col->addWidget(hint);
    // Created hidden together with the success page, so a reboot that was not sent only has to
    // show it.
    QLabel* failed = plainText(tk::deviceRebootFailed(t), QStringLiteral("font-size: 12px; color: %1;").arg(color(red).name()), success);
    failed->setObjectName(QStringLiteral("rebootFailedLine"));
    failed->setWordWrap(true);
    failed->hide();
    col->addWidget(failed);
    stack->addWidget(success);

    auto* waiting = new QWidget(stack);
    auto* wcol = new QVBoxLayout(waiting);
    wcol->setContentsMargins(0, 8, 0, 8);
    wcol->setSpacing(12);
    wcol->addWidget(new Spinner(color(amber), 44, waiting), 0, Qt::AlignHCenter);
    QLabel* wmsg = plainText(tk::otaRebootingMsg(t), QStringLiteral("font-size: 14px; font-weight: 600;"), waiting);
    wmsg->setAlignment(Qt::AlignCenter);
    wmsg->setWordWrap(true);
    wcol->addWidget(wmsg);
    QLabel* whint = plainText(tk::otaRebootingHint(t), QStringLiteral("font-size: 12px; color: #7F8C8D;"), waiting);
    whint->setAlignment(Qt::AlignCenter);
    whint->setWordWrap(true);
    wcol->addWidget(whint);
    // Added second, so it gets index 1, the one setRebooting(true) selects.
    stack->addWidget(waiting);
    return stack;
}

OtaRebootWaiter* OtaSuccessDialog::waiter() const { return _waiter; }

// isHidden() reports the line's own state; isVisible() would also be false while the dialog or its
// stack page is off screen.
bool OtaSuccessDialog::rebootFailedShown() const {
    auto* l = findChild<QLabel*>(QStringLiteral("rebootFailedLine"));
    return l && !l->isHidden();
}

// Changes the flag, both stacks and the button row in one place so that they cannot disagree. Both
// stacks must exist under these names. The size is adjusted last, once the row has been shown or
// hidden.
void OtaSuccessDialog::setRebooting(bool rebooting) {
    _rebooting = rebooting;
    findChild<QStackedWidget*>(QStringLiteral("titleStack"))->setCurrentIndex(rebooting ? 1 : 0);
    findChild<QStackedWidget*>(QStringLiteral("contentStack"))->setCurrentIndex(rebooting ? 1 : 0);
    actionRow()->setVisible(!rebooting);
    adjustSize();
}

// The later button, Esc and closeUnlessSuccess() all come through here, so one check holds them
// back. The waiter ends the dialog with accept(), which this does not block.
void OtaSuccessDialog::reject() {
    // Esc would end the waiting state with the vehicle half way through its reboot.
    if (_rebooting) return;
    AppDialog::reject();
}

void OtaSuccessDialog::closeEvent(QCloseEvent* event) {
    if (_rebooting) {
        // A close event counts as accepted unless it is ignored, so returning without this would
        // still close the window.
        event->ignore();
        return;
    }
    AppDialog::closeEvent(event);
}

// Starts the reboot and shows the wait. The dialog can be deleted while this coroutine is
// suspended, so self is tested after the await before any member is used.
QCoro::Task<void> OtaSuccessDialog::rebootDevice() {
    if (_rebooting) co_return;
    QPointer<OtaSuccessDialog> self(this);
    // Clears the message of an earlier attempt before a new one starts.
    if (auto* l = findChild<QLabel*>(QStringLiteral("rebootFailedLine"))) l->hide();
    setRebooting(true);
    // The wait outlives this dialog and the page: it always ends by resetting
    // the flash and handing the vehicle back to the authentication.
    auto* waiter = new OtaRebootWaiter(_serial, _page ? _page->pendingReconnectSn() : std::nullopt);
    _waiter = waiter;
    // With the dialog as context, this connection disappears with it and a waiter that finishes
    // later calls nothing here.
    connect(waiter, &OtaRebootWaiter::finished, this, [this] {
        _rebooting = false;
        accept();
    });
    if (_page) {
        QPointer<OtaPageState> page = _page;
        // The page is the context here, so this part still runs after the dialog is gone. The
        // pending reconnect serial is cleared only when the wait did not time out; after a timeout
        // it is kept.
        connect(waiter, &OtaRebootWaiter::finished, _page, [page](bool timedOut) {
            if (!page) return;
            page->clearSelection();
            if (!timedOut) page->setPendingReconnectSn(std::nullopt);
        });
    }
    // It deletes itself once it has handed the vehicle back, or when it declined.
    const bool sent = co_await waiter->rebootAfterFlash();
    if (!self) co_return;
    // When the reboot was sent there is nothing more to do, as the finished signal closes the
    // dialog. Otherwise the buttons come back and the user can try again.
    if (!sent) {
        setRebooting(false);
        if (auto* l = findChild<QLabel*>(QStringLiteral("rebootFailedLine"))) l->show();
    }
}
