/*
 * Walks the text one character at a time and carries the unfinished line, its cut mark and a
 * just-seen "\r" from one feed to the next.
 */
#include "vehicle/LineSplitter.h"

#include <algorithm>

LineSplitter::LineSplitter(qsizetype maxLine) : _maxLine(std::max<qsizetype>(maxLine, 1)) {}

QString LineSplitter::takePending() {
    if (_pendingCut) ++_cutLines;
    _pendingCut = false;
    return std::exchange(_pending, QString());
}

QStringList LineSplitter::feed(const QString& text) {
    QStringList lines;
    for (const QChar c : text) {
        if (_afterCr) {
            _afterCr = false;
            if (c == QLatin1Char('\n')) continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(takePending());
            _afterCr = c == QLatin1Char('\r');
        } else if (!_pendingCut && _pending.size() < _maxLine &&
                   !(c.isHighSurrogate() && _pending.size() + 1 == _maxLine)) {
            // A surrogate pair is kept whole or not at all.
            _pending.append(c);
        } else {
            // With maxLine 3, "abcde\n" keeps "abc". The mark also stops a later character from
            // filling the place left by a dropped pair.
            _pendingCut = true;
        }
    }
    return lines;
}

std::optional<QString> LineSplitter::finish() {
    _afterCr = false;
    if (_pending.isEmpty() && !_pendingCut) return std::nullopt;
    return takePending();
}
