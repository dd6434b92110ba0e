#pragma once

#include "core/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <stdexcept>

// Date helpers: quarters and month lengths, month names for report texts, day numbers across the
// 1582 calendar switch, partly typed dates completed from today in the order of the program's
// short date format (ProgramFormatSettings()), minute and year arithmetic, typed times.
// "Today" is Clock().now().

// A text that is not a valid date (ParseDateText).
class EConvertError : public EAppError
{
public:
    explicit EConvertError(const QString &message) : EAppError(ErrorKind::BadInput, message) {}
};

int QuarterOfDate(const QDate &date); // 1-4
int MonthDayCount(int month, int year);
bool DateIsLeapYear(int year);
QString MonthNameRus(int month);         // "Январь" ... "Декабрь"; empty outside 1-12
QString MonthNameUkrGenitive(int month); // "сiчня" ... "грудня"; empty outside 1-12

// Days from 1 January of year 1: Gregorian from 15 October 1582 on, Julian (every fourth year a
// leap year) before, so that 4 October 1582 is followed by 15 October 1582. Dates before the
// switch are read as Julian calendar dates.
int DateToDayNumber(const QDate &date);
QDate DayNumberToDate(int dayNumber);
// n days later (n may be negative), keeping the time of day.
QDateTime IncDateByDays(int n, const QDateTime &dateTime);

// Reads day, month and year from a typed text in the order of the short date format: each field is
// the next run of digits after separators. A missing month or year is today's; a year below 100 is
// 2000 + year; a missing day stays 0.
void SplitDateText(const QString &text, int &day, int &month, int &year);
// The date of SplitDateText; raises EConvertError when it is not a valid date (a missing day too).
QDate ParseDateText(const QString &text);
// ParseDateText in the short date format; empty when the text is not a valid date.
QString NormalizeDateText(const QString &text);
// True when SplitDateText finds no day.
bool IsPartialDate(const QString &text);

// That many minutes later, exactly (a time past midnight carries into the date).
QDateTime IncDateTimeByMinutes(int minutes, const QDateTime &dateTime);
QDate FirstDayOfCurrentMonth();
// Same month, year + n; a day past the month's end becomes its last day (29.02 + 1 -> 28.02).
QDate IncDateByYears(int n, const QDate &date);
// "hh:mm" from a typed time such as "7:5"; "00:00" unless hours 0-23 and minutes 0-59.
QString NormalizeTimeText(const QString &text);
