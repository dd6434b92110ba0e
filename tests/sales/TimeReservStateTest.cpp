/*
 * Checks the reservation rules directly, with no window: reading the time fields, stepping them by
 * arrows, the date on which a check may be created, and saving, listing, cancelling and billing a
 * reservation. The first two tests need no database. The others run on a fixture that gives each
 * test its own temporary database, a session in an open work day, a clock fixed at noon and
 * recorded message boxes. Entries go in through Save and are mostly read back through DayList, so
 * both the result code and the stored rows are compared.
 */
#include "sales/TimeReservState.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// Reservations of the demo venue's table 4 (main hall); Ковалев Олег (22) saves them in work day 7.

using namespace TimeReserv;

TEST(TimeReservFields, TimeFieldsAndArrows)
{
    EXPECT_EQ(FieldTime("19", "30"), QTime(19, 30));
    // Midnight has to come back as a real time, distinct from the refusal that the loop below
    // tests as false.
    EXPECT_EQ(FieldTime("00", "00"), QTime(0, 0));
    for (const auto &[h, m] : {std::pair{"25", "00"}, {"12", "75"}, {"", "00"}, {"1x", "00"}, {"12", " "}})
        EXPECT_FALSE(FieldTime(h, m)) << h << ":" << m;

    // Hours step by one and stop at 00 and 23. Minutes step by ten, and a step that would leave
    // the hour changes nothing: 55 up would be 65 and stays 55, 05 down would be -5 and stays 05.
    // An empty field counts as zero, so hours up gives 01, while text that is no number is left as
    // it is.
    struct Case {
        const char *text;
        bool hours, up;
        const char *expected;
    } cases[] = {
        {"23", true, true, "23"},   {"22", true, true, "23"},   {"00", true, false, "00"},
        {"01", true, false, "00"},  {"55", false, true, "55"},  {"45", false, true, "55"},
        {"05", false, false, "05"}, {"10", false, false, "00"}, {"", true, true, "01"},
        {"ab", false, true, "ab"},
    };
    for (const Case &c : cases)
        EXPECT_EQ((c.hours ? StepHours : StepMinutes)(QString::fromLatin1(c.text), c.up), c.expected)
            << c.text << c.hours << c.up;
}

TEST(TimeReservFields, CreateCheckOnlyOnTheWorkDaysStartDate)
{
    // The late start shows that the date alone is compared, not the time of day. A work day
    // without a start, a null QDateTime, never enables the button.
    const QDateTime start(QDate(2026, 12, 16), QTime(20, 0));
    EXPECT_TRUE(CreateCheckEnabled(QDate(2026, 12, 16), start));
    EXPECT_FALSE(CreateCheckEnabled(QDate(2026, 12, 17), start));
    EXPECT_FALSE(CreateCheckEnabled(QDate(2026, 12, 16), QDateTime()));
}

namespace
{

// Members are destroyed in reverse order, so each scoped guard goes before the boxes or clock it
// points to; keep every pair in this order.
struct Reserv : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    const QDate day{2026, 12, 16};

    void SetUp() override
    {
        // The session is global to the process, so it is reset before it is filled and again in
        // TearDown, or one test's values would reach the next.
        CurrentSession() = TSession();
        TSession &s = CurrentSession();
        s.CurrentEmployeeID = 22;
        s.WalletID = 1;
        s.CurrencyID = 1;
        s.TypePriceID = 3;
        // The row's id and start must agree with WorkDayID and WorkDayStartAt set below, because
        // saved reservations carry that work day.
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
                 {{"d", QDateTime(day, QTime(8, 0))}});
        s.WorkDayID = 7;
        s.WorkDayStartAt = QDateTime(day, QTime(8, 0));
    }
    void TearDown() override { CurrentSession() = TSession(); }

    // An id of 0 makes a new reservation, any other changes the one with that id. Save writes the
    // new id into the entry, and that is what is returned; callers expecting a refusal ignore it.
    int save(const QDateTime &at, const QString &who = QStringLiteral("Гость"), int id = 0,
             SaveResult expected = SaveResult::Saved)
    {
        Entry e;
        e.id = id;
        e.tableId = 4;
        e.at = at;
        e.reservedFor = who;
        EXPECT_EQ(Save(e), expected) << at.toString().toStdString();
        return e.id;
    }
    QDateTime at(int h, int m, int days = 0) const { return QDateTime(day.addDays(days), QTime(h, m)); }
};

} // namespace

TEST_F(Reserv, ClashesWithinAnHourOfAnyReservationOfTheTable)
{
    const int first = save(at(19, 0));
    ASSERT_GT(first, 0);
    boxes.clear();
    // 59 minutes after 19:00 and, below at 18:01, 59 minutes before it: the hour counts in both
    // directions.
    save(at(19, 59), QStringLiteral("Б"), 0, SaveResult::Clash);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Стол на это время уже заказан"));
    save(at(18, 1), QStringLiteral("Б"), 0, SaveResult::Clash);
    EXPECT_GT(save(at(20, 0)), 0); // exactly an hour apart
    EXPECT_GT(save(at(18, 0)), 0);
    // Moving 19:00 to 19:30 clashes with 20:00, not with itself; to 19:00 it stays.
    save(at(19, 30), QStringLiteral("Гость"), first, SaveResult::Clash);
    // Getting the same id back shows that the row was changed, not added a second time.
    EXPECT_EQ(save(at(19, 0), QStringLiteral("Гость2"), first), first);
    Cancel(first);
    // Across midnight.
    save(at(23, 30));
    // 23:30 and 00:10 are 40 minutes apart on different dates, so the comparison has to use the
    // full date and time.
    save(at(0, 10, 1), QStringLiteral("Б"), 0, SaveResult::Clash);
    // Another table is free at the same time, and a cancelled reservation still blocks its hour there.
    Entry other;
    other.tableId = 5;
    other.at = at(19, 0);
    other.reservedFor = QStringLiteral("В");
    ASSERT_EQ(Save(other), SaveResult::Saved);
    Cancel(other.id);
    Entry late = other;
    // Without the reset the copy would be taken as a change of the cancelled reservation, not as a
    // new one.
    late.id = 0;
    late.at = at(19, 30);
    EXPECT_EQ(Save(late), SaveResult::Clash);

    // The four are 18:00, 19:00, 20:00 and 23:30, ordered by time and not by saving. The cancelled
    // 19:00 stays listed, the refused entries left no row, and table 5 is not included.
    const QList<Reservation> list = DayList(4, day);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.at(0).openTime.time(), QTime(18, 0));
    EXPECT_EQ(list.at(1).id, first);
    EXPECT_TRUE(list.at(1).returned);
    EXPECT_EQ(list.at(1).reservedFor, QStringLiteral("Гость2"));
}

TEST_F(Reserv, ContactOrClientIsRequired)
{
    // A name of spaces alone counts as no contact.
    save(at(12, 0), QStringLiteral("  "), 0, SaveResult::NoContact);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Укажите контактное лицо."));
    Entry e;
    e.tableId = 4;
    e.at = at(14, 0);
    e.clientId = 31;
    e.persons = QStringLiteral("4");
    ASSERT_EQ(Save(e), SaveResult::Saved);
    // Work day and employee were not set in the entry; they come from the session. The persons
    // text is stored as a number.
    const auto row = Db::SelectOne(QStringLiteral("select doc_type, num, work_day_id, client_id, persons, "
                                                  "employee_id, wallet_id from jrn_hd_checks where id = :id"),
                                   {{"id", e.id}});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("doc_type").toInt(), 1);
    EXPECT_EQ(row->value("num").toString(), QStringLiteral("Заказ"));
    EXPECT_EQ(row->value("work_day_id").toInt(), 7);
    EXPECT_EQ(row->value("client_id").toInt(), 31);
    EXPECT_EQ(row->value("persons").toInt(), 4);
    EXPECT_EQ(row->value("employee_id").toInt(), 22);
}

TEST_F(Reserv, AFailedSaveRaisesAndStoresNothing)
{
    // A contact longer than the column: the database refuses and the error reaches the window.
    Entry e;
    e.tableId = 4;
    e.at = at(13, 0);
    e.reservedFor = QString(300, QLatin1Char('x'));
    EXPECT_THROW(Save(e), EAppError);
    // The id stays 0, so saving the same entry again would still mean a new reservation.
    EXPECT_EQ(e.id, 0);
    EXPECT_TRUE(DayList(4, day).isEmpty());
}

TEST_F(Reserv, CreateCheckOnceAndOnlyFromAnOpenReservationWithASum)
{
    const int id = save(at(19, 0));
    Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
                            "values (:r, 101, 1, 85, 85, 85)"),
             {{"r", id}});
    Reservation r = DayList(4, day).first();
    EXPECT_DOUBLE_EQ(r.summa, 85.0);
    boxes.clear();
    EXPECT_TRUE(CreateCheck(r, 7, 1));
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Создан счет по резерву стола."));
    // Keeps the state from before the check: a sum of 85 and not cancelled. Passed again below, it
    // gets past the tests on the reservation itself, and only the database can refuse it.
    const Reservation before = r;
    r = DayList(4, day).first();
    EXPECT_EQ(r.usedCnt, 1);
    EXPECT_DOUBLE_EQ(r.summa, 0.0); // its rows went to the check
    // A second use (as a list read before the first) is refused by the database; 1157 is not shown again.
    boxes.clear();
    EXPECT_THROW(CreateCheck(before, 7, 1), EAppError);
    EXPECT_TRUE(boxes.shown().empty());
    // A cancelled reservation or one without a sum does nothing.
    Reservation c = before;
    // The copy still has its sum of 85, so cancellation alone refuses it. The reloaded r below is
    // the opposite case: not cancelled, but with a sum of 0.
    c.returned = true;
    EXPECT_FALSE(CreateCheck(c, 7, 1));
    EXPECT_FALSE(CreateCheck(r, 7, 1));
}
