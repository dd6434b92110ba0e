#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "shell/Main.h"
#include "shell/ShellDb.h"
#include "shell/ShellSettings.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// Timed services of the demo venue: the billiard minute (item 141, commutator channel 1, price type 3: 2,
// the evening price type 4 from 19:00: 3).

namespace
{

QVariant timerValue(const QString &sql)
{
    const auto row = ShellDb::SelectOne(sql);
    return row ? row->first() : QVariant();
}

struct TimedServices : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate::currentDate(), QTime(20, 0))};
    ScopedClock scopedClock{&clock};
    ShellSettings saved = ShellConfig();
    PtyDevice commutator;
    std::unique_ptr<TMainForm> f;
    int check = 0;

    void SetUp() override
    {
        ShellConfig() = ShellSettings();
        ShellConfig().workStationID = 1;
        ShellConfig().outPort1 = commutator.slavePath();
        ShellConfig().useCRC = "No";
        ShellConfig().cnlStopCmd = "#(2)#(48+?)#(0)";
        f = std::make_unique<TMainForm>();
        f->first = false;
        ASSERT_TRUE(f->InitWSParams());
        f->devices.openCommutators(ShellConfig());
        f->devices.commutators.setReplyWindowMs(200);
        ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values('now',1,21)");
        f->WorkDayID = timerValue("select max(id) from jrn_work_days").toInt();
        ShellDb::Exec("insert into jrn_hd_checks(num,work_day_id,wallet_id,table_id,discount,open_time) "
                      "values('1-5',:d,1,1,10,:open)",
                      {{"d", f->WorkDayID}, {"open", QDateTime(QDate::currentDate(), QTime(18, 0))}});
        check = timerValue("select max(id) from jrn_hd_checks").toInt();
    }
    void TearDown() override
    {
        f.reset();
        ShellConfig() = saved;
    }
    // A running service row begun at start whose planned end has passed.
    // price: the list price, unless discounted (the price after the check's discount) is given.
    int addService(int assort, const QTime &start, int typePrice = 3, double price = 2,
                   double discounted = -1)
    {
        ShellDb::Exec("insert into jrn_rc_checks(doc_id,assort_id,ord,type_price_id,origin_price,price,cnt,"
                      "time_start,time_stop_plan) values(:doc,:a,1,:tp,:p,:dp,0,:start,'today')",
                      {{"doc", check},
                       {"a", assort},
                       {"tp", typePrice},
                       {"p", price},
                       {"dp", discounted < 0 ? price : discounted},
                       {"start", QDateTime(QDate::currentDate(), start)}});
        return timerValue("select max(id) from jrn_rc_checks").toInt();
    }
    bool stopped(int row)
    {
        return !timerValue("select time_stop from jrn_rc_checks where id=" + QString::number(row)).isNull();
    }
};

} // namespace

TEST_F(TimedServices, DueServicesAreSwitchedOffAndStopped)
{
    ShellConfig().poolLightInterval = 1;
    const int billiard = addService(141, QTime(19, 0));
    const int noChannel = addService(101, QTime(19, 0));
    commutator.respond([](const QByteArray &) { return QByteArray("\x02\x01", 2); });
    f->tmTimeTimer();
    EXPECT_EQ(f->lbTime->text(), "20:00");
    EXPECT_EQ(commutator.received(), QByteArray("\x02\x30\x00", 3)); // channel 1 is 0 on the wire, once
    EXPECT_TRUE(stopped(billiard));
    EXPECT_TRUE(stopped(noChannel));
}

TEST_F(TimedServices, ServiceOfASilentCommutatorStaysDue)
{
    ShellConfig().poolLightInterval = 1;
    const int billiard = addService(141, QTime(19, 0));
    f->tmTimeTimer();
    EXPECT_FALSE(stopped(billiard));
}

TEST_F(TimedServices, WithoutTheSettingNothingIsSwitchedOff)
{
    const int billiard = addService(141, QTime(19, 0));
    f->tmTimeTimer();
    EXPECT_FALSE(stopped(billiard));
    EXPECT_TRUE(commutator.readFor(50).isEmpty());
}

TEST_F(TimedServices, RepricingClosesTheRowAndContinuesAtTheEveningPrice)
{
    ShellConfig().waitForPriceChange = "Yes";
    const int billiard = addService(141, QTime(19, 30));
    f->tmTimeTimer();
    ASSERT_TRUE(stopped(billiard));
    const auto old =
        ShellDb::SelectOne("select cnt,summa from jrn_rc_checks where id=" + QString::number(billiard));
    EXPECT_DOUBLE_EQ(old->value("cnt").toDouble(), 30);
    EXPECT_DOUBLE_EQ(old->value("summa").toDouble(), 54); // the new quantity at the old price, 10 % off
    const auto next =
        ShellDb::SelectOne("select type_price_id,origin_price,price,ord,cnt,time_stop from jrn_rc_checks "
                           "where id>" +
                           QString::number(billiard));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value("type_price_id").toInt(), 4);
    EXPECT_DOUBLE_EQ(next->value("origin_price").toDouble(), 3);
    EXPECT_DOUBLE_EQ(next->value("price").toDouble(), 2.7); // the check's 10 % discount
    EXPECT_DOUBLE_EQ(next->value("ord").toDouble(), 1.001);
    EXPECT_TRUE(next->value("time_stop").isNull());

    // The continuation already has the price of the hour: the next minute leaves it alone.
    f->tmTimeTimer();
    EXPECT_EQ(timerValue("select count(*) from jrn_rc_checks where doc_id=" + QString::number(check)).toInt(),
              2);
}

TEST_F(TimedServices, RepricingFollowsTheWeekdayBitsOfThePriceRule)
{
    ShellConfig().waitForPriceChange = "Yes";
    const int todayBit = 1 << (clock.now().date().dayOfWeek() - 1);
    // The evening rule on every day but today: the row goes on at its price.
    ShellDb::Exec("update dict_time_discounts set days_of_week=:d where id=2", {{"d", 127 & ~todayBit}});
    const int billiard = addService(141, QTime(19, 30));
    f->tmTimeTimer();
    EXPECT_FALSE(stopped(billiard));
    EXPECT_EQ(timerValue("select count(*) from jrn_rc_checks where doc_id=" + QString::number(check)).toInt(),
              1);
    // Today only: the evening price applies.
    ShellDb::Exec("update dict_time_discounts set days_of_week=:d where id=2", {{"d", todayBit}});
    f->tmTimeTimer();
    EXPECT_TRUE(stopped(billiard));
    const auto next =
        ShellDb::SelectOne("select type_price_id from jrn_rc_checks where id>" + QString::number(billiard));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value("type_price_id").toInt(), 4);
}

TEST_F(TimedServices, RepricingTreatsAMissingDiscountAsNone)
{
    ShellConfig().waitForPriceChange = "Yes";
    db.exec("alter trigger jrn_hd_checks_biu inactive;");
    ShellDb::Exec("update jrn_hd_checks set discount=null where id=" + QString::number(check));
    const int billiard = addService(141, QTime(19, 30));
    f->tmTimeTimer();
    const auto next =
        ShellDb::SelectOne("select price from jrn_rc_checks where id>" + QString::number(billiard));
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->value("price").toDouble(), 3);
}

TEST_F(TimedServices, RepricingCommitsItsOwnRowsAndNoWindowsPendingEdit)
{
    ShellConfig().waitForPriceChange = "Yes";
    const int billiard = addService(141, QTime(19, 30));
    // A dictionary window has posted a change it has not committed yet.
    TeFibDataSet window;
    window.setSelectSQL("select id, name from dict_halls order by id");
    window.AutoUpdateOptions.KeyFields = "ID";
    window.AutoUpdateOptions.UpdateTableName = "DICT_HALLS";
    window.Open();
    const QString name = window.FieldByName("NAME")->value().toString();
    window.Edit();
    window.FieldByName("NAME")->setValue(name + " (правка)");
    window.Post();

    f->tmTimeTimer();

    auto other = db.connect();
    TeFIBQuery look;
    look.setDatabase(other.get());
    look.AutoCommit = true;
    look.setSQL("select (select count(*) from jrn_rc_checks where id > " + QString::number(billiard) +
                "), (select name from dict_halls where id = " + window.FieldByName("ID")->value().toString() +
                ") from rdb$database");
    look.ExecQuery();
    EXPECT_EQ(look.Fields(0)->value().toInt(), 1);       // the continuation row is committed
    EXPECT_EQ(look.Fields(1)->value().toString(), name); // the window's edit is not
    window.effectiveTransaction()->Rollback();
    look.ExecQuery();
    EXPECT_EQ(look.Fields(0)->value().toInt(), 1); // and its rollback takes nothing of the clock's work
}

// The minute clock's new sums are repriced with the check: a line's discount is the rule's percentage of its
// new sum, whether the rule is the client's card or a discount the check's new sum has reached.
TEST_F(TimedServices, RepricedLinesCarryTheChecksDiscount)
{
    ShellConfig().waitForPriceChange = "Yes";
    struct Case {
        const char *rule;
        double headerDiscount; // the card's, as binding it set it
        double otherLine;      // the list price of another line of the check (0: none)
        double expected;       // the discount in percent after the tick
    };
    for (const Case &c : {Case{"card 5 %", 5, 0, 5}, Case{"sum of 2,000 reached: 5 %", 0, 1900, 5}}) {
        SCOPED_TRACE(c.rule);
        ShellDb::Exec("delete from jrn_rc_checks where doc_id=:d", {{"d", check}});
        ShellDb::Exec("update jrn_hd_checks set discount=:disc where id=:d",
                      {{"disc", c.headerDiscount}, {"d", check}});
        if (c.otherLine > 0)
            ShellDb::Exec("insert into jrn_rc_checks(doc_id,assort_id,ord,origin_price,price,cnt,summa) "
                          "values(:d,101,0,:p,:p,1,:p)",
                          {{"d", check}, {"p", c.otherLine}});
        // Two hours of billiards at 2 a minute, priced as the check stood when they began.
        const int billiard = addService(141, QTime(18, 0), 3, 2, 2 * (1 - c.headerDiscount / 100));
        f->tmTimeTimer();
        ASSERT_TRUE(stopped(billiard));
        const auto old = ShellDb::SelectOne("select cnt,summa,discount from jrn_rc_checks where id=:id",
                                            {{"id", billiard}});
        EXPECT_DOUBLE_EQ(old->value("cnt").toDouble(), 120);
        EXPECT_DOUBLE_EQ(old->value("discount").toDouble(), c.expected);
        EXPECT_DOUBLE_EQ(old->value("summa").toDouble(), 240 * (1 - c.expected / 100));
        const auto next = ShellDb::SelectOne("select price,discount from jrn_rc_checks where id>:id and "
                                             "assort_id=141",
                                             {{"id", billiard}});
        ASSERT_TRUE(next);
        EXPECT_DOUBLE_EQ(next->value("discount").toDouble(), c.expected);
        EXPECT_DOUBLE_EQ(next->value("price").toDouble(), 3 * (1 - c.expected / 100));
        const auto hd = ShellDb::SelectOne(
            "select discount,sum_origin,sum_discount from jrn_hd_checks where id=:d", {{"d", check}});
        EXPECT_DOUBLE_EQ(hd->value("discount").toDouble(), c.expected);
        EXPECT_NEAR(hd->value("sum_discount").toDouble(),
                    hd->value("sum_origin").toDouble() * c.expected / 100, 0.005);
    }
}
