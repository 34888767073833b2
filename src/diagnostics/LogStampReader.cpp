#include "diagnostics/LogStampReader.h"

#include <QDateTime>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of n digits at p; -1 when one of them is not a digit.
int digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(p[i])) return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

struct Fields {
    int year, month, day, hour, minute, second, micros;
};

// Matches "[dddd-dd-ddTdd:dd:dd(.d+)?]" at p (p[0] is '[').
bool matchAt(const char* p, const char* end, Fields* f) {
    if (end - p < 21) return false;
    if (p[5] != '-' || p[8] != '-' || p[11] != 'T' || p[14] != ':' || p[17] != ':') return false;
    f->year = digits(p + 1, 4);
    f->month = digits(p + 6, 2);
    f->day = digits(p + 9, 2);
    f->hour = digits(p + 12, 2);
    f->minute = digits(p + 15, 2);
    f->second = digits(p + 18, 2);
    if (f->year < 0 || f->month < 0 || f->day < 0 || f->hour < 0 || f->minute < 0 || f->second < 0) return false;
    f->micros = 0;
    const char* q = p + 20;
    if (*q == ']') return true;
    if (*q != '.') return false;
    ++q;
    int n = 0;
    while (q < end && isDigit(*q)) {
        if (n < 6) f->micros = f->micros * 10 + (*q - '0');
        ++n;
        ++q;
    }
    if (n == 0 || q >= end || *q != ']') return false;
    for (; n < 6; ++n) f->micros *= 10;
    return true;
}

} // namespace

std::optional<qint64> LogStampReader::read(const char* line, std::size_t length) {
    // Only the stamp the logger puts first is a line's time: the message after
    // it is outside text (a vehicle's answer, a cloud reply) that may look like one.
    if (length == 0 || line[0] != '[') return std::nullopt;
    Fields f;
    if (!matchAt(line, line + length, &f)) return std::nullopt;
    return toMicros(f.year, f.month, f.day, f.hour, f.minute, f.second, f.micros);
}

std::optional<qint64> LogStampReader::toMicros(int year, int month, int day, int hour, int minute, int second,
                                               int micros) {
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const qint64 key = ((((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100) + minute;
    if (key != _minuteKey) {
        const QDate date(year, month, day);
        if (!date.isValid()) return std::nullopt;
        const QDateTime local(date, QTime(hour, minute), Qt::LocalTime);
        if (!local.isValid()) return std::nullopt;
        _minuteKey = key;
        _minuteMicros = local.toMSecsSinceEpoch() * 1000;
    }
    return _minuteMicros + qint64(second) * 1000000 + micros;
}
