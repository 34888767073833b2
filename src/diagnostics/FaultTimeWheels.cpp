/*
 * Computes the limits and the selection of the date and time wheels so that they stay within what
 * now allows. The wheel functions take a wanted selection and return it clamped together with its
 * limits, and pickedDate and pickedTime merge a choice back into the fault time. Nothing is stored
 * here; now is passed in on each call.
 */
#include "diagnostics/FaultTimeWheels.h"

#include <algorithm>

namespace faulttime {

namespace {
constexpr qint64 kYearSeconds = 365LL * 24 * 3600;

bool isToday(const QDateTime& now, const QDateTime& date) { return date.date() == now.date(); }
} // namespace

Date dateOf(const QDateTime& faultDateTime) {
    const QDate d = faultDateTime.date();
    return Date{d.year(), d.month(), d.day()};
}

// With now at 2025-03-10, a selection of 2025-05-31 first has its month lowered to 3 while May's
// 31 days still apply. The second pass sees the current month, sets dayCount to 10 and lowers the
// day to 10, and the third changes nothing and ends the loop. The limits returned therefore belong
// to the final selection.
DateWheels dateWheels(const QDateTime& now, Date selection) {
    DateWheels w;
    w.firstYear = now.addSecs(-kYearSeconds).date().year();
    w.lastYear = now.date().year();
    selection.year = std::clamp(selection.year, w.firstYear, w.lastYear);
    // Each pass is one build of the sheet: the day count uses the month as it
    // was selected, so a lowered month may lower the day on the next pass.
    for (;;) {
        const bool thisYear = selection.year == now.date().year();
        w.maxMonth = thisYear ? now.date().month() : 12;
        w.dayCount = thisYear && selection.month == now.date().month()
                         ? now.date().day()
                         : QDate(selection.year, std::clamp(selection.month, 1, 12), 1).daysInMonth();
        Date next = selection;
        next.month = std::clamp(next.month, 1, w.maxMonth);
        next.day = std::clamp(next.day, 1, w.dayCount);
        if (next == selection) break;
        selection = next;
    }
    w.selection = selection;
    return w;
}

// Keeps hour and minute and drops the seconds. The result is not compared with now; openTime
// lowers the wheel selection when it is too late for today.
QDateTime pickedDate(const QDateTime& faultDateTime, const Date& date) {
    const QTime t = faultDateTime.time();
    return QDateTime(QDate(date.year, date.month, date.day), QTime(t.hour(), t.minute()));
}

TimeWheels openTime(const QDateTime& now, const QDateTime& faultDateTime) {
    const bool today = isToday(now, faultDateTime);
    Time s{faultDateTime.time().hour(), faultDateTime.time().minute()};
    const int maxHour = today ? now.time().hour() : 23;
    // The hour is lowered before the minute is looked at. With now at 14:20, a fault time of 16:45
    // today opens at 14:20, while 13:45 stays as it is.
    s.hour = std::min(s.hour, maxHour);
    if (today && s.hour == now.time().hour()) s.minute = std::min(s.minute, now.time().minute());
    return timeWheels(now, faultDateTime, s);
}

TimeWheels timeWheels(const QDateTime& now, const QDateTime& faultDateTime, Time selection) {
    const bool today = isToday(now, faultDateTime);
    TimeWheels w;
    w.maxHour = today ? now.time().hour() : 23;
    selection.hour = std::clamp(selection.hour, 0, w.maxHour);
    // The minute limit depends on the clamped hour, so the hour must be settled first. At 14:20
    // today, hour 14 allows minutes up to 20 and hour 13 up to 59.
    w.maxMinute = today && selection.hour == now.time().hour() ? now.time().minute() : 59;
    selection.minute = std::clamp(selection.minute, 0, w.maxMinute);
    w.selection = selection;
    return w;
}

QDateTime pickedTime(const QDateTime& faultDateTime, const Time& time) {
    return QDateTime(faultDateTime.date(), QTime(time.hour, time.minute));
}

} // namespace faulttime
