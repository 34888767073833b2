/*
 * Shows the APN tab and carries user actions to its state object. The views are built once and
 * stacked; whenever the state, the link or the language changes, refresh rewrites the texts, picks
 * one view and, for the content view, fills it from the configuration. Taps start the state's
 * coroutines through start, and the page offers dialogs, a picker, an edit sheet and toasts whose
 * answers come back by co_await. The page owns the state and deletes it before its own widgets go,
 * so code that runs after a wait must not assume the page still exists.
 */
#include "settings/apn/ui/ApnConfigPage.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/BottomSheet.h"
#include "core/ui/Icons.h"
#include "core/ui/KeyedRows.h"
#include "core/ui/Notices.h"
#include "settings/apn/ApnService.h"
#include "settings/apn/ui/ApnBusyLayer.h"
#include "settings/apn/ui/ApnEditSheet.h"
#include "settings/apn/ui/ApnEntryRow.h"
#include "settings/apn/ui/ApnOptionTile.h"
#include "settings/common/ui/SettingsViews.h"
#include "vehicle/ConnectionNotifier.h"

#include <QGraphicsOpacityEffect>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }
// name() gives "#rrggbb" and drops the alpha, so a translucent colour comes out opaque in a style
// sheet.
QString colour(QRgb rgb) { return QColor::fromRgba(rgb).name(); }

QLabel* styled(const QString& style, QWidget* parent) {
    auto* l = appwidgets::plainLabel(parent);
    l->setStyleSheet(style);
    return l;
}

QLabel* sectionTitle(QWidget* parent) {
    return styled(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(colour(appcolors::bodyText)), parent);
}


// A white card around a section, and its column.
QWidget* card(QWidget* parent, const QString& name, QVBoxLayout*& column) {
    auto* c = new QWidget(parent);
    c->setObjectName(name);
    c->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the border to the card itself; a bare rule would also apply to the
    // labels and tiles inside. The name must therefore be unique and usable as a style sheet id.
    c->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                         .arg(name, colour(appcolors::border)));
    column = new QVBoxLayout(c);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    return c;
}

QCoro::Task<void> runEditSheet(QPointer<BottomSheet> sheet, std::shared_ptr<ApnSheetState> state) {
    co_await showBottomSheet(sheet);
    // After a successful submit the state is closed already and this call does nothing. The shared
    // pointer keeps the state alive through the wait, even if the sheet is gone by then.
    state->close(); // dismissed by a tap outside or Esc
}
} // namespace

ApnConfigPage::ApnConfigPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ApnConfigPage"));
    _state = new ApnConfigPageState(*this, this);
    _stack = new QStackedLayout(this);
    _disconnected = appwidgets::plainLabel(QString(), QString(), this);
    _disconnected->setWordWrap(true);
    _disconnected->setObjectName(QStringLiteral("apnDisconnected"));
    _disconnected->setAlignment(Qt::AlignCenter);
    _disconnected->setWordWrap(true);
    _disconnected->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(colour(appcolors::secondaryText)));
    _stack->addWidget(_disconnected);
    _loading = new SettingsLoadingView(this);
    _stack->addWidget(_loading);
    _errorView = new SettingsErrorView(this);
    _stack->addWidget(_errorView);
    // Both builders fill label pointers that refresh writes without a null check, so they must run
    // before the first refresh below.
    _legacy = buildLegacy();
    _stack->addWidget(_legacy);
    _content = buildContent();
    _stack->addWidget(_content);

    connect(_errorView, &SettingsErrorView::retryClicked, this, [this] { start("ApnConfigPageState::load", _state->load()); });
    connect(_state, &NotifierBase::changed, this, &ApnConfigPage::refresh);
    // The error view has texts of its own that refresh does not set, so it is retranslated
    // separately.
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) {
        _errorView->retranslate();
        refresh();
    });
    _linkSub = connectionProvider().listen([this](DeviceTcpState, DeviceTcpState) { refresh(); });
    refresh();
    // The first read waits for the first frame.
    QTimer::singleShot(0, this, [this] { start("ApnConfigPageState::load", _state->load()); });
}

ApnConfigPage::~ApnConfigPage() {
    // The state goes first, so that a step still waiting sees the tab gone.
    delete _state;
    // refresh returns at once on a null state, which covers a link or language signal that arrives
    // while the page is being torn down.
    _state = nullptr;
    if (_sheet) _sheet->dismiss();
}

// Signal handlers cannot await, so they hand their task over here, with the operation's name to
// identify it.
void ApnConfigPage::start(const char* what, QCoro::Task<void> task) { startGuarded(QString::fromLatin1(what), std::move(task)); }

QWidget* ApnConfigPage::buildLegacy() {
    auto* view = new QWidget(this);
    auto* col = new QVBoxLayout(view);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(16);
    auto* note = settingsui::noteBox(IconName::Info, QColor::fromRgba(appcolors::blue), QString(), QStringLiteral("apnLegacyNote"), view);
    // The note holds an icon label and a text label, told apart by the pixmap. The text is still
    // empty here; refresh sets it through the pointer kept.
    for (QLabel* l : note->findChildren<QLabel*>())
        if (l->pixmap().isNull()) _texts.legacyHint = l;
    col->addWidget(note);
    auto* preview = new QWidget(view);
    preview->setObjectName(QStringLiteral("apnLegacyPreview"));
    // Disabling the container disables everything in it, and the opacity effect below likewise
    // fades the whole subtree, so the parts need no greyed style of their own.
    preview->setEnabled(false);
    auto* fade = new QGraphicsOpacityEffect(preview);
    fade->setOpacity(0.5);
    preview->setGraphicsEffect(fade);
    auto* pc = new QVBoxLayout(preview);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(12);
    _texts.legacyTitle = styled(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(colour(appcolors::bodyText)), preview);
    pc->addWidget(_texts.legacyTitle);
    _texts.legacyCurrent = sectionTitle(preview);
    pc->addWidget(_texts.legacyCurrent);
    _texts.legacyTile = new ApnOptionTile(preview);
    _texts.legacyTile->setAvailable(false);
    pc->addWidget(_texts.legacyTile);
    col->addWidget(preview);
    col->addStretch(1);
    return view;
}

QWidget* ApnConfigPage::buildContent() {
    auto* page = new QWidget(this);
    auto* pageCol = new QVBoxLayout(page);
    pageCol->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    // Lets the list take the width of the viewport instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("apnList"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(20, 16, 20, 20);
    col->setSpacing(14);

    auto* header = new QHBoxLayout;
    _texts.title = styled(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(colour(appcolors::bodyText)), list);
    header->addWidget(_texts.title, 1);
    _refresh = ApnEntryRow::iconButton(QStringLiteral("apnRefresh"), list);
    _refresh->setIcon(appIcon(IconName::Refresh, QColor::fromRgba(appcolors::secondary), 20));
    header->addWidget(_refresh);
    col->addLayout(header);

    // card hands the new column back through this pointer, which is null until then.
    QVBoxLayout* cc = nullptr;
    auto* current = card(list, QStringLiteral("apnCurrentCard"), cc);
    _texts.current = sectionTitle(current);
    cc->addWidget(_texts.current);
    _systemTile = new ApnOptionTile(current);
    _systemTile->setObjectName(QStringLiteral("apnSystemTile"));
    cc->addWidget(_systemTile);
    _customTile = new ApnOptionTile(current);
    _customTile->setObjectName(QStringLiteral("apnCustomTile"));
    cc->addWidget(_customTile);
    col->addWidget(current);

    QVBoxLayout* mc = nullptr;
    auto* manage = card(list, QStringLiteral("apnCustomCard"), mc);
    auto* mh = new QHBoxLayout;
    _texts.management = sectionTitle(manage);
    mh->addWidget(_texts.management, 1);
    _texts.maxHint = styled(QStringLiteral("font-size: 12px; color: %1;").arg(colour(appcolors::hint)), manage);
    mh->addWidget(_texts.maxHint);
    mc->addLayout(mh);
    // The box and its column must exist before buildEmptyView, which makes the empty view a child
    // of the box.
    _rowsBox = new QWidget(manage);
    _rowsColumn = new QVBoxLayout(_rowsBox);
    _rowsColumn->setContentsMargins(0, 0, 0, 0);
    _rowsColumn->setSpacing(8);
    _rowsColumn->addWidget(buildEmptyView());
    mc->addWidget(_rowsBox);
    _add = new QPushButton(appIcon(IconName::Add, QColor::fromRgba(appcolors::nearBlack), 18), QString(), manage);
    _add->setObjectName(QStringLiteral("apnAddButton"));
    _add->setProperty("look", "primary");
    _add->setMinimumHeight(42);
    _add->setCursor(Qt::PointingHandCursor);
    mc->addWidget(_add);
    _limit = styled(QStringLiteral("font-size: 13px; color: %1;").arg(colour(appcolors::hint)), manage);
    _limit->setObjectName(QStringLiteral("apnLimitReached"));
    _limit->setAlignment(Qt::AlignCenter);
    mc->addWidget(_limit);
    col->addWidget(manage);
    // Takes up the spare height, so the cards stay at the top when the list is short.
    col->addStretch(1);
    scroll->setWidget(list);
    pageCol->addWidget(scroll);
    // A child of the page rather than of the scrolled list, so it covers the visible area and does
    // not scroll away.
    _busy = new ApnBusyLayer(page);

    connect(_refresh, &QPushButton::clicked, this, [this] { start("ApnConfigPageState::load", _state->load()); });
    connect(_systemTile, &ApnOptionTile::tapped, this, [this] { start("ApnConfigPageState::switchToSystem", _state->switchToSystem()); });
    connect(_customTile, &ApnOptionTile::tapped, this, [this] { start("ApnConfigPageState::chooseCustomApn", _state->chooseCustomApn()); });
    // No entry means the sheet adds a new one; the edit button of a row passes its entry instead.
    connect(_add, &QPushButton::clicked, this, [this] { _state->openApnSheet(std::nullopt); });
    return page;
}

QList<QWidget*> ApnConfigPage::rows() const {
    QList<QWidget*> out;
    for (ApnEntryRow* row : _rows) out << row;
    return out;
}

QWidget* ApnConfigPage::buildEmptyView() {
    _empty = new QWidget(_rowsBox);
    _empty->setObjectName(QStringLiteral("apnEmpty"));
    auto* ec = new QVBoxLayout(_empty);
    ec->setContentsMargins(0, 12, 0, 12);
    ec->setSpacing(6);
    auto* icon = new QLabel(_empty);
    icon->setPixmap(iconPixmap(IconName::Note, QColor::fromRgba(appcolors::hint), 40));
    ec->addWidget(icon, 0, Qt::AlignHCenter);
    _texts.emptyTitle = styled(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(colour(appcolors::secondaryText)), _empty);
    ec->addWidget(_texts.emptyTitle, 0, Qt::AlignHCenter);
    _texts.emptyDesc = styled(QStringLiteral("font-size: 12px; color: %1;").arg(colour(appcolors::hint)), _empty);
    ec->addWidget(_texts.emptyDesc, 0, Qt::AlignHCenter);
    return _empty;
}

// Brings the row widgets in line with the entries by id and order. New rows have no entry yet:
// fillContent must call setEntry on them right afterwards, as it does.
void ApnConfigPage::relist(const QList<ApnEntry>& entries) {
    // An entry still listed (by id) keeps its row.
    const auto sameId = [](const ApnEntryRow* row, const ApnEntry& e) { return row->entry().id == e.id; };
    const auto make = [this] {
        auto* row = new ApnEntryRow(_rowsBox);
        // The handlers ask the row for its entry at the moment of the click. A kept row gets new
        // data through setEntry, so an entry captured here would go stale.
        connect(row, &ApnEntryRow::tapped, this,
                [this, row] { start("ApnConfigPageState::switchToEntry", _state->switchToEntry(row->entry())); });
        connect(row, &ApnEntryRow::editClicked, this, [this, row] {
            // An entry in use is refused here with a toast, before any sheet opens. Deleting has
            // no such test in this handler and goes straight to the state.
            if (_state->isEntryInUse(row->entry())) showErrorToast(this, tk::apnEditActiveContent(texts()));
            else _state->openApnSheet(row->entry());
        });
        connect(row, &ApnEntryRow::deleteClicked, this,
                [this, row] { start("ApnConfigPageState::deleteEntry", _state->deleteEntry(row->entry())); });
        return row;
    };
    _rows = keyedrows::relist(_rowsColumn, _rows, entries, sameId, make);
}

// Rewrites every text and flag from the configuration, not only what changed, so the same call
// serves new data and a language switch.
void ApnConfigPage::fillContent(const ApnConfig& c) {
    const Translator& t = texts();
    _texts.title->setText(tk::apnPageTitle(t));
    _refresh->setToolTip(tk::apnRefresh(t));
    _refresh->setEnabled(!_state->isBusy());
    _texts.current->setText(tk::apnCurrentTitle(t));
    _texts.management->setText(tk::apnCustomManagement(t));
    _texts.maxHint->setText(tk::apnMaxCountHint(t));

    // The selected source and the one in effect are separate. The tile is marked by selection, but
    // shows the APN only when a valid system one is in effect; otherwise it shows the description.
    const bool systemShown = c.effectiveValid && c.effectiveSource == ApnSource::system;
    _systemTile->setTexts(tk::apnSystemPreset(t), systemShown ? c.effectiveApn : tk::apnSystemPresetDesc(t));
    _systemTile->setSelected(c.selectedSource == ApnSource::system);
    _systemTile->setAvailable(c.presetAvailable());
    _systemTile->setHint(tk::apnSystemPresetUnavailable(t));
    // The description stays when custom is not selected or no entry has the selected id.
    QString customSubtitle = tk::apnCustomDesc(t);
    if (!c.customApns.isEmpty() && c.selectedSource == ApnSource::custom)
        for (const ApnEntry& e : c.customApns)
            if (e.id == c.selectedEntryId) {
                customSubtitle = e.apn;
                break;
            }
    _customTile->setTexts(tk::apnCustom(t), customSubtitle);
    _customTile->setSelected(c.selectedSource == ApnSource::custom);
    _customTile->setAvailable(!c.customApns.isEmpty());
    _customTile->setHint(tk::apnAddCustomFirst(t));

    // The sizes are compared first because std::equal has no end for the second list and would
    // read past it. Only ids and order count: going from 4, 7 to 7, 4 relists, while a new text
    // for entry 4 just reaches its row through setEntry below.
    if (_rows.size() != c.customApns.size() ||
        !std::equal(_rows.cbegin(), _rows.cend(), c.customApns.cbegin(),
                    [](const ApnEntryRow* row, const ApnEntry& e) { return row->entry().id == e.id; }))
        relist(c.customApns);
    const std::optional<qint64> inUse = ApnConfigPageState::entryInUse(c);
    // Rows and entries now match in number and order, so one index serves both; the number shown
    // starts at 1. An empty inUse equals no id, so then no row is marked.
    for (qsizetype i = 0; i < _rows.size(); ++i)
        _rows[i]->setEntry(c.customApns[i], int(i + 1), inUse == c.customApns[i].id, t);
    _empty->setVisible(c.customApns.isEmpty());
    _texts.emptyTitle->setText(tk::apnEmptyTitle(t));
    _texts.emptyDesc->setText(tk::apnEmptyDesc(t));
    // The add button and the limit text take turns: with a limit of 10, nine entries show the
    // button and ten show the text.
    const bool room = c.customApns.size() < c.maxCustomCount;
    _add->setVisible(room);
    appwidgets::setButtonText(_add, QStringLiteral(" ") + tk::apnAddTitle(t));
    _add->setEnabled(!_state->isBusy());
    _limit->setVisible(!room);
    _limit->setText(tk::apnLimitReached(t));
}

// Safe to call at any time after construction, as often as wanted: it derives the whole view from
// the current state and link and keeps nothing but the view shown.
void ApnConfigPage::refresh() {
    if (!_state) return;
    const Translator& t = texts();
    const ApnConfigPageState& s = *_state;
    // The texts of hidden views are set too, so they are right in the current language when their
    // turn comes.
    _disconnected->setText(tk::apnDisconnected(t));
    _texts.legacyHint->setText(tk::apnLegacyHint(t));
    _texts.legacyTitle->setText(tk::apnPageTitle(t));
    _texts.legacyCurrent->setText(tk::apnCurrentTitle(t));
    _texts.legacyTile->setTexts(tk::apnSystemPreset(t), tk::apnSystemPresetDesc(t));
    // The layer goes away with the link even if the state still counts as busy.
    _busy->setVisible(s.isBusy() && connectionProvider().state() == DeviceTcpState::connected);

    // The order of the tests is the priority. A lost link hides everything else, and loading hides
    // an older error or configuration. An error takes the view only when there is no
    // configuration, so a failed reload leaves the last known content in place. With no
    // configuration, error or legacy mark, as before the first read, the loading view shows.
    if (connectionProvider().state() != DeviceTcpState::connected) {
        _showing = Showing::disconnected;
        _stack->setCurrentWidget(_disconnected);
    } else if (s.isLoading()) {
        _showing = Showing::loading;
        _stack->setCurrentWidget(_loading);
    } else if (s.errorText() && !s.config()) {
        _showing = Showing::error;
        _errorView->setText(*s.errorText());
        _stack->setCurrentWidget(_errorView);
    } else if (s.isLegacy()) {
        _showing = Showing::legacy;
        _stack->setCurrentWidget(_legacy);
    } else if (!s.config()) {
        _showing = Showing::loading;
        _stack->setCurrentWidget(_loading);
    } else {
        _showing = Showing::content;
        // Filled before it becomes the current view, so old content does not appear first.
        fillContent(*s.config());
        _stack->setCurrentWidget(_content);
    }
}

// Shows a dialog and gives 100 plus the index of the button pressed, so the first gives 100 and
// the second 101. Qt dialogs use 0 and 1 for rejected and accepted, and the offset keeps the
// buttons apart from these.
QCoro::Task<int> ApnConfigPage::ask(QString name, QString title, QString content, QList<QPushButton*> actions) {
    auto* dialog = new AppDialog(this, AppDialog::titleText(title), AppDialog::contentText(content), actions);
    dialog->setObjectName(name);
    dialog->setCloseOnOutsideClick(true);
    for (int i = 0; i < actions.size(); ++i)
        connect(actions[i], &QPushButton::clicked, dialog, [dialog, i] { dialog->done(100 + i); });
    _dialog = dialog;
    co_return co_await showAppDialog(dialog);
}

QCoro::Task<bool> ApnConfigPage::confirmSwitch() {
    const Translator& t = texts();
    auto* cancel = appwidgets::pushButton(tk::cancel(t));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = appwidgets::pushButton(tk::confirm(t));
    ok->setObjectName(QStringLiteral("confirmButton"));
    const QList<QPushButton*> actions{cancel, ok};
    const int r = co_await ask(QStringLiteral("apnSwitchDialog"), tk::apnSwitchConfirmTitle(t), tk::apnSwitchConfirmContent(t),
                               actions);
    // Only the second button confirms; Cancel gives 100, and a dismissal is not 101 either.
    co_return r == 101;
}

QCoro::Task<void> ApnConfigPage::showDeleteActive() {
    const Translator& t = texts();
    auto* ok = appwidgets::pushButton(tk::apnGotIt(t));
    ok->setObjectName(QStringLiteral("gotItButton"));
    const QList<QPushButton*> actions{ok};
    // There is nothing to choose, so the result is dropped; the wait only holds the caller until
    // the dialog is closed.
    co_await ask(QStringLiteral("apnDeleteActiveDialog"), tk::apnDeleteActiveTitle(t), tk::apnDeleteActiveContent(t), actions);
}

QCoro::Task<bool> ApnConfigPage::confirmDelete() {
    const Translator& t = texts();
    auto* cancel = appwidgets::pushButton(tk::cancel(t));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* del = appwidgets::pushButton(tk::apnDelete(t));
    del->setObjectName(QStringLiteral("deleteButton"));
    del->setProperty("look", "text");
    // The widget's own style sheet takes precedence over inherited rules and makes the button red;
    // darker(110) divides the brightness by 1.1 for hovering.
    del->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; font-weight: 600; }"
                                      "QPushButton:hover { background: %2; }")
                           .arg(colour(appcolors::error), QColor::fromRgba(appcolors::error).darker(110).name()));
    // The order carries meaning: 101 below stands for the second button, so swapping the two would
    // make Cancel delete.
    const QList<QPushButton*> actions{cancel, del};
    const int r = co_await ask(QStringLiteral("apnDeleteDialog"), tk::apnDeleteConfirmTitle(t), tk::apnDeleteConfirmContent(t),
                               actions);
    co_return r == 101;
}

// Lets the user pick one of the entries and gives none when the sheet is dismissed or the page is
// gone. Each tile finishes the sheet with its index, which is looked up again after the wait.
QCoro::Task<std::optional<ApnEntry>> ApnConfigPage::pickCustomEntry(QList<ApnEntry> entries, std::optional<qint64> selectedId) {
    // The page can be destroyed while the sheet waits; this pointer then turns null, whereas a
    // plain this would dangle.
    QPointer<ApnConfigPage> self(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("apnPicker"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 18, 24, 24);
    col->setSpacing(8);
    auto* title = styled(QStringLiteral("font-size: 18px; font-weight: bold; color: %1;").arg(colour(appcolors::bodyText)), content);
    title->setText(tk::apnSelectToUse(texts()));
    col->addWidget(title);
    auto* sheet = new BottomSheet(this, content);
    for (int i = 0; i < entries.size(); ++i) {
        auto* tile = new ApnOptionTile(content);
        tile->setObjectName(QStringLiteral("apnPickerRow"));
        tile->setTexts(entries[i].apn, QString());
        // With no selected id the comparison is false for every entry, so no tile is marked.
        tile->setSelected(selectedId == entries[i].id);
        col->addWidget(tile);
        connect(tile, &ApnOptionTile::tapped, sheet, [sheet, i] { sheet->finish(i); });
    }
    _sheet = sheet;
    const std::optional<QVariant> picked = co_await showBottomSheet(sheet);
    if (!self || !picked) co_return std::nullopt;
    // entries is the coroutine's own copy, so the index still fits the list that was shown even if
    // the configuration has changed meanwhile. value() gives a default entry for an index out of
    // range.
    co_return entries.value(picked->toInt());
}

// Ties the sheet and its state together in both directions: closing the state dismisses the sheet,
// and once the sheet has ended runEditSheet closes the state.
void ApnConfigPage::showApnSheet(std::shared_ptr<ApnSheetState> state) {
    auto* content = new ApnEditSheet(state);
    auto* sheet = new BottomSheet(this, content);
    // The state is captured as a raw pointer because it owns this connection; a shared pointer
    // here would make it keep itself alive. With the sheet as context, the connection ends when
    // the sheet is destroyed.
    connect(state.get(), &NotifierBase::changed, sheet, [sheet, s = state.get()] {
        if (!s->isOpen()) sheet->dismiss();
    });
    // Here the sender is the sheet's content, not the state, so holding the shared pointer makes
    // no such cycle and keeps the state valid for each submit.
    connect(content, &ApnEditSheet::submitRequested, this, [this, state] {
        start("ApnConfigPageState::submitApn", _state->submitApn(state));
    });
    _sheet = sheet;
    // Started only after the connections are made, so no close or submit is missed.
    start("ApnConfigPage::showApnSheet", runEditSheet(sheet, state));
}

void ApnConfigPage::showError(QString text) { showErrorToast(this, text); }

void ApnConfigPage::showWarning(QString text) { showWarningToast(this, text); }
