/*
 * Draws the page from the notifiers' states and turns clicks into guarded coroutines. A change
 * reported by OtaPageState runs scheduleBuild, which gathers several changes into one build. For
 * each section build compares a key made of what it shows, swaps the widget when the key differs
 * and otherwise updates it in place. The frame made in the constructor stays for the life of the
 * page, and sections are inserted at fixed indexes, so they must be built from top to bottom.
 * Coroutines and delayed calls hold QPointers and test them again after waiting, because the page
 * can go in between.
 */
#include "ota/ui/OtaPage.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaManager.h"
#include "ota/OtaPageState.h"
#include "ota/OtaStorage.h"
#include "ota/ui/OtaDeviceConnectionCard.h"
#include "ota/ui/OtaFlashConfirmDialog.h"
#include "ota/ui/OtaLocalPackageCard.h"
#include "ota/ui/OtaLogPanel.h"
#include "ota/ui/OtaPackageSections.h"
#include "ota/ui/OtaProgressPanel.h"
#include "ota/ui/OtaResultCard.h"
#include "ota/ui/OtaSectionCard.h"
#include "ota/ui/OtaSectionHeader.h"
#include "ota/ui/OtaStyle.h"
#include "ota/ui/OtaSuccessDialog.h"

#include <QHBoxLayout>
#include <QScopeGuard>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace otastyle;

namespace {
const Translator& texts() { return translatorProvider().state(); }

// Puts fresh where slot stood in layout; the old widget goes after its events.
void replaceIn(QVBoxLayout* layout, QPointer<QWidget>& slot, QWidget* fresh, int fallbackIndex) {
    // Used only while the slot is empty, as on the first build. An existing section keeps the
    // place it has.
    int index = fallbackIndex;
    if (slot) {
        // Must come before removeWidget: afterwards indexOf would return -1, and insertWidget
        // would then append the new widget at the end.
        index = layout->indexOf(slot);
        layout->removeWidget(slot);
        // Out of the layout the old widget is still a child of the same parent, so until its
        // deletion it would be drawn over the new one.
        slot->hide();
        slot->deleteLater();
    }
    layout->insertWidget(index, fresh);
    // A layout shows a widget added to a visible parent only in a later event loop turn; this
    // shows it at once.
    fresh->show();
    slot = fresh;
}

// The pointer is passed by value, so it lives in the coroutine's frame rather than in that of a
// caller that has long returned.
QCoro::Task<void> openingSteps(QPointer<OtaPageState> state) {
    if (state) co_await state->runOpeningSteps();
}

QCoro::Task<void> reloadLocal() { co_await otaLocalPackagesProvider().reload(); }

// The strings are taken by value: the coroutine's frame keeps them until startFlash ends, while
// the page and the package they came from may already be gone.
QCoro::Task<void> flash(QString serial, QString path, QString version) {
    co_await otaFlashProvider(serial).startFlash(path, version);
}

// A plain widget, not a label: a label's size hint ignores a layout inside it
// and cuts the row to half its height.
QWidget* hintLine(IconName name, const QString& text, const QString& objectName, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(objectName);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    row->addWidget(icon(name, QColor(0x7F, 0x8C, 0x8D), 18, w));
    row->addWidget(plainText(text, QStringLiteral("color: #7F8C8D; font-size: 13px;"), w), 1);
    return w;
}
QCoro::Task<void> showDialog(QPointer<QDialog> dialog) { co_await showAppDialog(dialog); }

// Asks, then starts the flash and shows it. Serial and package are copies taken at the click, so a
// change of selection or device while the dialog is open does not alter what is flashed.
QCoro::Task<void> confirmAndFlash(QPointer<OtaPage> page, QString serial, OtaLocalPackage package) {
    if (!page) co_return;
    const bool confirmed = co_await OtaFlashConfirmDialog::ask(QPointer<QWidget>(page.data()),
                                                               QPointer<OtaPageState>(&page->state()), serial, package);
    // The dialog may stay open for a long time, so the page is tested before the answer is used.
    // No page means no flash, even after a yes.
    if (!page || !confirmed) co_return;
    // Comes before the start, so that the state already holds the confirmed serial when startFlash
    // runs.
    page->state().noteFlashConfirmed(serial);
    // Not awaited: the flash goes on by itself, and neither this coroutine nor the page has to
    // last until it ends.
    startGuarded(QStringLiteral("OtaFlashNotifier::startFlash"), flash(serial, package.path, OtaStorage::flashVersionOf(package)));
    if (!page) co_return;
    // The start button is off from the moment the flash runs, not from the next scheduled build.
    page->build();
    page->scrollToProgressPanel();
}
} // namespace

OtaPage::OtaPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("otaPage"));
    _state = new OtaPageState(this);
    connect(_state, &OtaPageState::changed, this, &OtaPage::scheduleBuild);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("otaPageScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("otaPageContent"));
    // The selector names this one object; a bare background rule would be passed on to the child
    // widgets too.
    content->setStyleSheet(QStringLiteral("#otaPageContent { background: %1; }").arg(QColor::fromRgba(appcolors::pageBackground).name()));
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(28, 24, 28, 28);
    _column->setSpacing(16);
    _scroll->setWidget(content);
    outer->addWidget(_scroll);

    auto* local = new OtaSectionCard(QStringLiteral("otaLocalSection"), content);
    _local = local;
    _localColumn = local->content();
    // The separator and the flash area are added first. build later inserts the header at 0 and
    // the list at 1, which puts both above them.
    _localColumn->addWidget(separator(QColor(0xEC, 0xEF, 0xF1), local)); // between list and flash area
    auto* flashArea = new QWidget(local);
    flashArea->setObjectName(QStringLiteral("otaFlashArea"));
    _flashColumn = new QVBoxLayout(flashArea);
    _flashColumn->setContentsMargins(0, 0, 0, 0);
    _flashColumn->setSpacing(12);
    _flashArea = flashArea;
    _localColumn->addWidget(flashArea);
    _column->addWidget(local);
    // Takes up the spare height so that the sections stay at the top of a tall window. The page
    // header and the check section are later inserted before the local card, at 0 and 1.
    _column->addStretch(1);
    build();
}

OtaPage::~OtaPage() = default;

// Null unless the last build found a running flash. These getters are defined here because
// QPointer has to cast from QObject, which needs the full class, and the header only declares it.
OtaProgressPanel* OtaPage::progressPanel() const { return _progress; }
OtaLogPanel* OtaPage::logPanel() const { return _log; }
OtaSuccessDialog* OtaPage::successDialog() const { return _successDialog; }

// Searches the current list only, so cards of a replaced list that still wait for deletion are not
// returned.
QList<OtaLocalPackageCard*> OtaPage::localCards() const {
    return _localList ? _localList->findChildren<OtaLocalPackageCard*>() : QList<OtaLocalPackageCard*>{};
}

void OtaPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_openingStarted) return;
    // Set before the timer runs, so that show, hide and show again within one turn start the
    // opening steps once.
    _openingStarted = true;
    // After the first frame, as the technician sees the page: a page already
    // left again by then starts no cloud check.
    QPointer<OtaPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (!self->isVisible()) {
            // Cleared so that the next show tries again; otherwise a page hidden too early would
            // not run its opening steps at all.
            self->_openingStarted = false;
            return;
        }
        startGuarded(QStringLiteral("OtaPageState::runOpeningSteps"), openingSteps(QPointer<OtaPageState>(self->_state)));
    });
}

// Five changes in one event loop turn give one build, which reads the newest state. The timer is
// bound to the page and dies with it.
void OtaPage::scheduleBuild() {
    if (_buildPending) return;
    _buildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before build, so that a change reported during the build schedules another one
        // instead of being dropped.
        _buildPending = false;
        build();
    });
}

void OtaPage::build() {
    // Asked at the start, but acted on only at the end, once the sections show the new state.
    const bool openSuccess = _state->noteBuild();
    const OtaFlashState flash = _state->flashState();
    const QString tag = texts().tag();

    // Each section is made anew only when what it holds changes; texts,
    // progress and enabled states update in place, so a press held on one of
    // its buttons is not lost to a progress step.
    if (!_header || _header->property("buildKey").toString() != tag) {
        QWidget* header = buildHeader();
        header->setProperty("buildKey", tag);
        replaceIn(_column, _header, header, 0);
    }

    const OtaManagerState& manager = otaManagerProvider().state();
    const QString key = checkSectionKey(*_state, manager);
    if (!_check || _check->property("buildKey").toString() != key) {
        QWidget* check = buildCheckSection(*_state, manager, this);
        check->setProperty("buildKey", key);
        replaceIn(_column, _check, check, 1);
    } else {
        updateCheckSection(_check, manager);
    }

    if (!_localHeader || _localHeader->property("buildKey").toString() != tag) {
        QWidget* header = buildLocalHeader();
        header->setProperty("buildKey", tag);
        replaceIn(_localColumn, _localHeader, header, 0);
    }
    updateLocalHeader();

    // Cards receive their enabled state and look only when they are made, so all of that has to be
    // in the key. A value left out here would stay outdated on screen until something else changes
    // the key.
    QString listKey = texts().tag() + QString::number(_state->running()) + QString::number(int(otaLocalPackagesProvider().state().kind)) +
                      otaLocalPackagesProvider().state().error;
    for (const OtaLocalPackage& p : _state->localPackages()) {
        const OtaLocalCardState s = _state->localCardState(p);
        // A package that is selected and recommended, but neither downloading nor current, adds
        // its path and ":01010". The last digit says only whether the download has passed 0: going
        // from 0 to 0.25 rebuilds the list once, while 0.25 to 0.5 leaves the key alone and just
        // moves the bar.
        listKey += QStringLiteral("/%1:%2%3%4%5%6").arg(p.path).arg(s.downloading).arg(s.selected).arg(s.current).arg(s.recommended)
                       .arg(s.downloading && manager.progress > 0);
    }
    if (!_localList || _localList->property("buildKey").toString() != listKey) {
        QWidget* list = buildLocalList();
        list->setProperty("buildKey", listKey);
        replaceIn(_localColumn, _localList, list, 1);
    } else {
        // Bars count in thousandths, so 0.5 becomes 500 and anything above 1 stays at 1000. A bar
        // with maximum 0 is the moving kind and has no value to set.
        for (QProgressBar* bar : _localList->findChildren<QProgressBar*>(QStringLiteral("cardBar")))
            if (bar->maximum() > 0) bar->setValue(int(std::clamp(manager.progress, 0.0, 1.0) * 1000));
    }

    buildFlashArea(flash);

    if (!flash.logs.isEmpty() && _log) {
        // The scroll waits one turn so that the log can lay out its new lines first. By then
        // another build may have removed the panel, hence the QPointer.
        QPointer<OtaLogPanel> log = _log;
        QTimer::singleShot(0, this, [log] {
            if (log) log->scrollToEnd();
        });
    }
    // Opened after the build has returned; openSuccessDialog checks the status again because it
    // may have changed by then.
    if (openSuccess) QTimer::singleShot(0, this, &OtaPage::openSuccessDialog);
}

QWidget* OtaPage::buildHeader() {
    const Translator& t = texts();
    // Has no parent yet; the layout gives it one when replaceIn inserts it. The local header and
    // the list are made the same way.
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("otaHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* tile = new QLabel(header);
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(IconName::SystemUpdate, color(amberDark), 28));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(rgba(color(amber), 0.18)));
    row->addWidget(tile);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    QLabel* title = plainText(tk::otaPageTitle(t), QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(color(dark).name()), header);
    title->setObjectName(QStringLiteral("pageTitle"));
    col->addWidget(title);
    col->addWidget(plainText(tk::otaPageSubtitle(t), QStringLiteral("font-size: 12px; color: #7F8C8D;"), header));
    row->addLayout(col, 1);
    return header;
}

QWidget* OtaPage::buildLocalHeader() {
    const Translator& t = texts();
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new OtaSectionHeader(IconName::Inventory, tk::otaLocalPackages(t), w));
    row->addStretch(1);
    // Stored together with the pill, so that updateLocalHeader, which runs right after, finds them
    // equal and does not replace the new pill. A linked device "AB1" gives "1AB1".
    _pillKey = QString::number(_state->linked()) + _state->linkedSerial();
    _pill = new OtaDeviceConnectionCard(_state->linked(), _state->linkedSerial(), tk::deviceConnected(t), tk::deviceNotDetected(t), w);
    row->addWidget(_pill);
    auto* refresh = new QToolButton(w);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(tk::otaRefresh(t));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    // An invalid value equals neither true nor false, so the first updateLocalHeader is sure to
    // set the icon and the enabled state, which are not set here.
    refresh->setProperty("shownEnabled", QVariant());
    connect(refresh, &QToolButton::clicked, this, [] { startGuarded(QStringLiteral("OtaLocalPackagesNotifier::reload"), reloadLocal()); });
    row->addWidget(refresh);
    _refresh = refresh;
    return w;
}

// Runs on each build, after the header exists. It touches the pill and the button only when their
// stored key or value differs from the state.
void OtaPage::updateLocalHeader() {
    const Translator& t = texts();
    const QString pillKey = QString::number(_state->linked()) + _state->linkedSerial();
    if (_pill && pillKey != _pillKey) {
        // The pill is a picture, not a control: it is simply drawn anew.
        auto* row = qobject_cast<QHBoxLayout*>(_localHeader->layout());
        auto* pill = new OtaDeviceConnectionCard(_state->linked(), _state->linkedSerial(), tk::deviceConnected(t),
                                                 tk::deviceNotDetected(t), _localHeader);
        // Read before the removal, so that the new pill takes the same place between the stretch
        // and the refresh button.
        const int index = row->indexOf(_pill);
        row->removeWidget(_pill);
        _pill->hide();
        _pill->deleteLater();
        row->insertWidget(index, pill);
        pill->show();
        _pill = pill;
        _pillKey = pillKey;
    }
    if (!_refresh) return;
    const bool enabled = !_state->running();
    // Skips drawing the icon again on builds where nothing changed for the button, such as those
    // caused by progress steps.
    if (_refresh->property("shownEnabled") == QVariant(enabled)) return;
    _refresh->setProperty("shownEnabled", enabled);
    _refresh->setIcon(appIcon(IconName::Refresh, enabled ? color(slate) : color(grey), 18));
    _refresh->setEnabled(enabled);
}

// Shows one of four contents: a spinner, the load error, the empty hint or the cards. Only the
// cards branch replaces _shownLooks, so looks survive a reload: the cards made after the spinner
// still start from those shown before it.
QWidget* OtaPage::buildLocalList() {
    const Translator& t = texts();
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("otaLocalList"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    const OtaLocalPackagesState& local = otaLocalPackagesProvider().state();
    if (local.isLoading()) {
        col->addWidget(new Spinner(color(amber), 24, w), 0, Qt::AlignHCenter);
    } else if (local.hasError()) {
        QLabel* e = outsideText(tk::otaLoadFailed(t) + QStringLiteral(": ") + local.error, QStringLiteral("color: %1;").arg(color(red).name()), w);
        e->setObjectName(QStringLiteral("loadError"));
        e->setWordWrap(true);
        col->addWidget(e);
    } else if (local.packages.isEmpty()) {
        col->addWidget(icon(IconName::Inbox, QColor(0xB2, 0xBE, 0xC3), 48, w), 0, Qt::AlignHCenter);
        QLabel* hint = plainText(tk::otaNoPackagesHint(t), QStringLiteral("color: #95A5A6; font-size: 13px;"), w);
        hint->setObjectName(QStringLiteral("emptyHint"));
        col->addWidget(hint, 0, Qt::AlignHCenter);
    } else {
        const bool enabled = !_state->running();
        const double progress = otaManagerProvider().state().progress;
        // The callbacks sit in cards that are replaced often, and they may run late. They
        // therefore hold guarded pointers and their own copy of the package, not a reference into
        // the provider's list.
        QPointer<OtaPageState> state(_state);
        QPointer<QWidget> page(this);
        QHash<QString, OtaLocalCardState> shown;
        for (const OtaLocalPackage& p : local.packages) {
            const OtaLocalCardState look = _state->localCardState(p);
            shown.insert(p.path, look);
            // Stays empty for a path that was not among the cards last shown, so such a card gets
            // no earlier look to move from.
            std::optional<OtaLocalCardState> previous;
            if (auto it = _shownLooks.constFind(p.path); it != _shownLooks.constEnd()) previous = *it;
            col->addWidget(new OtaLocalPackageCard(
                p, look, progress, enabled,
                [state, p] {
                    if (state) state->selectPackage(p);
                },
                [page, state, p] { startGuarded(QStringLiteral("confirmDelete"), confirmDelete(page, state, p)); }, w,
                previous));
        }
        // Replaced as a whole, which drops the paths that are no longer listed. It must wait until
        // after the loop, which still reads the old looks.
        _shownLooks = std::move(shown);
    }
    return w;
}

void OtaPage::buildFlashArea(const OtaFlashState& flash) {
    const Translator& t = texts();
    // The order of the tests decides: a running flash comes before a result, and a result before
    // the link. A finished flash thus keeps its card even when the vehicle is unplugged.
    FlashArea kind = FlashArea::notLinked;
    if (flash.isRunning()) kind = FlashArea::running;
    else if (flash.status == OTAStatus::success || flash.status == OTAStatus::failed) kind = FlashArea::result;
    else if (_state->linked()) kind = FlashArea::start;

    // The running panels and the start area update in place; a result card is
    // drawn anew only when the result itself changes.
    QString key = t.tag();
    if (kind == FlashArea::result)
        key += QString::number(int(flash.status)) + flash.message.value_or(QString()) + flash.error.value_or(QString()) +
               formatOtaElapsed(flash);
    // _flashKind starts as none, which is not chosen above, so the first call falls through and
    // fills the area.
    if (kind == _flashKind && key == _flashKey) {
        if (kind == FlashArea::running && _progress && _log) {
            _progress->setState(flash);
            _log->setState(flash);
        }
        if (kind == FlashArea::start) updateStartArea();
        return;
    }
    _flashKind = kind;
    _flashKey = key;
    // takeAt hands over the item, and deleting an item does not delete its widget. The widget is
    // therefore hidden and deleted separately.
    while (QLayoutItem* item = _flashColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old panels exist until their delayed deletion, so the pointers would not clear by
    // themselves yet. Left set, they would lead progressPanel() and the scrolling to a panel on
    // its way out.
    _progress = nullptr;
    _log = nullptr;
    QWidget* area = _flashArea;
    // Runs after whichever branch below has filled the column. A new child counts as hidden until
    // it is first shown, so isHidden() alone is not enough; the attribute tells an explicit hide()
    // from that initial state.
    const auto shown = qScopeGuard([this] {
        // A panel that hid itself (the log while it is empty) stays hidden.
        for (int i = 0; i < _flashColumn->count(); ++i)
            if (QWidget* w = _flashColumn->itemAt(i)->widget();
                w && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                w->show();
    });
    switch (kind) {
    case FlashArea::running:
        _progress = new OtaProgressPanel(flash, area);
        _log = new OtaLogPanel(flash, area);
        _flashColumn->addWidget(_progress);
        _flashColumn->addWidget(_log);
        break;
    case FlashArea::result: {
        QPointer<OtaPageState> state(_state);
        _flashColumn->addWidget(new OtaResultCard(flash, [state] { if (state) state->retry(); }, area));
        break;
    }
    case FlashArea::start:
        _flashColumn->addWidget(buildStartArea());
        // buildStartArea only makes the widgets; what is visible and enabled is decided here, as
        // on later builds.
        updateStartArea();
        break;
    case FlashArea::notLinked:
    case FlashArea::none:
        _flashColumn->addWidget(hintLine(IconName::UsbOff, tk::otaConnectedDevice(t), QStringLiteral("notLinkedLine"), area));
        break;
    }
}

// Texts are set only here. A new language changes _flashKey, and the whole area is made again.
QWidget* OtaPage::buildStartArea() {
    const Translator& t = texts();
    auto* w = new QWidget(_flashArea);
    w->setObjectName(QStringLiteral("startArea"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    _selectHint = hintLine(IconName::Info, tk::otaSelectHint(t), QStringLiteral("selectHint"), w);
    col->addWidget(_selectHint);
    QPushButton* start = filledButton(IconName::Rocket, tk::otaStartUpgrade(t), color(amber), color(dark), w);
    start->setObjectName(QStringLiteral("startButton"));
    start->setMinimumHeight(44);
    connect(start, &QPushButton::clicked, this, &OtaPage::openFlashConfirm);
    col->addWidget(start);
    _startButton = start;
    auto* line = new QWidget(w);
    line->setObjectName(QStringLiteral("alreadyCurrentLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(icon(IconName::Info, color(grey), 14, line));
    row->addWidget(plainText(tk::otaAlreadyCurrentVersion(t), QStringLiteral("color: #95A5A6; font-size: 12px;"), line));
    row->addStretch(1);
    col->addWidget(line);
    _alreadyCurrent = line;
    return w;
}

// With no selection the hint shows; with one, the line about the present version may. The two are
// therefore not shown together.
void OtaPage::updateStartArea() {
    const std::optional<OtaLocalPackage>& selected = _state->selectedPackage();
    if (_selectHint) _selectHint->setVisible(!selected);
    if (_startButton) _startButton->setEnabled(_state->startEnabled());
    if (_alreadyCurrent) _alreadyCurrent->setVisible(selected && _state->isPresentVersion(*selected));
}

void OtaPage::openFlashConfirm() {
    // A copy, because the selection in the state can change while the dialog is open.
    const std::optional<OtaLocalPackage> selected = _state->selectedPackage();
    // The button is updated by a build that may still be pending, so a click can arrive after the
    // state has turned the start off.
    if (!selected || !_state->startEnabled()) return;
    const QString serial = _state->pageSerial();
    startGuarded(QStringLiteral("OtaFlashConfirmDialog"), confirmAndFlash(QPointer<OtaPage>(this), serial, *selected));
}

void OtaPage::openSuccessDialog() {
    // The pointer clears itself once the dialog is deleted, so one dialog at a time is shown and a
    // later success can open a new one.
    if (_successDialog) return;
    const OtaFlashState flash = _state->flashState();
    if (flash.status != OTAStatus::success) return;
    const std::optional<QString>& pending = _state->pendingReconnectSn();
    // A pending serial that is not empty wins; if it is missing or empty, the page's own serial is
    // used.
    const QString serial = pending && !pending->isEmpty() ? *pending : _state->pageSerial();
    auto* dialog = new OtaSuccessDialog(this, serial, formatOtaElapsed(flash), QPointer<OtaPageState>(_state));
    _successDialog = dialog;
    startGuarded(QStringLiteral("OtaSuccessDialog"), showDialog(dialog));
}

void OtaPage::scrollToProgressPanel(int triesLeft) { scrollToProgressPanelFrom(triesLeft, -1); }

// Each call looks once, one frame later, and calls itself again while the panel is missing or
// moving. With y at 300, 260 and 260 it scrolls on the third look. With 10 tries and no panel it
// gives up after 10 looks, about 160 ms; a panel still moving at the last try is scrolled to where
// it is.
void OtaPage::scrollToProgressPanelFrom(int triesLeft, int lastY) {
    QPointer<OtaPage> self(this);
    // One frame later each time.
    QTimer::singleShot(16, this, [self, triesLeft, lastY] {
        if (!self) return;
        OtaProgressPanel* panel = self->_progress;
        if (!panel || !panel->isVisible() || panel->height() <= 0) {
            // While the flash still chooses its vehicle it shows no panel yet; that wait
            // does not use up the tries (it is bounded by the flash's own time limits).
            OtaFlashNotifier* n = self->_state->flashNotifier();
            const bool choosing = !panel && n && n->isBusy() && n->state().status == OTAStatus::idle;
            if (choosing || triesLeft > 1) self->scrollToProgressPanelFrom(choosing ? triesLeft : triesLeft - 1, -1);
            return;
        }
        // A panel built in this frame moves until its sections are laid out: wait
        // until it stands where it stood a frame ago.
        const int y = panel->mapTo(self->_scroll->widget(), QPoint(0, 0)).y();
        if (y != lastY && triesLeft > 1) {
            self->scrollToProgressPanelFrom(triesLeft - 1, y);
            return;
        }
        QScrollBar* bar = self->_scroll->verticalScrollBar();
        // Leaves a tenth of the visible height above the panel: y 900 in a 600 pixel viewport
        // gives 840. A scroll bar that ends at 500 limits that to 500.
        const int target = std::clamp(y - int(self->_scroll->viewport()->height() * 0.1), bar->minimum(), bar->maximum());
        // Two animations on the same bar would pull it to different targets. Stopping the old one
        // also deletes it, through DeleteWhenStopped.
        if (self->_scrollAnimation) self->_scrollAnimation->stop();
        auto* a = new QPropertyAnimation(bar, "value", self);
        a->setDuration(400);
        a->setEasingCurve(QEasingCurve::InOutCubic);
        a->setStartValue(bar->value());
        a->setEndValue(target);
        self->_scrollAnimation = a;
        a->start(QAbstractAnimation::DeleteWhenStopped);
    });
}
