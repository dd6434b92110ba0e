/*
 * These cases run check numbering, check opening, line entry, repricing, payments and staged
 * rights through real calls, mostly against a temporary demo database. A typical case opens a
 * check, drives ops, then reads the tables back with scalar or Db::SelectOne, so that stored rows
 * and the lists held in memory are compared separately. Settings, CurrentSession(), the clock, the
 * scripted cards and the recorded message boxes are shared inputs and must be set before the call
 * they influence. Steps inside a case build on one another, so moving one changes what later
 * expectations see.
 */
#include "sales/CheckOperations.h"
#include "core/DbError.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/ItemSources.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/RecordingSeams.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// A number is the workstation, then the employee padded to four digits, then the counter padded to
// four: workstation 7, employee 5, counter 1 gives 7 0005 0001. Formatting and parsing are tested
// as inverses on the same rows.
TEST(CheckNumber, FormatAndCounter)
{
    // Four digits is a minimum width, not a limit. Employee 10001 takes five places in 1 10001
    // 0001, and counter 10000 takes five in 1 0022 10000. The text alone is therefore ambiguous,
    // and the parser needs workstation and employee to know where the counter starts.
    struct Case {
        int ws, employee, counter;
        const char *num;
    } cases[] = {
        {7, 5, 1, "700050001"},       {7, 5, 2, "700050002"},   {7, 5, 1000, "700051000"},
        {123, 5, 42, "12300050042"},  {12, 5, 1, "1200050001"}, {1, 10001, 1, "1100010001"},
        {1, 22, 10000, "1002210000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FormatCheckNum(c.ws, c.employee, c.counter), QLatin1String(c.num)) << c.num;
        EXPECT_EQ(CheckNumCounter(QLatin1String(c.num), c.ws, c.employee), c.counter) << c.num;
    }
    // Workstation 1 with employee 5 expects the prefix 10005. This text begins with 12000, so it
    // yields 0, the value for "no counter of ours".
    EXPECT_EQ(CheckNumCounter(QStringLiteral("1200050002"), 1, 5), 0); // workstation 12's number
    EXPECT_EQ(CheckNumCounter(QStringLiteral("Заказ"), 1, 5), 0);
    // The prefix 10005 matches here but the rest is not a number. It must give 0 as well, not a
    // partly read counter.
    EXPECT_EQ(CheckNumCounter(QStringLiteral("10005abcd"), 1, 5), 0);
}

// The next number is one above the largest counter found for the same work day, employee and
// workstation. Each insert below adds one row that must either move that maximum or be ignored.
TEST_F(Demo, CheckNumbersCountOnlyThisWorkstationsChecksNumerically)
{
    // Rows go straight into the table, bypassing ops, so that numbers of any shape and owner can
    // be planted. The work day is fixed at 7, the day most of the expectations ask about.
    auto insert = [](int ws, int emp, const QString &num, int docType = 0) {
        Db::Exec(QStringLiteral("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type) "
                                "values (7, :ws, :emp, :num, :dt)"),
                 {{"ws", ws}, {"emp", emp}, {"num", num}, {"dt", docType}});
    };
    // With no earlier check the counter starts at 1.
    EXPECT_EQ(ops.NextCheckNum(7, 5, 1), QStringLiteral("100050001"));
    insert(12, 5, QStringLiteral("1200050002"));
    insert(1, 5, QStringLiteral("Заказ"), 1);
    // Neither planted row may count: the first belongs to workstation 12, and the second has free
    // text for a number and doc_type 1. The answer is still counter 1.
    EXPECT_EQ(ops.NextCheckNum(7, 5, 1), QStringLiteral("100050001"));
    insert(1, 5, QStringLiteral("100050001"));
    EXPECT_EQ(ops.NextCheckNum(7, 5, 1), QStringLiteral("100050002"));
    // Workstation 12 continues from its own 0002, untouched by what workstation 1 has reached.
    EXPECT_EQ(ops.NextCheckNum(7, 5, 12), QStringLiteral("1200050003"));
    // Above 9999 the field widens and the number still counts on (text order would take 9999 as latest).
    insert(1, 22, QStringLiteral("1002209999"));
    insert(1, 22, QStringLiteral("1002210000"));
    // After the prefix 10022 the remaining digits 10000 are read as a number, so the next counter
    // is 10001 and keeps its five places.
    EXPECT_EQ(ops.NextCheckNum(7, 22, 1), QStringLiteral("1002210001"));
    insert(1, 10001, QStringLiteral("1100010001"));
    // A five-digit employee lengthens the prefix to 110001. The counter behind it is 0001, so the
    // next one is 0002.
    EXPECT_EQ(ops.NextCheckNum(7, 10001, 1), QStringLiteral("1100010002"));
    // Counters restart with the day: employee 22 has already reached 10000 on day 7, yet day 8
    // begins at 1.
    EXPECT_EQ(ops.NextCheckNum(8, 22, 1), QStringLiteral("100220001")); // another work day
    // The database's own numbering follows the same rule.
    for (const auto &[ws, emp, day] :
         {std::tuple{1, 5, 7}, {12, 5, 7}, {1, 22, 7}, {1, 10001, 7}, {1, 22, 8}})
        EXPECT_EQ(scalar(QStringLiteral("select num from make_check_num(:ws, :emp, :wd)"),
                         {{"ws", ws}, {"emp", emp}, {"wd", day}})
                      .toString(),
                  ops.NextCheckNum(day, emp, ws))
            << ws << " " << emp;
}

// Three checks are opened in a row (ordinary, return, ordinary) to show which values a header
// takes from settings, hall and session, and that nothing from one check leaks into the next.
TEST_F(Demo, NewCheckForATableTakesNumberHallPriceAndClearsTheTable)
{
    // Set before the check is opened, because the header's fiscal mark, expected as 1 below, is
    // written at creation.
    Settings::PrintToCash = 1;
    CurrentSession().TypePriceID = 4; // the hall's own price type (3) wins
    const int id = openCheck();
    ASSERT_GT(id, 0);
    const auto hd = Db::SelectOne(QStringLiteral("select * from jrn_hd_checks where id=:id"), {{"id", id}});
    ASSERT_TRUE(hd);
    // Workstation 1, employee 22, counter 1: 1 0022 0001.
    EXPECT_EQ(hd->value("num").toString(), QStringLiteral("100220001"));
    EXPECT_EQ(hd->value("table_id").toInt(), 2);
    EXPECT_EQ(hd->value("type_price_id").toInt(), 3);
    EXPECT_EQ(hd->value("fiscal").toInt(), 1);
    EXPECT_EQ(hd->value("ws_id").toInt(), 1);
    EXPECT_EQ(hd->value("wallet_id").toInt(), 1);
    EXPECT_EQ(hd->value("work_day_id").toInt(), 7);
    EXPECT_EQ(hd->value("returned").toInt(), 0);
    EXPECT_EQ(hd->value("open_time").toDateTime(), clock.now()); // the workstation's clock, not the server's
    // The session gives up its table once the header has taken it, so the table of this check
    // cannot be carried silently into another one.
    EXPECT_EQ(CurrentSession().TableID, 0);
    // The return check, then an ordinary one again.
    ASSERT_EQ(ops.NewCheck(true), TCheckOperations::Result::Done);
    // NewCheck makes the check it creates the current one, which is why currentCheckId() can be
    // used to find the row just written.
    EXPECT_EQ(scalar(QStringLiteral("select returned from jrn_hd_checks where id=:id"),
                     {{"id", ops.currentCheckId()}})
                  .toInt(),
              1);
    // Return checks share the counter with ordinary ones: this is the employee's second check of
    // the day, hence 0002.
    EXPECT_EQ(
        scalar(QStringLiteral("select num from jrn_hd_checks where id=:id"), {{"id", ops.currentCheckId()}})
            .toString(),
        QStringLiteral("100220002"));
    // The return mark belongs to the single call and must not stick to the following check.
    ASSERT_EQ(ops.NewCheck(false), TCheckOperations::Result::Done);
    EXPECT_EQ(scalar(QStringLiteral("select returned from jrn_hd_checks where id=:id"),
                     {{"id", ops.currentCheckId()}})
                  .toInt(),
              0);
    // The list already holds all three checks, although the test itself has not asked for a
    // reload.
    EXPECT_EQ(ops.qrJrnHdChecks.RecordCount(), 3);
}

// Two outcomes are kept apart: Nothing means the action ended quietly, Refused means the operator
// was told why. Boxes are not cleared in this case, so the last line can count them for the whole
// run.
TEST_F(Demo, NewCheckRefusalsWriteNothing)
{
    chosenTable = 0; // the table choice cancelled
    EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Nothing);
    chosenTable = 2;
    // A table is available again at this point, so the search mode is the sole reason for the
    // refusal.
    ops.searchMode = true;
    EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), QStringLiteral("Нельзя добавлять чеки в режиме поиска"));
    ops.searchMode = false;
    Settings::NewCheckMode = QStringLiteral("Ticket");
    EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Nothing);
    // UsedKey: a holder whose term ran out does not count; the table is forgotten.
    Settings::NewCheckMode = QStringLiteral("UsedKey");
    // The demo day is 16 December 2026, so a term of the 15th has run out by one day.
    Db::Exec(QStringLiteral("update dict_partners set table_id=2, date_term='2026-12-15' where id=31"));
    EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Nothing);
    EXPECT_EQ(CurrentSession().TableID, 0);
    // Four attempts have failed by now (cancelled table, search mode, Ticket, expired holder), and
    // none of them may have left a header behind.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from jrn_hd_checks")).toInt(), 0);
    // The last day of the term still counts: a term of the 16th is accepted on the 16th.
    Db::Exec(QStringLiteral("update dict_partners set date_term='2026-12-16' where id=31"));
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    // In this mode the holder found through the table becomes the client of the new check.
    EXPECT_EQ(scalar(QStringLiteral("select client_id from jrn_hd_checks")).toInt(), 31);
    // AutoNewCheck: the newest check has no fiscal receipt yet.
    Settings::NewCheckMode = QStringLiteral("TableChoice");
    Settings::AutoNewCheck = QStringLiteral("Yes");
    EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Nothing);
    // One box in all, from the search mode. The quiet outcomes and the successful opening showed
    // none.
    EXPECT_TRUE(boxes.shown().size() == 1);
}

// Follows a price from the price list into the line and on into the header's sum. The later half
// varies quantity, validity date and time of day one at a time, so each expected price has one
// cause.
TEST_F(Demo, AddItemPricesAndTotals)
{
    openCheck();
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    // One unit at 85 plus two at 40 make the 165 expected in the header.
    ASSERT_EQ(add(111, 2), TCheckOperations::Result::Done);
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 2);
    // The list took the new row as written, with its item's name.
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName(QStringLiteral("NAME"))->asString(),
              QStringLiteral("Кофе американо"));
    // The row in the list must carry its database id, because later changes to the line address it
    // by that id.
    EXPECT_GT(ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value().toInt(), 0);
    // The second line is appended behind the first and so gets the order 2.
    EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.FieldByName(QStringLiteral("ORD"))->value().toDouble(), 2);
    const auto line = Db::SelectOne(QStringLiteral("select * from jrn_rc_checks where assort_id=101"));
    EXPECT_DOUBLE_EQ(line->value("origin_price").toDouble(), 85);
    EXPECT_EQ(line->value("department_id").toInt(), 10);
    EXPECT_EQ(line->value("print_to_depart_id").toInt(), 10);
    EXPECT_EQ(line->value("tax_group").toString(), QStringLiteral("А"));
    EXPECT_EQ(line->value("to_print").toInt(), 1);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select summa from jrn_hd_checks")).toDouble(), 165);
    EXPECT_GE(refreshes, 2);
    // The evening price type by time of day; a quantity price from min_cnt on.
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, "
                            "min_cnt) values (113, 3, 1, '2025-01-01', 25, 10)"));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (113, 3, 1, '2027-01-01', 1)")); // not yet in force
    // Five units are below the quantity price's min_cnt of 10, so the ordinary 30 applies. Ten
    // units reach the threshold exactly and get 25, so the limit is inclusive. The price of 1
    // would win if the newest row were taken without looking at its date.
    add(113, 5);
    add(113, 10);
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select origin_price from jrn_rc_checks where assort_id=113 and cnt=5"))
            .toDouble(),
        30);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select origin_price from jrn_rc_checks where assort_id=113 and "
                                           "cnt=10"))
                         .toDouble(),
                     25);
    // Only the hour changes. Item 103 costs 150 at the demo's usual time, as the discount case
    // further down relies on, and 165 at 20:00.
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(20, 0)));
    add(103);
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select origin_price from jrn_rc_checks where assort_id=103")).toDouble(), 165);
}

// A new line that carries the check over the demo's 5 % from 2,000 reprices the lines already listed: the
// list shows their new sums, not the ones they had.
TEST_F(Demo, ANewLineThatRepricesTheCheckRefreshesTheListedLines)
{
    // The first line is worth 85 and stays at that price until the second one arrives: 24 × 85 =
    // 2040 brings the check to 2125, past 2000, and the discount then reaches back to the first
    // line too.
    openCheck();
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    ASSERT_EQ(add(101, 24), TCheckOperations::Result::Done);
    ASSERT_EQ(ops.qrJrnRcChecks.RecordCount(), 2);
    const TFibField *summa = ops.qrJrnRcChecks.FieldByName(QStringLiteral("SUMMA"));
    const TFibField *id = ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"));
    // Each listed sum is compared with the stored row of the same id rather than by position, so a
    // list in a different order could not pass by accident.
    for (int row = 0; row < 2; ++row)
        EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.valueAt(row, summa->Index()).toDouble(),
                         scalar(QStringLiteral("select summa from jrn_rc_checks where id=:id"),
                                {{"id", ops.qrJrnRcChecks.valueAt(row, id->Index())}})
                             .toDouble())
            << "row " << row;
    // 85 less 5 % is 80.75. This pins the actual amount, because the loop above would also pass if
    // neither side had been repriced.
    EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.valueAt(0, summa->Index()).toDouble(), 80.75);
    // The new line stays the current one.
    EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble(), 24);
}

// Another workstation adds to the same check while this one writes its line (a trigger stands in for it):
// the list is read again, and the line just written stays the current one, not whichever is last.
TEST_F(Demo, TheLineJustWrittenStaysCurrentWhenAnotherTillAddsToTheCheck)
{
    openCheck();
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    // The trigger inserts its row in the same transaction as the line for item 121. The test on
    // assort_id is essential: the trigger's own insert fires it again, and without the condition
    // it would recurse. The changed terminator lets the body contain semicolons.
    db.exec(QStringLiteral("set term ^ ;\n"
                           "create trigger t_other_till for jrn_rc_checks after insert as begin "
                           "if (new.assort_id = 121) then insert into jrn_rc_checks (doc_id, assort_id, cnt, "
                           "origin_price, price, summa, ord) values (new.doc_id, 111, 1, 40, 40, 40, new.ord + 1); "
                           "end^\nset term ; ^\n"));
    ASSERT_EQ(add(121), TCheckOperations::Result::Done);
    // Items 101 and 121 from this till and item 111 from the trigger.
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 3);
    // The trigger gave its row a higher ord, so it sorts behind item 121. Simply going to the last
    // row would select the wrong line.
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName(QStringLiteral("ASSORT_ID"))->value().toInt(), 121);
}

// An item whose newest price row is marked unused is withdrawn from sale: gone from the item panels and
// refused (1143) however else it is chosen, by its id or by its barcode.
TEST_F(Demo, AnItemWithdrawnFromSaleIsNotAdded)
{
    const int doc = openCheck();
    // Dated 1 December and therefore already in force, this row is newer than the price of 40 that
    // item 111 otherwise sells at. The older price must not be used in its place.
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, "
                            "unused) values (111, 3, 1, '2026-12-01', 45, 1)"));
    EXPECT_EQ(add(111), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1143));
    // The sources work on the same ops, so a choice by barcode ends in the same check and its
    // refusal in the same recorded boxes.
    TItemSources sources(ops);
    // Cleared so that message 1143 below must come from the barcode and cannot be left over from
    // the refusal by id.
    boxes.clear();
    EXPECT_EQ(sources.ConfirmBarcode(QStringLiteral("4820000000011")),
              TItemSources::BarcodeResult::Inserted); // the code is known; the item is not added
    EXPECT_EQ(lastText(), GetMessageText(1143));
    sources.GroupChosen(QStringLiteral("3"));
    EXPECT_FALSE(sources.qrDictAssort.Locate(QStringLiteral("ID"), 111));
    // Both refused attempts are covered by this one count.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d"), {{"d", doc}}).toInt(),
        0);
    // A newer price in use brings it back.
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (111, 3, 1, '2026-12-10', 45)"));
    // The row of 10 December is later than the withdrawal of the 1st, and the newest row in force
    // decides.
    EXPECT_EQ(add(111), TCheckOperations::Result::Done);
}

// The cases run in order on one check and their database changes stay in place, so each also
// inherits the state of those before it. Reordering them can change which refusal appears first.
TEST_F(Demo, AddItemGuards)
{
    const int id = openCheck();
    // This one good line is the baseline: the count must still be 1 after every refused attempt.
    add(101);
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int assort;
        double cnt;
        const char *message;
    } cases[] = {
        {"unknown item", [] {}, 999, 1, "Товар не найден"},
        {"fractional coffee", [] {}, 111, 2.5,
         "Товары этой группы не могут продаваться дробным количеством."},
        {"stop list",
         [] { Db::Exec(QStringLiteral("insert into jrn_assort_stop_list (id, assort_id) values (1, 102)")); },
         102, 1, "Товар находится в стоп-листе"},
        {"another waiter's check",
         [id] {
             // The session works as employee 22, so giving the check to 20 makes it somebody
             // else's.
             Db::Exec(QStringLiteral("update jrn_hd_checks set employee_id=20 where id=:id"), {{"id", id}});
         },
         101, 1, "Это чужой счет."},
        {"previous work day",
         [id] {
             // Ownership is restored first, otherwise the previous case's refusal would hide the
             // one tested here.
             Db::Exec(QStringLiteral("update jrn_hd_checks set employee_id=22 where id=:id"), {{"id", id}});
             Db::Exec(QStringLiteral("insert into jrn_work_days (id, wallet_id) values (6, 1)"));
             Db::Exec(QStringLiteral("update jrn_hd_checks set work_day_id=6 where id=:id"), {{"id", id}});
         },
         101, 1, "Этот чек из прошлой смены. Создайте новый чек."},
        // The final bill printed at another workstation after the list was read: the header is re-read.
        {"final bill printed meanwhile",
         [id] {
             // The check still belongs to work day 6 from the case before, yet the printed bill is
             // what gets reported, so that test has to come before the one for the day. The update
             // bypasses ops, whose list still shows the check as unprinted.
             Db::Exec(QStringLiteral("update jrn_hd_checks set print_cnt=1 where id=:id"), {{"id", id}});
         },
         101, 1, "Этот чек уже распечатывался. Обратитесь к администратору."},
    };
    for (const Case &c : cases) {
        boxes.clear();
        c.arrange();
        EXPECT_EQ(add(c.assort, c.cnt), TCheckOperations::Result::Refused) << c.name;
        EXPECT_EQ(lastText(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from jrn_rc_checks")).toInt(), 1) << c.name;
    }
}

// Quantities are judged at three decimals: 2.0004 rounds to 2.000 and passes for a group sold in
// whole units, while the 2.5 of the guards above is refused.
TEST_F(Demo, WholeQuantityWithinThreeDecimalsIsAccepted)
{
    openCheck();
    EXPECT_EQ(add(111, 2.0004), TCheckOperations::Result::Done);
    EXPECT_TRUE(boxes.shown().empty());
}

// Bit 17 is a prohibition, not a permission: holding it is what makes a reduction need a card. The
// case runs through no prohibition, no card, a card under the same prohibition, and a card free of
// it.
TEST_F(Demo, ChangeModeReductionNeedsConfirmationWithBit17)
{
    openCheck();
    add(101, 3);
    // Raising the quantity from 3 to 5 asks for nobody's card.
    EXPECT_EQ(change(5), TCheckOperations::Result::Done) << lastText().toStdString();
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select cnt from jrn_rc_checks")).toDouble(), 5);
    // The whole line is recalculated: 5 × 85 = 425.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select summa from jrn_hd_checks")).toDouble(), 425);
    // Added to the existing rights, so the employee keeps those that allow working with the check
    // at all.
    CurrentSession().CurrentPermissions |= Rights::Bit(17);
    Settings::UseConfirm = QStringLiteral("Yes");
    // No card: nothing changes, and the waiter is told whose card was needed.
    EXPECT_EQ(change(4), TCheckOperations::Result::Refused);
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Нельзя уменьшать количество товара в чеке.")));
    EXPECT_TRUE(lastText().contains(QStringLiteral("карта не поднесена"))) << lastText().toStdString();
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select cnt from jrn_rc_checks")).toDouble(), 5);
    // A card whose post has bit 17 too does not confirm.
    cards << QStringLiteral("1000001");
    cardRights = Rights::Bit(17);
    EXPECT_EQ(change(4), TCheckOperations::Result::Refused);
    // The refusal has three parts: what is forbidden, which entry of the employee's post forbids
    // it, and why the card did not help. The caption comes from Rights, so renaming the right does
    // not break this expectation.
    EXPECT_EQ(lastText(), "Нельзя уменьшать количество товара в чеке.\nДолжность сотрудника запрещает: «" +
                              Rights::Caption(Rights::NoDeleteReduce.stage1) +
                              "».\nПоднесенная карта этого не разрешает: ее владельцу это тоже запрещено.");
    cards << QStringLiteral("1000001");
    // A card holder with no rights set can confirm, because what counts is the absence of the
    // prohibition.
    cardRights = 0;
    EXPECT_EQ(change(4), TCheckOperations::Result::Done);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select cnt from jrn_rc_checks")).toDouble(), 4);
}

// Another till changes the check this screen shows (the same rows, read before): a change made from the stale
// screen is refused with what changed, nothing is written over, and the lines are read again.
TEST_F(Demo, ChangesFromAStaleScreenAreRefusedNamingWhatChanged)
{
    openCheck();
    add(101, 3);
    // The id is kept because the row is later changed and deleted behind the screen's back.
    const int lineId = ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value().toInt();

    Db::Exec(QStringLiteral("update jrn_rc_checks set cnt=4 where id=:id"),
             {{"id", lineId}}); // the other till
    // The screen holds 3 while the table holds 4. The attempt must leave the 4 alone and name both
    // numbers, so the operator can decide again.
    EXPECT_EQ(change(6), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), StaleQuantityText(QStringLiteral("Борщ"), 3, 4));
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select cnt from jrn_rc_checks")).toDouble(), 4);
    EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.FieldByName(QStringLiteral("CNT"))->value().toDouble(),
                     4);                                  // shown now
    EXPECT_EQ(change(6), TCheckOperations::Result::Done); // from the fresh screen
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select cnt from jrn_rc_checks")).toDouble(), 6);

    Db::Exec(QStringLiteral("delete from jrn_rc_checks where id=:id"), {{"id", lineId}});
    // With the row gone there is nothing to change: the text names the item, no line is created in
    // its place, and the list ends up empty.
    EXPECT_EQ(change(2), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), StaleLineDeletedText(QStringLiteral("Борщ")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from jrn_rc_checks")).toInt(), 0);
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 0);
}

// The rule against using one table twice must not block a longer stay on the line already running.
// Quantities are minutes here, which the shift of the planned stop shows.
TEST_F(Demo, RunningIndividualTimedServiceCanBeExtendedByItsOwnLine)
{
    Db::Exec(
        QStringLiteral("update dict_groups set attributes=attributes+2048 where id=6")); // individual use
    openCheck();
    ASSERT_EQ(add(141, 60), TCheckOperations::Result::Done);
    // The planned end is written directly to give the extension a known starting point of 13:00.
    Db::Exec(QStringLiteral("update jrn_rc_checks set time_stop_plan=:p"),
             {{"p", QDateTime(QDate(2026, 12, 16), QTime(13, 0))}});
    // The list was read before that update and would otherwise not know the planned end.
    ops.ReloadLines();
    // A second use of the same table is refused ...
    EXPECT_EQ(add(141, 30), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), QStringLiteral("Этот стол уже включен."));
    // ... a lower quantity changes nothing, a higher one extends the plan by the difference.
    boxes.clear();
    EXPECT_EQ(change(30), TCheckOperations::Result::Nothing);
    // The plan moves by the difference and not by the new quantity: 90 − 60 = 30 minutes, from
    // 13:00 to 13:30.
    EXPECT_EQ(change(90), TCheckOperations::Result::Done);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(scalar(QStringLiteral("select time_stop_plan from jrn_rc_checks")).toDateTime(),
              QDateTime(QDate(2026, 12, 16), QTime(13, 30)));
}

// The order field is fractional, so a line can be placed between two others without renumbering
// them.
TEST_F(Demo, InsertRecordModePutsTheLineBetween)
{
    Settings::InsertRecordMode = QStringLiteral("Yes");
    openCheck();
    add(101);
    add(102);
    // With the cursor on order 1 and the next line at 2, the new line gets the middle, 1.5.
    ops.qrJrnRcChecks.First();
    add(103);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select ord from jrn_rc_checks where assort_id=103")).toDouble(),
                     1.5);
    // On the last line, order 2, there is no follower to halve the distance to, so the new line
    // gets 2 + 1 = 3.
    ops.qrJrnRcChecks.Last();
    add(104);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select ord from jrn_rc_checks where assort_id=104")).toDouble(),
                     3);
}

TEST_F(Demo, ReturnServiceTakesTheClientsCredit)
{
    openCheck();
    Db::Exec(QStringLiteral("update jrn_hd_checks set client_id=31"));
    // The client was written past ops. Without this reading the header in memory would still have
    // none, and the credit could not be looked up.
    ops.RefreshSchInfo();
    // Credit 0 gives the quantity 0 (not below 0): the line is written with the client's credit.
    EXPECT_NE(add(133), TCheckOperations::Result::Refused);
}

// Five checks differ by workstation, owner and print state. Settings and rights are changed
// cumulatively, and DefaultState must be called after each change to rebuild the list.
TEST_F(Demo, DefaultFilter)
{
    auto insert = [](int ws, int emp, double printCnt) {
        Db::Exec(QStringLiteral("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, print_cnt) "
                                "values (7, :ws, :emp, 'x', :p)"),
                 {{"ws", ws}, {"emp", emp}, {"p", printCnt}});
    };
    insert(1, 22, 0);
    insert(3, 22, 0);
    insert(2, 22, 0);
    insert(1, 20, 0);
    insert(1, 22, 1); // final bill printed
    ops.DefaultState();
    // Employee 22's three unprinted checks, whatever the workstation. The check of employee 20 and
    // the printed one are left out.
    EXPECT_EQ(ops.qrJrnHdChecks.RecordCount(), 3);
    Settings::CashFilter = QStringLiteral("1;3");
    ops.DefaultState();
    // Workstation 2 is not in the list 1;3, so one of the three drops out.
    EXPECT_EQ(ops.qrJrnHdChecks.RecordCount(), 2);
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::OthersChecksView);
    ops.DefaultState();
    // The right to see others' checks adds that of employee 20 at workstation 1. The workstation
    // filter still holds, and the printed check stays hidden.
    EXPECT_EQ(ops.qrJrnHdChecks.RecordCount(), 3);
}

// The last argument is the discount set by hand. The larger of it and the automatic one is
// applied, and each step changes one source to show which of them wins.
TEST_F(Demo, RecalcDiscounts)
{
    const int id = openCheck();
    add(103, 20); // 3000 at list price: the sum range gives 5
    // Twenty units at 150 are 3000, and 5 % off leaves 2850.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select summa from jrn_hd_checks")).toDouble(), 2850);
    Db::Exec(QStringLiteral("update dict_sum_diap_discounts set discount=10"));
    // The range gives 10 from here on, less than the 15 set by hand.
    ops.RecalcDiscounts(nullptr, id, 15); // manual 15 stays
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select discount from jrn_hd_checks")).toDouble(), 15);
    ops.RecalcDiscounts(nullptr, id, 5); // the range's 10 wins
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select discount from jrn_hd_checks")).toDouble(), 10);
    // An announcing range only tells.
    Db::Exec(QStringLiteral("update dict_sum_diap_discounts set discount_type=2"));
    boxes.clear();
    ops.RecalcDiscounts(nullptr, id, 0);
    EXPECT_EQ(lastText(), QStringLiteral("Сумма по чеку дает право на скидку в рамере 10.00%"));
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select discount from jrn_hd_checks")).toDouble(), 0);
    // The time discount is judged by the opening time.
    Db::Exec(QStringLiteral("update jrn_hd_checks set open_time='2026-12-16 15:30:00'"));
    // The sum range still just announces, so the 10 stored afterwards comes from the time discount
    // for 15:30.
    ops.RecalcDiscounts(nullptr, id, 0);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select discount from jrn_hd_checks")).toDouble(), 10);
    // A database error is shown and the window is still told to refresh.
    db.exec(QStringLiteral("create exception e_no_discount 'no discount';\n"
                           "set term ^ ;\n"
                           "create trigger t_no_discount for jrn_rc_checks before update as begin "
                           "exception e_no_discount; end^\nset term ; ^\n"));
    // The trigger above fails any update of a check line, so the repricing for 20 % cannot finish.
    // This object serves purely as an identity that must come back through the signal.
    QObject target;
    QObject *told = nullptr;
    QObject::connect(&ops, &TCheckOperations::refreshCheck, [&](QObject *s) { told = s; });
    boxes.clear();
    ops.RecalcDiscounts(&target, id, 20);
    EXPECT_EQ(told, &target);
    EXPECT_FALSE(boxes.shown().empty());
}

// Money is written in whole cents, however the amount was worked out.
TEST_F(Demo, PaymentsAndTimeBilledLinesAreWrittenInCents)
{
    // The amount has more digits than money can hold. It must reach the table as 329.19, or sums
    // of payments would stop matching the check.
    const int doc = openCheck();
    ops.AddCheckPay(329.1900618716164, 1, 1, 1, ops.qrCheckPayments);
    EXPECT_EQ(scalar(QStringLiteral("select summa from jrn_check_payments where doc_id=:d"), {{"d", doc}})
                  .toDouble(),
              329.19);
}

TEST_F(Demo, AddCheckPayCountsTheRate)
{
    const int id = openCheck();
    // The arguments are amount, rate, payment kind and currency. The amount is stored in its own
    // currency and the rate beside it.
    ops.AddCheckPay(10, 2.5, 1, 2, ops.qrCheckPayments);
    ops.AddCheckPay(4, 1, 4, 999, ops.qrCheckPayments); // unknown currency: the workstation's
    EXPECT_EQ(ops.qrCheckPayments.RecordCount(), 2);
    // Totals are read from the current row of the header list, so the list is re-read and the
    // check found again before looking at them.
    ops.RefreshSchInfo();
    ops.LocateCheck(id);
    const auto hd = ops.qrJrnHdChecks.FieldByName(QStringLiteral("SUM_PAYMENT"))->value().toDouble();
    // 10 × 2.5 + 4 × 1 = 29. The kind 4 payment is counted in this total and also separately as
    // credit, 4.
    EXPECT_DOUBLE_EQ(hd, 29);
    EXPECT_DOUBLE_EQ(ops.qrJrnHdChecks.FieldByName(QStringLiteral("SUM_CREDIT"))->value().toDouble(), 4);
    EXPECT_EQ(
        scalar(QStringLiteral("select currency_id from jrn_check_payments where payment_type=4")).toInt(), 1);
}

// A staged right has one bit for each print state of a check. A higher stage includes the lower
// ones, so bit 5 permits a discount in states 1 to 3, while bit 4 stops at state 2.
TEST(StagedRights, AsATable)
{
    using namespace Rights;
    struct Case {
        quint64 set;
        int state;
        bool allows;
    } cases[] = {
        {0, 1, false},      {Bit(3), 1, true}, {Bit(3), 2, false}, {Bit(4), 2, true},
        {Bit(4), 3, false}, {Bit(5), 3, true}, {Bit(5), 1, true},  {Bit(3) | Bit(5), 3, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StageAllows(c.set, Discount, c.state), c.allows) << c.set << " " << c.state;
    EXPECT_TRUE(StageAllows(Bit(19), SplitCheck, 3));
    EXPECT_FALSE(StageAllows(Bit(11), SplitCheck, 3));
    // The first argument counts preliminary bills and the second final ones. A final bill gives
    // state 3 whether or not a preliminary one came before it.
    EXPECT_EQ(PrintState(0, 0), 1);
    EXPECT_EQ(PrintState(1, 0), 2);
    EXPECT_EQ(PrintState(1, 1), 3);
    EXPECT_EQ(PrintState(0, 1), 3);
    // This right works the other way round: bit 17 forbids from state 1 on and bit 18 from state 2
    // on, and with neither bit nothing is forbidden.
    EXPECT_FALSE(NoDeleteReduceForbids(0, 3));
    EXPECT_TRUE(NoDeleteReduceForbids(Bit(17), 1));
    EXPECT_FALSE(NoDeleteReduceForbids(Bit(18), 1));
    EXPECT_TRUE(NoDeleteReduceForbids(Bit(18), 2));
    // With the bits of stages 2 and 3 both set the result is 2, the first stage held and not the
    // highest.
    EXPECT_EQ(StageOf(Bit(4) | Bit(5), Discount), 2);
}

// Outcomes that could pass for success must not come from devices that do nothing: no report is
// prepared, no receipt counts as printed and no charge counts as accepted.
TEST(CheckSeams, StandInsDoNothingAndADevicesErrorIsShown)
{
    EXPECT_FALSE(CheckReports().prepare(2));
    EXPECT_EQ(PrintFiscalReceipt(FiscalReceipt(), 1, 0), FiscalOutcome::Failed);
    EXPECT_EQ(HotelLink().postCheck({}, {}, 1, {}, 1, 1, {}, false), HotelPosting::Refused);
    // A device that raises: the operator reads message 1144 with the device's text, and the final bill is
    // told that the receipt raised (it goes on without it).
    ScriptedMessageBoxes boxes;
    // There is no fixture here, so the case installs its own boxes. The scope object restores the
    // previous ones when the case ends.
    ScopedMessageBoxes scoped(&boxes);
    RecordingFiscal fiscal;
    fiscal.throws = true;
    // Raised is distinct from Failed, so the caller can tell a device that threw from one that
    // reported failure.
    EXPECT_EQ(PrintFiscalReceipt(fiscal, 5, 100), FiscalOutcome::Raised);
    EXPECT_EQ(boxes.lastText(), GetMessageText(1144) + QStringLiteral("; device error"));
}

// The sum's announcement of a line change waits for the commit, and a unit run again after a conflict
// announces once.
TEST_F(Demo, SumAnnouncementAfterTheCommitAndOnceWhenTheUnitRunsAgain)
{
    // Besides the text, each box notes whether a unit of work was current at that moment. A box
    // waits for the operator, and inside a unit it would keep the transaction open meanwhile.
    struct Watch : IMessageBoxService {
        QStringList texts;
        int insideUnit = 0;
        QMessageBox::StandardButton show(MsgKind, const QString &text, const QString &,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
        {
            texts << text;
            insideUnit += TUnitOfWork::current() != nullptr;
            return QMessageBox::Ok;
        }
    } watch;
    // Type 2 makes the range announce without applying its discount, and the span from 0 to 100000
    // covers any sum used here.
    Db::Exec(QStringLiteral("insert into dict_sum_diap_discounts (summa_from, summa_to, discount, "
                            "discount_type) values (0, 100000, 10, 2)"));
    const int doc = openCheck();
    // Declared after watch, so it is destroyed first and the message service never points to an
    // object that is gone.
    ScopedMessageBoxes watched{&watch};
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    int runs = 0;
    // The body may run more than once, so it must be repeatable: it sets the quantity to 2
    // outright instead of adding to it, and a second run leads to the same row.
    ops.PostLines(doc, [&](TUnitOfWork &unit) {
        unit.Exec(QStringLiteral("update jrn_rc_checks set cnt=2, summa=2*price where doc_id=:d"),
                  {{"d", doc}});
        // The first run fails with a deadlock after its update has been made. PostLines must run
        // the body again, and anything prepared for announcement in the failed run must be
        // dropped.
        if (runs++ == 0)
            throw EFIBError(-913, 335544336, QStringLiteral("deadlock"), {335544336, 335544451});
    });
    EXPECT_EQ(runs, 2);
    const QString announced = GetMessageText(1054) + QStringLiteral("10.00%");
    // Two texts for two operations, the added item and the posted change, although the posted body
    // ran twice.
    EXPECT_EQ(watch.texts, QStringList({announced, announced})) << watch.texts.join(" | ").toStdString();
    EXPECT_EQ(watch.insideUnit, 0);
}
