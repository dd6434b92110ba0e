/*
 * Does calendar arithmetic and reads typed dates and times. Day numbers form one unbroken count
 * across the 1582 switch, so adding days goes from date to number and back. Typed dates pass
 * through SplitDateText, which fills gaps from the clock; ParseDateText then checks the result,
 * and NormalizeDateText turns its exception into an empty string.
 */
#include "core/DateHelpers.h"

#include "core/GeneralUtils.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"

namespace
{

// Days before each month of a common year; the 13th entry lets MonthDayCount subtract for December
// too: 365 - 334 = 31.
const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// The first Gregorian day number (15 October 1582).
const int kFirstGregorianDay = 577736;

bool julianLeap(int year)
{
    return year % 4 == 0;
}

int daysBeforeMonth(int month, bool leap)
{
    return kDaysBefore[month - 1] + (leap && month > 2 ? 1 : 0);
}

} // namespace

int QuarterOfDate(const QDate &date)
{
    // March gives 5 / 3 = 1 and April 6 / 3 = 2; an invalid date has month 0 and gives 0.
    return (date.month() + 2) / 3;
}

bool DateIsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int MonthDayCount(int month, int year)
{
    if (month < 1 || month > 12)
        return 0;
    // February 2024: 59 - 31 + 1 = 29.
    return kDaysBefore[month] - kDaysBefore[month - 1] + (month == 2 && DateIsLeapYear(year) ? 1 : 0);
}

QString MonthNameRus(int month)
{
    static const char *const names[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                        "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

QString MonthNameUkrGenitive(int month)
{
    static const char *const names[] = {"сiчня", "лютого", "березня", "квiтня", "травня",    "червня",
                                        "липня", "серпня", "вересня", "жовтня", "листопада", "грудня"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

int DateToDayNumber(const QDate &date)
{
    if (!date.isValid())
        return 0; // an empty date has no month to look up the days before
    const int year = date.year(), month = date.month(), day = date.day();
    const int y = year - 1;
    // 15 October 1582 gives 577065 + 395 - 15 + 3 + 273 + 15 = 577736; the Julian branch gives
    // 577735 for 4 October, so the count has no gap.
    if (date >= QDate(1582, 10, 15))
        return 365 * y + y / 4 - y / 100 + y / 400 + daysBeforeMonth(month, DateIsLeapYear(year)) + day;
    // Julian count, shifted by the two days the calendars differ by at year 1.
    return 365 * y + y / 4 + daysBeforeMonth(month, julianLeap(year)) + day - 2;
}

QDate DayNumberToDate(int dayNumber)
{
    if (dayNumber >= kFirstGregorianDay)
        return QDate(1, 1, 1).addDays(dayNumber - 1);
    // Julian: 0-based days from 1 January of year 1 (Julian).
    const int m = dayNumber + 1;
    // Day -1 is 1 January of year 1 in the Julian count, so smaller numbers have no date here.
    if (m < 0)
        return QDate();
    // Four Julian years have 1461 days, the leap year last.
    const int cycles = m / 1461, rest = m % 1461;
    // The last day of a cycle has rest 1460, and 1460 / 365 would give a fifth year; the limit of
    // 3 keeps it as 31 December of the leap year.
    const int yearInCycle = std::min(rest / 365, 3);
    int dayOfYear = rest - yearInCycle * 365; // 0-based
    const int year = cycles * 4 + yearInCycle + 1;
    const bool leap = julianLeap(year);
    // Goes back from December to the month that starts on or before the day; month 1 always fits.
    int month = 12;
    while (month > 1 && dayOfYear < daysBeforeMonth(month, leap))
        --month;
    dayOfYear -= daysBeforeMonth(month, leap);
    return QDate(year, month, dayOfYear + 1);
}

QDateTime IncDateByDays(int n, const QDateTime &dateTime)
{
    if (!dateTime.date().isValid())
        return dateTime;
    QDateTime r = dateTime;
    // Going through day numbers makes 4 October 1582 plus one day 15 October.
    r.setDate(DayNumberToDate(n + DateToDayNumber(dateTime.date())));
    return r;
}

void SplitDateText(const QString &text, int &day, int &month, int &year)
{
    day = month = year = 0;
    const FormatSettings &fs = ProgramFormatSettings();
    const QStringList fields =
        fs.dateSeparator.isNull() ? QStringList() : fs.shortDateFormat.split(fs.dateSeparator);
    if (fields.size() != 3)
        return; // a format without three separated fields reads nothing, not even today's month
    int pos = 0;
    for (const QString &field : fields) {
        // Only separators are skipped: a letter stops the search, the digit run is then empty and
        // reading ends.
        while (pos < text.size() && !IsIdentChar(text[pos]))
            ++pos;
        const int start = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
            ++pos;
        if (pos == start)
            break;
        bool ok = false;
        const int value = text.mid(start, pos - start).toInt(&ok);
        // A number too large for int leaves its field at 0, but the next field is still read.
        if (!ok)
            continue;
        const QChar kind = field.trimmed().isEmpty() ? QChar() : field.trimmed()[0].toLower();
        if (kind == u'd')
            day = value;
        else if (kind == u'm')
            month = value;
        else if (kind == u'y')
            year = value;
    }
    const QDate today = Clock().now().date();
    // With day-month-year order, "5" becomes the 5th of today's month and "5.3.24" becomes 5 March
    // 2024.
    if (month == 0)
        month = today.month();
    if (year == 0)
        year = today.year();
    else if (year < 100)
        year += 2000;
}

QDate ParseDateText(const QString &text)
{
    int d = 0, m = 0, y = 0;
    SplitDateText(text, d, m, y);
    const QDate date(y, m, d);
    if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return date;
}

QString NormalizeDateText(const QString &text)
{
    try {
        return ParseDateText(text).toString(ProgramFormatSettings().shortDateFormat);
    } catch (const EConvertError &) {
        return QString();
    }
}

bool IsPartialDate(const QString &text)
{
    int d = 0, m = 0, y = 0;
    SplitDateText(text, d, m, y);
    return d == 0;
}

QDateTime IncDateTimeByMinutes(int minutes, const QDateTime &dateTime)
{
    const qint64 msPerDay = 86400000;
    // The product is formed in 64 bits, as a large minute count would overflow an int.
    qint64 ms = dateTime.time().msecsSinceStartOfDay() + qint64(minutes) * 60000;
    qint64 days = ms / msPerDay;
    ms %= msPerDay;
    // Division rounds towards zero, so a negative rest borrows a day: 00:10 less 30 minutes gives
    // -20 minutes, which becomes 23:40 the day before.
    if (ms < 0) {
        ms += msPerDay;
        --days;
    }
    QDateTime r = dateTime;
    r.setDate(dateTime.date().addDays(days));
    r.setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
    return r;
}

QDate FirstDayOfCurrentMonth()
{
    const QDate today = Clock().now().date();
    return QDate(today.year(), today.month(), 1);
}

QDate IncDateByYears(int n, const QDate &date)
{
    return date.addYears(n);
}

QString NormalizeTimeText(const QString &text)
{
    const QString invalid = QStringLiteral("00:00");
    const qsizetype colon = text.indexOf(u':');
    // No colon, or nothing before it, is not a time.
    if (colon < 1)
        return invalid;
    bool ok = false;
    int hours = text.left(colon).trimmed().toInt(&ok);
    // A part that is no number counts as 0, so "7:" gives "07:00".
    if (!ok)
        hours = 0;
    int minutes = text.mid(colon + 1).trimmed().toInt(&ok);
    if (!ok)
        minutes = 0;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return invalid;
    return StrPadL(QString::number(hours), u'0', 2) + u':' + StrPadL(QString::number(minutes), u'0', 2);
}
