/*
 * Runs twelve register models through one table of checks and through one cash pay-out. The
 * fixture's bench() builds what the model named by the test parameter needs: a simulated register,
 * reached either by a driver over a pseudo-terminal or by an in-process object, and hands back one
 * callable that prints and one that reads the day's totals. The first test prints the table's
 * checks one after another on the same register and compares the growth of the totals with each
 * check's sum. The second calls bench() for its setup only and prints through the program's own
 * fiscal service. With a pseudo-terminal the simulator works in its own thread, so the register is
 * then read through withDevice.
 */
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/ArticleModels.h"
#include "fiscal/CashOperations.h"
#include "fiscal/DatecsReceipts.h"
#include "fiscal/DatecsWireRegister.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "fiscal/Mariya301Model.h"
#include "fiscal/Mini500Model.h"
#include "fiscal/MiniFP54Model.h"
#include "fiscal/MiniFpModels.h"
#include "fiscal/ShtrihProtocol.h"
#include "fiscal/ShtrihReceipt.h"
#include "tests/support/PtyWire.h"
#include "tests/support/TempDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every model that prints receipts, over its simulated register: for every check of a table of prices,
// quantities, discounts and payments, the register's receipt total, the check's sum and the payments
// taken agree to the cent.
namespace receipt_totals
{

// A row sold at a percentage off its list price (as the order entry reprices it), or at a price charged
// by hand (chargedPrice 0 or more).
struct TTotalsRow {
    // A positive percent is a discount and a negative one a surcharge; it is ignored once
    // chargedPrice is 0 or more. The cases fill these fields by position, so a row that needs
    // groupAttributes must spell out chargedPrice and portion as well, as {0.333, 123.45, 5, -1,
    // 0, 2} does.
    double cnt, originPrice, percent = 0, chargedPrice = -1, portion = 0;
    int groupAttributes = 0; // 2: weighed goods
};
struct TTotalsCase {
    const char *what;
    QList<TTotalsRow> rows;
    QList<ReceiptMath::TPayment> payments; // summa, exchange rate, kind
};

// The payments of a case must come to at least its sum, or the comparison of payments cannot hold.
// In the last case 12 x 4.17 is 50.04, less 3 % is 48.54; the payments are worth 10 x 2.5 = 25 and
// 5 x 10 = 50, so only 23.54 of the second is due.
const QList<TTotalsCase> &cases()
{
    static const QList<TTotalsCase> list = {
        {"100 x 3.00 charged 2.90: 3.33 % would give 290.01", {{100, 3.00, 0, 2.90}}, {{290, 1, 1}}},
        {"100 x 3.00 charged 2.95: 1.67 % would give 294.99",
         {{100, 3.00, 0, 2.95}},
         {{200, 1, 3}, {95, 1, 1}}},
        {"3 x 33.33 at 10 %", {{3, 33.33, 10}}, {{100, 1, 1}}},
        {"3 x 0.35 at 7 %", {{3, 0.35, 7}}, {{1, 1, 3}}},
        {"0.333 kg x 123.45 at 5 %", {{0.333, 123.45, 5, -1, 0, 2}}, {{50, 1, 1}}},
        {"two rows at 15 % and 12.5 %", {{7, 1.99, 15}, {1, 1000, 12.5}}, {{500, 1, 3}, {400, 1, 2}}},
        {"surcharge: 3 x 9.99 at -3.7 %", {{3, 9.99, -3.7}}, {{31.08, 1, 1}}},
        {"surcharge by hand: 3 x 10.00 charged 10.33", {{3, 10, 0, 10.33}}, {{40, 1, 1}}},
        {"no discount", {{5, 12.34}, {2, 0.5}}, {{62.7, 1, 1}}},
        {"portions: 0.15 kg in 0.05 kg portions of 333.33 a kg at 10 %",
         {{0.15, 333.33, 10, -1, 0.05, 2}},
         {{45, 1, 1}}},
        {"foreign currency above the total", {{12, 4.17, 3}}, {{10, 2.5, 1}, {5, 10, 3}}},
    };
    return list;
}

// The check of a case: its rows as the order entry writes them (summa from the rounded list amount).
TCheckData checkOf(int checkId, int caseNo, const TTotalsCase &c)
{
    // All cases share the id of one header row in the database; only the number and the articles
    // differ from case to case.
    TCheckData check;
    check.id = checkId;
    check.num = QString::number(100050000 + caseNo);
    check.fiscal = 1;
    int i = 0;
    for (const TTotalsRow &t : c.rows) {
        TCheckRow r;
        // Ids are spaced ten to a case, which limits a case to ten rows: case 6 has 5060 and 5061,
        // case 7 starts at 5070.
        r.id = 5000 + caseNo * 10 + i; // an article of its own: no price change on an article already sold
        r.assortId = 101 + i;
        r.name = QStringLiteral("Товар %1").arg(r.id);
        r.taxGroup = QStringLiteral("1");
        r.cnt = t.cnt;
        r.originPrice = t.originPrice;
        r.portion = t.portion;
        r.groupAttributes = t.groupAttributes;
        if (t.chargedPrice >= 0) {
            r.price = t.chargedPrice;
            r.summa = NumRound(t.chargedPrice * t.cnt, 2);
        } else {
            // The price stays unrounded while the sum is rounded twice: 3 x 0.35 is 1.05, less 7 %
            // is 0.9765, stored as 0.98.
            r.price = t.originPrice * (1 - t.percent / 100);
            r.summa = NumRound(NumRound(t.originPrice * t.cnt, 2) * (1 - t.percent / 100), 2);
        }
        // Rounding after each row keeps binary fractions from piling up in the sum that the
        // register's totals are compared with.
        check.summa = NumRound(check.summa + r.summa, 2);
        check.rows << r;
        ++i;
    }
    check.payments = c.payments;
    return check;
}

// One model on its simulated register: how a check is printed and what the register has taken.
struct TBench {
    // Left empty when bench() does not know the model; both tests assert it before going on.
    std::function<bool(const TCheckData &)> print;
    std::function<std::pair<double, double>()> totals; // the day's sales, the day's payments
};

// These are running totals of the day, not of one receipt, so a caller interested in one check has
// to subtract an earlier reading.
std::pair<double, double> registerTotals(TFiscalRegister &reg)
{
    double paid = 0;
    for (double v : reg.dayByPayment())
        paid += v;
    return {reg.daySales(), NumRound(paid, 2)};
}

// The order of the members matters. The model name comes before the register built from it, and
// the register before the simulators and objects that work on it, so that it is destroyed after
// them.
class ReceiptTotals : public testing::TestWithParam<const char *>
{
protected:
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    QString model = QString::fromLatin1(GetParam());
    TFiscalRegister reg{model};
    std::unique_ptr<TDatecsWireRegister> datecsWire;
    std::unique_ptr<TShtrihWireRegister> shtrihWire;
    std::unique_ptr<PtyWire> pty;
    std::unique_ptr<TDatecsDevice> datecs;
    std::unique_ptr<TDriver> shtrih;
    // Owns the in-process model object; stays null for the models reached over a pseudo-terminal.
    std::unique_ptr<IFiscalPrinter> object;
    TReceiptOptions options{false, {"Fiscal", 10}};
    TDatecsReceiptOptions datecsOptions;
    int checkId = 0;

    void SetUp() override
    {
        setPendingReceipts(&pending);
        // Waits between attempts return at once, so a retry costs the test no time.
        setFiscalDelay([](int) {});
        Db::Exec(QStringLiteral("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, "
                                "fiscal, summa) values (7, 1, 5, '100050000', 0, 1, 0)"));
        checkId =
            Db::SelectOne(QStringLiteral("select max(id) as id from jrn_hd_checks"))->value("id").toInt();
        datecsOptions.mark = {"Fiscal", 10};
        datecsOptions.employee = 1;
    }
    void TearDown() override
    {
        pty.reset(); // stops the simulator's thread before the register goes
        // The global must not keep pointing at the fixture's own pending file object, which is
        // destroyed with the test.
        setPendingReceipts(nullptr);
        setFiscalDelay({});
    }

    // Fills the fixture's members, and the callables it returns capture this, so they are valid
    // only while the fixture lives.
    TBench bench()
    {
        // Looks pty up only when called, which is why it can be defined before either branch below
        // creates the pseudo-terminal.
        const auto onWire = [this] { return pty->withDevice([&] { return registerTotals(reg); }); };
        if (model.startsWith(QLatin1String("Datecs"))) {
            datecsWire = std::make_unique<TDatecsWireRegister>(reg, model);
            pty = std::make_unique<PtyWire>([this](const QByteArray &b) { return datecsWire->feed(b); });
            datecs = std::make_unique<TDatecsDevice>(model, TDatecsDevice::Passwords{});
            datecs->link().timing.replyTimeoutMs = 60;
            // A fatal assertion cannot be used in a function that returns a value, so a port that
            // fails to open is recorded and the bench is still returned.
            EXPECT_TRUE(datecs->OpenPort(pty->path(), 115200));
            return {[this](const TCheckData &c) {
                        if (model == QLatin1String("DatecsFP3530T"))
                            return PrintReceiptDatecsFP3530T(*datecs, c, false, true, datecsOptions);
                        if (model == QLatin1String("DatecsFP77"))
                            return PrintReceiptDatecsFP77(*datecs, c, false, true, datecsOptions);
                        // Reached by every name with the Datecs prefix that is not matched above;
                        // a new Datecs model needs its own branch before this line.
                        return PrintReceiptDatecsFP3141T(*datecs, c, false, true, datecsOptions);
                    },
                    onWire};
        }
        if (model == QLatin1String("ShtrihM-FR-K")) {
            shtrihWire = std::make_unique<TShtrihWireRegister>(reg);
            pty = std::make_unique<PtyWire>([this](const QByteArray &b) { return shtrihWire->feed(b); });
            shtrih = std::make_unique<TDriver>(QStringLiteral("/nonexistent/none.dat"));
            shtrih->setPort(pty->path(), 115200);
            shtrih->link().timing.byteTimeoutMs = 60;
            shtrih->link().timing.replyTimeoutMs = 200;
            return {[this](const TCheckData &c) {
                        return PrintReceiptShtrihM(*shtrih, c, false, true, options.mark);
                    },
                    onWire};
        }
        const auto local = [this] { return registerTotals(reg); };
        // Moves the object into the fixture and returns a pointer of its concrete type, which the
        // print routines take. The reference is taken first because p is empty after the move.
        const auto as = [this]<class T>(std::unique_ptr<T> p) {
            T &ref = *p;
            object = std::move(p);
            return &ref;
        };
        // Kept out of the macro below because its routine takes other arguments. A receipt left
        // open on the register also counts as a failed print.
        if (model == QLatin1String("Mini500")) {
            auto *p = as(std::make_unique<TMini500Object>(reg));
            return {[this, p](const TCheckData &c) {
                        return PrintReceiptMini500(*p, c, QString(), false, options) &&
                               reg.receipt() == TFiscalRegister::Receipt::None;
                    },
                    local};
        }
// Each use expands to an if that returns from bench(). The printing lambda copies the raw pointer
// p, while the object itself stays owned by the fixture.
#define TL_BENCH(Name, Object, Routine)                                                                      \
    if (model == QLatin1String(Name)) {                                                                      \
        auto *p = as(std::make_unique<Object>(reg));                                                         \
        return {[this, p](const TCheckData &c) { return Routine(*p, c, false, true, options, 0); }, local};  \
    }
        TL_BENCH("MiniFP", TMiniFpObject, PrintReceiptMiniFP)
        TL_BENCH("MiniFP4", TMiniFp4Object, PrintReceiptMiniFP4)
        TL_BENCH("FPU550", TFpu550Object, PrintReceiptFPU550)
        TL_BENCH("Elite777", TElite777Object, PrintReceiptElite777)
        TL_BENCH("Mariya301", TMariya301Object, PrintReceiptMariya301)
        TL_BENCH("MiniFP54", TMiniFp54Object, PrintReceiptMiniFP54)
        TL_BENCH("IKS", TIksObject, PrintReceiptIKS)
#undef TL_BENCH
        ADD_FAILURE() << "no bench for " << model.toStdString();
        return {};
    }
};

} // namespace receipt_totals

using receipt_totals::ReceiptTotals;

TEST_P(ReceiptTotals, ReceiptTotalEqualsTheChecksSumAndThePaymentsToTheCent)
{
    // Called once for the whole table, so the day's totals keep growing from case to case.
    const receipt_totals::TBench b = bench();
    ASSERT_TRUE(b.print);
    int caseNo = 0;
    for (const receipt_totals::TTotalsCase &c : receipt_totals::cases()) {
        SCOPED_TRACE(c.what);
        ++caseNo;
        const TCheckData check = receipt_totals::checkOf(checkId, caseNo, c);
        // A step that fails is not tried again: the operator answers No.
        for (int i = 0; i < 5; ++i)
            boxes.answer(QMessageBox::No);
        // After the first two cases the sales stand at 290 and 585, and the second check is judged
        // by the difference, 295.
        const auto before = b.totals();
        // Not a fatal check: a case that fails still lets the remaining cases run.
        EXPECT_TRUE(b.print(check)) << boxes.lastText().toStdString();
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        const auto after = b.totals();
        EXPECT_DOUBLE_EQ(NumRound(after.first - before.first, 2), check.summa) << "receipt total";
        EXPECT_DOUBLE_EQ(NumRound(after.second - before.second, 2), check.summa) << "payments";
        boxes.clear();
        // The cases share one header, so its print count goes back to 0 and the next case starts
        // from an unprinted check.
        Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") +
                 QString::number(checkId));
    }
}

// A client's cash paid out, "На кассу", printed twice from the cash window ("напечатать", "Кассовый ордер"):
// the register pays it out once (a return receipt, or the Datecs printers' cash withdrawal), the order is
// marked, and the second press is refused with message 1103, the register untouched.
TEST_P(ReceiptTotals, PayOutCashOrderPrintsOnceAndASecondPressIsRefused)
{
    ASSERT_TRUE(bench().print);
    const bool isDatecs = model.startsWith(QLatin1String("Datecs"));
    if (isDatecs) {
        // The 1000 put in here is also the figure that paidOut subtracts the drawer's cash from.
        ASSERT_EQ(datecs->ServiceInputOutput(1000), 0); // the cash to pay out
    }
    // A scope guard: a shared_ptr given a deleter runs it even for a null pointer. It fires when
    // the test body ends, before TearDown removes the pseudo-terminal, so the shared driver does
    // not keep the path of a port that is gone.
    std::shared_ptr<void> unplug;
    if (model == QLatin1String("ShtrihM-FR-K")) {
        shtrih->link().close(); // the program's own driver takes the port
        TDriver &program = GetDriver();
        program.setPort(pty->path(), 115200);
        program.link().timing = shtrih->link().timing;
        unplug.reset(static_cast<void *>(nullptr), [&program](void *) { program.setPort(QString(), 9600); });
    }
    // Takes callables, not values: the printer and the settings are looked up when the service
    // asks for them.
    TFiscalReceiptService service([this] { return object.get(); },
                                  [this] {
                                      return TFiscalDispatchSettings{"Fiscal", model, false, options};
                                  });
    TCheckSeams seams;
    seams.fiscal = &service;
    RegisterCheckSeams(seams);
    const QString savedMode = Settings::PrintMode;
    Settings::PrintMode = QStringLiteral("Fiscal");
    Db::Exec("insert into jrn_cash (id, dat, sum_in, sum_out, wallet_id, payment_type, work_day_id, fiscal, "
             "cash_print_cnt, print_cnt, partner_id) values (9100, current_timestamp, 0, 500, 1, 1, 7, 1, 0, "
             "0, 31)");
    // Runs f through withDevice when there is a pseudo-terminal and directly otherwise, so the
    // checks below read the same for both kinds of model.
    const auto onRegister = [this](auto f) { return pty ? pty->withDevice(f) : f(); };
    const auto paidOut = [&] {
        // On Datecs a withdrawal shows as missing cash: a drawer of 1000 that falls to 500 means
        // 500 paid out. The other models count it in the day's returns.
        return onRegister([&] { return isDatecs ? NumRound(1000 - reg.drawerCash(), 2) : reg.dayReturns(); });
    };

    EXPECT_EQ(CashOperations::PrintCashOrder(9100, 0, TCashView::Clients),
              CashOperations::OrderResult::Printed)
        << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_DOUBLE_EQ(paidOut(), 500);
    EXPECT_EQ(
        Db::SelectOne("select cash_print_cnt from jrn_cash where id = 9100")->value("cash_print_cnt").toInt(),
        1);
    // A copy of the whole tape, so that after the second press even a line that moves no money
    // would show as a difference.
    const QStringList tape = onRegister([&] { return reg.tape(); });

    // A second press is refused, naming the correcting order as the way.
    try {
        CashOperations::PrintCashOrder(9100, 0, TCashView::Clients);
        ADD_FAILURE() << "a second print of the order was not refused";
    } catch (const EAppError &e) {
        // The expected text comes from the program's own function, so the next line checks
        // separately that the wording names the correcting order.
        EXPECT_EQ(e.message(), CashOperations::OnRegisterRefusal(9100, CashOperations::OrderStep::Print));
        EXPECT_TRUE(e.message().contains("корректирующий ордер")) << e.message().toStdString();
    }
    EXPECT_DOUBLE_EQ(paidOut(), 500);
    EXPECT_EQ(onRegister([&] { return reg.tape(); }), tape);

    Settings::PrintMode = savedMode;
    // The service is local to this test, so the registered seams must let go of it before it is
    // destroyed.
    RegisterCheckSeams({});
}

// Each name must match a branch of bench() exactly, hyphens included.
INSTANTIATE_TEST_SUITE_P(EveryModel, ReceiptTotals,
                         testing::Values("DatecsFP3530T", "DatecsFP77", "DatecsFP3141T", "ShtrihM-FR-K",
                                         "Elite777", "FPU550", "IKS", "Mariya301", "Mini500", "MiniFP",
                                         "MiniFP4", "MiniFP54"),
                         [](const testing::TestParamInfo<const char *> &i) {
                             // Test names may not contain hyphens, so ShtrihM-FR-K is listed as
                             // ShtrihMFRK; the parameter itself is unchanged.
                             std::string n = i.param;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });
