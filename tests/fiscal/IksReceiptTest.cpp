/*
 * Prints a check from a temporary demo database through the IKS receipt routine, and in one test
 * through that of Mini500, on a TFiscalRegister whose tape and totals can be read back. The tests
 * load the check with LoadCheck, print it directly or through TFiscalReceiptService, and then
 * compare the register, the header row in the database and the message boxes shown. A printed
 * check is marked in cash_print_cnt and refused as a final bill from then on, so a test that wants
 * it printed again calls unmark first. Faults are set on the register by call number, so those
 * numbers depend on the order in which a routine calls it.
 */
#include "core/Messages.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "fiscal/Mini500Model.h"
#include "tests/support/TempDatabase.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace
{

// A closed check of the demo venue: a discounted row, a surcharged row of a group sold in whole
// quantities, a partner's row without tax group, a rejected row; paid in cash and by card in a foreign
// currency, together above the total.
class IksReceipt : public testing::Test
{
protected:
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    // Members are built top down and destroyed bottom up, so dir must stand above pending, boxes
    // above scopedBoxes and reg above prn, each of which uses the one before it.
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TFiscalRegister reg{QStringLiteral("IKS")};
    std::unique_ptr<TIksObject> prn = std::make_unique<TIksObject>(reg);
    TReceiptOptions options{false, {"Fiscal", 10}};
    int checkId = 0;

    // The pending list and the delay hook are set through global functions, so TearDown has to
    // take both back. The empty delay keeps retries from really waiting.
    void SetUp() override
    {
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        checkId = makeCheck(true);
    }
    // Inserts a check with its two payments and returns its id. Without withRows it has payments
    // but no rows, and a clientId of 0 is stored as NULL. The header is inserted with 123, the
    // rows with a tax group (90 + 33), yet LoadCheck gives 143 for the full check because the
    // partner's 20 counts there.
    int makeCheck(bool withRows, int clientId = 0)
    {
        Db::Exec(QStringLiteral(
                     "insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal, "
                     "summa, client_id) values (7, 1, 5, '100050001', 0, 1, 123, :client)"),
                 {{"client", clientId ? QVariant(clientId) : QVariant()}});
        // The insert names no id, so it is read back as the largest one. That holds because
        // nothing else writes to this temporary database.
        const int id =
            Db::SelectOne(QStringLiteral("select max(id) as id from jrn_hd_checks"))->value("id").toInt();
        const QString rc =
            QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, "
                           "price, summa, tax_group, reject) values (gen_id(gen_id_jrn_rc_checks, 1), ") +
            QString::number(id) + QStringLiteral(", %1)");
        if (withRows) {
            // Two at 50 make 100, sold at 45 for 90, so the tape has to show a discount of 10.00.
            // The next row goes the other way, from 30 to 33.
            Db::Exec(rc.arg("101, 1, 2, 50, 45, 90, '1', 0"));
            Db::Exec(rc.arg("111, 2, 1, 30, 33, 33, '2', 0"));
            Db::Exec(rc.arg("104, 3, 1, 20, 20, 20, '', 0"));
            Db::Exec(rc.arg("102, 4, 1, 40, 40, 40, '1', 1"));
        }
        const QString pay = QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa, "
                                           "exchange_rate) values (gen_id(gen_id_jrn_check_payments, 1), ") +
                            QString::number(id) + QStringLiteral(", %1)");
        // 50 in cash and 5 at a rate of 40, which is 200, make 250 against a receipt of 123. The
        // card part therefore has to be cut to 123 - 50 = 73.
        Db::Exec(pay.arg("1, 50, 1"));
        Db::Exec(pay.arg("3, 5, 40"));
        return id;
    }
    void TearDown() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
    }
    // Reads the count from the database and not from a loaded check, which would still hold the
    // value from before printing.
    int cashPrintCnt()
    {
        return Db::SelectOne(QStringLiteral("select cash_print_cnt from jrn_hd_checks where id = ") +
                             QString::number(checkId))
            ->value("cash_print_cnt")
            .toInt();
    }
    // Clears only the mark in the database. The register keeps its totals and tape, so a second
    // print on the same register adds to them.
    void unmark()
    {
        Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") +
                 QString::number(checkId));
    }
};

} // namespace

TEST_F(IksReceipt, ClosedCheckPrintsOnceAndIsMarked)
{
    // The two flags are singleRow and toSale, so this prints the whole check as a sale.
    ASSERT_TRUE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    EXPECT_DOUBLE_EQ(reg.daySales(), 123);
    // The two tax groups add up to the full 123; the row with an empty group reaches neither.
    EXPECT_EQ(reg.dayByTaxGroup().value(1), 90);
    EXPECT_EQ(reg.dayByTaxGroup().value(2), 33);
    EXPECT_DOUBLE_EQ(reg.dayByPayment().value(3), 50); // cash
    EXPECT_DOUBLE_EQ(reg.dayByPayment().value(0), 73); // card, 200 cut to the rest of the total
    // Only the cash payment goes into the drawer, the 73 by card does not.
    EXPECT_DOUBLE_EQ(reg.drawerCash(), 50);
    EXPECT_EQ(reg.lastReceiptNo(), 1);
    const QString tape = reg.tape().join('\n');
    EXPECT_TRUE(tape.contains("Чек номер: 100050001")) << tape.toStdString();
    // The line carries the full 100.00 and the discount follows on a line of its own, which leaves
    // the row's 90.
    EXPECT_TRUE(tape.contains("Борщ 2.000 x 50.00 = 100.00 1")) << tape.toStdString();
    // A drink, of a group sold in whole numbers: its count at its unit price.
    EXPECT_TRUE(tape.contains("Кофе американо 1.000 x 30.00 = 30.00 2")) << tape.toStdString();
    EXPECT_TRUE(tape.contains("СКИДКА 10.00")) << tape.toStdString();
    EXPECT_TRUE(tape.contains("НАЦЕНКА 3.00")) << tape.toStdString();
    EXPECT_FALSE(tape.contains("Сметана"));  // the partner's row
    EXPECT_FALSE(tape.contains("Вареники")); // rejected
    EXPECT_EQ(cashPrintCnt(), 1);
    // The pending record has to be gone once the check is marked, or the next start would take the
    // receipt for an unmarked one.
    EXPECT_TRUE(pending.records().isEmpty());
    EXPECT_TRUE(prn->HeadText.isEmpty());

    // A second final bill is refused and prints nothing.
    const int lines = reg.tape().size();
    EXPECT_FALSE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(boxes.lastText(), GetMessageText(1103));
    EXPECT_EQ(reg.tape().size(), lines);
}

TEST_F(IksReceipt, LostReplyOnAnyMemberNeverRegistersTwice)
{
    // Each n loses the answer to a different call. A blind repeat of a line would show in the
    // total, for example 123 + 90 = 213 for the first row.
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        unmark();
        // A new register starts with empty totals, so 123 and receipt 1 are the expected results
        // on every turn.
        TFiscalRegister fresh(QStringLiteral("IKS"));
        TIksObject obj(fresh);
        fresh.loseReplyOnCall = n;
        EXPECT_TRUE(PrintReceiptIKS(obj, LoadCheck(checkId), false, true, options));
        EXPECT_DOUBLE_EQ(fresh.daySales(), 123);
        EXPECT_EQ(fresh.lastReceiptNo(), 1);
        EXPECT_EQ(cashPrintCnt(), 1);
    }
    // A single lost reply is settled without asking the operator.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(IksReceipt, RefusalsRetriesAndReturns)
{
    // No answer at all on a line: the operator declines the retry, the receipt is cancelled, nothing marked.
    reg.loseReplyOnCall = 2;
    // Three lost replies use up all attempts of the link, so this time the question reaches the
    // operator, unlike the single loss in the test above.
    reg.loseReplies = 3;
    // Answers are queued before the call, because the box is answered while the routine is still
    // running.
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    EXPECT_TRUE(boxes.lastText().startsWith(GetMessageText(1126) + "Фискальный регистратор не отвечает"));
    EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
    EXPECT_DOUBLE_EQ(reg.daySales(), 0);
    EXPECT_EQ(cashPrintCnt(), 0);

    // A refused line, Yes: repeated once, printed once.
    boxes.clear();
    // Here the call itself fails, so repeating the line is right and the total still comes to 123.
    reg.failOnCall = 2;
    boxes.answer(QMessageBox::Yes);
    EXPECT_TRUE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_DOUBLE_EQ(reg.daySales(), 123);
    EXPECT_EQ(cashPrintCnt(), 1);

    // A return of the first row from the journal: printed though the check is marked, and not marked again.
    unmark();
    // singleRow is true and toSale false, so only the row at index 0 is returned, 90 in all. The
    // mark stays at 0, which keeps the check open for its final bill.
    EXPECT_TRUE(PrintReceiptIKS(*prn, LoadCheck(checkId), true, false, options, 0));
    EXPECT_DOUBLE_EQ(reg.dayReturns(), 90);
    EXPECT_EQ(cashPrintCnt(), 0);

    // Paper out: No cancels.
    boxes.clear();
    // This state lasts until it is switched off below, so a retry would meet it again; the queued
    // No ends the receipt.
    reg.paperOut = true;
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    EXPECT_TRUE(boxes.lastText().contains("Нет бумаги"));
    reg.paperOut = false;

    // A payment kind the register has no index for: refused before a receipt opens.
    Db::Exec(QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa) values "
                            "(gen_id(gen_id_jrn_check_payments, 1), ") +
             QString::number(checkId) + ", 5, 1)");
    // The tape already holds the receipts printed above, so only an unchanged length proves that
    // nothing was added. The first two payments would cover the total, and still the third kind
    // alone stops the receipt.
    const int lines = reg.tape().size();
    EXPECT_FALSE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    EXPECT_EQ(reg.tape().size(), lines);
    EXPECT_EQ(cashPrintCnt(), 0);
}

TEST_F(IksReceipt, XLeavesTotalsZResetsThemIntoFiscalMemory)
{
    ASSERT_TRUE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    prn->CashIn(10000);
    prn->PrintXReport(0);
    EXPECT_FALSE(prn->Failed());
    EXPECT_DOUBLE_EQ(reg.daySales(), 123);
    EXPECT_TRUE(reg.tape().contains("ПРОДАЖИ: 123.00"));
    EXPECT_TRUE(reg.fiscalMemory().isEmpty());

    // The Z report is stored under this date, and the report by date below looks for it between 1
    // and 31 March.
    reg.today = QDate(2026, 3, 14);
    prn->PrintZReport(0);
    ASSERT_EQ(reg.fiscalMemory().size(), 1);
    EXPECT_DOUBLE_EQ(reg.fiscalMemory().first().sales, 123);
    // The Z report clears both the sales and the drawer, after their sum has gone into the fiscal
    // memory.
    EXPECT_DOUBLE_EQ(reg.daySales(), 0);
    EXPECT_DOUBLE_EQ(reg.drawerCash(), 0);
    prn->PrintXReport(0);
    EXPECT_EQ(reg.tape().last(), "В КАССЕ: 0.00");
    // The tape is not cut by a Z report, so the line with 123.00 from the first X is still on it;
    // the new X has to add one with 0.00.
    EXPECT_TRUE(reg.tape().contains("ПРОДАЖИ: 0.00"));

    // A receipt after Z counts anew; the report by date finds the Z.
    unmark();
    ASSERT_TRUE(PrintReceiptIKS(*prn, LoadCheck(checkId), false, true, options));
    EXPECT_DOUBLE_EQ(reg.daySales(), 123);
    PrintReportByDateIKS(*prn, 0, QDate(2026, 3, 1), QDate(2026, 3, 31));
    EXPECT_FALSE(prn->Failed());
    EXPECT_TRUE(reg.tape().contains("ОТЧЕТ С 01.03.2026 ПО 31.03.2026"));
    EXPECT_TRUE(reg.tape().contains("Z № 1 14.03.2026: 123.00"));
    // A receipt cannot be open during a report.
    prn->HeadText = "x";
    prn->BeginReceipt();
    // This refusal comes as an exception, whereas the reports above are checked through Failed().
    EXPECT_THROW(prn->PrintZReport(0), EDeviceError);
    prn->Reset();
}

TEST_F(IksReceipt, FinalBillDispatch)
{
    // Attributes 4 makes this partner the client excluded from receipts that the cases refer to by
    // id 9001.
    Db::Exec(
        "insert into dict_partners (id, name, attr_client, attributes) values (9001, 'Посольство', 1, 4)");
    // fiscalAfter is the fiscal flag of the header after the call. receipts is expected both as
    // the header's print count and as the register's last receipt number, and an empty message
    // means that no box may appear.
    struct Case {
        const char *mode, *model;
        bool excludedClient, empty, partnerOnly, printer;
        FiscalOutcome outcome;
        int fiscalAfter, receipts;
        const char *message;
    };
    // NotNeeded leaves two different states. The flag drops to 0 when the check itself needs no
    // receipt (excluded client, no rows, partner's row only) and stays 1 when the mode or the
    // model prints none (Standard, SamsungER350, DatecsFP550).
    const Case cases[] = {
        {"Standard", "IKS", false, false, false, true, FiscalOutcome::NotNeeded, 1, 0, ""},
        {"Fiscal", "IKS", false, false, false, true, FiscalOutcome::Printed, 1, 1, ""},
        {"Double", "IKS", false, false, false, true, FiscalOutcome::Printed, 1, 1, ""},
        {"Fiscal", "IKS", true, false, false, true, FiscalOutcome::NotNeeded, 0, 0, ""},
        {"Fiscal", "IKS", false, true, false, true, FiscalOutcome::NotNeeded, 0, 0,
         "Распечатать пустой чек?"},
        {"Fiscal", "IKS", false, false, true, true, FiscalOutcome::NotNeeded, 0, 0, ""},
        {"Fiscal", "SamsungER350", false, false, false, true, FiscalOutcome::NotNeeded, 1, 0, ""},
        {"Fiscal", "DatecsFP550", false, false, false, true, FiscalOutcome::NotNeeded, 1, 0, ""},
        {"Fiscal", "IKS", false, false, false, false, FiscalOutcome::Raised, 1, 0, "не открыт"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.mode << " " << c.model << " excluded " << c.excludedClient << " empty " << c.empty
                     << " partner " << c.partnerOnly << " printer " << c.printer);
        TFiscalRegister r(QStringLiteral("IKS"));
        TIksObject obj(r);
        // The printer and the settings are fetched through callbacks, so a missing printer is
        // found only during printReceipt, which shows a box and returns Raised.
        TFiscalReceiptService service([&]() -> IFiscalPrinter * { return c.printer ? &obj : nullptr; },
                                      [&] {
                                          return TFiscalDispatchSettings{c.mode, c.model, false, options};
                                      });
        // The partner-only check also starts without rows and gets its single row, with an empty
        // tax group, just below.
        const int id = makeCheck(!c.empty && !c.partnerOnly, c.excludedClient ? 9001 : 0);
        if (c.partnerOnly)
            Db::Exec(QStringLiteral(
                         "insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, "
                         "summa, tax_group) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 104, 1, 20, 20, "
                         "20, '')")
                         .arg(id));
        boxes.clear();
        EXPECT_EQ(service.printReceipt(id, 0), c.outcome);
        const DbRow h = *Db::SelectOne(
            QStringLiteral("select fiscal, cash_print_cnt from jrn_hd_checks where id = %1").arg(id));
        EXPECT_EQ(h.value("fiscal").toInt(), c.fiscalAfter);
        EXPECT_EQ(h.value("cash_print_cnt").toInt(), c.receipts);
        EXPECT_EQ(r.lastReceiptNo(), c.receipts);
        // An empty string starts with its terminating zero, so this tests whether a message is
        // expected at all.
        if (*c.message)
            EXPECT_TRUE(boxes.lastText().contains(QString::fromUtf8(c.message)))
                << boxes.lastText().toStdString();
        else
            EXPECT_TRUE(boxes.shown().empty());
    }
}

// With each receipt confirmed: a client excluded from receipts is not asked about one and his check is
// recorded as one without a receipt; another client's "No" leaves the check to be printed later.
TEST_F(IksReceipt, ConfirmedReceiptsAndTheClientExcludedFromThem)
{
    Db::Exec(
        "insert into dict_partners (id, name, attr_client, attributes) values (9001, 'Посольство', 1, 4)");
    struct Case {
        int client;
        QMessageBox::StandardButton answer;
        int asked, fiscalAfter, receipts;
    };
    // The excluded client has a Yes queued that must not be used. A No leaves the flag at 1 with
    // no receipt, so the check can still be printed, and a Yes prints one.
    const Case cases[] = {
        {9001, QMessageBox::Yes, 0, 0, 0}, {0, QMessageBox::No, 1, 1, 0}, {0, QMessageBox::Yes, 1, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.client << " answer " << c.answer);
        TFiscalRegister r(QStringLiteral("IKS"));
        TIksObject obj(r);
        TFiscalReceiptService service([&]() -> IFiscalPrinter * { return &obj; },
                                      [&] {
                                          // The third setting is true here and turns on the
                                          // question before a receipt; the dispatch test above has
                                          // it false.
                                          return TFiscalDispatchSettings{"Fiscal", "IKS", true, options};
                                      });
        const int id = makeCheck(true, c.client);
        boxes.clear();
        boxes.answer(c.answer);
        service.printReceipt(id, 0);
        // Counts only the boxes with the question itself, so that another message cannot pass for
        // it.
        const int asked = int(std::count_if(boxes.shown().cbegin(), boxes.shown().cend(),
                                            [](const auto &b) { return b.text == GetMessageText(1050); }));
        EXPECT_EQ(asked, c.asked);
        const DbRow h = *Db::SelectOne(
            QStringLiteral("select fiscal, cash_print_cnt from jrn_hd_checks where id = %1").arg(id));
        EXPECT_EQ(h.value("fiscal").toInt(), c.fiscalAfter);
        EXPECT_EQ(r.lastReceiptNo(), c.receipts);
    }
}

TEST_F(IksReceipt, Mini500SaleFailedSaleAndReturn)
{
    // A failed line: no payment closes a partial receipt; it is annulled and the check stays unmarked.
    TFiscalRegister r(QStringLiteral("Mini500"));
    TMini500Object mini(r);
    r.failOnCall = 3;
    // This routine takes a sign as text in place of the two flags: empty for a sale, "-" for a
    // return.
    EXPECT_FALSE(PrintReceiptMini500(mini, LoadCheck(checkId), QString(), false, options));
    EXPECT_EQ(boxes.lastText(), "Ошибка работы с кассовым аппаратом. Чек не распечатан.");
    EXPECT_EQ(r.receipt(), TFiscalRegister::Receipt::None);
    EXPECT_EQ(r.lastReceiptNo(), 0);
    EXPECT_FALSE(r.tape().join('\n').contains("ОПЛАТА"));
    EXPECT_EQ(cashPrintCnt(), 0);

    // Every row but the rejected one, the partner's too (tax group 1), then the check's discount down to
    // the header's total (its rows' sum).
    ASSERT_TRUE(PrintReceiptMini500(mini, LoadCheck(checkId), QString(), false, options));
    // The rows at their list prices make 100 + 30 + 20 = 150, and a discount of 7.00 on the whole
    // check brings them to 143. The difference per row is not printed as it is on the IKS.
    EXPECT_DOUBLE_EQ(LoadCheck(checkId).summa, 143);
    EXPECT_DOUBLE_EQ(r.daySales(), 143);
    EXPECT_TRUE(r.tape().contains("Сметана 1.000 x 20.00 = 20.00 1"));
    EXPECT_TRUE(r.tape().contains("СКИДКА 7.00"));
    EXPECT_EQ(cashPrintCnt(), 1);

    // A return registers the rejected row as well; the model marks returns too.
    unmark();
    ASSERT_TRUE(PrintReceiptMini500(mini, LoadCheck(checkId), "-", false, options));
    // The rejected row adds 40 to the lines, yet the amount returned is still the header's 143,
    // since the discount takes up the difference.
    EXPECT_DOUBLE_EQ(r.dayReturns(), 143);
    EXPECT_TRUE(r.tape().contains("Вареники с  1.000 x 40.00 = 40.00 1"));
    EXPECT_EQ(cashPrintCnt(), 1);
}
