// The time sheet: cards register arrivals and departures at the program's clock.
#include "tests/dictionaries/DictTestSupport.h"

#include "core/PrgSettings.h"
#include "dictionaries/WorkTimeReg.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eDbGrid.h"
#include "uikit/keyb.h"

#include <QPushButton>

namespace
{
// Serves one preset card through both entries: waitForCard and GetCardInfo. Only GetCardInfo
// counts its calls, so a test can tell a wedge read started by a key from a card asked for by the
// button.
struct CardHost : IWorkstationHost {
    QString card;
    int wedgeCalls = 0;
    QString waitForCard() override { return card; }
    QString GetCardInfo(QWidget *, int ms) override
    {
        ++wedgeCalls;
        EXPECT_EQ(ms, 1000);
        return card;
    }
};

// Each test starts at 10:00 on 10 March 2026. The clock is declared before scopedClock, which
// takes its address; members are destroyed in reverse order, so the clock outlives its user.
struct WorkTimeRegTest : DictFixture {
    FixedClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    ScopedClock scopedClock{&clock};
    TWorkTimeRegistry reg;

    // The offset counts from 10 March, not from the time last set: at(1, 1, 15) is 01:15 on 11
    // March whatever came before.
    void at(int dayOffset, int h, int m)
    {
        clock.set(QDateTime(QDate(2026, 3, 10).addDays(dayOffset), QTime(h, m)));
    }
    // The condition goes into the SQL as written. By default it counts the stays of employee 22,
    // the owner of card 1000003.
    int stays(const QString &where = "employee_id = 22")
    {
        return scalar("select count(*) from jrn_work_time_registry where " + where).toInt();
    }
};

TEST_F(WorkTimeRegTest, CardsOpenAndCloseStays)
{
    EXPECT_EQ(reg.RegisterCard("").outcome, TWorkTimeRegistry::Ignored);
    EXPECT_EQ(reg.RegisterCard("2000001").outcome, TWorkTimeRegistry::NotEmployee); // a client
    EXPECT_EQ(reg.RegisterCard("9999999").outcome, TWorkTimeRegistry::NotEmployee);
    EXPECT_EQ(stays("1=1"), 0);

    // The steps build on each other: rows and open are totals after the step, not changes. An
    // arrival adds a row with no date_stop; a departure fills it in, so rows stays and open falls
    // to 0.
    const struct {
        int day, h, m;
        TWorkTimeRegistry::Outcome outcome;
        int rows, open;
    } steps[] = {
        {0, 10, 0, TWorkTimeRegistry::Arrived, 1, 1},  {0, 10, 1, TWorkTimeRegistry::Left, 1, 0},
        {0, 10, 2, TWorkTimeRegistry::Arrived, 2, 1},  {0, 22, 0, TWorkTimeRegistry::Left, 2, 0},
        {0, 22, 30, TWorkTimeRegistry::Arrived, 3, 1}, // the evening shift
        {1, 1, 15, TWorkTimeRegistry::Left, 3, 0},     // after midnight it closes yesterday's stay
    };
    for (const auto &s : steps) {
        // Names a failing step by its time: 22:30 shows as 2230, 01:15 as 115.
        SCOPED_TRACE(s.h * 100 + s.m);
        at(s.day, s.h, s.m);
        const auto r = reg.RegisterCard("1000003");
        EXPECT_EQ(r.outcome, s.outcome);
        EXPECT_EQ(r.name.toStdString(), "Ковалев Олег");
        EXPECT_EQ(stays(), s.rows);
        EXPECT_EQ(stays("employee_id = 22 and date_stop is null"), s.open);
    }
    // Looks the stay up by its start, which proves that the departure closed the 22:30 row itself
    // and stored the next day's date.
    EXPECT_EQ(scalar("select date_stop from jrn_work_time_registry where employee_id = 22 and"
                     " date_start = '2026-03-10 22:30'")
                  .toDateTime(),
              QDateTime(QDate(2026, 3, 11), QTime(1, 15)));
}

// A stay opened before yesterday is not found: the card opens a new one and the old stays open.
TEST_F(WorkTimeRegTest, OlderStayIsNotFound)
{
    // Only 35 hours before the clock's 10:00, but two calendar days back, which is what counts
    // here.
    t.exec("insert into jrn_work_time_registry (employee_id, date_start) values (22, '2026-03-08 23:00');");
    EXPECT_EQ(reg.RegisterCard("1000003").outcome, TWorkTimeRegistry::Arrived);
    EXPECT_EQ(stays("employee_id = 22 and date_stop is null"), 2);
}

// The window: routed cards and btCard register; the first character of CardPrefix starts a wedge read and
// other keys reach the grid; notes and deletion need RightPastPeriods; a note posts with the work day.
TEST_F(WorkTimeRegTest, WindowTakesCardsFromEveryEntry)
{
    CardHost host;
    setWorkstationHost(&host);
    const QString savedPrefix = Settings::CardPrefix;
    Settings::CardPrefix = "1";
    CurrentPermissions = Rights::Bit(Rights::TimeSheet);
    {
        TWorkTimeRegFrm f;
        f.show();
        settle();
        EXPECT_TRUE(f.grTabReg->ReadOnly);
        EXPECT_FALSE(f.btDel->isVisible());
        EXPECT_TRUE(RouteCardToWindow(&f, "1000003"));
        EXPECT_EQ(boxes.lastText().toStdString(), "Приход на работу сотрудника Ковалев Олег");
        EXPECT_EQ(f.qrTabReg->RecordCount(), 1);

        at(0, 10, 5);
        host.card = "1000003";
        f.btCardClick();
        EXPECT_EQ(boxes.lastText().toStdString(), "Уход с работы сотрудника Ковалев Олег");

        at(0, 10, 6);
        f.grTabReg->setFocus();
        QTest::keyClick(f.grTabReg, Qt::Key_2);
        // The 2 does not match the prefix, so no read starts. The 1 does, and the read returns the
        // whole card; as the first stay is already closed, this opens a second row.
        EXPECT_EQ(host.wedgeCalls, 0);
        QTest::keyClick(f.grTabReg, Qt::Key_1);
        EXPECT_EQ(host.wedgeCalls, 1);
        EXPECT_EQ(f.qrTabReg->RecordCount(), 2);

        host.card = "2000001";
        f.btCardClick();
        EXPECT_EQ(boxes.lastText().toStdString(), "Вы не являетесь сотрудником клуба");
        f.close();
    }
    CurrentPermissions = Rights::Bit(Rights::PastPeriods);
    // Gives the note posted below a work day to be stored with.
    CurrentSession().WorkDayID = 1;
    {
        TWorkTimeRegFrm f;
        f.show();
        settle();
        EXPECT_FALSE(f.grTabReg->ReadOnly);
        EXPECT_TRUE(f.btDel->isVisible());
        f.qrTabReg->First();
        f.qrTabReg->Edit();
        f.qrTabReg->FieldByName("NOTES")->setValue("опоздал");
        f.qrTabReg->Post();
        EXPECT_EQ(stays("notes = 'опоздал' and work_day_id = 1"), 1);

        // the notes cell through the on-screen keyboard
        f.grTabReg->SetSelectedIndex(3);
        QTest::keyClick(f.grTabReg, Qt::Key_Space);
        ASSERT_TRUE(f.grTabReg->Column(3)->eEditor->isVisible());
        // Set up before editNotes, which does not return until the modal keyboard is closed.
        WhenModal([](QWidget *m) {
            auto *kb = qobject_cast<TKeyboard_fm *>(m);
            ASSERT_NE(kb, nullptr);
            kb->edText->setText("пробки");
            kb->btOkClick();
        });
        f.editNotes();
        EXPECT_EQ(stays("notes = 'пробки'"), 1);
    }
    CurrentSession().WorkDayID = 0;
    Settings::CardPrefix = savedPrefix;
    // The host is a local of this test, so the global pointer to it is cleared before it goes.
    setWorkstationHost(nullptr);
}
} // namespace
