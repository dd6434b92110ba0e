#include "sales/CheckEditTimer.h"
#include "core/CommutatorLink.h"
#include "core/Messages.h"
#include "tests/sales/SalesDemo.h"

#include <deque>

// The timer button of the rows editor on the demo billiards (item 141, channel 1, 2.00 a minute).

namespace
{

// Records each command as text and answers from the front of the queue. With the queue empty it
// answers 1, which a start accepts both for its command and for the state query, so only stops and
// failures need a script.
struct FakeCommutator : ICommutatorLink {
    QStringList sent; // "template channel"
    std::deque<int> replies;
    int SendCmd(const QString &tmpl, int channel) override
    {
        sent << tmpl + QLatin1Char(' ') + QString::number(channel);
        if (replies.empty())
            return 1;
        const int r = replies.front();
        replies.pop_front();
        return r;
    }
};

// Sets up an open check with one billiards row that has not been started, the button under test
// and the fake link. The fixture keeps the row's id, so helpers reread the database instead of
// trusting the button's own state.
struct Timer : Demo {
    FakeCommutator commutator;
    TCheckEditTimer button{ops};
    int row = 0;
    int refreshed = 0;

    void SetUp() override
    {
        Demo::SetUp();
        // The link is registered by address and the object belongs to this fixture, so TearDown
        // has to unregister it before the fixture is destroyed.
        setCommutatorLink(&commutator);
        Settings::CnlStartCmd = QStringLiteral("ON");
        Settings::CnlStopCmd = QStringLiteral("OFF");
        Settings::CnlCheckCmd = QStringLiteral("ST");
        button.refreshCheckEditForm = [this] { ++refreshed; };
        openCheck();
        add(141, 0);
        // The row just added has the highest id, which is how its key is found.
        row = scalar(QStringLiteral("select max(id) from jrn_rc_checks")).toInt();
        // The button starts it, not the insertion.
        Db::Exec(QStringLiteral("update jrn_rc_checks set time_start=null where id=:id"), {{"id", row}});
    }
    void TearDown() override
    {
        unregisterCommutatorLink(&commutator);
        Demo::TearDown();
    }
    // Dereferences the result unchecked, so the row must still exist.
    DbRow stored()
    {
        return *Db::SelectOne(QStringLiteral("select * from jrn_rc_checks where id=:id"), {{"id", row}});
    }
    bool running()
    {
        const DbRow r = stored();
        return !r.value("time_start").isNull() && r.value("time_stop").isNull();
    }
    TCheckEditTimer::Outcome click() { return button.btTimerClick(row); }
};

} // namespace

TEST_F(Timer, StartAndStopSwitchTheChannelAndBillTheMinutes)
{
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Started);
    EXPECT_TRUE(button.down);
    EXPECT_EQ(button.tag, 0);
    EXPECT_EQ(stored().value("time_start").toDateTime(), clock.now());
    EXPECT_EQ(commutator.sent, QStringList({"ON 0", "ST 0"})); // channel 1 is 0 on the wire
    clock.advanceMs(65 * 60000 + 30000);                       // 65.5 minutes: 66 billed
    // The stop command is accepted, then the state query answers 0, meaning the channel is off.
    // The default 1 would count as still on and fail the stop.
    commutator.replies = {1, 0};
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Stopped);
    EXPECT_FALSE(button.down);
    EXPECT_EQ(commutator.sent.mid(2), QStringList({"OFF 0", "ST 0"}));
    EXPECT_DOUBLE_EQ(stored().value("cnt").toDouble(), 66);
    // 66 billed minutes at 2.00 make 132.
    EXPECT_DOUBLE_EQ(stored().value("summa").toDouble(), 132);
    EXPECT_EQ(stored().value("time_stop").toDateTime(), clock.now());
    EXPECT_EQ(refreshed, 2);
    // A finished service is not started again and sends nothing.
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Finished);
    // Two commands from the start and two from the stop; the third click added none.
    EXPECT_EQ(commutator.sent.size(), 4);
}

// Channel 0 or an empty start command starts the time without sending anything, not even a state
// query. Channels up to 8 are queried with CnlCheckCmd, channel 9 with CnlCheckCmd1, falling back
// to CnlCheckCmd when that is empty.
TEST_F(Timer, WhichStateQueryAndWhetherAnyCommandIsSent)
{
    struct Case {
        int channel;
        QString startCmd, checkCmd1;
        QStringList sent;
    } cases[] = {
        {0, "ON", "", {}},
        {1, "", "", {}},
        {8, "ON", "ST1", {"ON 7", "ST 7"}},
        {9, "ON", "ST1", {"ON 8", "ST1 8"}},
        {9, "ON", "", {"ON 8", "ST 8"}},
    };
    for (const Case &c : cases) {
        Db::Exec(QStringLiteral("update dict_assortment set channel=:c where id=141"), {{"c", c.channel}});
        // Clearing the start time lets the next pass start again. The button is still down from
        // the pass before, so it is the stored row that decides between start and stop.
        Db::Exec(QStringLiteral("update jrn_rc_checks set time_start=null where id=:id"), {{"id", row}});
        Settings::CnlStartCmd = c.startCmd;
        Settings::CnlCheckCmd1 = c.checkCmd1;
        commutator.sent.clear();
        EXPECT_EQ(click(), TCheckEditTimer::Outcome::Started) << c.channel;
        EXPECT_EQ(commutator.sent, c.sent) << c.channel;
        EXPECT_TRUE(running());
    }
}

TEST_F(Timer, FailuresLeaveTheRowAsItWas)
{
    // The start command fails: no message of the button's own.
    commutator.replies = {-1};
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::StartFailed);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(button.down);
    // The channel did not come on.
    commutator.replies = {1, 0};
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::StartFailed);
    EXPECT_EQ(lastText(), GetMessageText(1027));
    EXPECT_TRUE(stored().value("time_start").isNull());

    ASSERT_EQ(click(), TCheckEditTimer::Outcome::Started);
    // A stop inside the least running time leaves it running and sends nothing.
    Settings::PoolLightInterval = 60000;
    // One millisecond short of the 60000 limit; the extra millisecond below reaches it exactly,
    // and from then on a stop is attempted.
    clock.advanceMs(59999);
    commutator.sent.clear();
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::TooEarly);
    EXPECT_TRUE(commutator.sent.isEmpty());
    EXPECT_TRUE(button.down);
    clock.advanceMs(1);
    boxes.clear();
    const struct {
        std::deque<int> replies;
        // In turn: the stop command itself fails, without a message; the channel still reports on;
        // the state query fails. The last two show message 1029.
        bool message;
    } stops[] = {{{-1}, false}, {{1, 1}, true}, {{1, -1}, true}};
    for (const auto &s : stops) {
        boxes.clear();
        commutator.replies = s.replies;
        EXPECT_EQ(click(), TCheckEditTimer::Outcome::StopFailed);
        EXPECT_EQ(lastText(), s.message ? GetMessageText(1029) : QString());
        EXPECT_TRUE(running());
        EXPECT_TRUE(button.down);
    }
    // The stop cannot be written (a trigger refuses): 1029, still running, the guard released.
    db.exec(QStringLiteral("create exception e_no_stop 'no stop';\nset term ^ ;\n"
                           "create trigger t_no_stop for jrn_rc_checks before update as begin "
                           "if (new.time_stop is not null) then exception e_no_stop; end^\nset term ; ^\n"));
    // The channel goes off as it should, so the database write is the only step left to fail.
    commutator.replies = {1, 0};
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::StopFailed);
    EXPECT_EQ(lastText(), GetMessageText(1029));
    EXPECT_TRUE(running());
    EXPECT_EQ(button.tag, 0);
}

TEST_F(Timer, ReentranceRentalsAndOtherRows)
{
    // A nonzero tag marks a click already in progress, so a second one returns Busy before any
    // command goes out.
    button.tag = 1;
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Busy);
    EXPECT_TRUE(commutator.sent.isEmpty());
    button.tag = 0;
    // A rental records its times only: no command, quantity and sum stay.
    Db::Exec(QStringLiteral("update dict_groups set attributes=512 where id=6"));
    Db::Exec(QStringLiteral("update jrn_rc_checks set cnt=3, summa=6 where id=:id"), {{"id", row}});
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Started);
    clock.advanceMs(45 * 60000);
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Stopped);
    EXPECT_TRUE(commutator.sent.isEmpty());
    EXPECT_DOUBLE_EQ(stored().value("cnt").toDouble(), 3);
    EXPECT_DOUBLE_EQ(stored().value("summa").toDouble(), 6);
    // The stop time is still written, although 45 minutes passed without changing the quantity of
    // 3.
    EXPECT_FALSE(stored().value("time_stop").isNull());
    // A row of neither kind is left alone.
    Db::Exec(QStringLiteral("update dict_groups set attributes=0 where id=6"));
    Db::Exec(QStringLiteral("update jrn_rc_checks set time_start=null, time_stop=null where id=:id"),
             {{"id", row}});
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Nothing);
    EXPECT_TRUE(stored().value("time_start").isNull());
}

TEST_F(Timer, PlannedStopIsAskedAboveOneMinuteAndTakesTheWholeCount)
{
    Db::Exec(QStringLiteral("update jrn_rc_checks set cnt=1 where id=:id"), {{"id", row}});
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Started);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(stored().value("time_stop_plan").isNull());

    // The clock does not move between these starts, so this is also the start time of the next
    // one.
    const QDateTime start = clock.now();
    Db::Exec(QStringLiteral("update jrn_rc_checks set time_start=null, cnt=65536 where id=:id"),
             {{"id", row}});
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Started);
    EXPECT_EQ(lastText(), GetMessageText(1028).replace("%d", "65536"));
    // The plan is the start plus the full count: 65536 minutes, or 3932160 seconds. A count cut to
    // 16 bits would give 0.
    EXPECT_EQ(stored().value("time_stop_plan").toDateTime(), start.addSecs(65536 * 60));

    Db::Exec(
        QStringLiteral("update jrn_rc_checks set time_start=null, time_stop_plan=null, cnt=40 where id=:id"),
        {{"id", row}});
    boxes.answer(QMessageBox::No);
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Started);
    // Answering No only drops the planned stop; the service starts all the same.
    EXPECT_TRUE(stored().value("time_stop_plan").isNull());
}

TEST_F(Timer, StopDeductsExtensionsAndKeepsAnAdvanceSale)
{
    // Without a stop command no state query follows either; the fake's default 1 would otherwise
    // read as still on and fail the stop.
    Settings::CnlStopCmd.clear(); // stops without switching
    ASSERT_EQ(click(), TCheckEditTimer::Outcome::Started);
    // A 90-minute stay extension on the same check (a group with bit 13, one unit of 90 minutes).
    Db::Exec(QStringLiteral("update dict_groups set attributes=8192 where id=5"));
    Db::Exec(QStringLiteral("update dict_assortment set time_interval=90 where id=131"));
    add(131, 1);
    clock.advanceMs(100 * 60000);
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Stopped);
    // 100 minutes played less one extension of 90 leaves 10.
    EXPECT_DOUBLE_EQ(stored().value("cnt").toDouble(), 10);

    // Two hours sold in advance of an item with a portion size: the quantity stays.
    Db::Exec(QStringLiteral("update jrn_rc_checks set time_start=null, time_stop=null, cnt=120, summa=240 "
                            "where id=:id"),
             {{"id", row}});
    // With the extension gone, nothing is deducted from the second run.
    Db::Exec(QStringLiteral("delete from jrn_rc_checks where assort_id=131"));
    ASSERT_EQ(click(), TCheckEditTimer::Outcome::Started);
    clock.advanceMs(45 * 60000);
    EXPECT_EQ(click(), TCheckEditTimer::Outcome::Stopped);
    // 45 minutes played against 120 sold: the row keeps 120 and its sum of 240.
    EXPECT_DOUBLE_EQ(stored().value("cnt").toDouble(), 120);
    EXPECT_DOUBLE_EQ(stored().value("summa").toDouble(), 240);
}
