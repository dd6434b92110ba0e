/*
 * Runs the billiards timer through its button and through the main form's minute tick, with both
 * reading one fixed clock that the tests move by hand. The fixture prepares a work day and a check
 * in a demo database; a test adds rows, starts them, moves the clock, then calls the tick or
 * clicks the button again. Results are read back from jrn_rc_checks, because the form and the
 * button meet only through the stored rows and the shared settings.
 */
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/WorkDay.h"
#include "sales/CheckEditTimer.h"
#include "sales/CheckOperations.h"
#include "shell/Main.h"
#include "shell/ShellDb.h"
#include "shell/ShellSettings.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// The timer button and the minute clock on one clock, the program's: across midnight, across a new work
// day and across the evening price type of the demo billiards (item 141: 2.00 a minute, 3.00 from 19:00).

namespace
{

// First column of the row found, or an invalid QVariant when there is none, which toInt() turns
// into 0.
QVariant clockValue(const QString &sql, const DbParams &p = {})
{
    const auto row = ShellDb::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}

// The clock starts at 18:30, half an hour before the evening price. Members are built in order and
// destroyed in reverse, so the scoped replacements come after the objects they point to, and the
// button after the operations it works on.
struct ServiceClock : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    const QDate day{2026, 12, 16};
    FixedClock clock{QDateTime(day, QTime(18, 30))};
    ScopedClock scopedClock{&clock};
    // Copied before SetUp overwrites the shared configuration, so TearDown can put it back.
    ShellSettings saved = ShellConfig();
    std::unique_ptr<TMainForm> f;
    TCheckOperations ops;
    TCheckEditTimer button{ops};
    int check = 0;

    void SetUp() override
    {
        Settings::ResetSettingValues();
        ShellConfig() = ShellSettings();
        ShellConfig().workStationID = 1;
        // Made only now, so the form starts with the reset settings and workstation 1.
        f = std::make_unique<TMainForm>();
        f->first = false;
        ASSERT_TRUE(f->InitWSParams());
        ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values(:d,1,21)",
                      {{"d", QDateTime(day, QTime(8, 0))}});
        f->WorkDayID = clockValue("select max(id) from jrn_work_days").toInt();
        // Opened in the morning of the test's day: the demo's afternoon discount never applies, whatever
        // the hour the test runs at.
        ShellDb::Exec("insert into jrn_hd_checks(num,work_day_id,wallet_id,table_id,employee_id,open_time) "
                      "values('1-5',:d,1,1,21,:t)",
                      {{"d", f->WorkDayID}, {"t", QDateTime(day, QTime(9, 0))}});
        check = clockValue("select max(id) from jrn_hd_checks").toInt();
    }
    void TearDown() override
    {
        // The form goes first, while the test's settings and database are still in place.
        f.reset();
        ShellConfig() = saved;
        Settings::ResetSettingValues();
    }
    // A billiards row sold for cnt minutes, not started.
    int addRow(double cnt)
    {
        // The price of 2 is the one before 19:00. A cnt above 0 is the planned length, and 0
        // leaves the row running until it is stopped by hand.
        ShellDb::Exec("insert into jrn_rc_checks(doc_id,assort_id,ord,type_price_id,origin_price,price,cnt) "
                      "values(:doc,141,1,3,2,2,:cnt)",
                      {{"doc", check}, {"cnt", cnt}});
        return clockValue("select max(id) from jrn_rc_checks").toInt();
    }
    DbRow row(int id)
    {
        // The id must belong to a stored row, since the result is dereferenced directly.
        return *ShellDb::SelectOne("select * from jrn_rc_checks where id=:id", {{"id", id}});
    }
    // Moving the clock runs nothing by itself: the tests call tmTimeTimer() for the tick.
    void at(const QDateTime &t) { clock.set(t); }
};

} // namespace

TEST_F(ServiceClock, AcrossMidnight)
{
    ShellConfig().poolLightInterval = 1;
    at(QDateTime(day, QTime(23, 40)));
    const int planned = addRow(40);
    const int played = addRow(0);
    boxes.answer(QMessageBox::Yes);
    ASSERT_EQ(button.btTimerClick(planned), TCheckEditTimer::Outcome::Started);
    ASSERT_EQ(button.btTimerClick(played), TCheckEditTimer::Outcome::Started);
    // 23:40 plus 40 minutes is 00:20, so the planned stop has to carry the next day's date.
    EXPECT_EQ(row(planned).value("time_stop_plan").toDateTime(), QDateTime(day.addDays(1), QTime(0, 20)));

    // One second short of the plan the tick leaves the row running; at 00:20 exactly it stops it.
    at(QDateTime(day.addDays(1), QTime(0, 19, 59)));
    f->tmTimeTimer();
    EXPECT_TRUE(row(planned).value("time_stop").isNull());
    at(QDateTime(day.addDays(1), QTime(0, 20)));
    f->tmTimeTimer();
    EXPECT_EQ(row(planned).value("time_stop").toDateTime(), QDateTime(day.addDays(1), QTime(0, 20)));

    at(QDateTime(day.addDays(1), QTime(0, 25)));
    ASSERT_EQ(button.btTimerClick(played), TCheckEditTimer::Outcome::Stopped);
    // From 23:40 to 00:25 is 45 minutes, and 45 x 2.00 = 90.
    EXPECT_DOUBLE_EQ(row(played).value("cnt").toDouble(), 45);
    EXPECT_DOUBLE_EQ(row(played).value("summa").toDouble(), 90);
}

TEST_F(ServiceClock, AcrossANewWorkDayWithTheChecksMoved)
{
    ShellConfig().poolLightInterval = 1;
    at(QDateTime(day, QTime(22, 0)));
    const int planned = addRow(60);
    const int played = addRow(0);
    boxes.answer(QMessageBox::Yes);
    ASSERT_EQ(button.btTimerClick(planned), TCheckEditTimer::Outcome::Started);
    ASSERT_EQ(button.btTimerClick(played), TCheckEditTimer::Outcome::Started);

    // Opens the next work day while both rows are running. The form is then given the new day's
    // id, and the check must have moved to that day too before the timers are tried.
    const WorkDay::Day next = WorkDay::Open(1, 21, f->WorkDayID, true);
    f->WorkDayID = next.id;
    ASSERT_EQ(clockValue("select work_day_id from jrn_hd_checks where id=:c", {{"c", check}}).toInt(),
              next.id);

    at(QDateTime(day, QTime(23, 0)));
    f->tmTimeTimer();
    EXPECT_EQ(row(planned).value("time_stop").toDateTime(), QDateTime(day, QTime(23, 0)));
    at(QDateTime(day, QTime(23, 30)));
    ASSERT_EQ(button.btTimerClick(played), TCheckEditTimer::Outcome::Stopped);
    // 22:00 to 23:30 is 90 minutes: the change of work day neither restarts nor cuts the count.
    EXPECT_DOUBLE_EQ(row(played).value("cnt").toDouble(), 90);
}

// waitForPriceChange keeps its default here, so the tick at 19:00 must not split the row. 18:30 to
// 19:45 gives 75 minutes, all at 2.00, which makes 150 on a single row.
TEST_F(ServiceClock, WithoutRepricingAllMinutesAtTheRowsPrice)
{
    const int played = addRow(0);
    ASSERT_EQ(button.btTimerClick(played), TCheckEditTimer::Outcome::Started);
    at(QDateTime(day, QTime(19, 0)));
    f->tmTimeTimer();
    at(QDateTime(day, QTime(19, 45)));
    ASSERT_EQ(button.btTimerClick(played), TCheckEditTimer::Outcome::Stopped);
    EXPECT_DOUBLE_EQ(row(played).value("cnt").toDouble(), 75);
    EXPECT_DOUBLE_EQ(row(played).value("summa").toDouble(), 150);
    EXPECT_EQ(clockValue("select count(*) from jrn_rc_checks where doc_id=:c", {{"c", check}}).toInt(), 1);
}

TEST_F(ServiceClock, RepricingAtSevenSplitsTheMinutesOnce)
{
    ShellConfig().waitForPriceChange = "Yes";
    const int first = addRow(10);
    boxes.answer(QMessageBox::Yes); // planned stop 18:40, passed by seven; no automatic switching off
    ASSERT_EQ(button.btTimerClick(first), TCheckEditTimer::Outcome::Started);
    at(QDateTime(day, QTime(18, 59)));
    f->tmTimeTimer();
    EXPECT_EQ(clockValue("select count(*) from jrn_rc_checks where doc_id=:c", {{"c", check}}).toInt(), 1);
    at(QDateTime(day, QTime(19, 0)));
    f->tmTimeTimer();
    // The tick at 19:00 closes the first row at the price change. Its cnt becomes the 30 minutes
    // played since 18:30, not the 10 planned, and 30 x 2.00 = 60.
    EXPECT_EQ(row(first).value("time_stop").toDateTime(), QDateTime(day, QTime(19, 0)));
    EXPECT_DOUBLE_EQ(row(first).value("cnt").toDouble(), 30);
    EXPECT_DOUBLE_EQ(row(first).value("summa").toDouble(), 60);
    const int next = clockValue("select max(id) from jrn_rc_checks where doc_id=:c", {{"c", check}}).toInt();
    ASSERT_NE(next, first);
    EXPECT_EQ(row(next).value("time_start").toDateTime(), QDateTime(day, QTime(19, 0)));
    EXPECT_DOUBLE_EQ(row(next).value("price").toDouble(), 3);

    at(QDateTime(day, QTime(19, 1)));
    f->tmTimeTimer(); // the continuation is at the hour's price already
    at(QDateTime(day, QTime(19, 45)));
    ASSERT_EQ(button.btTimerClick(next), TCheckEditTimer::Outcome::Stopped);
    // 19:00 to 19:45 is 45 minutes at 3.00, so 135. With the first row's 30 that makes 75, so no
    // minute is lost or charged twice at the split.
    EXPECT_DOUBLE_EQ(row(next).value("cnt").toDouble(), 45);
    EXPECT_DOUBLE_EQ(row(next).value("summa").toDouble(), 135);
    EXPECT_EQ(clockValue("select count(*) from jrn_rc_checks where doc_id=:c", {{"c", check}}).toInt(), 2);
    EXPECT_DOUBLE_EQ(
        clockValue("select sum(cnt) from jrn_rc_checks where doc_id=:c", {{"c", check}}).toDouble(), 75);
}
