/*
 * Checks the date and time helpers against fixed expected values: day numbers across the 1582
 * change from Julian to Gregorian dates, partly typed dates and times, and minute and year
 * arithmetic. The tests share a fixture that pins the clock and the short date format, since both
 * are program-wide state the helpers read. A month or year filled in from today therefore doesn't
 * depend on the day of the run.
 */
#include "core/DateHelpers.h"
#include "core/GeneralUtils.h"
#include "core/UiServices.h"

#include <gtest/gtest.h>

namespace
{
// Today is 17 December 2026 and the short date format day.month.year.
class DateHelpersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied before the format changes, so that TearDown can restore it even after a test sets
        // other formats itself, as PartlyTypedDates does.
        saved = ProgramFormatSettings();
        SetShortDateFormat("dd.MM.yyyy");
    }
    void TearDown() override { SetProgramFormatSettings(saved); }

    FormatSettings saved;
    FixedClock clock{QDateTime(QDate(2026, 12, 17), QTime(10, 0))};
    // Declared after clock and so destroyed before it: the scope never outlives the object it
    // points to.
    ScopedClock scope{&clock};
};
} // namespace

TEST_F(DateHelpersTest, CalendarFacts)
{
    EXPECT_EQ(QuarterOfDate(QDate(2026, 3, 31)), 1);
    EXPECT_EQ(QuarterOfDate(QDate(2026, 10, 1)), 4);
    EXPECT_EQ(MonthDayCount(2, 2000), 29);
    EXPECT_EQ(MonthDayCount(2, 1900), 28);
    EXPECT_EQ(MonthDayCount(4, 2023), 30);
    EXPECT_TRUE(DateIsLeapYear(2024));
    EXPECT_FALSE(DateIsLeapYear(2100));
    EXPECT_EQ(MonthNameRus(1), QStringLiteral("Январь"));
    EXPECT_EQ(MonthNameRus(13), QString());
    EXPECT_EQ(MonthNameUkrGenitive(4), QStringLiteral("квiтня"));
}

TEST_F(DateHelpersTest, DayNumbersAcrossTheCalendarSwitch)
{
    EXPECT_EQ(DateToDayNumber(QDate(2000, 1, 1)), 730120);
    EXPECT_EQ(DateToDayNumber(QDate(1, 1, 1)), -1); // Julian 1 January 1 is two days before the Gregorian one
    EXPECT_EQ(DateToDayNumber(QDate(1582, 10, 15)), 577736);
    EXPECT_EQ(DateToDayNumber(QDate(1582, 10, 4)), 577735); // read as a Julian date: the day before
    EXPECT_EQ(DayNumberToDate(577735), QDate(1582, 10, 4));
    EXPECT_EQ(DayNumberToDate(577736), QDate(1582, 10, 15));
    const QDate dates[] = {QDate(2024, 2, 29), QDate(2000, 3, 1),  QDate(1900, 12, 31),
                           QDate(1200, 2, 29), QDate(1582, 10, 1), QDate(4, 12, 31)};
    for (const QDate &d : dates)
        EXPECT_EQ(DayNumberToDate(DateToDayNumber(d)), d) << d.toString().toStdString();
    EXPECT_EQ(DateToDayNumber(QDate(2026, 12, 17)) - DateToDayNumber(QDate(2025, 12, 17)), 365);
    // Every day number maps to a date and back, and consecutive numbers are consecutive days (the
    // Julian 29 February of a century year that is no Gregorian leap year has no date here).
    int mismatches = 0;
    // 1 January 1 has number -1, as asserted above, so 3 January has number 1 and the loop starts
    // there.
    QDate previous = DayNumberToDate(DateToDayNumber(QDate(1, 1, 3)) - 1);
    for (int n = DateToDayNumber(QDate(1, 1, 3)); n <= DateToDayNumber(QDate(2400, 12, 31)); ++n) {
        const QDate d = DayNumberToDate(n);
        if (!d.isValid()) {
            // A number without a date is no mismatch; clearing previous lets the following number
            // pass without a neighbour to compare.
            previous = QDate();
            continue;
        }
        // QDate::addDays counts in Gregorian dates and would make 5 October out of 4 October 1582,
        // so the jump to the 15th needs its own clause.
        const bool next = !previous.isValid() || previous.addDays(1) == d ||
                          (previous == QDate(1582, 10, 4) && d == QDate(1582, 10, 15));
        if (DateToDayNumber(d) != n || !next)
            ++mismatches;
        previous = d;
    }
    EXPECT_EQ(mismatches, 0);

    const QDateTime t(QDate(2026, 3, 1), QTime(10, 15));
    EXPECT_EQ(IncDateByDays(-1, t), QDateTime(QDate(2026, 2, 28), QTime(10, 15)));
    EXPECT_EQ(IncDateByDays(-1, QDateTime(QDate(1582, 10, 15), QTime(8, 0))),
              QDateTime(QDate(1582, 10, 4), QTime(8, 0)));
    EXPECT_EQ(DateToDayNumber(QDate()), 0); // an empty date field
    EXPECT_FALSE(IncDateByDays(-1, QDateTime()).isValid());
}

TEST_F(DateHelpersTest, PartlyTypedDates)
{
    // Missing parts come from the fixed clock: "5" becomes 5 December 2026. A one-digit year 9 is
    // read as 2009, and slashes and outer spaces are accepted although the format uses dots.
    const struct {
        const char *text;
        QDate date; // invalid: not a date
    } cases[] = {
        {"5", QDate(2026, 12, 5)},
        {"5.3", QDate(2026, 3, 5)},
        {"5.3.9", QDate(2009, 3, 5)},
        {" 05/03/2009 ", QDate(2009, 3, 5)},
        {"31.2", QDate()},
        {"", QDate()},
        {"abc", QDate()},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(NormalizeDateText(text), c.date.isValid() ? c.date.toString("dd.MM.yyyy") : QString())
            << c.text;
        if (c.date.isValid())
            EXPECT_EQ(ParseDateText(text), c.date) << c.text;
        else
            EXPECT_THROW(ParseDateText(text), EConvertError) << c.text;
    }
    // A missing year doesn't make a date partial; an empty text does, and so does one the current
    // format can't split, as shown below.
    EXPECT_FALSE(IsPartialDate("5.3"));
    EXPECT_TRUE(IsPartialDate(""));

    SetShortDateFormat("M/d/yy"); // another order
    int d = 0, m = 0, y = 0;
    SplitDateText("3/5/9", d, m, y);
    EXPECT_EQ(QDate(y, m, d), QDate(2009, 3, 5));
    EXPECT_EQ(NormalizeDateText("3/5/9"), "3/5/09");

    SetShortDateFormat("yyyyMMdd"); // no separator: nothing is read
    // The variables still hold 5, 3 and 2009 from the call above, so the zeros prove that
    // SplitDateText overwrites them even when it reads nothing.
    SplitDateText("20090305", d, m, y);
    EXPECT_EQ(QList<int>({d, m, y}), QList<int>({0, 0, 0}));
    EXPECT_TRUE(IsPartialDate("20090305"));
    EXPECT_EQ(NormalizeDateText("20090305"), QString());
}

TEST_F(DateHelpersTest, MinutesYearsAndTimes)
{
    const QDateTime late(QDate(2026, 12, 31), QTime(23, 30));
    EXPECT_EQ(IncDateTimeByMinutes(90, late), QDateTime(QDate(2027, 1, 1), QTime(1, 0)));
    EXPECT_EQ(IncDateTimeByMinutes(2880, late), QDateTime(QDate(2027, 1, 2), QTime(23, 30)));
    // The largest unsigned 16-bit count: 45 days, 12 hours and 15 minutes.
    EXPECT_EQ(IncDateTimeByMinutes(65535, late), late.addSecs(65535 * 60));
    EXPECT_EQ(IncDateByYears(1, QDate(2024, 2, 29)), QDate(2025, 2, 28));
    EXPECT_EQ(IncDateByYears(-2, QDate(2026, 5, 31)), QDate(2024, 5, 31));
    EXPECT_EQ(FirstDayOfCurrentMonth(), QDate(2026, 12, 1));

    // An hour or minute out of range resets the whole time, not just that part: "12:60" gives
    // 00:00. Letters in the hour count as 0 and keep the minutes, while an empty hour loses them.
    const struct {
        const char *text;
        const char *result;
    } times[] = {{"7:5", "07:05"},  {" 23 : 59 ", "23:59"}, {"24:00", "00:00"}, {"12:60", "00:00"},
                 {"1230", "00:00"}, {":30", "00:00"},       {"x:30", "00:30"},  {"-1:30", "00:00"}};
    for (const auto &t : times)
        EXPECT_EQ(NormalizeTimeText(t.text), t.result) << t.text;
}
