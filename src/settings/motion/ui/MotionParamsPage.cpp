/*
 * Builds the motion parameters tab and keeps its widgets in step with MotionParamsPageState. The
 * constructor makes four stacked views once; after that, clicks and slider moves go to _state, and
 * its changed signal leads to refresh(), which picks the view and copies mode, positions and
 * saving flag into the widgets. The state in turn is given the page as its prompts object, whose
 * methods open the confirmations and toasts. Texts are set by retranslate(), which ends in
 * refresh() because some of them depend on the state.
 */
#include "settings/motion/ui/MotionParamsPage.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/FirstShow.h"
#include "core/ui/Icons.h"
#include "core/ui/Notices.h"
#include "core/ui/Spinner.h"
#include "settings/common/ui/SettingsViews.h"
#include "settings/motion/ui/MotionParamCard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using motionparams::Param;

namespace {
const Translator& texts() { return translatorProvider().state(); }
const QColor kOrange = QColor::fromRgba(appcolors::warningOrange);
const QColor kBlue = QColor::fromRgba(appcolors::blue);

using appwidgets::iconLabel;

// Wrapping is on by default here; a caller that needs a single line turns it off again, as the
// mode label does.
QLabel* textLabel(const QString& style, QWidget* parent) {
    auto* l = appwidgets::plainLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

// A warning icon beside a title and a line under it (the card and the banner).
QHBoxLayout* warningHeading(QWidget* parent, int iconSize, int titlePx, int linePx, QLabel*& title, QLabel*& line) {
    // The two labels are created without text and handed back through the reference parameters, so
    // that retranslate() can fill them later.
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // Aligned to the top so that the icon stays beside the title when the line below wraps.
    head->addWidget(iconLabel(IconName::Warning, kOrange, iconSize, parent), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // darker(125) divides the colour's HSV value by 1.25, so a value of 200 becomes 160; the title
    // stands out more than the icon's plain orange.
    title = textLabel(QStringLiteral("font-size: %1px; font-weight: bold; color: %2;").arg(titlePx).arg(kOrange.darker(125).name()), parent);
    line = textLabel(QStringLiteral("font-size: %1px; color: %2;").arg(linePx).arg(QColor::fromRgba(appcolors::secondaryText).name()), parent);
    titles->addWidget(title);
    titles->addWidget(line);
    head->addLayout(titles, 1);
    return head;
}

QPushButton* cancelButton() {
    auto* b = appwidgets::pushButton(tk::cancel(texts()));
    b->setObjectName(QStringLiteral("cancelButton"));
    return b;
}

// Drops the dialog's result, which gives showInfo() a task without a value to pass to
// startGuarded().
QCoro::Task<void> showDialog(QPointer<QDialog> dialog) { co_await showAppDialog(dialog); }

// The two segments are in no button group, so nothing here makes them exclusive: refresh() sets
// the checked state of both. The checked colour %3 is used for fill and border alike, which hides
// the outline of the selected one.
QPushButton* segment(IconName icon, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("look", "text");
    b->setIcon(appIcon(icon, QColor::fromRgba(appcolors::darkGrey), 16));
    b->setMinimumHeight(34);
    b->setMinimumWidth(104);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; padding: 0 16px; }"
                                    "QPushButton:checked { background: %3; color: %4; border-color: %3; }")
                         .arg(QColor::fromRgba(appcolors::darkGrey).name(), QColor::fromRgba(appcolors::border).name(),
                              QColor::fromRgba(appcolors::amber).name(), QColor::fromRgba(appcolors::nearBlack).name()));
    return b;
}
} // namespace

MotionParamsPage::MotionParamsPage(QString serial, QWidget* parent) : QWidget(parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("MotionParamsPage"));
    // Uses _serial because the parameter has already been moved from. The page is passed twice, as
    // the prompts object and as the QObject parent.
    _state = new MotionParamsPageState(_serial, *this, this);
    // The first widget added to a stacked layout becomes the current one, so the loading view is
    // in front until refresh() chooses another.
    _stack = new QStackedLayout(this);
    _loading = new SettingsLoadingView(this);
    _stack->addWidget(_loading);
    _warning = buildWarningCard();
    _stack->addWidget(_warning);
    _errorView = new SettingsErrorView(this);
    _stack->addWidget(_errorView);
    _params = buildParamsView();
    _stack->addWidget(_params);

    // Retry runs the same load() as the first show.
    connect(_errorView, &SettingsErrorView::retryClicked, this,
            [this] { start("MotionParamsPageState::load", _state->load()); });
    connect(_state, &NotifierBase::changed, this, &MotionParamsPage::refresh);
    // The listener uses this, so its subscription is held in a member and ends with the page.
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    // The builders leave their texts empty; this fills them and, through refresh(), sets the first
    // view. It reads labels, buttons and cards of all the views, so it must stay after the last of
    // them is built.
    retranslate();
    // The first load hangs on the first show instead of running in the constructor.
    startOnFirstShow(this, [this] { start("MotionParamsPageState::load", _state->load()); });
}

MotionParamsPage::~MotionParamsPage() {
    // The state goes first, so that a save still running sees the tab gone.
    delete _state;
    // refresh() returns at once on a null state, which covers a call that still arrives during
    // destruction.
    _state = nullptr;
}

void MotionParamsPage::start(const char* what, QCoro::Task<void> task) {
    // The task is moved on because a QCoro task cannot be copied; the name goes with it to tell
    // the tasks apart.
    startGuarded(QString::fromLatin1(what), std::move(task));
}

// Returns a full-size view that centres the card by stretches on all four sides. Its labels and
// button go into members, since they get their texts in retranslate().
QWidget* MotionParamsPage::buildWarningCard() {
    auto* outer = new QWidget(this);
    auto* oc = new QVBoxLayout(outer);
    oc->addStretch(1);
    auto* card = new QWidget(outer);
    card->setObjectName(QStringLiteral("motionWarningCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMaximumWidth(560);
    // The selector names the card, which keeps its border off the widgets inside it.
    card->setStyleSheet(QStringLiteral("#motionWarningCard { background: white; border: 2px solid %1; border-radius: 14px; }")
                            .arg(kOrange.name()));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    col->addLayout(warningHeading(card, 32, 18, 13, _texts.warningTitle, _texts.warningSubtitle));
    auto* lines = new QWidget(card);
    lines->setObjectName(QStringLiteral("motionWarningLines"));
    lines->setAttribute(Qt::WA_StyledBackground);
    lines->setStyleSheet(QStringLiteral("#motionWarningLines { background: rgba(243,156,18,0.08); border-radius: 8px; }"));
    auto* lc = new QVBoxLayout(lines);
    lc->setContentsMargins(12, 10, 12, 10);
    lc->setSpacing(6);
    // Loops by reference to the pointer, so each new label is stored in _texts; by value the array
    // would stay null and retranslate() would crash.
    for (QLabel*& l : _texts.warningLines) {
        l = textLabel(QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), lines);
        lc->addWidget(l);
    }
    col->addWidget(lines);
    _warningConfirm = new QPushButton(card);
    _warningConfirm->setObjectName(QStringLiteral("warningConfirmButton"));
    _warningConfirm->setCursor(Qt::PointingHandCursor);
    _warningConfirm->setProperty("look", "text");
    _warningConfirm->setMinimumHeight(42);
    _warningConfirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                                  " padding: 0 20px; font-weight: 600; }")
                                       .arg(kOrange.name()));
    col->addWidget(_warningConfirm);
    // The click does not switch the view; refresh() does that once the state reports the warning
    // as acknowledged.
    connect(_warningConfirm, &QPushButton::clicked, this, [this] { _state->acknowledgeWarning(); });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The stretches 1:10:1 give the card ten twelfths of the width until it reaches its maximum of
    // 560. Leaving spacing aside, that happens at 672 (560 * 12 / 10); on a wider tab the two
    // sides share the rest.
    row->addWidget(card, 10);
    row->addStretch(1);
    oc->addLayout(row);
    oc->addStretch(1);
    return outer;
}

// Puts a scrolling list of banner, mode row and cards above an action bar. The bar lies outside
// the scroll area, so Reset and Save stay in view however far the list is scrolled. The widgets
// that refresh() and retranslate() write to are stored in members.
QWidget* MotionParamsPage::buildParamsView() {
    auto* view = new QWidget(this);
    auto* vc = new QVBoxLayout(view);
    vc->setContentsMargins(0, 0, 0, 0);
    vc->setSpacing(0);
    auto* scroll = new QScrollArea(view);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("motionList"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(12);

    auto* banner = new QWidget(list);
    banner->setObjectName(QStringLiteral("motionBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(QStringLiteral("#motionBanner { background: rgba(243,156,18,0.10); border: 1px solid rgba(243,156,18,0.35);"
                                         " border-radius: 10px; }"));
    auto* br = new QVBoxLayout(banner);
    br->setContentsMargins(12, 10, 12, 10);
    br->addLayout(warningHeading(banner, 22, 14, 12, _texts.bannerTitle, _texts.bannerDesc));
    col->addWidget(banner);

    auto* modeRow = new QHBoxLayout;
    _texts.modeLabel = textLabel(QStringLiteral("font-size: 15px; font-weight: 600;"), list);
    // textLabel() turned wrapping on; beside the stretch the label could then be squeezed into
    // several lines.
    _texts.modeLabel->setWordWrap(false);
    modeRow->addWidget(_texts.modeLabel);
    modeRow->addStretch(1);
    _comfortButton = segment(IconName::Sofa, list);
    _comfortButton->setObjectName(QStringLiteral("modeComfort"));
    _sportButton = segment(IconName::Running, list);
    _sportButton->setObjectName(QStringLiteral("modeSport"));
    // setStyleSheet() replaces the whole sheet, so the segment style is repeated in front of the
    // addition. With outer corners rounded and no spacing between them, the two buttons look like
    // one control.
    _comfortButton->setStyleSheet(_comfortButton->styleSheet() +
                                  QStringLiteral("QPushButton { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }"));
    _sportButton->setStyleSheet(_sportButton->styleSheet() +
                                QStringLiteral("QPushButton { border-top-right-radius: 8px; border-bottom-right-radius: 8px; }"));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(_comfortButton);
    segments->addWidget(_sportButton);
    modeRow->addLayout(segments);
    col->addLayout(modeRow);
    // A checkable button toggles itself on a click, so pressing the selected segment would uncheck
    // it. refresh() is called directly to put the checked states back even if the mode stays the
    // same and no change is reported.
    connect(_comfortButton, &QPushButton::clicked, this, [this] { _state->setMode(0); refresh(); });
    connect(_sportButton, &QPushButton::clicked, this, [this] { _state->setMode(1); refresh(); });

    // Captures the local col and list by reference, so this helper and the next may be used only
    // while the function runs. The signal handlers made inside addCard capture just this, because
    // they live on with the card.
    const auto section = [&](QLabel*& title, QLabel*& desc) {
        col->addSpacing(6);
        title = textLabel(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;")
                              .arg(QColor::fromRgba(appcolors::primary).name()),
                          list);
        desc = textLabel(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), list);
        col->addWidget(title);
        col->addWidget(desc);
    };
    const auto addCard = [&](Param p) {
        auto* c = new MotionParamCard(p, list);
        // The slot is the parameter's number, and refresh() reads the shown positions by the same
        // index. All paramCount slots have to be filled here, since refresh() and retranslate()
        // use them without a null check.
        _cards[std::size_t(p)] = c;
        // The move goes to the state alone; the card's label follows when refresh() calls
        // showPosition().
        connect(c, &MotionParamCard::moved, this, [this](Param param, double position) { _state->setPosition(param, position); });
        connect(c, &MotionParamCard::infoRequested, this, &MotionParamsPage::showInfo);
        col->addWidget(c);
    };
    // The calls from here on set the order on screen, independent of the slots in _cards.
    section(_texts.linearSection, _texts.linearDesc);
    addCard(Param::maxAccLinear);
    addCard(Param::minAccLinear);
    section(_texts.turnSection, _texts.turnDesc);
    addCard(Param::maxAccAngular);
    addCard(Param::minAccAngular);
    col->addStretch(1);
    // Called after the list has its layout, as QScrollArea requires; the scroll area then owns the
    // list.
    scroll->setWidget(list);
    vc->addWidget(scroll, 1);

    auto* bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("motionActionBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#motionActionBar { background: white; border-top: 1px solid %1; }")
                           .arg(QColor::fromRgba(appcolors::border).name()));
    auto* ar = new QHBoxLayout(bar);
    ar->setContentsMargins(20, 10, 20, 10);
    ar->setSpacing(12);
    _reset = new QPushButton(appIcon(IconName::History, QColor::fromRgba(appcolors::darkGrey), 18), QString(), bar);
    _reset->setObjectName(QStringLiteral("resetButton"));
    _reset->setProperty("look", "text");
    _reset->setCursor(Qt::PointingHandCursor);
    _reset->setMinimumHeight(42);
    _reset->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 8px; padding: 0 18px; }"
                                         "QPushButton:disabled { color: #9E9E9E; border-color: #E0E0E0; }")
                              .arg(QColor::fromRgba(appcolors::darkGrey).name(), QColor::fromRgba(appcolors::hint).name()));
    _save = new QPushButton(bar);
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setProperty("look", "text");
    _save->setCursor(Qt::PointingHandCursor);
    _save->setMinimumHeight(42);
    _save->setMinimumWidth(140);
    _save->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; padding: 0 20px; }"
                                        "QPushButton:disabled { background: #E0E0E0; }")
                             .arg(QColor::fromRgba(appcolors::amber).name()));
    // The button has no text of its own but a layout with icon, spinner and label, so that
    // refresh() can swap the icon for the spinner while saving.
    auto* sr = new QHBoxLayout(_save);
    sr->setContentsMargins(16, 0, 16, 0);
    sr->setSpacing(6);
    sr->addStretch(1);
    _saveIcon = iconLabel(IconName::Save, QColor::fromRgba(appcolors::nearBlack), 18, _save);
    _saveSpinner = new Spinner(QColor::fromRgba(appcolors::nearBlack), 16, _save);
    _saveSpinner->setObjectName(QStringLiteral("saveSpinner"));
    // Hidden from the start, as icon and spinner share one place and refresh() updates them only
    // in the parameter view.
    _saveSpinner->hide();
    _saveText = appwidgets::plainLabel(_save);
    _saveText->setObjectName(QStringLiteral("saveText"));
    _saveText->setStyleSheet(QStringLiteral("font-weight: 600; color: %1; background: transparent;").arg(QColor::fromRgba(appcolors::nearBlack).name()));
    // Label and icon lie on top of the button; being transparent to the mouse, they let a click on
    // them reach it.
    _saveText->setAttribute(Qt::WA_TransparentForMouseEvents);
    _saveIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    sr->addWidget(_saveIcon);
    sr->addWidget(_saveSpinner);
    sr->addWidget(_saveText);
    sr->addStretch(1);
    ar->addWidget(_reset);
    ar->addStretch(1);
    ar->addWidget(_save);
    vc->addWidget(bar);
    // Starts the state's coroutine, not the page's method of the same name, which just asks the
    // question. The same holds for Save.
    connect(_reset, &QPushButton::clicked, this, [this] { start("MotionParamsPageState::confirmReset", _state->confirmReset()); });
    connect(_save, &QPushButton::clicked, this, [this] { start("MotionParamsPageState::confirmSave", _state->confirmSave()); });
    return view;
}

// Chooses the view by a fixed order: loading, then the unacknowledged warning, then the error,
// then the parameters. A load that fails before the warning is acknowledged therefore shows the
// warning first and the error after it. The early returns leave the parameter widgets as they
// were. Reached from the state's signal, the mode buttons and retranslate().
void MotionParamsPage::refresh() {
    if (!_state) return;
    const MotionParamsPageState& s = *_state;
    if (s.isLoading()) {
        _showing = Showing::loading;
        _stack->setCurrentWidget(_loading);
        return;
    }
    if (!s.warningAcknowledged()) {
        _showing = Showing::warning;
        _stack->setCurrentWidget(_warning);
        return;
    }
    if (s.errorText()) {
        _showing = Showing::error;
        _errorView->setText(*s.errorText());
        _stack->setCurrentWidget(_errorView);
        return;
    }
    _showing = Showing::params;
    // setChecked() does not emit clicked, so this does not call setMode() again.
    _comfortButton->setChecked(s.mode() == 0);
    _sportButton->setChecked(s.mode() == 1);
    const MotionPositions& positions = s.shownPositions();
    for (std::size_t i = 0; i < _cards.size(); ++i) {
        // Blocks the slider's signal inside, so showing a position is not taken for a user's move
        // and written back to the state.
        _cards[i]->showPosition(positions[i]);
        // Locked during a save so that the sliders cannot move the positions while they are being
        // written; Reset and Save are locked with them.
        _cards[i]->setSliderEnabled(!s.isSaving());
    }
    _reset->setEnabled(!s.isSaving());
    _save->setEnabled(!s.isSaving());
    _saveIcon->setVisible(!s.isSaving());
    _saveSpinner->setVisible(s.isSaving());
    // Set here and not in retranslate(), because the text depends on the saving flag as well as on
    // the language.
    _saveText->setText(s.isSaving() ? QStringLiteral("...") : tk::motionSave(texts()));
    // The view comes to the front after its widgets are up to date, so no old values are shown.
    _stack->setCurrentWidget(_params);
}

// Writes the current language into the widgets of all views, hidden ones included, so a later
// switch of view needs no new texts. It does not touch a dialog that is already open; that keeps
// the texts it was opened with.
void MotionParamsPage::retranslate() {
    const Translator& t = texts();
    _texts.warningTitle->setText(tk::motionWarningTitle(t));
    _texts.warningSubtitle->setText(tk::motionWarningSubtitle(t));
    // Needs one entry for each label in warningLines, now four, because the loop below runs over
    // the labels and indexes this array.
    const QString lines[] = {tk::motionWarning1(t), tk::motionWarning2(t), tk::motionWarning3(t), tk::motionWarning4(t)};
    for (std::size_t i = 0; i < _texts.warningLines.size(); ++i)
        _texts.warningLines[i]->setText(QStringLiteral("• ") + lines[i]);
    appwidgets::setButtonText(_warningConfirm, tk::motionWarningConfirm(t));
    _texts.bannerTitle->setText(tk::motionBannerTitle(t));
    _texts.bannerDesc->setText(tk::motionBannerDesc(t));
    _texts.modeLabel->setText(tk::motionModeLabel(t));
    // The texts follow the mode number, not the member name: _comfortButton is mode 0 and gets the
    // motionModeStandard text, _sportButton is mode 1 and gets the motionModeComfort text. The
    // leading space keeps the text off the icon.
    appwidgets::setButtonText(_comfortButton, QStringLiteral(" ") + tk::motionModeStandard(t));
    appwidgets::setButtonText(_sportButton, QStringLiteral(" ") + tk::motionModeComfort(t));
    _texts.linearSection->setText(tk::motionLinearSection(t));
    _texts.linearDesc->setText(tk::motionLinearDesc(t));
    _texts.turnSection->setText(tk::motionTurnSection(t));
    _texts.turnDesc->setText(tk::motionTurnDesc(t));
    for (MotionParamCard* c : _cards) c->retranslate();
    appwidgets::setButtonText(_reset, QStringLiteral(" ") + tk::motionReset(t));
    _errorView->retranslate();
    // Brings the Save label into the new language too, as refresh() is the one place that sets it.
    refresh();
}

bool MotionParamsPage::checkNotMoving() { return settingsui::checkNotMoving(this); }

QCoro::Task<bool> MotionParamsPage::askToConfirm(QString name, QString title, QWidget* content, QString okText) {
    // The page may be destroyed while the dialog is open. This guarded pointer lives in the
    // coroutine frame and turns null in that case.
    QPointer<MotionParamsPage> self(this);
    auto* ok = appwidgets::pushButton(okText);
    ok->setObjectName(QStringLiteral("confirmButton"));
    auto* cancel = cancelButton();
    auto* dialog = new AppDialog(this, AppDialog::titleText(title), content, {cancel, ok});
    dialog->setObjectName(name);
    // A click outside leaves a result other than Accepted, so it counts as Cancel.
    dialog->setCloseOnOutsideClick(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // Lets openDialog() find the dialog; as a QPointer it turns null by itself when the dialog is
    // deleted.
    _dialog = dialog;
    const int result = co_await showAppDialog(dialog);
    // Reads locals alone, because this may be gone after the wait. A destroyed page gives false,
    // so a confirmation is not acted on for a tab that no longer exists.
    co_return self && result == QDialog::Accepted;
}

// Not a coroutine itself: it builds the texts at once and passes on the task of askToConfirm(), so
// the translator reference is not held across a wait.
QCoro::Task<bool> MotionParamsPage::confirmSave() {
    const Translator& t = texts();
    return askToConfirm(QStringLiteral("motionSaveDialog"), tk::motionSaveTitle(t),
                        AppDialog::contentText(tk::motionSaveDesc(t)), tk::motionSaveConfirm(t));
}

// Asks in both cases; atDefault changes the note and the text of the confirming button, not
// whether the question appears.
QCoro::Task<bool> MotionParamsPage::confirmReset(QString modeLabel, bool atDefault) {
    const Translator& t = texts();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // Puts the mode's name in place of each "{mode}": with modeLabel "Comfort", a text "Reset
    // {mode}?" would become "Reset Comfort?". A translation without the placeholder is shown
    // unchanged.
    col->addWidget(AppDialog::contentText(tk::motionResetConfirmDesc(t).replace(QStringLiteral("{mode}"), modeLabel)));
    if (atDefault)
        col->addWidget(settingsui::noteBox(IconName::Info, kBlue, tk::motionAlreadyDefault(t), QStringLiteral("defaultNote"), content));
    else
        col->addWidget(settingsui::noteBox(IconName::Warning, kOrange, tk::motionWillClear(t), QStringLiteral("clearNote"), content));
    return askToConfirm(QStringLiteral("motionResetDialog"), tk::motionResetTitle(t), content,
                        atDefault ? tk::confirm(t) : tk::motionResetConfirm(t));
}

// Takes its texts from the card's own labels, so the dialog agrees with what the card shows.
void MotionParamsPage::showInfo(Param p) {
    MotionParamCard* c = card(p);
    // A widget built by hand replaces the usual title text, because the close button has to sit in
    // the title row.
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(IconName::Lightbulb, QColor::fromRgba(appcolors::amber).darker(115), 22, title));
    auto* text = appwidgets::plainLabel(c->title(), title);
    text->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    row->addWidget(text, 1);
    auto* close = new QPushButton(appIcon(IconName::Close, QColor::fromRgba(appcolors::secondaryText), 18), QString(), title);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty("look", "text");
    close->setFlat(true);
    row->addWidget(close);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::border).name()));
    col->addWidget(divider);
    // Makes one paragraph per line of the text. End texts "Soft" and "Sharp" give the single line
    // "Soft / Sharp"; if the left one were "Soft", a line break and "slow", the result would be
    // "Soft" and "slow / Sharp". Empty lines are dropped by the split, lines of mere spaces by the
    // check below.
    for (const QString& line : c->infoText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) col->addWidget(AppDialog::contentText(line));
    // Has no buttons at the bottom; the close button and a click outside end it, and its result is
    // not used.
    auto* dialog = new AppDialog(this, title, content, {});
    dialog->setObjectName(QStringLiteral("motionInfoDialog"));
    dialog->setCloseOnOutsideClick(true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    _dialog = dialog;
    // This is a plain slot and cannot wait for the dialog, so the waiting is handed over as a task
    // and the function returns while the dialog is open.
    startGuarded(QStringLiteral("MotionParamsPage::showInfo"), showDialog(dialog));
}

void MotionParamsPage::showSuccess(QString text) { showSuccessToast(this, text); }

void MotionParamsPage::showError(QString text) { showErrorToast(this, text); }
