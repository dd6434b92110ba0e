// The money of the venue as staff move it: a split never changes what the guests owe, a client's account
// holds what he owes (a settlement counts from the moment it is paid, whatever the print mode), and a work
// day's figures hold exactly the money taken in it. Focused cases first, then one test that plays random
// sequences of the staff's operations over the demo database in each print mode and checks the money after
// every step (TL_MONEY_SEED and TL_MONEY_STEPS replay any sequence by hand).

#include "core/Rounding.h"
#include "core/WorkDay.h"
#include "fiscal/CashOperations.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/FiscalRegister.h"
#include "fiscal/IksModel.h"
#include "fiscal/ReceiptContract.h"
#include "sales/CheckPayments.h"
#include "sales/ChecksJournalService.h"
#include "sales/SplitCheckService.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/RecordingSeams.h"

#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace
{

constexpr quint64 kMoneyAdmin = 809548566307108ull;
constexpr int kMoneyClient = 31; // Иванова Мария: 5 %, credit up to 1000

// The test spooler: every job is written down and does what the demo's forms do when they print (tickets
// mark their lines sent, the preliminary bill and the final bill count themselves).
struct MoneySpooler : RecordingReports {
    int report = 0;
    QVariant doc;
    int bills = 0;
    bool refuseBills = false; // the bill printer refuses (out of paper)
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
        calls << QStringLiteral("print %1 %2").arg(report).arg(doc.toInt());
        if (report == 2)
            Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0, print_cnt=1 where doc_id=:d"),
                     {{"d", doc}});
        else if (report == 3)
            Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=1 where id=:d"), {{"d", doc}});
        else if (report == 4) {
            if (refuseBills)
                return false;
            ++bills;
            Db::Exec(QStringLiteral("update jrn_hd_checks set print_cnt=coalesce(print_cnt,0)+1, "
                                    "print_time=current_timestamp where id=:d"),
                     {{"d", doc}});
        }
        return true;
    }
};

double moneyOf(const QString &sql, const DbParams &p = {})
{
    return NumRound(scalar(sql, p).toDouble(), 2);
}

double clientBalance(const QDate &day)
{
    return moneyOf(QStringLiteral("select credit from get_client_credit(:d, :c, 1)"),
                   {{"d", day}, {"c", kMoneyClient}});
}

// Every payment in the national currency, to the last fraction a rate gives.
double paymentsTotal()
{
    return scalar(QStringLiteral("select coalesce(sum(summa*exchange_rate),0) from jrn_check_payments")).toDouble();
}

} // namespace

// A venue's till in one print mode: the administrator logged on in work day 7, a spooler for the bills and
// the IKS register simulator for the receipts.
struct Money : Demo {
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath(QStringLiteral("pending.txt"))};
    TFiscalRegister reg{QStringLiteral("IKS")};
    TIksObject iks{reg};
    TFiscalReceiptService receipts{[this] { return &iks; }, {}};
    MoneySpooler spooler;
    ScopedCheckSeams seams{TCheckSeams{&spooler, &receipts, nullptr, nullptr}};
    TCheckPayments pay{ops};

    void SetUp() override
    {
        Demo::SetUp();
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        TSession &s = CurrentSession();
        s.CurrentEmployeeID = 20;
        s.CurrentEmployeeName = QStringLiteral("Петров Иван");
        s.CurrentPermissions = kMoneyAdmin;
        s.NCurrencyID = 1;
        s.CurrencyName = QStringLiteral("грн");
        s.deposit_serv = 132;
        Settings::CashPrinter = QStringLiteral("IKS");
        Settings::PrintToCash = 1;
        // The database settles "as of today" (a settlement check is opened now): the till's days run on
        // today's date, from noon.
        clock.set(QDateTime(QDate::currentDate(), QTime(12, 0)));
        ops.DefaultState();
    }
    void TearDown() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
        TenderedAmount = 0;
        Demo::TearDown();
    }
    void mode(const char *m) { Settings::PrintMode = QString::fromLatin1(m); }
    // The order screen's list read again (other windows' checks come into it) and standing on the check.
    bool locate(int doc)
    {
        ops.DefaultState();
        return ops.LocateCheck(doc);
    }
    // A new check at a table (or without one) with the given lines.
    int check(int table, std::initializer_list<std::pair<int, double>> lines)
    {
        chosenTable = table;
        const QString keep = Settings::NewCheckMode;
        if (table == 0)
            Settings::NewCheckMode = QStringLiteral("Simple");
        CurrentSession().TableID = 0;
        const int id = openCheck();
        Settings::NewCheckMode = keep;
        for (auto [assort, cnt] : lines)
            EXPECT_EQ(add(assort, cnt), TCheckOperations::Result::Done) << lastText().toStdString();
        return id;
    }
    void setClient(int doc)
    {
        ASSERT_TRUE(locate(doc));
        ASSERT_EQ(pay.SetClient(kMoneyClient), TCheckPayments::Result::Done) << lastText().toStdString();
    }
    // The check of a deposit left with the till: the client first, as the database asks of a deposit.
    int depositCheck(double amount)
    {
        const int id = check(0, {});
        setClient(id);
        EXPECT_EQ(add(132, amount), TCheckOperations::Result::Done) << lastText().toStdString();
        return id;
    }
    // Pays kind of the check's rest (or the amount) in hryvnias and, when bill is set, prints its final bill.
    bool settle(int doc, int kind, bool bill = true, double amount = -1)
    {
        clock.advanceMs(2500);
        if (!locate(doc))
            return false;
        pay.BuildCurrencyList();
        pay.ChooseCurrency(1);
        const double rest = moneyOf("select summa from jrn_hd_checks where id=:d", {{"d", doc}}) -
                            moneyOf("select coalesce(sum(summa*exchange_rate),0) from jrn_check_payments "
                                    "where doc_id=:d",
                                    {{"d", doc}});
        const double sum = amount >= 0 ? amount : rest;
        if (sum > 0 && pay.AddPayment(kind, QString::number(sum, 'f', 2)) != TCheckPayments::Result::Done)
            return false;
        return !bill || pay.PrintClientSch();
    }
    // The day closes and the next one opens a minute later.
    void newDay(int id)
    {
        CashOperations::CloseWorkDay(CurrentSession().WorkDayID);
        clock.set(clock.now().addSecs(60));
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (:id, :d, 1)"),
                 {{"id", id}, {"d", clock.now()}});
        CurrentSession().WorkDayID = id;
        ops.DefaultState();
    }
};

// "расчет" for a client with two open unpaid checks and nothing on his account: it says so, writes nothing
// and prints nothing, in every print mode.
TEST_F(Money, SettlementWithNothingOnTheAccountWritesAndPrintsNothing)
{
    for (const char *m : {"Standard", "Double", "Fiscal"}) {
        SCOPED_TRACE(m);
        mode(m);
        const int a = check(0, {{101, 1}});
        const int b = check(2, {{111, 1}});
        setClient(a);
        setClient(b);
        ASSERT_DOUBLE_EQ(clientBalance(clock.now().date()), 0);
        const int checksBefore = scalar("select count(*) from jrn_hd_checks").toInt();
        const double paidBefore = paymentsTotal();
        const int receiptsBefore = reg.lastReceiptNo();
        spooler.calls.clear();
        boxes.clear();
        TChecksJournal j;
        j.SetBaseCondition();
        EXPECT_EQ(j.DepositSettlement(QString(), kMoneyClient), 0);
        EXPECT_TRUE(lastText().contains(QStringLiteral("нечего"))) << lastText().toStdString();
        EXPECT_EQ(scalar("select count(*) from jrn_hd_checks").toInt(), checksBefore);
        EXPECT_DOUBLE_EQ(paymentsTotal(), paidBefore);
        EXPECT_TRUE(spooler.calls.filter(QStringLiteral("print")).isEmpty()) << spooler.calls.join(';').toStdString();
        EXPECT_EQ(reg.lastReceiptNo(), receiptsBefore);
        for (int id : {a, b})
            EXPECT_EQ(scalar("select coalesce(print_cnt,0)+coalesce(closed,0) from jrn_hd_checks where id=:d",
                             {{"d", id}})
                          .toInt(),
                      0);
    }
}

// A client owing 100 pays his settlement in cash: his balance is 0 from then on in every print mode; a second
// "расчет" the same day and one the next day ask only what he took on account since.
TEST_F(Money, APaidSettlementCountsInEveryPrintModeAndTheNextOneAsksOnlyTheNewDebt)
{
    int day = 100;
    for (const char *m : {"Standard", "Double", "Fiscal"}) {
        SCOPED_TRACE(m);
        mode(m);
        const int owed = check(2, {{101, 1}, {111, 1}}); // 125 on account
        setClient(owed);
        ASSERT_TRUE(settle(owed, 4)) << lastText().toStdString();
        const QDate today = clock.now().date();
        ASSERT_DOUBLE_EQ(clientBalance(today), NumRound(125 * 0.95, 2));
        TChecksJournal j;
        j.SetBaseCondition();
        const int first = j.DepositSettlement(QString(), kMoneyClient);
        ASSERT_GT(first, 0) << lastText().toStdString();
        EXPECT_DOUBLE_EQ(moneyOf("select summa from jrn_hd_checks where id=:d", {{"d", first}}),
                         NumRound(125 * 0.95, 2));
        EXPECT_DOUBLE_EQ(moneyOf("select sum(summa) from jrn_check_payments where doc_id=:d and payment_type=1",
                                 {{"d", first}}),
                         NumRound(125 * 0.95, 2));
        EXPECT_DOUBLE_EQ(clientBalance(today), 0);

        // 40 more on account; "расчет" again the same day settles the 38 only.
        const int more = check(3, {{111, 1}});
        setClient(more);
        ASSERT_TRUE(settle(more, 4));
        ASSERT_DOUBLE_EQ(clientBalance(today), 38);
        clock.advanceMs(2500);
        j.SetBaseCondition();
        const int second = j.DepositSettlement(QString(), kMoneyClient);
        ASSERT_GT(second, 0);
        EXPECT_NE(second, first);
        EXPECT_DOUBLE_EQ(moneyOf("select summa from jrn_hd_checks where id=:d", {{"d", second}}), 38);
        EXPECT_DOUBLE_EQ(clientBalance(today), 0);

        // The next day: a beer on account (60 at 5 %: 57) and the settlement asks 57.
        newDay(++day);
        const int next = check(4, {{121, 1}});
        setClient(next);
        ASSERT_TRUE(settle(next, 4));
        const double debt = NumRound(60 * 0.95, 2);
        ASSERT_DOUBLE_EQ(clientBalance(clock.now().date()), debt);
        j.SetBaseCondition();
        const int third = j.DepositSettlement(QString(), kMoneyClient);
        ASSERT_GT(third, 0);
        EXPECT_DOUBLE_EQ(moneyOf("select summa from jrn_hd_checks where id=:d", {{"d", third}}), debt);
        EXPECT_DOUBLE_EQ(clientBalance(clock.now().date()), 0);
    }
}

// A check of day 7 left open, paid on day 8 with its receipt from the journal, and 45 taken on a check that
// stays open: each sum is in the figures of the day it was taken, and the day-close question shows what the
// open check has been paid.
TEST_F(Money, MoneyIsCountedInTheDayItIsTaken)
{
    mode("Fiscal");
    const int left = check(2, {{101, 1}, {111, 1}}); // 125, left open
    const int paid = check(3, {{103, 1}});             // 150, paid in full
    ASSERT_TRUE(settle(paid, 1));
    const int partly = check(4, {{121, 1}});           // 60, 45 taken and left open
    ASSERT_TRUE(settle(partly, 1, false, 45));
    EXPECT_DOUBLE_EQ(CashOperations::DaySales(7).total, 195);
    const QStringList open = CashOperations::OpenChecksOfWorkDay(7);
    ASSERT_EQ(open.size(), 2);
    EXPECT_TRUE(open.filter(QStringLiteral("60.00, оплачено 45.00")).size() == 1) << open.join('|').toStdString();

    newDay(8);
    TChecksJournal j;
    j.SetBaseCondition();
    j.FilterSwitch(false);
    ASSERT_TRUE(j.LocateCheck(left));
    j.pay.BuildCurrencyList();
    j.pay.ChooseCurrency(1);
    ASSERT_EQ(j.pay.AddPayment(1, QStringLiteral("125")), TCheckPayments::Result::Done) << lastText().toStdString();
    clock.advanceMs(2500);
    ASSERT_TRUE(j.ops.PrintClientSch(true, 3)) << lastText().toStdString();
    EXPECT_EQ(scalar("select cash_print_cnt from jrn_hd_checks where id=:d", {{"d", left}}).toInt(), 1);
    const CashOperations::TDaySales day8 = CashOperations::DaySales(8);
    EXPECT_DOUBLE_EQ(day8.total, 125);
    EXPECT_DOUBLE_EQ(day8.fiscal, 125);
    EXPECT_DOUBLE_EQ(CashOperations::DaySales(7).total, 195);
    // The register's day holds both receipts: the figures of the two days together.
    EXPECT_NEAR(reg.daySales(), 275, 0.005);
}

// 15.00 taken on a check of 60.00 that stays open when the day closes, the rest taken next day with its
// receipt: the closed day names the 15.00 as paid on an open check (not as a check closed without a receipt),
// each day's register line is what the register printed in it, and the closed day's figures stay as they
// were at its close.
TEST_F(Money, APartPaymentOnAnOpenCheckIsNamedSoAndEachDayHasTheRegistersReceipts)
{
    mode("Fiscal");
    const int partly = check(4, {{121, 1}});
    ASSERT_TRUE(settle(partly, 1, false, 15));
    const int paid = check(3, {{111, 1}});
    ASSERT_TRUE(settle(paid, 1));
    const CashOperations::TDaySales day7 = CashOperations::DaySales(7);
    EXPECT_DOUBLE_EQ(day7.total, 55);
    EXPECT_NEAR(day7.fiscal, reg.daySales(), 0.005);
    EXPECT_DOUBLE_EQ(day7.fiscal, 40);
    const QString atClose = CashOperations::DaySalesText(day7);
    EXPECT_TRUE(atClose.contains(QStringLiteral("закрыто без фискального чека: 0.00 (чеков: 0)")))
        << atClose.toStdString();
    EXPECT_TRUE(atClose.contains(QStringLiteral("оплачено по открытым счетам: 15.00 (чеков: 1)")))
        << atClose.toStdString();
    const double registerAtClose = reg.daySales();

    newDay(8);
    TChecksJournal j;
    j.SetBaseCondition();
    j.FilterSwitch(false);
    ASSERT_TRUE(j.LocateCheck(partly));
    j.pay.BuildCurrencyList();
    j.pay.ChooseCurrency(1);
    ASSERT_EQ(j.pay.AddPayment(1, QStringLiteral("45")), TCheckPayments::Result::Done)
        << lastText().toStdString();
    clock.advanceMs(2500);
    ASSERT_TRUE(j.ops.PrintClientSch(true, 3)) << lastText().toStdString();
    const CashOperations::TDaySales day8 = CashOperations::DaySales(8);
    EXPECT_DOUBLE_EQ(day8.total, 45);
    // The receipt of 60.00 is day 8's on the register, as its Z report will say.
    EXPECT_NEAR(day8.fiscal, reg.daySales() - registerAtClose, 0.005);
    EXPECT_DOUBLE_EQ(day8.fiscal, 60);
    EXPECT_EQ(day8.openCount, 0);
    EXPECT_EQ(CashOperations::DaySalesText(CashOperations::DaySales(7)), atClose);
}

// A client's deposit of 200 given back by "расчет" (the settlement's check of -200, billed): the money
// handed over the counter is a payment of -200 in the day, so the day's money falls by it; the client owes
// and holds nothing afterwards, and "расчет" again gives nothing back twice. In every print mode.
TEST_F(Money, ADepositGivenBackLowersTheDaysMoney)
{
    int day = 7;
    for (const char *m : {"Standard", "Double", "Fiscal"}) {
        SCOPED_TRACE(m);
        mode(m);
        newDay(++day);
        const int deposit = depositCheck(200);
        ASSERT_TRUE(settle(deposit, 1)) << lastText().toStdString();
        const QDate today = clock.now().date();
        ASSERT_DOUBLE_EQ(clientBalance(today), -200);
        ASSERT_DOUBLE_EQ(CashOperations::DaySales(day).total, 200);
        clock.advanceMs(2500);
        TChecksJournal j;
        j.SetBaseCondition();
        const int back = j.DepositSettlement(QString(), kMoneyClient);
        ASSERT_GT(back, 0) << lastText().toStdString();
        EXPECT_DOUBLE_EQ(moneyOf("select summa from jrn_hd_checks where id=:d", {{"d", back}}), -200);
        EXPECT_DOUBLE_EQ(moneyOf("select coalesce(sum(summa),0) from jrn_check_payments where doc_id=:d and "
                                 "payment_type=1",
                                 {{"d", back}}),
                         -200);
        EXPECT_DOUBLE_EQ(CashOperations::DaySales(day).total, 0);
        EXPECT_DOUBLE_EQ(clientBalance(today), 0);
        clock.advanceMs(2500);
        j.SetBaseCondition();
        EXPECT_EQ(j.DepositSettlement(QString(), kMoneyClient), 0);
        EXPECT_DOUBLE_EQ(CashOperations::DaySales(day).total, 0);
    }
}

// The bill printer refuses a settlement's bill after its cash was taken; 38.00 more goes on account: the next
// "расчет" the same day leaves the paid settlement alone and bills the 38.00 only. In every print mode.
TEST_F(Money, ASettlementPaidWithoutItsBillIsNotBilledAgain)
{
    int day = 7;
    for (const char *m : {"Standard", "Double", "Fiscal"}) {
        SCOPED_TRACE(m);
        mode(m);
        newDay(++day);
        const int owed = check(2, {{101, 1}});
        setClient(owed);
        ASSERT_TRUE(settle(owed, 4)) << lastText().toStdString();
        const QDate today = clock.now().date();
        const double debt = NumRound(85 * 0.95, 2);
        ASSERT_DOUBLE_EQ(clientBalance(today), debt);
        spooler.refuseBills = true;
        clock.advanceMs(2500);
        TChecksJournal j;
        j.SetBaseCondition();
        const int first = j.DepositSettlement(QString(), kMoneyClient);
        spooler.refuseBills = false;
        ASSERT_GT(first, 0) << lastText().toStdString();
        ASSERT_EQ(
            scalar("select coalesce(print_cnt,0) from jrn_hd_checks where id=:d", {{"d", first}}).toInt(), 0);
        ASSERT_DOUBLE_EQ(
            moneyOf("select coalesce(sum(summa),0) from jrn_check_payments where doc_id=:d", {{"d", first}}),
            debt);
        EXPECT_DOUBLE_EQ(clientBalance(today), 0);

        const int more = check(3, {{111, 1}});
        setClient(more);
        ASSERT_TRUE(settle(more, 4));
        ASSERT_DOUBLE_EQ(clientBalance(today), 38);
        const int billsBefore = spooler.bills;
        spooler.calls.clear();
        clock.advanceMs(2500);
        j.SetBaseCondition();
        const int second = j.DepositSettlement(QString(), kMoneyClient);
        ASSERT_GT(second, 0) << lastText().toStdString();
        EXPECT_NE(second, first);
        EXPECT_DOUBLE_EQ(moneyOf("select summa from jrn_hd_checks where id=:d", {{"d", second}}), 38);
        EXPECT_EQ(spooler.bills, billsBefore + 1);
        EXPECT_EQ(spooler.calls.filter(QStringLiteral("print 4 %1").arg(second)).size(), 1)
            << spooler.calls.join(';').toStdString();
        EXPECT_DOUBLE_EQ(clientBalance(today), 0);
        EXPECT_DOUBLE_EQ(CashOperations::DaySales(day).total, NumRound(debt + 38 + debt + 38, 2));
    }
}

// ---- the invariants over random sequences ----

namespace
{

enum class Op {
    Open,
    Add,
    Quantity,
    SplitAndBack,
    Discount,
    ClientCard,
    Evening,
    PayTwoCurrencies,
    PayPart,
    OnAccount,
    Settle,
    PayOut,
    CloseDay,
    PayClosedDaysCheck,
    DepositIn,
    SettleBillRefused,
};

const char *opName(Op op)
{
    static const char *const names[] = {"open",       "add",
                                        "quantity",   "split and back",
                                        "discount",   "client card",
                                        "evening",    "pay in two currencies",
                                        "pay a part", "on account",
                                        "settle",     "pay out",
                                        "close day",  "pay a check left open at a close",
                                        "deposit in", "settle, the bill refused"};
    return names[int(op)];
}

} // namespace

struct MoneyPlay : Money, ::testing::WithParamInterface<const char *> {
    std::mt19937 rng;
    QMap<int, double>
        takenInDay;  // the drawer: the money each work day took or handed back, as the test moved it
    double owed = 0; // what the client owes (below 0: what he holds on deposit)
    double payOuts = 0;           // paid out on the register
    int day = 7;
    QString trail;
    QMap<int, double> registerAtStart; // the register's sales when each day began
    QMap<int, QString> atClose;        // each closed day's figures and sales report as its close showed them
    QSet<int> leftAtClose;             // checks left open when a day closed

    void SetUp() override
    {
        Money::SetUp();
        // The fixture's day 7 is written with its id; the days the till opens take theirs from the generator,
        // which numbers later days higher.
        scalar("select gen_id(GEN_ID_JRN_WORK_DAYS, 100) from rdb$database");
        registerAtStart[day] = reg.daySales();
    }
    // The day's figures as the close question and the Z report show them, and its sales report.
    QString figures(int d)
    {
        QString text = CashOperations::DaySalesText(CashOperations::DaySales(d));
        for (const char *q : {"Items", "Waiters"}) {
            const QString sql = scalar("select qry_text from rep_queries where name=:n and rep_item_id=9",
                                       {{"n", QString::fromLatin1(q)}})
                                    .toString();
            for (const DbRow &r : Db::Select(sql, {{"work_day_id", d}}))
                text += QStringLiteral("\n") + r.value("name").toString().trimmed() + QLatin1Char(' ') +
                        QString::number(r.value("summa").toDouble(), 'f', 2);
        }
        return text;
    }
    // "Закрыть смену", then the next day opened as the till opens it: the checks left open are offered for
    // the new day and moved (the question answered Yes).
    void closeAndOpenDay()
    {
        for (int id : openChecks(QStringLiteral("and work_day_id=") + QString::number(day)))
            leftAtClose << id;
        CashOperations::CloseWorkDay(day);
        atClose[day] = figures(day);
        clock.set(clock.now().addSecs(60));
        const int before = WorkDay::DayBefore(1, 0);
        const WorkDay::Day next =
            WorkDay::Open(1, CurrentSession().CurrentEmployeeID, 0, WorkDay::HasOpenChecks(before));
        ASSERT_GT(next.id, day);
        day = next.id;
        CurrentSession().WorkDayID = day;
        registerAtStart[day] = reg.daySales();
        ops.DefaultState();
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    QList<int> openChecks(const QString &more = {})
    {
        QList<int> ids;
        for (const DbRow &r :
             Db::Select(QStringLiteral("select id from jrn_hd_checks where coalesce(closed,0)=0 and "
                                       "coalesce(print_cnt,0)=0 and doc_type=0 ") +
                        more + QStringLiteral(" order by id")))
            ids << r.value("id").toInt();
        return ids;
    }
    double sumOf(int doc) { return moneyOf("select summa from jrn_hd_checks where id=:d", {{"d", doc}}); }
    double paidOn(int doc)
    {
        return moneyOf("select coalesce(sum(summa*exchange_rate),0) from jrn_check_payments where doc_id=:d",
                       {{"d", doc}});
    }
    bool unpaid(int doc) { return paidOn(doc) == 0; }
    // Runs a step that may take money: what it took is the current day's.
    template <typename F> void taking(F &&step)
    {
        const double before = paymentsTotal();
        step();
        takenInDay[day] += paymentsTotal() - before;
    }

    void play(Op op)
    {
        const QList<int> open = openChecks(QStringLiteral("and work_day_id=") + QString::number(day));
        const int any = open.isEmpty() ? 0 : open[pick(open.size())];
        switch (op) {
        case Op::Open:
            check(pick(5), {{101, 1}});
            break;
        case Op::Add: {
            if (!any)
                break;
            static const std::pair<int, double> items[] = {{101, 1}, {103, 0.5}, {103, 1}, {111, 2}, {121, 1}};
            const auto [assort, cnt] = items[pick(5)];
            ASSERT_TRUE(locate(any));
            if (unpaid(any))
                add(assort, cnt);
            break;
        }
        case Op::Quantity:
            if (!any || !unpaid(any))
                break;
            ASSERT_TRUE(locate(any));
            ops.ReloadLines();
            if (ops.qrJrnRcChecks.rowCount() > 0) {
                ops.qrJrnRcChecks.setCurrentRow(pick(ops.qrJrnRcChecks.rowCount()));
                change(1 + pick(3));
            }
            break;
        case Op::SplitAndBack: {
            if (!any || !unpaid(any))
                break;
            TSplitCheckService svc(ops);
            ASSERT_TRUE(svc.setSource(any));
            const int target = svc.NewTargetCheck();
            ASSERT_GT(target, 0);
            const double together = sumOf(any);
            const auto rows = Db::Select("select id, cnt from jrn_rc_checks where doc_id=:d", {{"d", any}});
            if (rows.isEmpty())
                break;
            const DbRow row = rows[pick(rows.size())];
            const QString part = row.value("cnt").toDouble() >= 1 && pick(2) ? QStringLiteral("0,5") : QString();
            ASSERT_EQ(svc.MoveRow(row.value("id").toInt(), part), TSplitCheckService::Result::Done)
                << lastText().toStdString();
            // The guest's total: unchanged but for a kopeck of rounding per row touched.
            ASSERT_NEAR(sumOf(any) + sumOf(target), together, 0.0101) << "split " << trail.toStdString();
            if (pick(2)) {
                const int moved = scalar("select first 1 id from jrn_rc_checks where doc_id=:d", {{"d", target}}).toInt();
                ASSERT_EQ(svc.MoveRow(moved, QString()), TSplitCheckService::Result::Done);
                ASSERT_NEAR(sumOf(any) + sumOf(target), together, 0.0201) << "moved back " << trail.toStdString();
            }
            break;
        }
        case Op::Discount:
            if (!any || !unpaid(any))
                break;
            ASSERT_TRUE(locate(any));
            pay.SetDiscountPercent(pick(2) ? QStringLiteral("10") : QStringLiteral("0"));
            break;
        case Op::ClientCard:
            if (!any || !unpaid(any))
                break;
            setClient(any);
            break;
        case Op::Evening:
            if (clock.now().time() < QTime(19, 0))
                clock.set(QDateTime(clock.now().date(), QTime(19, 30)));
            break;
        case Op::PayTwoCurrencies: {
            if (!any || sumOf(any) < 50)
                break;
            taking([&] {
                ASSERT_TRUE(locate(any));
                pay.BuildCurrencyList();
                ASSERT_TRUE(pay.ChooseCurrency(2));
                ASSERT_EQ(pay.AddPayment(1, QStringLiteral("1")), TCheckPayments::Result::Done);
                ASSERT_TRUE(settle(any, 1)) << lastText().toStdString();
            });
            break;
        }
        case Op::PayPart: {
            // 10 taken on a check with at least 20 left to pay, which stays open.
            QList<int> owing;
            for (int id : open)
                if (sumOf(id) - paidOn(id) >= 20)
                    owing << id;
            if (owing.isEmpty())
                break;
            const int doc = owing[pick(owing.size())];
            taking([&] { ASSERT_TRUE(settle(doc, 1, false, 10)); });
            break;
        }
        case Op::OnAccount: {
            if (!any || !unpaid(any) || sumOf(any) <= 0)
                break;
            setClient(any);
            const double sum = sumOf(any);
            if (owed + sum > 1000)
                break;
            taking([&] { ASSERT_TRUE(settle(any, 4)) << lastText().toStdString(); });
            owed = NumRound(owed + sum, 2);
            break;
        }
        case Op::DepositIn: {
            // The client leaves 100 on deposit, paid in cash.
            if (owed - 100 < -1000)
                break;
            const int doc = depositCheck(100);
            taking([&] { ASSERT_TRUE(settle(doc, 1)) << lastText().toStdString(); });
            owed = NumRound(owed - 100, 2);
            break;
        }
        case Op::SettleBillRefused:
        case Op::Settle: {
            spooler.refuseBills = op == Op::SettleBillRefused;
            const int checksBefore = scalar("select count(*) from jrn_hd_checks").toInt();
            const int billsBefore = spooler.bills;
            const int receiptsBefore = reg.lastReceiptNo();
            clock.advanceMs(2500);
            // "расчет" settles what the client owes when the journal lists checks of his: the day's, or ones
            // left open in a closed day.
            const bool listed =
                scalar("select count(*) from jrn_hd_checks where client_id=:c and (work_day_id=:d or "
                       "(coalesce(closed,0)=0 and coalesce(print_cnt,0)=0 and doc_type=0))",
                       {{"c", kMoneyClient}, {"d", day}})
                    .toInt() > 0;
            {
                TChecksJournal j;
                j.SetBaseCondition();
                j.DepositSettlement(QString(), kMoneyClient);
            }
            spooler.refuseBills = false;
            if (owed == 0 || !listed) {
                // Nothing owed: nothing written, nothing printed.
                ASSERT_EQ(scalar("select count(*) from jrn_hd_checks").toInt(), checksBefore);
                ASSERT_EQ(spooler.bills, billsBefore);
                ASSERT_EQ(reg.lastReceiptNo(), receiptsBefore);
            } else {
                // What he owed is taken, what he held is handed back, whether or not the bill printed.
                takenInDay[day] += owed;
                owed = 0;
            }
            break;
        }
        case Op::PayOut: {
            Db::Exec("insert into jrn_cash (sum_out, wallet_id, currency_id, budget_item_id, work_day_id, fiscal) "
                     "values (20, 1, 1, 1, :wd, 1)",
                     {{"wd", day}});
            const int id = scalar("select max(id) from jrn_cash").toInt();
            if (CashOperations::PrintCashOrder(id, 0, TCashView::Clients) == CashOperations::OrderResult::Printed)
                payOuts += 20;
            break;
        }
        case Op::CloseDay:
            ASSERT_NO_FATAL_FAILURE(closeAndOpenDay());
            break;
        case Op::PayClosedDaysCheck: {
            // A check left open at a close (what was paid on it then is that day's), paid with its receipt
            // from the journal a day or more later.
            QList<int> left;
            for (int id : openChecks(QStringLiteral("and summa>0")))
                if (leftAtClose.contains(id))
                    left << id;
            if (left.isEmpty())
                break;
            const int doc = left[pick(left.size())];
            taking([&] {
                TChecksJournal j;
                j.SetBaseCondition();
                j.FilterSwitch(false);
                ASSERT_TRUE(j.LocateCheck(doc));
                j.pay.BuildCurrencyList();
                j.pay.ChooseCurrency(1);
                const double rest = sumOf(doc) - paidOn(doc);
                if (rest > 0) {
                    ASSERT_EQ(j.pay.AddPayment(1, QString::number(rest, 'f', 2)), TCheckPayments::Result::Done);
                }
                clock.advanceMs(2500);
                ASSERT_TRUE(j.ops.PrintClientSch(true, 3)) << lastText().toStdString();
            });
            break;
        }
        }
    }

    void checkMoney()
    {
        // The register's receipts are the payments of the checks they close; its returns, the pay-outs.
        if (Settings::PrintMode != QLatin1String("Standard")) {
            const double receipted = moneyOf(
                "select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
                "join jrn_hd_checks hd on hd.id=p.doc_id where coalesce(hd.cash_print_cnt,0)>0");
            const int withReceipt = scalar("select count(*) from jrn_hd_checks where coalesce(cash_print_cnt,0)>0").toInt();
            ASSERT_NEAR(reg.daySales(), receipted, 0.005 * (withReceipt + 1)) << trail.toStdString();
            ASSERT_NEAR(reg.dayReturns(), payOuts, 0.005) << trail.toStdString();
        }
        // The client's balance is what he owes.
        ASSERT_NEAR(clientBalance(clock.now().date()), owed, 0.005) << trail.toStdString();
        // Each day's money is what the drawer took and handed back in it.
        for (auto it = takenInDay.cbegin(); it != takenInDay.cend(); ++it)
            ASSERT_NEAR(CashOperations::DaySales(it.key()).total, it.value(), 0.005)
                << "day " << it.key() << ": " << trail.toStdString();
        // The day's register line is what the register printed in the day.
        const int receipts = reg.lastReceiptNo();
        ASSERT_NEAR(CashOperations::DaySales(day).fiscal, reg.daySales() - registerAtStart.value(day),
                    0.005 * (receipts + 1))
            << "day " << day << ": " << trail.toStdString();
        // A closed day's figures and sales report are what its close showed.
        for (auto it = atClose.cbegin(); it != atClose.cend(); ++it)
            ASSERT_EQ(figures(it.key()), it.value()) << "day " << it.key() << ": " << trail.toStdString();
        // Every line sold is in the sales report of exactly one day.
        QMap<QString, double> reported, sold;
        const QString items =
            scalar("select qry_text from rep_queries where name='Items' and rep_item_id=9").toString();
        for (const DbRow &d : Db::Select(QStringLiteral("select id from jrn_work_days")))
            for (const DbRow &r : Db::Select(items, {{"work_day_id", d.value("id")}}))
                reported[r.value("name").toString().trimmed()] += r.value("cnt").toDouble();
        for (const DbRow &r : Db::Select(QStringLiteral(
                 "select a.name, sum(r.cnt) as cnt from jrn_rc_checks r join jrn_hd_checks hd on "
                 "hd.id=r.doc_id "
                 "join dict_assortment a on a.id=r.assort_id where (hd.closed=1 or hd.print_cnt>0) and "
                 "coalesce(r.reject,0)=0 and coalesce(hd.doc_type,0)=0 group by a.name")))
            sold[r.value("name").toString().trimmed()] = r.value("cnt").toDouble();
        ASSERT_EQ(reported.keys(), sold.keys()) << trail.toStdString();
        for (auto it = sold.cbegin(); it != sold.cend(); ++it)
            ASSERT_NEAR(reported.value(it.key()), it.value(), 1e-6)
                << it.key().toStdString() << ": " << trail.toStdString();
    }
};

TEST_P(MoneyPlay, RandomSequencesOfTheStaffsOperationsKeepTheMoney)
{
    const QByteArray seedText = qgetenv("TL_MONEY_SEED");
    const unsigned seed = seedText.isEmpty() ? 20261216u : seedText.toUInt();
    const int steps =
        qEnvironmentVariableIsSet("TL_MONEY_STEPS") ? qEnvironmentVariableIntValue("TL_MONEY_STEPS") : 70;
    SCOPED_TRACE(QStringLiteral("seed %1 (TL_MONEY_SEED replays it)").arg(seed).toStdString());
    // The operations by weight: the staff mostly order and pay.
    static const std::pair<Op, int> weights[] = {{Op::Open, 4},      {Op::Add, 6},
                                                 {Op::Quantity, 2},  {Op::SplitAndBack, 4},
                                                 {Op::Discount, 1},  {Op::ClientCard, 1},
                                                 {Op::Evening, 1},   {Op::PayTwoCurrencies, 3},
                                                 {Op::PayPart, 2},   {Op::OnAccount, 2},
                                                 {Op::Settle, 2},    {Op::PayOut, 1},
                                                 {Op::CloseDay, 1},  {Op::PayClosedDaysCheck, 2},
                                                 {Op::DepositIn, 1}, {Op::SettleBillRefused, 1}};
    int total = 0;
    for (const auto &w : weights)
        total += w.second;
    mode(GetParam());
    rng.seed(seed);
    // Lines ordered at noon, before the evening price type comes into force, on the client's card; and his
    // "расчет" while he owes nothing.
    const int first = check(2, {{101, 1}, {103, 1}});
    trail = QStringLiteral("client card; settle; ");
    ASSERT_NO_FATAL_FAILURE(setClient(first));
    ASSERT_NO_FATAL_FAILURE(play(Op::Settle)) << trail.toStdString();
    ASSERT_NO_FATAL_FAILURE(checkMoney());
    // Then, once in every sequence: a deposit left and given back by a settlement whose bill the printer
    // refuses, "расчет" again with nothing owed, and a part payment on a check left open at the close and
    // paid with its receipt the next day.
    for (Op op : {Op::DepositIn, Op::SettleBillRefused, Op::Settle, Op::PayPart, Op::CloseDay,
                  Op::PayClosedDaysCheck}) {
        trail += QStringLiteral("%1; ").arg(QLatin1String(opName(op)));
        ASSERT_NO_FATAL_FAILURE(play(op)) << trail.toStdString();
        ASSERT_NO_FATAL_FAILURE(checkMoney());
    }
    for (int i = 0; i < steps; ++i) {
        int r = pick(total);
        Op op = Op::Open;
        for (const auto &w : weights) {
            if (r < w.second) {
                op = w.first;
                break;
            }
            r -= w.second;
        }
        trail += QStringLiteral("%1 %2; ").arg(i).arg(QLatin1String(opName(op)));
        ASSERT_NO_FATAL_FAILURE(play(op)) << trail.toStdString();
        ASSERT_NO_FATAL_FAILURE(checkMoney());
    }
}

INSTANTIATE_TEST_SUITE_P(PrintModes, MoneyPlay, ::testing::Values("Standard", "Double", "Fiscal"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });
