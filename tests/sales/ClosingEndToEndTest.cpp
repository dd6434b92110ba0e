#include "core/CheckSeams.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "sales/CheckPayments.h"
#include "tests/support/RecordingSeams.h"
#include "tests/support/TempDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QVariant value(const QString &sql, const DbParams &p = {})
{
    const auto row = Db::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}

// The test spooler of tickets and bills: each job is written down and does what the demo's forms do when
// they print (tickets mark their lines sent, the preliminary bill counts itself).
struct Spooler : RecordingReports {
    int report = 0;
    QVariant doc;
    bool prepare(int id) override
    {
        report = id;
        return RecordingReports::prepare(id);
    }
    bool setParam(const QString &name, const QVariant &v) override
    {
        if (name == QLatin1String("doc_id"))
            doc = v;
        RecordingReports::setParam(name, v);
        return true;
    }
    bool print() override
    {
        calls << QStringLiteral("print %1").arg(report);
        if (report == 2)
            Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0, print_cnt=1 where doc_id=:d"),
                     {{"d", doc}});
        else if (report == 3)
            Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=1 where id=:d"), {{"d", doc}});
        return true;
    }
};

} // namespace

// A Tuesday noon at the demo venue: the waiter takes the order of table 2, the cashier settles it in two
// currencies and the IKS register simulator prints the receipt.
TEST(ClosingEndToEnd, WaiterOrdersCashierSettlesInTwoCurrenciesAndTheRegisterPrints)
{
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    QTemporaryDir dir;
    TPendingReceipts pending(dir.filePath(QStringLiteral("pending.txt")));
    setPendingReceipts(&pending);
    setFiscalDelay([](int) {});
    Settings::ResetSettingValues();
    Settings::WorkStationID = 1;
    Settings::NewCheckMode = QStringLiteral("TableChoice");
    Settings::PrintMode = QStringLiteral("Fiscal");
    Settings::CashPrinter = QStringLiteral("IKS");
    Settings::CloseCheckMode = QStringLiteral("OnPrint");
    Settings::PrintToCash = 1;

    TFiscalRegister reg(QStringLiteral("IKS"));
    TIksObject iks(reg);
    TFiscalReceiptService receipts([&] { return &iks; }, {});
    Spooler spooler;
    ScopedCheckSeams seams{TCheckSeams{&spooler, &receipts, nullptr, nullptr}};

    // The work day is opened and the waiter logs on.
    Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (9, :d, 1)"),
             {{"d", QDateTime(QDate(2026, 12, 15), QTime(8, 0))}});
    TSession &s = CurrentSession();
    s = TSession();
    s.CurrentEmployeeID = 22;
    s.CurrentPermissions = 4294984265ull;
    s.WalletID = 1;
    s.CurrencyID = 1;
    s.CurrencyName = QStringLiteral("грн");
    s.NCurrencyID = 1;
    s.TypePriceID = 3;
    s.WorkDayID = 9;

    TCheckOperations ops;
    ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    ops.DefaultState();
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    const int doc = ops.currentCheckId();
    for (auto [assort, cnt] : {std::pair{101, 2.0}, {103, 1.0}, {121, 2.0}}) {
        TCheckOperations::AddItem item;
        item.assortId = assort;
        item.cnt = cnt;
        ASSERT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done);
    }
    EXPECT_DOUBLE_EQ(
        value(QStringLiteral("select summa from jrn_hd_checks where id=:d"), {{"d", doc}}).toDouble(), 440);
    EXPECT_TRUE(ops.PrintOrders());
    clock.advanceMs(2500);
    EXPECT_TRUE(ops.PrintPrevSch());
    EXPECT_TRUE(spooler.calls.contains(QStringLiteral("print 2")));
    EXPECT_TRUE(spooler.calls.contains(QStringLiteral("print 3")));

    // The cashier (2222) logs on and opens "расчет" on the check.
    s.CurrentEmployeeID = 21;
    s.CurrentEmployeeName = QStringLiteral("Сидорова Анна");
    s.CurrentPermissions = 282230063396ull;
    ops.DefaultState();
    ASSERT_TRUE(ops.LocateCheck(doc));
    TCheckPayments pay(ops);
    pay.BuildCurrencyList();
    ASSERT_EQ(pay.currencyNames, QStringList({QStringLiteral("грн"), QStringLiteral("USD")}));
    EXPECT_EQ(pay.RefreshInfo().payment, QStringLiteral("440.00"));

    // 5 USD at the rate adjusted to the whole check.
    QString sum, rest;
    ASSERT_TRUE(pay.ChooseCurrency(2, &sum, &rest));
    EXPECT_EQ(sum, QStringLiteral("10.60"));
    EXPECT_EQ(pay.AddPayment(1, QStringLiteral("5")), TCheckPayments::Result::Done);
    TCloseInfo info = pay.RefreshInfo();
    EXPECT_EQ(info.payment, QStringLiteral("232.45")); // 207.55 booked
    // 300 грн typed: 232.45 booked, the change shown and kept for the receipt.
    EXPECT_DOUBLE_EQ(*pay.Change(QStringLiteral("300")), 67.55);
    QString capped;
    EXPECT_EQ(pay.AddPayment(1, QStringLiteral("300"), &capped), TCheckPayments::Result::Done);
    EXPECT_EQ(capped, QStringLiteral("232.45"));
    EXPECT_EQ(pay.RefreshInfo().payment, QStringLiteral("0.00"));
    EXPECT_DOUBLE_EQ(TenderedAmount, 67.55);

    // The final bill: the receipt lists the lines and both payments; the check is closed.
    clock.advanceMs(2500);
    ASSERT_TRUE(pay.PrintClientSch()) << boxes.lastText().toStdString();
    const QStringList tape = reg.tape();
    const QString text = tape.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Борщ 2.000 x 85.00 = 170.00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Котлета по-киевски 1.000 x 150.00 = 150.00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Пиво светлое 0,5 ")));
    EXPECT_TRUE(text.contains(QStringLiteral(" = 120.00")));
    EXPECT_TRUE(text.contains(QStringLiteral("ОПЛАТА 3 207.55")));
    EXPECT_TRUE(text.contains(QStringLiteral("ОПЛАТА 3 232.45")));
    EXPECT_TRUE(text.contains(QStringLiteral("ИТОГО 440.00")));
    EXPECT_EQ(reg.lastReceiptNo(), 1);
    const auto hd =
        Db::SelectOne(QStringLiteral("select closed, print_cnt, cash_print_cnt from jrn_hd_checks "
                                     "where id=:d"),
                      {{"d", doc}});
    EXPECT_EQ(hd->value("closed").toInt(), 1);
    EXPECT_EQ(hd->value("print_cnt").toInt(), 1);
    EXPECT_EQ(hd->value("cash_print_cnt").toInt(), 1);
    EXPECT_NEAR(
        value(QStringLiteral("select sum(summa*exchange_rate) from jrn_check_payments where doc_id=:d"),
              {{"d", doc}})
            .toDouble(),
        440, 0.005);
    ops.DefaultState();
    EXPECT_FALSE(ops.LocateCheck(doc));
    EXPECT_TRUE(pending.records().isEmpty());

    setPendingReceipts(nullptr);
    setFiscalDelay({});
    CurrentSession() = TSession();
    Settings::ResetSettingValues();
    TenderedAmount = 0;
}

// A final bill on the IKS register simulator in Fiscal mode with the rest taken on print: the demo's
// database, a work day (9) and the cashier (21) at 12:00 on a check operations service whose new checks go
// to table 2.
struct ClosingOnTheRegister : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath(QStringLiteral("pending.txt"))};
    TFiscalRegister reg{QStringLiteral("IKS")};
    TIksObject iks{reg};
    TFiscalReceiptService receipts{[this] { return &iks; }, {}};
    ScopedCheckSeams seams{TCheckSeams{nullptr, &receipts, nullptr, nullptr}};
    TCheckOperations ops;

    ClosingOnTheRegister()
    {
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        Settings::ResetSettingValues();
        Settings::WorkStationID = 1;
        Settings::NewCheckMode = QStringLiteral("TableChoice");
        Settings::PrintMode = QStringLiteral("Fiscal");
        Settings::CashPrinter = QStringLiteral("IKS");
        Settings::CloseCheckMode = QStringLiteral("OnPrint");
        Settings::PrintToCash = 1;
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (9, :d, 1)"),
                 {{"d", QDateTime(QDate(2026, 12, 15), QTime(8, 0))}});
    }
    ~ClosingOnTheRegister() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    // The cashier's session; called after any dictionary rows a test adds.
    void logOn()
    {
        TSession &s = CurrentSession();
        s = TSession();
        s.CurrentEmployeeID = 21;
        s.CurrentPermissions = 282230063396ull;
        s.WalletID = 1;
        s.CurrencyID = 1;
        s.TypePriceID = 3;
        s.WorkDayID = 9;
        ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        ops.DefaultState();
    }
};

// A final bill that takes the rest as cash writes that payment only with the receipt: a register that
// refuses leaves the check as it was, and a receipt whose last reply was lost is still found and recorded
// once.
TEST_F(ClosingOnTheRegister, TheRestTakenOnPrintComesOnlyWithTheReceipt)
{
    logOn();
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    const int doc = ops.currentCheckId();
    TCheckOperations::AddItem item;
    item.assortId = 101;
    ASSERT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    auto payments = [&] {
        return value(QStringLiteral("select count(*) from jrn_check_payments where doc_id=:d"), {{"d", doc}})
            .toInt();
    };

    // Out of paper, and the operator does not repeat: no receipt, no payment, nothing on record.
    reg.paperOut = true;
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_EQ(payments(), 0);
    EXPECT_TRUE(pending.records().isEmpty());
    reg.paperOut = false;

    // The register closes the receipt but its reply to the payment never comes back.
    reg.loseReplyOnCall = 5; // the display, the cancel of a left-over receipt, begin, item, pay
    reg.loseReplies = 5;
    boxes.answer(QMessageBox::No);
    clock.advanceMs(2500);
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_EQ(reg.lastReceiptNo(), 1);
    EXPECT_EQ(payments(), 1);
    EXPECT_EQ(
        value(QStringLiteral("select cash_print_cnt from jrn_hd_checks where id=:d"), {{"d", doc}}).toInt(),
        1);
    EXPECT_TRUE(pending.records().isEmpty());
}

// A dessert of a group without a tax group: the final bill names the row and closes nothing, so the
// register never takes less than the guest pays. Once the group has a tax group, the row on the open check
// follows it and the receipt equals the check; a printed check's rows keep theirs.
TEST_F(ClosingOnTheRegister, ARowLeftOutOfTheReceiptIsNamedAndFollowsItsGroup)
{
    Db::Exec(QStringLiteral("insert into dict_groups (id, name, parent_id, attributes, tax_group) "
                            "values (70, 'Десерты', 1, 0, '')"));
    Db::Exec(QStringLiteral("insert into dict_ws_groups (ws_id, grp_id) values (1, 70)"));
    Db::Exec(QStringLiteral("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) "
                            "values (701, 'Тирамису', 70, 'порц', 1)"));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (701, 3, 1, '2024-01-01', 120)"));
    logOn();
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    const int doc = ops.currentCheckId();
    for (int assort : {101, 701}) {
        TCheckOperations::AddItem item;
        item.assortId = assort;
        ASSERT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done);
    }
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    auto checkValue = [&](const char *column) {
        return value(QStringLiteral("select %1 from jrn_hd_checks where id=:d").arg(column), {{"d", doc}});
    };
    ASSERT_DOUBLE_EQ(checkValue("summa").toDouble(), 205);

    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("Тирамису (группа «Десерты»): 120.00")))
        << boxes.lastText().toStdString();
    EXPECT_EQ(reg.lastReceiptNo(), 0);
    EXPECT_EQ(checkValue("coalesce(closed,0)").toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from jrn_check_payments where doc_id=:d"), {{"d", doc}})
                  .toInt(),
              0);

    // A check of that row alone is refused the same way, rather than closed with no receipt at all.
    ops.hooks.chooseTable = [](int &t) {
        t = 3;
        return true;
    };
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    const int dessertOnly = ops.currentCheckId();
    TCheckOperations::AddItem dessert;
    dessert.assortId = 701;
    ASSERT_EQ(ops.InsertRow(dessert), TCheckOperations::Result::Done);
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0"));
    boxes.clear();
    clock.advanceMs(2500);
    EXPECT_FALSE(ops.PrintClientSch());
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("Тирамису"))) << boxes.lastText().toStdString();
    EXPECT_EQ(value(QStringLiteral("select coalesce(closed,0) + coalesce(print_cnt,0) from jrn_hd_checks "
                                   "where id=:d"),
                    {{"d", dessertOnly}})
                  .toInt(),
              0);
    ASSERT_TRUE(ops.LocateCheck(doc));

    // The group gets its tax group: the rows already on the checks follow, and the receipt takes it all.
    Db::Exec(QStringLiteral("update dict_groups set tax_group = 'А' where id = 70"));
    EXPECT_EQ(
        value(QStringLiteral("select tax_group from jrn_rc_checks where doc_id=:d"), {{"d", dessertOnly}})
            .toString(),
        QStringLiteral("А"));
    clock.advanceMs(2500);
    EXPECT_TRUE(ops.PrintClientSch());
    EXPECT_EQ(reg.lastReceiptNo(), 1);
    EXPECT_DOUBLE_EQ(reg.daySales(), 205);
    EXPECT_EQ(checkValue("cash_print_cnt").toInt(), 1);

    // A check printed already keeps the tax group its receipt was printed with.
    Db::Exec(QStringLiteral("update dict_groups set tax_group = 'Б' where id = 70"));
    EXPECT_EQ(value(QStringLiteral("select tax_group from jrn_rc_checks where doc_id=:d and assort_id=701"),
                    {{"d", doc}})
                  .toString(),
              QStringLiteral("А"));
}
