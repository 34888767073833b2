/*
 * Lets the technician pick a day or a clock time on linked wheels and hands back the fault's date
 * and time with that part picked. A turned wheel writes its index into _date or _time, then
 * rebuild() asks faulttime for the bounds and the selection that fit and sets the wheels again.
 * result() reads the same fields, so it agrees with what the wheels show. pick() puts the content
 * in a bottom sheet and waits for its answer.
 */
#include "diagnostics/ui/FaultTimeSheet.h"

#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/BottomSheet.h"
#include "diagnostics/ui/FaultTimeWheel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both ends are included, and from above to gives an empty list. Width 0 leaves the number as it
// is, "7年", while width 2 pads it with zeros, "07".
QStringList numbered(int from, int to, const QString& suffix, int width = 0) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0')) + suffix;
    return out;
}

QPushButton* textButton(const QString& text, const QString& name, const QColor& color) {
    auto* b = appwidgets::pushButton(text);
    b->setObjectName(name);
    b->setProperty("look", "text");
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 16px; border: none; padding: 6px 12px; background: transparent; }")
                         .arg(color.name()));
    return b;
}

} // namespace

// kind decides which wheels exist and which of _date and _time is used; the other is never filled.
// The order of the addWheel calls fixes the indexes that the handlers and rebuild() use: year,
// month, day or hour, minute.
FaultTimeSheet::FaultTimeSheet(Kind kind, QDateTime now, QDateTime faultDateTime, QWidget* parent)
    : QWidget(parent), _kind(kind), _now(std::move(now)), _fault(std::move(faultDateTime)) {
    setObjectName(kind == Kind::date ? QStringLiteral("faultDateSheet") : QStringLiteral("faultTimeSheet"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(0);
    auto* head = new QHBoxLayout;
    _cancel = textButton(QStringLiteral("取消"), QStringLiteral("sheetCancel"), QColor::fromRgba(appcolors::secondaryText));
    _confirm = textButton(QStringLiteral("确认"), QStringLiteral("sheetConfirm"), QColor::fromRgba(appcolors::primary));
    auto* title =
        appwidgets::plainLabel(kind == Kind::date ? QStringLiteral("选择日期") : QStringLiteral("选择时间"), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
    head->addWidget(_cancel);
    head->addWidget(title, 1);
    head->addWidget(_confirm);
    col->addLayout(head);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::border).name()));
    col->addWidget(divider);
    col->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const auto addWheel = [&](int stretch) {
        auto* w = new FaultTimeWheel(this);
        _wheels << w;
        row->addWidget(w, stretch);
        return w;
    };
    if (kind == Kind::date) {
        _date = faulttime::dateOf(_fault);
        addWheel(3)->setObjectName(QStringLiteral("yearWheel"));
        addWheel(2)->setObjectName(QStringLiteral("monthWheel"));
        addWheel(2)->setObjectName(QStringLiteral("dayWheel"));
        connect(_wheels[0], &FaultTimeWheel::turned, this, [this](int i) {
            // The wheel reports an index, not a year. firstYear is asked for while _date still
            // holds the selection the list was built from, so with a first year of 2020 index 3
            // means 2023. _date.year changes after that.
            _date.year = faulttime::dateWheels(_now, _date).firstYear + i;
            rebuild();
        });
        connect(_wheels[1], &FaultTimeWheel::turned, this, [this](int i) {
            _date.month = i + 1;
            rebuild();
        });
        connect(_wheels[2], &FaultTimeWheel::turned, this, [this](int i) {
            _date.day = i + 1;
            rebuild();
        });
    } else {
        _time = faulttime::openTime(_now, _fault).selection;
        addWheel(1)->setObjectName(QStringLiteral("hourWheel"));
        auto* colon = appwidgets::plainLabel(QStringLiteral(":"), this);
        colon->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::primary).name()));
        row->addWidget(colon);
        addWheel(1)->setObjectName(QStringLiteral("minuteWheel"));
        connect(_wheels[0], &FaultTimeWheel::turned, this, [this](int i) {
            _time.hour = i;
            rebuild();
        });
        connect(_wheels[1], &FaultTimeWheel::turned, this, [this](int i) {
            _time.minute = i;
            rebuild();
        });
    }
    col->addLayout(row);
    rebuild();
}

// Runs at the end of the constructor and after each turn, because the bounds of one wheel depend
// on the others: the month decides how many days there are. setCurrentIndex() does not emit
// turned, so setting the wheels here cannot call rebuild() again.
void FaultTimeSheet::rebuild() {
    if (_kind == Kind::date) {
        const faulttime::DateWheels w = faulttime::dateWheels(_now, _date);
        // The selection comes back with the bounds and replaces _date, which keeps the indexes
        // below within their lists.
        _date = w.selection;
        _wheels[0]->setItems(numbered(w.firstYear, w.lastYear, QStringLiteral("年")));
        _wheels[1]->setItems(numbered(1, w.maxMonth, QStringLiteral("月")));
        _wheels[2]->setItems(numbered(1, w.dayCount, QStringLiteral("日")));
        // The items must be set first: setCurrentIndex() clamps to the list in place, and on the
        // first run that list is empty, so any index would become 0. Year 2024 with a first year
        // of 2020 is index 4.
        _wheels[0]->setCurrentIndex(_date.year - w.firstYear);
        _wheels[1]->setCurrentIndex(_date.month - 1);
        _wheels[2]->setCurrentIndex(_date.day - 1);
    } else {
        const faulttime::TimeWheels w = faulttime::timeWheels(_now, _fault, _time);
        _time = w.selection;
        _wheels[0]->setItems(numbered(0, w.maxHour, QString(), 2));
        _wheels[1]->setItems(numbered(0, w.maxMinute, QString(), 2));
        _wheels[0]->setCurrentIndex(_time.hour);
        _wheels[1]->setCurrentIndex(_time.minute);
    }
}

QDateTime FaultTimeSheet::result() const {
    return _kind == Kind::date ? faulttime::pickedDate(_fault, _date) : faulttime::pickedTime(_fault, _time);
}

QCoro::Task<std::optional<QDateTime>> FaultTimeSheet::pick(QWidget* context, Kind kind, QDateTime now,
                                                          QDateTime faultDateTime) {
    auto* content = new FaultTimeSheet(kind, std::move(now), std::move(faultDateTime));
    QPointer<BottomSheet> sheet = new BottomSheet(context, content);
    // The sheet is the context object of both connections, so they end with it. The result is read
    // at the click, after the last turn, and finish() carries it to the co_await below as a
    // QVariant.
    connect(content->_cancel, &QPushButton::clicked, sheet, [s = sheet.data()] { s->dismiss(); });
    connect(content->_confirm, &QPushButton::clicked, sheet,
            [s = sheet.data(), content] { s->finish(QVariant(content->result())); });
    const std::optional<QVariant> r = co_await showBottomSheet(sheet);
    // No value means that the sheet closed without a confirmation, so the caller keeps its old
    // time.
    if (!r) co_return std::nullopt;
    co_return r->toDateTime();
}
