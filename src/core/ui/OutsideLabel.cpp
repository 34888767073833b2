#include "core/ui/OutsideLabel.h"

#include "core/SimpleLogger.h"
#include "core/ui/AppWidgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTextDocument>
#include <algorithm>

namespace {
// A few letters and the ellipsis.
constexpr int kMinimumWidth = 40;
// The narrowest a wrapped label asks to be: its words are cut to its lines.
constexpr int kWrappedMinimumWidth = 120;
} // namespace

OutsideLabel::OutsideLabel(QWidget* parent) : QLabel(parent) { appwidgets::keepPlain(this); }

OutsideLabel::OutsideLabel(const QString& outside, QWidget* parent) : OutsideLabel(parent) { setOutsideText(outside); }

QString OutsideLabel::escaped(const QString& outside) { return SimpleLogger::oneLine(outside); }

QString OutsideLabel::toolTipOf(const QString& outside) {
    const QString e = escaped(outside);
    // A tooltip that looks like markup is drawn as rich text: hand it over as
    // rich text that shows the text as written.
    return e.isEmpty() ? e : Qt::convertFromPlainText(e, Qt::WhiteSpaceNormal);
}

QString OutsideLabel::escapedLines(const QString& outside) {
    QStringList lines = outside.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        l = escaped(l);
    }
    return lines.join(QLatin1Char('\n'));
}

void OutsideLabel::setOutsideLines(const QString& outside) {
    setWordWrap(true);
    showEscaped(escapedLines(outside));
}

void OutsideLabel::setOutsideText(const QString& outside) { showEscaped(escaped(outside)); }

void OutsideLabel::showEscaped(const QString& full) {
    if (full == _full && showsOwnCut()) return; // a push with the same text costs nothing
    _full = full;
    updateGeometry();
    showCut();
}

void OutsideLabel::setElideMode(Qt::TextElideMode mode) {
    _mode = mode;
    showCut();
}

QString OutsideLabel::cut() const {
    // Until a layout has placed it, its width means nothing.
    if (!testAttribute(Qt::WA_Resized) || _full.isEmpty()) return _full;
    const QFontMetrics fm = fontMetrics();
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    if (!wordWrap()) return fm.horizontalAdvance(_full) <= room ? _full : fm.elidedText(_full, _mode, room);
    // Wrapped: only a word longer than a line is cut, the rest wraps.
    static const QRegularExpression blanks(QStringLiteral("(\\s+)"));
    QString out;
    qsizetype from = 0;
    auto take = [&](QStringView word) {
        const QString w = word.toString();
        out += fm.horizontalAdvance(w) <= room ? w : fm.elidedText(w, Qt::ElideRight, room);
    };
    for (QRegularExpressionMatchIterator it = blanks.globalMatch(_full); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        take(QStringView(_full).mid(from, m.capturedStart() - from));
        out += m.captured();
        from = m.capturedEnd();
    }
    take(QStringView(_full).mid(from));
    return out;
}

bool OutsideLabel::showsOwnCut() const { return text() == cut(); }

void OutsideLabel::showCut() {
    const QString shown = cut();
    if (text() != shown) QLabel::setText(shown);
    // A line that may be cut keeps its whole text in the tooltip; a site's own tooltip stays.
    const bool tip = !_full.isEmpty() && (!wordWrap() || shown != _full);
    if (!tip && _ownTip) {
        setToolTip(QString());
        _ownTip = false;
    } else if (tip && (_ownTip || QLabel::toolTip().isEmpty())) {
        const QString t = toolTipOf(_full);
        if (QLabel::toolTip() != t) setToolTip(t);
        _ownTip = true;
    }
}

QSize OutsideLabel::sizeHint() const {
    const QSize s = QLabel::sizeHint();
    if (wordWrap()) return s;
    const QFontMetrics fm = fontMetrics();
    return {s.width() - fm.horizontalAdvance(text()) + fm.horizontalAdvance(_full), s.height()};
}

QSize OutsideLabel::minimumSizeHint() const {
    const QSize s = QLabel::minimumSizeHint();
    return {std::min(s.width(), wordWrap() ? kWrappedMinimumWidth : kMinimumWidth), s.height()};
}

void OutsideLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    showCut();
}

void OutsideLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        updateGeometry();
        showCut();
    }
}
