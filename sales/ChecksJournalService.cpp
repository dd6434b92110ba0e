/*
 * Keeps the day's list of checks with the lines of the current one, filters it, and writes
 * corrections to the current check. The list and lines are the datasets of ops: a filter method
 * switches conditions, and journalReopen rebuilds the query, binds the session's values and
 * reloads the lines. A correction reads the header afresh from the database where it must judge
 * rights or payments, then writes in one unit of work and ends in Refresh, which brings the user
 * back to the same check and row. SetBaseCondition leaves the list closed, so a filter call must
 * follow it. DepositSettlement joins these parts: it filters, finds or makes the settlement check,
 * marks the listed checks and prints their bill.
 */
#include "sales/ChecksJournalService.h"

#include "core/CheckSeams.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/NumberHelpers.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "sales/SplitCheckService.h"

namespace
{

// Shared by the list and currentHeader, so both see the same computed columns; each caller appends
// its own where clause, which is why the text ends in a space. The left joins keep a check that
// has no table, employee or client. Payments are summed in the base currency: 10 at rate 40 plus
// 100 at rate 1 gives a sum_payment of 500. Without payments the sums are 0, not null.
const char *const kJournalHeaderColumns =
    "select hd.*, t.name as table_name, e.name as employee_name, c.name as client_name, "
    "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
    "where p.doc_id=hd.id and p.payment_type=4) as sum_credit, "
    "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p where p.doc_id=hd.id) "
    "as sum_payment "
    "from jrn_hd_checks hd left join dict_tables t on t.id=hd.table_id "
    "left join dict_partners e on e.id=hd.employee_id left join dict_partners c on c.id=hd.client_id ";

// The filters that exclude one another: setting one by a positive key switches off the others.
// "fiscal_only" and "open_only" are left out on purpose, so they stay in force whichever of these
// is chosen.
const char *const kJournalFilters[] = {"on_employee_id", "on_client_id", "on_temp_key", "on_table_id"};

// Copies the dataset's current row under lower-case names, so lookups don't depend on the case the
// database reports. A closed or empty dataset, or one with no current row, gives an empty row,
// which callers test with isEmpty().
DbRow journalRowOf(const TeFibDataSet &ds)
{
    DbRow row;
    if (!ds.Active() || ds.IsEmpty() || ds.currentRow() < 0)
        return row;
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        row.insert(cols[i].name.toLower(), ds.valueAt(ds.currentRow(), i));
    return row;
}

// A null or absent column counts as 0, so tests such as "sum_payment <= 0" hold for a check that
// has none.
double journalNum(const DbRow &r, const char *name)
{
    return r.value(QLatin1String(name)).toDouble();
}

// EAppError carries its text in Unicode; the what() of other exceptions is bytes in the local
// encoding and has to be converted.
QString journalErrorText(const std::exception &e)
{
    const auto *app = dynamic_cast<const EAppError *>(&e);
    return app ? app->message() : QString::fromLocal8Bit(e.what());
}

} // namespace

TChecksJournal::TChecksJournal(QObject *parent) : QObject(parent)
{
    ops.headerFollowsSession = false;
    TeFibDataSet &hd = ops.qrJrnHdChecks;
    hd.setSelectSQL(QLatin1String(kJournalHeaderColumns) +
                    QStringLiteral("where hd.work_day_id=:work_day order by hd.open_time, hd.id"));
    // The parameter names in these conditions are a contract with FilterBy and KeyFilter, which
    // bind :employee, :client, :temp_key and :table by name. Rename both sides together.
    hd.Conditions.Add(QStringLiteral("on_employee_id"), QStringLiteral("hd.employee_id=:employee"));
    hd.Conditions.Add(QStringLiteral("on_client_id"), QStringLiteral("hd.client_id=:client"));
    hd.Conditions.Add(QStringLiteral("on_temp_key"), QStringLiteral("hd.temp_key=:temp_key"));
    hd.Conditions.Add(QStringLiteral("on_table_id"), QStringLiteral("hd.table_id=:table"));
    // Passes checks flagged fiscal and those whose bill has not been printed. With fiscal=0 a
    // check is listed while print_cnt is 0 or null and disappears once print_cnt is 1.
    hd.Conditions.Add(QStringLiteral("fiscal_only"),
                      QStringLiteral("((hd.fiscal=1)or(coalesce(hd.print_cnt,0)=0))"));
    hd.Conditions.Add(QStringLiteral("open_only"), QStringLiteral("coalesce(hd.closed,0)=0"));
    // Passes the operations' own refreshes on, so a listener needs only checkChanged. With this as
    // the context object, the connection ends with the journal.
    connect(&ops, &TCheckOperations::refreshCheck, this, [this](QObject *) { emit checkChanged(); });
}

// ---- the list ----

void TChecksJournal::SetBaseCondition()
{
    // The checks of the work day, and those left open (no bill) in earlier, closed days of this till: a check
    // is never lost from sight by closing its day.
    QString where = QStringLiteral(
        "((hd.work_day_id=:work_day)or((coalesce(hd.closed,0)=0)and(coalesce(hd.print_cnt,0)=0)"
        "and(coalesce(hd.doc_type,0)=0)"
        "and exists(select 1 from jrn_work_days d where d.id=hd.work_day_id and d.wallet_id=:wallet "
        "and d.date_stop is not null)))");
    // The :cash_filter parameter exists only when the setting is filled, so journalReopen has to
    // look for it before binding. CheckEntry then limits both the day's checks and the older open
    // ones, as the clause is added after the whole bracketed "or".
    if (!Settings::CashFilter.trimmed().isEmpty())
        where += QStringLiteral("and(CheckEntry(hd.ws_id, :cash_filter)>0)");
    // The query is changed while closed and is not reopened here: the filters that follow decide
    // what is read.
    ops.qrJrnHdChecks.Close();
    ops.qrJrnHdChecks.setMainWhereClause(where);
}

namespace
{
// Every filter change ends here. The conditions are applied before binding, because that decides
// which parameters the query has. Only the session's values are bound; the value of a chosen
// filter must already have been set by FilterBy or KeyFilter, and it has to survive the second
// ApplyConditions.
void journalReopen(TCheckOperations &ops)
{
    TeFibDataSet &hd = ops.qrJrnHdChecks;
    hd.Close();
    hd.ApplyConditions();
    hd.ParamByName(QStringLiteral("work_day"))->setValue(CurrentSession().WorkDayID);
    if (TFibParam *p = hd.ParamByName(QStringLiteral("wallet")))
        p->setValue(CurrentSession().WalletID);
    if (TFibParam *p = hd.ParamByName(QStringLiteral("cash_filter")))
        p->setValue(Settings::CashFilter.trimmed());
    hd.Open();
    // The lines belong to the current check, so they are reloaded only once the list stands on its
    // first row.
    hd.First();
    ops.ReloadLines();
}
} // namespace

void TChecksJournal::FilterSwitch(bool openOnly)
{
    TeFibDataSet &hd = ops.qrJrnHdChecks;
    hd.Close();
    // Raised for as long as the list is closed and reopened, and lowered before checkChanged, so
    // listeners to that signal find it false.
    processed = true;
    // This right narrows the list rather than widening it: a user who has it sees only what
    // "fiscal_only" passes. It is read again at each switch, so a change of the session's rights
    // takes effect here and not in FilterBy or KeyFilter.
    hd.Conditions.ByName(QStringLiteral("fiscal_only")).Enabled =
        Rights::Has(CurrentSession().CurrentPermissions, Rights::FiscalFilter);
    m_openOnly = openOnly;
    hd.Conditions.ByName(QStringLiteral("open_only")).Enabled = openOnly;
    journalReopen(ops);
    processed = false;
    emit checkChanged();
}

void TChecksJournal::FilterBy(Filter filter, int key)
{
    // Both arrays are indexed by the Filter value, so their order must match the enumerators. A
    // new filter needs an entry in each, and one in kJournalFilters.
    static const char *const names[] = {"on_employee_id", "on_client_id", "on_table_id"};
    static const char *const params[] = {"employee", "client", "table"};
    const QString name = QLatin1String(names[int(filter)]);
    TeFibDataSet &hd = ops.qrJrnHdChecks;
    hd.Close();
    // A positive key replaces the other filters; 0 or less only switches this one off and leaves
    // the rest as they were. With the employee filter on, clearing the table filter keeps the
    // employee's checks listed.
    if (key > 0) {
        for (const char *other : kJournalFilters)
            hd.Conditions.ByName(QLatin1String(other)).Enabled = false;
        hd.Conditions.ByName(name).Enabled = true;
        // The parameter belongs to the condition's text, so the condition has to be in the query
        // before its value can be set.
        hd.ApplyConditions();
        hd.ParamByName(QLatin1String(params[int(filter)]))->setValue(key);
    } else {
        hd.Conditions.ByName(name).Enabled = false;
    }
    // For a client the list is read a second time by FilterSwitch(false), which also emits
    // checkChanged; that is why the signal is sent here only for the other filters.
    journalReopen(ops);
    // A client's checks are listed closed ones too.
    if (filter == Filter::Client)
        FilterSwitch(false);
    else
        emit checkChanged();
}

void TChecksJournal::KeyFilter(const QString &key)
{
    TeFibDataSet &hd = ops.qrJrnHdChecks;
    hd.Close();
    // All four go off first, so an empty key, or one that no partner holds, leaves the list
    // without any of them.
    for (const char *f : kJournalFilters)
        hd.Conditions.ByName(QLatin1String(f)).Enabled = false;
    const QString text = key.trimmed();
    if (!text.isEmpty()) {
        // In "Ticket" mode the key is stored on the check itself. In other modes it is the
        // partner's, so it is looked up first and the list is filtered by that partner's id.
        if (Settings::NewCheckMode == QLatin1String("Ticket")) {
            hd.Conditions.ByName(QStringLiteral("on_temp_key")).Enabled = true;
            hd.ApplyConditions();
            hd.ParamByName(QStringLiteral("temp_key"))->setValue(text);
        } else if (const auto client =
                       Db::SelectOne(QStringLiteral("select first 1 id from dict_partners where temp_key=:k"),
                                     {{"k", text}})) {
            hd.Conditions.ByName(QStringLiteral("on_client_id")).Enabled = true;
            hd.ApplyConditions();
            hd.ParamByName(QStringLiteral("client"))->setValue(client->value(QStringLiteral("id")));
        }
    }
    journalReopen(ops);
    emit checkChanged();
}

// The line as the list last read it, which may be behind the database. SetReject therefore reads
// the stored reject flag again before acting.
DbRow TChecksJournal::currentRow() const
{
    return journalRowOf(ops.qrJrnRcChecks);
}

// Reads the check from the database and not from the list, so that rights, payments and print
// counts are judged by what is stored now. An empty result means there is no current check or it
// no longer exists.
DbRow TChecksJournal::currentHeader()
{
    const int id = currentCheckId();
    if (id <= 0)
        return {};
    const auto row =
        Db::SelectOne(QLatin1String(kJournalHeaderColumns) + QStringLiteral("where hd.id=:id"), {{"id", id}});
    return row ? *row : DbRow();
}

// What is still to be paid, never negative: a total of 500 with 200 paid leaves 300, and with 550
// paid leaves 0.
double TChecksJournal::PaymentRest()
{
    const DbRow hd = currentHeader();
    return std::max(0.0, journalNum(hd, "summa") - journalNum(hd, "sum_payment"));
}

void TChecksJournal::Refresh()
{
    TeFibDataSet &rc = ops.qrJrnRcChecks;
    // Both ids are taken before the reload, as it can move the current position.
    const int keepRow = currentRow().value(QStringLiteral("id")).toInt();
    const int id = currentCheckId();
    if (ops.qrJrnHdChecks.Active())
        ops.qrJrnHdChecks.FullRefresh();
    if (id > 0)
        ops.LocateCheck(id);
    // The check is located first, then its lines are loaded, and only then can the former row be
    // found among them.
    ops.ReloadLines();
    if (keepRow > 0)
        rc.Locate(QStringLiteral("ID"), keepRow);
    emit checkChanged();
}

// The first match wins, so a returned check that was also printed earlier is red, not green. An
// invalid QColor means no colour of its own.
QColor TChecksJournal::HeaderColor(const DbRow &hd)
{
    if (hd.value(QStringLiteral("returned")).toInt() == 1)
        return QColor(255, 0, 0);
    if (journalNum(hd, "prev_print_cnt") > 0)
        return QColor(0, 128, 0);
    if (hd.value(QStringLiteral("doc_type")).toInt() == 1)
        return QColor(128, 0, 0);
    return QColor();
}

QColor TChecksJournal::RowColor(const DbRow &row, bool &struckOut)
{
    // Set on each call, so a caller that reuses the variable from row to row does not carry a
    // strike-out over.
    struckOut = false;
    if (row.value(QStringLiteral("reject")).toInt() == 1) {
        struckOut = true;
        return QColor(128, 128, 128);
    }
    // A timed row that has started and not stopped is red; a row with neither time is not timed
    // and falls through. Reject is tested earlier, so a rejected row is grey even while its time
    // runs.
    if (!row.value(QStringLiteral("time_start")).isNull() && row.value(QStringLiteral("time_stop")).isNull())
        return QColor(255, 0, 0);
    if (row.value(QStringLiteral("to_print")).toInt() == 1)
        return QColor(0, 0, 255);
    return QColor();
}

// ---- rights and writes ----

bool TChecksJournal::Staged(const DbRow &hd, Rights::Stages s)
{
    // The answer depends on the check's print state as well as on the user's rights, so the same
    // user can be allowed a correction before the bill is printed and denied it afterwards. Pass a
    // fresh header from currentHeader.
    return Rights::StageAllows(
        CurrentSession().CurrentPermissions, s,
        Rights::PrintState(journalNum(hd, "prev_print_cnt"), journalNum(hd, "print_cnt")));
}

// Returns the condition unchanged and shows the message only when it is false, so callers can test
// and explain in one statement.
bool TChecksJournal::refuseUnless(bool allowed, int msg)
{
    if (!allowed)
        MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
    return allowed;
}

// Writes the current header and reprices the check in one unit of work; errors go up.
void TChecksJournal::execHeader(const QString &set, const DbParams &params)
{
    // Only the header is written here; repricing is recalc's step, which callers run next in the
    // same unit when the change affects prices. The set text goes into the statement as it is, so
    // it must be fixed text with its values in params. The name "id" is taken by the check and
    // can't be used for a value.
    DbParams p = params;
    p.insert(QStringLiteral("id"), currentCheckId());
    Db::Exec(QStringLiteral("update jrn_hd_checks set ") + set + QStringLiteral(" where id=:id"), p);
}

// Must run inside the caller's unit of work, so that the header and the new prices stand or fall
// together. The discount is a QVariant because SetClient passes a null one when the client is
// removed.
void TChecksJournal::recalc(const QVariant &discount)
{
    ops.RecalcInUnit(currentCheckId(), discount);
}

namespace
{
// Runs a correction of the current check in one unit of work; a database error is shown and nothing stays.
// Every correction sets values (header fields, the repricing, the service row, cost prices): after a lost
// commit reply it runs again once the connection is back, which writes it once.
template <class F> TChecksJournal::Result journalGuarded(TChecksJournal &j, F &&work)
{
    TMessagesAfterCommit later;
    try {
        RunUnitOfWork([&](TUnitOfWork &) { work(); }, RerunWhenLost());
    } catch (const EAppError &e) {
        // Held messages are released once the unit has ended and before the error is shown. Only
        // EAppError is turned into Refused, so that result covers a failed write as well as a
        // denied right; other exceptions reach the caller.
        later.release();
        ShowAppError(e);
        // After a failure too, so the screen returns to the stored values instead of keeping what
        // the user entered.
        j.Refresh();
        return TChecksJournal::Result::Refused;
    }
    later.release();
    j.Refresh();
    return TChecksJournal::Result::Done;
}
} // namespace

// ---- the reject of a row ----

TChecksJournal::Result TChecksJournal::RejectReasonEdited(int reasonId)
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return Result::Nothing;
    if (!refuseUnless(Staged(hd, Rights::Reject)))
        return Result::Refused;
    const DbRow row = currentRow();
    if (row.isEmpty())
        return Result::Nothing;
    // Only a change of state acts. Reason 5 on a normal row rejects it with that reason, an empty
    // reason on a rejected row restores it, and another reason on a row already rejected does
    // nothing.
    const bool rejected = row.value(QStringLiteral("reject")).toInt() == 1;
    if (!rejected && reasonId > 0)
        return SetReject(true, reasonId);
    if (rejected && reasonId <= 0)
        return SetReject(false);
    return Result::Nothing;
}

TChecksJournal::Result TChecksJournal::SetReject(bool reject, int reasonId)
{
    const DbRow row = currentRow();
    const DbRow hd = currentHeader();
    if (row.isEmpty() || hd.isEmpty())
        return Result::Nothing;
    if (!refuseUnless(Staged(hd, Rights::Reject)))
        return Result::Refused;
    if (reject && reasonId <= 0) {
        // A missing picker and a cancelled one both give 0, which ends the call without a change
        // or a message.
        reasonId = chooseRejectReason ? chooseRejectReason() : 0;
        if (reasonId <= 0)
            return Result::Nothing;
    }
    const int rowId = row.value(QStringLiteral("id")).toInt();
    // The row as stored now: a list shown for a while may be behind another workstation, and a row rejected
    // there must not get a second return receipt here.
    const auto stored =
        Db::SelectOne(QStringLiteral("select coalesce(reject,0) as reject from jrn_rc_checks where id=:id"),
                      {{"id", rowId}});
    // Also taken when the row has been deleted meanwhile. Asking to reject a row already stored
    // with reject=1 only refreshes the list.
    if (!stored || stored->value(QStringLiteral("reject")).toInt() == (reject ? 1 : 0)) {
        Refresh();
        return Result::Nothing;
    }
    // On a check printed on the register the row's receipt goes first; the row changes only when it printed.
    const bool fiscalRow = !row.value(QStringLiteral("tax_group")).toString().trimmed().isEmpty() &&
                           Settings::PrintMode != QLatin1String("Standard") &&
                           hd.value(QStringLiteral("cash_print_cnt")).toInt() > 0;
    // The register takes part only when all three hold: the row has a tax group, the print mode
    // isn't "Standard", and the check has already been printed there. Otherwise only the database
    // row changes.
    if (fiscalRow) {
        bool ok = false;
        try {
            // The third argument is false for a reject and true for a restored row. Any outcome
            // but Failed lets the change go on.
            ok = FiscalReceipt().printRow(currentCheckId(), rowId, !reject, reject ? reasonId : 0) !=
                 FiscalOutcome::Failed;
        } catch (const std::exception &e) {
            // The return may not have printed: the row stays as it was.
            MessageBoxes().show(MsgKind::Information,
                                GetMessageText(1144) + QStringLiteral("; ") + journalErrorText(e), QString(),
                                QMessageBox::Ok, QMessageBox::Ok);
            ok = false;
        }
        if (!ok)
            return Result::Refused;
    }
    // The receipt is printed outside this unit, so a rerun after a lost connection repeats only
    // the database write and doesn't print again.
    return journalGuarded(*this, [&] {
        ops.PostLines(currentCheckId(), [&](TUnitOfWork &) {
            // Restoring a row also clears its reason to null, so a row that isn't rejected never
            // keeps one from this write.
            Db::Exec(QStringLiteral("update jrn_rc_checks set reject=:r, reject_type_id=:t where id=:id"),
                     {{"r", reject ? 1 : 0}, {"t", reject ? QVariant(reasonId) : QVariant()}, {"id", rowId}});
        });
    });
}

TChecksJournal::Result TChecksJournal::SetToPrint(bool toPrint)
{
    const DbRow row = currentRow();
    if (row.isEmpty())
        return Result::Nothing;
    // There is no outer unit here, so PostLines itself is given the rerun option; SetReject leaves
    // it out because journalGuarded carries it. Setting a fixed value keeps a second run harmless.
    try {
        ops.PostLines(currentCheckId(), [&](TUnitOfWork &) {
            Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=:v where id=:id"),
                     {{"v", toPrint ? 1 : 0}, {"id", row.value(QStringLiteral("id"))}});
        }, RerunWhenLost());
    } catch (const EFIBError &e) {
        ShowDbError(e);
        Refresh();
        return Result::Refused;
    }
    Refresh();
    return Result::Done;
}

TChecksJournal::Result TChecksJournal::SetRowNote(const QString &note)
{
    const DbRow row = currentRow();
    if (row.isEmpty())
        return Result::Nothing;
    // Follows the same path as SetToPrint: written through PostLines with its own rerun, and
    // refreshed after success and failure alike. This is the line's note; SetNote writes the one
    // on the check.
    try {
        ops.PostLines(currentCheckId(), [&](TUnitOfWork &) {
            Db::Exec(QStringLiteral("update jrn_rc_checks set notes=:v where id=:id"),
                     {{"v", note}, {"id", row.value(QStringLiteral("id"))}});
        }, RerunWhenLost());
    } catch (const EFIBError &e) {
        ShowDbError(e);
        Refresh();
        return Result::Refused;
    }
    Refresh();
    return Result::Done;
}

// ---- corrections ----

TChecksJournal::Result TChecksJournal::SetDiscount(const QString &text)
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return Result::Nothing;
    // Payments are tested before rights, so on a paid check the user is told about the payment
    // even when the right is missing too.
    if (!refuseUnless(journalNum(hd, "sum_payment") <= 0, 1154))
        return Result::Refused;
    if (!refuseUnless(Staged(hd, Rights::Discount) &&
                      Rights::Has(CurrentSession().CurrentPermissions, Rights::ManualDiscount)))
        return Result::Refused;
    // Evaluated once outside the unit, so the header and the repricing use the same number, also
    // on a rerun.
    const double d = EvalNumberText(text).toDouble();
    return journalGuarded(*this, [&] {
        execHeader(QStringLiteral("discount=:d"), {{"d", d}});
        recalc(d);
    });
}

// Either discount right is enough, since a client brings a discount along. Each refusal shows its
// own message, so callers need only return; false without a message means there is no current
// check.
bool TChecksJournal::ClientChangeAllowed()
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return false;
    if (!refuseUnless(journalNum(hd, "sum_payment") <= 0, 1154))
        return false;
    const quint64 r = CurrentSession().CurrentPermissions;
    return refuseUnless(Staged(hd, Rights::Discount) && (Rights::Has(r, Rights::ManualDiscount) ||
                                                         Rights::Has(r, Rights::ClientListDiscount)));
}

TChecksJournal::Result TChecksJournal::SetClient(int clientId)
{
    // Tested here as well because ClientChangeAllowed answers false both for no check and for a
    // refusal, while the caller must get Nothing for the first.
    if (currentHeader().isEmpty())
        return Result::Nothing;
    if (!ClientChangeAllowed())
        return Result::Refused;
    return journalGuarded(*this, [&] {
        if (clientId > 0) {
            const auto c = Db::SelectOne(QStringLiteral("select coalesce(discount,0) as d from dict_partners "
                                                        "where id=:id"),
                                         {{"id", clientId}});
            // The client's own discount replaces the one on the check: a client with 5 gives
            // discount=5 with auto_discount=0, and the lines are repriced by 5. A client without a
            // discount gives 0, which removes the earlier one.
            const double d = c ? c->value(QStringLiteral("d")).toDouble() : 0;
            execHeader(QStringLiteral("client_id=:c, discount=:d, auto_discount=0"),
                       {{"c", clientId}, {"d", d}});
            recalc(d);
        } else {
            // The header's discount isn't written here; the repricing gets a null discount instead
            // of a number.
            execHeader(QStringLiteral("client_id=null"), {});
            recalc(QVariant());
        }
    });
}

TChecksJournal::Result TChecksJournal::SetNoDiscount(bool on)
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return Result::Nothing;
    if (!refuseUnless(Staged(hd, Rights::Discount) &&
                      Rights::Has(CurrentSession().CurrentPermissions, Rights::ManualDiscount)))
        return Result::Refused;
    // Repricing a paid check would leave its payments off its total, as a discount would.
    if (!refuseUnless(journalNum(hd, "sum_payment") <= 0, 1154))
        return Result::Refused;
    return journalGuarded(*this, [&] {
        execHeader(QStringLiteral("no_discount=:v"), {{"v", on ? 1 : 0}});
        // The repricing gets 0 whether the flag is switched on or off, so this call doesn't pass
        // back a discount the check had before.
        recalc(0);
    });
}

TChecksJournal::Result TChecksJournal::SetPaid(bool on)
{
    if (currentCheckId() <= 0)
        return Result::Nothing;
    // Only the closed flag changes: no payment is recorded and nothing is repriced. With
    // "open_only" in force, a check closed here drops out of the list at the refresh.
    return journalGuarded(*this, [&] { execHeader(QStringLiteral("closed=:v"), {{"v", on ? 1 : 0}}); });
}

TChecksJournal::Result TChecksJournal::SetFiscal(bool on)
{
    if (currentCheckId() <= 0)
        return Result::Nothing;
    if (!refuseUnless(Rights::Has(CurrentSession().CurrentPermissions, Rights::FiscalFlag)))
        return Result::Refused;
    // The flag also feeds the "fiscal_only" condition: for a user with that filter, clearing it on
    // a check already billed removes the check from the list.
    return journalGuarded(*this, [&] { execHeader(QStringLiteral("fiscal=:v"), {{"v", on ? 1 : 0}}); });
}

TChecksJournal::Result TChecksJournal::SetPersons(const QString &text)
{
    if (currentCheckId() <= 0)
        return Result::Nothing;
    // The fraction is cut off, not rounded: 2.7 becomes 2 persons.
    const int persons = int(EvalNumberText(text).toDouble());
    return journalGuarded(*this, [&] { execHeader(QStringLiteral("persons=:v"), {{"v", persons}}); });
}

TChecksJournal::Result TChecksJournal::SetNote(const QString &note)
{
    if (currentCheckId() <= 0)
        return Result::Nothing;
    return journalGuarded(*this, [&] { execHeader(QStringLiteral("notes=:v"), {{"v", note}}); });
}

TChecksJournal::Result TChecksJournal::SetCostPrice()
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return Result::Nothing;
    if (!refuseUnless(Staged(hd, Rights::CostPrice)))
        return Result::Refused;
    // A check already at cost prices has three ways on: Yes sets the cost prices again, No leaves
    // everything as it is, and Cancel goes back to the normal prices. Closing the question by
    // Cancel is thus a change and not a way out.
    if (hd.value(QStringLiteral("is_cost_price")).toInt() == 1) {
        const auto answer =
            MessageBoxes().show(MsgKind::Question, GetMessageText(1132), QString(),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::No)
            return Result::Nothing;
        if (answer != QMessageBox::Yes) // Cancel: back to the normal prices
            return journalGuarded(*this, [&] {
                execHeader(QStringLiteral("is_cost_price=0"), {});
                // Repriced with the discount read before the change, so the check returns to
                // normal prices with the discount it has.
                recalc(hd.value(QStringLiteral("discount")));
            });
    }
    return journalGuarded(*this, [&] {
        Db::Exec(QStringLiteral("execute procedure set_cost_prices(:doc_id)"),
                 {{"doc_id", currentCheckId()}});
    });
}

TChecksJournal::Result TChecksJournal::AddServiceCharge()
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return Result::Nothing;
    if (!refuseUnless(Staged(hd, Rights::ServiceCharge)))
        return Result::Refused;
    // The service row is a line of the check: written with the check's repricing.
    return journalGuarded(*this, [&] {
        ops.PostLines(currentCheckId(), [&](TUnitOfWork &) {
            Db::Exec(QStringLiteral("execute procedure add_service_sum(:doc_id)"),
                     {{"doc_id", currentCheckId()}});
        });
    });
}

TChecksJournal::Result TChecksJournal::DropServiceCharge()
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return Result::Nothing;
    const quint64 r = CurrentSession().CurrentPermissions;
    // Any one stage of the right is enough, unlike in Staged. The print state is tested separately
    // below, so there the same limit holds for every user: nothing paid and no earlier printing.
    if (!refuseUnless(Rights::Has(r, Rights::ServiceCharge.stage1) ||
                      Rights::Has(r, Rights::ServiceCharge.stage2) ||
                      Rights::Has(r, Rights::ServiceCharge.stage3)))
        return Result::Refused;
    if (!refuseUnless(journalNum(hd, "sum_payment") <= 0 && journalNum(hd, "prev_print_cnt") < 1, 1155))
        return Result::Refused;
    return journalGuarded(*this, [&] {
        ops.PostLines(currentCheckId(), [&](TUnitOfWork &) {
            // Removes every line of the service item on this check, including repeated ones. If
            // the parameter has no row, the comparison is with null and nothing is deleted.
            Db::Exec(QStringLiteral(
                         "delete from jrn_rc_checks where (doc_id=:doc_id)and(assort_id=(select "
                         "cast(param_value as integer) from cfg_parameters where param_name='SERVICE ID'))"),
                     {{"doc_id", currentCheckId()}});
        });
    });
}

bool TChecksJournal::SplitAllowed()
{
    const DbRow hd = currentHeader();
    if (hd.isEmpty())
        return false;
    if (!refuseUnless(Staged(hd, Rights::SplitCheck)))
        return false;
    // Payments are tied to one check by doc_id, so the check has to be free of them before its
    // lines are divided.
    return refuseUnless(journalNum(hd, "sum_payment") <= 0, 1152);
}

// Returns the id of the settlement check, or 0 when there is none to bill; each 0 comes after a
// message to the user. The journal's filter is changed on the way and stays on the key or client.
int TChecksJournal::DepositSettlement(const QString &key, int clientKey)
{
    const TSession &s = CurrentSession();
    const auto refuse = [](const QString &why) {
        MessageBoxes().show(MsgKind::Information, why, QString(), QMessageBox::Ok, QMessageBox::Ok);
        return 0;
    };
    if (key.trimmed().isEmpty() && clientKey <= 0)
        return refuse(QStringLiteral("Расчет делается по клиенту или ключу: выберите клиента в фильтре "
                                     "«Клиент» или укажите ключ."));
    // A key takes precedence when both are given.
    if (!key.trimmed().isEmpty())
        KeyFilter(key);
    else
        FilterBy(Filter::Client, clientKey);
    // Closed checks have to be listed too. FilterBy does this itself for a client, but KeyFilter
    // leaves "open_only" as it was.
    FilterSwitch(false);
    TeFibDataSet &list = ops.qrJrnHdChecks;
    int newId = 0;
    if (!list.IsEmpty()) {
        // The client is taken from the first listed check, which is what turns a key into a
        // client.
        list.First();
        const QVariant client = journalRowOf(list).value(QStringLiteral("client_id"));
        // A key of a ticket names no client: there is no deposit to settle.
        if (client.isNull() || client.toInt() <= 0) {
            journalReopen(ops);
            emit checkChanged();
            return refuse(QStringLiteral("Счета этого ключа не привязаны к клиенту: рассчитывать депозит не "
                                         "с кем."));
        }
        // The settlement made before and not settled yet (its bill not printed and nothing paid on it) is the
        // one billed: the client's balance counts only settled checks (closed, billed or paid), so a new one
        // would settle the same debt twice. It is known by what the settlement makes: no discount, not for
        // the register, and only deposit or return lines that are never sent. One billed already counts, and
        // so does one its payments cover (its bill refused after the money was taken, or the deposit handed
        // back): a new settlement takes only what is owed since.
        if (const auto open = Db::SelectOne(
                QStringLiteral(
                    "select first 1 hd.id from jrn_hd_checks hd where hd.client_id=:client "
                    "and hd.work_day_id=:wd and coalesce(hd.doc_type,0)=0 and coalesce(hd.closed,0)=0 "
                    "and coalesce(hd.print_cnt,0)=0 "
                    "and hd.no_discount=1 and coalesce(hd.fiscal,0)=0 "
                    "and exists(select 1 from jrn_rc_checks r where r.doc_id=hd.id) "
                    "and not exists(select 1 from jrn_rc_checks r where r.doc_id=hd.id and "
                    "(coalesce(r.to_print,0)<>0 or coalesce(r.print_cnt,0)<>0 or r.assort_id not in "
                    "(coalesce(cfg_param_int('DEPOSIT ID'),0), "
                    "coalesce(cfg_param_int('RETURN SERV ID'),0)))) "
                    "and check_paid_up(hd.id,hd.summa)=0 "
                    "order by hd.id desc"),
                {{"client", client}, {"wd", s.WorkDayID}}))
            newId = open->value(QStringLiteral("id")).toInt();
        if (newId <= 0) {
            // The number is chosen here and handed to the procedure, as it is the means of finding
            // the new check afterwards.
            const QString number =
                ops.NextCheckNum(s.WorkDayID, s.CurrentEmployeeID, Settings::WorkStationID);
            try {
                TUnitOfWork unit;
                Db::Exec(
                    QStringLiteral("execute procedure return_deposit(:wd, :client, :wallet, :emp, :num)"),
                    {{"wd", s.WorkDayID},
                     {"client", client},
                     {"wallet", s.WalletID},
                     {"emp", s.CurrentEmployeeID},
                     {"num", number}});
                // Read inside the same unit, so the row is visible before the commit. The newest
                // id is taken in case the number occurs more than once that day. No row means the
                // procedure made no check, and newId stays 0.
                const auto made =
                    Db::SelectOne(QStringLiteral("select first 1 id from jrn_hd_checks where num=:n and "
                                                 "work_day_id=:wd order by id desc"),
                                  {{"n", number}, {"wd", s.WorkDayID}});
                newId = made ? made->value(QStringLiteral("id")).toInt() : 0;
                unit.Commit();
            } catch (const EFIBError &e) {
                ShowDbError(e);
                return 0;
            }
        }
        // Nothing owed and nothing on deposit: there is nothing to settle, and no bill (whose rest would be
        // taken as cash that nobody paid) is printed.
        if (newId <= 0) {
            journalReopen(ops);
            emit checkChanged();
            MessageBoxes().show(MsgKind::Information,
                                QStringLiteral("На счете клиента нет ни долга, ни депозита: рассчитывать нечего."),
                                QString(), QMessageBox::Ok, QMessageBox::Ok);
            return 0;
        }
        // The new settlement must be in the list before the marks are set from it.
        journalReopen(ops);
        // Earlier marks are dropped so that the bill covers exactly the listed checks. If 11 and
        // 12 are listed and 15 is the settlement, the marks become 11, 12 and 15. The loop leaves
        // the list on its last row, so the settlement is located again after it.
        ops.markedChecks.clear();
        for (int i = 0; i < list.rowCount(); ++i) {
            list.setCurrentRow(i);
            ops.markedChecks << journalRowOf(list).value(QStringLiteral("id")).toInt();
        }
        // The bill's own check, which takes the rest in cash, is the settlement (the newest when it was
        // just made, but not so when one made earlier is billed again).
        ops.LocateCheck(newId);
        // The guest settles at the till: the settlement's rest is taken as cash, as the bill prints.
        if (!ops.markedChecks.isEmpty())
            ops.PrintClientSch(true, 3, true);
    }
    // Reads the list again after printing, so that new print counts and payments show. It also
    // runs when the list was empty, and only then does the message below apply.
    journalReopen(ops);
    emit checkChanged();
    if (list.IsEmpty())
        return refuse(
            QStringLiteral("В этой смене нет счетов этого клиента или ключа: рассчитывать нечего."));
    return newId;
}
