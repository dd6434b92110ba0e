/*
 * Drives the receipt routines of several register models in one common form and checks that the
 * same check leads to the same result on them. A table of TModel entries joins the maker of a
 * printer object to its print routine; a test walks the table or looks a model up by name, gives
 * it a TFiscalRegister of that name and prints a check loaded from a temporary database. What
 * happened is then read from the register, the header row and the message boxes. The mark in the
 * database outlasts a register, so unmark has to come before a check is printed again. Mini500 has
 * another signature and is handled outside the table.
 */
#include "core/Messages.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/ArticleModels.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/Mariya301Model.h"
#include "fiscal/Mini500Model.h"
#include "fiscal/MiniFP54Model.h"
#include "fiscal/MiniFpModels.h"
#include "fiscal/PartnerSlips.h"
#include "tests/support/TempDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// One model as the tests drive it: its object over a register, its receipt routine, the register's
// payment kinds of cash and card, and its text for "no paper".
struct TModel {
    const char *name;
    // Keys into dayByPayment. The same two payments land under different keys, for example 3 and 0
    // on MiniFP4 but 1 and 4 on FPU550.
    int cashKind, cardKind;
    // Kept as UTF-8 bytes, so it has to go through QString::fromUtf8 before it is compared.
    const char *paperText;
    // The object works on the register passed by reference, so the register must be declared first
    // and outlive it.
    std::function<std::unique_ptr<IFiscalPrinter>(TFiscalRegister &)> make;
    // With singleRow only the row at index row is printed. toSale set to false turns the receipt
    // into a return.
    std::function<bool(IFiscalPrinter &, const TCheckData &, bool singleRow, bool toSale,
                       const TReceiptOptions &, int row)>
        print;
};

// Wraps a routine that takes its own printer class so that it can be called through
// IFiscalPrinter. The cast is to a reference, so an object of another model ends in std::bad_cast
// and not in a null pointer. Default arguments do not work through a function pointer, which is
// why row is passed on each time.
template <class Object, class Routine>
TModel model(const char *name, int cash, int card, const char *paper, Routine r)
{
    return {
        name,
        cash,
        card,
        paper,
        [](TFiscalRegister &reg) -> std::unique_ptr<IFiscalPrinter> { return std::make_unique<Object>(reg); },
        [r](IFiscalPrinter &p, const TCheckData &c, bool single, bool sale, const TReceiptOptions &o,
            int row) { return r(dynamic_cast<Object &>(p), c, single, sale, o, row); }};
}

// The list is built on the first call and kept until the program ends, so the tests may hold
// pointers to its entries.
const std::vector<TModel> &models()
{
    static const std::vector<TModel> list = {
        model<TMiniFpObject>("MiniFP", 0, 1, "Нет бумаги", &PrintReceiptMiniFP),
        model<TMiniFp4Object>("MiniFP4", 3, 0, "Закончилась бумага", &PrintReceiptMiniFP4),
        model<TFpu550Object>("FPU550", 1, 4, "Закончилась чековая или контрольная лента",
                             &PrintReceiptFPU550),
        model<TElite777Object>("Elite777", 1, 4, "Закончилась чековая лента", &PrintReceiptElite777),
        model<TMariya301Object>("Mariya301", 1, 2, "Нет бумаги", &PrintReceiptMariya301),
        model<TMiniFp54Object>("MiniFP54", 0, 2, "отсутствует бумага", &PrintReceiptMiniFP54),
        model<TIksObject>("IKS", 3, 0, "Нет бумаги", &PrintReceiptIKS),
    };
    return list;
}

// A closed check of the demo venue: a discounted row, a surcharged row of a group sold in whole
// quantities, a partner's row without tax group, a rejected row; paid in cash and by card in a foreign
// currency, together above the total of 123.
class ModelReceipts : public testing::Test
{
protected:
    // The order of these members matters: the pending list takes its path from dir, and
    // scopedBoxes points to boxes, so each must be built later and destroyed earlier than what it
    // uses.
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TReceiptOptions options{false, {"Fiscal", 10}};
    int checkId = 0;

    void SetUp() override
    {
        setPendingReceipts(&pending);
        // Retries call this hook in place of a real wait, which keeps loops over many failing
        // calls fast.
        setFiscalDelay([](int) {});
        checkId = makeCheck(true);
    }
    // Runs before the members are destroyed, so the global pointer to the pending list is cleared
    // while the list still exists.
    void TearDown() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
    }
    // Returns the id of a new check that always has two payments, 50 and 5 at a rate of 40. A test
    // that passes false adds its own rows afterwards, and its total must stay within these 250 for
    // the receipt to be paid.
    int makeCheck(bool withRows)
    {
        Db::Exec(QStringLiteral(
            "insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal, "
            "summa) values (7, 1, 5, '100050001', 0, 1, 123)"));
        const int id =
            Db::SelectOne(QStringLiteral("select max(id) as id from jrn_hd_checks"))->value("id").toInt();
        // The last marker takes the remaining columns as one string, from assort_id to reject, so
        // the order of the values has to match the column list.
        const QString rc =
            QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, "
                           "price, summa, tax_group, reject) values (gen_id(gen_id_jrn_rc_checks, 1), ") +
            QString::number(id) + QStringLiteral(", %1)");
        if (withRows) {
            // List price 50 against a selling price of 45 gives a discount of 10.00 over two
            // pieces; the next row gives a surcharge of 3.00 on one.
            Db::Exec(rc.arg("101, 1, 2, 50, 45, 90, '1', 0"));
            Db::Exec(rc.arg("111, 2, 1, 30, 33, 33, '2', 0"));
            // The empty tax group is what keeps this row off the fiscal receipt, and the last
            // value of the next row, reject 1, does the same there. The receipt is therefore 90 +
            // 33 = 123.
            Db::Exec(rc.arg("104, 3, 1, 20, 20, 20, '', 0"));
            Db::Exec(rc.arg("102, 4, 1, 40, 40, 40, '1', 1"));
        }
        const QString pay = QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa, "
                                           "exchange_rate) values (gen_id(gen_id_jrn_check_payments, 1), ") +
                            QString::number(id) + QStringLiteral(", %1)");
        Db::Exec(pay.arg("1, 50, 1"));
        Db::Exec(pay.arg("3, 5, 40"));
        return id;
    }
    // An id of 0 stands for the fixture's own check.
    int cashPrintCnt(int id = 0)
    {
        return Db::SelectOne(QStringLiteral("select cash_print_cnt from jrn_hd_checks where id = ") +
                             QString::number(id ? id : checkId))
            ->value("cash_print_cnt")
            .toInt();
    }
    // Only the fixture's check is reset; a test that makes another one has to clear its mark
    // itself.
    void unmark()
    {
        Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") +
                 QString::number(checkId));
    }
};

} // namespace

TEST_F(ModelReceipts, ClosedCheckPrintsOnEveryModelOnceAndIsMarked)
{
    for (const TModel &m : models()) {
        SCOPED_TRACE(m.name);
        // The previous model has marked the check, and without this reset the next one would
        // refuse it.
        unmark();
        boxes.clear();
        // The register is created under the model's name, the same name that the dispatch settings
        // use.
        TFiscalRegister reg(m.name);
        auto prn = m.make(reg);
        ASSERT_TRUE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        const QString tape = reg.tape().join('\n');
        EXPECT_DOUBLE_EQ(reg.daySales(), 123) << tape.toStdString();
        EXPECT_DOUBLE_EQ(reg.dayByTaxGroup().value(1), 90);
        EXPECT_DOUBLE_EQ(reg.dayByTaxGroup().value(2), 33);
        // The cash is taken in full and the card only for what is left, 123 - 50 = 73, so the
        // surplus does not show up as change in the drawer.
        EXPECT_DOUBLE_EQ(reg.dayByPayment().value(m.cashKind), 50);
        EXPECT_DOUBLE_EQ(reg.dayByPayment().value(m.cardKind), 73); // 200 cut to the rest of the total
        EXPECT_DOUBLE_EQ(reg.drawerCash(), 50);
        EXPECT_EQ(reg.lastReceiptNo(), 1);
        EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
        // The models word the number line in one of two ways, and either is accepted.
        EXPECT_TRUE(tape.contains("Номер: 100050001") || tape.contains("Чек номер: 100050001"))
            << tape.toStdString();
        EXPECT_TRUE(tape.contains("Борщ"));
        EXPECT_TRUE(tape.contains("СКИДКА 10.00")) << tape.toStdString();
        EXPECT_TRUE(tape.contains("НАЦЕНКА 3.00")) << tape.toStdString();
        EXPECT_FALSE(tape.contains("Сметана"));  // the partner's row
        EXPECT_FALSE(tape.contains("Вареники")); // rejected
        EXPECT_EQ(cashPrintCnt(), 1);
        EXPECT_TRUE(pending.records().isEmpty());
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        if (QString(m.name) == "IKS") {
            EXPECT_EQ(reg.display(), "К оплате: 123.00");
        }

        // A second final bill is refused and prints nothing.
        const int lines = reg.tape().size();
        // The check is loaded again and now carries the mark, which is what the refusal rests on.
        EXPECT_FALSE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        EXPECT_EQ(boxes.lastText(), GetMessageText(1103));
        EXPECT_EQ(reg.tape().size(), lines);

        // A return of the first row from the journal prints though the check is marked; it is not marked.
        unmark();
        EXPECT_TRUE(m.print(*prn, LoadCheck(checkId), true, false, options, 0));
        // Returns have a total of their own and do not lower the sales of the day.
        EXPECT_DOUBLE_EQ(reg.dayReturns(), 90);
        EXPECT_EQ(cashPrintCnt(), 0);
    }
}

TEST_F(ModelReceipts, FailedStepShowsTheModelsErrorAndMarksNothing)
{
    for (const TModel &m : models()) {
        SCOPED_TRACE(m.name);
        boxes.clear();
        // Up to ten questions are answered with No, so the test does not depend on how often a
        // model asks before it gives up.
        for (int i = 0; i < 10; ++i)
            boxes.answer(QMessageBox::No);
        TFiscalRegister reg(m.name);
        auto prn = m.make(reg);
        reg.paperOut = true;
        EXPECT_FALSE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        ASSERT_FALSE(boxes.shown().empty());
        // Looks at the first box, because the cause has to be shown before whatever the cancelling
        // may add.
        EXPECT_TRUE(boxes.shown().front().text.contains(QString::fromUtf8(m.paperText)))
            << boxes.shown().front().text.toStdString();
        EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
        EXPECT_EQ(reg.lastReceiptNo(), 0);
        EXPECT_EQ(cashPrintCnt(), 0);
        // A record left here would let the next start mark a check that was not printed.
        EXPECT_TRUE(pending.records().isEmpty());

        // Paper back: the same check prints.
        reg.paperOut = false;
        boxes.clear();
        EXPECT_TRUE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
        // The loop does not reset the mark at its top, so the print just made has to be cleared
        // here for the next model.
        unmark();
    }
}

TEST_F(ModelReceipts, LostReplyOnAnyMemberNeverRegistersTwice)
{
    for (const TModel &m : models())
        for (int n = 1; n <= 16; ++n) {
            // A model that makes fewer than n calls does not reach the fault, and the turn is then
            // an ordinary print with the same expected results.
            SCOPED_TRACE(testing::Message() << m.name << " call " << n);
            unmark();
            TFiscalRegister reg(m.name);
            auto prn = m.make(reg);
            // Only the reply is lost, the register has carried the call out. The routine must find
            // that out and not send the call again, or the total would exceed 123.
            reg.loseReplyOnCall = n;
            EXPECT_TRUE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
            EXPECT_DOUBLE_EQ(reg.daySales(), 123);
            EXPECT_EQ(reg.lastReceiptNo(), 1);
            EXPECT_EQ(cashPrintCnt(), 1);
        }
    // Checked once after all turns: none of the single losses may have reached the operator.
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
}

TEST_F(ModelReceipts, FinalBillDispatchesEveryModel)
{
    struct Case {
        const char *model;
        bool empty;
        FiscalOutcome outcome;
        int fiscalAfter, marked, receipts;
    };
    // An empty check is NotNeeded and its flag drops to 0, but the register's receipt counter
    // differs: Mariya301 and MiniFP54 end at 1 with the check unmarked, FPU550 stays at 0.
    const Case cases[] = {
        {"Mini500", false, FiscalOutcome::Printed, 1, 1, 1},
        {"MiniFP", false, FiscalOutcome::Printed, 1, 1, 1},
        {"MiniFP4", false, FiscalOutcome::Printed, 1, 1, 1},
        {"FPU550", false, FiscalOutcome::Printed, 1, 1, 1},
        {"Elite777", false, FiscalOutcome::Printed, 1, 1, 1},
        {"Mariya301", false, FiscalOutcome::Printed, 1, 1, 1},
        {"MiniFP54", false, FiscalOutcome::Printed, 1, 1, 1},
        {"Mariya301", true, FiscalOutcome::NotNeeded, 0, 0, 1},
        {"MiniFP54", true, FiscalOutcome::NotNeeded, 0, 0, 1},
        {"FPU550", true, FiscalOutcome::NotNeeded, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " empty " << c.empty);
        TFiscalRegister reg(c.model);
        std::unique_ptr<IFiscalPrinter> prn;
        // Mini500 is not found by the loop below, so its object is made here.
        if (QString(c.model) == "Mini500")
            prn = std::make_unique<TMini500Object>(reg);
        for (const TModel &m : models())
            if (QString(c.model) == m.name)
                prn = m.make(reg);
        TFiscalReceiptService service([&] { return prn.get(); },
                                      [&] {
                                          return TFiscalDispatchSettings{"Fiscal", c.model, false, options};
                                      });
        // Each turn gets a check of its own, so no mark from an earlier turn can interfere.
        const int id = makeCheck(!c.empty);
        boxes.clear();
        EXPECT_EQ(service.printReceipt(id, 0), c.outcome);
        const DbRow h = *Db::SelectOne(
            QStringLiteral("select fiscal, cash_print_cnt from jrn_hd_checks where id = %1").arg(id));
        EXPECT_EQ(h.value("fiscal").toInt(), c.fiscalAfter);
        EXPECT_EQ(h.value("cash_print_cnt").toInt(), c.marked);
        EXPECT_EQ(reg.lastReceiptNo(), c.receipts);
        // An empty check is reported to the operator with this text even where the register
        // counted a receipt.
        if (c.empty) {
            EXPECT_EQ(boxes.lastText(), GetMessageText(1051));
        }
    }
}

// The FPU550 object hears nothing back from a call the register carried out. Yes to the question reads the
// register's status before anything is sent again, so the receipt holds every line once, whichever call it
// was (the discounted line's article or its markup among them).
TEST_F(ModelReceipts, Fpu550YesAfterAnUnansweredCallSendsNothingTwice)
{
    // Goes through the calls one by one, since the state the register is in differs with the call
    // whose answer is missing.
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(testing::Message() << "call " << n);
        unmark();
        boxes.clear();
        TFiscalRegister reg("FPU550");
        TFpu550Object prn(reg);
        reg.loseReplyOnCall = n;
        reg.loseReplies = 3; // every attempt of the link: no answer at all
        EXPECT_TRUE(PrintReceiptFPU550(prn, LoadCheck(checkId), false, true, options));
        // A line sent twice would raise this total, and a line left out after the question would
        // lower it.
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
        EXPECT_EQ(reg.lastReceiptNo(), 1);
        EXPECT_EQ(cashPrintCnt(), 1);
    }
}

// A Mini500 that fails annuls the receipt and says "Чек не распечатан": the final bill fails with it, so the
// check is neither closed without a receipt nor told that it needs none.
TEST_F(ModelReceipts, Mini500FailureFailsTheFinalBill)
{
    TFiscalRegister reg("Mini500");
    TMini500Object prn(reg);
    TFiscalReceiptService service([&] { return &prn; },
                                  [&] {
                                      return TFiscalDispatchSettings{"Fiscal", "Mini500", false, options};
                                  });
    const int id = makeCheck(true);
    reg.paperOut = true;
    boxes.clear();
    // Failed and NotNeeded must not be mixed up: the flag stays 1 below, so the check still counts
    // as one that needs a receipt.
    EXPECT_EQ(service.printReceipt(id, 0), FiscalOutcome::Failed);
    EXPECT_EQ(boxes.lastText(), "Ошибка работы с кассовым аппаратом. Чек не распечатан.");
    const DbRow h = *Db::SelectOne(
        QStringLiteral("select fiscal, cash_print_cnt from jrn_hd_checks where id = %1").arg(id));
    EXPECT_EQ(h.value("fiscal").toInt(), 1);
    EXPECT_EQ(h.value("cash_print_cnt").toInt(), 0);
    EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
}

namespace
{
// The values go into the statement as written, so one call can set several columns, as in
// "origin_price = 31, price = 33". They must not contain a % followed by a digit, which the later
// arg calls would replace. Every row of that article in the check is changed.
void setRow(int checkId, int assortId, const QString &values)
{
    Db::Exec(QStringLiteral("update jrn_rc_checks set %1 where doc_id = %2 and assort_id = %3")
                 .arg(values)
                 .arg(checkId)
                 .arg(assortId));
}
} // namespace

TEST_F(ModelReceipts, Fpu550RefusesAPriceChangeBeforeZAndFollowsTheListPrice)
{
    TFiscalRegister reg("FPU550");
    TFpu550Object prn(reg);
    ASSERT_TRUE(PrintReceiptFPU550(prn, LoadCheck(checkId), false, true, options));
    // The article is stored at the row's list price of 50 and not at the 45 it is sold for; the
    // difference goes onto the receipt as a discount.
    EXPECT_DOUBLE_EQ(reg.articles().value(LoadCheck(checkId).rows[0].id).price, 50);
    // The receipt opens under the check's employee.
    EXPECT_EQ(reg.tape().value(1), "КАССИР 5");

    // The list price of a sold article changed: refused before a receipt opens, until a Z report.
    unmark();
    // The register still holds 50 for this article and now meets 55, and it has sales of it since
    // the last Z report.
    setRow(checkId, 101, "origin_price = 55");
    EXPECT_FALSE(PrintReceiptFPU550(prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(boxes.lastText(), "У товара Борщ изменилась цена без выполнения Z-отчета.");
    // The counter stands where the first receipt left it, so the refused attempt did not use up a
    // number.
    EXPECT_EQ(reg.lastReceiptNo(), 1);
    // The Z report closes the day in which the article was sold, and after it the new price is
    // accepted.
    prn.ZReport(options.operatorPassword);
    boxes.clear();
    ASSERT_TRUE(PrintReceiptFPU550(prn, LoadCheck(checkId), false, true, options));
    EXPECT_DOUBLE_EQ(reg.articles().value(LoadCheck(checkId).rows[0].id).price, 55);
    EXPECT_DOUBLE_EQ(reg.daySales(), 123); // 110 less 20 (the row's 90) and 33

    // WaitForPriceChange: the article goes in at today's list price; the row's price becomes a percentage.
    const int id = makeCheck(false);
    Db::Exec(
        QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa, "
                       "tax_group) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 103, 1, 95, 90, 90, '1')")
            .arg(id));
    // The entry is dated yesterday so that it is already in force today. Its price type 3 and
    // currency 1 have to match the options set below, or the list price would not be found.
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (103, 3, 1, :d, 100)"),
             {{"d", QDate::currentDate().addDays(-1)}});
    // A copy, so that the fixture's options keep the price from the row.
    TReceiptOptions wait = options;
    wait.waitForPriceChange = true;
    wait.typePriceId = 3;
    wait.currencyId = 1;
    // A second register has no articles yet, so the price of 100 meets no older one.
    TFiscalRegister reg2("FPU550");
    TFpu550Object prn2(reg2);
    ASSERT_TRUE(PrintReceiptFPU550(prn2, LoadCheck(id), false, true, wait));
    // The row says 95 at 90, but the article goes in at 100. The way from 100 to 90 is 10 percent,
    // printed as 10.00, and the sale is still the row's 90.
    EXPECT_TRUE(reg2.tape().contains("Котлета по-киевски 1.000 x 100.00 = 100.00 1"))
        << reg2.tape().join('\n').toStdString();
    EXPECT_TRUE(reg2.tape().contains("СКИДКА 10.00"));
    EXPECT_DOUBLE_EQ(reg2.daySales(), 90);
}

TEST_F(ModelReceipts, MiniFP54SellsAtTheListPriceAndKeepsTheRowsAmount)
{
    // A row of 95 at 90; today's list says 100. The article is programmed at 100 and the line is brought
    // to the row's 90 by its percentage, so the register's total is what the payments cover.
    const int id = makeCheck(false);
    // The row holds both prices, 95 and 90, so the two runs below can be told apart: the base
    // changes between 100 and 95 while the amount must stay 90.
    Db::Exec(
        QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa, "
                       "tax_group) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 103, 1, 95, 90, 90, '1')")
            .arg(id));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (103, 3, 1, :d, 100)"),
             {{"d", QDate::currentDate().addDays(-1)}});
    TReceiptOptions wait = options;
    wait.waitForPriceChange = true;
    wait.typePriceId = 3;
    wait.currencyId = 1;
    TFiscalRegister reg("MiniFP54");
    TMiniFp54Object prn(reg);
    ASSERT_TRUE(PrintReceiptMiniFP54(prn, LoadCheck(id), false, true, wait))
        << boxes.lastText().toStdString();
    // The price comes from the list and not from the row's 95.
    EXPECT_DOUBLE_EQ(reg.articles().value(LoadCheck(id).rows[0].id).price, 100);
    EXPECT_TRUE(reg.tape().contains("СКИДКА 10.00")) << reg.tape().join('\n').toStdString();
    EXPECT_DOUBLE_EQ(reg.daySales(), 90);
    EXPECT_EQ(reg.lastReceiptNo(), 1);

    // Without the list the article keeps the row's price of 95.
    Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = %1").arg(id));
    // A new register is needed here, because the first one already holds the article at 100.
    TFiscalRegister plain("MiniFP54");
    TMiniFp54Object prn2(plain);
    ASSERT_TRUE(PrintReceiptMiniFP54(prn2, LoadCheck(id), false, true, options));
    EXPECT_DOUBLE_EQ(plain.articles().value(LoadCheck(id).rows[0].id).price, 95);
    // Starting from 95 the line is reduced by 5 and not by 10, so the amount is the same as
    // before.
    EXPECT_DOUBLE_EQ(plain.daySales(), 90);
}

TEST_F(ModelReceipts, Elite777AndMiniFP54ProgramEveryRowTheySellAndNothingUnchanged)
{
    // A free row (no amount) with a tax group is sold, so its article is programmed too.
    Db::Exec(
        QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa, "
                       "tax_group) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 112, 1, 30, 0, 0, '1')")
            .arg(checkId));
    // Both models run on the same check, so what the first one changes in its rows has to be put
    // back at the end of the turn.
    for (const char *name : {"Elite777", "MiniFP54"}) {
        SCOPED_TRACE(name);
        unmark();
        TFiscalRegister reg(name);
        std::unique_ptr<IFiscalPrinter> prn;
        const TModel *m = nullptr;
        for (const TModel &candidate : models())
            if (QString(candidate.name) == name)
                m = &candidate;
        prn = m->make(reg);
        // The free row adds a line but no amount, so the total stays at 123.
        ASSERT_TRUE(m->print(*prn, LoadCheck(checkId), false, true, options, 0))
            << boxes.lastText().toStdString();
        EXPECT_TRUE(reg.tape().join('\n').contains("Капучино"));
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
        // Three articles are written: the borscht, the coffee and the free cappuccino. The row
        // without a tax group and the rejected one are not sold, so theirs are not.
        EXPECT_EQ(reg.articleWrites(), 3);

        // Printed again: nothing is programmed anew; a price changed alone does not reprogram Elite777.
        unmark();
        // Elite777 gets a new list price for the coffee, 31 in place of 30, while MiniFP54 prints
        // the unchanged rows again. Neither may cause a fourth write.
        if (QString(name) == "Elite777")
            setRow(checkId, 111, "origin_price = 31, price = 33");
        ASSERT_TRUE(m->print(*prn, LoadCheck(checkId), false, true, options, 0))
            << boxes.lastText().toStdString();
        EXPECT_EQ(reg.articleWrites(), 3);
        // Restores the coffee's prices for the model that follows.
        setRow(checkId, 111, "origin_price = 30, price = 33");
    }
}

TEST_F(ModelReceipts, MiniFP54CleansTextFieldsAndSurvivesMalformedCommands)
{
    // The name holds a semicolon, which separates the fields of a command, and quotes. Sent as it
    // is, it would split the article's name into two fields.
    Db::Exec("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (9001, 'Салат; "
             "\"особый\"', "
             "2, 'порц', 1)");
    Db::Exec(
        QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa, "
                       "tax_group) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 9001, 1.5, 10, 10, 15, '2')")
            .arg(checkId));
    TFiscalRegister reg("MiniFP54");
    TMiniFp54Object prn(reg);
    ASSERT_TRUE(PrintReceiptMiniFP54(prn, LoadCheck(checkId), false, true, options));
    // The semicolon has become a space, which leaves two in a row, and the quotes have stayed.
    EXPECT_TRUE(reg.tape().contains("Салат  \"особый\" 1.500 x 10.00 = 15.00 2"))
        << reg.tape().join('\n').toStdString();
    // The 123 of the fixture's rows and 1.5 at 10, which is 15.
    EXPECT_DOUBLE_EQ(reg.daySales(), 138);

    // Malformed commands get the register's error numbers, never a crash or an action.
    const int lines = reg.tape().size();
    // The buffer works both ways: t400me reads the command from it and leaves the answer in it. A
    // copy is passed so that the caller's command stays as it was.
    auto send = [&](const QByteArray &command) {
        QByteArray answer = command;
        const bool ok = prn.t400me(answer);
        return std::make_pair(ok, answer);
    };
    // The order of these commands matters. The same pay gets 305 before open_port and 15 before
    // cashier_registration, and only after both do the later commands get answers about their own
    // fields.
    EXPECT_EQ(send("pay;0;1.00;"), std::make_pair(false, QByteArray("305")));
    EXPECT_TRUE(send("open_port;1;9600;").first);
    EXPECT_EQ(send("pay;0;1.00;"), std::make_pair(false, QByteArray("15")));
    EXPECT_TRUE(send("cashier_registration;1;0;").first);
    EXPECT_EQ(send("sale_plu;0;0;"), std::make_pair(false, QByteArray("5")));
    EXPECT_EQ(send("pay;x;1.00;"), std::make_pair(false, QByteArray("21")));
    EXPECT_EQ(send("get_plu_info;424242;"), std::make_pair(false, QByteArray("27")));
    // One command with 150 fields, to see that an excess of fields is answered and not stored past
    // some limit.
    EXPECT_EQ(send(QByteArray("in_out;").append(QByteArray("0;").repeated(150))),
              std::make_pair(false, QByteArray("4")));
    EXPECT_EQ(send("no_such;"), std::make_pair(false, QByteArray("3")));
    EXPECT_EQ(send("execute_X_report;11111"), std::make_pair(false, QByteArray("56"))); // a wrong access code
    EXPECT_EQ(send(""), std::make_pair(false, QByteArray("3")));
    QByteArray noise(64, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    quint32 seed = 7;
    for (int i = 0; i < 300; ++i) {
        // The product wraps around in unsigned arithmetic, which is well defined. The byte is
        // taken from bit 16 upwards because the low bits of such a generator repeat after a short
        // period.
        for (char &c : noise)
            c = char((seed = seed * 1103515245u + 12345u) >> 16);
        // The length runs from 0 to 63 bytes, so empty and very short commands are among them.
        const auto [ok, answer] = send(noise.left(i % 64));
        // Random bytes are not required to fail, but if they do, the answer has to be a positive
        // error number. The two checks after the loop show that nothing was printed and no receipt
        // was opened.
        if (!ok) {
            EXPECT_GT(answer.toInt(), 0) << answer.toStdString();
        }
    }
    EXPECT_EQ(reg.tape().size(), lines);
    EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
}

TEST_F(ModelReceipts, Mariya301KeyLockAndUnpaidReceipts)
{
    TFiscalRegister reg("Mariya301");
    TMariya301Object prn(reg);
    // The key is checked before the lock: position 2 is refused with one text, and at position 5
    // the routine gets as far as the second one.
    reg.keyPosition = 2;
    EXPECT_FALSE(PrintReceiptMariya301(prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(boxes.lastText(), GetMessageText(1011) + " P.");
    reg.keyPosition = 5;
    reg.lockedByOther = true;
    EXPECT_FALSE(PrintReceiptMariya301(prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(boxes.lastText(), GetMessageText(1012));
    reg.lockedByOther = false;
    // Both refusals come before the receipt opens, so not even a heading is on the tape.
    EXPECT_TRUE(reg.tape().isEmpty());

    // The number line fails after the receipt opened: the receipt is aborted, not left open.
    reg.failOnCall = 2;
    EXPECT_FALSE(PrintReceiptMariya301(prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
    // The object must also give up its own lock when a receipt fails, not only abort the receipt.
    EXPECT_FALSE(prn.locked());

    // Paid short: the register does not close the receipt, so it is aborted and the check is not printed.
    Db::Exec(QStringLiteral("delete from jrn_check_payments where payment_type = 3 and doc_id = ") +
             QString::number(checkId));
    // Only the 50 in cash is left to pay 123, so the failure comes at closing, after the lines
    // have been registered.
    EXPECT_FALSE(PrintReceiptMariya301(prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
    EXPECT_EQ(reg.lastReceiptNo(), 0);
    EXPECT_EQ(cashPrintCnt(), 0);
    EXPECT_FALSE(prn.locked());

    // The zero Z report closes a day without sales into the fiscal memory; a day with sales needs the
    // ordinary one.
    prn.PrintZeroZReport();
    // This works because each receipt above was refused or aborted, so the day has no sales yet.
    ASSERT_EQ(reg.fiscalMemory().size(), 1);
    EXPECT_EQ(reg.fiscalMemory()[0].sales, 0);
    EXPECT_TRUE(reg.tape().contains("НУЛЕВОЙ Z-ОТЧЕТ"));
    ASSERT_NE(prn.OpenCheck("1"), 0);
    // Amounts are passed in hundredths, so 10000 is 100.00, and the call returns the line's
    // amount. The receipt is then closed with exactly this sum, which gives the day its first
    // sale.
    ASSERT_EQ(prn.FiscalLineEx("Чай", 1, 10000, 0, 1, 0, 1, 1, 0, 0), 10000);
    ASSERT_EQ(prn.CloseCheckEx(10000, 0, 0, 0), 10000);
    // With that sale in the day the zero report is refused by an exception, and the fiscal memory
    // keeps its single entry.
    EXPECT_THROW(prn.PrintZeroZReport(), EDeviceError);
    EXPECT_EQ(reg.fiscalMemory().size(), 1);
}

TEST_F(ModelReceipts, Mariya301TapeShowsEachLineAsItsCountAtItsUnitPrice)
{
    Db::Exec(QStringLiteral("insert into dict_groups (id, name, parent_id, attributes, tax_group) "
                            "values (7, 'Развесные', 1, 2, 'А')"));
    // The last value is the portion size. It differs from 1 for the juice, the cognac and the
    // dumplings, whose counts below are in units and not in portions.
    const char *items[] = {"151, 'Сыр', 7, 'кг', 1", "152, 'Сок томатный', 3, 'мл', 200",
                           "153, 'Коньяк', 4, 'мл', 50", "154, 'Пельмени', 2, 'шт', 12"};
    for (const char *item : items)
        Db::Exec(
            QStringLiteral("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (") +
            item + ")");
    // The fixture's rows go, so the tape and the total come from the table below alone.
    Db::Exec(QStringLiteral("delete from jrn_rc_checks where doc_id = ") + QString::number(checkId));
    struct Row {
        const char *values; // assort_id, ord, cnt, origin_price, price, summa, tax_group
        const char *tape;
    };
    // The expected line is the count in units at the price of one unit, so 200 ml of juice at 0.30
    // is 60.00. For the cognac 0.366667 rounded to 0.37 would give 150 x 0.37 = 55.50, while 0.150
    // x 366.67 gives the correct 55.00.
    const Row rows[] = {
        {"101, 1, 2, 45, 45, 90, '1'", "Борщ 2.000 x 45.00 = 90.00 1"},              // pieces
        {"151, 2, 0.25, 12, 12, 3, '1'", "Сыр 0.250 x 12.00 = 3.00 1"},              // weighed
        {"141, 3, 90, 2, 2, 180, '1'", "Бильярдный стол 90.000 x 2.00 = 180.00 1"},  // billed by time
        {"152, 4, 200, 0.3, 0.3, 60, '2'", "Сок томатный 200.000 x 0.30 = 60.00 2"}, // 200 ml portions
        {"154, 5, 12, 5, 4.5, 54, '1'", "Пельмени 12.000 x 5.00 = 60.00 1"},         // discounted (6.00)
        // A unit price finer than a cent (55.00 for 150 ml) stays a thousand units at their price.
        {"153, 6, 150, 0.366667, 0.366667, 55, '2'", "Коньяк 0.150 x 366.67 = 55.00 2"},
    };
    // The row's values fill the remaining marker and end with the tax group; the 0 after them
    // marks the row as not rejected.
    const QString rc =
        QStringLiteral(
            "insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, "
            "tax_group, reject) values (gen_id(gen_id_jrn_rc_checks, 1), ") +
        QString::number(checkId) + QStringLiteral(", %1, 0)");
    for (const Row &row : rows)
        Db::Exec(rc.arg(row.values));
    // Sets both payments to 500 at a rate of 1, because the fixture's 250 would not cover 442.
    Db::Exec(QStringLiteral("update jrn_check_payments set summa = 500, exchange_rate = 1 where doc_id = ") +
             QString::number(checkId));

    TFiscalRegister reg("Mariya301");
    TMariya301Object prn(reg);
    ASSERT_TRUE(PrintReceiptMariya301(prn, LoadCheck(checkId), false, true, options));
    const QString tape = reg.tape().join('\n');
    for (const Row &row : rows)
        EXPECT_TRUE(tape.contains(QString::fromUtf8(row.tape))) << row.tape << "\n" << tape.toStdString();
    // Twelve at 5.00 are 60.00 on the line, and the row's amount is 54.
    EXPECT_TRUE(tape.contains("СКИДКА 6.00")) << tape.toStdString();
    // 90 + 3 + 180 + 60 + 54 + 55 = 442, so rounding on the lines has not moved the total.
    EXPECT_DOUBLE_EQ(reg.daySales(), 442); // the rows' sums
}

TEST_F(ModelReceipts, MiniFpAndMiniFP4VoidAReceiptPaidShort)
{
    // Leaves only 50 in cash for a receipt of 123.
    Db::Exec(QStringLiteral("delete from jrn_check_payments where payment_type = 3 and doc_id = ") +
             QString::number(checkId));
    for (const char *name : {"MiniFP", "MiniFP4"}) {
        SCOPED_TRACE(name);
        TFiscalRegister reg(name);
        boxes.clear();
        boxes.answer(QMessageBox::No);
        // Starts as true, so the check after the branches fails unless the routine really returned
        // false.
        bool printed = true;
        if (QString(name) == "MiniFP") {
            TMiniFpObject prn(reg);
            printed = PrintReceiptMiniFP(prn, LoadCheck(checkId), false, true, options);
            // The box joins three parts: the common heading, the model's own error and the
            // question that the queued No answers.
            EXPECT_EQ(boxes.lastText(),
                      GetMessageText(1126) + "Оплата меньше суммы чека. " + GetMessageText(1047));
        } else {
            TMiniFp4Object prn(reg);
            printed = PrintReceiptMiniFP4(prn, LoadCheck(checkId), false, true, options);
        }
        EXPECT_FALSE(printed);
        // The lines had been registered before the payment fell short, so the receipt is voided on
        // paper and does not just disappear.
        EXPECT_TRUE(reg.tape().contains("ЧЕК АННУЛИРОВАН"));
        EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
        EXPECT_EQ(reg.lastReceiptNo(), 0);
        EXPECT_EQ(cashPrintCnt(), 0);
    }
}

TEST_F(ModelReceipts, XLeavesTotalsZResetsThemOnEveryModel)
{
    const QDate day(2026, 3, 14);
    // The models share no interface for these operations, so each entry wraps its model's own
    // calls and the loop below runs one sequence for all of them.
    struct Service {
        const char *name;
        std::function<void(IFiscalPrinter &)> cashIn, x, z, byDate;
    };
    // The MiniFP4 entries hold this variable by reference, so it has to live as long as the list.
    int port = 1;
    // One day before and one after, here 130326 and 150326, so the Z report of the 14th falls
    // inside the range.
    const QString from = day.addDays(-1).toString("ddMMyy"), to = day.addDays(1).toString("ddMMyy");
    // Each entry puts in the same 100.00, which Mariya301 takes as 10000 hundredths. The date
    // formats differ too: six digits, dots or slashes. IKS is absent because its reports are
    // tested with its receipts.
    const std::vector<Service> services = {
        {"MiniFP", [](IFiscalPrinter &p) { dynamic_cast<TMiniFpObject &>(p).InOut(0, 100); },
         [](IFiscalPrinter &p) { dynamic_cast<TMiniFpObject &>(p).ExecProcFP("PrintReport", 1, "10", ""); },
         [](IFiscalPrinter &p) { dynamic_cast<TMiniFpObject &>(p).ExecProcFP("PrintReport", 1, "48", ""); },
         [&](IFiscalPrinter &p) {
             dynamic_cast<TMiniFpObject &>(p).ExecProcFP("FMReport", 5, "3,\"13.03.2026\",\"15.03.2026\",0,0",
                                                         "");
         }},
        {"MiniFP4", [&](IFiscalPrinter &p) { dynamic_cast<TMiniFp4Object &>(p).Avans_(port, 100); },
         [&](IFiscalPrinter &p) { dynamic_cast<TMiniFp4Object &>(p).DayReport_(port); },
         [&](IFiscalPrinter &p) { dynamic_cast<TMiniFp4Object &>(p).DayClrReport_(port); },
         [&](IFiscalPrinter &p) { dynamic_cast<TMiniFp4Object &>(p).PeriodicRepShort_(port, from, to); }},
        {"FPU550", [](IFiscalPrinter &p) { dynamic_cast<TFpu550Object &>(p).InOut(100); },
         [](IFiscalPrinter &p) { dynamic_cast<TFpu550Object &>(p).XReport("0000"); },
         [](IFiscalPrinter &p) { dynamic_cast<TFpu550Object &>(p).ZReport("0000"); },
         [&](IFiscalPrinter &p) { dynamic_cast<TFpu550Object &>(p).PrintRepByDate("0000", from, to); }},
        {"Elite777", [](IFiscalPrinter &p) { dynamic_cast<TElite777Object &>(p).InOut(100); },
         [](IFiscalPrinter &p) { dynamic_cast<TElite777Object &>(p).XReport(); },
         [](IFiscalPrinter &p) { dynamic_cast<TElite777Object &>(p).ZReport(); },
         [&](IFiscalPrinter &p) { dynamic_cast<TElite777Object &>(p).PrintTaxReport(from, to); }},
        {"Mariya301", [](IFiscalPrinter &p) { dynamic_cast<TMariya301Object &>(p).MoveCash(1, 10000); },
         [](IFiscalPrinter &p) { dynamic_cast<TMariya301Object &>(p).XReport(); },
         [](IFiscalPrinter &p) { dynamic_cast<TMariya301Object &>(p).ZReport(); },
         [&](IFiscalPrinter &p) {
             QDate f = day.addDays(-1), t = day.addDays(1);
             dynamic_cast<TMariya301Object &>(p).PeriodicalFiscalReportDate(f, t);
         }},
        {"MiniFP54",
         [](IFiscalPrinter &p) { ServiceInputOutputMiniFP54(dynamic_cast<IMiniFP54Printer &>(p), 100); },
         [](IFiscalPrinter &p) { PrintXReportMiniFP54(dynamic_cast<IMiniFP54Printer &>(p)); },
         [](IFiscalPrinter &p) { PrintReportMiniFP54(dynamic_cast<IMiniFP54Printer &>(p), "Z1", {}, {}); },
         [&](IFiscalPrinter &p) {
             PrintReportMiniFP54(dynamic_cast<IMiniFP54Printer &>(p), "703", "13/03/2026", "15/03/2026");
         }},
    };
    for (const Service &s : services) {
        SCOPED_TRACE(s.name);
        unmark();
        TFiscalRegister reg(s.name);
        // Set before the first receipt, so that the Z report is stored under a date the period
        // report can find.
        reg.today = day;
        const TModel *m = nullptr;
        for (const TModel &candidate : models())
            if (QString(candidate.name) == s.name)
                m = &candidate;
        auto prn = m->make(reg);
        ASSERT_TRUE(m->print(*prn, LoadCheck(checkId), false, true, options, 0));
        // The cash has to go in before the X report, which prints the drawer: 50 from the receipt
        // and 100 put in make 150.00.
        s.cashIn(*prn);
        s.x(*prn);
        EXPECT_TRUE(reg.tape().contains("X-ОТЧЕТ"));
        EXPECT_TRUE(reg.tape().contains("В КАССЕ: 150.00")) << reg.tape().join('\n').toStdString();
        // The cash put in is not a sale, and the X report leaves the day's total as it was.
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
        EXPECT_TRUE(reg.fiscalMemory().isEmpty());
        s.z(*prn);
        ASSERT_EQ(reg.fiscalMemory().size(), 1);
        // Only the receipt's 123 is stored, without the cash put in.
        EXPECT_DOUBLE_EQ(reg.fiscalMemory().first().sales, 123);
        EXPECT_DOUBLE_EQ(reg.daySales(), 0);
        EXPECT_DOUBLE_EQ(reg.drawerCash(), 0);
        s.byDate(*prn);
        EXPECT_TRUE(reg.tape().contains("Z № 1 14.03.2026: 123.00")) << reg.tape().join('\n').toStdString();
        // A receipt after Z counts anew.
        unmark();
        // The Z report clears the register but not the mark in the database, hence the unmark
        // before this second print.
        ASSERT_TRUE(m->print(*prn, LoadCheck(checkId), false, true, options, 0));
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
    }
}

TEST_F(ModelReceipts, PartnerSlipsFollowASaleInFiscalMode)
{
    // Two partners with rows in the check, a third with goods but none in it.
    Db::Exec("insert into dict_partners (id, name) values (9101, 'ООО Фермер')");
    Db::Exec("insert into dict_partners (id, name) values (9102, 'ИП Пекарь')");
    Db::Exec("insert into dict_partners (id, name) values (9103, 'Никто')");
    // A single arg fills every %1, so i = 2 gives group 902 named after 2 and owned by partner
    // 9102. The partner of a row is found through the group of its article.
    for (int i = 1; i <= 3; ++i)
        Db::Exec(
            QStringLiteral("insert into dict_groups (id, name, parent_id, attributes, tax_group, partner_id) "
                           "values (90%1, 'Партнер %1', 1, 0, '', 910%1)")
                .arg(i));
    // The name is longer than a slip line allows, so the slip has to cut it.
    Db::Exec("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values "
             "(9201, 'Творог домашний фермерский 9%', 901, 'шт', 1)");
    Db::Exec("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values "
             "(9202, 'Хлеб', 902, 'шт', 1)");
    Db::Exec("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values "
             "(9203, 'Мед', 903, 'шт', 1)");
    // The check id is filled in here, and the marker left over takes the values of each row.
    const QString rc =
        QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, "
                       "summa, tax_group) values (gen_id(gen_id_jrn_rc_checks, 1), %1, %2)")
            .arg(checkId);
    // Two at 10 are 20, sold at 9 for 18, so the slip has to show a discount of 2, or 10 percent.
    Db::Exec(rc.arg("9201, 2, 10, 9, 18, ''"));
    Db::Exec(rc.arg("9202, 1, 5, 5, 5, ''"));

    const QString sep(34, '-');
    auto n = [](double v) { return ReceiptMath::LocalNumber(v, 2); }; // slips use the local separator
    // The second argument is the amount of the fiscal receipt, which the closing slip adds to
    // those of the partners.
    const QList<QStringList> docs = PartnerSlipDocuments(LoadCheck(checkId), 123);
    ASSERT_EQ(docs.size(), 3);
    // The name ends in "фермерски", cut to leave room for the amount. The amount of the line is
    // 18, and the count, the price of 10 and the discount of -2 follow below it.
    EXPECT_EQ(docs[0],
              (QStringList{"", "ООО Фермер", sep, "Номер: 100050001", sep,
                           "Творог домашний фермерски " + n(18), "2 X" + n(10).rightJustified(32),
                           "скидка: -10 %" + n(-2).rightJustified(22), sep, "ИТОГО: " + n(18), sep}));
    EXPECT_EQ(docs[1].value(1), "ИП Пекарь");
    // 123 from the receipt, 18 and 5 from the two slips make 146. The third partner has no row in
    // the check and so gets no slip.
    EXPECT_EQ(docs[2], (QStringList{sep, "К ОПЛАТЕ: " + n(146), sep}));

    for (const char *name : {"MiniFP", "FPU550", "Elite777", "Mariya301"}) {
        SCOPED_TRACE(name);
        unmark();
        const TModel *m = nullptr;
        for (const TModel &candidate : models())
            if (QString(candidate.name) == name)
                m = &candidate;
        TFiscalRegister reg(name);
        auto prn = m->make(reg);
        ASSERT_TRUE(m->print(*prn, LoadCheck(checkId), false, true, options, 0));
        const QStringList &tape = reg.tape();
        const int receiptEnd = tape.indexOf("ЧЕК № 1");
        ASSERT_GE(receiptEnd, 0);
        // Searching from the end of the receipt finds the same place as searching from the top, so
        // the partner is not named inside the fiscal receipt.
        EXPECT_EQ(tape.indexOf("ООО Фермер"), tape.indexOf("ООО Фермер", receiptEnd));
        EXPECT_TRUE(tape.contains("ИП Пекарь"));
        EXPECT_FALSE(tape.contains("Никто"));
        // The slips end with the total to pay, whose last line is the separator.
        EXPECT_EQ(tape.last(), sep);
        EXPECT_TRUE(tape.contains("К ОПЛАТЕ: " + n(146)));
        EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
        // The 23 of the partners is printed as plain text and does not enter the register's sales.
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);

        // No slips in "Double" mode, nor after a return.
        unmark();
        // Needs a tape of its own, since the first one already names the partner.
        TFiscalRegister reg2(name);
        auto prn2 = m->make(reg2);
        TReceiptOptions twice = options;
        // Changed in a copy, because the next model in the loop prints with the fixture's "Fiscal"
        // again.
        twice.mark.printMode = "Double";
        ASSERT_TRUE(m->print(*prn2, LoadCheck(checkId), false, true, twice, 0));
        EXPECT_FALSE(reg2.tape().contains("ООО Фермер"));
    }
}

TEST_F(ModelReceipts, JournalRowReceiptsOnAPrintedCheck)
{
    // As the journal meets them: a row rejected is returned before its reject is written (the borscht,
    // 90.00, not rejected yet); a reject withdrawn sells again a row still rejected (the dumplings, 40.00).
    const TCheckData check = LoadCheck(checkId);
    // The rows come in the order of ord, so index 0 is the borscht, 2 the row without a tax group
    // and 3 the rejected dumplings. The two checks below confirm this before the ids are used.
    const int borsch = check.rows[0].id, untaxed = check.rows[2].id, rejected = check.rows[3].id;
    ASSERT_EQ(check.rows[3].reject, 1);
    ASSERT_TRUE(check.rows[2].taxGroup.isEmpty());
    // returned and sold are row ids, and outcome is expected from both calls, the return and the
    // sale.
    struct Case {
        const char *model, *mode;
        bool printedCheck;
        int returned, sold;
        FiscalOutcome outcome;
    };
    const Case cases[] = {
        {"FPU550", "Fiscal", true, borsch, rejected, FiscalOutcome::Printed},
        {"Mariya301", "Double", true, borsch, rejected, FiscalOutcome::Printed},
        {"MiniFP", "Fiscal", true, borsch, rejected, FiscalOutcome::Printed},
        {"MiniFP54", "Fiscal", true, borsch, rejected, FiscalOutcome::Printed},
        {"Elite777", "Fiscal", true, borsch, rejected, FiscalOutcome::Printed},
        {"IKS", "Fiscal", true, borsch, rejected, FiscalOutcome::Printed},
        {"MiniFP4", "Fiscal", true, borsch, rejected,
         FiscalOutcome::NotNeeded}, // not served from the journal
        {"FPU550", "Standard", true, borsch, rejected, FiscalOutcome::NotNeeded},
        {"FPU550", "Fiscal", false, borsch, rejected, FiscalOutcome::NotNeeded}, // never printed
        {"FPU550", "Fiscal", true, untaxed, untaxed, FiscalOutcome::NotNeeded},  // no tax group
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.mode << " printed " << c.printedCheck);
        // Written on each turn, because a row receipt makes sense only for a check that has been
        // printed, and the cases need both states.
        Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = %1 where id = %2")
                     .arg(c.printedCheck ? 1 : 0)
                     .arg(checkId));
        TFiscalRegister reg(c.model);
        const TModel *m = nullptr;
        for (const TModel &candidate : models())
            if (QString(candidate.name) == c.model)
                m = &candidate;
        auto prn = m->make(reg);
        TFiscalReceiptService service([&] { return prn.get(); },
                                      [&] {
                                          return TFiscalDispatchSettings{c.mode, c.model, false, options};
                                      });
        // The row rejected: a return of it; the reject removed: a sale of it again.
        EXPECT_EQ(service.printJournalRow(checkId, c.returned, true), c.outcome);
        // This row still has reject 1 in the database, which would keep it off a whole receipt,
        // yet here it has to be sold.
        EXPECT_EQ(service.printJournalRow(checkId, c.sold, false), c.outcome);
        const bool printed = c.outcome == FiscalOutcome::Printed;
        // The return and the sale go to separate totals, 90 and 40, and are not set off against
        // each other.
        EXPECT_DOUBLE_EQ(reg.dayReturns(), printed ? 90 : 0);
        EXPECT_DOUBLE_EQ(reg.daySales(), printed ? 40 : 0);
        // Each call prints a receipt of its own, so the number reaches 2, and a case that prints
        // nothing does not use one up.
        EXPECT_EQ(reg.lastReceiptNo(), printed ? 2 : 0);
        // On the tape: the return names the borscht, the sale the dumplings, each only in its own receipt.
        const QStringList tape = reg.tape();
        const int returnAt = tape.indexOf("ВОЗВРАТ"), saleAt = tape.indexOf("ПРОДАЖА");
        if (printed) {
            // Stops the test here if either heading is missing or they are in the wrong order,
            // because both positions are used below to cut the tape.
            ASSERT_TRUE(returnAt >= 0 && saleAt > returnAt) << tape.join('\n').toStdString();
            // Takes the tape from the heading of the return up to that of the sale, so a row named
            // in the wrong receipt is noticed.
            const QString returnReceipt = tape.mid(returnAt, saleAt - returnAt).join('\n');
            const QString saleReceipt = tape.mid(saleAt).join('\n');
            EXPECT_TRUE(returnReceipt.contains("Борщ") && !returnReceipt.contains("Вареники"))
                << tape.join('\n').toStdString();
            EXPECT_TRUE(saleReceipt.contains("Вареники") && !saleReceipt.contains("Борщ"))
                << tape.join('\n').toStdString();
        } else {
            // indexOf gives -1 when the heading is not on the tape at all.
            EXPECT_EQ(returnAt, -1);
            EXPECT_EQ(saleAt, -1);
        }
        // Row receipts neither raise nor clear the mark, so the count is still the one set at the
        // start of the turn.
        EXPECT_EQ(cashPrintCnt(), c.printedCheck ? 1 : 0);
    }
}
