#include "vehicle/LineSplitter.h"

QStringList LineSplitter::feed(const QString& text) {
    QStringList lines;
    for (const QChar c : text) {
        if (_afterCr) {
            _afterCr = false;
            if (c == QLatin1Char('\n')) continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(std::exchange(_pending, QString()));
            _afterCr = c == QLatin1Char('\r');
        } else {
            _pending.append(c);
        }
    }
    return lines;
}

std::optional<QString> LineSplitter::finish() {
    _afterCr = false;
    if (_pending.isEmpty()) return std::nullopt;
    return std::exchange(_pending, QString());
}
