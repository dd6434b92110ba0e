/*
 * Drives TChecksJournal against a demo database and compares what it lists, refuses, stores and
 * prints. Fixtures build on one another: Journal logs on an employee with a wide rights mask,
 * JournalReject adds a simulated fiscal register, and JournalPayments adds a euro with its rate. A
 * typical test writes checks by plain SQL, calls show() to put the journal on one of them, acts,
 * and then reads the database again. The session, Settings, the print seams and the message boxes
 * are shared global state, so tests set them before acting, and the order of those lines matters.
 */
#include "sales/ChecksJournal.h"
#include "core/Messages.h"
#include "fiscal/DatecsLibraries.h"
#include "fiscal/DatecsWireRegister.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "sales/CheckReports.h"
#include "sales/ChecksJournalService.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/CupsServer.h"
#include "tests/support/PtyWire.h"
#include "tests/support/RecordingSeams.h"
#include "uikit/eReports.h"

#include <QTemporaryDir>

namespace
{
// The rights the fixture logs on with. Tests add a bit to it or replace the whole mask with single
// Rights::Bit values to act as a post that may do less.
constexpr quint64 kJournalAdmin = 809548566307108ull;

// Inserts a check header into work day 7 and returns its id. The texts in more and values are
// pasted into the column list and the value list, so both must begin with a comma and name the
// same number of items: ", closed" goes with ", 1".
int journalMakeCheck(int ws, int employee, const QString &num, const QString &more = {},
                     const QString &values = {})
{
    // Opened at noon of today: the demo's afternoon discount never applies, whatever the hour the test runs at.
    Db::Exec(QStringLiteral("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, type_price_id, "
                            "currency_id, open_time") +
                 more +
                 QStringLiteral(") values (7, :ws, :emp, :num, 3, 1, dateadd(12 hour to cast(current_date as "
                                "timestamp))") +
                 values + QStringLiteral(")"),
             {{"ws", ws}, {"emp", employee}, {"num", num}});
    // The highest id is the new check's only while ids grow and nothing else inserts in between.
    return scalar("select max(id) from jrn_hd_checks").toInt();
}

// Adds a sold row and returns its id. One price serves as both the original and the current one,
// so the row starts without a discount; 2 portions at 85 store a sum of 170. The header is not
// touched by this statement.
int journalAddRow(int doc, int assort, double cnt, double price, const QString &tax = QStringLiteral("1"))
{
    Db::Exec("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, tax_group, "
             "to_print) values (:d, :a, :c, :p, :p, :s, :t, 0)",
             {{"d", doc}, {"a", assort}, {"c", cnt}, {"p", price}, {"s", cnt * price}, {"t", tax}});
    return scalar("select max(id) from jrn_rc_checks").toInt();
}

// Writes the payment straight into the table at rate 1, past the journal's own payment checks, so
// a test can start from a state the journal might refuse to create.
void journalPay(int doc, double summa, int kind = 1)
{
    Db::Exec(
        "insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate) values (:d, :k, :s, 1)",
        {{"d", doc}, {"k", kind}, {"s", summa}});
}

} // namespace

struct Journal : Demo {
    TChecksJournal j;

    void SetUp() override
    {
        // The base set-up goes first, so that the employee and rights assigned below are the ones
        // left in the shared session.
        Demo::SetUp();
        TSession &s = CurrentSession();
        s.CurrentEmployeeID = 20;
        s.CurrentPermissions = kJournalAdmin;
    }
    // Collects the numbers of the checks now in the journal's list. Sorting makes the comparison
    // independent of the query's order, which is why the checks carry names in alphabetical order.
    // The walk moves the dataset's current row and leaves it on the last one, so a test that goes
    // on to act on a check must position the journal again.
    QStringList listed()
    {
        QStringList nums;
        TeFibDataSet &hd = j.ops.qrJrnHdChecks;
        for (int i = 0; i < hd.rowCount(); ++i) {
            hd.setCurrentRow(i);
            nums << hd.FieldByName("NUM")->asString();
        }
        nums.sort();
        return nums;
    }
    // Puts the journal on a check, and on one of its rows if an id is given. The open-only filter
    // is switched off first, as a closed check could not be located otherwise, and the lines are
    // reloaded before the row is sought among them. A failed ASSERT here ends only this helper,
    // not the test that called it.
    void show(int check, int row = 0)
    {
        j.SetBaseCondition();
        j.FilterSwitch(false);
        ASSERT_TRUE(j.LocateCheck(check));
        j.ops.ReloadLines();
        if (row > 0) {
            ASSERT_TRUE(j.ops.qrJrnRcChecks.Locate("ID", row));
        }
    }
    DbRow stored(int check)
    {
        // Reads the header from the database, not from the journal's dataset, so the checks prove
        // what was stored and not what the list happens to show.
        return *Db::SelectOne("select * from jrn_hd_checks where id=:id", {{"id", check}});
    }
};

TEST_F(Journal, ListPerFilterAndColours)
{
    journalMakeCheck(1, 22, "a-open");
    journalMakeCheck(3, 22, "b-ws3-closed", ", closed", ", 1");
    const int c = journalMakeCheck(1, 21, "c-client-closed", ", client_id, closed", ", 31, 1");
    journalMakeCheck(1, 22, "d-nofiscal-printed", ", fiscal, print_cnt", ", 0, 1");
    journalMakeCheck(1, 22, "e-key", ", temp_key", ", 'K77'");
    // Lies in day 6 while the other checks are in day 7. It is absent from both lists below,
    // whichever way the open-only switch stands.
    Db::Exec(
        "insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num) values (6, 1, 22, 'f-other-day')");
    j.SetBaseCondition();
    j.FilterSwitch(true);
    EXPECT_EQ(listed().join(','), "a-open,d-nofiscal-printed,e-key");
    j.FilterSwitch(false);
    EXPECT_EQ(listed().join(','), "a-open,b-ws3-closed,c-client-closed,d-nofiscal-printed,e-key");

    // The workstation filter is a semicolon-separated list. "1;3" keeps all five checks and "1"
    // drops the one made at workstation 3. After each change SetBaseCondition is called before
    // FilterSwitch, so that the list is rebuilt on the new setting.
    Settings::CashFilter = "1;3";
    j.SetBaseCondition();
    j.FilterSwitch(false);
    EXPECT_EQ(listed().size(), 5);
    Settings::CashFilter = "1";
    j.SetBaseCondition();
    j.FilterSwitch(false);
    EXPECT_FALSE(listed().contains("b-ws3-closed"));
    Settings::CashFilter.clear();
    j.SetBaseCondition();

    // The fiscal filter hides a printed check not meant for the register.
    CurrentSession().CurrentPermissions = kJournalAdmin | Rights::Bit(Rights::FiscalFilter);
    j.FilterSwitch(false);
    EXPECT_FALSE(listed().contains("d-nofiscal-printed"));
    CurrentSession().CurrentPermissions = kJournalAdmin;

    // A client: all his checks of the day, the closed one too; the employee filter goes.
    j.FilterSwitch(true);
    // The client's only check is closed and belongs to employee 21. Were the open-only switch or
    // the filter on employee 22 still in force, the list would come out empty.
    j.FilterBy(TChecksJournal::Filter::Employee, 22);
    j.FilterBy(TChecksJournal::Filter::Client, 31);
    EXPECT_FALSE(j.openOnly());
    EXPECT_EQ(listed().join(','), "c-client-closed");
    EXPECT_EQ(j.currentCheckId(), c);

    // Keys: a client's key outside "Ticket" mode, a key of no client, a ticket key.
    Db::Exec("update dict_partners set temp_key='T31' where id=31");
    // Outside "Ticket" mode the key is looked up on the client, so T31 finds the check of client
    // 31. A key that belongs to nobody leaves all five checks listed instead of an empty list. In
    // "Ticket" mode the key is compared with the one kept on the check itself.
    j.KeyFilter("T31");
    EXPECT_EQ(listed().join(','), "c-client-closed");
    j.KeyFilter("nobody");
    EXPECT_EQ(listed().size(), 5);
    Settings::NewCheckMode = "Ticket";
    j.KeyFilter("K77");
    EXPECT_EQ(listed().join(','), "e-key");

    // Colours.
    EXPECT_EQ(TChecksJournal::HeaderColor({{"returned", 1}, {"prev_print_cnt", 1}}), QColor(255, 0, 0));
    EXPECT_EQ(TChecksJournal::HeaderColor({{"prev_print_cnt", 1}, {"doc_type", 1}}), QColor(0, 128, 0));
    EXPECT_EQ(TChecksJournal::HeaderColor({{"doc_type", 1}}), QColor(128, 0, 0));
    EXPECT_FALSE(TChecksJournal::HeaderColor({{"doc_type", 0}}).isValid());
    // An output argument that RowColor must write on both outcomes: the rejected row sets it to
    // true, and the next call has to bring it back to false.
    bool struck = false;
    EXPECT_EQ(TChecksJournal::RowColor({{"reject", 1}, {"to_print", 1}}, struck), QColor(128, 128, 128));
    EXPECT_TRUE(struck);
    // Started but not stopped gives red, even though to_print alone would make the row blue.
    EXPECT_EQ(TChecksJournal::RowColor(
                  {{"time_start", QDateTime::currentDateTime()}, {"time_stop", QVariant()}, {"to_print", 1}},
                  struck),
              QColor(255, 0, 0));
    EXPECT_FALSE(struck);
    EXPECT_EQ(TChecksJournal::RowColor({{"to_print", 1}}, struck), QColor(0, 0, 255));
}

// ---- the reject of a row ----

struct JournalReject : Journal {
    // Members are built in the order they are declared, and later ones use earlier ones: the
    // pending file needs the directory, the printer needs the register, and the seams need the
    // service. Moving one up would hand out an object not yet constructed.
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    TFiscalRegister reg{QStringLiteral("IKS")};
    TIksObject prn{reg};
    // Set to false, it makes the service receive a null printer, which is how a test brings about
    // a printing error.
    bool printerOpen = true;
    QString model = "IKS";
    // Both functions read the fixture's members when they are called, not when the service is
    // built. A test can therefore change the model, the print mode or the printer between two
    // rejects and keep the same service.
    TFiscalReceiptService fiscal{[this]() -> IFiscalPrinter * { return printerOpen ? &prn : nullptr; },
                                 [this] {
                                     return TFiscalDispatchSettings{Settings::PrintMode, model, false,
                                                                    TReceiptOptions{false, {"Fiscal", 10}}};
                                 }};
    ScopedCheckSeams seams{TCheckSeams{nullptr, &fiscal, nullptr, nullptr}};

    void SetUp() override
    {
        Journal::SetUp();
        // Sends unfinished receipts to a file in the temporary directory and replaces the waiting
        // between fiscal steps with nothing, so the tests do not spend real time on it.
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        Settings::PrintMode = "Fiscal";
    }
    void TearDown() override
    {
        // The global pointer is cleared before the fixture's members are destroyed, since it
        // refers to one of them.
        setPendingReceipts(nullptr);
        setFiscalDelay({});
        Journal::TearDown();
    }
};

// Runs SetReject over combinations of tax group, print mode, model and printing outcome. Two
// questions are kept apart for each case: whether the reject was stored, and how much the register
// took back. A reject may be stored with nothing returned, as when the check was never printed
// fiscally, but when printing is declined or fails the row must stay sold.
TEST_F(JournalReject, DecisionTableAgainstTheRegister)
{
    // Prints is the normal course. Declined is produced by a register out of paper together with
    // the answer No, and Raises by handing the service no printer at all.
    enum Routine { Prints, Declined, Raises };
    struct Case {
        const char *name;
        const char *tax, *mode, *model;
        int cashPrinted;
        Routine routine;
        bool stored;
        double returns;
        const char *message;
    } cases[] = {
        {"fiscally printed: a return of that row", "1", "Fiscal", "IKS", 1, Prints, true, 170, ""},
        {"empty tax group prints nothing", " ", "Fiscal", "IKS", 1, Prints, true, 0, ""},
        {"standard mode never touches the register", "1", "Standard", "IKS", 1, Prints, true, 0, ""},
        {"a standard bill only prints nothing", "1", "Fiscal", "IKS", 0, Prints, true, 0, ""},
        {"the routine declines: row unchanged", "1", "Fiscal", "IKS", 1, Declined, false, 0, ""},
        {"the routine raises: 1144, row unchanged", "1", "Fiscal", "IKS", 1, Raises, false, 0,
         "Ошибка печати на фискальный регистратор; "},
        {"a Datecs model without its library", "1", "Fiscal", "DatecsFP77", 1, Prints, true, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own check with rows of 2 x 85 = 170 and 1 x 40, paid with 210. Only
        // the first row is rejected, so a return of 170 shows that one row went to the register
        // and not the whole check.
        const int doc = journalMakeCheck(1, 22, "r", ", cash_print_cnt, fiscal",
                                         QStringLiteral(", %1, 1").arg(c.cashPrinted));
        const int row = journalAddRow(doc, 101, 2, 85, QString::fromUtf8(c.tax));
        journalAddRow(doc, 111, 1, 40);
        journalPay(doc, 210);
        Settings::PrintMode = c.mode;
        model = c.model;
        printerOpen = c.routine != Raises;
        reg.paperOut = c.routine == Declined;
        // The register is shared by all cases and its day total keeps growing, so a case is judged
        // by the difference.
        const double returnsBefore = reg.dayReturns();
        boxes.clear();
        if (c.routine == Declined)
            boxes.answer(QMessageBox::No);
        show(doc, row);
        EXPECT_EQ(j.SetReject(true, 2),
                  c.stored ? TChecksJournal::Result::Done : TChecksJournal::Result::Refused);
        const DbRow r =
            *Db::SelectOne("select reject, reject_type_id from jrn_rc_checks where id=:id", {{"id", row}});
        EXPECT_EQ(r.value("reject").toInt(), c.stored ? 1 : 0);
        EXPECT_EQ(r.value("reject_type_id").toInt(), c.stored ? 2 : 0);
        EXPECT_DOUBLE_EQ(reg.dayReturns() - returnsBefore, c.returns);
        if (*c.message) {
            EXPECT_TRUE(boxes.lastText().startsWith(QString::fromUtf8(c.message)))
                << boxes.lastText().toStdString();
        }
        // A stored reject leaves the row out of the check's total.
        if (c.stored) {
            // 210 less the rejected 170 leaves 40.
            EXPECT_DOUBLE_EQ(stored(doc).value("summa").toDouble(), 40);
        }
        // Paper is put back, or the cases after the declined one would start with a register that
        // cannot print.
        reg.paperOut = false;
    }
    // None of the cases, the declined and failed ones included, may leave a receipt open in the
    // register.
    EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
}

// On a Datecs printer the row's return names the check's sale document: without it the return is refused
// with the reason, nothing reaches the printer and the row stays as it was; with it the reject is stored
// and the return's opening carries the document and the reject's reason.
TEST_F(JournalReject, DatecsReturnNeedsTheSalesDocument)
{
    TFiscalRegister datecsReg{QStringLiteral("DatecsFP77")};
    TDatecsWireRegister wire{datecsReg, QStringLiteral("DatecsFP77")};
    QByteArray written;
    // Stands between the serial port and the simulated register: each chunk sent by the driver is
    // recorded first and then answered by the simulator, so the test can search the raw bytes
    // later.
    PtyWire pty{[&](const QByteArray &b) {
        written += b;
        return wire.feed(b);
    }};
    // The sale the return reverses, made before the port opens: the wire's own requests to the register
    // are numbered from 1 as well, and a request with the number of the one before is taken for its repeat.
    pty.withDevice([&] {
        datecsReg.handle({QStringLiteral("begin"), {true, QString()}, 1});
        datecsReg.handle({QStringLiteral("item"), {QStringLiteral("Чай"), 1, 210.0, 1.0}, 2});
        datecsReg.handle({QStringLiteral("payRest"), {1}, 3});
    });
    ASSERT_EQ(datecsReg.lastReceiptNo(), 1);
    TDatecsDevice dev{QStringLiteral("DatecsFP77"), {}};
    ASSERT_TRUE(dev.OpenPort(pty.path(), 115200));
    // The opening's status request is the port's, not the return's.
    written.clear();
    // The service reads this through its settings function, so from here on rejects follow the
    // Datecs path.
    model = "DatecsFP77";
    const int doc = journalMakeCheck(1, 22, "d", ", cash_print_cnt, fiscal", ", 1, 1");
    const int row = journalAddRow(doc, 101, 2, 85);
    journalAddRow(doc, 111, 1, 40);
    journalPay(doc, 210);
    auto rejected = [&] {
        return Db::SelectOne("select reject from jrn_rc_checks where id=:id", {{"id", row}})
            ->value("reject")
            .toInt();
    };

    show(doc, row);
    EXPECT_EQ(j.SetReject(true, 2), TChecksJournal::Result::Refused);
    EXPECT_EQ(rejected(), 0);
    EXPECT_TRUE(boxes.lastText().contains("возврат не напечатан, неизвестен фискальный документ продажи"))
        << boxes.lastText().toStdString();
    // The refusal must come before any exchange with the printer: not one byte may have been
    // written since the buffer was cleared.
    EXPECT_TRUE(written.isEmpty()) << written.toHex(' ').toStdString();

    // Number 0000001 is that of the sale made on the simulator above, whose last receipt number
    // was checked to be 1.
    Db::Exec("insert into jrn_check_fiscal_docs (check_id, doc_no, doc_time, fm_id, device_id) values "
             "(:d, '0000001', '2026-01-05 12:00:00', '02000001', 'DT000001')",
             {{"d", doc}});
    show(doc, row);
    EXPECT_EQ(j.SetReject(true, 2), TChecksJournal::Result::Done);
    EXPECT_EQ(rejected(), 1);
    // The stored document can be followed into the command: 0000001 stands after the R, 2026-01-05
    // 12:00:00 becomes 050126120000 (day, month, year, then the time), and 02000001 comes from
    // fm_id. The text of reject reason 2 follows the # in code page 1251. The 05 byte directly
    // after it shows that nothing comes after the reason.
    EXPECT_TRUE(written.contains("1,0000,1,R0000001,,050126120000,02000001#" +
                                 ReceiptMath::ToCp1251("Возврат блюда") + '\x05'))
        << written.toStdString();
    pty.withDevice([&] { EXPECT_DOUBLE_EQ(datecsReg.dayReturns(), 170); });
}

TEST_F(JournalReject, WithdrawalSellsTheRowAgainAndRightsByStage)
{
    const int doc = journalMakeCheck(1, 22, "w", ", cash_print_cnt, fiscal", ", 1, 1");
    const int row = journalAddRow(doc, 101, 2, 85);
    journalPay(doc, 170);
    // The reject is written past the journal, so the register has no return for it and its day
    // total starts from zero. Withdrawing it must sell 2 x 85 = 170.
    Db::Exec("update jrn_rc_checks set reject=1, reject_type_id=1 where id=:id", {{"id", row}});
    show(doc, row);
    ASSERT_EQ(j.SetReject(false), TChecksJournal::Result::Done);
    EXPECT_DOUBLE_EQ(reg.daySales(), 170);
    EXPECT_EQ(scalar("select reject from jrn_rc_checks where id=:id", {{"id", row}}).toInt(), 0);
    EXPECT_TRUE(scalar("select reject_type_id from jrn_rc_checks where id=:id", {{"id", row}}).isNull());
    // The sale of one row does not mark the check again, nor refuses it as printed.
    EXPECT_EQ(stored(doc).value("cash_print_cnt").toInt(), 1);
    // Rejected at another workstation while this list still shows it sold: no second return receipt.
    Db::Exec("update jrn_rc_checks set reject=1, reject_type_id=1 where id=:id", {{"id", row}});
    const double returns = reg.dayReturns();
    // show() is not called after the update, so the list still holds the row as sold. The expected
    // Nothing requires SetReject to look at the database, and the reason stays 1 instead of
    // becoming the 2 passed here.
    EXPECT_EQ(j.SetReject(true, 2), TChecksJournal::Result::Nothing);
    EXPECT_DOUBLE_EQ(reg.dayReturns(), returns);
    EXPECT_EQ(scalar("select reject_type_id from jrn_rc_checks where id=:id", {{"id", row}}).toInt(), 1);

    // A waiter's post with bit 0 only: until the preliminary bill.
    Settings::PrintMode = "Standard";
    CurrentSession().CurrentPermissions = Rights::Bit(0);
    const int open = journalMakeCheck(1, 22, "o");
    const int openRow = journalAddRow(open, 111, 1, 40);
    show(open, openRow);
    EXPECT_EQ(j.SetReject(true, 1), TChecksJournal::Result::Done);
    Db::Exec("update jrn_hd_checks set prev_print_cnt=1 where id=:id", {{"id", open}});
    // The preliminary bill was recorded after the list was loaded, yet the withdrawal is refused.
    // The stage of the check has to be read at the moment of the action.
    EXPECT_EQ(j.SetReject(false), TChecksJournal::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022));
    // Cancelling the reasons window leaves the row as it was.
    CurrentSession().CurrentPermissions = kJournalAdmin;
    Db::Exec("update jrn_rc_checks set reject=0 where id=:id", {{"id", openRow}});
    // Called when SetReject is given no reason. A result of 0 stands for a cancelled window.
    j.chooseRejectReason = [] { return 0; };
    show(open, openRow);
    EXPECT_EQ(j.SetReject(true), TChecksJournal::Result::Nothing);
    EXPECT_EQ(scalar("select reject from jrn_rc_checks where id=:id", {{"id", openRow}}).toInt(), 0);
}

// ---- corrections ----

TEST_F(Journal, CorrectionsOfAnOpenCheck)
{
    const int doc = journalMakeCheck(1, 22, "open");
    journalAddRow(doc, 101, 2, 85);
    show(doc);
    auto summa = [&] { return stored(doc).value("summa").toDouble(); };

    CurrentSession().CurrentPermissions = 4294984265ull; // the waiter: no manual discount, no fiscal flag
    EXPECT_EQ(j.SetDiscount("10"), TChecksJournal::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022));
    EXPECT_EQ(j.SetFiscal(false), TChecksJournal::Result::Refused);
    CurrentSession().CurrentPermissions = kJournalAdmin;

    // 170 less 10 percent is 153.
    EXPECT_EQ(j.SetDiscount("10"), TChecksJournal::Result::Done);
    EXPECT_DOUBLE_EQ(summa(), 153);
    // A discount that is not a number stores 0 and reprices.
    EXPECT_EQ(j.SetDiscount("abc"), TChecksJournal::Result::Done);
    EXPECT_DOUBLE_EQ(stored(doc).value("discount").toDouble(), 0);
    EXPECT_DOUBLE_EQ(summa(), 170);
    // The client brings his discount and clears the automatic one.
    Db::Exec("update jrn_hd_checks set auto_discount=1 where id=:id", {{"id", doc}});
    // The client's 5 percent takes 170 down to 161.5. The no-discount flag below must override it
    // and bring back the full 170.
    EXPECT_EQ(j.SetClient(31), TChecksJournal::Result::Done);
    EXPECT_EQ(stored(doc).value("client_id").toInt(), 31);
    EXPECT_EQ(stored(doc).value("auto_discount").toInt(), 0);
    EXPECT_DOUBLE_EQ(summa(), 161.5);
    EXPECT_EQ(j.SetNoDiscount(true), TChecksJournal::Result::Done);
    EXPECT_DOUBLE_EQ(summa(), 170);
    EXPECT_EQ(j.SetNoDiscount(false), TChecksJournal::Result::Done);

    // Service charge added and removed.
    EXPECT_EQ(j.AddServiceCharge(), TChecksJournal::Result::Done);
    EXPECT_EQ(
        scalar("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=131", {{"d", doc}}).toInt(),
        1);
    EXPECT_EQ(j.DropServiceCharge(), TChecksJournal::Result::Done);
    EXPECT_EQ(
        scalar("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=131", {{"d", doc}}).toInt(),
        0);

    // Cost price, then asked again: No keeps it, Cancel returns to the normal prices, Yes reprices.
    auto price = [&] {
        return scalar("select price from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toDouble();
    };
    // The first call asks nothing and takes the price from 85 to 30. Only a check already at cost
    // price raises the question, so an answer is queued before the calls that need one. After
    // Cancel the flag is 0 again, and the following call again needs no answer.
    EXPECT_EQ(j.SetCostPrice(), TChecksJournal::Result::Done);
    EXPECT_DOUBLE_EQ(price(), 30);
    boxes.answer(QMessageBox::No);
    EXPECT_EQ(j.SetCostPrice(), TChecksJournal::Result::Nothing);
    EXPECT_DOUBLE_EQ(price(), 30);
    boxes.answer(QMessageBox::Cancel);
    EXPECT_EQ(j.SetCostPrice(), TChecksJournal::Result::Done);
    EXPECT_EQ(stored(doc).value("is_cost_price").toInt(), 0);
    EXPECT_DOUBLE_EQ(price(), 85);
    EXPECT_EQ(j.SetCostPrice(), TChecksJournal::Result::Done);
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(j.SetCostPrice(), TChecksJournal::Result::Done);
    EXPECT_DOUBLE_EQ(price(), 30);

    // Asked while the check is still open and unprinted; the paid and printed check in the next
    // test is refused.
    EXPECT_TRUE(j.SplitAllowed());
    EXPECT_EQ(j.SetPaid(true), TChecksJournal::Result::Done);
    EXPECT_EQ(stored(doc).value("closed").toInt(), 1);
    EXPECT_EQ(j.SetPersons("4"), TChecksJournal::Result::Done);
    EXPECT_EQ(stored(doc).value("persons").toInt(), 4);

    // "на кассу": a database error is shown and the stored flag stays.
    Db::Exec("create trigger fiscal_fails for jrn_hd_checks active before update position 10 as begin "
             "if (new.fiscal is distinct from old.fiscal) then exception e_tavernalink "
             "'Tavernalink|запрет|'; end");
    const int fiscalBefore = stored(doc).value("fiscal").toInt();
    boxes.clear();
    // The opposite of the stored value is passed on purpose: setting the same value would not fire
    // the trigger.
    EXPECT_EQ(j.SetFiscal(fiscalBefore != 1), TChecksJournal::Result::Refused);
    EXPECT_TRUE(lastText().contains("запрет")) << lastText().toStdString();
    EXPECT_EQ(stored(doc).value("fiscal").toInt(), fiscalBefore);
}

TEST_F(Journal, APaidFiscallyPrintedCheckRefusesWhatThePaymentsForbid)
{
    const int doc = journalMakeCheck(
        1, 22, "paid", ", cash_print_cnt, print_cnt, prev_print_cnt, closed, fiscal", ", 1, 1, 1, 1, 1");
    journalAddRow(doc, 101, 2, 85);
    journalPay(doc, 170);
    show(doc);
    // The whole header is kept and compared after the refusals, so a change to any of its columns
    // would be noticed, not just one to the discount or the client.
    const DbRow before = stored(doc);
    // Each action has its own message number: 1154 for what would change the discount or client,
    // 1155 for removing the service charge. Splitting, tested after the loop, answers with 1152.
    struct Case {
        const char *name;
        std::function<TChecksJournal::Result()> act;
        int message;
    } cases[] = {
        {"discount", [&] { return j.SetDiscount("10"); }, 1154},
        {"client", [&] { return j.SetClient(31); }, 1154},
        {"no discount", [&] { return j.SetNoDiscount(true); }, 1154},
        {"service removal", [&] { return j.DropServiceCharge(); }, 1155},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.act(), TChecksJournal::Result::Refused);
        EXPECT_EQ(lastText(), GetMessageText(c.message));
    }
    EXPECT_FALSE(j.SplitAllowed());
    EXPECT_EQ(lastText(), GetMessageText(1152));
    EXPECT_EQ(stored(doc), before);
    // Stage 3 of the cost-price right still reprices it; a post without it is refused.
    CurrentSession().CurrentPermissions = Rights::Bit(Rights::CostPrice.stage2);
    // The stage2 bit alone does not cover a check that has already been printed, so the refusal is
    // the one for a missing right, 1022.
    EXPECT_EQ(j.SetCostPrice(), TChecksJournal::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022));
}

TEST_F(Journal, DepositSettlementNumberedForTheLoggedOnEmployee)
{
    // The settlement's bill goes through the report manager to the till's queue, as at the till.
    CupsServer cups;
    QString why;
    // A print server that cannot be started skips the test, while a queue that cannot be added to
    // a running server fails it.
    if (!cups.start(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(cups.addQueue(QStringLiteral("Касса"), &why)) << why.toStdString();
    TReportsFrm manager;
    SetReportsFrm(&manager);
    // Clears the global pointer however the test ends, a failed ASSERT included. It is declared
    // after the manager and so destroyed before it, which leaves no moment when the pointer refers
    // to a dead object.
    struct Unset {
        ~Unset() { SetReportsFrm(nullptr); }
    } unset;
    TCheckReportsService service;
    ScopedCheckSeams seams{TCheckSeams{&service, nullptr, nullptr, nullptr}};
    // The checks belong to employees 21 and 22, and their numbers contain those ids. The
    // settlement is made by the logged-on employee 20, so it must get 100200001 and not continue
    // the series of either check.
    const int a = journalMakeCheck(1, 21, "100210001", ", client_id", ", 31");
    journalMakeCheck(1, 22, "100220001", ", client_id", ", 31");
    journalAddRow(a, 101, 1, 85);
    // The settlement's sum follows this payment of kind 4: 100 is expected below, not the 85 of
    // the sold row.
    journalPay(a, 100, 4);
    j.SetBaseCondition();
    const int id = j.DepositSettlement(QString(), 31);
    ASSERT_GT(id, 0);
    const DbRow hd = stored(id);
    EXPECT_EQ(hd.value("num").toString(), "100200001");
    EXPECT_EQ(hd.value("employee_id").toInt(), 20);
    EXPECT_EQ(hd.value("client_id").toInt(), 31);
    EXPECT_DOUBLE_EQ(hd.value("summa").toDouble(), 100);
    // The guest's bill: the settlement's number, the logged-on employee, the amount to pay.
    const QStringList bills = cups.jobs(QStringLiteral("Касса"));
    ASSERT_EQ(bills.size(), 1) << lastText().toStdString();
    const QString bill = CupsServer::jobText(bills.first());
    EXPECT_TRUE(bill.contains(QStringLiteral("СЧЕТ № 100200001"))) << bill.toStdString();
    EXPECT_TRUE(bill.contains(QStringLiteral("Петров Иван"))) << bill.toStdString();
    EXPECT_TRUE(bill.contains(QStringLiteral("К ОПЛАТЕ"))) << bill.toStdString();
    // With neither key nor client the result is 0, and the queue must still hold only the first
    // bill.
    EXPECT_EQ(j.DepositSettlement(QString(), 0), 0);
    EXPECT_EQ(cups.jobs(QStringLiteral("Касса"), 2, 300).size(), 1) << "a bill without a settlement";
}

// "расчет" that cannot settle says why: neither a client nor a key given, a ticket's key whose checks name no
// client, a client without checks in the work day. Nothing is written.
TEST_F(Journal, ADepositSettlementThatCannotSettleSaysWhy)
{
    const QString savedMode = Settings::NewCheckMode;
    // Puts the mode back on leaving the test, whether it ends normally or on a failed ASSERT,
    // since Settings outlive the fixture.
    struct Restore {
        QString mode;
        ~Restore() { Settings::NewCheckMode = mode; }
    } restore{savedMode};
    const auto checks = [] { return Db::SelectOne("select count(*) from jrn_hd_checks")->first().toInt(); };
    const int before = checks();
    j.SetBaseCondition();
    EXPECT_EQ(j.DepositSettlement(QString(), 0), 0);
    EXPECT_EQ(lastText(), "Расчет делается по клиенту или ключу: выберите клиента в фильтре «Клиент» или "
                          "укажите ключ.");
    EXPECT_EQ(j.DepositSettlement(QString(), 31), 0);
    EXPECT_EQ(lastText(), "В этой смене нет счетов этого клиента или ключа: рассчитывать нечего.");
    Settings::NewCheckMode = "Ticket";
    // The check carries the key but no client, which leads to the third message. It also adds one
    // to the count, so the last comparison with before + 1 proves that the first two calls wrote
    // nothing.
    journalMakeCheck(1, 22, "100220007", ", temp_key", ", '5005'");
    const int withTicket = checks();
    EXPECT_EQ(j.DepositSettlement("5005", 0), 0);
    EXPECT_EQ(lastText(), "Счета этого ключа не привязаны к клиенту: рассчитывать депозит не с кем.");
    EXPECT_EQ(checks(), withTicket);
    EXPECT_EQ(withTicket, before + 1);
}

TEST_F(Journal, RejectRightByStage)
{
    Settings::PrintMode = "Standard";
    // Bit 0 is enough until the preliminary bill, bit 1 after it, and bit 2 once the bill is
    // printed. A higher bit covers the earlier stages too: with both counters at 0, bit 2 is
    // allowed. A printed bill decides even without a preliminary one, so counters 0 and 1 with bit
    // 1 are refused.
    struct Case {
        int prevPrint, print, bit;
        bool allowed;
    } cases[] = {
        {0, 0, 0, true}, {1, 0, 0, false}, {1, 0, 1, true}, {0, 1, 1, false},
        {0, 1, 2, true}, {1, 1, 2, true},  {0, 0, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.prevPrint << " " << c.print << " bit " << c.bit);
        const int doc = journalMakeCheck(1, 22, "s", ", prev_print_cnt, print_cnt",
                                         QStringLiteral(", %1, %2").arg(c.prevPrint).arg(c.print));
        const int row = journalAddRow(doc, 111, 1, 40);
        // The check is brought up under the full mask and the rights are narrowed only for the
        // reject itself. The previous pass leaves a single bit behind, so the mask has to be
        // restored each time.
        CurrentSession().CurrentPermissions = kJournalAdmin;
        show(doc, row);
        CurrentSession().CurrentPermissions = Rights::Bit(c.bit);
        EXPECT_EQ(j.SetReject(true, 1),
                  c.allowed ? TChecksJournal::Result::Done : TChecksJournal::Result::Refused);
        EXPECT_EQ(scalar("select reject from jrn_rc_checks where id=:id", {{"id", row}}).toInt(),
                  c.allowed ? 1 : 0);
    }
}

TEST_F(Journal, ReasonFieldRejectsAndClearingItWithdraws)
{
    Settings::PrintMode = "Standard";
    const int doc = journalMakeCheck(1, 22, "s");
    const int row = journalAddRow(doc, 111, 1, 40);
    // Hides the fixture's stored(): here it reads the reject columns of the row, not the header of
    // the check.
    auto stored = [&] {
        return *Db::SelectOne("select reject, reject_type_id from jrn_rc_checks where id=:id", {{"id", row}});
    };
    show(doc, row);
    // An empty reason on a row that is not rejected has nothing to withdraw.
    EXPECT_EQ(j.RejectReasonEdited(0), TChecksJournal::Result::Nothing);
    EXPECT_EQ(j.RejectReasonEdited(1), TChecksJournal::Result::Done);
    EXPECT_EQ(stored().value("reject").toInt(), 1);
    EXPECT_EQ(stored().value("reject_type_id").toInt(), 1);
    // Another reason on a rejected row changes nothing; a cleared one withdraws the reject.
    EXPECT_EQ(j.RejectReasonEdited(2), TChecksJournal::Result::Nothing);
    EXPECT_EQ(stored().value("reject_type_id").toInt(), 1);
    EXPECT_EQ(j.RejectReasonEdited(0), TChecksJournal::Result::Done);
    EXPECT_EQ(stored().value("reject").toInt(), 0);
    EXPECT_TRUE(stored().value("reject_type_id").isNull());
    // Past the preliminary bill a waiter holding only the first stage may not withdraw it: 1022.
    EXPECT_EQ(j.RejectReasonEdited(1), TChecksJournal::Result::Done);
    Db::Exec("update jrn_hd_checks set prev_print_cnt=1 where id=:id", {{"id", doc}});
    CurrentSession().CurrentPermissions = Rights::Bit(0);
    boxes.clear();
    EXPECT_EQ(j.RejectReasonEdited(0), TChecksJournal::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022));
    EXPECT_EQ(stored().value("reject").toInt(), 1);
}

// ---- payments taken in the journal ----

struct JournalPayments : Journal {
    void SetUp() override
    {
        Journal::SetUp();
        CurrentSession().CurrencyID = 1;
        CurrentSession().CurrencyName = QStringLiteral("грн");
        Db::Exec("insert into dict_currency (id, name, cash, attr_national) values (3, 'EUR', 1, 0)");
        Db::Exec("insert into dict_exchange_rate (id, dat, currency_from_id, currency_to_id, rate) "
                 "values (3, '2024-01-01', 3, 1, 3)");
    }
    // Lines are counted from 1 while the list of codes is counted from 0. A currency missing from
    // the list gives -1 + 1 = 0, which is no line at all.
    int eurLine() const { return j.pay.currency_codes.indexOf(3) + 1; }
    // A check of one row, kept in currency, with paid already paid; the journal stands on it as its
    // check panel leaves it (the workstation's currency).
    int check(double summa, double paid = 0, int currency = 1)
    {
        const int doc = journalMakeCheck(1, 22, "p");
        Db::Exec("update jrn_hd_checks set currency_id=:c where id=:id", {{"c", currency}, {"id", doc}});
        journalAddRow(doc, 101, 1, summa);
        if (paid > 0)
            journalPay(doc, paid);
        // The journal must stand on the check before the currency list is built, and the line is
        // set last so that a choice made for an earlier check does not carry over.
        show(doc);
        j.pay.BuildCurrencyList();
        j.pay.currencyLine = 1;
        return doc;
    }
    DbRow lastPayment(int doc)
    {
        // Takes the newest payment by id. An empty row means the check has none, which is what the
        // tests look for after a payment that was not booked.
        const auto r = Db::SelectOne(
            "select first 1 * from jrn_check_payments where doc_id=:d order by id desc", {{"d", doc}});
        return r ? *r : DbRow();
    }
};

TEST_F(JournalPayments, OfferCutAndRatesOnTheJournalsCheck)
{
    // With a rate of 3, a rest of 100 is offered as 33.33 euro. At exactly 3 that would pay 99.99,
    // so the payment is stored at 100 / 33.33 and closes the check in full. In the last case the
    // check is in euro: the rest of 10 is offered as 10.00, the typed 30 is in the workstation's
    // currency, and at 1/3 it pays those 10.
    struct Case {
        const char *name;
        double summa, paid;
        int checkCurrency;
        bool pickEur, stalePick;
        const char *typed, *offered;
        double booked, rate;
    } cases[] = {
        {"100 with 30 paid offers 70 and books 100 as 70", 100, 30, 1, false, false, "100", "70.00", 70, 1},
        {"rate 3 offers 33.33 at 100/33.33", 100, 0, 1, true, false, "33.33", "33.33", 33.33, 100 / 33.33},
        {"more than the rest in euro is cut to it", 100, 0, 1, true, false, "50", "33.33", 33.33,
         100 / 33.33},
        // The panel returns to the workstation's currency on every check; a euro pick made for another
        // check must not price a payment on a check kept in euro.
        {"entry 1 on a euro check after another check's pick", 10, 0, 3, false, true, "30", "10.00", 30,
         1.0 / 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Chooses euro on another check first, then lets check() move the journal on, so a choice
        // that survived the move would show up in the booked sum and rate.
        if (c.stalePick) {
            check(100);
            ASSERT_TRUE(j.pay.ChooseCurrency(eurLine()));
        }
        const int doc = check(c.summa, c.paid, c.checkCurrency);
        QString offered = QString::number(j.PaymentRest(), 'f', 2);
        if (c.pickEur) {
            // Rewrites the offered text from the check's currency into the chosen one, here from
            // 100.00 to 33.33.
            ASSERT_TRUE(j.pay.ChooseCurrency(eurLine(), nullptr, &offered));
        }
        EXPECT_EQ(offered, QLatin1String(c.offered));
        EXPECT_EQ(j.pay.AddPayment(1, QLatin1String(c.typed)), TCheckPayments::Result::Done);
        const DbRow p = lastPayment(doc);
        EXPECT_DOUBLE_EQ(p.value("summa").toDouble(), c.booked);
        EXPECT_NEAR(p.value("exchange_rate").toDouble(), c.rate, 1e-12);
        // The check is paid to the kopeck.
        EXPECT_NEAR(j.PaymentRest(), 0, 0.005);
        // A sum larger than the rest is reduced without a message.
        EXPECT_TRUE(boxes.shown().empty());
    }
}

TEST_F(JournalPayments, PayerCreditCancelAndConfirmation)
{
    const int doc = check(300);
    const int org = scalar("select first 1 id from dict_partners where attr_org=1 order by id").toInt();
    ASSERT_GT(org, 0);
    // Non-cash: no payer chosen writes nothing; a payer is stored with the payment and can be changed.
    int payer = 0;
    // The function refers to the variable above, so changing payer later changes the answer: 0 is
    // a window closed without a choice.
    j.pay.choosePayer = [&] { return payer; };
    EXPECT_EQ(j.pay.AddPayment(2, "100"), TCheckPayments::Result::Nothing);
    EXPECT_TRUE(lastPayment(doc).isEmpty());
    payer = org;
    EXPECT_EQ(j.pay.AddPayment(2, "100"), TCheckPayments::Result::Done);
    EXPECT_EQ(lastPayment(doc).value("partner_id").toInt(), org);
    // A cash payment takes no payer: 1153.
    EXPECT_EQ(j.pay.AddPayment(1, "50"), TCheckPayments::Result::Done);
    // Payments are sought in the loaded dataset, so it is reloaded before looking for the cash
    // one.
    j.ops.ReloadLines();
    ASSERT_TRUE(j.ops.qrCheckPayments.Locate("PAYMENT_TYPE", 1));
    EXPECT_EQ(j.pay.ChoosePayer(), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1153));

    // Credit: none at the limit (1099), more than is left (1100), a deposit client's deposit rows raise it.
    CurrentSession().NCurrencyID = 1;
    CurrentSession().deposit_serv = 132;
    // Client 31 is refused at a limit of 0, then at 50 because 100 is asked. Client 32 keeps the
    // limit of 0, yet passes: the row of article 132, set above as the deposit service, adds 200,
    // and 100 fits into that.
    Db::Exec("update dict_partners set credit_limit=0 where id in (31, 32)");
    Db::Exec("update jrn_hd_checks set client_id=31 where id=:id", {{"id", doc}});
    EXPECT_EQ(j.pay.AddPayment(4, "100"), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1099));
    Db::Exec("update dict_partners set credit_limit=50 where id=31");
    EXPECT_EQ(j.pay.AddPayment(4, "100"), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1100));
    Db::Exec("update jrn_hd_checks set client_id=32 where id=:id", {{"id", doc}});
    journalAddRow(doc, 132, 1, 200);
    EXPECT_EQ(j.pay.AddPayment(4, "100"), TCheckPayments::Result::Done);
    EXPECT_EQ(lastPayment(doc).value("payment_type").toInt(), 4);

    // A payment of kind 5 is never cancelled here.
    Db::Exec(
        "insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate) values (:d, 5, 1, 1)",
        {{"d", doc}});
    j.ops.ReloadLines();
    ASSERT_TRUE(j.ops.qrCheckPayments.Locate("PAYMENT_TYPE", 5));
    EXPECT_EQ(j.pay.DeletePayment(), TCheckPayments::Result::Nothing);
    EXPECT_EQ(
        scalar("select count(*) from jrn_check_payments where doc_id=:d and payment_type=5", {{"d", doc}})
            .toInt(),
        1);

    // After the preliminary bill a waiter needs a confirming card; none within the wait names the right.
    Db::Exec("update jrn_hd_checks set prev_print_cnt=1 where id=:id", {{"id", doc}});
    CurrentSession().CurrentPermissions = Rights::Bit(6);
    Settings::UseConfirm = "Yes";
    // An empty string means that no card was presented.
    j.ops.hooks.readCard = [] { return QString(); };
    boxes.clear();
    const int before =
        scalar("select count(*) from jrn_check_payments where doc_id=:d", {{"d", doc}}).toInt();
    EXPECT_EQ(j.pay.AddPayment(1, "1"), TCheckPayments::Result::NoCard);
    ASSERT_TRUE(j.ops.qrCheckPayments.Locate("PAYMENT_TYPE", 1));
    EXPECT_EQ(j.pay.DeletePayment(), TCheckPayments::Result::NoCard);
    // One message for the refused payment and one for the refused cancellation; the last is the
    // cancellation's, and it names the right that was lacking.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown().back().text.contains("«Изменение типа оплаты (после пред.чека)»"));
    EXPECT_EQ(scalar("select count(*) from jrn_check_payments where doc_id=:d", {{"d", doc}}).toInt(),
              before);
}

TEST_F(Journal, ChecksLeftOpenInAClosedDayOfThisTillStayListed)
{
    // Yesterday's day of this till closed with one check unbilled and one billed; another till's closed day
    // with an open check; an open earlier day of this till.
    // The days are closed once their checks are in them: nothing is written into a closed day.
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (30, current_timestamp - 1, 1)");
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (31, current_timestamp - 1, 2)");
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (32, current_timestamp - 2, 1)");
    journalMakeCheck(1, 22, "today");
    // Each entry but the first breaks one condition for staying listed: the bill is printed, the
    // document type is 1, the day belongs to another till, or the day is still open. All are made
    // at workstation 1, so for "other-till" it is the day alone that makes the difference.
    struct Left {
        int day;
        const char *num;
        const char *more;
        const char *values;
    } left[] = {{30, "left-open", "", ""},
                {30, "left-billed", ", print_cnt", ", 1"},
                {30, "left-reservation", ", doc_type", ", 1"},
                {31, "other-till", "", ""},
                {32, "open-day", "", ""}};
    for (const Left &l : left) {
        const int id = journalMakeCheck(1, 22, QString::fromLatin1(l.num), QString::fromLatin1(l.more),
                                        QString::fromLatin1(l.values));
        // The helper puts new checks into day 7, so they are moved to their own day afterwards,
        // while that day is still open.
        Db::Exec("update jrn_hd_checks set work_day_id = :d where id = :id", {{"d", l.day}, {"id", id}});
    }
    Db::Exec("update jrn_work_days set date_stop = current_timestamp - 0.5 where id in (30, 31)");
    j.SetBaseCondition();
    // The leftover check must appear under both settings of the switch; neither may bring in the
    // other four.
    for (const bool openOnly : {true, false}) {
        j.FilterSwitch(openOnly);
        EXPECT_EQ(listed().join(','), "left-open,today") << "open only: " << openOnly;
    }
}
