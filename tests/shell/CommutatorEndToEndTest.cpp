/*
 * Checks that clicking the timer button on a check line switches the expected relay channel,
 * stores the elapsed minutes as the quantity, and leaves the line running when the relay box is
 * silent. The fixture's start fills the settings and the database, opens the port and registers
 * the form as the commutator link; each test then attaches a simulator to the port and clicks.
 * Time comes from a fixed clock moved by hand, so the minutes are exact. The settings and the link
 * outlive a test, so TearDown clears them.
 */
#include "core/CommutatorLink.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "sales/CheckEditTimer.h"
#include "sales/CheckOperations.h"
#include "shell/Main.h"
#include "shell/ShellDb.h"
#include "shell/ShellSettings.h"
#include "tests/support/CommutatorSimulator.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// The timer button of the rows editor switching the billiards' channel through the main window's SendCmd on
// a pseudo-terminal, with a relay box simulator on the other end.

namespace
{

// Without a row the result is a null QVariant, which toInt() turns into 0.
QVariant scalar(const QString &sql, const DbParams &p = {})
{
    const auto row = ShellDb::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}

// Member order matters: the scoped guards and the button take objects declared above them, and
// saved copies the shell's settings before start overwrites them.
struct EndToEnd : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    ShellSettings saved = ShellConfig();
    PtyDevice commutator;
    std::unique_ptr<TMainForm> f;
    TCheckOperations ops;
    TCheckEditTimer button{ops};
    int row = 0;

    // Both the shell's copy of the settings (the ports and the replies) and the program's (the templates
    // the button sends).
    void start(bool ske, const QString &on, const QString &off, const QString &check, const QString &check1,
               int channel)
    {
        Settings::ResetSettingValues();
        Settings::CnlStartCmd = on;
        Settings::CnlStopCmd = off;
        Settings::CnlCheckCmd = check;
        Settings::CnlCheckCmd1 = check1;
        ShellConfig() = ShellSettings();
        ShellConfig().workStationID = 1;
        ShellConfig().outPort1 = commutator.slavePath();
        ShellConfig().useCRC = "No";
        ShellConfig().commutatorType = ske ? "SKE" : "";
        ShellConfig().cnlCheckCmd = check;
        ShellConfig().cnlCheckCmd1 = check1;
        f = std::make_unique<TMainForm>();
        f->first = false;
        ASSERT_TRUE(f->InitWSParams());
        f->devices.openCommutators(ShellConfig());
        f->devices.commutators.setReplyWindowMs(150);
        // The button is built from ops alone and never receives the form, so its commands reach f
        // through this link.
        setCommutatorLink(f.get());
        ShellDb::Exec("update dict_assortment set channel=:c where id=141", {{"c", channel}});
        ShellDb::Exec("insert into jrn_work_days(id,date_start,wallet_id,employee_id) values(7,:d,1,21)",
                      {{"d", clock.now()}});
        ShellDb::Exec(
            "insert into jrn_hd_checks(id,num,work_day_id,wallet_id,table_id,open_time) values(1,'1-1',7,1,1,:t)",
            {{"t", clock.now()}});
        ShellDb::Exec(
            "insert into jrn_rc_checks(doc_id,assort_id,ord,origin_price,price,cnt) values(1,141,1,2,2,0)");
        // The insert names no id, so the newest one is read back as the line both clicks work on.
        row = scalar("select max(id) from jrn_rc_checks").toInt();
    }
    void TearDown() override
    {
        commutator.stop();
        // Unregister while the form still exists; after the reset the link would point at a
        // destroyed object.
        unregisterCommutatorLink(f.get());
        f.reset();
        ShellConfig() = saved;
        Settings::ResetSettingValues();
    }
    DbRow stored() { return *ShellDb::SelectOne("select * from jrn_rc_checks where id=:id", {{"id", row}}); }
};

} // namespace

TEST_F(EndToEnd, TextProtocolOnChannel9)
{
    start(true, "ON ?\r", "OFF ?\r", "STATE ?\r", "STATE1 ?\r", 9);
    CommutatorSimulator box(true);
    commutator.respond([&](const QByteArray &cmd) { return box(cmd); });
    ASSERT_EQ(button.btTimerClick(row), TCheckEditTimer::Outcome::Started) << boxes.lastText().toStdString();
    EXPECT_TRUE(box.isOn(8));
    // Channels count from 1 in the database and from 0 on the wire, so 9 is sent as 8. The switch
    // command is followed by a state query, here from the second check template.
    EXPECT_EQ(commutator.received(), QByteArray("ON 8\rSTATE1 8\r"));
    clock.advanceMs(20 * 60000);
    ASSERT_EQ(button.btTimerClick(row), TCheckEditTimer::Outcome::Stopped) << boxes.lastText().toStdString();
    EXPECT_FALSE(box.isOn(8));
    EXPECT_DOUBLE_EQ(stored().value("cnt").toDouble(), 20);
    // 20 minutes at a price of 2 give 40.
    EXPECT_DOUBLE_EQ(stored().value("summa").toDouble(), 40);
}

TEST_F(EndToEnd, ByteProtocol)
{
    start(false, "#(2)#(48+?)#(1)", "#(2)#(48+?)#(0)", "#(3)#(48+?)", "", 1);
    CommutatorSimulator box(false);
    commutator.respond([&](const QByteArray &cmd) { return box(cmd); });
    ASSERT_EQ(button.btTimerClick(row), TCheckEditTimer::Outcome::Started) << boxes.lastText().toStdString();
    EXPECT_TRUE(box.isOn(0));
    // Channel 1 becomes 0, so #(48+?) yields byte 48, hex 30: 02 30 01 switches on, 03 30 asks the
    // state.
    EXPECT_EQ(commutator.received(), QByteArray("\x02\x30\x01\x03\x30", 5));
    clock.advanceMs(5 * 60000);
    ASSERT_EQ(button.btTimerClick(row), TCheckEditTimer::Outcome::Stopped) << boxes.lastText().toStdString();
    EXPECT_FALSE(box.isOn(0));
    EXPECT_DOUBLE_EQ(stored().value("cnt").toDouble(), 5);
    // A relay box that no longer answers: the stop fails with 1029 and the service runs on.
    ShellDb::Exec("update jrn_rc_checks set time_stop=null where id=:id", {{"id", row}});
    // With time_stop cleared the line counts as running again, so the next click tries to stop it,
    // not start it.
    commutator.respond([](const QByteArray &) { return QByteArray(); });
    EXPECT_EQ(button.btTimerClick(row), TCheckEditTimer::Outcome::StopFailed);
    EXPECT_TRUE(stored().value("time_stop").isNull());
}
