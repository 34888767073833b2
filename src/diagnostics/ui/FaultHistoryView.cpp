#include "diagnostics/ui/FaultHistoryView.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/Spinner.h"
#include "device/ui/DeviceStyle.h"
#include "diagnostics/ui/FaultLevelBadge.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>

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

struct ItemColors {
    QColor text;
    QColor background;
};
ItemColors itemColors(const FaultCodeInfo* info) {
    switch (faultLevelOf(info)) {
    case FaultLevel::critical:
        if (faultIsAlert(info)) return {orange, QColor(0xFF, 0xF8, 0xF0)};
        return {red, QColor(0xFF, 0xF0, 0xF0)};
    case FaultLevel::info: return {blue, QColor(0xF0, 0xF6, 0xFF)};
    case FaultLevel::warning: break;
    }
    return {QColor(0xE6, 0x7E, 0x00), QColor(0xFF, 0xFB, 0xF0)};
}

QPushButton* textButton(const QString& name, const QString& text, const QColor& color, QWidget* parent,
                        std::optional<IconName> icon = IconName::Refresh) {
    auto* b = appwidgets::pushButton(text, parent);
    if (icon) b->setIcon(appIcon(*icon, color, 16));
    b->setObjectName(name);
    b->setProperty("look", "text");
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px 10px; }"
                                    "QPushButton:hover { background: %2; border-radius: 6px; }")
                         .arg(color.name(), faultstyle::tint(color, 0.08)));
    return b;
}

// A circle filled clockwise to a fraction.
class ProgressRing : public QWidget {
public:
    ProgressRing(double fraction, QWidget* parent) : QWidget(parent), _fraction(std::clamp(fraction, 0.0, 1.0)) {
        setObjectName(QStringLiteral("progressRing"));
        setFixedSize(40, 40);
    }
    double fraction() const { return _fraction; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor::fromRgba(appcolors::lightGrey), 4));
        p.drawEllipse(r);
        p.setPen(QPen(QColor::fromRgba(appcolors::amber), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, 90 * 16, -int(_fraction * 360 * 16));
    }

private:
    double _fraction;
};

std::array<int, faultcategory::count> categoryCounts(const QList<FaultHistoryRecord>& records) {
    std::array<int, faultcategory::count> n{};
    for (const FaultHistoryRecord& r : records)
        for (int c = 0; c < faultcategory::count; ++c) n[std::size_t(c)] += faultcategory::contains(c, r.info);
    return n;
}
} // namespace

FaultHistoryView::FaultHistoryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FaultHistoryView"));
    _state = new FaultHistoryViewState(this);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    connect(_state, &NotifierBase::changed, this, &FaultHistoryView::rebuild);
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { rebuild(); });
    rebuild();
    fetch();
}

FaultHistoryView::~FaultHistoryView() {
    // The state goes first: a fetch still running sees its view gone.
    delete _state;
    _state = nullptr;
}

void FaultHistoryView::fetch() {
    startGuarded(QStringLiteral("FaultHistoryViewState::fetchFaultHistory"), _state->fetchFaultHistory());
}

void FaultHistoryView::rebuild() {
    if (!_state) return;
    if (_panel) {
        _panel->hide();
        _layout->removeWidget(_panel);
        _panel->deleteLater();
    }
    const FaultHistoryLoadState& s = _state->loadState();
    QWidget* p = nullptr;
    if (const auto* loaded = std::get_if<FaultHistoryLoaded>(&s)) p = buildLoaded(*loaded);
    else if (const auto* failed = std::get_if<FaultHistoryFailed>(&s)) p = buildFailed(*failed);
    else if (const auto* fetching = std::get_if<FaultHistoryFetching>(&s)) p = buildFetching(*fetching);
    else p = buildFetching(FaultHistoryFetching{});
    _panel = p;
    _layout->addWidget(p);
}

QWidget* FaultHistoryView::buildFetching(const FaultHistoryFetching& s) {
    const Translator& t = texts();
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("historyFetching"));
    auto* col = new QVBoxLayout(p);
    col->setSpacing(12);
    col->addStretch(1);
    if (s.total > 0)
        col->addWidget(new ProgressRing(double(s.fetched) / double(s.total), p), 0, Qt::AlignHCenter);
    else
        col->addWidget(new Spinner(QColor::fromRgba(appcolors::amber), 40, p), 0, Qt::AlignHCenter);
    QLabel* text = textLabel(tk::faultHistoryFetching(t), QStringLiteral("font-size: 14px; color: %1;").arg(slate.name()), p);
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    if (s.total > 0) {
        QLabel* n = textLabel(replaced(tk::faultHistoryFetched(t), QStringLiteral("{count}"), QString::number(s.fetched)),
                              QStringLiteral("font-size: 12px; color: %1;").arg(grey.name()), p);
        n->setObjectName(QStringLiteral("fetchedCount"));
        n->setAlignment(Qt::AlignCenter);
        col->addWidget(n);
        auto* bar = new QProgressBar(p);
        bar->setObjectName(QStringLiteral("fetchProgress"));
        bar->setTextVisible(false);
        bar->setFixedWidth(260);
        bar->setMaximumHeight(6);
        bar->setRange(0, int(std::min<qint64>(s.total, 1000000)));
        bar->setValue(int(std::min<qint64>(s.fetched, bar->maximum())));
        col->addWidget(bar, 0, Qt::AlignHCenter);
    } else {
        QLabel* again = textLabel(tk::faultHistoryFetching(t), QStringLiteral("font-size: 12px; color: %1;").arg(grey.name()), p);
        again->setAlignment(Qt::AlignCenter);
        col->addWidget(again);
    }
    col->addStretch(1);
    return p;
}

QWidget* FaultHistoryView::buildFailed(const FaultHistoryFailed& s) {
    const Translator& t = texts();
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("historyFailed"));
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(32, 24, 32, 24);
    col->setSpacing(14);
    col->addStretch(1);
    col->addWidget(appwidgets::iconLabel(IconName::ErrorOutline, red, 56, p), 0, Qt::AlignHCenter);
    QLabel* text = textLabel(replaced(tk::faultHistoryErrorMsg(t), QStringLiteral("{msg}"), s.message),
                             QStringLiteral("font-size: 14px; color: %1;").arg(red.name()), p);
    text->setObjectName(QStringLiteral("historyErrorText"));
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    auto* retry = appwidgets::pushButton(appIcon(IconName::Refresh, QColor::fromRgba(appcolors::nearBlack), 18),
                                  QStringLiteral(" ") + tk::retry(t), p);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setProperty("look", "primary");
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, &FaultHistoryView::fetch);
    col->addWidget(retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return p;
}

QWidget* FaultHistoryView::buildLoaded(const FaultHistoryLoaded& s) {
    const Translator& t = texts();
    const std::array<int, faultcategory::count> counts = categoryCounts(s.records);
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("historyLoaded"));
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(20, 14, 20, 10);
    col->setSpacing(10);

    // Summary card.
    auto* card = new QWidget(p);
    card->setObjectName(QStringLiteral("historySummary"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#historySummary { background: white; border: 1px solid %1; border-radius: 10px; }")
                            .arg(QColor::fromRgba(appcolors::border).name()));
    auto* cr = new QHBoxLayout(card);
    cr->setContentsMargins(16, 12, 12, 12);
    cr->setSpacing(12);
    const bool any = !s.records.isEmpty();
    const QColor titleColor = any ? slate : green;
    QLabel* icon = appwidgets::iconLabel(IconName::History, titleColor, 30, card);
    icon->setObjectName(QStringLiteral("summaryIcon"));
    cr->addWidget(icon, 0, Qt::AlignTop);
    auto* cc = new QVBoxLayout;
    cc->setSpacing(4);
    QLabel* title = textLabel(any ? replaced(tk::faultHistoryFetched(t), QStringLiteral("{count}"), QString::number(s.records.size()))
                                  : tk::faultHistoryEmpty(t),
                              QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(titleColor.name()), card);
    title->setObjectName(QStringLiteral("summaryTitle"));
    cc->addWidget(title);
    cc->addWidget(textLabel(replaced(tk::faultHistoryFetchedAt(t), QStringLiteral("{time}"), formatFaultTime(s.fetchedAt)),
                            QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), card));
    if (any) {
        auto* counters = new QHBoxLayout;
        counters->setSpacing(14);
        for (int c = 0; c < faultcategory::count; ++c) {
            if (counts[std::size_t(c)] == 0) continue;
            QLabel* n = appwidgets::plainLabel(t.translate(faultcategory::labelKey(c)) + QLatin1Char(' ') +
                                                    QString::number(counts[std::size_t(c)]),
                                               QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(categoryColor(c).name()), card);
            n->setObjectName(QStringLiteral("summaryCounter"));
            counters->addWidget(n);
        }
        counters->addStretch(1);
        cc->addLayout(counters);
    }
    cr->addLayout(cc, 1);
    QPushButton* cardRetry = textButton(QStringLiteral("summaryRetry"), tk::retry(t), slate, card);
    connect(cardRetry, &QPushButton::clicked, this, &FaultHistoryView::fetch);
    cr->addWidget(cardRetry, 0, Qt::AlignTop);
    col->addWidget(card);

    // Chip row, left out when only the all-records chip would show.
    if (any) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        const auto addChip = [&](std::optional<int> value, const QString& text, const QColor& color) {
            const bool selected = _state->levelFilter() == value;
            auto* b = appwidgets::pushButton(text, p);
            b->setObjectName(QStringLiteral("levelChip"));
            b->setProperty("filter", value ? *value : -1);
            b->setProperty("selected", selected);
            b->setProperty("look", "text");
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 12px;"
                                            " min-height: 18px; padding: 3px 12px; font-size: 12px; %4 }")
                                 .arg(selected ? color.name() : grey.name(), selected ? faultstyle::tint(color, 0.1) : QStringLiteral("white"),
                                      selected ? color.name() : QColor::fromRgba(appcolors::border).name(),
                                      selected ? QStringLiteral("font-weight: bold;") : QString()));
            connect(b, &QPushButton::clicked, this, [this, value] { _state->setLevelFilter(value); });
            chips->addWidget(b);
        };
        addChip(std::nullopt, tk::faultCurrentTab(t) + QLatin1Char(' ') + QString::number(s.records.size()), grey);
        for (int c = 0; c < faultcategory::count; ++c)
            if (counts[std::size_t(c)] > 0)
                addChip(c, t.translate(faultcategory::labelKey(c)) + QLatin1Char(' ') + QString::number(counts[std::size_t(c)]),
                        categoryColor(c));
        chips->addStretch(1);
        col->addLayout(chips);
    }

    // List.
    const QList<FaultHistoryRecord> shown = _state->filteredRecords();
    if (shown.isEmpty()) {
        auto* empty = new QWidget(p);
        empty->setObjectName(QStringLiteral("historyEmpty"));
        auto* ec = new QVBoxLayout(empty);
        ec->addStretch(1);
        ec->addWidget(appwidgets::iconLabel(IconName::FilterOff, grey, 48, empty), 0, Qt::AlignHCenter);
        QLabel* et = textLabel(tk::faultHistoryEmpty(t), QStringLiteral("font-size: 14px; color: %1;").arg(grey.name()), empty);
        et->setAlignment(Qt::AlignCenter);
        ec->addWidget(et);
        QPushButton* cancel = textButton(QStringLiteral("cancelFilter"), tk::cancel(t), slate, empty, std::nullopt);
        connect(cancel, &QPushButton::clicked, this, [this] { _state->setLevelFilter(std::nullopt); });
        ec->addWidget(cancel, 0, Qt::AlignHCenter);
        ec->addStretch(1);
        col->addWidget(empty, 1);
        return p;
    }
    auto* scroll = new QScrollArea(p);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("historyList"));
    list->setAttribute(Qt::WA_StyledBackground);
    list->setStyleSheet(QStringLiteral("#historyList { background: white; border-radius: 10px; }"));
    auto* lc = new QVBoxLayout(list);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(0);
    for (qsizetype i = 0; i < shown.size(); ++i) lc->addWidget(buildItem(shown[i], i == 0, list));
    QPushButton* endRetry = textButton(QStringLiteral("listRetry"), tk::retry(t), grey, list);
    connect(endRetry, &QPushButton::clicked, this, &FaultHistoryView::fetch);
    lc->addWidget(endRetry, 0, Qt::AlignHCenter);
    lc->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
    return p;
}

QWidget* FaultHistoryView::buildItem(const FaultHistoryRecord& r, bool first, QWidget* parent) {
    const Translator& t = texts();
    const ItemColors c = itemColors(r.info);
    auto* item = new QWidget(parent);
    item->setObjectName(QStringLiteral("historyItem"));
    item->setProperty("code", r.code);
    item->setProperty("itemColor", c.text.name());
    item->setAttribute(Qt::WA_StyledBackground);
    item->setStyleSheet(QStringLiteral("#historyItem { background: %1; %2 }")
                            .arg(c.background.name(), first ? QString() : QStringLiteral("border-top: 1px solid %1;").arg(faultstyle::tint(c.text, 0.2))));
    auto* col = new QVBoxLayout(item);
    col->setContentsMargins(14, 10, 14, 10);
    col->setSpacing(5);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(appwidgets::iconLabel(IconName::History, c.text, 18, item));
    QLabel* title = appwidgets::plainLabel(faultTitleText(t, r.code, r.info),
                                           QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(c.text.name()), item);
    title->setObjectName(QStringLiteral("itemTitle"));
    top->addWidget(title);
    top->addWidget(new FaultLevelBadge(t.translate(faultLevelLabelKey(r.info)), c.text, item));
    top->addStretch(1);
    top->addWidget(appwidgets::plainLabel(QStringLiteral("code: ") + QString::number(r.code), QStringLiteral("font-size: 11px; color: #9E9E9E;"), item));
    col->addLayout(top);
    auto* times = new QHBoxLayout;
    times->setSpacing(6);
    const QString secondary = QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name());
    times->addWidget(appwidgets::iconLabel(IconName::Clock, grey, 14, item));
    QLabel* start = appwidgets::plainLabel(r.startTime ? replaced(tk::faultHistoryStart(t), QStringLiteral("{time}"), formatFaultTime(r.startTime))
                                                        : QStringLiteral("--"),
                                           secondary, item);
    start->setObjectName(QStringLiteral("itemStart"));
    times->addWidget(start);
    if (!r.endTime) {
        QLabel* active = appwidgets::plainLabel(tk::faultHistoryActive(t),
                                                QStringLiteral("font-size: 11px; color: %1; border: 1px solid %1; border-radius: 4px; padding: 0 5px;")
                                                     .arg(c.text.name()),
                                                item);
        active->setObjectName(QStringLiteral("itemActive"));
        times->addWidget(active);
    } else {
        times->addWidget(appwidgets::plainLabel(QStringLiteral("→"), secondary, item));
        times->addWidget(appwidgets::iconLabel(IconName::CheckCircle, green, 14, item));
        QLabel* end = appwidgets::plainLabel(replaced(tk::faultHistoryEnd(t), QStringLiteral("{time}"), formatFaultTime(r.endTime)), secondary, item);
        end->setObjectName(QStringLiteral("itemEnd"));
        times->addWidget(end);
    }
    times->addStretch(1);
    col->addLayout(times);
    if (r.count > 1) {
        auto* rep = new QHBoxLayout;
        rep->setSpacing(6);
        rep->addWidget(appwidgets::iconLabel(IconName::Repeat, grey, 14, item));
        QLabel* n = appwidgets::plainLabel(replaced(tk::faultHistoryCount(t), QStringLiteral("{count}"), QString::number(r.count)), secondary, item);
        n->setObjectName(QStringLiteral("itemCount"));
        rep->addWidget(n);
        rep->addStretch(1);
        col->addLayout(rep);
    }
    return item;
}
