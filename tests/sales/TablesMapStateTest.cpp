/*
 * Checks the rules behind the table map: reading its colour and hall settings, building search and
 * list conditions, working out table states, and answering a click on a table. The parsing tests
 * compare plain values. The others share a fixture with a demo database, a fixed clock and
 * scripted message boxes: a test writes rows with SQL, calls the code that reads them back, and
 * compares states, texts or the boxes shown. Answers to a question have to be queued before the
 * click that asks it.
 */
#include "sales/TablesMapState.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// The demo venue: the main hall (1) holds tables 1 to 6, the terrace (2) tables 7 to 10; Ковалев Олег
// (id 22) is a waiter; workstation 1 and wallet 1.

using namespace TablesMap;

TEST(TablesMapSettings, TableColorsOverrideTheDefaultsOnlyWhenThreePartsAreGiven)
{
    // Three different defaults, so a colour taken from the wrong place shows up in the comparison.
    const StateColors defaults{10, 20, 30};
    struct Case {
        const char *value;
        StateColors expected;
    } cases[] = {
        {"1;2;3", {1, 2, 3}},    {"1;2", {10, 20, 30}},     // two parts: all three kept
        {"1;x;3", {1, 20, 30}},                             // the first bad part stops the reading
        {"x;2;3", {10, 20, 30}}, {"1;2;3;4", {10, 20, 30}}, // four parts: ignored
        {"", {10, 20, 30}},
    };
    for (const Case &c : cases) {
        const StateColors got = ParseTableColors(QString::fromLatin1(c.value), defaults);
        EXPECT_EQ(got.normal, c.expected.normal) << c.value;
        EXPECT_EQ(got.reserved, c.expected.reserved) << c.value;
        EXPECT_EQ(got.busy, c.expected.busy) << c.value;
    }
    // Windows colour values keep red in the low byte.
    EXPECT_EQ(WinColor(255), QColor(255, 0, 0));
    // 16711680 is 0xFF0000, so 255 sits in the third byte and gives pure blue.
    EXPECT_EQ(WinColor(16711680), QColor(0, 0, 255));
    // 32768 is 0x8000, which puts 128 in the middle byte and gives half green.
    EXPECT_EQ(WinColor(32768), QColor(0, 128, 0));
}

TEST(TablesMapSettings, HallIdChoosesTheHallOrTheButtons)
{
    // One id names the hall to draw, on either view. A list of ids limits the hall buttons, so it
    // counts only with the graphic view; without it the list is dropped. An empty, zero or partly
    // unreadable value on the graphic view shows the buttons with no limit. Unlike the colours,
    // "3;x" does not keep its good first part.
    struct Case {
        const char *value;
        bool graphic;
        bool showButtons;
        int drawHall;
        QList<int> only;
    } cases[] = {
        {"3", true, false, 3, {}},    {"3;5", true, true, 0, {3, 5}}, {"0", true, true, 0, {}},
        {"", true, true, 0, {}},      {"3;x", true, true, 0, {}},     {"3", false, false, 3, {}},
        {"3;5", false, false, 0, {}}, {"", false, false, 0, {}},
    };
    for (const Case &c : cases) {
        const HallChoice h = ParseHallID(QString::fromLatin1(c.value), c.graphic);
        // The same text occurs with both views, so the failure message carries the flag as well.
        EXPECT_EQ(h.showButtons, c.showButtons) << c.value << c.graphic;
        EXPECT_EQ(h.drawHall, c.drawHall) << c.value << c.graphic;
        EXPECT_EQ(h.onlyHalls, c.only) << c.value << c.graphic;
    }
}

TEST(TablesMapSettings, SearchConditionIsBuiltFromIdsAlone)
{
    // An id of 0 means that side was not chosen. With both given the parts are joined by "or"
    // inside brackets, so the result can be combined with further conditions by "and" without
    // changing its meaning.
    EXPECT_EQ(SearchCondition(31, 0), "hd.client_id = 31");
    EXPECT_EQ(SearchCondition(0, 4), "hd.table_id = 4");
    EXPECT_EQ(SearchCondition(31, 4), "(hd.client_id = 31 or hd.table_id = 4)");
    EXPECT_EQ(SearchCondition(0, 0), "");
}

namespace
{

// Member order matters here: the scripted boxes and the clock are built before the scoped objects
// that receive their addresses, and destroyed after them.
struct HallDemo : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(18, 0))};
    ScopedClock scopedClock{&clock};
    const QDate today{2026, 12, 16};
    // Checks and reservations live in the same table, so both helpers draw ids from this one
    // counter; the first id given out is 1001.
    int nextId = 1000;

    void SetUp() override
    {
        // Settings are shared by the whole process, so they are reset before each test and again
        // after it.
        Settings::ResetSettingValues();
        // Work day 7 begins at 08:00 on the clock's date; both helpers below file their documents
        // under it by default.
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
                 {{"d", QDateTime(today, QTime(8, 0))}});
    }
    void TearDown() override { Settings::ResetSettingValues(); }

    // Adds a check (doc_type 0) by waiter 22 and returns its id. A nonzero printCnt stands for a
    // bill already printed, which takes the table out of the busy state.
    int openCheck(int table, int workDay = 7, int printCnt = 0)
    {
        const int id = ++nextId;
        Db::Exec(
            QStringLiteral("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, "
                           "employee_id, table_id, print_cnt) values (:id, 0, :num, :wd, 1, 1, 22, :t, :p)"),
            {{"id", id}, {"num", QString::number(id)}, {"wd", workDay}, {"t", table}, {"p", printCnt}});
        return id;
    }
    // Adds a reservation (doc_type 1) for the moment in open_time. It is filed under work day 7
    // even when that moment falls on another date, so the date has to come from open_time. A
    // returned value of 1 marks it cancelled.
    int reserve(int table, const QDateTime &at, const QString &contact = QString(), int returned = 0)
    {
        const int id = ++nextId;
        Db::Exec(
            QStringLiteral("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, "
                           "employee_id, table_id, open_time, reserved_for, returned) "
                           "values (:id, 1, 'Заказ', 7, 1, 1, 22, :t, :at, :who, :r)"),
            {{"id", id}, {"t", table}, {"at", at}, {"who", contact}, {"r", returned}});
        return id;
    }
    // The pointer leads into the list passed in, so that list must outlive it; a temporary list
    // serves only within the same expression. Null means the hall has no such table.
    static const MapTable *find(const QList<MapTable> &hall, int id)
    {
        for (const MapTable &t : hall)
            if (t.id == id)
                return &t;
        return nullptr;
    }
};

} // namespace

TEST_F(HallDemo, HallStateFromOpenChecksAndReservations)
{
    // Table 6 loses its place on the plan; table 1 is busy and reserved; table 2 reserved twice; table 3's
    // reservations are cancelled or already a check; table 4's check has its bill printed.
    Db::Exec(QStringLiteral("update dict_tables set width = 0 where id = 6"));
    openCheck(1);
    // With a check and a reservation on one table, busy wins over reserved.
    reserve(1, QDateTime(today, QTime(19, 30)));
    reserve(2, QDateTime(today, QTime(21, 0)), QStringLiteral("Иванов"));
    // Added after the 21:00 one, so the expected order 19:30, 21:00 shows sorting by time and not
    // by insertion.
    reserve(2, QDateTime(today, QTime(19, 30)));
    reserve(2, QDateTime(today.addDays(1), QTime(19, 30))); // another day
    reserve(3, QDateTime(today, QTime(20, 0)), QString(), 1);
    // This one is not cancelled; what takes it off the map is the check that names it in reserv_id
    // below.
    const int used = reserve(3, QDateTime(today, QTime(20, 0)));
    // The check stands on table 5 under work day 99, so it uses up table 3's reservation without
    // making either table busy when day 7 is loaded.
    Db::Exec(QStringLiteral("update jrn_hd_checks set reserv_id = :r where id = :c"),
             {{"r", used}, {"c", openCheck(5, 99)}}); // a check of another day made from it
    openCheck(4, 7, 1);

    const QList<MapTable> hall = LoadHall(1, today, 7);
    // Six tables in the hall less table 6, whose width is now 0.
    ASSERT_EQ(hall.size(), 5);
    EXPECT_EQ(find(hall, 6), nullptr);
    const MapTable *t1 = find(hall, 1);
    ASSERT_TRUE(t1);
    EXPECT_EQ(t1->state, TableState::Busy);
    EXPECT_EQ(t1->rect, QRect(40, 40, 80, 80));
    // The argument limits the waiter's name: the first five letters of Ковалев follow the table
    // name on a second line.
    EXPECT_EQ(t1->caption(5), QStringLiteral("1\r\nКовал"));
    const MapTable *t2 = find(hall, 2);
    EXPECT_EQ(t2->state, TableState::Reserved);
    // A reserved table without a check has no waiter, so its caption stays one line.
    EXPECT_EQ(t2->caption(5), QStringLiteral("2"));
    EXPECT_EQ(t2->times, (QStringList{"19:30", "21:00"}));
    EXPECT_EQ(find(hall, 3)->state, TableState::Free);
    EXPECT_TRUE(find(hall, 3)->times.isEmpty());
    EXPECT_EQ(find(hall, 4)->state, TableState::Free);
    EXPECT_EQ(find(hall, 5)->state, TableState::Free);
    // Another hall's tables are not in it.
    EXPECT_EQ(LoadHall(2, today, 7).size(), 4);
}

// The list view names each table's hall and state; the caller's condition and its parameters hold.
TEST_F(HallDemo, TableListShowsTheHallAndTheState)
{
    openCheck(1);
    reserve(2, QDateTime(today, QTime(19, 30)));
    // An empty condition lists the tables of both halls, six and four.
    const QList<ListedTable> all = LoadTableList(QString(), {}, today, 7);
    ASSERT_EQ(all.size(), 10);
    // The list gives the waiter's full name, where the map caption shortens it.
    EXPECT_EQ(all[0].text(), QStringLiteral("1 · Основной зал · занят: Ковалев Олег"));
    EXPECT_EQ(all[1].text(), QStringLiteral("2 · Основной зал · резерв"));
    EXPECT_EQ(all[2].text(), QStringLiteral("3 · Основной зал · свободен"));
    EXPECT_EQ(all.last().text(), QStringLiteral("Т4 · Терраса · свободен"));
    // The condition refers to the tables by the alias t. Main hall names are plain numbers, so
    // only the four terrace tables start with this letter.
    const QList<ListedTable> t = LoadTableList(QStringLiteral("t.name starting with :prefix"),
                                               {{QStringLiteral("prefix"), QStringLiteral("Т")}}, today, 7);
    EXPECT_EQ(t.size(), 4);
}

TEST_F(HallDemo, NothingIsBusyOnTheCalendarDayAfterTheWorkDayBegan)
{
    // A work day begun at 20:00 the day before, looked at just after midnight.
    Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (8, :d, 1)"),
             {{"d", QDateTime(today, QTime(20, 0))}});
    openCheck(2, 8);
    // The clock is assigned in place: the scoped clock holds its address, so the program sees
    // 00:30 at once.
    clock = FixedClock(QDateTime(today.addDays(1), QTime(0, 30)));
    const QDate calendar = Clock().now().date();
    // The date shown, the 17th, differs from the date the work day began, the 16th, so the result
    // is 0 and no check counts as belonging to the map's day.
    const int workDay = MapWorkDay(calendar, 8, QDateTime(today, QTime(20, 0)));
    EXPECT_EQ(workDay, 0);
    for (const MapTable &t : LoadHall(1, calendar, workDay))
        EXPECT_EQ(t.state, TableState::Free) << t.id;
    // On the day it began the table is busy.
    EXPECT_EQ(find(LoadHall(1, today, MapWorkDay(today, 8, QDateTime(today, QTime(20, 0)))), 2)->state,
              TableState::Busy);
}

TEST_F(HallDemo, ClickForNewCheckAsksAboutTodaysReservation)
{
    // No reservation: the table is chosen; a table that no longer exists does nothing.
    EXPECT_EQ(ClickForNewCheck(1, 7), ClickResult::Choose);
    EXPECT_EQ(ClickForNewCheck(999, 7), ClickResult::Nothing);
    EXPECT_TRUE(boxes.shown().empty());

    // A contact of blanks alone is treated as missing, which gives "Без имени" in the question.
    const int r = reserve(2, QDateTime(today, QTime(19, 30)), QStringLiteral("  "));
    boxes.answer(QMessageBox::No);
    EXPECT_EQ(ClickForNewCheck(2, 7), ClickResult::Nothing);
    // The count is asserted first, because the text of the last box means something only if one
    // was shown.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Столик зарезервирован для Без имени на 19:30. Использовать резев?"));

    // Yes without rows or payments chooses and leaves the reservation open: the next click asks again.
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(ClickForNewCheck(2, 7), ClickResult::Choose);
    EXPECT_EQ(boxes.shown().size(), 1u);
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(ClickForNewCheck(2, 7), ClickResult::Choose);
    EXPECT_EQ(boxes.shown().size(), 1u);

    // With rows, Yes to 1117 makes the check: the table shows busy and no longer prompts.
    Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
                            "values (:r, 101, 1, 85, 85, 85)"),
             {{"r", r}});
    // Two answers are queued in order: the first accepts the reservation, the second agrees to
    // move the order into a check.
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(ClickForNewCheck(2, 7), ClickResult::CheckMade);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Перенести заказ в чек?"));
    // The new check is found through reserv_id, the same link that stops the reservation from
    // being counted afterwards.
    const auto made = Db::SelectOne(QStringLiteral("select work_day_id, table_id from jrn_hd_checks "
                                                   "where reserv_id = :r"),
                                    {{"r", r}});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->value("table_id").toInt(), 2);
    const MapTable *t2 = find(LoadHall(1, today, 7), 2);
    EXPECT_EQ(t2->state, TableState::Busy);
    EXPECT_TRUE(t2->times.isEmpty());
    boxes.clear();
    // A busy table can still be chosen for another check; with the reservation used up there is
    // nothing left to ask.
    EXPECT_EQ(ClickForNewCheck(2, 7), ClickResult::Choose);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(HallDemo, ClickWithRowsAndNoTo1117ChoosesWithoutMakingACheck)
{
    // The blanks around the name are trimmed before it goes into the question.
    const int r = reserve(3, QDateTime(today, QTime(20, 15)), QStringLiteral(" Петров "));
    // A payment without any order rows is enough to bring up the second question.
    Db::Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa, currency_id) "
                            "values (:r, 1, 100, 1)"),
             {{"r", r}});
    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::No);
    EXPECT_EQ(ClickForNewCheck(3, 7), ClickResult::Choose);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown().front().text,
              QStringLiteral("Столик зарезервирован для Петров на 20:15. Использовать резев?"));
    EXPECT_FALSE(
        Db::SelectOne(QStringLiteral("select id from jrn_hd_checks where reserv_id = :r"), {{"r", r}}));
}

TEST_F(HallDemo, TableColorsAreReadFromTheDatabase)
{
    // Read before the parameter is written, so the colours come from the settings' defaults.
    const StateColors defaults = ReadTableColors();
    EXPECT_EQ(defaults.normal, Settings::NormalColor);
    Db::Exec(QStringLiteral("update or insert into cfg_parameters (param_name, param_value) "
                            "values ('TABLE COLORS', '1;2;3') matching (param_name)"));
    // The second call returns the new values, so the parameter is read again and not kept from the
    // first call.
    const StateColors c = ReadTableColors();
    EXPECT_EQ(c.normal, 1);
    EXPECT_EQ(c.reserved, 2);
    EXPECT_EQ(c.busy, 3);
}

TEST_F(HallDemo, SearchClientByCardOrKeyWhileTheCardIsValid)
{
    const auto byCard = RefreshClient(QStringLiteral("2000001"));
    EXPECT_EQ(byCard.id, 31);
    EXPECT_EQ(byCard.cardKey, QStringLiteral("2000001"));
    // The same call accepts either a card number or a temporary key, and fills in the one that
    // matched.
    Db::Exec(QStringLiteral("update dict_partners set temp_key = 'K-5' where id = 31"));
    const auto byKey = RefreshClient(QStringLiteral("K-5"));
    EXPECT_EQ(byKey.id, 31);
    EXPECT_EQ(byKey.tempKey, QStringLiteral("K-5"));
    // An expired card, an unknown one and a text that looks like SQL find nobody.
    Db::Exec(QStringLiteral("update dict_partners set date_term = :d where id = 31"),
             {{"d", today.addDays(-1)}});
    // The term ended yesterday by the fixed clock, so even the right card number gives id 0 with
    // both keys empty.
    for (const QString &card :
         {QStringLiteral("2000001"), QStringLiteral("NOPE"), QStringLiteral("' or 1=1 --")}) {
        const auto none = RefreshClient(card);
        EXPECT_EQ(none.id, 0) << card.toStdString();
        EXPECT_TRUE(none.cardKey.isEmpty() && none.tempKey.isEmpty());
    }
    // The last day of the term still counts as valid.
    Db::Exec(QStringLiteral("update dict_partners set date_term = :d where id = 31"), {{"d", today}});
    EXPECT_EQ(RefreshClient(QStringLiteral("2000001")).id, 31);
}

// The list of tables for a new check: with "UsedKey" only tables whose key holder's term runs (an ended term
// does not count), with a prefix only names starting with it, both joined; nothing on the graphic map.
TEST_F(HallDemo, TableListConditionsOfTheNewCheck)
{
    // The graphic view gives an empty condition even with "UsedKey" and a prefix asked for.
    EXPECT_EQ(TableListCondition(QStringLiteral("UsedKey"), QStringLiteral("Graphic"), true), QString());
    EXPECT_EQ(TableListCondition(QStringLiteral("TableChoice"), QStringLiteral("List"), false), QString());
    // Ties client 31 to table 2; a null term means the key has no end date.
    Db::Exec(QStringLiteral("update dict_partners set table_id=2, date_term=null where id=31"));
    // Runs the condition as a caller would: the prefix and the date are passed as parameters, and
    // the date is bound only when the condition mentions it.
    auto tables = [](const QString &mode, const QString &prefix) {
        const QString cond = TableListCondition(mode, QStringLiteral("List"), !prefix.isEmpty());
        QList<int> ids;
        DbParams p;
        if (!prefix.isEmpty())
            p.insert(QStringLiteral("prefix"), prefix);
        if (cond.contains(QLatin1String(":today")))
            p.insert(QStringLiteral("today"), Clock().now().date());
        for (const DbRow &r : Db::Select(QStringLiteral("select t.id from dict_tables t") +
                                             (cond.isEmpty() ? QString() : QStringLiteral(" where ") + cond) +
                                             QStringLiteral(" order by t.id"),
                                         p))
            ids << r.value(QStringLiteral("id")).toInt();
        return ids;
    };
    const QList<int> all = tables(QStringLiteral("TableChoice"), QString());
    // There must be more tables than the filters return, or the checks below could pass without
    // any filtering.
    ASSERT_GT(all.size(), 2);
    EXPECT_EQ(tables(QStringLiteral("UsedKey"), QString()), QList<int>{2});
    const QString name =
        Db::SelectOne(QStringLiteral("select name from dict_tables where id=2"))->value("name").toString();
    EXPECT_EQ(tables(QStringLiteral("UsedKey"), name), QList<int>{2});
    EXPECT_TRUE(tables(QStringLiteral("UsedKey"), QStringLiteral("нет такого")).isEmpty());
    // Tests for membership, since other table names may begin with the same text.
    EXPECT_TRUE(tables(QStringLiteral("TableChoice"), name).contains(2));
    // The key's term is compared with the program's date: it runs through the day it ends on.
    Db::Exec(QStringLiteral("update dict_partners set date_term='2026-12-16' where id=31"));
    EXPECT_EQ(tables(QStringLiteral("UsedKey"), QString()), QList<int>{2});
    // One day before the clock's date, so the term has ended and table 2 drops out.
    Db::Exec(QStringLiteral("update dict_partners set date_term='2026-12-15' where id=31"));
    EXPECT_TRUE(tables(QStringLiteral("UsedKey"), QString()).isEmpty());
}
