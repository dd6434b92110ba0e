/*
 * Payments, currencies, credit, header changes at closing and the hotel room charge are run
 * through TCheckPayments and judged by the rows they leave. Closing prepares a check of a known
 * sum, calls pay, and re-reads payments and header from the database; RoomCharge adds a scripted
 * hotel that records what it is sent. The pay object lives through a whole case, so a picked
 * currency and its rate can outlast the check they were picked for. Rows written directly to the
 * tables must be followed by a refresh wherever a later step relies on the lists in memory.
 */
#include "sales/CheckPayments.h"
#include "tests/sales/SalesDemo.h"

#include "core/Messages.h"
#include "tests/support/RecordingSeams.h"

// The demo venue with a check of a given sum and the closing's service over it; a third cash currency
// (id 3) at rate 27.
struct Closing : Demo {
    // Works on the fixture's own ops, so both see the same current check and the same lists.
    TCheckPayments pay{ops};

    void SetUp() override
    {
        // The base setup comes first, because the session and the database changed below must
        // already exist.
        Demo::SetUp();
        CurrentSession().CurrencyName = QStringLiteral("грн");
        CurrentSession().NCurrencyID = 1;
        // Item 132 counts as a deposit. The credit case uses a row of this item to give a client
        // money to spend.
        CurrentSession().deposit_serv = 132;
        Db::Exec(QStringLiteral(
            "insert into dict_currency (id, name, cash, attr_national) values (3, 'EUR', 1, 0)"));
        Db::Exec(
            QStringLiteral("insert into dict_exchange_rate (id, dat, currency_from_id, currency_to_id, rate) "
                           "values (3, '2024-01-01', 3, 1, 27)"));
    }
    void TearDown() override
    {
        // The amount lives outside the fixture, so without this reset one case's change would
        // still be there in the next.
        TenderedAmount = 0;
        Demo::TearDown();
    }
    // A check of one row of the given sum (item 101, or assort).
    int checkOf(double summa, int assort = 101)
    {
        const int id = openCheck();
        // The row is written past ops, so no price list or discount touches the sum. The currency
        // list and the totals are therefore built afterwards, once the row exists.
        addRow(id, summa, assort);
        pay.BuildCurrencyList();
        pay.RefreshInfo();
        return id;
    }
    void addRow(int id, double summa, int assort = 101)
    {
        // Quantity 1 with price and sum equal makes the check worth exactly the amount asked for.
        Db::Exec(
            QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, price, origin_price, summa, "
                           "to_print) values (:d, :a, 1, :s, :s, :s, 0)"),
            {{"d", id}, {"a", assort}, {"s", summa}});
    }
    QList<DbRow> payments(int id)
    {
        // Ordered by id, so index 0 is the payment booked first.
        return Db::Select(QStringLiteral("select payment_type, summa, exchange_rate, currency_id "
                                         "from jrn_check_payments where doc_id=:d order by id"),
                          {{"d", id}});
    }
    // Lines are counted from 1 and the list from 0. A currency that is missing gives −1 + 1 = 0,
    // which is no valid line.
    int eurLine() const { return pay.currency_codes.indexOf(3) + 1; }
};

// The employee's own right is tried first, then, if confirmation is switched on, a card. Three
// outcomes must stay distinct, because NoCard shows no message here and leaves it to the caller.
TEST_F(Closing, RightTestWithConfirmationByCard)
{
    // The same test serves the employee and the card holder, so a card confirms exactly what the
    // employee lacks.
    const RightTest needs8 = [](quint64 r) { return Rights::Has(r, 8); };
    // In the row with confirmation off, a card with the right is on offer and must be ignored. In
    // the row with the wrong card, bit 6 does not stand in for bit 8.
    struct Case {
        const char *name;
        quint64 own;
        const char *useConfirm;
        QStringList cards;
        quint64 cardRights;
        RightCheck expected;
        bool message;
    } cases[] = {
        {"own right", Rights::Bit(8), "Yes", {}, 0, RightCheck::Passed, false},
        {"confirmation off", 0, "No", {QStringLiteral("1000001")}, Rights::Bit(8), RightCheck::Refused, true},
        {"no card", 0, "Yes", {}, 0, RightCheck::NoCard, false},
        {"card lacks the right",
         0,
         "Yes",
         {QStringLiteral("1000003")},
         Rights::Bit(6),
         RightCheck::Refused,
         true},
        {"card confirms", 0, "Yes", {QStringLiteral("1000001")}, Rights::Bit(8), RightCheck::Passed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        CurrentSession().CurrentPermissions = c.own;
        Settings::UseConfirm = QLatin1String(c.useConfirm);
        // Assigned and not appended, so a card left unread by one row cannot confirm the next.
        cards = c.cards;
        cardRights = c.cardRights;
        EXPECT_EQ(TestRightWithConfirm(ops.hooks, needs8, needs8), c.expected);
        EXPECT_EQ(boxes.shown().size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(lastText(), GetMessageText(1022));
        }
    }
}

// What the closing window shows is derived from the stored check, including an overpaid one and
// one whose card belongs to no client.
TEST_F(Closing, RefreshInfoShowsNoNegativeRestAndTheChecksOwnKey)
{
    const int id = checkOf(100);
    Db::Exec(QStringLiteral("update jrn_hd_checks set card_key='K-77', client_id=null where id=:id"),
             {{"id", id}});
    // Inserted directly because AddPayment cuts an amount down to the rest. 150 paid on 100 leaves
    // −50, which has to appear as 0.00.
    Db::Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate, "
                            "currency_id) values (:d, 1, 150, 1, 1)"),
             {{"d", id}});
    const TCloseInfo i = pay.RefreshInfo();
    EXPECT_EQ(i.sum, QStringLiteral("100.00"));
    EXPECT_EQ(i.payment, QStringLiteral("0.00"));
    EXPECT_EQ(i.clientCard, QStringLiteral("K-77"));
    EXPECT_TRUE(i.clientName.isEmpty());
}

// Each block opens a fresh check but shares pay with the others. The recurring figures are a check
// of 1000 and a rate of 27.
TEST_F(Closing, MoneyRules)
{
    // Rate 27 for a check of 1000: the sum shows 37.04 and the rate is adjusted to the whole check.
    {
        // 1000 / 27 is 37.037…, shown as 37.04. At 27 that would be 1000.08, eight hundredths too
        // much, so the rate is lowered to 1000 / 37.04, about 26.998.
        const int id = checkOf(1000);
        QString sum, rest;
        ASSERT_TRUE(pay.ChooseCurrency(eurLine(), &sum, &rest));
        EXPECT_EQ(sum, QStringLiteral("37.04"));
        EXPECT_EQ(rest, QStringLiteral("37.04"));
        EXPECT_DOUBLE_EQ(pay.ext_rate, 1000 / 37.04);
        EXPECT_EQ(pay.AddPayment(1, QStringLiteral("37.04")), TCheckPayments::Result::Done);
        ASSERT_EQ(payments(id).size(), 1);
        EXPECT_DOUBLE_EQ(payments(id)[0].value("summa").toDouble(), 37.04);
        // The adjusted rate is stored with the payment, so the rest can be recalculated later
        // without the rounding difference coming back.
        EXPECT_DOUBLE_EQ(payments(id)[0].value("exchange_rate").toDouble(), 1000 / 37.04);
        EXPECT_EQ(payments(id)[0].value("currency_id").toInt(), 3);
        EXPECT_EQ(pay.RefreshInfo().payment, QStringLiteral("0.00"));
        // A paid check adds nothing.
        EXPECT_EQ(pay.AddPayment(1, QStringLiteral("10")), TCheckPayments::Result::Nothing);
        EXPECT_EQ(payments(id).size(), 1);
    }
    // Paying 50 of it books 37.04 at the adjusted rate.
    {
        const int id = checkOf(1000);
        pay.ChooseCurrency(eurLine());
        EXPECT_EQ(pay.AddPayment(1, QStringLiteral("50")), TCheckPayments::Result::Done);
        EXPECT_DOUBLE_EQ(payments(id)[0].value("summa").toDouble(), 37.04);
        // Amount times rate must return the full check. At the plain rate of 27 the product would
        // miss by 0.08.
        EXPECT_NEAR(payments(id)[0].value("summa").toDouble() *
                        payments(id)[0].value("exchange_rate").toDouble(),
                    1000, 1e-9);
    }
    // Cash 500 for a rest of 120.40 books 120.40; the change while typing is 379.60.
    {
        // The block before had picked currency 3, yet the figures here are in the national one:
        // preparing a new check puts the choice back.
        const int id = checkOf(120.40);
        // Calculating the change books nothing. It returns 500 − 120.40 and also leaves the result
        // in TenderedAmount.
        EXPECT_DOUBLE_EQ(*pay.Change(QStringLiteral("500")), 379.60);
        EXPECT_DOUBLE_EQ(TenderedAmount, 379.60);
        QString shown;
        // The last argument receives the amount really booked, so the input field can show 120.40
        // in place of the 500 typed.
        EXPECT_EQ(pay.AddPayment(1, QStringLiteral("500"), &shown), TCheckPayments::Result::Done);
        EXPECT_EQ(shown, QStringLiteral("120.40"));
        EXPECT_DOUBLE_EQ(payments(id)[0].value("summa").toDouble(), 120.40);
        EXPECT_EQ(pay.RefreshInfo().payment, QStringLiteral("0.00"));
    }
    // A rest that converts to less than half a cent books nothing.
    {
        const int id = checkOf(1000);
        // Leaves a rest of 0.01, which at about 27 is 0.0004 of the foreign currency and rounds to
        // 0.00. A payment row of zero must not appear.
        Db::Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate, "
                                "currency_id) values (:d, 1, 999.99, 1, 1)"),
                 {{"d", id}});
        pay.ChooseCurrency(eurLine());
        EXPECT_EQ(pay.AddPayment(1, QStringLiteral("10")), TCheckPayments::Result::Nothing);
        EXPECT_EQ(payments(id).size(), 1);
    }
    // Without a pick (or after a pick for another check), a foreign payment goes at the rate a pick would
    // give this check, never at a rate of 0 or a stale one.
    for (const double stale : {0.0, 3.0003}) {
        const int id = checkOf(1000);
        // Both fields are set by hand to skip ChooseCurrency, which is what normally works out the
        // rate. AddPayment has to work it out itself and ignore the 0 or 3.0003 found here.
        pay.ext_rate = stale;
        pay.currencyLine = eurLine();
        EXPECT_EQ(pay.AddPayment(1, QStringLiteral("10")), TCheckPayments::Result::Done);
        EXPECT_DOUBLE_EQ(payments(id)[0].value("exchange_rate").toDouble(), 1000 / 37.04);
    }
    // The change of a foreign amount is counted in that currency.
    {
        checkOf(1000);
        pay.ChooseCurrency(eurLine());
        // The rest is 37.04 in this currency, so 40 gives 2.96 back.
        EXPECT_DOUBLE_EQ(*pay.Change(QStringLiteral("40")), 2.96);
        // Text that is no number has no change at all, which differs from a change of zero.
        // TenderedAmount keeps its last good value.
        EXPECT_FALSE(pay.Change(QStringLiteral("abc")).has_value());
        EXPECT_DOUBLE_EQ(TenderedAmount, 2.96);
    }
}

// A credit payment needs a client and enough money behind him, either his limit or deposit rows on
// the check. Message 0 in the table means that no box is checked.
TEST_F(Closing, CreditTest)
{
    struct Case {
        const char *name;
        // A QVariant so that an empty one can be stored as null, the state of a check without a
        // client.
        QVariant client;
        double limit;
        double amount;
        bool deposit;
        TCheckPayments::Result expected;
        int message;
    } cases[] = {
        {"no client", QVariant(), 1000, 100, false, TCheckPayments::Result::Refused, 1099},
        {"no credit left", 31, 0, 100, false, TCheckPayments::Result::Refused, 1099},
        {"too little", 31, 50, 100, false, TCheckPayments::Result::Refused, 1100},
        {"within the limit", 31, 1000, 100, false, TCheckPayments::Result::Done, 0},
        {"bonus client's deposit rows", 32, 0, 100, true, TCheckPayments::Result::Done, 0},
        {"bonus client without them", 32, 0, 100, false, TCheckPayments::Result::Refused, 1099},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // A new check for each row, so that payments are counted for that row alone.
        const int id = checkOf(300);
        // Both clients get the limit, so for client 32 with limit 0 it is the deposit row of 200
        // alone that can cover the 100.
        Db::Exec(QStringLiteral("update dict_partners set credit_limit=:l where id in (31, 32)"),
                 {{"l", c.limit}});
        Db::Exec(QStringLiteral("update jrn_hd_checks set client_id=:c where id=:id"),
                 {{"c", c.client}, {"id", id}});
        // The client's deposit stands on his own check.
        if (c.deposit)
            addRow(id, 200, 132);
        EXPECT_EQ(pay.AddPayment(4, QString::number(c.amount)), c.expected);
        // A refusal must leave no payment row, and an accepted one exactly one.
        EXPECT_EQ(payments(id).size(), c.expected == TCheckPayments::Result::Done ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(lastText(), GetMessageText(c.message));
        }
    }
}

// Three payments on one check differ in whether they may be deleted: kind 5 is passed over
// quietly, a room charge is refused with a reason, and cash goes.
TEST_F(Closing, DeletingKeepsKindsFiveAndUpAndRoomCharges)
{
    const int id = checkOf(300);
    // The id is taken from the generator beforehand, because the hotel posting and the later
    // lookup must refer to this very row.
    auto insertPay = [&](int kind) {
        const int payId =
            scalar(QStringLiteral("select gen_id(GEN_ID_JRN_CHECK_PAYMENTS,1) from rdb$database")).toInt();
        Db::Exec(
            QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa) values (:i, :d, "
                           ":k, 10)"),
            {{"i", payId}, {"d", id}, {"k", kind}});
        return payId;
    };
    const int five = insertPay(5);
    const int room = insertPay(4);
    // Kind 4 is also ordinary credit. What protects this payment is the posting that points to it:
    // the hotel has been charged, and deleting the row here would not undo that.
    Db::Exec(QStringLiteral("insert into jrn_hotel_postings (id, doc_id, posting_guid, state, payment_id) "
                            "values (1, :d, '{g}', 1, :p)"),
             {{"d", id}, {"p", room}});
    const int cash = insertPay(1);
    // The payments were written directly, so the list must be re-read before a row can be located
    // in it.
    ops.ReloadLines();
    // DeletePayment acts on the current row of the list. The lookup has to succeed first, or a
    // different payment would be deleted.
    auto deleteRow = [&](int payId) {
        EXPECT_TRUE(ops.qrCheckPayments.Locate(QStringLiteral("ID"), payId));
        return pay.DeletePayment();
    };
    EXPECT_EQ(deleteRow(five), TCheckPayments::Result::Nothing);
    boxes.clear();
    EXPECT_EQ(deleteRow(room), TCheckPayments::Result::Refused);
    EXPECT_TRUE(lastText().contains(QStringLiteral("гостиниц")));
    EXPECT_EQ(deleteRow(cash), TCheckPayments::Result::Done);
    // The kind 5 payment and the room charge are left.
    EXPECT_EQ(payments(id).size(), 2);
    // An empty grid only refreshes.
    const int other = checkOf(50);
    (void)other;
    EXPECT_EQ(pay.DeletePayment(), TCheckPayments::Result::Nothing);
}

// The right needed depends on how far the check has been printed, so the same employee may take a
// payment before the preliminary bill and need a card after it.
TEST_F(Closing, PaymentRightIsStagedByThePrintState)
{
    const int id = checkOf(300);
    // Written past the window and without a refresh. That the payment below asks for a card shows
    // the print state is read from the database at that moment.
    Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=1 where id=:id"), {{"id", id}});
    // The waiter holds only stage 1 of the payment right: after the preliminary bill a card must confirm.
    Settings::UseConfirm = QStringLiteral("Yes");
    EXPECT_EQ(pay.AddPayment(1, QStringLiteral("10")), TCheckPayments::Result::NoCard);
    // The card window came and went: the refusal names the right and the stage the check needs.
    EXPECT_EQ(lastText(), GetMessageText(1022) +
                              "\nНужно право «Изменение типа оплаты (после пред.чека)» в должности сотрудника."
                              "\nКарта сотрудника с этим правом не поднесена.");
    cards = {QStringLiteral("1000002")};
    // Bit 8 is the second stage of the payment right, the one asked for after a preliminary bill.
    cardRights = Rights::Bit(8);
    EXPECT_EQ(pay.AddPayment(1, QStringLiteral("10")), TCheckPayments::Result::Done);
    // The attempt without a card booked nothing, so the confirmed payment is the only row.
    EXPECT_EQ(payments(id).size(), 1);
}

// Header changes are chained on one check: percent, amount, opening time, table and client, and
// finally what a payment locks. The payment must come last, since it blocks several of the steps
// before it.
TEST_F(Closing, ClientDiscountAndDetails)
{
    CurrentSession().CurrentPermissions = 809548566307108ull; // the administrator
    const int id = checkOf(600);
    // A column name cannot be bound as a parameter, so it is put into the text. The check's id is
    // bound as usual.
    auto hd = [&](const char *col) {
        return scalar(QStringLiteral("select %1 from jrn_hd_checks where id=:id").arg(QLatin1String(col)),
                      {{"id", id}});
    };
    // A percent above 100 is refused and changes nothing.
    EXPECT_EQ(pay.SetDiscountPercent(QStringLiteral("150")), TCheckPayments::Result::Refused);
    // The sum is compared too, so a refused percent cannot have repriced the lines before it was
    // turned down.
    EXPECT_DOUBLE_EQ(hd("summa").toDouble(), 600);
    // FreeDiscountLimit 0: a typed amount turns back into "0"; 100: −30 on 600 is 5 %.
    QString shown;
    EXPECT_EQ(pay.SetDiscountAmount(QStringLiteral("-30"), &shown), TCheckPayments::Result::Nothing);
    EXPECT_EQ(shown, QStringLiteral("0"));
    // Raised after the attempt above, which depends on the limit being 0.
    Settings::FreeDiscountLimit = 100;
    EXPECT_EQ(pay.SetDiscountAmount(QStringLiteral("-30"), &shown), TCheckPayments::Result::Done);
    // The field is turned from an amount into a percent: 30 / 600 is 5 %, shown as 5.00, and the
    // check drops to 570.
    EXPECT_EQ(shown, QStringLiteral("5.00"));
    EXPECT_DOUBLE_EQ(hd("discount").toDouble(), 5);
    EXPECT_DOUBLE_EQ(hd("summa").toDouble(), 570);
    // 7 and 5 typed without zeros are 07:05 of today.
    EXPECT_EQ(pay.SetOpenTime(QStringLiteral("7"), QStringLiteral("5")), TCheckPayments::Result::Done);
    EXPECT_EQ(hd("open_time").toDateTime(), QDateTime(QDate(2026, 12, 16), QTime(7, 5)));
    // A table bound to a client: a past term leaves the client, a running one brings it with its discount.
    Db::Exec(QStringLiteral("update dict_partners set table_id=3, date_term='2026-12-01' where id=31"));
    // The table change succeeds even though the client's term has passed. It is just the client
    // who is not taken over.
    EXPECT_EQ(pay.SetTable(3), TCheckPayments::Result::Done);
    EXPECT_TRUE(hd("client_id").isNull());
    Db::Exec(QStringLiteral("update dict_partners set date_term=null where id=31"));
    // The same table is set again and the client is now found, so the binding is looked up even
    // when the table does not change.
    EXPECT_EQ(pay.SetTable(3), TCheckPayments::Result::Done);
    EXPECT_EQ(hd("client_id").toInt(), 31);
    EXPECT_EQ(hd("table_id").toInt(), 3);
    // A credit payment keeps the client (1055); any payment refuses a discount (1154), dropping the
    // service charge and splitting (1152).
    EXPECT_EQ(pay.AddPayment(4, QStringLiteral("100")), TCheckPayments::Result::Done);
    // An id of 0 means taking the client off. The credit was granted to him, so he cannot leave
    // the check while it stands.
    EXPECT_EQ(pay.SetClient(0), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1055));
    EXPECT_EQ(pay.SetDiscountPercent(QStringLiteral("10")), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1154));
    // A payment was made against the present sum, and dropping the service charge or splitting
    // would change that sum underneath it.
    EXPECT_EQ(pay.DropService(), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1152));
    EXPECT_EQ(pay.SplitCheck(), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1152));
}

// A header changed at the closing window after the work day changed moves to the session's day, wallet and
// currency.
TEST_F(Closing, AHeaderChangedAfterTheDayChangedTakesTheSessionsDayWalletAndCurrency)
{
    const int id = checkOf(100);
    // The wallet comes before the work day that refers to it.
    Db::Exec(QStringLiteral("insert into dict_wallets (id, name, payment_type, service_prc) "
                            "values (2, 'Бар', 1, 0)"));
    Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (8, :d, 2)"),
             {{"d", QDateTime(QDate(2026, 12, 17), QTime(8, 0))}});
    // A reference to the live session, so these assignments are what the closing code will read.
    TSession &s = CurrentSession();
    s.WorkDayID = 8;
    s.WalletID = 2;
    s.CurrencyID = 3;
    // The number of persons has nothing to do with day, wallet or currency. Any header change of
    // this kind carries the session's values along, and persons is simply the plainest one.
    EXPECT_EQ(pay.SetPersons(QStringLiteral("3")), TCheckPayments::Result::Done);
    const auto hd = Db::SelectOne(QStringLiteral("select work_day_id, wallet_id, currency_id, persons "
                                                 "from jrn_hd_checks where id=:id"),
                                  {{"id", id}});
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->value("persons").toInt(), 3);
    EXPECT_EQ(hd->value("work_day_id").toInt(), 8);
    EXPECT_EQ(hd->value("wallet_id").toInt(), 2);
    EXPECT_EQ(hd->value("currency_id").toInt(), 3);
}

// The list is passed in as a function returning the chosen client's id, or 0 for none, so the case
// can choose without a window and can tell whether the list was opened at all.
TEST_F(Closing, ClientFromTheList)
{
    CurrentSession().CurrentPermissions = 809548566307108ull; // the administrator
    const int id = checkOf(600);
    auto client = [&] {
        return scalar(QStringLiteral("select client_id from jrn_hd_checks where id=:id"), {{"id", id}});
    };
    // Choosing the client also brings his 5 %: 600 becomes 570.
    EXPECT_EQ(pay.ClientFromList([] { return 31; }), TCheckPayments::Result::Done);
    EXPECT_EQ(client().toInt(), 31);
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select summa from jrn_hd_checks where id=:id"), {{"id", id}}).toDouble(),
        570); // the client's 5 %
    // Nothing chosen on a check with a client: 1151, and No changes nothing.
    boxes.answer(QMessageBox::No);
    EXPECT_EQ(pay.ClientFromList([] { return 0; }), TCheckPayments::Result::Nothing);
    EXPECT_EQ(lastText(), GetMessageText(1151));
    EXPECT_EQ(client().toInt(), 31);
    // The same empty choice with Yes takes the client off, so 0 is a request to remove him and
    // needs the question first.
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(pay.ClientFromList([] { return 0; }), TCheckPayments::Result::Done);
    EXPECT_TRUE(client().isNull());
    // A check with a payment keeps its client: 1154.
    EXPECT_EQ(pay.AddPayment(1, QStringLiteral("10")), TCheckPayments::Result::Done);
    // Counts the openings of the list. The comma expression adds one and still returns client 31.
    int asked = 0;
    EXPECT_EQ(pay.ClientFromList([&] { return ++asked, 31; }), TCheckPayments::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1154));
    // The payment is tested before the list opens, so nobody picks a client just to be refused
    // afterwards.
    EXPECT_EQ(asked, 0);
}

// Splitting is reached through a hook that the window fills in. An empty hook must give a message
// and not a call through a null function.
TEST_F(Closing, SplitSaysNotAvailableUntilTheWindowIsRegistered)
{
    // The right is granted so that the outcome depends on the hook alone.
    CurrentSession().CurrentPermissions = Rights::Bit(Rights::SplitCheck.stage1);
    checkOf(100);
    EXPECT_EQ(pay.SplitCheck(), TCheckPayments::Result::Nothing);
    EXPECT_TRUE(lastText().contains(QStringLiteral("недоступно")));
    int opened = 0;
    SplitCheckHook = [&] { ++opened; };
    EXPECT_EQ(pay.SplitCheck(), TCheckPayments::Result::Done);
    // Emptied at once: the function refers to the local counter and would outlive it, and the hook
    // is shared by all cases.
    SplitCheckHook = nullptr;
    EXPECT_EQ(opened, 1);
}

// ---- room charge ----

namespace
{
// Keeps the arguments of the latest posting and a text of each one sent, then lets RecordingHotel
// log the call and give the scripted answer.
struct Hotel : RecordingHotel {
    QString checkNum;
    QList<THotelSaleItem> items;
    // Every posting sent, as the hotel would see it.
    QStringList sent;
    HotelPosting postCheck(const QString &guid, const THotelGuest &guest, int checkId, const QString &num,
                           int wallet, int employee, const QList<THotelSaleItem> &sentItems,
                           bool interactive) override
    {
        checkNum = num;
        items = sentItems;
        // Everything that identifies and prices the charge goes into one line, so two postings can
        // be compared as whole texts. The interactive flag stays out, since a repeat may differ in
        // it without being another charge.
        QString line = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 |")
                           .arg(guid, guest.reservationId, guest.guestId, guest.room)
                           .arg(checkId)
                           .arg(num)
                           .arg(wallet)
                           .arg(employee);
        for (const THotelSaleItem &it : sentItems)
            line += QStringLiteral(" %1;%2;%3").arg(it.groupId).arg(it.cents).arg(it.name);
        sent << line;
        return RecordingHotel::postCheck(guid, guest, checkId, num, wallet, employee, sentItems, interactive);
    }
};
} // namespace

// Adds to Closing a hotel with two guests in one room, which forces a choice between them.
struct RoomCharge : Closing {
    Hotel hotel;
    // Takes the hotel's address, so the hotel is declared first and outlives it.
    ScopedCheckSeams seams{TCheckSeams{nullptr, nullptr, &hotel, nullptr}};
    // An index from 0 into the names offered: 1 is the second guest, reservation R-2.
    int chosen = 1;
    void SetUp() override
    {
        Closing::SetUp();
        hotel.guests = {{QStringLiteral("R-1"), QString(), QStringLiteral("Анна Коваль"), QString()},
                        {QStringLiteral("R-2"), QString(), QStringLiteral("Петр Коваль"), QString()}};
        // Captures the fixture and not the number, so a case can change chosen later and the next
        // lookup uses the new value.
        pay.chooseGuest = [this](const QStringList &names) {
            EXPECT_EQ(names, QStringList({QStringLiteral("Анна Коваль"), QStringLiteral("Петр Коваль")}));
            return chosen;
        };
    }
    DbRow posting(int doc)
    {
        // Requires that a posting exists for the check; the result is dereferenced without a test.
        return *Db::SelectOne(QStringLiteral("select * from jrn_hotel_postings where doc_id=:d"),
                              {{"d", doc}});
    }
};

// The first two amounts are exact in binary and so true halves: 12.5 goes to 12 and 37.5 to 38.
// 1.005 is stored slightly below its written value and gives 100 without being a tie.
TEST(HotelCents, HalvesGoToTheEvenCent)
{
    EXPECT_EQ(HotelCents(0.125), 12);
    EXPECT_EQ(HotelCents(0.375), 38);
    EXPECT_EQ(HotelCents(85), 8500);
    EXPECT_EQ(HotelCents(1.005), 100);
}

// The whole way of an accepted charge: look up the room, choose the guest, store the posting, send
// it, and on acceptance pay the check with one row.
TEST_F(RoomCharge, TheSecondGuestIsChargedAndTheCheckIsPaidByOneDepositRow)
{
    const int doc = checkOf(0.125);
    addRow(doc, 0.375, 111); // another sales group
    // The second row was added after checkOf had read the totals, so they are read again.
    pay.RefreshInfo();
    EXPECT_TRUE(pay.FetchReservation(QStringLiteral("305")));
    // One lookup, then one posting, in that order.
    EXPECT_EQ(hotel.calls.size(), 2);
    EXPECT_EQ(hotel.calls[0], QStringLiteral("lookup 305"));
    const DbRow p = posting(doc);
    EXPECT_EQ(p.value("reservation_id").toString(), QStringLiteral("R-2"));
    EXPECT_EQ(p.value("state").toInt(), 1);
    // The identifier sent is the one stored, so the posting can be recognised again if the answer
    // is lost.
    EXPECT_TRUE(hotel.calls[1].startsWith(QStringLiteral("post ") + p.value("posting_guid").toString()));
    // One entry for each sales group with group, cents and name. The halves round to 12 and 38,
    // which together still make the 50 cents of the check.
    EXPECT_EQ(p.value("items").toString(), QStringLiteral("2;12;Горячие блюда\n3;38;Напитки\n"));
    const auto rows = payments(doc);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("payment_type").toInt(), 4);
    EXPECT_DOUBLE_EQ(rows[0].value("summa").toDouble(), 0.5);
    const TCloseInfo i = pay.RefreshInfo();
    EXPECT_EQ(i.payment, QStringLiteral("0.00"));
    EXPECT_EQ(i.clientName, QStringLiteral("Петр Коваль"));
    // The room number takes the place of the client's card on the check.
    EXPECT_EQ(i.clientCard, QStringLiteral("305"));
    EXPECT_EQ(hotel.checkNum,
              scalar(QStringLiteral("select num from jrn_hd_checks where id=:d"), {{"d", doc}}));
    // The room charge's payment is not deleted here.
    ops.ReloadLines();
    EXPECT_EQ(pay.DeletePayment(), TCheckPayments::Result::Refused);
    EXPECT_EQ(payments(doc).size(), 1);
}

// A guest is stored as a partner when first charged and found again later. Room and guest both
// matter: another guest of the same room gets a row of his own.
TEST_F(RoomCharge, TheSameGuestKeepsOnePartnerRow)
{
    const int a = checkOf(100);
    EXPECT_TRUE(pay.FetchReservation(QStringLiteral("305")));
    const int b = checkOf(100);
    EXPECT_TRUE(pay.FetchReservation(QStringLiteral("305")));
    const QVariant client =
        scalar(QStringLiteral("select client_id from jrn_hd_checks where id=:d"), {{"d", a}});
    EXPECT_EQ(scalar(QStringLiteral("select client_id from jrn_hd_checks where id=:d"), {{"d", b}}), client);
    // From here on the first guest is chosen, so the count below is 2 although three charges were
    // made.
    chosen = 0;
    checkOf(100);
    EXPECT_TRUE(pay.FetchReservation(QStringLiteral("305")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from dict_partners where card_key='305'")).toInt(), 2);
}

// Tests both edges of the charge: conditions under which the hotel must not be asked, and answers
// after which nothing may be booked.
TEST_F(RoomCharge, NoCallForAPaidCheckAndNoPaymentWithoutAcceptance)
{
    const int paid = checkOf(100);
    // Just 1 of the 100 is paid, and that is enough to rule out a room charge.
    Db::Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa) values (:d, 3, 1)"),
             {{"d", paid}});
    EXPECT_FALSE(pay.FetchReservation(QStringLiteral("305")));
    EXPECT_TRUE(hotel.calls.isEmpty());
    EXPECT_FALSE(pay.FetchReservation(QString()));

    for (HotelPosting answer : {HotelPosting::Refused, HotelPosting::Unknown}) {
        hotel.answer = answer;
        const int doc = checkOf(100);
        EXPECT_FALSE(pay.FetchReservation(QStringLiteral("305")));
        EXPECT_TRUE(payments(doc).isEmpty());
        // A refusal is final and stored as 2, a missing answer as 3. The difference decides later
        // whether the posting can still be sent again.
        EXPECT_EQ(posting(doc).value("state").toInt(), answer == HotelPosting::Refused ? 2 : 3);
        // The guest and the room stay on the check.
        EXPECT_EQ(pay.RefreshInfo().clientCard, QStringLiteral("305"));
        EXPECT_EQ(pay.RefreshInfo().clientName, QStringLiteral("Петр Коваль"));
    }
}

TEST_F(RoomCharge, AWideCheckNumberIsSentAsTheChecksId)
{
    const int doc = checkOf(100);
    // Workstation 22, employee 22, counter 1 make ten digits. The check's id goes out in its
    // place, whereas the nine-digit number in the case above is sent as it is.
    Db::Exec(QStringLiteral("update jrn_hd_checks set num='2200220001' where id=:d"), {{"d", doc}});
    EXPECT_TRUE(pay.FetchReservation(QStringLiteral("305")));
    EXPECT_EQ(hotel.checkNum, QString::number(doc));
}

// A card is looked up among the clients first. Whether an unknown one may be tried as a room
// number is a matter of settings.
TEST_F(RoomCharge, ACardOfNoClientIsOfferedAsARoom)
{
    CurrentSession().CurrentPermissions = 809548566307108ull; // the administrator
    const int doc = checkOf(100);
    EXPECT_EQ(pay.ClientByCard(QStringLiteral("2000001")), TCheckPayments::Result::Done);
    EXPECT_EQ(scalar(QStringLiteral("select client_id from jrn_hd_checks where id=:d"), {{"d", doc}}).toInt(),
              31);
    // Not a client and no room charge configured: the card is unknown.
    EXPECT_EQ(pay.ClientByCard(QStringLiteral("305")), TCheckPayments::Result::Refused);
    // The message has a placeholder for the card, filled in here the same way to get the expected
    // text.
    EXPECT_EQ(lastText(), GetMessageText(1058).replace(QLatin1String("%s"), QLatin1String("305")));
    EXPECT_TRUE(hotel.calls.isEmpty());
    // Switches the room charge on for the same card that was unknown a moment ago.
    Settings::ShowClientInfo = QStringLiteral("CheckReservation");
    // A new check, because the first one already has a client.
    const int other = checkOf(100);
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(pay.ClientByCard(QStringLiteral("305")), TCheckPayments::Result::Done);
    EXPECT_EQ(payments(other).size(), 1);
}

TEST_F(RoomCharge, AnUnansweredPostingIsSentAgainUnchangedThroughTheRoomsCard)
{
    CurrentSession().CurrentPermissions = 809548566307108ull; // the administrator
    Settings::ShowClientInfo = QStringLiteral("CheckReservation");
    // The answer is lost, and the program may have died before it marked the posting unknown (state 0).
    for (int leftState : {3, 0}) {
        SCOPED_TRACE(leftState);
        // Both records are emptied for each pass, so the counts below apply to one check.
        hotel.calls.clear();
        hotel.sent.clear();
        hotel.answer = HotelPosting::Unknown;
        const int doc = checkOf(0.125);
        addRow(doc, 12.5, 111);
        pay.RefreshInfo();
        EXPECT_FALSE(pay.FetchReservation(QStringLiteral("305")));
        // Sets the posting to the state under test. 3 is what the lost answer leaves anyway, and 0
        // is the state before any answer was recorded.
        Db::Exec(QStringLiteral("update jrn_hotel_postings set state=:s where doc_id=:d"),
                 {{"s", leftState}, {"d", doc}});
        EXPECT_TRUE(payments(doc).isEmpty());
        // The guest of the room is a client now; the room's card still charges the check again, unchanged.
        hotel.answer = HotelPosting::Accepted;
        boxes.answer(QMessageBox::Yes);
        // The operator just presents the room's card again. The open posting has to be found
        // before the card is treated as that of an ordinary client.
        EXPECT_EQ(pay.ClientByCard(QStringLiteral("305")), TCheckPayments::Result::Done);
        ASSERT_EQ(hotel.sent.size(), 2);
        // Identical down to the identifier: a new one would make the hotel see a second charge.
        EXPECT_EQ(hotel.sent[1], hotel.sent[0]);
        EXPECT_TRUE(hotel.sent[0].endsWith(QStringLiteral("| 2;12;Горячие блюда 3;1250;Напитки")))
            << hotel.sent[0].toStdString();
        // The single lookup belongs to the first attempt. The repeat takes the guest from what was
        // stored and does not ask the hotel who is in the room.
        EXPECT_EQ(hotel.calls.count(QStringLiteral("lookup 305")), 1);
        const DbRow p = posting(doc);
        EXPECT_TRUE(hotel.sent[0].startsWith(p.value("posting_guid").toString() + QStringLiteral(" R-2 ")));
        EXPECT_EQ(p.value("state").toInt(), 1);
        // One payment, although the charge was sent twice.
        ASSERT_EQ(payments(doc).size(), 1);
        EXPECT_EQ(payments(doc)[0].value("payment_type").toInt(), 4);
        EXPECT_EQ(lastText(), p.value("posting_guid").toString());
    }
}

// An open posting may already have been charged, so it can be repeated only as it was. Another
// room or other sums are stopped before the hotel is called.
TEST_F(RoomCharge, AnUnansweredPostingIsNotRepeatedForChangedSumsOrAnotherRoom)
{
    hotel.answer = HotelPosting::Unknown;
    const int doc = checkOf(100);
    EXPECT_FALSE(pay.FetchReservation(QStringLiteral("305")));
    hotel.answer = HotelPosting::Accepted;
    hotel.calls.clear();

    // The message names room 305, so the operator knows which charge is still open.
    EXPECT_FALSE(pay.FetchReservation(QStringLiteral("306")));
    EXPECT_TRUE(lastText().contains(QStringLiteral("номер 305")));
    // Five more on the check no longer match the amounts stored with the posting.
    addRow(doc, 5, 111);
    pay.RefreshInfo();
    EXPECT_FALSE(pay.FetchReservation(QStringLiteral("305")));
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Счет изменился")));
    // Neither attempt reached the hotel, and the posting still waits in state 3.
    EXPECT_TRUE(hotel.calls.isEmpty());
    EXPECT_TRUE(payments(doc).isEmpty());
    EXPECT_EQ(posting(doc).value("state").toInt(), 3);

    // A repeat the hotel refuses proves nothing about the first request: the posting stays unknown.
    Db::Exec(QStringLiteral("delete from jrn_rc_checks where doc_id=:d and summa=5"), {{"d", doc}});
    // With the extra row gone the sums match the stored posting again, which makes the repeat
    // possible.
    pay.RefreshInfo();
    hotel.answer = HotelPosting::Refused;
    EXPECT_FALSE(pay.FetchReservation(QStringLiteral("305")));
    EXPECT_EQ(hotel.calls.size(), 1);
    // A refusal of a first request is stored as 2. Here the state stays 3, so the check is not
    // taken for uncharged while the first request may have gone through.
    EXPECT_EQ(posting(doc).value("state").toInt(), 3);
}

// A currency without a rate above zero today is refused with a message, never taken at par; the database
// keeps no such rate, whoever writes it.
TEST_F(Closing, ACurrencyWithoutARateAboveZeroIsRefused)
{
    // Zero and negative rates are tried separately, and the database itself rejects both.
    for (const char *rate : {"0", "-41.5"})
        EXPECT_THROW(Db::Exec(QStringLiteral("insert into dict_exchange_rate (dat, currency_from_id, "
                                             "currency_to_id, rate) values ('today', 3, 1, %1)")
                                  .arg(QLatin1String(rate))),
                     EAppError)
            << rate;
    // Removes the rate from the setup but leaves the currency, so it stays in the list and can
    // still be picked.
    Db::Exec(QStringLiteral("delete from dict_exchange_rate where currency_from_id = 3"));
    const int id = checkOf(55);
    // Greater than 1 shows that the currency was found and is not the first line; a missing one
    // would give 0 and make the rest of the case meaningless.
    ASSERT_GT(eurLine(), 1);
    boxes.clear();
    QString sum, rest;
    EXPECT_FALSE(pay.ChooseCurrency(eurLine(), &sum, &rest));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Нет курса валюты EUR на сегодня: оплата в этой валюте невозможна."));
    // The output text stays empty, so the window has no amount to offer in this currency.
    EXPECT_TRUE(sum.isEmpty());
    // A payment in it, were the line taken anyway, is refused and books nothing.
    pay.currencyLine = eurLine();
    boxes.clear();
    // The payment looks for the rate itself and does not rely on the pick having been refused
    // before.
    EXPECT_EQ(pay.AddPayment(1, QStringLiteral("55")), TCheckPayments::Result::Refused);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(payments(id).isEmpty());
}
