#pragma once

#include <QtGlobal>
#include <cstddef>
#include <optional>

// Reads the time stamp of a log line: the "[yyyy-MM-ddTHH:mm:ss]" it begins
// with, with an optional fraction after the seconds, as local time; a
// stamp-shaped text later in the line is part of the message. Qt's ISO
// parse rounds fractions to milliseconds, so the digits are read here:
// microseconds are kept, further digits cut. A stamp that is no real
// date-time (a 30th of February, hour 24) counts as none. Keeps the local
// offset of the last minute it met, so one instance per thread.
class LogStampReader {
public:
    // Microseconds since the epoch, none when the line holds no stamp.
    std::optional<qint64> read(const char* line, std::size_t length);

private:
    std::optional<qint64> toMicros(int year, int month, int day, int hour, int minute, int second, int micros);

    qint64 _minuteKey = -1;
    qint64 _minuteMicros = 0;
};
