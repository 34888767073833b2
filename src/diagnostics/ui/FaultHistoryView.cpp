/*
 * Shows the fault history on one of three pages, for fetching, failure and a loaded list, which
 * are built once and then refilled. Buttons either start a fetch or set the filter on the state
 * object; its change signal leads to onStateChanged(), which picks the page by the load state and
 * has it filled. A language change takes the same path. _listCurrent and _listFilter record what
 * the list was last filled for, so its rows are replaced only when one of them is out of date.
 */
#include "diagnostics/ui/FaultHistoryView.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/Spinner.h"
#include "device/ui/DeviceStyle.h"
#include "diagnostics/ui/FaultHistoryItemDelegate.h"
#include "diagnostics/ui/FaultHistoryListModel.h"
#include "diagnostics/ui/FaultLevelBadge.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

// A circle filled clockwise to a fraction.
class FaultHistoryProgressRing : public QWidget {
public:
    explicit FaultHistoryProgressRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("progressRing"));
        setFixedSize(40, 40);
    }
    double fraction() const { return _fraction; }
    void setFraction(double fraction) {
        fraction = std::clamp(fraction, 0.0, 1.0);
        // Compared after clamping, so repeated values at or beyond either end cause no repaint.
        if (fraction == _fraction) return;
        _fraction = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 4 pixel pen reaches 2 pixels outside the circle it follows, so an inset of 3 keeps
        // the stroke and its smoothed edge within the widget.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor::fromRgba(appcolors::lightGrey), 4));
        p.drawEllipse(r);
        p.setPen(QPen(QColor::fromRgba(appcolors::amber), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16
        // therefore starts at the top and the negative span runs clockwise: a fraction of 0.25
        // gives -1440, a quarter turn.
        p.drawArc(r, 90 * 16, -int(_fraction * 360 * 16));
    }

private:
    double _fraction = 0;
};

namespace {
const Translator& texts() { return translatorProvider().state(); }

using namespace faultstyle;

QColor categoryColor(int category) {
    switch (category) {
    case faultcategory::critical: return red;
    case faultcategory::alert: return orange;
    case faultcategory::warning: return amber;
    default: return blue;
    }
}

// Makes the button without a label; the show methods set it, so a language change reaches it as
// well. Passing std::nullopt leaves out the icon.
QPushButton* textButton(const QString& name, const QColor& color, QWidget* parent, std::optional<IconName> icon = IconName::Refresh) {
    auto* b = new QPushButton(parent);
    if (icon) b->setIcon(appIcon(*icon, color, 16));
    b->setObjectName(name);
    b->setProperty("look", "text");
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px 10px; }"
                                    "QPushButton:hover { background: %2; border-radius: 6px; }")
                         .arg(color.name(), faultstyle::tint(color, 0.08)));
    return b;
}

// Border width and padding are the same in both looks, so selecting a chip changes only its
// colours and font weight.
QString chipStyle(bool selected, const QColor& color) {
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 12px;"
                          " min-height: 18px; padding: 3px 12px; font-size: 12px; %4 }")
        .arg(selected ? color.name() : grey.name(), selected ? faultstyle::tint(color, 0.1) : QStringLiteral("white"),
             selected ? color.name() : QColor::fromRgba(appcolors::border).name(),
             selected ? QStringLiteral("font-weight: bold;") : QString());
}

// Each record is tested against every category separately, so nothing here makes the counts add up
// to the number of records.
std::array<int, faultcategory::count> categoryCounts(const QList<FaultHistoryRecord>& records) {
    std::array<int, faultcategory::count> n{};
    for (const FaultHistoryRecord& r : records)
        for (int c = 0; c < faultcategory::count; ++c) n[std::size_t(c)] += faultcategory::contains(c, r.info);
    return n;
}

QLabel* centred(QLabel* l) {
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

FaultHistoryView::FaultHistoryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FaultHistoryView"));
    _state = new FaultHistoryViewState(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    _pages->addWidget(buildFetching());
    _pages->addWidget(buildFailed());
    _pages->addWidget(buildLoaded());
    layout->addWidget(_pages);
    // Connected after the pages are built, because the handler fills their widgets; the language
    // listener below needs _model for the same reason.
    connect(_state, &NotifierBase::changed, this, &FaultHistoryView::onStateChanged);
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) {
        _model->retranslate();
        // Makes the next showLoaded() set the summary's icon and title style again. _listCurrent
        // is left alone, so the list keeps its rows.
        _summaryAny.reset();
        onStateChanged();
    });
    // Fills a page from the state's starting value, so there is something to see before the fetch
    // reports progress.
    onStateChanged();
    fetch();
}

FaultHistoryView::~FaultHistoryView() {
    // The state goes first: a fetch still running sees its view gone.
    delete _state;
    // onStateChanged() returns at once on a null state, so a call that comes while the rest of the
    // view is torn down doesn't read the deleted object.
    _state = nullptr;
}

QWidget* FaultHistoryView::panel() const { return _pages->currentWidget(); }

// The constructor and the retry buttons all come here. No result is handled at this point; the
// pages follow the state's change signal.
void FaultHistoryView::fetch() {
    startGuarded(QStringLiteral("FaultHistoryViewState::fetchFaultHistory"), _state->fetchFaultHistory());
}

void FaultHistoryView::onStateChanged() {
    if (!_state) return;
    const FaultHistoryLoadState& s = _state->loadState();
    if (const auto* loaded = std::get_if<FaultHistoryLoaded>(&s)) {
        showLoaded(*loaded);
        return;
    }
    // The next load is a new list.
    if (_listCurrent) {
        _model->setRecords({});
        _listCurrent = false;
    }
    // A state that is neither loaded, failed nor fetching is shown as a fetch with default
    // progress.
    if (const auto* failed = std::get_if<FaultHistoryFailed>(&s)) showFailed(*failed);
    else if (const auto* fetching = std::get_if<FaultHistoryFetching>(&s)) showFetching(*fetching);
    else showFetching(FaultHistoryFetching{});
}

QWidget* FaultHistoryView::buildFetching() {
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("historyFetching"));
    auto* col = new QVBoxLayout(p);
    col->setSpacing(12);
    col->addStretch(1);
    // The ring and the spinner below it are both 40 pixels in size and share one place:
    // showFetching() makes just one of them visible.
    _ring = new FaultHistoryProgressRing(p);
    col->addWidget(_ring, 0, Qt::AlignHCenter);
    _fetchSpinner = new Spinner(QColor::fromRgba(appcolors::amber), 40, p);
    col->addWidget(_fetchSpinner, 0, Qt::AlignHCenter);
    _fetchText = centred(textLabel(QString(), QStringLiteral("font-size: 14px; color: %1;").arg(slate.name()), p));
    col->addWidget(_fetchText);
    _fetchedCount = centred(textLabel(QString(), QStringLiteral("font-size: 12px; color: %1;").arg(grey.name()), p));
    _fetchedCount->setObjectName(QStringLiteral("fetchedCount"));
    col->addWidget(_fetchedCount);
    _fetchBar = new QProgressBar(p);
    _fetchBar->setObjectName(QStringLiteral("fetchProgress"));
    _fetchBar->setTextVisible(false);
    _fetchBar->setFixedWidth(260);
    _fetchBar->setMaximumHeight(6);
    col->addWidget(_fetchBar, 0, Qt::AlignHCenter);
    _fetchAgain = centred(textLabel(QString(), QStringLiteral("font-size: 12px; color: %1;").arg(grey.name()), p));
    col->addWidget(_fetchAgain);
    col->addStretch(1);
    return _fetchingPage = p;
}

void FaultHistoryView::showFetching(const FaultHistoryFetching& s) {
    const Translator& t = texts();
    // Without a positive total there is no fraction to show, so the spinner stands in for the ring
    // and the bar. The test also keeps the division below from dividing by zero.
    const bool counted = s.total > 0;
    _ring->setVisible(counted);
    _fetchSpinner->setVisible(!counted);
    _fetchedCount->setVisible(counted);
    _fetchBar->setVisible(counted);
    _fetchAgain->setVisible(!counted);
    _fetchText->setText(tk::faultHistoryFetching(t));
    if (counted) {
        // Converted before dividing, as whole numbers would give 0 until the end: 3 of 12 is 0.25.
        _ring->setFraction(double(s.fetched) / double(s.total));
        _fetchedCount->setText(replaced(tk::faultHistoryFetched(t), QStringLiteral("{count}"), QString::number(s.fetched)));
        // The bar works in int, so both numbers are compared as 64-bit values and capped before
        // the conversion. The range comes first because the next line reads maximum(), and
        // QProgressBar ignores a value outside its range.
        _fetchBar->setRange(0, int(std::min<qint64>(s.total, 1000000)));
        _fetchBar->setValue(int(std::min<qint64>(s.fetched, _fetchBar->maximum())));
    } else {
        _fetchAgain->setText(tk::faultHistoryFetching(t));
    }
    _pages->setCurrentWidget(_fetchingPage);
}

QWidget* FaultHistoryView::buildFailed() {
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("historyFailed"));
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(32, 24, 32, 24);
    col->setSpacing(14);
    col->addStretch(1);
    col->addWidget(appwidgets::iconLabel(IconName::ErrorOutline, red, 56, p), 0, Qt::AlignHCenter);
    // Starts empty like the button's label; showFailed() writes both each time it runs, which is
    // also how they follow the language.
    _errorText = centred(textLabel(QString(), QStringLiteral("font-size: 14px; color: %1;").arg(red.name()), p));
    _errorText->setObjectName(QStringLiteral("historyErrorText"));
    col->addWidget(_errorText);
    _failedRetry = new QPushButton(appIcon(IconName::Refresh, QColor::fromRgba(appcolors::nearBlack), 18), QString(), p);
    _failedRetry->setObjectName(QStringLiteral("retryButton"));
    _failedRetry->setProperty("look", "primary");
    _failedRetry->setCursor(Qt::PointingHandCursor);
    connect(_failedRetry, &QPushButton::clicked, this, &FaultHistoryView::fetch);
    col->addWidget(_failedRetry, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return _failedPage = p;
}

void FaultHistoryView::showFailed(const FaultHistoryFailed& s) {
    const Translator& t = texts();
    _errorText->setText(replaced(tk::faultHistoryErrorMsg(t), QStringLiteral("{msg}"), s.message));
    appwidgets::setButtonText(_failedRetry, QStringLiteral(" ") + tk::retry(t));
    _pages->setCurrentWidget(_failedPage);
}

QWidget* FaultHistoryView::buildLoaded() {
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("historyLoaded"));
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(20, 14, 20, 10);
    col->setSpacing(10);

    // Summary card.
    auto* card = new QWidget(p);
    card->setObjectName(QStringLiteral("historySummary"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name limits the border and background to the card; a bare rule would
    // pass them on to the labels inside it.
    card->setStyleSheet(QStringLiteral("#historySummary { background: white; border: 1px solid %1; border-radius: 10px; }")
                            .arg(QColor::fromRgba(appcolors::border).name()));
    auto* cr = new QHBoxLayout(card);
    cr->setContentsMargins(16, 12, 12, 12);
    cr->setSpacing(12);
    _summaryIcon = new QLabel(card);
    _summaryIcon->setObjectName(QStringLiteral("summaryIcon"));
    _summaryIcon->setFixedSize(30, 30);
    cr->addWidget(_summaryIcon, 0, Qt::AlignTop);
    auto* cc = new QVBoxLayout;
    cc->setSpacing(4);
    _summaryTitle = textLabel(QString(), QString(), card);
    _summaryTitle->setObjectName(QStringLiteral("summaryTitle"));
    cc->addWidget(_summaryTitle);
    _summaryTime = textLabel(QString(), QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), card);
    cc->addWidget(_summaryTime);
    _counterRow = new QWidget(card);
    auto* counters = new QHBoxLayout(_counterRow);
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setSpacing(14);
    // A counter is made for every category up front, with the category number as its place in
    // _counters. showLoaded() then only hides and shows them, so their order is fixed.
    for (int c = 0; c < faultcategory::count; ++c) {
        QLabel* n = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(categoryColor(c).name()),
                                           _counterRow);
        n->setObjectName(QStringLiteral("summaryCounter"));
        counters->addWidget(n);
        _counters[std::size_t(c)] = n;
    }
    counters->addStretch(1);
    cc->addWidget(_counterRow);
    cr->addLayout(cc, 1);
    _summaryRetry = textButton(QStringLiteral("summaryRetry"), slate, card);
    connect(_summaryRetry, &QPushButton::clicked, this, &FaultHistoryView::fetch);
    cr->addWidget(_summaryRetry, 0, Qt::AlignTop);
    col->addWidget(card);

    // Chip row: the all-records chip, then one per category that holds records.
    _chipRow = new QWidget(p);
    auto* chips = new QHBoxLayout(_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    // value is the category a chip stands for, or none for all records, which the "filter"
    // property gives as -1. The click handler copies value because it outlives this call.
    const auto makeChip = [&](std::optional<int> value) {
        auto* b = new QPushButton(_chipRow);
        b->setObjectName(QStringLiteral("levelChip"));
        b->setProperty("filter", value ? *value : -1);
        b->setProperty("look", "text");
        b->setCursor(Qt::PointingHandCursor);
        // A click changes only the state's filter. The chip's selected look comes later, when the
        // change signal brings showLoaded() round.
        connect(b, &QPushButton::clicked, this, [this, value] { _state->setLevelFilter(value); });
        chips->addWidget(b);
        return b;
    };
    _allChip = makeChip(std::nullopt);
    for (int c = 0; c < faultcategory::count; ++c) _chips[std::size_t(c)] = makeChip(c);
    chips->addStretch(1);
    col->addWidget(_chipRow);

    // The list, or the empty view when no record passes the filter.
    _listStack = new QStackedWidget(p);
    _model = new FaultHistoryListModel(this);
    _delegate = new FaultHistoryItemDelegate(this);
    _list = new QListView(_listStack);
    _list->setObjectName(QStringLiteral("historyList"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setFrameShape(QFrame::NoFrame);
    // Rows have two or three lines and the footer has its own height; with uniform sizes the view
    // would use the first row's height for all of them.
    _list->setUniformItemSizes(false);
    // Thousands of rows are measured a few hundred per turn of the event loop.
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(500);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setStyleSheet(QStringLiteral("#historyList { background: white; border: none; border-radius: 10px; }"));
    _list->verticalScrollBar()->setSingleStep(24);
    // The list's last entry: one retry button kept on the footer row.
    auto* footer = new QWidget(_list->viewport());
    footer->setObjectName(QStringLiteral("historyListFooter"));
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(0, 4, 0, 4);
    fl->addStretch(1);
    _listRetry = textButton(QStringLiteral("listRetry"), grey, footer);
    connect(_listRetry, &QPushButton::clicked, this, &FaultHistoryView::fetch);
    fl->addWidget(_listRetry);
    fl->addStretch(1);
    // Handed to the delegate because the footer row is sized by sizeHint(), not by the widget
    // placed on it.
    _delegate->setFooterHeight(footer->sizeHint().height());
    // Needs the model to be set on the view already. The model is still empty, so the footer is
    // row 0 here; the view tracks the index, and after three records are inserted above it the
    // widget sits on row 3.
    _list->setIndexWidget(_model->footerIndex(), footer);
    _listStack->addWidget(_list);

    _empty = new QWidget(_listStack);
    _empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* ec = new QVBoxLayout(_empty);
    ec->addStretch(1);
    ec->addWidget(appwidgets::iconLabel(IconName::FilterOff, grey, 48, _empty), 0, Qt::AlignHCenter);
    _emptyText = centred(textLabel(QString(), QStringLiteral("font-size: 14px; color: %1;").arg(grey.name()), _empty));
    ec->addWidget(_emptyText);
    _cancelFilter = textButton(QStringLiteral("cancelFilter"), slate, _empty, std::nullopt);
    // The way out when a filter leaves nothing to show: with no filter set, the full list comes
    // back.
    connect(_cancelFilter, &QPushButton::clicked, this, [this] { _state->setLevelFilter(std::nullopt); });
    ec->addWidget(_cancelFilter, 0, Qt::AlignHCenter);
    ec->addStretch(1);
    _listStack->addWidget(_empty);
    col->addWidget(_listStack, 1);
    return _loadedPage = p;
}

void FaultHistoryView::showLoaded(const FaultHistoryLoaded& s) {
    const Translator& t = texts();
    // Counted over all loaded records, not the filtered ones, so the numbers on the chips stay put
    // when a filter is chosen.
    const std::array<int, faultcategory::count> counts = categoryCounts(s.records);
    const bool any = !s.records.isEmpty();

    // Summary card.
    const QColor titleColor = any ? slate : green;
    // _summaryAny is empty at first and after a language change, and an empty optional differs
    // from both true and false, so the icon and style are then set. Otherwise they are renewed
    // only when the history turns empty or stops being so.
    if (_summaryAny != any) {
        _summaryAny = any;
        _summaryIcon->setPixmap(iconPixmap(IconName::History, titleColor, 30));
        _summaryTitle->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(titleColor.name()));
    }
    _summaryTitle->setText(any ? replaced(tk::faultHistoryFetched(t), QStringLiteral("{count}"), QString::number(s.records.size()))
                               : tk::faultHistoryEmpty(t));
    _summaryTime->setText(replaced(tk::faultHistoryFetchedAt(t), QStringLiteral("{time}"), formatFaultTime(s.fetchedAt)));
    _counterRow->setVisible(any);
    for (int c = 0; c < faultcategory::count; ++c) {
        const int n = counts[std::size_t(c)];
        QLabel* l = _counters[std::size_t(c)];
        // With 2 critical records and no alerts, the critical counter shows "2" after its label
        // and the alert counter is hidden.
        l->setVisible(n > 0);
        l->setText(t.translate(faultcategory::labelKey(c)) + QLatin1Char(' ') + QString::number(n));
    }
    appwidgets::setButtonText(_summaryRetry, tk::retry(t));

    // Chips, left out when only the all-records chip would show.
    _chipRow->setVisible(any);
    const std::optional<int> filter = _state->levelFilter();
    appwidgets::setButtonText(_allChip, tk::faultCurrentTab(t) + QLatin1Char(' ') + QString::number(s.records.size()));
    _allChip->setProperty("selected", !filter.has_value());
    appwidgets::restyle(_allChip, chipStyle(!filter, grey));
    for (int c = 0; c < faultcategory::count; ++c) {
        QPushButton* b = _chips[std::size_t(c)];
        const int n = counts[std::size_t(c)];
        b->setVisible(n > 0);
        appwidgets::setButtonText(b, t.translate(faultcategory::labelKey(c)) + QLatin1Char(' ') + QString::number(n));
        // An empty optional equals no category, so without a filter only the all-records chip is
        // marked. If the chosen category has no records its chip is hidden, but the all-records
        // chip can still be clicked.
        b->setProperty("selected", filter == c);
        appwidgets::restyle(b, chipStyle(filter == c, categoryColor(c)));
    }

    // List: new rows only for a new load or another filter.
    if (!_listCurrent || _listFilter != filter) {
        _model->setRecords(_state->filteredRecords());
        _listCurrent = true;
        _listFilter = filter;
    }
    appwidgets::setButtonText(_listRetry, tk::retry(t));
    _emptyText->setText(tk::faultHistoryEmpty(t));
    appwidgets::setButtonText(_cancelFilter, tk::cancel(t));
    // Asks for recordCount() because rowCount() includes the footer and is never 0. The cast gives
    // both branches the same pointer type.
    _listStack->setCurrentWidget(_model->recordCount() > 0 ? static_cast<QWidget*>(_list) : _empty);
    _pages->setCurrentWidget(_loadedPage);
}
