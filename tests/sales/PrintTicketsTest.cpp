#include "core/Messages.h"
#include "core/ProgramLog.h"
#include "fiscal/FiscalReceiptService.h"
#include "sales/CheckReports.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/CupsServer.h"
#include "tests/support/RecordingSeams.h"
#include "uikit/eReports.h"

#include <QProcess>
#include <QTemporaryDir>

// Tickets and bills of the order entry against the demo venue's printers: kitchen (department 10) and bar
// (11) tickets with report 2, the preliminary bill on "Касса" with report 3, the final bill with report 4.

namespace
{

// Reports that do what the demo templates' saved queries do when they print: mark the ticket's lines sent
// or count the bill. The marking runs inside the printing unit, as the report engine's queries do.
struct MarkingReports : RecordingReports {
    int report = 0;
    QHash<QString, QVariant> values;
    bool accept = true;
    bool prepare(int id) override
    {
        report = id;
        values.clear();
        return RecordingReports::prepare(id);
    }
    bool setParam(const QString &name, const QVariant &value) override
    {
        values.insert(name, value);
        RecordingReports::setParam(name, value);
        return true;
    }
    // The lines each ticket's item list held when it printed.
    QList<int> ticketLines;
    bool print() override
    {
        calls << QStringLiteral("print");
        const DbParams p{{"doc", values.value(QStringLiteral("doc_id"))},
                         {"dep", values.value(QStringLiteral("depart_id"))},
                         {"rec", values.value(QStringLiteral("rec_id"))}};
        if (report == 2)
            ticketLines << Db::SelectOne(
                               QStringLiteral("select count(*) as n from jrn_rc_checks where doc_id=:doc "
                                              "and coalesce(reject,0)=0 and ((print_to_depart_id=:dep "
                                              "and to_print=1 and :rec=0) or id=:rec)"),
                               p)
                               ->value(QStringLiteral("n"))
                               .toInt();
        if (report == 2)
            Db::Exec(
                QStringLiteral("update jrn_rc_checks set to_print=0, print_cnt=coalesce(print_cnt,0)+1 "
                               "where doc_id=:doc and coalesce(reject,0)=0 and ((print_to_depart_id=:dep "
                               "and to_print=1 and :rec=0) or id=:rec)"),
                p);
        else if (report == 3)
            Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=coalesce(prev_print_cnt,0)+1 "
                                    "where id=:doc"),
                     {{"doc", p.value("doc")}});
        else if (report == 4)
            Db::Exec(
                QStringLiteral("update jrn_hd_checks set print_cnt=coalesce(print_cnt,0)+1 where id=:doc"),
                {{"doc", p.value("doc")}});
        return accept;
    }
    // The printers the jobs went to, with the department of each.
    QStringList jobs() const
    {
        QStringList out;
        QString printer;
        for (const QString &c : calls) {
            if (c.startsWith(QLatin1String("printer ")))
                printer = c.mid(8);
            else if (c.startsWith(QLatin1String("param depart_id=")))
                out << printer + QLatin1Char('/') + c.mid(16);
        }
        return out;
    }
};

struct Printing : Demo {
    MarkingReports reports;
    RecordingFiscal fiscal;
    ScopedCheckSeams seams{TCheckSeams{&reports, &fiscal, nullptr, nullptr}};

    int unsent(int doc)
    {
        return scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d and to_print=1"),
                      {{"d", doc}})
            .toInt();
    }
    double paid(int doc)
    {
        return scalar(QStringLiteral("select coalesce(sum(summa),0) from jrn_check_payments where doc_id=:d"),
                      {{"d", doc}})
            .toDouble();
    }
    QVariant hdValue(int doc, const char *field)
    {
        return scalar(QStringLiteral("select %1 from jrn_hd_checks where id=:d").arg(QLatin1String(field)),
                      {{"d", doc}});
    }
    bool shown(int msg) const
    {
        for (const auto &m : boxes.shown())
            if (m.text.startsWith(GetMessageText(msg)))
                return true;
        return false;
    }
};

} // namespace

TEST_F(Printing, TicketsGoToEveryPrinterOfTheLinesDepartmentOnce)
{
    Db::Exec(
        QStringLiteral("insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, "
                       "report_id) values (20, 1, 'Бар 2', 1, 11, 2)"));
    const int doc = openCheck();
    add(101);
    add(121);
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_EQ(reports.jobs(), (QStringList{"Кухня/10", "Бар/11", "Бар 2/11"}));
    EXPECT_EQ(unsent(doc), 0);
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("param doc_list=%1;").arg(doc)));
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("param rec_id=0")));

    // A second press within two seconds prints nothing; later only the new kitchen line goes.
    add(102);
    reports.calls.clear();
    clock.advanceMs(1999);
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_TRUE(reports.calls.isEmpty());
    clock.advanceMs(1);
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_EQ(reports.jobs(), QStringList{"Кухня/10"});
    EXPECT_EQ(unsent(doc), 0);
}

TEST_F(Printing, EveryPrinterOfADepartmentGetsItsLinesAndTheyAreMarkedOnce)
{
    Db::Exec(
        QStringLiteral("insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, "
                       "report_id) values (20, 1, 'Бар 2', 1, 11, 2)"));
    const int doc = openCheck();
    add(121);
    add(122);
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_EQ(reports.jobs(), (QStringList{"Бар/11", "Бар 2/11"}));
    EXPECT_EQ(reports.ticketLines, (QList<int>{2, 2}));
    EXPECT_EQ(unsent(doc), 0);
    EXPECT_EQ(scalar(QStringLiteral("select max(print_cnt) from jrn_rc_checks where doc_id=:d"), {{"d", doc}})
                  .toInt(),
              1);
}

TEST_F(Printing, ATicketThePrinterRefusedStaysToBeSent)
{
    const int doc = openCheck();
    add(101);
    add(121);
    reports.accept = false;
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_EQ(unsent(doc), 2);
    EXPECT_TRUE(lastText().contains(QStringLiteral("Бар")));
    // The next press after the guard sends them.
    reports.accept = true;
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_EQ(unsent(doc), 0);
}

// "Заполнить группы" links a new group to the workstation with no departments: its line goes to no
// printer, and the send names it while the bar's line goes; it stays to be sent. The rows editor's print of
// one line names only that line.
TEST_F(Printing, ALineOfAGroupWithoutAPrintDepartmentIsNamedWhenTicketsAreSent)
{
    Db::Exec(QStringLiteral("insert into dict_groups (id, name, parent_id, attributes, tax_group) values "
                            "(7, 'Десерты', 1, 0, 'А')"));
    Db::Exec(QStringLiteral("insert into dict_ws_groups (ws_id, grp_id) values (1, 7)"));
    Db::Exec(QStringLiteral("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values "
                            "(150, 'Тирамису', 7, 'шт', 1)"));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, "
                            "portion_price) values (150, 3, 1, '2024-01-01', 130, 130)"));
    const QString named =
        QStringLiteral("«Тирамису» не печатается: у группы «Десерты» нет подразделения печати");
    const int doc = openCheck();
    ASSERT_EQ(add(121), TCheckOperations::Result::Done);
    ASSERT_EQ(add(150), TCheckOperations::Result::Done);
    ASSERT_EQ(add(150), TCheckOperations::Result::Done);
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_EQ(reports.jobs(), QStringList{"Бар/11"});
    EXPECT_EQ(lastText(), named);
    EXPECT_EQ(unsent(doc), 2);

    // A line of a group that prints is not named; the one sent by itself is.
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    clock.advanceMs(2000);
    boxes.clear();
    ops.PrintOneRec = true;
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_TRUE(boxes.shown().empty()) << lastText().toStdString();
    ASSERT_TRUE(ops.qrJrnRcChecks.Locate(QStringLiteral("ASSORT_ID"), 150));
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_EQ(lastText(), named);
    ops.PrintOneRec = false;
}

TEST_F(Printing, MandatoryModifiersByControlMode)
{
    Db::Exec(QStringLiteral("update dict_assortment set attributes=1 where id=101"));
    const int doc = openCheck();
    add(101);
    EXPECT_FALSE(ops.PrintOrders()); // mode 0 refuses
    EXPECT_EQ(lastText(), GetMessageText(1042));
    EXPECT_TRUE(reports.calls.isEmpty());

    Settings::WorkSchCtrlMode = 1;
    clock.advanceMs(2000);
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_EQ(unsent(doc), 1);
    clock.advanceMs(2000);
    boxes.answer(QMessageBox::Yes);
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_EQ(unsent(doc), 0);

    // A chosen modifier on every such line lets the tickets go without a question.
    add(101);
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (id, rec_id, assort_id) "
                            "select rc.id, rc.id, 104 from jrn_rc_checks rc where rc.doc_id=:d"),
             {{"d", doc}});
    Settings::WorkSchCtrlMode = 0;
    clock.advanceMs(2000);
    boxes.clear();
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_FALSE(shown(1042));
    EXPECT_EQ(unsent(doc), 0);
}

TEST_F(Printing, OneLineAndMarkedChecksReachTheReport)
{
    const int first = openCheck();
    add(101);
    add(102);
    const int line = ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value().toInt();
    ops.PrintOneRec = true;
    EXPECT_TRUE(ops.PrintOrders());
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("param rec_id=%1").arg(line)));
    ops.PrintOneRec = false;

    const int second = openCheck();
    add(101);
    reports.calls.clear();
    ops.markedChecks = {second, first};
    EXPECT_TRUE(ops.PrintCheck({{"printer_name", QStringLiteral("Касса")}, {"report_id", 3}}));
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("param doc_list=%1;%2;").arg(second).arg(first)));
    EXPECT_EQ(ops.currentCheckId(), first); // the grid stays on the last marked check
    // A printer row without a report or printer prints nothing.
    reports.calls.clear();
    EXPECT_FALSE(ops.PrintCheck({{"printer_name", QStringLiteral("Касса")}, {"report_id", QVariant()}}));
    EXPECT_FALSE(ops.PrintCheck({{"printer_name", QString()}, {"report_id", 3}}));
    EXPECT_TRUE(reports.calls.isEmpty());
}

TEST_F(Printing, PreliminaryBill)
{
    const int doc = openCheck();
    add(141); // billiards: its timer runs from the insertion
    EXPECT_FALSE(ops.PrintPrevSch());
    EXPECT_EQ(lastText(), GetMessageText(1045));
    Db::Exec(QStringLiteral("update jrn_rc_checks set time_stop=:t where doc_id=:d"),
             {{"t", clock.now()}, {"d", doc}});
    add(101);

    Settings::WorkSchCtrlMode = 2; // unsent lines refuse
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintPrevSch());
    EXPECT_EQ(lastText(), GetMessageText(1046));
    // Asked about instead, the question and the answer go to the program log.
    Settings::WorkSchCtrlMode = 1;
    QTemporaryDir logDir;
    SetProgramLogFolder(logDir.path());
    boxes.answer(QMessageBox::No);
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintPrevSch());
    EXPECT_EQ(lastText(), "По выбранным для печати чекам не отпечатаны все рабочие счета. Продолжить?");
    SetProgramLogFolder(QString());
    QFile log(QDir(logDir.path()).filePath(QStringLiteral("tavernalink.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(GetMessageText(1046)) && logged.contains(QStringLiteral(" - ответ: Нет")))
        << logged.toStdString();
    Settings::WorkSchCtrlMode = 0;

    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintPrevSch());
    ASSERT_EQ(reports.jobs().size(), 1);
    EXPECT_TRUE(reports.jobs().first().startsWith(QStringLiteral("Касса/")));
    EXPECT_EQ(hdValue(doc, "prev_print_cnt").toInt(), 1);

    // Again only with the reject right of stage 2 or 3.
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintPrevSch());
    EXPECT_EQ(lastText(), GetMessageText(1033));
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::Reject.stage2);
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintPrevSch());
    EXPECT_EQ(hdValue(doc, "prev_print_cnt").toInt(), 2);

    // A bill the printer refused is not counted and not reported printed.
    reports.accept = false;
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintPrevSch());
    EXPECT_EQ(hdValue(doc, "prev_print_cnt").toInt(), 2);
}

TEST_F(Printing, BillsOfMarkedChecksMustShareATable)
{
    const int a = openCheck();
    add(101);
    chosenTable = 3;
    const int b = openCheck();
    add(101);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    ops.markedChecks = {a, b};
    EXPECT_FALSE(ops.PrintPrevSch());
    EXPECT_EQ(lastText(), GetMessageText(1044));
    EXPECT_TRUE(reports.calls.isEmpty());

    Db::Exec(QStringLiteral("update jrn_hd_checks set table_id=2 where id=:b"), {{"b", b}});
    ops.markedChecks = {a, b};
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintPrevSch());
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("param doc_list=%1;%2;").arg(a).arg(b)));
}

TEST_F(Printing, FinalBillTakesTheRestAsCashOnlyWhenItPrints)
{
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::CloseCheck);
    const int doc = openCheck();
    add(101); // 85
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    ops.AddCheckPay(40, 1, 1, 1, ops.qrCheckPayments);

    // Not fully paid and no cash on print: refused.
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_EQ(lastText(), GetMessageText(1149));

    // A later refusal (no preliminary bill) adds no cash payment.
    Settings::CloseCheckMode = QStringLiteral("OnPrint");
    Settings::PrevSchCtrlMode = 2;
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_EQ(lastText(), GetMessageText(1048));
    EXPECT_DOUBLE_EQ(paid(doc), 40);
    Settings::PrevSchCtrlMode = 0;

    // A receipt the routine reports not printed ends the final bill: no bill, no cash.
    Settings::PrintMode = QStringLiteral("Double");
    fiscal.outcome = FiscalOutcome::Failed;
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_DOUBLE_EQ(paid(doc), 40);
    EXPECT_FALSE(reports.calls.contains(QStringLiteral("prepare 4")));
    EXPECT_EQ(hdValue(doc, "print_cnt").toInt(), 0);

    fiscal.outcome = FiscalOutcome::Printed;
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_DOUBLE_EQ(paid(doc), 85);
    EXPECT_EQ(fiscal.calls.last(), QStringLiteral("receipt %1 0").arg(doc)); // the change due: none
    EXPECT_EQ(hdValue(doc, "print_cnt").toInt(), 1);

    // An error the device raises is shown with its text and the final bill goes on without a receipt: the
    // rest is taken as cash and the bill printed.
    const int other = openCheck();
    add(101);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    fiscal.throws = true;
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_TRUE(shown(1144));
    EXPECT_TRUE(lastText().endsWith(QStringLiteral("; device error"))) << lastText().toStdString();
    EXPECT_DOUBLE_EQ(paid(other), 85);
    EXPECT_EQ(hdValue(other, "print_cnt").toInt(), 1);
    EXPECT_EQ(hdValue(other, "cash_print_cnt").toInt(), 0);
}

// The fiscal part as it runs: the register's error is told and the bill printed; a return receipt is asked
// for when the bill is a return; a database error is shown and leaves the check as it was.
TEST_F(Printing, FinalBillOverTheFiscalService)
{
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::CloseCheck);
    Settings::CloseCheckMode = QStringLiteral("OnPrint");
    Settings::PrintMode = QStringLiteral("Double");
    Settings::PrintToCash = 1;
    // The model's register is not open: its routine raises.
    TFiscalDispatchSettings dispatch = FiscalDispatchSettingsFromProgram();
    dispatch.cashPrinter = QStringLiteral("MiniFP");
    TFiscalReceiptService service([]() -> IFiscalPrinter * { return nullptr; }, [&] { return dispatch; });
    ScopedCheckSeams real{TCheckSeams{&reports, &service, nullptr, nullptr}};
    const int doc = openCheck();
    add(101);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_TRUE(shown(1144));
    EXPECT_TRUE(lastText().contains(QStringLiteral("MiniFP"))) << lastText().toStdString();
    EXPECT_DOUBLE_EQ(paid(doc), 85);
    EXPECT_EQ(hdValue(doc, "print_cnt").toInt(), 1);
    EXPECT_EQ(hdValue(doc, "cash_print_cnt").toInt(), 0);

    // A return bill asks the register for a return receipt.
    struct Receipts : RecordingFiscal {
        bool failDatabase = false;
        FiscalOutcome printReceipt(int checkId, double tendered, bool toSale) override
        {
            if (failDatabase)
                Db::Exec(QStringLiteral("update no_such_table set x=1"));
            return RecordingFiscal::printReceipt(checkId, tendered, toSale);
        }
    } receipts;
    ScopedCheckSeams recorded{TCheckSeams{&reports, &receipts, nullptr, nullptr}};
    const int ret = openCheck();
    add(101);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintClientSch(false));
    EXPECT_EQ(receipts.calls, QStringList{QStringLiteral("receipt %1 0 return").arg(ret)});

    // A database error in the fiscal part is shown where the cashier acted; nothing is written.
    const int broken = openCheck();
    add(101);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    receipts.failDatabase = true;
    boxes.clear();
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintClientSch());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(shown(1144));
    EXPECT_DOUBLE_EQ(paid(broken), 0);
    EXPECT_EQ(hdValue(broken, "print_cnt").toInt(), 0);
}

TEST_F(Printing, FinalBillPrintModesAndTicketMode)
{
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::CloseCheck);
    Settings::CloseCheckMode = QStringLiteral("OnPrint");
    const int a = openCheck();
    add(111);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    Settings::PrintMode = QStringLiteral("Fiscal");
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_TRUE(reports.calls.isEmpty());
    EXPECT_EQ(fiscal.calls.size(), 1);

    Settings::PrintMode = QStringLiteral("Standard");
    const int b = openCheck();
    add(111);
    fiscal.calls.clear();
    // In "Ticket" mode the print button prints the final bill and reports no tickets.
    Settings::NewCheckMode = QStringLiteral("Ticket");
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_TRUE(fiscal.calls.isEmpty());
    EXPECT_EQ(reports.jobs().size(), 1);
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("prepare 4")));
    EXPECT_EQ(hdValue(b, "print_cnt").toInt(), 1);
    EXPECT_EQ(unsent(b), 1); // no ticket went
    (void)a;
}

// In "Ticket" mode with CloseCheckMode "Auto" an item sold prints the final bill at once.
TEST_F(Printing, ATicketSoldInAutoModePrintsTheFinalBill)
{
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::CloseCheck);
    Settings::PrintMode = QStringLiteral("Standard");
    const int doc = openCheck();
    ops.AddCheckPay(170, 1, 1, 1, ops.qrCheckPayments); // paid ahead
    Settings::NewCheckMode = QStringLiteral("Ticket");
    EXPECT_EQ(add(101), TCheckOperations::Result::Done);
    EXPECT_FALSE(reports.calls.contains(QStringLiteral("prepare 4")));
    Settings::CloseCheckMode = QStringLiteral("Auto");
    clock.advanceMs(2000);
    EXPECT_EQ(add(101), TCheckOperations::Result::Done);
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("prepare 4")));
    EXPECT_EQ(hdValue(doc, "print_cnt").toInt(), 1);
}

// With fiscal printing only, a check that takes no receipt must not leave the window as if it printed.
TEST_F(Printing, FiscalModeBillWithoutAReceiptPrintsThePlainBillOrSaysWhy)
{
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::CloseCheck);
    Settings::CloseCheckMode = QStringLiteral("OnPrint");
    Settings::PrintMode = QStringLiteral("Fiscal");
    fiscal.outcome = FiscalOutcome::NotNeeded;
    const int a = openCheck();
    add(111);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("prepare 4")));
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("printer Касса")));
    EXPECT_EQ(hdValue(a, "print_cnt").toInt(), 1);
    EXPECT_DOUBLE_EQ(paid(a), 40);

    // No bill printer at this workstation: the cashier is told, the check stays to be printed.
    Db::Exec(QStringLiteral("delete from dict_ws_printers where operation=3"));
    reports.calls.clear();
    const int b = openCheck();
    add(111);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_TRUE(lastText().contains(QStringLiteral("Счет не напечатан"))) << lastText().toStdString();
    EXPECT_TRUE(reports.calls.isEmpty());
    EXPECT_EQ(hdValue(b, "print_cnt").toInt(), 0);

    // A receipt printed needs no plain bill.
    fiscal.outcome = FiscalOutcome::Printed;
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_TRUE(reports.calls.isEmpty());
}

TEST_F(Printing, FinalBillNeedsTheRightAndAdminToPrintAgain)
{
    const int doc = openCheck();
    add(111);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_EQ(lastText(), MissingRightText("Закрытие чека"));
    ops.AddCheckPay(40, 1, 1, 1, ops.qrCheckPayments);
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::CloseCheck);
    // A zero line asks first; No stops.
    Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, summa, price, to_print) "
                            "values (:d, 102, 0, 0, 0, 0)"),
             {{"d", doc}});
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_EQ(lastText(), GetMessageText(1043));
    Db::Exec(QStringLiteral("delete from jrn_rc_checks where doc_id=:d and cnt=0"), {{"d", doc}});
    clock.advanceMs(2000);
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_EQ(hdValue(doc, "print_cnt").toInt(), 1);
}

TEST_F(Printing, RejectTicketsGoToTheRejectPrinters)
{
    const int doc = openCheck();
    add(101);
    add(121);
    ops.PrintReject();
    EXPECT_TRUE(reports.calls.isEmpty()); // nothing rejected yet
    Db::Exec(
        QStringLiteral("update jrn_rc_checks set reject=1, to_print=1 where doc_id=:d and assort_id=101"),
        {{"d", doc}});
    ops.PrintReject();
    EXPECT_EQ(reports.jobs(), QStringList{"Кухня/10"});
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("prepare 5")));
}

TEST_F(Demo, TicketsThroughTheReportManagerToAPrinterNotInstalled)
{
    TReportsFrm manager;
    SetReportsFrm(&manager);
    struct Unset {
        ~Unset() { SetReportsFrm(nullptr); }
    } unset;
    TCheckReportsService service;
    ScopedCheckSeams seams{TCheckSeams{&service, nullptr, nullptr, nullptr}};
    const int doc = openCheck();
    add(101);
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_TRUE(lastText().contains(QStringLiteral("Кухня"))) << lastText().toStdString();
    // The ticket's marking ran with the report and went back with the failed print.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d and to_print=1"),
                     {{"d", doc}})
                  .toInt(),
              1);
}

// The demo waiter's post: once the preliminary bill is out, an item goes on only with another employee's
// card (the cashier's), never without a word.
TEST_F(Demo, TheDemoWaiterAddsAfterThePreliminaryBillOnlyByACard)
{
    CurrentSession().CurrentPermissions =
        scalar(QStringLiteral("select access_rights from dict_posts where id=3")).toULongLong();
    const int doc = openCheck();
    add(101);
    Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=1 where id=:d"), {{"d", doc}});
    const auto lines = [doc] {
        return scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d"), {{"d", doc}})
            .toInt();
    };
    // The card wait ended without a card: refused, naming whose card is needed.
    EXPECT_EQ(add(121), TCheckOperations::Result::Refused);
    EXPECT_TRUE(lastText().startsWith(GetMessageText(1022)));
    EXPECT_TRUE(lastText().contains(QStringLiteral("Запрет удаления, уменьшения кол-ва (после пред.чека)")) &&
                lastText().contains(QStringLiteral("карта не поднесена")))
        << lastText().toStdString();
    EXPECT_EQ(lines(), 1);
    cards << QStringLiteral("1000003");
    cardRights = CurrentSession().CurrentPermissions; // another waiter's card does not confirm
    EXPECT_EQ(add(121), TCheckOperations::Result::Refused);
    // It says what the post forbids and that the card held did not allow it either.
    EXPECT_EQ(lastText(), GetMessageText(1022) +
                              "\nДолжность сотрудника запрещает: «Запрет удаления, уменьшения кол-ва (после "
                              "пред.чека)».\nПоднесенная карта этого не разрешает: ее владельцу это тоже "
                              "запрещено.");
    cards << QStringLiteral("1000002");
    cardRights = scalar(QStringLiteral("select access_rights from dict_posts where id=2")).toULongLong();
    EXPECT_EQ(add(121), TCheckOperations::Result::Done);
    EXPECT_EQ(lines(), 2);
}

// The demo's tickets and bill through a real print scheduler: each queue gets its own lines as a document,
// the lines are marked sent only when their job was taken, and a queue that refuses jobs keeps them unsent.
TEST_F(Demo, TicketsAndBillReachTheSpoolersQueues)
{
    CupsServer cups;
    QString why;
    if (!cups.start(&why))
        GTEST_SKIP() << why.toStdString();
    for (const char *queue : {"Кухня", "Бар", "Касса"})
        ASSERT_TRUE(cups.addQueue(QString::fromUtf8(queue), &why)) << why.toStdString();
    TReportsFrm manager;
    SetReportsFrm(&manager);
    struct Unset {
        ~Unset() { SetReportsFrm(nullptr); }
    } unset;
    TCheckReportsService service;
    ScopedCheckSeams seams{TCheckSeams{&service, nullptr, nullptr, nullptr}};
    const auto text = [](const QString &pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const auto unsent = [](int doc) {
        return scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d and to_print=1"),
                      {{"d", doc}})
            .toInt();
    };

    const int doc = openCheck();
    add(101);
    add(121);
    // The borscht's modifier, addition and note go on its ticket, under it.
    const QVariant borscht = scalar(
        QStringLiteral("select id from jrn_rc_checks where doc_id=:d and assort_id=101"), {{"d", doc}});
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, notes) values (:r, 'Без лука')"),
             {{"r", borscht}});
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, assort_id, norm) values (:r, 104, 1)"),
             {{"r", borscht}});
    Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, notes) values (:r, 'ПОДОГРЕТЬ')"),
             {{"r", borscht}});
    ASSERT_TRUE(ops.PrintOrders()) << lastText().toStdString();
    const QStringList kitchen = cups.jobs(QStringLiteral("Кухня"));
    const QStringList bar = cups.jobs(QStringLiteral("Бар"));
    ASSERT_EQ(kitchen.size(), 1);
    ASSERT_EQ(bar.size(), 1);
    const QString k = text(kitchen.first()), b = text(bar.first());
    EXPECT_TRUE(k.contains(QStringLiteral("Борщ")) && !k.contains(QStringLiteral("Пиво"))) << k.toStdString();
    EXPECT_TRUE(b.contains(QStringLiteral("Пиво светлое")) && !b.contains(QStringLiteral("Борщ")))
        << b.toStdString();
    const int under = k.indexOf(QStringLiteral("Борщ"));
    for (const char *mod : {"Без лука", "+ Сметана", "ПОДОГРЕТЬ"})
        EXPECT_GT(k.indexOf(QString::fromUtf8(mod)), under) << mod << "\n" << k.toStdString();
    EXPECT_FALSE(b.contains(QStringLiteral("Сметана")));
    EXPECT_EQ(unsent(doc), 0);

    clock.advanceMs(2000);
    Db::Exec(QStringLiteral("update jrn_hd_checks set persons=3 where id=:d"), {{"d", doc}});
    ASSERT_TRUE(ops.PrintPrevSch()) << lastText().toStdString();
    const QStringList cash = cups.jobs(QStringLiteral("Касса"));
    ASSERT_EQ(cash.size(), 1);
    const QString bill = text(cash.first());
    EXPECT_TRUE(bill.contains(QStringLiteral("Пиво светлое")));
    // The title whole, the number of guests filled.
    const QString num =
        scalar(QStringLiteral("select num from jrn_hd_checks where id=:d"), {{"d", doc}}).toString();
    EXPECT_TRUE(bill.contains(QStringLiteral("ПРЕДВАРИТЕЛЬНЫЙ СЧЕТ"))) << bill.toStdString();
    EXPECT_TRUE(bill.contains(QStringLiteral("№ ") + num)) << bill.toStdString();
    EXPECT_TRUE(bill.contains(QStringLiteral("Гостей: 3"))) << bill.toStdString();

    // The kitchen's queue refuses jobs: the ticket fails naming the printer and its line stays to be sent.
    ASSERT_TRUE(cups.rejectJobs(QStringLiteral("Кухня")));
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::Reject.stage2); // lines after the bill
    add(102);
    clock.advanceMs(2000);
    EXPECT_FALSE(ops.PrintOrders());
    EXPECT_TRUE(lastText().contains(QStringLiteral("Кухня"))) << lastText().toStdString();
    EXPECT_EQ(unsent(doc), 1);
    EXPECT_EQ(cups.jobs(QStringLiteral("Кухня"), 2, 300).size(), 1);
}
