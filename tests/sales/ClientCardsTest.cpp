/*
 * Feeds card and key texts to TClientCards and checks what is left behind: the returned outcome,
 * the stored check, guest, line and payment rows, and the last message box. A typical test opens a
 * check through the Demo fixture, changes rows with direct SQL to reach a special state, then
 * reads a card through ProximityHandle or CardHandle. The session, the Settings values and
 * TenderedAmount are shared globals that steer the result, so they have to be set before the read
 * they are meant to affect.
 */
#include "sales/ClientCards.h"
#include "core/DebugLog.h"
#include "core/Messages.h"
#include "sales/CheckPayments.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/RecordingSeams.h"

#include <QFile>
#include <QTemporaryDir>

// Client cards and temporary keys on the demo venue: Иванова Мария (31, card 2000001, 5 %) and the bonus
// client Гончаренко Павел (32, card 2000002, 3 %); the deposit item 132.

namespace
{

// The order of the members matters: the seams take the addresses of both recorders, so the
// recorders are declared first and outlive them, and cards works on the ops object inherited from
// Demo.
struct Cards : Demo {
    RecordingReports reports;
    RecordingFiscal fiscal;
    ScopedCheckSeams seams{TCheckSeams{&reports, &fiscal, nullptr, nullptr}};
    TClientCards cards{ops};

    // Selects the row afresh on each call, so the tests compare what was stored and not what the
    // dataset in ops holds. An id without a row gives an empty DbRow instead of a failed
    // dereference.
    DbRow hd(int id)
    {
        return Db::SelectOne(QStringLiteral("select * from jrn_hd_checks where id=:id"), {{"id", id}})
            .value_or(DbRow());
    }
    int count(const QString &sql, const DbParams &p = {}) { return scalar(sql, p).toInt(); }
};

} // namespace

TEST_F(Cards, ClientCardBindsTheClientWithItsDiscountAndBonuses)
{
    const int doc = openCheck();
    add(101);
    // The check has no client yet, so this read fills client, discount and card number together.
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("2000001")), TClientCards::Outcome::Bound);
    EXPECT_EQ(hd(doc).value("client_id").toInt(), 31);
    EXPECT_DOUBLE_EQ(hd(doc).value("discount").toDouble(), 5.0);
    EXPECT_EQ(hd(doc).value("card_key").toString(), QStringLiteral("2000001"));

    // A discount whose last day has passed counts 0, but a bonus client still earns bonuses.
    Db::Exec(QStringLiteral("update dict_partners set discount_stop_at='2026-12-01' where id=32"));
    // Client 31 is still bound at this point; the second card replaces him on the same check.
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("2000002")), TClientCards::Outcome::Bound);
    EXPECT_EQ(hd(doc).value("client_id").toInt(), 32);
    EXPECT_DOUBLE_EQ(hd(doc).value("discount").toDouble(), 0.0);
    // The bonus is taken from the client's own percentage although the check's discount is 0: one
    // portion at 85.00 and 3 % give 2.55.
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("select summa from jrn_client_bonuses where doc_id=:d"), {{"d", doc}})
            .toDouble(),
        2.55);

    // An expired card is no client's card: with no key rules it would be a key, here it is named.
    Db::Exec(QStringLiteral("update dict_partners set date_term='2026-12-15' where id=31"));
    EXPECT_FALSE(TClientCards::FindClient(QStringLiteral("2000001")).has_value());
    EXPECT_EQ(cards.CardHandle(&ops, ops.qrJrnHdChecks, QStringLiteral("2000001")),
              TClientCards::Outcome::NotFound);
    EXPECT_EQ(lastText(), QStringLiteral("Карточка с номером 2000001 не зарегистрирована."));

    // An empty card removes the client.
    EXPECT_EQ(cards.CardHandle(&ops, ops.qrJrnHdChecks, QString()), TClientCards::Outcome::Removed);
    EXPECT_TRUE(hd(doc).value("client_id").isNull());
}

// Each block puts the check into one refusing state and compares the message, because the outcome
// is Refused in all of them and only the text tells the reasons apart.
TEST_F(Cards, PaidCreditAndPrintedChecksRefuseCards)
{
    const int doc = openCheck();
    add(101);
    // After the preliminary bill the waiter's first-stage discount right no longer counts.
    Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=1 where id=:d"), {{"d", doc}});
    EXPECT_EQ(cards.CardHandle(&ops, ops.qrJrnHdChecks, QStringLiteral("2000001")),
              TClientCards::Outcome::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022));
    // Takes the preliminary bill back, so that the refusals below can only come from the payments.
    Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=0 where id=:d"), {{"d", doc}});

    // A credit the cash has balanced: the client of a credit check cannot change.
    Db::Exec(QStringLiteral(
                 "insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate, currency_id) "
                 "values (:d, 4, 10, 1, 1)"),
             {{"d", doc}});
    // The credit of 10 (type 4) and the cash of -10 (type 1) sum to 0, which is the balanced
    // state.
    Db::Exec(QStringLiteral(
                 "insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate, currency_id) "
                 "values (:d, 1, -10, 1, 1)"),
             {{"d", doc}});
    // Removing the client with an empty card counts as a change too and is refused like a new
    // card.
    EXPECT_EQ(cards.CardHandle(&ops, ops.qrJrnHdChecks, QString()), TClientCards::Outcome::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1055));
    EXPECT_EQ(cards.CardHandle(&ops, ops.qrJrnHdChecks, QStringLiteral("2000001")),
              TClientCards::Outcome::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1055));
    // Both rows become 10, so the sum is 20 instead of 0: the credit is no longer balanced, and
    // the refusal changes from message 1055 to 1154.
    Db::Exec(QStringLiteral("update jrn_check_payments set summa=10 where doc_id=:d"), {{"d", doc}});
    EXPECT_EQ(cards.CardHandle(&ops, ops.qrJrnHdChecks, QStringLiteral("2000001")),
              TClientCards::Outcome::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1154));
    EXPECT_TRUE(hd(doc).value("client_id").isNull());
}

// Walks one ticket, "BR" followed by the check id, through its refusals first and the successful
// return last, since success closes the check and uses the ticket up.
TEST_F(Cards, ReturnTickets)
{
    TenderedAmount = 0; // an earlier closing in the same run may have left a change
    // A ticket check of today (its ticket's key) that returns 30.
    const int doc = openCheck();
    Db::Exec(QStringLiteral("update jrn_hd_checks set temp_key='T30' where id=:d"), {{"d", doc}});
    Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, "
                            "to_print) values (:d, 133, 30, -1, -1, -30, 0)"),
             {{"d", doc}});
    const int old = openCheck();
    Db::Exec(QStringLiteral("update jrn_hd_checks set open_time='2026-12-15 23:00' where id=:d"),
             {{"d", old}});
    Settings::NewCheckMode = QStringLiteral("Ticket");
    Settings::CloseCheckMode = QStringLiteral("OnPrint");
    const auto read = [&](const QString &card) { return cards.CardHandle(&ops, ops.qrJrnHdChecks, card); };

    // Yesterday's check, or a text that is not an id, is no return ticket.
    for (const QString &t :
         {QStringLiteral("BR%1").arg(old), QStringLiteral("BR%1 or 1=1").arg(doc), QStringLiteral("BR")}) {
        // The three texts are a real id from the wrong day, today's id with extra text after it,
        // and the prefix with no id. The second shows that the whole remainder must be a number,
        // not just its beginning.
        EXPECT_EQ(read(t), TClientCards::Outcome::Refused) << t.toStdString();
        EXPECT_EQ(lastText(), GetMessageText(1056));
    }
    // Without the right to close a check nothing changes.
    EXPECT_EQ(read(QStringLiteral("BR%1").arg(doc)), TClientCards::Outcome::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022));
    EXPECT_EQ(hd(doc).value("closed").toInt(), 0);

    // A bill that fails leaves the check open as it was.
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::CloseCheck);
    Settings::PrintMode = QStringLiteral("Fiscal");
    fiscal.outcome = FiscalOutcome::Failed;
    // An employee other than the one who opened the check (22), so the checks below can tell
    // whether the read has handed the check over.
    CurrentSession().CurrentEmployeeID = 20;
    EXPECT_EQ(read(QStringLiteral("BR%1").arg(doc)), TClientCards::Outcome::Refused);
    EXPECT_EQ(hd(doc).value("closed").toInt(), 0);
    // Still the opener: the failed bill must undo the change of employee as well as the closing.
    EXPECT_EQ(hd(doc).value("employee_id").toInt(), 22);

    fiscal.outcome = FiscalOutcome::Printed;
    clock.advanceMs(2000);
    // Drops the boxes of the refused reads, so that front() below is the first box of the
    // successful one.
    boxes.clear();
    EXPECT_EQ(read(QStringLiteral("BR%1").arg(doc)), TClientCards::Outcome::ReturnTicket);
    // The line's sum is -30, but the amount to hand out is shown without the sign.
    EXPECT_EQ(boxes.shown().front().text, GetMessageText(1057) + QStringLiteral(" 30.00"));
    EXPECT_EQ(hd(doc).value("closed").toInt(), 1);
    // The successful return leaves the check with the employee who read the ticket, not with its
    // opener.
    EXPECT_EQ(hd(doc).value("employee_id").toInt(), 20);
    EXPECT_EQ(hd(doc).value("wallet_id").toInt(), 1);
    // The bill passes the change last computed (none here) to the receipt routine.
    EXPECT_TRUE(fiscal.calls.contains(QStringLiteral("receipt %1 0").arg(doc)))
        << fiscal.calls.join(";").toStdString();
    // Used once.
    EXPECT_EQ(read(QStringLiteral("BR%1").arg(doc)), TClientCards::Outcome::Refused);
}

// No check is opened beforehand: reading an unknown key has to create the check, the guest record
// and the deposit line by itself.
TEST_F(Cards, NewKeyOpensAGuestCheckWithTheDeposit)
{
    // Names the item that a newly issued key puts on its check.
    CurrentSession().deposit_serv = 132;
    const int partners = count(QStringLiteral("select count(*) from dict_partners"));
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-17")), TClientCards::Outcome::Bound);
    const int doc = ops.currentCheckId();
    ASSERT_GT(doc, 0);
    const DbRow h = hd(doc);
    EXPECT_EQ(h.value("temp_key").toString(), QStringLiteral("K-17"));
    EXPECT_EQ(h.value("card_key").toString(), QStringLiteral("K-17"));
    const auto guest = Db::SelectOne(QStringLiteral("select * from dict_partners where id=:id"),
                                     {{"id", h.value("client_id")}});
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->value("name").toString(), QStringLiteral("-"));
    EXPECT_EQ(guest->value("attr_guest").toInt(), 1);
    EXPECT_EQ(guest->value("temp_key").toString(), QStringLiteral("K-17"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from dict_partners")), partners + 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=132"),
                    {{"d", doc}}),
              1);

    // A free guest record (no key, nothing owed) is taken again rather than a new one made.
    Db::Exec(QStringLiteral(
        "insert into dict_partners (id, name, card_key, attr_guest) values (90, '-', '-', 1)"));
    // The current check has a client: the key opens a check of its own.
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-18")), TClientCards::Outcome::Bound);
    // Guest 90 was inserted by hand above, so finding it here proves that the free record was
    // reused.
    EXPECT_EQ(hd(ops.currentCheckId()).value("client_id").toInt(), 90);
    // The two extra records are the guest made for K-17 and the inserted 90; K-18 has added none.
    EXPECT_EQ(count(QStringLiteral("select count(*) from dict_partners")), partners + 2);
}

// The first read issues the key with its own check and deposit; later reads, made on a second
// check, charge that check to the same guest.
TEST_F(Cards, AGuestsKeyChargesAnotherCheckOnlyWhatIsUnpaid)
{
    CurrentSession().deposit_serv = 132;
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-5")), TClientCards::Outcome::Bound);
    const int first = ops.currentCheckId();
    const int guest = hd(first).value("client_id").toInt();
    const int second = openCheck();
    add(101);
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-5")), TClientCards::Outcome::Bound);
    // The guest already has a check of his own, yet the key must not switch away from the one
    // being worked on.
    EXPECT_EQ(ops.currentCheckId(), second);
    EXPECT_EQ(hd(second).value("client_id").toInt(), guest);
    // Multiplying by the rate brings payments in different currencies to one unit, and coalesce
    // gives 0 when there is no payment yet.
    const QString kind4 =
        QStringLiteral("select coalesce(sum(summa*exchange_rate),0) from jrn_check_payments "
                       "where doc_id=:d and payment_type=4");
    EXPECT_DOUBLE_EQ(scalar(kind4, {{"d", second}}).toDouble(), 85.0);
    // The deposit belongs to the check on which the key was issued and is not taken a second time.
    EXPECT_EQ(count(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=132"),
                    {{"d", second}}),
              0);
    // Read again: nothing more is owed, nothing more is charged; a new line charges only itself.
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-5")), TClientCards::Outcome::Bound);
    EXPECT_DOUBLE_EQ(scalar(kind4, {{"d", second}}).toDouble(), 85.0);
    add(111);
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-5")), TClientCards::Outcome::Bound);
    // Item 111 costs 40 and 85 is already charged, so this read adds 40 and the total becomes 125.
    EXPECT_DOUBLE_EQ(scalar(kind4, {{"d", second}}).toDouble(), 125.0);
}

// Covers the question asked before a key is replaced, then reads the log file back to see how a
// card number was written.
TEST_F(Cards, AnotherKeyOnABoundCheckAsksAndCardTextsAreMaskedInTheLog)
{
    QTemporaryDir dir;
    SetDebugLogFolder(dir.path());
    SetDebugLogEnabled(true);
    Settings::SetLog = QStringLiteral("debug");
    const int doc = openCheck();
    Db::Exec(QStringLiteral("update jrn_hd_checks set card_key='K-1' where id=:d"), {{"d", doc}});
    // The answer is queued before the read, because the box is shown inside ProximityHandle.
    boxes.answer(QMessageBox::No);
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-2")), TClientCards::Outcome::Nothing);
    EXPECT_EQ(boxes.shown().back().text, GetMessageText(1059));
    // After the answer No the check must not carry the new key.
    EXPECT_TRUE(hd(doc).value("temp_key").isNull());

    EXPECT_EQ(cards.CardHandle(&ops, ops.qrJrnHdChecks, QStringLiteral("55556666")),
              TClientCards::Outcome::NotFound);
    QFile log(dir.filePath(QStringLiteral("debug_log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("клиент по карте ****6666 не найден"))) << text.toStdString();
    // The masked form alone is not enough: the full number must not appear anywhere else in the
    // log either.
    EXPECT_FALSE(text.contains(QStringLiteral("55556666")));
    // Logging is switched on globally, and its folder disappears with the temporary directory at
    // the end of the test.
    SetDebugLogEnabled(false);
}

TEST_F(Cards, AGuestsChargeInAnotherCurrencyCountsAtItsRate)
{
    CurrentSession().deposit_serv = 132;
    CurrentSession().NCurrencyID = 1;
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-9")), TClientCards::Outcome::Bound);
    const int second = openCheck();
    // Written directly instead of through add() to get a price of 83, which divides evenly by the
    // rate; the usual 85 would not.
    Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
                            "values (:d, 101, 1, 83, 83, 83)"),
             {{"d", second}});
    CurrentSession().CurrencyID = 2; // USD at 41.50
    EXPECT_EQ(cards.ProximityHandle(QStringLiteral("K-9")), TClientCards::Outcome::Bound);
    const auto pay =
        Db::SelectOne(QStringLiteral("select summa, exchange_rate, currency_id from jrn_check_payments "
                                     "where doc_id=:d and payment_type=4"),
                      {{"d", second}});
    ASSERT_TRUE(pay);
    // 83 / 41.5 = 2: the charge is stored in the session's currency together with its rate, and
    // summa * exchange_rate gives back the 83 owed.
    EXPECT_DOUBLE_EQ(pay->value("summa").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(pay->value("exchange_rate").toDouble(), 41.5);
    EXPECT_EQ(pay->value("currency_id").toInt(), 2);
}
