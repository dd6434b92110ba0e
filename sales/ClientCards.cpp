/*
 * Ties a client card or a proximity key to the current check and sets the discount that comes with
 * it. CardHandle takes a card: it removes the client, binds the one found, or passes a "BR" ticket
 * to returnTicket. ProximityHandle hands a key that is a client's card to CardHandle; for other
 * keys it finds or creates a holder in dict_partners, opens a check where needed and writes the
 * key to it. Both work through the shared check operations in m_ops and re-read the stored header
 * after a new check, because the id changes. Changes are committed before the windows are told to
 * refresh.
 */
#include "sales/ClientCards.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

namespace
{

// A text given by the caller wins over the message number, so a caller with its own text, such as
// a client's notes, can pass 0 as the number.
void cardMessage(int msg, const QString &text = QString(),
                 QMessageBox::StandardButton button = QMessageBox::Cancel)
{
    MessageBoxes().show(MsgKind::Information, text.isEmpty() ? GetMessageText(msg) : text, QString(), button,
                        button);
}

// Gives 0 for a closed or empty list, for no current row and for a list without an id column.
// header() turns that 0 into "no check" without a query.
int currentId(const TeFibDataSet &ds)
{
    if (!ds.Active() || ds.IsEmpty() || ds.currentRow() < 0)
        return 0;
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            return ds.valueAt(ds.currentRow(), i).toInt();
    return 0;
}

// The header as stored now, with what has been paid on it (in the national currency) and by credit.
std::optional<DbRow> header(int id)
{
    if (id <= 0)
        return std::nullopt;
    return Db::SelectOne(
        QStringLiteral("select hd.*, "
                       "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
                       "where p.doc_id=hd.id) as sum_payment, "
                       "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
                       "where p.doc_id=hd.id and p.payment_type=4) as sum_credit "
                       "from jrn_hd_checks hd where hd.id=:id"),
        {{"id", id}});
}

// NewCheckMode is cleared for a nested new check and comes back however that check ends.
struct NewCheckModeCleared {
    // The member initializer runs before the constructor body, so the mode is saved before it is
    // cleared.
    QString saved = Settings::NewCheckMode;
    NewCheckModeCleared() { Settings::NewCheckMode.clear(); }
    ~NewCheckModeCleared() { Settings::NewCheckMode = saved; }
};

// The trailing space matters: callers append either a where clause or the alias "p" directly to
// this text.
const QString kPartner =
    QStringLiteral("select id, card_key, name, discount, credit_limit, notes, discount_type, "
                   "discount_stop_at, attributes, temp_key from dict_partners ");

} // namespace

TClientCards::TClientCards(TCheckOperations &ops, QObject *parent) : QObject(parent), m_ops(ops) {}

// A card without an end date does not expire, and one ending today is still accepted. Ordering by
// id keeps the choice steady when several partners carry the same card.
std::optional<DbRow> TClientCards::FindClient(const QString &card)
{
    if (card.isEmpty())
        return std::nullopt;
    return Db::SelectOne(kPartner +
                             QStringLiteral("where card_key=:card and coalesce(date_term,:today)>=:today "
                                            "order by id"),
                         {{"card", card}, {"today", Clock().now().date()}});
}

// The stop date is the last day of the discount: with a stop on 10 May it still applies on 10 May
// and is 0 from 11 May. Without a stop date it has no end.
double TClientCards::discountOf(const DbRow &partner) const
{
    const QVariant stop = partner.value(QStringLiteral("discount_stop_at"));
    if (!stop.isNull() && Clock().now().date() > stop.toDate())
        return 0;
    return partner.value(QStringLiteral("discount")).toDouble();
}

// The right depends on how far the check has been printed. An empty row reads as zero for both
// counters, so with no current check the right is tested as for an unprinted one.
bool TClientCards::discountAllowed(const DbRow &hd) const
{
    const int state = Rights::PrintState(hd.value(QStringLiteral("prev_print_cnt")).toDouble(),
                                         hd.value(QStringLiteral("print_cnt")).toDouble());
    return Rights::StageAllows(CurrentSession().CurrentPermissions, Rights::Discount, state);
}

// Card texts reach the debug log masked, as the shell's own lines do.
void TClientCards::debugLog(const QString &text) const
{
    // The text is written as it comes, so a caller has to mask a card itself, as CardHandle does
    // with MaskSecret.
    if (Settings::SetLog == QLatin1String("debug"))
        WriteDebug(text);
}

// An empty str removes the client from the check; otherwise card is looked up, or str itself when
// card is empty. Payments and the discount right are tested before either path, so a refusal
// leaves the check unchanged. Database errors from here and from returnTicket end in the handler
// at the bottom.
TClientCards::Outcome TClientCards::CardHandle(QObject *sender, TeFibDataSet &hdChecks, const QString &str,
                                               QString card)
{
    try {
        int docId = currentId(hdChecks);
        std::optional<DbRow> hd = header(docId);
        if (hd && hd->value(QStringLiteral("sum_payment")).toDouble() > 0) {
            cardMessage(1154);
            return Outcome::Refused;
        }
        if (!discountAllowed(hd.value_or(DbRow()))) {
            cardMessage(1022);
            return Outcome::Refused;
        }
        const bool credit = hd && hd->value(QStringLiteral("sum_credit")).toDouble() > 0;
        if (str.isEmpty()) {
            if (!hd) {
                emit m_ops.refreshCheck(sender);
                return Outcome::Nothing;
            }
            if (credit) {
                cardMessage(1055, QString(), QMessageBox::Ok);
                return Outcome::Refused;
            }
            TUnitOfWork unit;
            m_ops.PostHeader(QStringLiteral("client_id=null, auto_discount=0"), {{"id", docId}});
            unit.Exec(QStringLiteral("execute procedure set_discount(:id, 0, :tp)"),
                      {{"id", docId}, {"tp", hd->value(QStringLiteral("type_price_id"))}});
            // The commit precedes the refreshes so that they show the stored state. A database
            // error before it goes to the handler, and Removed is not reported.
            unit.Commit();
            m_ops.RefreshSchInfo();
            emit m_ops.refreshCheck(sender);
            return Outcome::Removed;
        }
        if (credit) {
            cardMessage(1055, QString(), QMessageBox::Ok);
            return Outcome::Refused;
        }
        if (card.isEmpty())
            card = str;
        const auto client = FindClient(card);
        if (client) {
            const int clientId = client->value(QStringLiteral("id")).toInt();
            const double d = discountOf(*client);
            const QString notes = client->value(QStringLiteral("notes")).toString();
            if (Settings::ShowClientInfo == QLatin1String("Yes") && !notes.isEmpty())
                cardMessage(0, notes, QMessageBox::Ok);
            debugLog(QStringLiteral("код клиента ") + QString::number(clientId));
            // In this mode reading a card may also open a check. A failing photo is only reported
            // and the binding goes on, but a check that already has a client keeps it.
            if (Settings::ShowClientInfo == QLatin1String("ShowPhoto")) {
                if (hooks.showPhoto) {
                    try {
                        hooks.showPhoto(clientId);
                    } catch (const EAppError &e) {
                        ShowAppError(e);
                    }
                }
                if (!hd) {
                    m_ops.NewCheck(false);
                    docId = m_ops.currentCheckId();
                    // The header must be read again for the new id, since its price type is passed
                    // to set_discount below. If no check came out of NewCheck, hd stays empty and
                    // the next test ends the call.
                    hd = header(docId);
                } else if (!hd->value(QStringLiteral("client_id")).isNull()) {
                    return Outcome::Nothing;
                }
            }
            if (!hd) {
                emit m_ops.refreshCheck(sender);
                return Outcome::Nothing;
            }
            TUnitOfWork unit;
            m_ops.PostHeader(QStringLiteral("client_id=:c, auto_discount=1, card_key=:card"),
                             {{"c", clientId}, {"card", card}, {"id", docId}});
            // This runs for a discount of 0 too, for example when the client's discount has passed
            // its stop date.
            unit.Exec(QStringLiteral("execute procedure set_discount(:id, :d, :tp)"),
                      {{"id", docId}, {"d", d}, {"tp", hd->value(QStringLiteral("type_price_id"))}});
            if (client->value(QStringLiteral("discount_type")).toInt() == 2)
                unit.Exec(QStringLiteral("execute procedure add_bonus_sum(:id)"), {{"id", docId}});
            unit.Commit();
            if (hooks.refreshClosingWindow)
                hooks.refreshClosingWindow();
            m_ops.RefreshSchInfo();
            emit m_ops.refreshCheck(sender);
            return Outcome::Bound;
        }
        debugLog(QStringLiteral("клиент по карте ") + MaskSecret(card) + QStringLiteral(" не найден"));
        // Reached only when no client holds this card, so a client card that happens to begin with
        // "BR" is still treated as a client.
        if (card.startsWith(QLatin1String("BR")) && Settings::NewCheckMode == QLatin1String("Ticket"))
            return returnTicket(sender, hdChecks, card);
        // The question is asked only while the closing window is visible. A "no" or a failed fetch
        // falls through to the message that the card was not found.
        if (Settings::ShowClientInfo == QLatin1String("CheckReservation") && hooks.closingWindowVisible &&
            hooks.closingWindowVisible() && AskYesNo(GetMessageText(1166)) && hooks.fetchReservation &&
            hooks.fetchReservation(card))
            return Outcome::RoomCharge;
        cardMessage(1058, GetMessageText(1058).replace(QLatin1String("%s"), card));
        return Outcome::NotFound;
    } catch (const EFIBError &e) {
        ShowDbError(e);
        emit m_ops.refreshCheck(sender);
        return Outcome::Refused;
    }
}

// "BR" and a check id: today's open ticket check is returned, closed by this wallet and employee and its
// bill printed. The check stays closed only when its bill completes.
TClientCards::Outcome TClientCards::returnTicket(QObject *sender, TeFibDataSet &hdChecks, const QString &card)
{
    (void)hdChecks;
    TSession &s = CurrentSession();
    const QString rest = card.mid(2);
    // Nine digits at most keep the number within an int: 999999999 fits, while ten digits might
    // not. "BR125" gives 125; "BR" alone or "BR12a" runs no query and is refused with 1056.
    bool digits = !rest.isEmpty() && rest.size() <= 9;
    for (const QChar c : rest)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Only a check opened since midnight and not yet closed is found, so a ticket already returned
    // is refused the second time. The columns read here are also the values put back if the bill
    // is not printed.
    const auto hd =
        digits
            ? Db::SelectOne(QStringLiteral("select id, summa, closed, wallet_id, employee_id "
                                           "from jrn_hd_checks where id=:id and open_time>=:today "
                                           "and coalesce(closed,0)=0"),
                            {{"id", rest.toInt()}, {"today", QDateTime(Clock().now().date(), QTime(0, 0))}})
            : std::nullopt;
    if (!hd) {
        cardMessage(1056);
        return Outcome::Refused;
    }
    // The bill needs the right to close a check: nothing changes without it.
    if (!Rights::Has(s.CurrentPermissions, Rights::CloseCheck)) {
        cardMessage(1022);
        return Outcome::Refused;
    }
    const int id = hd->value(QStringLiteral("id")).toInt();
    // The sign is turned for display: a stored sum of -150 is shown as 150.00.
    cardMessage(1057,
                GetMessageText(1057) + QLatin1Char(' ') +
                    QString::number(-hd->value(QStringLiteral("summa")).toDouble(), 'f', 2),
                QMessageBox::Ok);
    {
        // Closing is committed on its own before printing starts. A bill that does not print is
        // therefore undone by a second unit below and not by leaving this one uncommitted.
        TUnitOfWork unit;
        unit.Exec(
            QStringLiteral("update jrn_hd_checks set closed=1, wallet_id=:w, employee_id=:e where id=:id"),
            {{"w", s.WalletID > 0 ? QVariant(s.WalletID) : QVariant()},
             {"e", s.CurrentEmployeeID},
             {"id", id}});
        unit.Commit();
    }
    bool billed = false;
    {
        // The list shared through m_ops is narrowed to one check below, so DefaultState has to run
        // however this block is left. On the normal path the destructor runs after the undo, and
        // before the signals that follow the block.
        struct Restore {
            TCheckOperations &ops;
            ~Restore() { ops.DefaultState(); }
        } restore{m_ops};
        TeFibDataSet &list = m_ops.qrJrnHdChecks;
        list.Close();
        list.setMainWhereClause(QStringLiteral("hd.id=") + QString::number(id));
        list.Open();
        list.First();
        // The lines are reloaded only after the list stands on the ticket's check, so that
        // printing works with that check and its rows.
        m_ops.ReloadLines();
        try {
            // In "Ticket" mode the ticket button prints the final bill.
            billed = m_ops.PrintClientSch(true, 3);
        } catch (...) {
            // Any exception counts as a bill that was not printed, so control still reaches the
            // undo below.
            billed = false;
        }
        // Puts back the closed mark, wallet and employee exactly as they were read, nulls
        // included, so the ticket can be presented again.
        if (!billed) {
            TUnitOfWork unit;
            unit.Exec(QStringLiteral(
                          "update jrn_hd_checks set closed=:c, wallet_id=:w, employee_id=:e where id=:id"),
                      {{"c", hd->value(QStringLiteral("closed"))},
                       {"w", hd->value(QStringLiteral("wallet_id"))},
                       {"e", hd->value(QStringLiteral("employee_id"))},
                       {"id", id}});
            unit.Commit();
        }
    }
    emit m_ops.defaultStateRequested();
    emit m_ops.refreshCheck(sender);
    return billed ? Outcome::ReturnTicket : Outcome::Refused;
}

// Works in three steps: find or make the key's holder, make sure there is a suitable check, then
// write holder, key and discount to it. The first step is committed separately, before a check is
// opened. openCheck, set in the first step, decides whether the current check is kept, whether its
// rest goes to credit and whether a service row is added.
TClientCards::Outcome TClientCards::ProximityHandle(const QString &str)
{
    if (str.isEmpty())
        return Outcome::Nothing;
    if (FindClient(str))
        return CardHandle(&m_ops, m_ops.qrJrnHdChecks, str, str);
    TSession &s = CurrentSession();
    // str is a reference, so a copy is taken before card_key is cleared, in case the caller passed
    // that very member.
    const QString key = str;
    m_ops.card_key.clear();
    const QString mode = Settings::NewCheckMode;
    QVariant holder;
    double d = 0;
    bool openCheck = false;
    try {
        // In "Ticket" and "Rent" modes no holder is sought: holder stays null and d stays 0, so
        // the later steps bind no client and set no discount.
        if (mode != QLatin1String("Ticket") && !mode.startsWith(QLatin1String("Rent"))) {
            TUnitOfWork unit;
            // A guest with an unclosed check in this work day comes first, as the key is then
            // still in use. Only after that is a regular client with this key looked for.
            auto h = unit.SelectOne(
                kPartner +
                    QStringLiteral("p where p.attr_guest=1 and p.temp_key=:key and exists("
                                   "select * from jrn_hd_checks hd where hd.client_id=p.id "
                                   "and hd.work_day_id=:wd and coalesce(hd.closed,0)=0) order by p.id"),
                {{"key", key}, {"wd", s.WorkDayID}});
            if (h) {
                openCheck = true;
            } else {
                h = unit.SelectOne(kPartner +
                                       QStringLiteral("where attr_client=1 and temp_key=:key order by id"),
                                   {{"key", key}});
                // Nobody entitled holds the key any more, so it is taken off every record before
                // it is given out again; otherwise an old guest would share it with the new one.
                if (!h)
                    unit.Exec(QStringLiteral("update dict_partners set temp_key=null where temp_key=:key"),
                              {{"key", key}});
            }
            if (h) {
                holder = h->value(QStringLiteral("id"));
                d = discountOf(*h);
            } else {
                if (mode == QLatin1String("Hotel")) {
                    // The commit keeps the release of the key made above, although this mode gives
                    // the key to no one.
                    unit.Commit();
                    cardMessage(1058, GetMessageText(1058).replace(QLatin1String("%s"), key));
                    return Outcome::NotFound;
                }
                // A free guest record: no key and nothing owed.
                const auto guests =
                    unit.Select(QStringLiteral("select p.id, (select c.credit from get_client_credit(:today, "
                                               "p.id, :cur) c) as credit "
                                               "from dict_partners p where p.attr_guest=1 and "
                                               "coalesce(p.temp_key,'')='' order by p.id"),
                                {{"today", Clock().now().date()}, {"cur", s.CurrencyID}});
                // Takes the first guest by id whose balance rounds to zero: 0.004 counts as
                // nothing owed, 0.01 does not. A guest with a balance is skipped so that it does
                // not pass to the next holder of a key.
                for (const DbRow &g : guests)
                    if (NumRound(g.value(QStringLiteral("credit")).toDouble(), 2) == 0) {
                        holder = g.value(QStringLiteral("id"));
                        break;
                    }
                // Every free record still has a balance, or there is none, so a new guest is made.
                // Its key is written by the update below, as for a reused record.
                if (holder.isNull()) {
                    holder = unit.NextId(QStringLiteral("GEN_ID_DICT_PARTNERS"));
                    unit.Exec(QStringLiteral("insert into dict_partners (id, card_key, name, attr_guest) "
                                             "values (:id, '-', '-', 1)"),
                              {{"id", holder}});
                }
                unit.Exec(QStringLiteral("update dict_partners set temp_key=:key, card_key='-' where id=:id"),
                          {{"key", key}, {"id", holder}});
            }
            unit.Commit();
        }
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return Outcome::Refused;
    }

    int docId = m_ops.currentCheckId();
    auto hd = header(docId);
    // A new check is opened when there is none, in "Ticket" mode, or when the current one already
    // has a client and the key's holder has no open check. When the holder has one, the current
    // check is kept even if it has a client, because its rest may go to that guest's account.
    if ((!openCheck && hd && !hd->value(QStringLiteral("client_id")).isNull()) ||
        mode == QLatin1String("Ticket") || !hd) {
        NewCheckModeCleared cleared;
        // The key is visible in m_ops only while NewCheck runs; clearing it afterwards keeps it
        // from reaching a later check. The tests below use the local copy of the mode, which the
        // clearing does not touch.
        m_ops.card_key = key;
        m_ops.NewCheck(false);
        m_ops.card_key.clear();
        docId = m_ops.currentCheckId();
        hd = header(docId);
    }
    // In "Rent" modes the work ends here: a check may have been opened, but nothing is bound to it
    // by this method.
    if (!hd || mode.startsWith(QLatin1String("Rent")))
        return Outcome::Nothing;

    try {
        // The question comes up only when the check carries a different card. An unmarked check or
        // the same key goes on without asking.
        const QString bound = hd->value(QStringLiteral("card_key")).toString();
        if (!bound.isEmpty() && bound != key && !AskYesNo(GetMessageText(1059)))
            return Outcome::Nothing;
        // The discount right matters only when a client is to be bound; without a holder just the
        // key is written.
        if (!holder.isNull() && !discountAllowed(*hd)) {
            cardMessage(1022);
            return Outcome::Refused;
        }
        TUnitOfWork unit;
        if (!holder.isNull())
            m_ops.PostHeader(QStringLiteral("client_id=:c"), {{"c", holder}, {"id", docId}});
        m_ops.PostHeader(QStringLiteral("temp_key=:key"), {{"key", key}, {"id", docId}});
        if (openCheck && s.deposit_serv >= 1) {
            // The check goes to the guest's account: only what is still unpaid, in the workstation's
            // currency at its rate to the national one.
            const double rest = NumRound(hd->value(QStringLiteral("summa")).toDouble() -
                                             hd->value(QStringLiteral("sum_payment")).toDouble(),
                                         2);
            if (rest > 0) {
                // The rate stays 1 when both currencies are the same or no positive rate is found,
                // which also keeps the division below from dividing by zero.
                double rate = 1;
                if (s.NCurrencyID > 0 && s.CurrencyID != s.NCurrencyID) {
                    const auto r = unit.SelectOne(
                        QStringLiteral("select rate from get_exchange_rate(:d, :cur, :nat)"),
                        {{"d", Clock().now().date()}, {"cur", s.CurrencyID}, {"nat", s.NCurrencyID}});
                    if (r && r->value(QStringLiteral("rate")).toDouble() > 0)
                        rate = r->value(QStringLiteral("rate")).toDouble();
                }
                // Payment type 4 is what header() adds up as sum_credit. With a sum of 100, 40
                // already paid and a rate of 2.5, the rest of 60 is stored as 24.00, and 24 times
                // 2.5 gives 60 again in sum_payment. CardHandle then refuses to change the client,
                // since the check has payments.
                unit.Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa, "
                                         "exchange_rate, currency_id) values (:doc, 4, :summa, :rate, :cur)"),
                          {{"doc", docId},
                           {"summa", NumRound(rest / rate, 2)},
                           {"rate", rate},
                           {"cur", s.CurrencyID}});
            }
        }
        // Unlike in CardHandle, a zero discount is not sent, so the check keeps the discount it
        // had.
        if (d != 0)
            unit.Exec(QStringLiteral("execute procedure set_discount(:id, :d, :tp)"),
                      {{"id", docId}, {"d", d}, {"tp", hd->value(QStringLiteral("type_price_id"))}});
        unit.Commit();
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
    m_ops.RefreshSchInfo();
    m_ops.ReloadLines();
    // A key whose holder has no open check gets one service row, and the deposit service goes
    // before the ticket one: 15 and 20 insert item 15, 0 and 20 insert item 20. A guest with an
    // open check is left out, so reading the key again does not add the service twice.
    if (!openCheck && mode != QLatin1String("Hotel") && (s.deposit_serv >= 1 || s.ticket_serv >= 1)) {
        TCheckOperations::AddItem item;
        item.assortId = s.deposit_serv >= 1 ? s.deposit_serv : s.ticket_serv;
        item.cnt = 1;
        item.insTag = true;
        try {
            m_ops.InsertRow(item);
        } catch (const EFIBError &e) {
            ShowDbError(e);
        }
    }
    // Comes after the service row so that the closing window and the check panel already count it.
    if (hooks.refreshClosingWindow)
        hooks.refreshClosingWindow();
    emit m_ops.refreshCheck(&m_ops);
    return Outcome::Bound;
}
