#pragma once
// The digit writing shared by the log's and the event records' time texts;
// both sit on hot paths, so no QString::arg or QDateTime::toString here.
#include <QDate>
#include <QString>
#include <QTime>

namespace timetext {

// value in decimal, zero-padded to at least width digits, "-" before a negative one.
inline void appendDigits(QString& out, qint64 value, int width) {
    char buf[24];
    int n = 0;
    const bool negative = value < 0;
    quint64 v = negative ? 0u - quint64(value) : quint64(value);
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < int(sizeof buf));
    while (n < width && n < int(sizeof buf)) buf[n++] = '0';
    if (negative) out += QLatin1Char('-');
    while (n > 0) out += QLatin1Char(buf[--n]);
}

// yyyy-MM-dd, the year written with at least yearWidth digits.
inline void appendDate(QString& out, QDate d, int yearWidth = 4) {
    appendDigits(out, d.year(), yearWidth);
    out += QLatin1Char('-');
    appendDigits(out, d.month(), 2);
    out += QLatin1Char('-');
    appendDigits(out, d.day(), 2);
}

// HH:mm:ss
inline void appendTime(QString& out, QTime t) {
    appendDigits(out, t.hour(), 2);
    out += QLatin1Char(':');
    appendDigits(out, t.minute(), 2);
    out += QLatin1Char(':');
    appendDigits(out, t.second(), 2);
}

} // namespace timetext
