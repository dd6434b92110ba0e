/*
 * Takes payments for the current check, changes its client, discount, service row, table and other
 * header data, charges it to a hotel room and closes it with a fiscal receipt. A typical change
 * reads the header afresh from the database, tests the employee's right (if need be with a
 * confirming card), writes inside a unit of work and answers with a Result. The currency line
 * picked in the window is shared state: GetPaymentRate and Change read it, and RefreshInfo sets it
 * back to the first line. A room charge is recorded before the hotel is called and booked as a
 * payment only once accepted. CloseWithReceipt first settles receipts left over from earlier
 * closings, then writes payment, receipt marks and commit as one unit.
 */
#include "sales/CheckPayments.h"

#include "core/CheckSeams.h"
#include "core/DateHelpers.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/NumberHelpers.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "fiscal/ReceiptContract.h"

#include <QHash>
#include <QUuid>

#include <cmath>

// Holds the change worked out by the last call of Change, not the sum handed over. It means
// something only together with TenderedCheckId, so read it through TenderedFor, which answers 0
// for another check.
double TenderedAmount = 0;
int TenderedCheckId = 0;
// While this is empty, SplitCheck tells the cashier that splitting is unavailable and leaves the
// check as it is.
std::function<void()> SplitCheckHook;

namespace
{
// The table is a static inside the function, so it is built at first use and does not depend on
// the order in which global objects are initialised. It lives in memory only: kept changes are
// gone after a restart.
QHash<int, double> &keptChanges()
{
    static QHash<int, double> kept;
    return kept;
}
} // namespace

// Stores only change of at least a cent, so an entry in the table means there is money to give
// back. Rounding decides: 0.006 is kept as 0.01, while 0.004 rounds to 0 and removes an older
// entry of the same check.
void KeepChange(int checkId, double change)
{
    if (NumRound(change, 2) > 0)
        keptChanges().insert(checkId, NumRound(change, 2));
    else
        keptChanges().remove(checkId);
}

// An empty answer means nothing was kept, which lets TenderedFor fall back on the change last
// typed.
std::optional<double> KeptChange(int checkId)
{
    const auto it = keptChanges().constFind(checkId);
    return it == keptChanges().constEnd() ? std::nullopt : std::optional<double>(*it);
}

// A change kept for the check wins over the one last computed, because the global pair is
// overwritten as soon as Change runs for another check.
double TenderedFor(int checkId)
{
    if (const auto kept = KeptChange(checkId))
        return *kept;
    return TenderedCheckId == checkId ? TenderedAmount : 0;
}

namespace
{

QString money(double v)
{
    // The test for zero drops the sign of a negative zero: -0.001 rounds to zero and must show as
    // "0.00", not "-0.00".
    return QString::number(NumRound(v, 2) == 0 ? 0.0 : NumRound(v, 2), 'f', 2);
}

// "######0.00#": two decimals, a third when it is there.
QString percent(double v)
{
    // Formats with three decimals and then cuts one closing zero at most: 12.5 becomes "12.500"
    // and then "12.50", while 12.345 stays whole.
    QString t = QString::number(NumRound(v, 3), 'f', 3);
    if (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    return t;
}

// A typed number: arithmetic allowed, "," as the decimal point, 0 when it does not convert.
double typedNumber(const QString &typed, bool *ok = nullptr)
{
    bool good = false;
    const double v = EvalNumberText(typed).toDouble(&good);
    // The flag lets a caller tell a typed 0 from text that is no number; without it both come back
    // as 0.
    if (ok)
        *ok = good;
    return good ? v : 0;
}

void paymentInfo(int msg)
{
    // Cancel is the only button offered, so the answer carries no decision and is dropped. The
    // same holds for plainCancel.
    MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Cancel,
                        QMessageBox::Cancel);
}

void plainCancel(const QString &text)
{
    MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Cancel, QMessageBox::Cancel);
}

void plain(const QString &text)
{
    MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Ok, QMessageBox::Ok);
}

// A database null reads as 0 here, so sums and counters need no test of their own. Where null and
// 0 differ, as with a table or a work day's end, the code calls isNull instead.
double d(const DbRow &r, const char *name)
{
    return r.value(QLatin1String(name)).toDouble();
}

// The rate at which the whole check, converted at rate and rounded to the cent, pays the check exactly.
double wholeCheckRate(double summa, double rate)
{
    // For a sum of 100 at rate 3 the quotient is 33.3333, rounded 33.33, so the rate returned is
    // 100 / 33.33 = 3.0003 and 33.33 units pay exactly 100. At rate 4 the quotient is 25 sharp and
    // the rate stays 4. A sum so small that it rounds to 0 also keeps its rate, which avoids
    // dividing by zero. The rate passed in must not be 0.
    const double c = summa / rate;
    const double rounded = NumRound(c, 2);
    return rounded != c && rounded != 0 ? summa / rounded : rate;
}

} // namespace

// ---- the right test ----

RightCheck TestRightWithConfirm(const TCheckOperations::Hooks &hooks, const RightTest &test,
                                const RightTest &confirm, const QString &caption)
{
    // Must be a reference: checkAdminAccess returns nothing used here, its finding is read back
    // from AdminPermissions of this same session. The employee's own permissions are tested first,
    // so no card is asked of someone who already has the right.
    TSession &s = CurrentSession();
    if (test(s.CurrentPermissions))
        return RightCheck::Passed;
    bool cardRead = false;
    // A card is asked for only if the caller passed a confirm test, the setting says "Yes" and a
    // reader hook is set. A caller that wants no confirmation passes an empty confirm, as
    // ClientFromList does.
    if (confirm && Settings::UseConfirm == QLatin1String("Yes") && hooks.readCard) {
        const QString card = hooks.readCard();
        // Not presenting a card is reported apart from a refusal, so callers can return NoCard.
        // With an empty caption nothing is shown in this case.
        if (card.isEmpty()) {
            if (!caption.isEmpty())
                plainCancel(MissingRightText(caption, true));
            return RightCheck::NoCard;
        }
        // A card that belongs to nobody confirms nothing.
        s.AdminPermissions = 0;
        if (hooks.checkAdminAccess)
            hooks.checkAdminAccess(card);
        // Confirm may be stricter than the employee's own test; SplitCheck uses two different
        // ones.
        if (confirm(s.AdminPermissions))
            return RightCheck::Passed;
        // Only shapes the wording below: the refusal text is told whether a card was read and
        // found lacking.
        cardRead = true;
    }
    if (caption.isEmpty())
        paymentInfo(1022);
    else
        plainCancel(RefusalNamingRight(1022, caption, false, cardRead));
    return RightCheck::Refused;
}

// The print state is worked out now and captured by value, so the test neither needs the header
// row later nor notices a print made afterwards. Build a new test from a fresh header for each
// operation.
RightTest StagedRight(Rights::Stages stages, const DbRow &header)
{
    const int state = Rights::PrintState(d(header, "prev_print_cnt"), d(header, "print_cnt"));
    return [stages, state](quint64 rights) { return Rights::StageAllows(rights, stages, state); };
}

// ---- the service ----

TCheckPayments::TCheckPayments(TCheckOperations &o) : ops(o)
{
    // These hooks let the card handler call back into this object, so a card read in CardForCheck
    // can end up in FetchReservation. The second lambda keeps this, so the object must stay at its
    // address for as long as the hook can be called.
    ownCards.hooks.closingWindowVisible = [] { return true; };
    ownCards.hooks.fetchReservation = [this](const QString &card) { return FetchReservation(card); };
}

int TCheckPayments::printState(const DbRow &hd) const
{
    return Rights::PrintState(d(hd, "prev_print_cnt"), d(hd, "print_cnt"));
}

RightCheck TCheckPayments::right(const RightTest &test, const RightTest &confirm, const QString &caption)
{
    return TestRightWithConfirm(ops.hooks, test, confirm, caption);
}

// The rate multiplies: an amount in the first currency times the result is the amount in the
// second. The day is taken from the program's own clock, as in the other rate and credit queries
// here.
double TCheckPayments::rateToday(int from, int to) const
{
    const auto row = Db::SelectOne(QStringLiteral("select rate from get_exchange_rate(:d, :f, :t)"),
                                   {{"d", Clock().now().date()}, {"f", from}, {"t", to}});
    // No rate, or one at or below zero, is no rate: 0, which the callers refuse (never 1, which would take
    // the currency at par).
    const double r = row ? d(*row, "rate") : 0;
    return r > 0 ? r : 0;
}

namespace
{
// A currency without a usable rate today cannot be taken: the cashier is told so.
void noRate(const QString &currency)
{
    MessageBoxes().show(
        MsgKind::Warning,
        QStringLiteral("Нет курса валюты %1 на сегодня: оплата в этой валюте невозможна.").arg(currency),
        QString(), QMessageBox::Ok, QMessageBox::Ok);
}
} // namespace

void TCheckPayments::refreshChecks()
{
    // Read before the refresh, because rereading the list can move its current row; LocateCheck
    // then puts the list back on the same check.
    const int id = ops.currentCheckId();
    if (ops.qrJrnHdChecks.Active())
        ops.qrJrnHdChecks.FullRefresh();
    if (id > 0)
        ops.LocateCheck(id);
}

// The row comes from the table itself and not from the list on screen, so tests of payments and
// print counts see what is stored now. Without a current check the row is empty, and callers must
// test for that before they write. Payments are multiplied by their own rates, so sum_payment is
// in the check's currency, and an opposite payment written by DeletePayment lowers it.
DbRow TCheckPayments::header()
{
    const int id = ops.currentCheckId();
    if (id <= 0)
        return {};
    ops.RefreshSchInfo();
    // The payments' sums as the header query computes them.
    const auto row = Db::SelectOne(
        QStringLiteral("select hd.*, "
                       "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
                       "where p.doc_id=hd.id) as sum_payment, "
                       "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
                       "where p.doc_id=hd.id and p.payment_type=4) as sum_credit "
                       "from jrn_hd_checks hd where hd.id=:id"),
        {{"id", id}});
    return row ? *row : DbRow();
}

void TCheckPayments::BuildCurrencyList()
{
    const TSession &s = CurrentSession();
    // The three lists run in parallel and must be filled in step: one index names the same
    // currency in each. The workstation's currency comes first at rate 1, and the query leaves it
    // out so that it does not appear twice.
    currencyNames = {s.CurrencyName};
    currency_codes = {s.CurrencyID};
    exchange_rates = {1.0};
    const auto rows =
        Db::Select(QStringLiteral("select c.id, c.name, (select first 1 r.rate from get_exchange_rate(:d, "
                                  "c.id, :cur) r) as rate from dict_currency c where c.id<>:cur and c.cash=1 "
                                  "order by c.id"),
                   {{"d", Clock().now().date()}, {"cur", s.CurrencyID}});
    for (const DbRow &r : rows) {
        currencyNames << r.value(QStringLiteral("name")).toString();
        currency_codes << r.value(QStringLiteral("id")).toInt();
        exchange_rates << std::max(0.0, d(r, "rate")); // 0: no rate today, the line cannot be chosen
    }
    // Lines are counted from 1, so each use of the lists subtracts 1.
    currencyLine = 1;
}

bool TCheckPayments::ChooseCurrency(int line, QString *sumText, QString *paymentText)
{
    // A false answer leaves currencyLine and ext_rate as they were: the line, the check and the
    // rate are all tested before anything is assigned.
    if (line < 1 || line > exchange_rates.size())
        return false;
    const DbRow hd = header();
    if (hd.isEmpty())
        return false;
    const double r = exchange_rates[line - 1];
    if (!(r > 0)) {
        noRate(currencyNames.value(line - 1));
        return false;
    }
    currencyLine = line;
    const double summa = d(hd, "summa");
    const double c = summa / r;
    // For a sum of 100 at rate 3 the window shows "33.33" and ext_rate becomes 3.0003. The rest
    // below is converted at the plain rate, as GetPaymentRate does when it cuts an amount down to
    // the rest.
    ext_rate = wholeCheckRate(summa, r);
    if (sumText)
        *sumText = money(c);
    if (paymentText)
        *paymentText = money((summa - d(hd, "sum_payment")) / r);
    return true;
}

TCloseInfo TCheckPayments::RefreshInfo()
{
    TCloseInfo i;
    const DbRow hd = header();
    // The chosen currency is dropped before the header is looked at, so a newly shown check starts
    // in the workstation's currency even when this call finds no check.
    currencyLine = 1;
    ops.ReloadLines();
    if (hd.isEmpty())
        return i;
    // Until this point the answer is marked invalid, which is how the caller learns that there is
    // no current check.
    i.valid = true;
    i.num = hd.value(QStringLiteral("num")).toString();
    i.sum = money(d(hd, "summa"));
    // A zero discount is written as plain "0", not as "0.00".
    i.discount = d(hd, "discount") != 0 ? percent(d(hd, "discount")) : QStringLiteral("0");
    i.sumDiscount = d(hd, "sum_discount") != 0 ? money(d(hd, "sum_discount")) : QStringLiteral("0");
    i.fiscal = hd.value(QStringLiteral("fiscal")).toInt() == 1;
    i.tempKey = hd.value(QStringLiteral("temp_key")).toString();
    i.tableId = hd.value(QStringLiteral("table_id"));
    // A check paid in full or beyond shows "0.00" to pay, not a negative rest.
    const double rest = d(hd, "summa") - d(hd, "sum_payment");
    i.payment = rest > 0 ? money(rest) : QStringLiteral("0.00");
    i.persons = hd.value(QStringLiteral("persons")).toString();
    const int client = hd.value(QStringLiteral("client_id")).toInt();
    const auto partner =
        client != 0 ? Db::SelectOne(QStringLiteral("select card_key, name from dict_partners where id=:id"),
                                    {{"id", client}})
                    : std::nullopt;
    // If the client's row is not found, the card stored on the check itself is shown and no client
    // id or name is set.
    if (partner) {
        i.clientId = client;
        i.clientCard = partner->value(QStringLiteral("card_key")).toString();
        i.clientName = partner->value(QStringLiteral("name")).toString();
    } else {
        i.clientCard = hd.value(QStringLiteral("card_key")).toString();
    }
    const QTime t = hd.value(QStringLiteral("open_time")).toDateTime().time();
    // Hours and minutes are padded to two digits, so 9 shows as "09".
    i.hour = QStringLiteral("%1").arg(t.hour(), 2, 10, QLatin1Char('0'));
    i.minute = QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'));
    return i;
}

// ---- payments ----

double TCheckPayments::GetPaymentRate(double &amount)
{
    // The result has three meanings. Zero says there is no rate today, a positive value is the
    // rate to book, and a negative one says that more than the rest was typed in the check's own
    // currency, where only the sign counts. The amount is passed by reference and may be cut down
    // to the rest, so the caller must go on with the changed value.
    const DbRow hd = header();
    const int chosen = currency_codes.value(currencyLine - 1, CurrentSession().CurrencyID);
    const int own = hd.value(QStringLiteral("currency_id")).toInt();
    double rate = rateToday(chosen, own);
    if (!(rate > 0))
        return 0;
    const double summa = d(hd, "summa"), paid = d(hd, "sum_payment");
    // Both sides of the comparison are rounded to the cent in the check's currency, so a stray
    // fraction from the conversion does not turn an exact payment into an overpayment.
    const double rest = NumRound(summa - paid, 2);
    const double converted = NumRound(amount * rate, 2);
    if (converted <= rest) {
        // Adjusted to this check as a pick of the currency adjusts it: a rate kept from another check or
        // another currency, or none at all when the line was never picked, would book a wrong amount.
        if (rate != 1.0 && chosen != own) {
            rate = wholeCheckRate(summa, rate);
            ext_rate = rate;
        }
        return rate;
    }
    // With a rest of 80 and 100 typed this gives -20. AddPayment sees the minus sign and books the
    // rest itself, not this number.
    if (chosen == own)
        return rest - amount;
    // Too much foreign money is cut down to what covers the rest. With a rest of 50, rate 3 and 20
    // typed, 60 exceeds 50; 50 / 3 rounds to 16.67, and the rate becomes 2.9994 so that 16.67
    // units give 50 again. If the check is already paid, the amount comes out at 0 or below and
    // AddPayment books nothing.
    const double x = (summa - paid) / rate;
    const double xr = NumRound(x, 2);
    amount = xr;
    if (xr != x && xr != 0)
        rate = rate * x / xr;
    return rate;
}

std::optional<double> TCheckPayments::Change(const QString &typed)
{
    // Read on every key stroke: a half-typed text is no number yet and shows no error.
    bool ok = false;
    // Only the decimal comma is converted; arithmetic is not evaluated here, unlike in AddPayment.
    // When the text is no number the function leaves at once and the change stored before stays in
    // force.
    const double amount = QString(typed).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const DbRow hd = header();
    // Sum and payments in the chosen currency, so that a foreign amount is compared with a foreign rest.
    const double r = exchange_rates.value(currencyLine - 1, 1.0);
    // Uses the same adjusted rate as a whole payment, so typing the converted sum shown gives a
    // change of exactly 0. For a check of 100 at rate 3 with nothing paid, 40 typed gives 40 -
    // 33.33 = 6.67, in the chosen currency.
    const double rate = currencyLine > 1 ? wholeCheckRate(d(hd, "summa"), r) : r;
    const double change = d(hd, "sum_payment") / rate + amount - d(hd, "summa") / rate;
    TenderedCheckId = hd.value(QStringLiteral("id")).toInt();
    if (NumRound(change, 2) >= 0) {
        TenderedAmount = NumRound(change, 2);
        return TenderedAmount;
    }
    // Too little money is no error: the stored change is cleared and 0 returned, so an empty
    // answer keeps the single meaning that the text was no number.
    TenderedAmount = 0;
    return 0.0;
}

TCheckPayments::Result TCheckPayments::AddPayment(int kind, const QString &typed, QString *paymentText)
{
    // The header is read once and serves the right test, the client and the rest below. The rate
    // comes from GetPaymentRate, which reads the header again for itself.
    DbRow hd = header();
    switch (right(StagedRight(Rights::PaymentType, hd), StagedRight(Rights::PaymentType, hd),
                  Rights::StagedCaption(Rights::PaymentType, printState(hd)))) {
    case RightCheck::Passed:
        break;
    case RightCheck::NoCard:
        return Result::NoCard;
    case RightCheck::Refused:
        return Result::Refused;
    }
    double amount = typedNumber(typed);
    if (hd.isEmpty())
        return Result::Nothing;
    double rate = GetPaymentRate(amount);
    if (rate == 0) {
        noRate(currencyNames.value(currencyLine - 1));
        return Result::Refused;
    }
    // More than the rest in the check's own currency: only the rest is booked. With 80 left and
    // 100 typed, 80 is booked at rate 1 and the field is set to "80.00"; the 20 over is change and
    // does not become a payment.
    if (rate < 0) {
        amount = std::max(0.0, d(hd, "summa") - d(hd, "sum_payment"));
        if (paymentText)
            *paymentText = money(amount);
        rate = 1.0;
    }
    // The rounded test is needed as well: 0.004 is above zero but would be booked as a payment of
    // nothing. A check already paid in full also ends here.
    if (amount <= 0 || NumRound(amount, 2) <= 0)
        return Result::Nothing;
    const int currency = currency_codes.value(currencyLine - 1, CurrentSession().CurrencyID);
    // Type 4 is the payment header() sums as sum_credit. It needs a client on the check, whose
    // limit less the credit already used must cover the amount.
    if (kind == 4) {
        const QVariant client = hd.value(QStringLiteral("client_id"));
        if (client.isNull() || client.toInt() == 0) {
            plain(GetMessageText(1099));
            return Result::Refused;
        }
        const TSession &s = CurrentSession();
        const auto partner = Db::SelectOne(QStringLiteral("select coalesce(credit_limit,0) as credit_limit, "
                                                          "coalesce(discount_type,0) as discount_type "
                                                          "from dict_partners where id=:id"),
                                           {{"id", client}});
        double limit = partner ? d(*partner, "credit_limit") : 0;
        const auto credit = Db::SelectOne(
            QStringLiteral("select credit from get_client_credit(:d, :client_id, :currency_id)"),
            {{"d", Clock().now().date()}, {"client_id", client}, {"currency_id", s.NCurrencyID}});
        const double used = credit ? d(*credit, "credit") : 0;
        // Limit and used credit are compared in the session's NCurrencyID, so the amount in the
        // chosen currency is converted to it first. Without that rate the comparison would be
        // meaningless, so the payment is refused.
        const double natrate = rateToday(currency, s.NCurrencyID);
        if (!(natrate > 0)) {
            noRate(currencyNames.value(currencyLine - 1));
            return Result::Refused;
        }
        // For a client of discount type 2 the check's own rows of the deposit_serv article are
        // added to the limit, so what this check pays in can be used as cover at once.
        if (partner && partner->value(QStringLiteral("discount_type")).toInt() == 2 && s.deposit_serv > 0) {
            try {
                const auto dep =
                    Db::SelectOne(QStringLiteral("select sum(summa) as s from jrn_rc_checks "
                                                 "where doc_id=:doc and assort_id=:a"),
                                  {{"doc", hd.value(QStringLiteral("id"))}, {"a", s.deposit_serv}});
                if (dep && !dep->value(QStringLiteral("s")).isNull())
                    limit += d(*dep, "s");
            } catch (const EFIBError &) {
                // the deposit rows only widen the credit; without them the limit stands
            }
        }
        // With a limit of 500 and 450 used, 50 is left: a payment of 50.00 passes and one of 50.01
        // gets message 1100. Nothing left at all gives 1099, the message also shown when the check
        // has no client.
        const double available = limit - used;
        if (available <= 0) {
            plain(GetMessageText(1099));
            return Result::Refused;
        }
        if (NumRound(amount * natrate, 2) > NumRound(available, 2)) {
            plain(GetMessageText(1100));
            return Result::Refused;
        }
    }
    // Stays null, and is booked as no payer, unless the payment is of type 2 and a chooser is set.
    // Leaving the chooser without a choice gives up the whole payment before anything is written.
    QVariant payer;
    if (kind == 2 && choosePayer) {
        const int chosen = choosePayer();
        if (chosen <= 0)
            return Result::Nothing;
        payer = chosen;
    }
    try {
        ops.AddCheckPay(amount, rate, kind, currency, ops.qrCheckPayments, payer);
    } catch (const EAppError &e) {
        // The database refuses money booked into a closed work day (a till still logged on in it).
        if (e.kind() == ErrorKind::ConnectionLost)
            throw;
        ShowAppError(e);
        return Result::Refused;
    }
    ops.RefreshSchInfo();
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::ChoosePayer()
{
    TeFibDataSet &p = ops.qrCheckPayments;
    // The payer can be set only on a selected payment of type 2, the same type for which
    // AddPayment asks for one.
    if (!p.Active() || p.IsEmpty() || p.currentRow() < 0 ||
        p.FieldByName(QStringLiteral("PAYMENT_TYPE"))->value().toInt() != 2) {
        paymentInfo(1153);
        return Result::Refused;
    }
    const int chosen = choosePayer ? choosePayer() : 0;
    if (chosen <= 0)
        return Result::Nothing;
    // The id is taken before the refresh, which can move the current row, and serves to find the
    // same payment again afterwards.
    const int id = p.FieldByName(QStringLiteral("ID"))->value().toInt();
    // The update sets a fixed value, so running the unit again after a lost reply leaves the same
    // row.
    RunUnitOfWork([&](TUnitOfWork &) {
    Db::Exec(QStringLiteral("update jrn_check_payments set partner_id=:p where id=:id"),
             {{"p", chosen}, {"id", id}});
    }, RerunWhenLost());
    p.FullRefresh();
    p.Locate(QStringLiteral("ID"), id);
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::DeletePayment()
{
    const DbRow hd = header();
    switch (right(StagedRight(Rights::PaymentType, hd), StagedRight(Rights::PaymentType, hd),
                  Rights::StagedCaption(Rights::PaymentType, printState(hd)))) {
    case RightCheck::Passed:
        break;
    case RightCheck::NoCard:
        return Result::NoCard;
    case RightCheck::Refused:
        return Result::Refused;
    }
    TeFibDataSet &p = ops.qrCheckPayments;
    if (!p.Active() || p.IsEmpty() || p.currentRow() < 0)
        return Result::Nothing;
    const int id = p.FieldByName(QStringLiteral("ID"))->value().toInt();
    const int kind = p.FieldByName(QStringLiteral("PAYMENT_TYPE"))->value().toInt();
    // Payments of type 5 and above are left alone without a message.
    if (kind >= 5)
        return Result::Nothing;
    // The guest's folio keeps a room charge: deleting its payment would let the check be paid twice.
    if (Db::SelectOne(QStringLiteral("select first 1 id from jrn_hotel_postings where payment_id=:id"),
                      {{"id", id}})) {
        plain(QStringLiteral("Оплата списана на счет номера в гостинице и не отменяется здесь. "
                             "Отмените начисление в гостиничной системе."));
        return Result::Refused;
    }
    // A payment booked in a work day already closed is that day's money as its close counted it: taken back
    // now, the money leaves today's drawer, so the cancellation is a payment of the opposite amount in the
    // current day and the closed day keeps its figures. One booked in a day still open is simply deleted.
    const auto booked = Db::SelectOne(
        QStringLiteral("select p.doc_id, p.payment_type, p.summa, p.exchange_rate, p.currency_id, p.partner_id, "
                       "d.date_stop from jrn_check_payments p left join jrn_work_days d on d.id=p.work_day_id "
                       "where p.id=:id"),
        {{"id", id}});
    // The selected payment no longer exists in the table, although the list still showed it. The
    // list is read again and nothing else is done.
    if (!booked) {
        p.FullRefresh();
        ops.RefreshSchInfo();
        return Result::Nothing;
    }
    // The work day is joined on the left, so a payment without a work day has no end date either
    // and is treated as one of an open day: it is deleted.
    const bool ofClosedDay = !booked->value(QStringLiteral("date_stop")).isNull();
    bool cancelledBefore = false;
    RunUnitOfWork([&](TUnitOfWork &) {
        if (!ofClosedDay) {
            Db::Exec(QStringLiteral("delete from jrn_check_payments where id=:id"), {{"id", id}});
            return;
        }
        // The same payment taken back already (a second press, a list not read again, a unit run again
        // after a lost reply): as many opposite payments as such payments of a closed day.
        const DbParams same{{"doc", booked->value(QStringLiteral("doc_id"))},
                            {"kind", booked->value(QStringLiteral("payment_type"))},
                            {"s", booked->value(QStringLiteral("summa"))},
                            {"cur", booked->value(QStringLiteral("currency_id"))}};
        // The sign picks what is counted: "+" finds payments whose sum cancels this one, "-" finds
        // payments of the same sum. Half a cent of tolerance absorbs inexact fractions, and "is
        // not distinct from" also matches two missing currencies.
        const auto count = [&](const char *sign, const char *day) {
            return Db::SelectOne(QStringLiteral("select count(*) as n from jrn_check_payments p left join "
                                                "jrn_work_days d on d.id=p.work_day_id where p.doc_id=:doc and "
                                                "p.payment_type=:kind and p.currency_id is not distinct from :cur "
                                                "and abs(p.summa %1 :s) < 0.005 and %2")
                                     .arg(QLatin1String(sign), QLatin1String(day)),
                                 same)
                ->value(QStringLiteral("n"))
                .toInt();
        };
        // Opposite payments are counted in any work day, since a cancellation lies in a later day
        // than the payment it cancels. With two payments of 50 from closed days and one of -50, 1
        // is below 2 and a second cancellation is written; after it 2 against 2 stops a third.
        if (count("+", "1=1") >= count("-", "d.date_stop is not null")) {
            cancelledBefore = true;
            return;
        }
        const QVariant payer = booked->value(QStringLiteral("partner_id"));
        // The rate is copied from the original payment, not taken from today, so both rows cancel
        // out exactly in sum_payment. Without a current work day the column is left null.
        Db::Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate, "
                                "currency_id, partner_id, work_day_id) values (:doc, :kind, :s, :rate, :cur, "
                                ":payer, :wd)"),
                 {{"doc", booked->value(QStringLiteral("doc_id"))},
                  {"kind", booked->value(QStringLiteral("payment_type"))},
                  {"s", -booked->value(QStringLiteral("summa")).toDouble()},
                  {"rate", booked->value(QStringLiteral("exchange_rate"))},
                  {"cur", booked->value(QStringLiteral("currency_id"))},
                  {"payer", payer},
                  {"wd", CurrentSession().WorkDayID > 0 ? QVariant(CurrentSession().WorkDayID) : QVariant()}});
    }, RerunWhenLost());
    p.FullRefresh();
    ops.RefreshSchInfo();
    // Shown only after the unit has ended, so no message box holds a transaction open.
    if (cancelledBefore) {
        plain(QStringLiteral("Эта оплата принята в закрытой смене и уже отменена: ее возврат записан оплатой "
                             "с обратным знаком."));
        return Result::Refused;
    }
    return Result::Done;
}

// ---- client, discount, service charge, details ----

namespace
{

// The stage right for the check's print state must hold together with one further right. A second
// bit is an alternative to the first, and -1 stands for none, because 0 is a possible bit number.
RightTest staged3(Rights::Stages s, const DbRow &hd, int alsoBit1, int alsoBit2 = -1)
{
    const RightTest stage = StagedRight(s, hd);
    return [=](quint64 r) {
        return stage(r) && (Rights::Has(r, alsoBit1) || (alsoBit2 >= 0 && Rights::Has(r, alsoBit2)));
    };
}

// The right a staged3 test misses for the logged-on employee: the stage while it fails, else the other
// right (either of two).
QString staged3Caption(Rights::Stages s, const DbRow &hd, int alsoBit1, int alsoBit2 = -1)
{
    // Judged by the logged-on employee's rights only, even if a card is read later. The stage
    // comes first because staged3 fails on it whatever the other bits say.
    if (!StagedRight(s, hd)(CurrentSession().CurrentPermissions))
        return Rights::StagedCaption(s, Rights::PrintState(d(hd, "prev_print_cnt"), d(hd, "print_cnt")));
    QString name = Rights::Caption(alsoBit1);
    // The joint carries only the inner quotation marks, so two captions read as two quoted names
    // once the message has put its own marks around the whole.
    if (alsoBit2 >= 0)
        name += QStringLiteral("» или «") + Rights::Caption(alsoBit2);
    return name;
}

// Call it only after Passed has been ruled out: a passed right would come back as Refused.
TCheckPayments::Result fromRight(RightCheck c)
{
    return c == RightCheck::NoCard ? TCheckPayments::Result::NoCard : TCheckPayments::Result::Refused;
}

} // namespace

// Tests no right itself; ClientByCard does that before it comes here. A caller that takes another
// way in must see to the rights on its own.
TCheckPayments::Result TCheckPayments::CardForCheck(const QString &given)
{
    const QString card = given.trimmed();
    if (card.isEmpty())
        return Result::Nothing;
    if (Settings::SetLog == QLatin1String("debug"))
        WriteDebug(Clock().now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
                   QStringLiteral(": считано ") + HiddenSecret(card) + QStringLiteral(" ."));
    // A card naming the room of an unanswered charge goes back to the hotel before the ordinary
    // card handling. The cashier is asked first, and a failed repeat ends here, so the same card
    // is not then handled as a client's card.
    if (Settings::ShowClientInfo == QLatin1String("CheckReservation") && HasUnansweredPosting(card)) {
        if (!AskYesNo(GetMessageText(1166)))
            return Result::Nothing;
        if (FetchReservation(card))
            return Result::Done;
        plain(GetMessageText(1058).replace(QLatin1String("%s"), card));
        return Result::Refused;
    }
    // Outcomes not listed count as refused, so a new outcome of the card handler must be added
    // here if it means success.
    switch (cards->CardHandle(&ops, ops.qrJrnHdChecks, card)) {
    case TClientCards::Outcome::Bound:
    case TClientCards::Outcome::Removed:
    case TClientCards::Outcome::ReturnTicket:
    case TClientCards::Outcome::RoomCharge:
        return Result::Done;
    case TClientCards::Outcome::Nothing:
        return Result::Nothing;
    default:
        return Result::Refused;
    }
}

TCheckPayments::Result TCheckPayments::ClientByCard(const QString &card)
{
    if (card.trimmed().isEmpty())
        return Result::Nothing;
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    const RightTest t = staged3(Rights::Discount, hd, Rights::ManualDiscount);
    const QString caption = staged3Caption(Rights::Discount, hd, Rights::ManualDiscount);
    if (const RightCheck c = right(t, t, caption); c != RightCheck::Passed)
        return fromRight(c);
    return CardForCheck(card);
}

TCheckPayments::Result TCheckPayments::TempKey(const QString &given)
{
    const QString key = given.trimmed();
    // The header is read only to make sure there is a current check to put the key on.
    if (key.isEmpty() || header().isEmpty())
        return Result::Nothing;
    switch (cards->ProximityHandle(key)) {
    case TClientCards::Outcome::Bound:
        return Result::Done;
    case TClientCards::Outcome::Nothing:
        return Result::Nothing;
    default:
        return Result::Refused;
    }
}

TCheckPayments::Result TCheckPayments::ClientFromList(const std::function<int()> &choose)
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    // A new client can bring another discount and so another total, so it is refused once money
    // has been taken.
    if (d(hd, "sum_payment") > 0) {
        paymentInfo(1154);
        return Result::Refused;
    }
    const RightTest t = staged3(Rights::Discount, hd, Rights::ManualDiscount, Rights::ClientListDiscount);
    const QString caption = staged3Caption(Rights::Discount, hd, Rights::ManualDiscount, Rights::ClientListDiscount);
    // The confirm test is empty, so no card is asked for before the list opens. SetClient tests
    // the same rights again once a client is chosen.
    if (const RightCheck c = right(t, {}, caption); c != RightCheck::Passed)
        return fromRight(c);
    const int chosen = choose ? choose() : 0;
    if (chosen > 0)
        return SetClient(chosen);
    // Closing the list without a choice offers to take the present client off the check, if there
    // is one, and does so only after a yes.
    if (hd.value(QStringLiteral("client_id")).toInt() == 0 || !AskYesNo(GetMessageText(1151)))
        return Result::Nothing;
    return SetClient(0);
}

// An id of 0 takes the client off. The rights are tested here as well because SetTable comes this
// way without testing them.
TCheckPayments::Result TCheckPayments::SetClient(int clientId)
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    const RightTest t = staged3(Rights::Discount, hd, Rights::ManualDiscount, Rights::ClientListDiscount);
    const QString caption = staged3Caption(Rights::Discount, hd, Rights::ManualDiscount, Rights::ClientListDiscount);
    if (const RightCheck c = right(t, t, caption); c != RightCheck::Passed)
        return fromRight(c);
    return bindClient(hd, clientId);
}

TCheckPayments::Result TCheckPayments::bindClient(const DbRow &hd, int clientId)
{
    // AddPayment measured the credit against the present client's limit, so the client cannot be
    // changed while a credit payment stands.
    if (d(hd, "sum_credit") > 0) {
        plain(GetMessageText(1055));
        return Result::Refused;
    }
    double discount = 0;
    int kind = 0;
    if (clientId != 0) {
        const auto p = Db::SelectOne(QStringLiteral("select discount, discount_type from dict_partners "
                                                    "where id=:id"),
                                     {{"id", clientId}});
        if (!p)
            return Result::Nothing;
        discount = d(*p, "discount");
        kind = p->value(QStringLiteral("discount_type")).toInt();
    }
    const int doc = hd.value(QStringLiteral("id")).toInt();
    try {
        RunUnitOfWork([&](TUnitOfWork &) {
            // The old discount sums are cleared before RecalcDiscounts applies the new client's
            // percentage. Taking the client off writes null, not 0, into client_id.
            ops.PostHeader(QStringLiteral("client_id=:c, sum_discount=0, auto_discount=0"),
                           {{"c", clientId != 0 ? QVariant(clientId) : QVariant()}, {"id", doc}});
        }, RerunWhenLost());
    } catch (const EAppError &e) {
        // The database refuses putting the check back into a closed work day (a till still logged on in it).
        if (e.kind() == ErrorKind::ConnectionLost)
            throw;
        ShowAppError(e);
        return Result::Refused;
    }
    // Runs after the header's unit has ended, and not at all if that write was refused. With no
    // client the discount is 0, so the old client's reduction goes away.
    ops.RecalcDiscounts(nullptr, doc, discount);
    if (kind == 2) {
        // The procedure writes the check's bonus over: run again, it writes it once.
        RunUnitOfWork([&](TUnitOfWork &) {
            Db::Exec(QStringLiteral("execute procedure add_bonus_sum(:doc)"), {{"doc", doc}});
        }, RerunWhenLost());
    }
    refreshChecks();
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::SetDiscountPercent(const QString &typed)
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    if (d(hd, "sum_payment") > 0) {
        paymentInfo(1154);
        return Result::Refused;
    }
    const RightTest t = staged3(Rights::Discount, hd, Rights::ManualDiscount);
    const QString caption = staged3Caption(Rights::Discount, hd, Rights::ManualDiscount);
    if (const RightCheck c = right(t, t, caption); c != RightCheck::Passed)
        return fromRight(c);
    // Text that is no number counts as 0, which removes the discount.
    const double discount = typedNumber(typed);
    // Above 100 % prices and sums would turn negative.
    if (discount > 100) {
        plain(QStringLiteral("Скидка не может быть больше 100%."));
        return Result::Refused;
    }
    const int doc = hd.value(QStringLiteral("id")).toInt();
    {
        // The automatic discount is cleared before the prices are recalculated with the typed
        // percentage.
        RunUnitOfWork([&](TUnitOfWork &) {
            ops.PostHeader(QStringLiteral("auto_discount=0"), {{"id", doc}});
        }, RerunWhenLost());
    }
    ops.RecalcDiscounts(nullptr, doc, discount);
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::SetDiscountAmount(const QString &typed, QString *discountText)
{
    const double a = std::abs(typedNumber(typed));
    const DbRow hd = header();
    const double origin = d(hd, "sum_origin");
    // Works only while a limit is set and the amount is below both it and the undiscounted sum.
    // Without a check the sum reads as 0, which is never above the amount, so the division is not
    // reached.
    if (Settings::FreeDiscountLimit > 0 && origin > a && a < Settings::FreeDiscountLimit) {
        // An amount of 15 on 200 becomes "7.50" percent. The text rounds to three decimals, so 15
        // on 180 becomes "8.333" and gives 14.9994. The field shows the percentage even if
        // SetDiscountPercent then refuses it.
        const QString pct = percent(a * 100 / origin);
        if (discountText)
            *discountText = pct;
        return SetDiscountPercent(pct);
    }
    if (discountText)
        *discountText = QStringLiteral("0");
    return Result::Nothing;
}

TCheckPayments::Result TCheckPayments::AddService()
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    const RightTest t = StagedRight(Rights::ServiceCharge, hd);
    const QString caption = Rights::StagedCaption(Rights::ServiceCharge, printState(hd));
    if (const RightCheck c = right(t, t, caption); c != RightCheck::Passed)
        return fromRight(c);
    // The service row is a line of the check: written with the check's repricing. The procedure sets the
    // check's one service row: run again, it writes it once.
    const int doc = hd.value(QStringLiteral("id")).toInt();
    ops.PostLines(doc, [&](TUnitOfWork &) {
        Db::Exec(QStringLiteral("execute procedure add_service_sum(:doc)"), {{"doc", doc}});
    }, RerunWhenLost());
    refreshChecks();
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::DropService()
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    // The right of any one stage is enough here, whatever the print state, because the test below
    // already shuts out checks that were printed or partly paid.
    const RightTest any = [](quint64 r) {
        return Rights::Has(r, Rights::ServiceCharge.stage1) || Rights::Has(r, Rights::ServiceCharge.stage2) ||
               Rights::Has(r, Rights::ServiceCharge.stage3);
    };
    if (const RightCheck c = right(any, any, Rights::Caption(Rights::ServiceCharge.stage1));
        c != RightCheck::Passed)
        return fromRight(c);
    if (d(hd, "sum_payment") > 0 || d(hd, "prev_print_cnt") >= 1) {
        paymentInfo(1152);
        return Result::Refused;
    }
    const int doc = hd.value(QStringLiteral("id")).toInt();
    // The service article's id is read from the parameters inside the statement. Running the
    // delete again finds no rows, so a repeat after a lost reply does no harm.
    ops.PostLines(doc, [&](TUnitOfWork &) {
        Db::Exec(
            QStringLiteral("delete from jrn_rc_checks where doc_id=:doc and assort_id=(select "
                           "cast(param_value as integer) from cfg_parameters where param_name='SERVICE ID')"),
            {{"doc", doc}});
    }, RerunWhenLost());
    refreshChecks();
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::SetPersons(const QString &typed)
{
    if (typed.trimmed().isEmpty())
        return Result::Nothing;
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    bool ok = false;
    const int persons = typed.trimmed().toInt(&ok);
    // Zero is accepted as a number of persons; text that is no whole number and negative numbers
    // are refused with the typed text shown.
    if (!ok || persons < 0) {
        plain(QStringLiteral("Неверное количество персон: ") + typed);
        return Result::Refused;
    }
    // Only a number already entered is protected by the question; a first entry is written at
    // once.
    if (hd.value(QStringLiteral("persons")).toInt() != 0 && !AskYesNo(GetMessageText(1093)))
        return Result::Nothing;
    RunUnitOfWork([&](TUnitOfWork &) {
        ops.PostHeader(QStringLiteral("persons=:p"), {{"p", persons}, {"id", hd.value(QStringLiteral("id"))}});
    }, RerunWhenLost());
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::SetTable(int tableId)
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    const QVariant doc = hd.value(QStringLiteral("id"));
    // An id of 0 or below means no table: the present one is removed after a yes, and the client
    // stays on the check.
    if (tableId <= 0) {
        if (hd.value(QStringLiteral("table_id")).isNull() || !AskYesNo(GetMessageText(1092)))
            return Result::Nothing;
        RunUnitOfWork([&](TUnitOfWork &) {
            ops.PostHeader(QStringLiteral("table_id=null"), {{"id", doc}});
        }, RerunWhenLost());
        return Result::Done;
    }
    // A partner tied to this table becomes the check's client, provided the term is open or has
    // not passed; the last day itself still counts.
    const auto holder = Db::SelectOne(QStringLiteral("select first 1 id from dict_partners where table_id=:t "
                                                     "and (date_term is null or date_term>=:today)"),
                                      {{"t", tableId}, {"today", Clock().now().date()}});
    {
        RunUnitOfWork([&](TUnitOfWork &) {
            ops.PostHeader(QStringLiteral("table_id=:t"), {{"t", tableId}, {"id", doc}});
        }, RerunWhenLost());
    }
    // The table is already written at this point. If SetClient refuses, for want of a right or
    // because of a credit payment, the table stays and the result is still Done.
    if (holder)
        SetClient(holder->value(QStringLiteral("id")).toInt());
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::SetOpenTime(const QString &hour, const QString &minute)
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    // The right is tested directly, so a confirming card cannot stand in for it here.
    if (!Rights::Has(CurrentSession().CurrentPermissions, Rights::SaleOtherTime)) {
        paymentInfo(1022);
        return Result::Refused;
    }
    const QTime t = QTime::fromString(NormalizeTimeText(hour + QLatin1Char(':') + minute), u"hh:mm");
    if (!t.isValid())
        return Result::Nothing;
    RunUnitOfWork([&](TUnitOfWork &) {
        // Only hour and minute come from the input; the date is today's by the program's clock.
        ops.PostHeader(QStringLiteral("open_time=:t"),
                       {{"t", QDateTime(Clock().now().date(), t)}, {"id", hd.value(QStringLiteral("id"))}});
    }, RerunWhenLost());
    refreshChecks();
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::SetFiscal(bool fiscal)
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    const RightTest t = [](quint64 r) { return Rights::Has(r, Rights::FiscalFlag); };
    const QString caption = Rights::Caption(Rights::FiscalFlag);
    if (const RightCheck c = right(t, t, caption); c != RightCheck::Passed)
        return fromRight(c);
    RunUnitOfWork([&](TUnitOfWork &) {
        ops.PostHeader(QStringLiteral("fiscal=:f"),
                       {{"f", fiscal ? 1 : 0}, {"id", hd.value(QStringLiteral("id"))}});
    }, RerunWhenLost());
    return Result::Done;
}

TCheckPayments::Result TCheckPayments::SplitCheck()
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return Result::Nothing;
    // The first stage's right counts only before the check is printed; the later stages' rights
    // hold at any time.
    const bool early = d(hd, "prev_print_cnt") < 1;
    const RightTest own = [early](quint64 r) {
        return (early && Rights::Has(r, Rights::SplitCheck.stage1)) ||
               Rights::Has(r, Rights::SplitCheck.stage2) || Rights::Has(r, Rights::SplitCheck.stage3);
    };
    // Narrower than the employee's own test: the third stage's right lets its owner split, but a
    // card that has only that right does not confirm a split for someone else.
    const RightTest confirm = [early](quint64 r) {
        return (early && Rights::Has(r, Rights::SplitCheck.stage1)) ||
               Rights::Has(r, Rights::SplitCheck.stage2);
    };
    if (const RightCheck c = right(own, confirm, Rights::StagedCaption(Rights::SplitCheck, printState(hd)));
        c != RightCheck::Passed)
        return fromRight(c);
    if (d(hd, "sum_payment") > 0) {
        paymentInfo(1152);
        return Result::Refused;
    }
    if (!SplitCheckHook) {
        plain(QStringLiteral("Разделение счета пока недоступно."));
        return Result::Nothing;
    }
    const int settling = ops.currentCheckId();
    SplitCheckHook();
    // The list is reset after the split because the rows it showed may have changed; the id saved
    // above is what finds the check again.
    ops.DefaultState();
    // The list opens on its newest check, which may be the one the split just made: the window stays on
    // the check the cashier is settling.
    if (ops.LocateCheck(settling))
        ops.ReloadLines();
    return Result::Done;
}

QString TCheckPayments::ClientBalanceText()
{
    const DbRow hd = header();
    const int client = hd.value(QStringLiteral("client_id")).toInt();
    if (client == 0)
        return {};
    const TSession &s = CurrentSession();
    const auto row = Db::SelectOne(QStringLiteral("select credit from get_client_credit(:d, :c, :cur)"),
                                   {{"d", Clock().now().date()}, {"c", client}, {"cur", s.CurrencyID}});
    // The query returns what the client owes, so the sign is turned: a credit of 120 shows as
    // -120.00. With no credit, money() keeps the turned zero from showing as "-0.00".
    return GetMessageText(1094) + money(-(row ? d(*row, "credit") : 0)) + QLatin1Char(' ') + s.CurrencyName;
}

// ---- room charge ----

qint64 HotelCents(double summa)
{
    // The product is taken to a millionth first, so that 0.125 is a half and not 12.4999999.
    return qint64(std::nearbyint(std::round(summa * 100 * 1e6) / 1e6));
}

namespace
{

// The check's posting that was sent and never answered (state 0 sent, 3 unknown): the hotel may hold it.
std::optional<DbRow> unansweredPosting(int doc)
{
    // Several unanswered records of one check are possible for this query; the newest is taken.
    return Db::SelectOne(QStringLiteral("select first 1 * from jrn_hotel_postings where doc_id=:d and "
                                        "state in (0, 3) order by id desc"),
                         {{"d", doc}});
}

// The check's sales groups as the hotel takes them, and the same as the posting record's text.
QList<THotelSaleItem> roomChargeItems(int doc, QString &itemsText)
{
    QList<THotelSaleItem> items;
    itemsText.clear();
    for (const DbRow &g : Db::Select(QStringLiteral("select id, name, sum(summa) as summa from "
                                                    "sel_sales_groups(:doc) group by id, name"),
                                     {{"doc", doc}})) {
        THotelSaleItem item;
        item.groupId = g.value(QStringLiteral("id")).toInt();
        item.name = g.value(QStringLiteral("name")).toString().left(251);
        // HotelCents rounds an exact half to the even cent under the default rounding mode: 0.125
        // gives 12 and 0.135 gives 14.
        item.cents = qint32(HotelCents(g.value(QStringLiteral("summa")).toDouble()));
        items << item;
        // This text is stored with the posting and compared character by character in
        // repeatPosting. A change to its format would make charges recorded earlier look like
        // changed checks, and they would not be sent again.
        itemsText += QStringLiteral("%1;%2;%3\n").arg(item.groupId).arg(item.cents).arg(item.name);
    }
    return items;
}

} // namespace

bool TCheckPayments::HasUnansweredPosting(const QString &room)
{
    const DbRow hd = header();
    if (hd.isEmpty())
        return false;
    const auto p = unansweredPosting(hd.value(QStringLiteral("id")).toInt());
    // True only if the open charge was made to this very room; a charge to another room does not
    // count here and is caught in repeatPosting.
    return p && p->value(QStringLiteral("room")).toString() == room;
}

bool TCheckPayments::FetchReservation(const QString &card)
{
    if (card.isEmpty())
        return false;
    const DbRow hd = header();
    // The room is charged the whole check, so a check with any payment, or with nothing to pay, is
    // not taken.
    if (hd.isEmpty() || d(hd, "summa") <= 0 || d(hd, "sum_payment") != 0)
        return false;
    const int doc = hd.value(QStringLiteral("id")).toInt();
    // A posting whose answer never came may be on the guest's folio already: it is sent again as it was
    // recorded, under its own GUID, so that the hotel books it once; a fresh posting could charge twice.
    if (const auto open = unansweredPosting(doc))
        return repeatPosting(doc, *open, card);

    const QList<THotelGuest> guests = HotelLink().lookupRoom(card, false);
    if (guests.isEmpty())
        return false;
    QStringList names;
    for (const THotelGuest &g : guests)
        names << g.name;
    const int chosen = chooseGuest ? chooseGuest(names) : -1;
    // Without a chooser the index is -1, so no guest is ever picked silently, not even when the
    // room has only one.
    if (chosen < 0 || chosen >= guests.size())
        return false;
    THotelGuest guest = guests[chosen];
    guest.room = card;

    // The guest and the check's client are written before the hotel is called.
    int guestId = 0;
    {
        // A lost commit reply: written when the check carries the guest the unit chose.
        UnitRetry guestRetry;
        guestRetry.alreadyDone = [&] {
            const auto row =
                Db::SelectOne(QStringLiteral("select client_id from jrn_hd_checks where id=:id"), {{"id", doc}});
            return guestId > 0 && row && row->value(QStringLiteral("client_id")).toInt() == guestId;
        };
        RunUnitOfWork([&](TUnitOfWork &) {
        // A guest charged before is found by room and name together, so the same guest does not
        // get a new row at each charge, while the next guest in that room does.
        const auto row =
            Db::SelectOne(QStringLiteral("select first 1 id from dict_partners where card_key=:room "
                                         "and name=:name and attr_client=1 order by id"),
                          {{"room", card}, {"name", guest.name}});
        if (row) {
            guestId = row->value(QStringLiteral("id")).toInt();
        } else {
            guestId = int(Db::NextId(QStringLiteral("GEN_ID_DICT_PARTNERS")));
            Db::Exec(
                QStringLiteral("insert into dict_partners (id, card_key, name, attr_client, partner_type) "
                               "values (:id, :room, :name, 1, 3)"),
                {{"id", guestId}, {"room", card}, {"name", guest.name}});
        }
        ops.PostHeader(QStringLiteral("client_id=:c, card_key=:room"),
                       {{"c", guestId}, {"room", card}, {"id", doc}});
        }, guestRetry);
    }
    // The hotel is given our own partner id as the guest's id; the posting record keeps it too, so
    // a repeat sends the same one.
    guest.guestId = QString::number(guestId);

    QString itemsText;
    const QList<THotelSaleItem> items = roomChargeItems(doc, itemsText);
    if (items.isEmpty())
        return false;

    // The check number as the hotel takes it: a 32-bit number, or the check's id when the number is wider.
    bool fits = false;
    const QString num = hd.value(QStringLiteral("num")).toString();
    // The conversion fails above 2147483647 and also for a number with letters in it; the check's
    // id is then sent in its place. The number sent is stored, because a repeat must carry the
    // same one.
    num.toInt(&fits);
    const QString sentNum = fits ? num : QString::number(doc);
    const int wallet = hd.value(QStringLiteral("wallet_id")).toInt();
    const int employee = hd.value(QStringLiteral("employee_id")).toInt();

    // The posting is on record under its GUID, with all it sends, before the hotel hears of it.
    // Upper case, as the hotel receives and returns it.
    const QString guid = QUuid::createUuid().toString().toUpper();
    int postingRow = 0;
    {
        RunUnitOfWork(
            [&](TUnitOfWork &) {
                postingRow = int(Db::NextId(QStringLiteral("GEN_ID_JRN_HOTEL_POSTINGS")));
                Db::Exec(
                    QStringLiteral(
                        "insert into jrn_hotel_postings (id, doc_id, posting_guid, room, reservation_id, "
                        "items, state, created, guest_id, check_num, wallet_id, employee_id) values (:id, "
                        ":doc, :guid, :room, :res, :items, 0, :t, :guest, :num, :wallet, :emp)"),
                    {{"id", postingRow},
                     {"doc", doc},
                     {"guid", guid},
                     {"room", card},
                     {"res", guest.reservationId},
                     {"items", itemsText},
                     {"t", Clock().now()},
                     {"guest", guestId},
                     {"num", sentNum},
                     {"wallet", wallet},
                     {"emp", employee}});
            },
            FoundByKey(QStringLiteral("jrn_hotel_postings"), postingRow));
    }
    // Called between two units, so the record is already committed if the program stops while
    // waiting, and no transaction stays open during the call.
    const HotelPosting answer =
        HotelLink().postCheck(guid, guest, doc, sentNum, wallet, employee, items, true);
    // A clear refusal of a first request is final and stored as 2, which unansweredPosting does
    // not find. Any other answer but acceptance leaves 3, so the next attempt repeats this posting
    // instead of making a new one.
    return settlePosting(hd, postingRow, guid, answer, answer == HotelPosting::Refused ? 2 : 3);
}

bool TCheckPayments::repeatPosting(int doc, const DbRow &open, const QString &card)
{
    const QString room = open.value(QStringLiteral("room")).toString();
    // While one room's charge is open the check cannot go to another room: if the hotel did book
    // the first, the check would be charged to both.
    if (room != card) {
        plain(QStringLiteral("Счет уже начислен на номер %1, но ответ гостиницы не получен. Повторите "
                             "начисление на номер %1 или проверьте счет гостя в гостиничной системе.")
                  .arg(room));
        return false;
    }
    QString itemsText;
    const QList<THotelSaleItem> items = roomChargeItems(doc, itemsText);
    // The stored GUID stands for the stored items. Sending other sums under it could leave the
    // hotel with the old charge and the check with the new one, so the cashier is told to look at
    // the guest's account.
    if (itemsText != open.value(QStringLiteral("items")).toString()) {
        plain(
            QStringLiteral("Счет изменился после начисления на номер %1, ответ гостиницы на которое не "
                           "получен. Начисление не повторяется: проверьте счет гостя в гостиничной системе.")
                .arg(room));
        return false;
    }
    // Guest, number, wallet and employee come from the record, not from a new lookup or the
    // present header, so that the repeat equals the first request.
    THotelGuest guest;
    guest.reservationId = open.value(QStringLiteral("reservation_id")).toString();
    guest.guestId = open.value(QStringLiteral("guest_id")).toString();
    guest.room = room;
    const QString guid = open.value(QStringLiteral("posting_guid")).toString();
    const HotelPosting answer =
        HotelLink().postCheck(guid, guest, doc, open.value(QStringLiteral("check_num")).toString(),
                              open.value(QStringLiteral("wallet_id")).toInt(),
                              open.value(QStringLiteral("employee_id")).toInt(), items, true);
    // A refusal of the repeat does not show that the first request never arrived: the posting stays unknown.
    return settlePosting(header(), open.value(QStringLiteral("id")).toInt(), guid, answer, 3);
}

bool TCheckPayments::settlePosting(const DbRow &hd, int postingRow, const QString &guid, HotelPosting answer,
                                   int stateIfNotAccepted)
{
    // Nothing is booked on the check unless the hotel accepted; only the posting's state changes.
    if (answer != HotelPosting::Accepted) {
        RunUnitOfWork([&](TUnitOfWork &) {
        Db::Exec(QStringLiteral("update jrn_hotel_postings set state=:s where id=:id"),
                 {{"s", stateIfNotAccepted}, {"id", postingRow}});
        }, RerunWhenLost());
        return false;
    }
    double amount = d(hd, "summa");
    // Goes back to the workstation's currency, so that a foreign currency picked in the window
    // does not decide how the room charge is booked.
    currencyLine = 1;
    double rate = GetPaymentRate(amount);
    // The room was charged the check's own sum: it is booked as that sum, whether or not a rate of the
    // workstation's currency is known today (the hotel has accepted it either way).
    if (rate <= 0)
        rate = 1.0;
    {
        // The payment and the posting's acceptance go together; a lost commit reply is looked up by the
        // posting's payment.
        UnitRetry paidRetry;
        paidRetry.alreadyDone = [&] {
            const auto row = Db::SelectOne(
                QStringLiteral("select payment_id from jrn_hotel_postings where id=:id"), {{"id", postingRow}});
            return row && !row->value(QStringLiteral("payment_id")).isNull();
        };
        RunUnitOfWork([&](TUnitOfWork &) {
        // Booked as type 4, like a credit payment, but without AddPayment's test of the client's
        // limit, since the hotel has already taken the sum on.
        const int pay = ops.AddCheckPay(amount, rate, 4, currency_codes.value(0, CurrentSession().CurrencyID),
                                        ops.qrCheckPayments);
        // The stored payment id does two jobs: it shows the retry above that the unit was written,
        // and it makes DeletePayment refuse to remove this payment.
        Db::Exec(QStringLiteral("update jrn_hotel_postings set state=1, payment_id=:p where id=:id"),
                 {{"p", pay}, {"id", postingRow}});
        }, paidRetry);
    }
    ops.qrCheckPayments.FullRefresh();
    plain(guid);
    return true;
}

// ---- the final bill's closing ----

namespace
{
void refreshPayments(TCheckOperations &ops)
{
    if (!ops.qrCheckPayments.Active())
        return;
    try {
        ops.qrCheckPayments.FullRefresh();
    } catch (const EAppError &e) {
        // The closing is written (or not) as its outcome says; a connection that went since has its notice
        // up, and the payments shown are read again when it is back.
        if (e.kind() != ErrorKind::ConnectionLost)
            throw;
    }
}

// A printed receipt whose closing could not be written waits on record; once the server answers again it
// is written without anyone pressing anything.
void settleWhenBack(const TMarkOptions &mark)
{
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    if (!db)
        return;
    // The database object is also the receiver, so the connection ends with it, and it fires only
    // once. The options are captured by copy because the call comes long after this function has
    // returned. Exceptions are caught inside, since they must not pass through Qt's signal
    // delivery.
    QObject::connect(
        db, &TFibDatabase::connectionRestored, db,
        [mark] {
            try {
                FlushPendingReceipts(mark);
            } catch (const std::exception &e) {
                WriteDebug(QStringLiteral("pending receipts after the connection came back: ") +
                           QString::fromLocal8Bit(e.what()));
            }
        },
        Qt::SingleShotConnection);
}
} // namespace

// Printed is also the answer when an earlier receipt settles the check, and printedBefore is set
// only then. Failed can mean that a receipt was printed but its closing still waits on record, so
// a caller must not take it as leave to print again.
FiscalOutcome CloseWithReceipt(TCheckOperations &ops, int docId, double rest, double tendered, bool toSale,
                               bool *printedBefore)
{
    const TMarkOptions mark = MarkOptionsFromSettings();
    // Receipts confirmed before a crash are written first: a receipt of this very check printed by a closing
    // that was not written closes it now, and no second receipt is printed. One still pending means it was
    // printed already.
    QList<int> settled;
    FlushPendingReceipts(mark, &settled);
    if (settled.contains(docId)) {
        WriteDebug(QStringLiteral("check %1 closed by the receipt printed at its earlier closing").arg(docId));
        if (printedBefore)
            *printedBefore = true;
        refreshPayments(ops);
        return FiscalOutcome::Printed;
    }
    if (PendingReceipts().contains(docId)) {
        MessageBoxes().show(MsgKind::Error, GetMessageText(1103), QString(), QMessageBox::Ok,
                            QMessageBox::Ok);
        return FiscalOutcome::Failed;
    }
    FiscalOutcome out = FiscalOutcome::Failed;
    bool closingUnanswered = false;
    {
        // Everything up to Commit belongs to this unit; leaving the block without it takes the
        // payment back together with the marks.
        TUnitOfWork unit;
        TClosingPayment payment;
        // The unpaid rest is booked before printing, inside the unit, so a failed print leaves no
        // payment behind. The scope gets the same sum and currency, so that a closing written
        // later from the record can include the payment.
        if (rest > 0) {
            payment.id = ops.AddCheckPay(rest, 1, 1, CurrentSession().CurrencyID, ops.qrCheckPayments);
            payment.summa = NumRound(rest, 2);
            payment.currencyId = CurrentSession().CurrencyID;
        }
        TClosingScope scope(docId, payment);
        out = PrintFiscalReceipt(FiscalReceipt(), docId, tendered, toSale);
        if (out == FiscalOutcome::Printed || out == FiscalOutcome::NotNeeded) {
            // When no receipt was needed there is nothing to mark, and the commit writes just the
            // payment.
            const bool printed = out == FiscalOutcome::Printed && scope.printed();
            try {
                if (printed)
                    scope.markInUnit(mark);
                unit.Commit();
            } catch (const EAppError &e) {
                // The receipt is printed and its record, payment and all, is on disk: whether the closing
                // reached the server is looked up below, once the closing's scope is over.
                if (!printed || e.kind() != ErrorKind::ConnectionLost)
                    throw;
                closingUnanswered = true;
            }
            // Only a confirmed commit ends the scope as done. After a lost reply the record must
            // stay, because FlushPendingReceipts works from it.
            if (!closingUnanswered)
                scope.done();
        }
    }
    if (closingUnanswered) {
        // The connection went with the closing's unit. A check already marked just loses its record; one that
        // is not is written now, with its payment.
        if (WaitForConnection(nullptr, UnitRetry().reconnectWaitMs)) {
            try {
                FlushPendingReceipts(mark);
            } catch (const EAppError &e) {
                if (e.kind() != ErrorKind::ConnectionLost)
                    throw;
            }
        }
        // A record still there after the wait means the closing is not written yet. It is handed
        // to settleWhenBack, and the cashier is told not to print again.
        if (PendingReceipts().contains(docId)) {
            settleWhenBack(mark);
            MessageBoxes().show(MsgKind::Information,
                                QStringLiteral("Связь с базой данных потеряна во время записи. Фискальный чек "
                                               "по счету напечатан; счет будет закрыт, когда связь "
                                               "восстановится. Чек не печатайте снова."),
                                QString(), QMessageBox::Ok, QMessageBox::Ok);
            return FiscalOutcome::Failed;
        }
        refreshPayments(ops);
        return FiscalOutcome::Printed;
    }
    if (out == FiscalOutcome::Failed || out == FiscalOutcome::Raised) {
        // The unit is rolled back. A receipt the register closed although the routine reported a failure
        // (its last reply lost) is found by the intent and written now, payment and marks together.
        FlushPendingReceipts(mark);
        const auto row =
            Db::SelectOne(QStringLiteral("select coalesce(cash_print_cnt,0) as n from jrn_hd_checks "
                                         "where id=:id"),
                          {{"id", docId}});
        // The print counter tells whether the flush above closed the check after all. If it did
        // not and the outcome is Raised, the rest is booked again, because the rollback took that
        // payment away; after Failed the check stays unpaid.
        if (row && row->value(QStringLiteral("n")).toInt() > 0)
            out = FiscalOutcome::Printed;
        else if (out == FiscalOutcome::Raised && rest > 0)
            ops.AddCheckPay(rest, 1, 1, CurrentSession().CurrencyID, ops.qrCheckPayments);
    }
    refreshPayments(ops);
    return out;
}
