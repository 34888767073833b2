/*
 * Asks the user the questions of vehicle authentication, one dialog per method, and hands each
 * answer back through a coroutine. A method builds a content column, puts it in a common frame,
 * wires the buttons and waits in present(). The action buttons store the answer in shared memory
 * before they accept the dialog; every other way of closing leaves the initial value, which means
 * cancelled. The list of open dialogs is the state the methods share, and it lets the owner close
 * pending questions or clean up at its end.
 */
#include "vehicle/ui/VehicleAuthDialogs.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/OutsideLabel.h"
#include "ota/OtaFlashStatusBoard.h"
#include "vehicle/AdbScanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

constexpr int kNarrow = 420; // SN characters, manual code, Bluetooth
constexpr int kWide = 440;

struct BoxColours {
    QColor background;
    QColor text;
    QColor icon;
};

// QColor built from a plain number ignores the alpha byte, so these six-digit values are opaque.
// QColor::fromRgba, used below for the appcolors values, does read it.
const BoxColours kAmber{QColor(0xFFF8E1), QColor(0x6D4C10), QColor(0xF5A623)};
const BoxColours kLightRed{QColor(0xFDECEA), QColor(0x8E1B10), QColor(0xD32F2F)};
const BoxColours kOrange{QColor(0xFFF0E0), QColor(0x8A4B00), QColor(0xEF6C00)};

// The tool's own words, wrapped.
QLabel* wrapped(const QString& text, QWidget* parent) {
    QLabel* l = appwidgets::plainLabel(text, QString(), parent);
    l->setWordWrap(true);
    return l;
}

// A square badge with the icon, and the title in bold.
QWidget* header(IconName icon, const QColor& colour, const QString& title) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* badge = new QLabel(row);
    badge->setObjectName(QStringLiteral("authDialogBadge"));
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(iconPixmap(icon, colour, 22));
    // The badge background is the icon's own colour at alpha 36 of 255, about 14 percent. HexArgb
    // keeps that alpha in the style sheet: 0xEF6C00 becomes "#24ef6c00", while the default name()
    // would drop it and paint the badge solid.
    QColor tint = colour;
    tint.setAlpha(36);
    badge->setStyleSheet(QStringLiteral("#authDialogBadge { background: %1; border-radius: 10px; }")
                             .arg(tint.name(QColor::HexArgb)));
    QLabel* text = AppDialog::titleText(title);
    h->addWidget(badge);
    h->addWidget(text, 1);
    return row;
}

QWidget* noticeBox(IconName icon, const BoxColours& c, const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("authNoticeBox"));
    // Makes the plain widget draw the background its style sheet gives it. The sheet selects by
    // object name, so the labels inside do not inherit the box's look.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#authNoticeBox { background: %1; border-radius: 8px; }").arg(c.background.name()));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(10);
    auto* mark = new QLabel(box);
    mark->setPixmap(iconPixmap(icon, c.icon, 18));
    mark->setAlignment(Qt::AlignTop);
    // May carry the cloud's failure text.
    OutsideLabel* body = appwidgets::outsideLabel(QString(), QString(), box);
    body->setOutsideLines(text);
    body->setObjectName(QStringLiteral("authNoticeText"));
    body->setStyleSheet(QStringLiteral("color: %1;").arg(c.text.name()));
    h->addWidget(mark, 0, Qt::AlignTop);
    h->addWidget(body, 1);
    return box;
}

// Shared by button() and the takeover dialog, which brings its own button class. Qt does not
// re-evaluate a style sheet selector when a property changes after polishing, so the look has to
// be set before the button is shown.
void setUp(QPushButton* b, const QString& name, const char* look) {
    b->setObjectName(name);
    b->setProperty("look", look);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false); // Enter belongs to the text field
    b->setMinimumHeight(42);
}

QPushButton* button(const QString& text, const QString& name, const char* look, QWidget* parent) {
    auto* b = appwidgets::pushButton(text, parent);
    setUp(b, name, look);
    return b;
}

// One line, shortened with an ellipsis to what its content area shows in the
// button's own font (padding and weight come from the style sheet), again at
// every size and font change; the full text stays in the tooltip.
class ElidedButton : public QPushButton {
public:
    ElidedButton(QString text, QWidget* parent) : QPushButton(parent), _full(std::move(text)) {
        // Reads the member, not the parameter, which has already been moved from. The constructor
        // sets the full text; the shortening follows with the first resize.
        setToolTip(OutsideLabel::toolTipOf(_full));
        appwidgets::setButtonText(this, _full);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QPushButton::resizeEvent(e);
        elide();
    }
    void changeEvent(QEvent* e) override {
        QPushButton::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) elide();
    }

private:
    void elide() {
        // Applies the style sheet now, so that the font and padding measured below are the ones
        // the button is painted with.
        ensurePolished();
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        // The text is cut from the full wording each time, so letters come back when the button
        // widens. A button narrower than its padding has a negative content width, which counts as
        // 0.
        appwidgets::setButtonText(this, fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, area.width())));
    }
    QString _full;
};

// Qt hides the placeholder of a centred field while it has the focus, which
// is always, here: the hint is drawn until something is typed.
class CentredHintField : public QLineEdit {
public:
    explicit CentredHintField(QWidget* parent) : QLineEdit(parent) {
        connect(this, &QLineEdit::textChanged, this, [this] { placeCaret(); });
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QLineEdit::paintEvent(e);
        // Without focus QLineEdit has already painted the placeholder itself, and drawing it here
        // as well would put it on the field twice.
        if (!text().isEmpty() || !hasFocus() || placeholderText().isEmpty()) return;
        QPainter p(this);
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(hintArea(), Qt::AlignCenter, shownHint());
    }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        placeCaret();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        placeCaret();
    }
    void resizeEvent(QResizeEvent* e) override {
        QLineEdit::resizeEvent(e);
        placeCaret();
    }

private:
    // The text margins are not part of this rectangle, so the hint stays centred in the whole
    // field while placeCaret() changes the right margin.
    QRect hintArea() const {
        QStyleOptionFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    }
    // Painting and caret placement both use this shortened text; if one measured the full hint,
    // the caret would miss the first letter in a narrow field.
    QString shownHint() const { return fontMetrics().elidedText(placeholderText(), Qt::ElideRight, hintArea().width()); }
    // Empty and focused, the centred caret would stand in the middle of the
    // hint: a right margin as wide as the hint moves it to where the hint begins.
    void placeCaret() {
        // With a content width of 300 and a hint 100 wide, the hint begins at 100. A right margin
        // of 100 leaves 200 for the text, whose centre is also 100. After the first typed
        // character the margin returns to 0 and the text is centred in the full width.
        const bool beforeHint = text().isEmpty() && hasFocus() && !placeholderText().isEmpty();
        const int right = beforeHint ? fontMetrics().horizontalAdvance(shownHint()) : 0;
        // Sets the margin only when it differs, as this runs after every text, focus and size
        // change.
        if (textMargins().right() != right) setTextMargins(0, 0, right, 0);
    }
};

QPushButton* outlined(const QString& text, const QString& name, QWidget* parent) {
    QPushButton* b = button(text, name, "outline", parent);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 8px;"
                                    " color: %2; padding: 8px 12px; } QPushButton:hover { background: %3; }")
                         .arg(QColor::fromRgba(appcolors::border).name(), QColor::fromRgba(appcolors::bodyText).name(),
                              QColor::fromRgba(appcolors::pageBackground).name()));
    return b;
}

// The cancelling button outlined on the left, the action filled on the right.
QWidget* sideBySide(QPushButton* cancel, QPushButton* action, int actionStretch) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(12);
    // With the Ignored policy the text of a button has no say in its width, so a long translation
    // cannot widen the dialog. The stretch alone divides the row: 312 pixels less the gap of 12
    // give 100 and 200 at stretch 2, or 150 each at stretch 1.
    for (QPushButton* b : {cancel, action}) b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    h->addWidget(cancel, 1);
    h->addWidget(action, actionStretch);
    return row;
}

// A single action full width above a full-width text button for cancel.
QWidget* stacked(QPushButton* action, QPushButton* cancel) {
    auto* col = new QWidget;
    auto* v = new QVBoxLayout(col);
    v->setContentsMargins(0, 4, 0, 0);
    v->setSpacing(6);
    v->addWidget(action);
    v->addWidget(cancel);
    return col;
}

QLineEdit* field(const QString& name, const QString& hint, QWidget* parent) {
    // The alignment set below has to stay centred, because the caret arithmetic of this class
    // relies on it.
    auto* e = new CentredHintField(parent);
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    e->setAlignment(Qt::AlignCenter);
    e->setMinimumHeight(48);
    return e;
}

// The frame of every one of the seven: header, content column, no AppDialog actions.
AppDialog* frameFor(QWidget* parent, const QString& name, QWidget* title, QWidget* content, int maxWidth) {
    auto* d = new AppDialog(parent, title, content, {});
    d->setObjectName(name);
    // The object name doubles as the selector, so the white background applies to the dialog
    // itself and not to the widgets within it.
    d->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(name));
    d->setMaximumDialogWidth(maxWidth);
    return d;
}

// Returns the widget and hands its layout out through the reference, so the caller can go on
// adding rows. The widget has no parent yet; it is given one when it goes into the dialog.
QWidget* column(QVBoxLayout*& v) {
    auto* w = new QWidget;
    v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    return w;
}

// A notice whose action asks to re-enter the characters: a full-width retry
// above a full-width cancel; *retried tells which closed it.
AppDialog* retryNotice(QWidget* parent, const QString& name, QWidget* title, QWidget* box, const QString& retryText,
                       const QString& cancelText, const std::shared_ptr<bool>& retried) {
    QVBoxLayout* v = nullptr;
    QWidget* content = column(v);
    // The box may come in without a parent, as the callers here pass it; adding it to the layout
    // makes the column its parent.
    v->addWidget(box);
    QPushButton* retry = button(retryText, QStringLiteral("authRetryButton"), "primary", content);
    retry->setIcon(appIcon(IconName::Refresh, QColor::fromRgba(appcolors::nearBlack), 18));
    QPushButton* cancel = button(cancelText, QStringLiteral("authCancelButton"), "text", content);
    v->addWidget(stacked(retry, cancel));
    AppDialog* d = frameFor(parent, name, title, content, kWide);
    // The flag is written before accept(), since closing the dialog lets the waiting coroutine go
    // on and read it. The handler holds its own reference to the flag, so the memory lasts as long
    // as either side needs it.
    QObject::connect(retry, &QPushButton::clicked, d, [d, retried] {
        *retried = true;
        d->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return d;
}

// The search returns up to 20 vehicles: the list takes what the window
// leaves beside the rest of the dialog and scrolls, so that every row and
// the cancel button stay within reach.
void fitListToWindow(AppDialog* d, QScrollArea* scroll, QWidget* list, QWidget* window, int maxWidth) {
    constexpr int kWindowMargin = 24;
    const int full = list->sizeHint().height();
    // Without a window there is nothing to measure against, and the list keeps its full height.
    int room = full;
    if (window) {
        // The rest of the dialog, measured with the list empty: a dialog
        // measured too small grows to its content when shown, never shrinks.
        scroll->setFixedHeight(0);
        const int width = AppDialog::widthForWindow(window->width(), maxWidth);
        QLayout* l = d->layout();
        // Wrapped text is taller in a narrow dialog, so the height is asked for at the width the
        // dialog will really get.
        const int rest = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
        const int oneRow = list->layout()->count() > 0 ? list->layout()->itemAt(0)->sizeHint().height() : 0;
        // In a window 600 high, with 250 taken by the rest, 302 remain. A list of 1300 is cut to
        // 302 and scrolls, one of 124 keeps 124. In a very low window at least one row stays
        // visible, even if the dialog then exceeds the margin.
        room = std::max(oneRow, window->height() - 2 * kWindowMargin - rest);
    }
    scroll->setFixedHeight(std::min(full, room));
}

} // namespace

VehicleAuthDialogs::VehicleAuthDialogs(QWidget* frame, QObject* parent) : QObject(parent), _frame(frame) {}

VehicleAuthDialogs::~VehicleAuthDialogs() {
    // Closed later, so that no answer reaches a flow while the frame is torn down.
    for (const QPointer<AppDialog>& d : std::as_const(_open)) {
        if (d) d->deleteLater();
    }
}

// Dialogs are placed on the top-level window that holds the frame, not on the frame itself. The
// result is null without a frame, which fitListToWindow() allows for.
QWidget* VehicleAuthDialogs::host() const { return _frame ? _frame->window() : nullptr; }

void VehicleAuthDialogs::closeQuestions() {
    for (const QPointer<AppDialog>& d : std::as_const(_open)) {
        // Rejecting gives each waiting method its cancelled answer. Entries already deleted read
        // as null, and dialogs that are not on screen are passed over.
        if (d && d->isVisible()) d->reject();
    }
}

QCoro::Task<int> VehicleAuthDialogs::present(AppDialog* dialog) {
    // Drops the entries whose dialogs have been deleted since, so the list does not grow with
    // every question. The new dialog is entered before it is shown, so closeQuestions() can reach
    // it for as long as it is open.
    _open.removeAll(nullptr);
    _open.append(dialog);
    // Nothing of this object is touched after the wait: it may be gone.
    co_return co_await showAppDialog(dialog);
}

QCoro::Task<std::optional<QString>> VehicleAuthDialogs::showSnSuffixInputDialog() {
    const Translator t = translatorProvider().state();
    // Both the coroutine and the button handlers hold this value. It starts empty, and empty after
    // the wait means that the user cancelled.
    auto answer = std::make_shared<std::optional<QString>>();
    QVBoxLayout* v = nullptr;
    QWidget* content = column(v);
    QLabel* subtitle = wrapped(tk::authDialogSubtitle(t), content);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    QLineEdit* input = field(QStringLiteral("snSuffixField"), tk::authDialogHint(t), content);
    input->setMaxLength(4);
    QFont big = input->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    input->setFont(big);
    // textEdited reports typing only, so the setText() below does not call this handler again.
    // setText() also moves the cursor to the end: typing "b" into "A2" after the "A" gives "AB2",
    // and the cursor has to be put back at 2.
    QObject::connect(input, &QLineEdit::textEdited, input, [input](const QString& text) {
        const QString upper = text.toUpper();
        // Leaving text that is already in upper case alone also keeps the field's undo history,
        // which setText() clears.
        if (upper == text) return;
        const int at = input->cursorPosition();
        input->setText(upper);
        input->setCursorPosition(at);
    });
    QPushButton* cancel = outlined(tk::authDialogCancel(t), QStringLiteral("authCancelButton"), content);
    QPushButton* confirm = button(tk::authDialogConfirm(t), QStringLiteral("authConfirmButton"), "primary", content);
    v->addWidget(subtitle);
    v->addWidget(input);
    v->addWidget(sideBySide(cancel, confirm, 1));
    AppDialog* d = frameFor(host(), QStringLiteral("snSuffixDialog"),
                            header(IconName::LockOpen, QColor::fromRgba(appcolors::primary), tk::authDialogTitle(t)),
                            content, kNarrow);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    const auto submit = [d, input, answer] {
        const QString text = input->text().trimmed().toUpper();
        // Exactly four characters have to remain after trimming. "1B2" followed by a blank fills
        // the field but counts as three, so the dialog stays open without a word.
        if (text.size() != 4) return;
        *answer = text;
        d->accept();
    };
    QObject::connect(confirm, &QPushButton::clicked, d, submit);
    QObject::connect(input, &QLineEdit::returnPressed, d, submit);

    // Closes itself once the vehicle selected at opening has just been flashed:
    // it waits for its reboot and must not be asked for.
    const QString selected = selectedDeviceSerialProvider().state().value_or(QString());
    // Runs at each change of the flash board and once directly below, for a flash that had already
    // succeeded before the dialog was built. With no vehicle selected it does nothing.
    const auto closeAfterFlash = [d, content, answer, selected] {
        if (selected.isEmpty() || flashStatusForAdbSerial(selected) != OTAStatus::success) return;
        // The content is hidden at once, so nothing can be confirmed until the dialog closes, and
        // an answer already stored is dropped.
        content->hide();
        answer->reset();
        // On the direct call below the dialog is not open yet, and a reject at that point would
        // come too early to close it. The zero timer waits for the event loop, and it is dropped
        // if the dialog is deleted first.
        QTimer::singleShot(0, d, &QDialog::reject);
    };
    QObject::connect(&otaFlashStatusBoard(), &NotifierBase::changed, d, closeAfterFlash);
    closeAfterFlash();
    input->setFocus();
    co_await present(d);
    co_return std::optional<QString>(*answer);
}

QCoro::Task<std::optional<QString>> VehicleAuthDialogs::showVehicleSelectDialog(QList<TrevimSnEntry> entries) {
    const Translator t = translatorProvider().state();
    auto answer = std::make_shared<std::optional<QString>>();
    QVBoxLayout* v = nullptr;
    QWidget* content = column(v);
    QLabel* subtitle = wrapped(tk::authSelectSubtitle(t).replace(QLatin1String("{count}"),
                                                                    QString::number(entries.size())),
                                  content);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    v->addWidget(subtitle);
    // The frame is built before the rows because their click handlers need the dialog; the content
    // column goes on filling afterwards.
    AppDialog* d = frameFor(host(), QStringLiteral("vehicleSelectDialog"),
                            header(IconName::Accessibility, QColor::fromRgba(appcolors::primary), tk::authSelectTitle(t)),
                            content, kWide);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("vehicleRows"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const TrevimSnEntry& e : entries) {
        auto* row = new QPushButton(list);
        row->setObjectName(QStringLiteral("vehicleRow"));
        row->setProperty("trevimSn", e.trevimSn);
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(58);
        row->setStyleSheet(QStringLiteral("#vehicleRow { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                          "#vehicleRow:hover { border-color: %3; }")
                               .arg(QColor::fromRgba(appcolors::pageBackground).name(),
                                    QColor::fromRgba(appcolors::border).name(), QColor::fromRgba(appcolors::amber).name()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 8, 12, 8);
        h->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(iconPixmap(IconName::Accessibility, QColor::fromRgba(appcolors::primary), 22));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        OutsideLabel* sn = appwidgets::outsideLabel(e.trevimSn, QString(), row);
        QFont semi = sn->font();
        semi.setWeight(QFont::DemiBold);
        sn->setFont(semi);
        // Only status 1 counts as bound; any other value is shown as unbound. The status changes
        // the wording and colour, but a vehicle can be chosen either way.
        const bool bound = e.bindStatus == 1;
        QLabel* status = wrapped(bound ? tk::authBound(t) : tk::authUnbound(t), row);
        status->setObjectName(QStringLiteral("vehicleBindStatus"));
        status->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(bound ? QStringLiteral("#2E9D5B")
                                                                                      : QStringLiteral("#8A9499")));
        // The labels lie on top of the button and let the mouse through, so a click on the text
        // still presses the row.
        for (QLabel* l : {static_cast<QLabel*>(sn), status}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(sn);
        texts->addWidget(status);
        h->addWidget(icon);
        h->addLayout(texts, 1);
        // Each handler keeps its own copy of the serial, since the loop's reference does not
        // outlast the loop.
        const QString chosen = e.trevimSn;
        QObject::connect(row, &QPushButton::clicked, d, [d, answer, chosen] {
            *answer = chosen;
            d->accept();
        });
        rows->addWidget(row);
    }
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("vehicleList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows follow the width of the viewport, which matters because the horizontal scroll bar
    // is switched off and could not reveal a part cut off on the right.
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // List, scroll area and viewport each paint a background of their own, so all three have to be
    // cleared for the dialog's white to show between the rows.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #vehicleRows { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    v->addWidget(scroll);
    QPushButton* cancel = button(tk::cancel(t), QStringLiteral("authCancelButton"), "text", content);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    v->addWidget(cancel);
    // Has to come after the cancel button is added: the measurement takes everything in the dialog
    // except the list, and a widget added later would push the dialog past the window.
    fitListToWindow(d, scroll, list, host(), kWide);
    co_await present(d);
    co_return std::optional<QString>(*answer);
}

QCoro::Task<std::optional<QString>> VehicleAuthDialogs::showManualTokenDialog(QString notice) {
    const Translator t = translatorProvider().state();
    auto answer = std::make_shared<std::optional<QString>>();
    QVBoxLayout* v = nullptr;
    QWidget* content = column(v);
    // An empty notice adds no box at all, and the field moves to the top.
    if (!notice.isEmpty()) v->addWidget(noticeBox(IconName::Warning, kAmber, notice, content));
    QLineEdit* input = field(QStringLiteral("manualTokenField"), tk::authManualHint(t), content);
    v->addWidget(input);
    QPushButton* cancel = outlined(tk::cancel(t), QStringLiteral("authCancelButton"), content);
    QPushButton* confirm = button(tk::authManualConfirm(t), QStringLiteral("authConfirmButton"), "primary", content);
    v->addWidget(sideBySide(cancel, confirm, 2));
    AppDialog* d = frameFor(host(), QStringLiteral("manualTokenDialog"),
                            header(IconName::LockOpen, QColor::fromRgba(appcolors::primary), tk::authDialogTitle(t)),
                            content, kNarrow);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    const auto submit = [d, input, answer] {
        // Blanks around the code are cut, but its letters keep their case, unlike the four
        // characters of the SN dialog. Any length is accepted except none, which leaves the dialog
        // open.
        const QString code = input->text().trimmed();
        if (code.isEmpty()) return;
        *answer = code;
        d->accept();
    };
    QObject::connect(confirm, &QPushButton::clicked, d, submit);
    QObject::connect(input, &QLineEdit::returnPressed, d, submit);
    input->setFocus();
    co_await present(d);
    co_return std::optional<QString>(*answer);
}

QCoro::Task<NotFoundAction> VehicleAuthDialogs::showNotFoundDialog(QString message, QString titleKey,
                                                                    NotFoundForm form) {
    const Translator t = translatorProvider().state();
    // An empty key falls back to the general title; any other key is looked up as given.
    const QString title = t.translate(titleKey.isEmpty() ? QStringLiteral("authNotFoundTitle") : titleKey);
    auto retried = std::make_shared<bool>(false);
    struct Look {
        QString name;
        IconName headerIcon;
        QColor headerColour;
        IconName boxIcon;
        BoxColours box;
        QString retry;
    };
    // A refusal is shown in red with a lock, a warning in amber, and both carry the same object
    // name. Every other form gets the search-failed look, with its own name and retry text, so a
    // form added later would land there too.
    const Look look = form == NotFoundForm::refusal
                          ? Look{QStringLiteral("notFoundDialog"), IconName::Block, QColor::fromRgba(appcolors::error),
                                 IconName::Lock, kLightRed, tk::authNotFoundRetry(t)}
                      : form == NotFoundForm::warning
                          ? Look{QStringLiteral("notFoundDialog"), IconName::SearchOff,
                                 QColor::fromRgba(appcolors::warningOrange), IconName::Warning, kAmber,
                                 tk::authNotFoundRetry(t)}
                          : Look{QStringLiteral("searchFailedDialog"), IconName::Cloud,
                                 QColor::fromRgba(appcolors::warningOrange), IconName::Warning, kAmber,
                                 tk::authSearchFailedRetry(t)};
    AppDialog* d = retryNotice(host(), look.name, header(look.headerIcon, look.headerColour, title),
                               noticeBox(look.boxIcon, look.box, message, nullptr), look.retry, tk::cancel(t), retried);
    co_await present(d);
    // Closing the dialog in any way other than the retry button counts as cancel.
    co_return bool(*retried) ? NotFoundAction::retry : NotFoundAction::cancel;
}

QCoro::Task<bool> VehicleAuthDialogs::confirmBleTakeover() {
    const Translator t = translatorProvider().state();
    auto answer = std::make_shared<bool>(false);
    QVBoxLayout* v = nullptr;
    QWidget* content = column(v);
    v->addWidget(noticeBox(IconName::Warning, kAmber, tk::authBleDesc(t), content));
    QPushButton* cancel = outlined(tk::cancel(t), QStringLiteral("authCancelButton"), content);
    // The wording may be longer than two thirds of the row, so it is shortened to fit. button()
    // would create a plain push button, which is why setUp() is called directly.
    QPushButton* confirm = new ElidedButton(tk::authBleConfirm(t), content);
    setUp(confirm, QStringLiteral("authConfirmButton"), "primary");
    v->addWidget(sideBySide(cancel, confirm, 2));
    AppDialog* d = frameFor(host(), QStringLiteral("bleTakeoverDialog"),
                            header(IconName::BluetoothConnected, QColor(0x1E88E5), tk::authBleTitle(t)), content,
                            kNarrow);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, d, [d, answer] {
        *answer = true;
        d->accept();
    });
    co_await present(d);
    co_return bool(*answer);
}

QCoro::Task<bool> VehicleAuthDialogs::showAuthFailedDialog() {
    const Translator t = translatorProvider().state();
    auto retried = std::make_shared<bool>(false);
    // Takes the same route as the not-found notice, with a fixed wording; true means that the user
    // wants to enter the characters again.
    AppDialog* d = retryNotice(
        host(), QStringLiteral("authFailedDialog"),
        header(IconName::LockOpen, QColor::fromRgba(appcolors::error), tk::deviceAuthFailedTitle(t)),
        noticeBox(IconName::ErrorOutline, kLightRed, tk::deviceAuthFailedBody(t), nullptr), tk::deviceAuthFailedRetry(t),
        tk::cancel(t), retried);
    co_await present(d);
    co_return bool(*retried);
}

QCoro::Task<void> VehicleAuthDialogs::showDeviceOfflineDialog() {
    const Translator t = translatorProvider().state();
    QVBoxLayout* v = nullptr;
    QWidget* content = column(v);
    v->addWidget(noticeBox(IconName::ErrorOutline, kOrange, tk::deviceOfflineBody(t), content));
    QPushButton* ok = button(tk::ok(t), QStringLiteral("authOkButton"), "text", content);
    v->addWidget(ok);
    AppDialog* d = frameFor(host(), QStringLiteral("deviceOfflineDialog"),
                            header(IconName::UsbOff, QColor(0xEF6C00), tk::deviceOfflineTitle(t)), content, kWide);
    // There is no answer to lose here, so a click beside the dialog may close it. The other
    // dialogs in this class do not turn this on.
    d->setCloseOnOutsideClick(true);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    co_await present(d);
}
