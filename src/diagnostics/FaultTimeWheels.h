#pragma once

#include <QDateTime>

// The bounds of the fault date and time wheels, as pure functions of the
// moment the sheet opened: nothing later than now can be picked, nothing
// before the year of now minus 365 days.
namespace faulttime {

struct Date {
    int year = 0;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    bool operator==(const Date&) const = default;
};

struct DateWheels {
    int firstYear = 0; // the year wheel runs firstYear..lastYear
    int lastYear = 0;
    int maxMonth = 12; // the month wheel runs 1..maxMonth
    int dayCount = 31; // the day wheel runs 1..dayCount
    Date selection;    // lowered into those bounds
};

// The selection the date sheet opens with: the date of the fault.
Date dateOf(const QDateTime& faultDateTime);
// The wheels for a selection, the month and day lowered to fit.
DateWheels dateWheels(const QDateTime& now, Date selection);
// The picked date at the hour and minute of the fault, seconds 0.
QDateTime pickedDate(const QDateTime& faultDateTime, const Date& date);

struct Time {
    int hour = 0;
    int minute = 0;
    bool operator==(const Time&) const = default;
};

struct TimeWheels {
    int maxHour = 23;
    int maxMinute = 59;
    Time selection;
};

// The time sheet as it opens: the fault's time, lowered to now on today's date.
TimeWheels openTime(const QDateTime& now, const QDateTime& faultDateTime);
// After a wheel turned: the minute lowered when the hour now allows fewer.
TimeWheels timeWheels(const QDateTime& now, const QDateTime& faultDateTime, Time selection);
// The fault's date at the picked hour and minute, seconds 0.
QDateTime pickedTime(const QDateTime& faultDateTime, const Time& time);

} // namespace faulttime
