/*
 * Builds what parameter pages share on screen: the footer button, the caution banner, two dialogs
 * and the page frame. The frame is also the view its ParamPageState talks to. A back press starts
 * the state's leave check, the state answers by asking for the dialog or for closePage, and its
 * changed signal switches the back arrow off during a save. A subclass has to call setParamState
 * first: without a state requestLeave does nothing and dismiss leaves directly.
 */
#include "settings/common/ui/ParamPageElements.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Notices.h"
#include "core/ui/Spinner.h"
#include "settings/common/ui/ParamTabViews.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Read anew at each call, so texts follow the language that is current at that moment.
const Translator& texts() { return translatorProvider().state(); }
const QColor kPrimary = QColor::fromRgba(appcolors::primary);
const QColor kInactive(0xB2, 0xBE, 0xC3);
const QColor kOrange(0xE6, 0x7E, 0x22);

// Presses go through to the card or button beneath.
QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent) {
    QLabel* l = appwidgets::iconLabel(icon, color, size, parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Drops the dialog's result code, which gives startGuarded a Task<void>. The buttons' own
// connections act on the choice instead.
QCoro::Task<void> openDialog(QPointer<QDialog> dialog) { co_await showAppDialog(dialog); }

// Keeps a dialog open against Esc and the window's own close: only its
// buttons end it.
class HoldOpen : public QObject {
public:
    using QObject::QObject;

protected:
    // An Escape press that the focused child ignores travels up to the dialog. Returning true
    // stops it here, before QDialog would turn it into a reject.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
        // done() closes without this event reaching here; only a close from outside does.
        if (event->type() == QEvent::Close) {
            // A close event starts out accepted, so returning true alone would still let the
            // window close. Ignoring it is what refuses the close.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The dialog is the filter's parent, so the filter lives exactly as long as it is needed.
void holdOpen(QDialog* dialog) { dialog->installEventFilter(new HoldOpen(dialog)); }

} // namespace

// --- footer button ---------------------------------------------------------

ParamActionButton::ParamActionButton(IconName icon, bool outlined, bool filled, QWidget* parent)
    : QPushButton(parent), _icon(icon), _outlined(outlined), _filled(filled) {
    setProperty("look", "text");
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    // This stretch and the equal one at the end keep icon and label centred as one group.
    row->addStretch(1);
    _iconLabel = appwidgets::plainLabel(this);
    _iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner = new Spinner(Qt::white, 16, this);
    _spinner->setObjectName(QStringLiteral("buttonSpinner"));
    _spinner->hide();
    _text = appwidgets::plainLabel(this);
    _text->setObjectName(QStringLiteral("buttonText"));
    _text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_iconLabel);
    row->addWidget(_spinner);
    row->addWidget(_text);
    row->addStretch(1);
    // Comes last because refresh writes to the icon, spinner and text labels, which must all exist
    // by then.
    refresh();
}

void ParamActionButton::setLabel(const QString& label) { _text->setText(label); }
QString ParamActionButton::label() const { return _text->text(); }

void ParamActionButton::setActive(bool active) {
    // Setting a style sheet makes Qt restyle the button and its children, so an unchanged flag
    // stops here.
    if (_active == active) return;
    _active = active;
    refresh();
}

void ParamActionButton::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    refresh();
}

// Works out the whole look from _active and _busy together, so the two setters can be called in
// either order. Busy wins over inactive for the colour: a button that is inactive and busy keeps
// the primary colour but is still disabled.
void ParamActionButton::refresh() {
    const bool inactive = !_active && !_busy;
    const QColor colour = inactive ? kInactive : kPrimary;
    // On a filled button the content stays white in every state and only the background turns
    // grey. Otherwise the content itself carries the state colour.
    const QColor content = _filled ? QColor(Qt::white) : colour;
    // A disabled QPushButton emits no clicked signal, so handlers need no busy check of their own.
    setEnabled(_active && !_busy);
    _iconLabel->setPixmap(iconPixmap(_icon, content, 18));
    // The spinner is white and would vanish on an outlined or plain button, so those keep their
    // icon and label while busy and are merely disabled.
    const bool spinning = _busy && _filled;
    _spinner->setVisible(spinning);
    _iconLabel->setVisible(!spinning);
    _text->setVisible(!spinning);
    _text->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; background: transparent;").arg(content.name()));
    QString style;
    if (_filled)
        style = QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }").arg(colour.name());
    else if (_outlined)
        style = QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 8px; }")
                    .arg(inactive ? QStringLiteral("#DDDDDD") : colour.name());
    else
        style = QStringLiteral("QPushButton { background: transparent; border: none; }");
    setStyleSheet(style);
}

// --- caution banner --------------------------------------------------------

ParamCautionBanner::ParamCautionBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("paramCautionBanner"));
    // Qt does not paint a style sheet background on a QWidget subclass like this one unless the
    // attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    // The object name in the selector keeps the background on the strip itself and off the labels
    // inside it.
    setStyleSheet(QStringLiteral("#paramCautionBanner { background: #FFF3E0; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(10);
    row->addWidget(iconLabel(IconName::Warning, kOrange, 22, this), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    _title = paramui::label(QStringLiteral("font-weight: bold; color: %1;").arg(kOrange.name()), this);
    // darker(130) divides the colour's brightness by 1.3, from 230 to about 177, which gives the
    // small text more contrast on the pale strip.
    _desc = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kOrange.darker(130).name()), this);
    col->addWidget(_title);
    col->addWidget(_desc);
    row->addLayout(col, 1);
    retranslate();
}

// The banner does not listen for language changes. The constructor calls this once, and later
// calls have to come from its owner.
void ParamCautionBanner::retranslate() {
    _title->setText(tk::paramCautionTitle(texts()));
    _desc->setText(tk::paramCautionDesc(texts()));
}

// --- dialogs ---------------------------------------------------------------

QCoro::Task<std::optional<bool>> showParamUnsavedDialog(QWidget* page) {
    const Translator& t = texts();
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(IconName::Warning, QColor(0xF3, 0x9C, 0x12), 22, title), 0, Qt::AlignTop);
    auto* text = new LineLimitedLabel(2);
    // setFullText rather than setText: the label needs the uncut string to trim it again whenever
    // its width changes.
    text->setFullText(tk::paramUnsavedTitle(t));
    text->setObjectName(QStringLiteral("unsavedTitle"));
    text->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
    row->addWidget(text, 1);
    auto* discard = appwidgets::pushButton(tk::paramUnsavedDiscard(t));
    discard->setObjectName(QStringLiteral("discardButton"));
    discard->setProperty("look", "text");
    discard->setStyleSheet(QStringLiteral("QPushButton { color: #95A5A6; background: transparent; border: none; font-weight: 600; }"));
    auto* save = appwidgets::pushButton(tk::paramUnsavedSave(t));
    save->setObjectName(QStringLiteral("saveAndLeaveButton"));
    save->setProperty("look", "text");
    save->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; font-weight: 600; }")
                            .arg(kPrimary.name()));
    // Over the whole window, so that it outlives a page the link loss closes.
    auto* dialog = new AppDialog(page->window(), title, AppDialog::contentText(tk::paramUnsavedDesc(t)), {discard, save});
    dialog->setObjectName(QStringLiteral("paramUnsavedDialog"));
    holdOpen(dialog);
    // Values apart from QDialog's own Rejected (0) and Accepted (1), so a dialog that ends in
    // another way matches neither and yields nullopt, which confirmLeave treats as staying.
    constexpr int discarded = 10, saveAndLeave = 11;
    QObject::connect(discard, &QPushButton::clicked, dialog, [dialog] { dialog->done(discarded); });
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog] { dialog->done(saveAndLeave); });
    // The page may be destroyed during this wait, so nothing below uses page.
    const int result = co_await showAppDialog(dialog);
    if (result == saveAndLeave) co_return true;
    if (result == discarded) co_return false;
    co_return std::nullopt;
}

// Hands the caller no answer, unlike the unsaved-changes question. The acknowledgement just ends
// the dialog, while cancel ends it and then closes the page through state.
void showParamWarningDialog(QWidget* page, ParamPageState* state) {
    const Translator& t = texts();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* tile = new QLabel(content);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(IconName::Warning, kOrange, 22));
    tile->setStyleSheet(QStringLiteral("background: #FDEBD0; border-radius: 10px;"));
    head->addWidget(tile);
    auto* title = paramui::label(QStringLiteral("font-size: 17px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), content);
    title->setObjectName(QStringLiteral("warningTitle"));
    title->setText(tk::paramWarningTitle(t));
    head->addWidget(title, 1);
    col->addLayout(head);
    auto* note = paramui::label(QStringLiteral("color: %1; font-weight: 600;").arg(kOrange.name()), content);
    note->setText(tk::paramWarningNote(t));
    col->addWidget(note);
    // Each line as tall as its text: the dialog's spare height goes below
    // the list, not into the gaps between the lines.
    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(6);
    for (const QString& line : {tk::paramWarning1(t), tk::paramWarning2(t), tk::paramWarning3(t), tk::paramWarning4(t)}) {
        auto* l = paramui::label(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), content);
        l->setObjectName(QStringLiteral("warningLine"));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        l->setText(QStringLiteral("• ") + line);
        bullets->addWidget(l);
    }
    col->addLayout(bullets);
    col->addStretch(1);
    // A third for cancel, two thirds for the acknowledgement.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto* cancel = appwidgets::pushButton(tk::cancel(t), content);
    cancel->setObjectName(QStringLiteral("warningCancelButton"));
    cancel->setProperty("look", "text");
    cancel->setFixedHeight(44);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #95A5A6; background: transparent; border: none; font-weight: 600; }"));
    auto* gotIt = appwidgets::pushButton(tk::paramGotIt(t), content);
    gotIt->setObjectName(QStringLiteral("warningGotItButton"));
    gotIt->setProperty("look", "text");
    gotIt->setFixedHeight(44);
    gotIt->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; font-weight: 600; }")
                             .arg(kPrimary.name()));
    actions->addWidget(cancel, 1);
    actions->addWidget(gotIt, 2);
    col->addSpacing(4);
    col->addLayout(actions);
    // Passed without a title or button list: heading and buttons are part of content, which is
    // what allows the buttons their own width ratio.
    auto* dialog = new AppDialog(page->window(), nullptr, content, {});
    dialog->setObjectName(QStringLiteral("paramWarningDialog"));
    holdOpen(dialog);
    QObject::connect(gotIt, &QPushButton::clicked, dialog, &QDialog::accept);
    // The dialog belongs to the window and can outlast the page. If the state is deleted meanwhile
    // target reads null, and if a link loss has closed the page isShown is false; in both cases
    // cancel only ends the dialog.
    QPointer<ParamPageState> target(state);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, target] {
        // The dialog is ended first, so it is no longer up when the page beneath it leaves.
        dialog->reject();
        if (target && target->isShown()) target->close(std::nullopt);
    });
    startGuarded(QStringLiteral("showParamWarningDialog"), openDialog(dialog));
}

// --- page frame ------------------------------------------------------------

ParamPage::ParamPage(QWidget* parent) : StackPage(parent) {
    setAttribute(Qt::WA_StyledBackground);
    // A type selector in Qt also matches subclasses, so every page derived from ParamPage gets
    // this background without a rule of its own. The second part reaches only the direct child
    // named paramBody.
    setStyleSheet(QStringLiteral("ParamPage, ParamPage > QWidget#paramBody { background: #F5F6FA; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("paramAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#paramAppBar { background: %1; }").arg(kPrimary.name()));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    // Off while a save runs, and it must look so: Qt's own greying of a
    // white icon on the coloured bar still reads as white.
    QIcon backIcon = appIcon(IconName::ArrowBack, Qt::white, 22);
    // Moves a colour channel 35% of the way from the bar's value to white. A channel of 0.2
    // becomes 0.2 + 0.8 * 0.35 = 0.48, so the arrow stays visible but clearly weaker than the
    // white one.
    const auto faded = [](float bar, float white) { return bar + (white - bar) * 0.35f; };
    const QColor dim = QColor::fromRgbF(faded(kPrimary.redF(), 1), faded(kPrimary.greenF(), 1), faded(kPrimary.blueF(), 1));
    backIcon.addPixmap(iconPixmap(IconName::ArrowBack, dim, 22), QIcon::Disabled);
    _back = new QPushButton(backIcon, QString(), bar);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setProperty("look", "text");
    _back->setIconSize(QSize(22, 22));
    _back->setFixedSize(40, 40);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; background: transparent; }"
                                        "QPushButton:hover { background: rgba(255,255,255,0.12); }"
                                        "QPushButton:disabled { background: transparent; }"));
    _title = appwidgets::plainLabel(bar);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    row->addWidget(_back);
    row->addWidget(_title, 1);
    outer->addWidget(bar);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("paramBody"));
    // Left empty here. Subclasses add their content through column().
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    outer->addWidget(body, 1);
    // requestLeave is virtual and the call through the member pointer respects that, so an
    // override in a subclass also receives the arrow's clicks.
    connect(_back, &QPushButton::clicked, this, &ParamPage::requestLeave);
    // Covers later language changes only. The first texts are up to the subclass, because
    // retranslate is pure virtual and cannot run from this constructor.
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
}

// The state holds a reference to this page as its view, so it has to go while the page and its
// widgets still exist; QObject would delete children only later. Deleting it also nulls the
// QPointers in its suspended coroutines, so a send that resumes afterwards returns gone and
// touches nothing.
ParamPage::~ParamPage() {
    // A save still running sees the page gone.
    delete _state;
    // Anything that still asks for the state during the rest of the teardown finds null, not a
    // dangling pointer.
    _state = nullptr;
}

// Takes ownership: the destructor deletes this pointer.
void ParamPage::setParamState(ParamPageState* state) {
    _state = state;
    // With _back as the context object the connection ends together with the button, so the lambda
    // cannot reach a deleted arrow.
    connect(state, &NotifierBase::changed, _back, [this] { _back->setEnabled(!_state || !_state->isSaving()); });
}
void ParamPage::setTitle(const QString& title) { _title->setText(title); }

void ParamPage::start(const QString& what, QCoro::Task<void> task) { startGuarded(what, std::move(task)); }

void ParamPage::requestLeave() {
    if (_state) start(QStringLiteral("ParamPageState::confirmLeave"), _state->confirmLeave());
}

// With a state the way out is a round trip: the state's dismiss calls close, close calls
// closePage, and that calls leave. During a save the trip pauses until the save has ended.
void ParamPage::dismiss() {
    if (_state)
        _state->dismiss();
    else
        leave();
}

// The leading :: selects the free function. Without it the name would find this member, which
// takes no argument.
QCoro::Task<std::optional<bool>> ParamPage::showParamUnsavedDialog() { return ::showParamUnsavedDialog(this); }

void ParamPage::showSaveFailed() { showPageErrorSnackBar(this, tk::paramSaveFailed(texts())); }

void ParamPage::closePage(std::optional<QVariant> result) { leave(std::move(result)); }

// Takes the buttons over as children of the bar. The bar itself is not put into any layout here,
// so the caller adds it where it belongs, normally at the end of column().
QWidget* ParamPage::footer(const QList<QWidget*>& buttons) {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("paramFooter"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#paramFooter { background: white; border-top: 1px solid %1; }")
                           .arg(QColor::fromRgba(appcolors::border).name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(12);
    for (QWidget* b : buttons) {
        b->setParent(bar);
        // Ignored removes the button's own text length from the calculation. Together with the
        // equal stretch below, a short label and a long translation get the same width, and
        // swapping the label for the spinner moves nothing.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(b, 1);
    }
    return bar;
}

namespace paramui {

// name serves as object name and as style selector, so it must be a valid identifier without
// spaces. The selector also keeps the border off the card's children.
QWidget* card(const QString& name, QWidget* parent) {
    auto* c = new QWidget(parent);
    c->setObjectName(name);
    c->setAttribute(Qt::WA_StyledBackground);
    c->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E6E9ED; border-radius: 12px; }").arg(name));
    return c;
}

// Returns the inner column for the caller to fill, not the scroll area, which is already placed in
// into.
QVBoxLayout* scrollColumn(QVBoxLayout* into, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // The list then follows the viewport's width, so wrapped labels reflow when the page narrows.
    // Without it the list would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("paramList"));
    list->setStyleSheet(QStringLiteral("#paramList { background: #F5F6FA; }"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(12);
    scroll->setWidget(list);
    into->addWidget(scroll, 1);
    return col;
}

// style is a bare list of declarations without a selector. Wrapping is on, so a long translation
// grows downwards instead of widening the page.
QLabel* label(const QString& style, QWidget* parent) {
    auto* l = appwidgets::plainLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

} // namespace paramui
