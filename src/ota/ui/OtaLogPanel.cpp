/*
 * Draws the flash log and keeps it in step with OtaFlashState by adding rows rather than
 * redrawing. setState compares the new log with _shown, the entries already drawn, and passes the
 * remaining ones to addLine, which builds a row for each. _shown and _labels are parallel lists:
 * they grow together in addLine and are emptied together in setState, so index i means the same
 * line in both. Scrolling is a separate step that the caller asks for with scrollToEnd after an
 * update.
 */
#include "ota/ui/OtaLogPanel.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/OutsideLabel.h"
#include "ota/OtaMessages.h"
#include "ota/ui/OtaStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }

// Info leaves the switch by break and takes the lavender after it, as would a value outside the
// four cases.
QColor levelColor(OtaLogLevel level) {
    switch (level) {
    case OtaLogLevel::success: return QColor(0x2E, 0xCC, 0x71);
    case OtaLogLevel::warning: return QColor(0xF3, 0x9C, 0x12);
    case OtaLogLevel::error: return QColor(0xFF, 0x6B, 0x6B);
    case OtaLogLevel::info: break;
    }
    return otastyle::color(otastyle::lavender);
}
} // namespace

QString OtaLogPanel::timeText(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")); }

// An info line gets two spaces, as many characters as the sign and space of the other marks, so
// that messages start in the same column where the fixed font draws the signs one cell wide.
QString OtaLogPanel::markOf(OtaLogLevel level) {
    switch (level) {
    case OtaLogLevel::success: return QStringLiteral("✓ ");
    case OtaLogLevel::warning: return QStringLiteral("⚠ ");
    case OtaLogLevel::error: return QStringLiteral("✗ ");
    case OtaLogLevel::info: break;
    }
    return QStringLiteral("  ");
}

OtaLogPanel::OtaLogPanel(const OtaFlashState& state, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("otaLogPanel"));
    setStyleSheet(QStringLiteral("#otaLogPanel { background: #1E2230; border: none; border-radius: 10px; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(otastyle::icon(IconName::Terminal, QColor(0xB0, 0xB8, 0xD0), 16, this));
    header->addWidget(otastyle::plainText(tk::otaLogTitle(texts()), QStringLiteral("color: #E0E4F0; font-weight: 600; font-size: 13px;"), this));
    header->addStretch(1);
    _count = otastyle::plainText({}, QStringLiteral("color: #8A93A8; font-size: 12px;"), this);
    _count->setObjectName(QStringLiteral("logCount"));
    header->addWidget(_count);
    col->addLayout(header);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("logScroll"));
    _scroll->setFixedHeight(200);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("logLines"));
    inner->setStyleSheet(QStringLiteral("#logLines { background: transparent; }"));
    _lines = new QVBoxLayout(inner);
    _lines->setContentsMargins(0, 0, 6, 0);
    _lines->setSpacing(3);
    // This stretch stays the last layout item: it pushes a short log to the top, and addLine
    // counts on it when it inserts at count() - 1.
    _lines->addStretch(1);
    _scroll->setWidget(inner);
    _scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    col->addWidget(_scroll);
    // Comes last because setState writes to _count and _lines, which must exist by then.
    setState(state);
}

void OtaLogPanel::setState(const OtaFlashState& state) {
    // The size test must come first: std::equal reads as many entries from state.logs as _shown
    // holds and would run past the end of a shorter log. With 3 lines shown and 5 logged, equal
    // first three mean that just entries 3 and 4 are added. An empty _shown counts as continued.
    const bool continues = state.logs.size() >= _shown.size() &&
                           std::equal(_shown.cbegin(), _shown.cend(), state.logs.cbegin());
    if (!continues) {
        for (auto& [time, message] : _labels) {
            // The time label's parent is the row widget, so deleting it takes both labels along.
            // Deletion waits for the event loop, so _labels is cleared at once to drop the
            // pointers.
            time->parentWidget()->deleteLater();
        }
        _labels.clear();
        _shown.clear();
    }
    for (qsizetype i = _shown.size(); i < state.logs.size(); ++i) addLine(state.logs.at(i));
    _count->setText(tk::otaLogCount(texts()).replace(QStringLiteral("{count}"), QString::number(_shown.size())));
    // Runs on each update, so a panel hidden by its owner shows again as soon as a state with
    // entries arrives.
    setVisible(!_shown.isEmpty());
}

void OtaLogPanel::addLine(const OtaLogEntry& entry) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(9);
    const QColor tone = levelColor(entry.level);
    // Info times are a solid grey; the other levels repeat the message colour at 0.6 opacity,
    // which keeps the time weaker than the message.
    const QColor timeTone = entry.level == OtaLogLevel::info ? QColor(0x8A, 0x93, 0xA8) : tone;
    const double timeAlpha = entry.level == OtaLogLevel::info ? 1.0 : 0.6;
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel* time = otastyle::plainText(timeText(entry.time), QStringLiteral("color: %1;").arg(otastyle::rgba(timeTone, timeAlpha)), line);
    time->setFont(mono);
    QLabel* message = otastyle::outsideText(markOf(entry.level) + translateOtaMessage(entry.message),
                                          QStringLiteral("color: %1;").arg(tone.name()), line);
    message->setFont(mono);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(time, 0, Qt::AlignTop);
    row->addWidget(message, 1);
    // Inserts before the closing stretch: with two lines and the stretch, count() is 3 and the new
    // row goes to index 2.
    _lines->insertWidget(_lines->count() - 1, line);
    _labels.append(qMakePair(time, message));
    _shown.append(entry);
}

void OtaLogPanel::scrollToEnd() {
    if (!isVisible() || _scroll->height() <= 0) return;
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Stops a running scroll first, so that two animations don't drive the same bar. Since it was
    // started with DeleteWhenStopped it then deletes itself, and the QPointer turns null instead
    // of dangling.
    if (_animation) _animation->stop();
    auto* a = new QPropertyAnimation(bar, "value", this);
    a->setDuration(200);
    a->setEasingCurve(QEasingCurve::OutCubic);
    a->setStartValue(bar->value());
    a->setEndValue(bar->maximum());
    // The maximum grows once the new lines are laid out.
    connect(bar, &QScrollBar::rangeChanged, a, [a](int, int max) { a->setEndValue(max); });
    _animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

QString OtaLogPanel::countText() const { return _count->text(); }

QString OtaLogPanel::lineText(int i) const {
    // An index outside the list gives a null string, so callers may probe past the end.
    if (i < 0 || i >= _labels.size()) return {};
    return _labels[i].first->text() + QLatin1Char(' ') + _labels[i].second->text();
}
