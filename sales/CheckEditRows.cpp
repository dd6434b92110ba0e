#include "sales/CheckEditRows.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "sales/CheckOperations.h"
#include "sales/GroupBits.h"

namespace
{

void refusal(int msg)
{
    MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Cancel,
                        QMessageBox::Cancel);
}

// A step the post's right or prohibition decides, refused naming it (and the card that did not give it).
void refusalNaming(const QString &caption, bool prohibition, bool cardRefused)
{
    MessageBoxes().show(MsgKind::Information, RefusalNamingRight(1022, caption, prohibition, cardRefused),
                        QString(), QMessageBox::Cancel, QMessageBox::Cancel);
}

// The order entry prints one row only while the flag is set; it is cleared on every way out.
TCheckEditRows::Result fromOps(TCheckOperations::Result r)
{
    switch (r) {
    case TCheckOperations::Result::Done:
        return TCheckEditRows::Result::Done;
    case TCheckOperations::Result::Refused:
        return TCheckEditRows::Result::Refused;
    case TCheckOperations::Result::Nothing:
        break;
    }
    return TCheckEditRows::Result::Nothing;
}

struct OneRow {
    bool &flag;
    explicit OneRow(bool &f) : flag(f) { flag = true; }
    ~OneRow() { flag = false; }
};

} // namespace

DbRow TCheckEditRows::currentRow() const
{
    DbRow row;
    const TeFibDataSet &ds = m_ops.qrJrnRcChecks;
    if (!ds.Active() || ds.IsEmpty() || ds.currentRow() < 0)
        return row;
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        row.insert(cols[i].name.toLower(), ds.valueAt(ds.currentRow(), i));
    return row;
}

std::optional<DbRow> TCheckEditRows::header() const
{
    const int id = m_ops.currentCheckId();
    if (id <= 0)
        return std::nullopt;
    return Db::SelectOne(QStringLiteral("select * from jrn_hd_checks where id=:id"), {{"id", id}});
}

TCheckEditRows::Confirm TCheckEditRows::confirm(const std::function<bool(quint64)> &allows)
{
    if (Settings::UseConfirm != QLatin1String("Yes") || !m_ops.hooks.readCard)
        return Confirm::Refused;
    const QString card = m_ops.hooks.readCard();
    if (card.isEmpty())
        return Confirm::NoCard;
    TSession &s = CurrentSession();
    s.AdminPermissions = 0;
    if (m_ops.hooks.checkAdminAccess)
        m_ops.hooks.checkAdminAccess(card);
    return allows(s.AdminPermissions) ? Confirm::Yes : Confirm::CardRefused;
}

bool TCheckEditRows::updateRow(const QString &set, DbParams params, const DbRow &becomes)
{
    const DbRow row = currentRow();
    if (row.isEmpty())
        return false;
    params.insert(QStringLiteral("id"), row.value(QStringLiteral("id")));
    // A lost commit reply: a row that stands as this change leaves it holds the change (run again, the row
    // would be taken for another workstation's change). A change the row's compared columns do not show
    // (the department, the employee, the to-print flag) sets its values once more.
    DbRow after = row;
    bool shows = false; // the compared columns show the change
    for (auto it = becomes.begin(); it != becomes.end(); ++it) {
        shows = shows || row.value(it.key()).toDouble() != it.value().toDouble();
        after.insert(it.key(), it.value());
    }
    UnitRetry retry = RerunWhenLost();
    retry.alreadyDone = [&] {
        const auto stored = TCheckOperations::StoredLine(row.value(QStringLiteral("id")));
        return stored && shows && TCheckOperations::LineChangeText(after, stored).isEmpty();
    };
    try {
        m_ops.PostLines(row.value(QStringLiteral("doc_id")).toInt(), [&](TUnitOfWork &unit) {
            // The row as the grid shows it, locked as stored: a reject, a redirection or a serving employee
            // is never set on a row another workstation sent, changed or deleted since it was read.
            TCheckOperations::LockLineAsShown(row);
            unit.Exec(QStringLiteral("update jrn_rc_checks set ") + set + QStringLiteral(" where id=:id"),
                      params);
        }, retry);
    } catch (const ELineChanged &e) {
        m_ops.RefuseStaleLine(e.message(), row.value(QStringLiteral("id")));
        return false;
    }
    m_ops.qrJrnRcChecks.RefreshRow();
    return true;
}

// ---- deleting ----

TCheckEditRows::Result TCheckEditRows::DelRec()
{
    const TSession &s = CurrentSession();
    const auto hd = header();
    if (!hd)
        return Result::Nothing;
    if (hd->value(QStringLiteral("employee_id")).toInt() != s.CurrentEmployeeID &&
        !Rights::Has(s.CurrentPermissions, Rights::OthersChecksModify)) {
        refusal(1024);
        return Result::Refused;
    }
    const int state = hd->value(QStringLiteral("prev_print_cnt")).toDouble() >= 1 ? 2 : 1;
    if (Rights::NoDeleteReduceForbids(s.CurrentPermissions, state)) {
        const Confirm c =
            confirm([state](quint64 set) { return !Rights::NoDeleteReduceForbids(set, state); });
        if (c == Confirm::NoCard)
            return Result::Nothing;
        if (c != Confirm::Yes) {
            refusalNaming(Rights::StagedCaption(Rights::NoDeleteReduce, state), true,
                          c == Confirm::CardRefused);
            return Result::Refused;
        }
    }
    const DbRow line = currentRow();
    if (line.isEmpty())
        return Result::Nothing;
    // Decided on the row as stored, as the order entry's deletion is: one changed elsewhere is refused naming
    // what changed, a sent row or a started service stays and the waiter is told why.
    return fromOps(m_ops.DeleteLine(line));
}

// ---- the grid's edits ----

bool TCheckEditRows::CanEdit(const QString &field) const
{
    const DbRow row = currentRow();
    if (row.isEmpty())
        return false;
    if (row.value(QStringLiteral("print_cnt")).toInt() > 0) {
        const QString f = field.toUpper();
        return f == QLatin1String("REJECT") || f == QLatin1String("REJECT_NAME") ||
               f == QLatin1String("TO_PRINT");
    }
    return true;
}

bool TCheckEditRows::ViewRejectClick()
{
    if (m_rejectsView) {
        m_rejectsView = false;
        return false;
    }
    const auto hd = header();
    const bool beforeBill = !hd || hd->value(QStringLiteral("prev_print_cnt")).toDouble() < 1;
    auto allows = [beforeBill](quint64 set) {
        return (Rights::Has(set, Rights::Reject.stage1) && beforeBill) ||
               Rights::Has(set, Rights::Reject.stage2) || Rights::Has(set, Rights::Reject.stage3);
    };
    if (!allows(CurrentSession().CurrentPermissions)) {
        const Confirm c = confirm(allows);
        if (c == Confirm::NoCard)
            return false;
        if (c != Confirm::Yes) {
            refusalNaming(Rights::StagedCaption(Rights::Reject, beforeBill ? 1 : 2), false,
                          c == Confirm::CardRefused);
            return false;
        }
    }
    m_rejectsView = true;
    return true;
}

// A reject of a row the department already has is a ticket to send ("печать отказа" prints the rows to be
// printed); a row the department never got needs no ticket either way, and withdrawn it is sent as usual.
static QString rejectToPrint(bool rejected)
{
    return rejected ? QStringLiteral("to_print=iif(coalesce(print_cnt,0)>0, 1, 0)")
                    : QStringLiteral("to_print=iif(coalesce(print_cnt,0)>0, 0, 1)");
}

bool TCheckEditRows::SetReject(bool reject)
{
    if (!m_rejectsView || !CanEdit(QStringLiteral("REJECT")))
        return false;
    return updateRow(reject ? QStringLiteral("reject=1, ") + rejectToPrint(true)
                            : QStringLiteral("reject=0, reject_type_id=null, ") + rejectToPrint(false),
                     {}, {{QStringLiteral("reject"), reject ? 1 : 0}}) &&
           reject;
}

void TCheckEditRows::SetRejectReason(const QVariant &rejectTypeId)
{
    if (!m_rejectsView || !CanEdit(QStringLiteral("REJECT_NAME")))
        return;
    const bool set = !rejectTypeId.isNull() && rejectTypeId.toInt() != 0;
    updateRow(QStringLiteral("reject_type_id=:t, reject=:r, ") + rejectToPrint(set),
              {{"t", set ? rejectTypeId : QVariant()}, {"r", set ? 1 : 0}}, {{QStringLiteral("reject"), set ? 1 : 0}});
}

void TCheckEditRows::SetToPrint(bool toPrint)
{
    if (!m_rejectsView || !CanEdit(QStringLiteral("TO_PRINT")))
        return;
    updateRow(QStringLiteral("to_print=:p"), {{"p", toPrint ? 1 : 0}});
}

// ---- quantity and copy ----

bool TCheckEditRows::QuantityPadAllowed() const
{
    const DbRow row = currentRow();
    if (row.isEmpty())
        return false;
    const qint64 attrs = row.value(QStringLiteral("attributes")).toLongLong();
    return !hasBit(attrs, Timed) && (Settings::ScaleType.trimmed().isEmpty() || !hasBit(attrs, Weighed));
}

TCheckEditRows::Result TCheckEditRows::SetQuantity(double cnt)
{
    TCheckOperations::AddItem item;
    item.cnt = cnt;
    item.changeMode = true;
    item.fromEditor = true;
    return fromOps(m_ops.InsertRow(item));
}

TCheckEditRows::Result TCheckEditRows::RowCopy()
{
    const DbRow row = currentRow();
    if (row.isEmpty())
        return Result::Nothing;
    TCheckOperations::AddItem item;
    item.assortId = row.value(QStringLiteral("assort_id")).toInt();
    item.cnt = row.value(QStringLiteral("cnt")).toDouble();
    item.insTag = true;
    return fromOps(m_ops.InsertRow(item));
}

// ---- redirection and employee ----

QList<DbRow> TCheckEditRows::Departments() const
{
    return Db::Select(QStringLiteral("select p.id, p.name from dict_partners p where p.attr_department=1 and "
                                     "exists(select * from dict_ws_groups w where w.ws_id=:ws and "
                                     "w.department_id=p.id) order by p.name"),
                      {{"ws", Settings::WorkStationID}});
}

bool TCheckEditRows::SetDirection(const QVariant &departmentId, bool modified)
{
    if (!Rights::Has(CurrentSession().CurrentPermissions, Rights::Redirect)) {
        refusalNaming(Rights::Caption(Rights::Redirect), false, false);
        return false;
    }
    const DbRow row = currentRow();
    if (row.isEmpty() || departmentId.isNull())
        return true;
    // The row as stored: one changed elsewhere since the grid read it is not redirected (its reject ticket
    // would print for a row that stays).
    if (const QString changed =
            TCheckOperations::LineChangeText(row, TCheckOperations::StoredLine(row.value(QStringLiteral("id"))));
        !changed.isEmpty()) {
        m_ops.RefuseStaleLine(changed, row.value(QStringLiteral("id")));
        return false;
    }
    const auto stored =
        Db::SelectOne(QStringLiteral("select department_id, print_cnt from jrn_rc_checks where id=:id"),
                      {{"id", row.value(QStringLiteral("id"))}});
    if (!stored || (!stored->value(QStringLiteral("department_id")).isNull() &&
                    stored->value(QStringLiteral("department_id")).toInt() == departmentId.toInt()))
        return true;
    OneRow one(m_ops.PrintOneRec);
    if (!modified)
        return true;
    const bool printed = stored->value(QStringLiteral("print_cnt")).toInt() > 0;
    auto tickets = [&](int operation, const QVariant &department) {
        const auto printers =
            Db::Select(QStringLiteral("select printer_name, report_id from dict_ws_printers where ws_id=:ws "
                                      "and operation=:op and department_id=:dep order by id"),
                       {{"ws", Settings::WorkStationID}, {"op", operation}, {"dep", department}});
        for (const DbRow &printer : printers)
            m_ops.PrintCheck(printer, department);
    };
    // The old department learns of the reject before the row leaves it.
    if (printed)
        tickets(6, stored->value(QStringLiteral("department_id")));
    try {
        if (!updateRow(QStringLiteral("department_id=:d, print_to_depart_id=:d, to_print=1"),
                       {{"d", departmentId}}))
            return true;
    } catch (const EAppError &e) {
        ShowAppError(e);
        m_ops.qrJrnRcChecks.RefreshRow();
        return true;
    }
    if (printed)
        tickets(1, departmentId);
    return true;
}

QList<DbRow> TCheckEditRows::Employees() const
{
    return Db::Select(
        QStringLiteral("select id, name from dict_partners where attr_employee=1 order by name"));
}

void TCheckEditRows::SetEmployee(const QVariant &employeeId)
{
    const QString key = employeeId.toString();
    if (key.isEmpty() || key == QLatin1String("0"))
        return;
    try {
        updateRow(QStringLiteral("employee_id=:e"), {{"e", employeeId}});
    } catch (const EFIBError &e) {
        ShowDbError(e, QMessageBox::Cancel);
        m_ops.qrJrnRcChecks.RefreshRow();
    }
}

// ---- service charge and tickets ----

TCheckEditRows::Result TCheckEditRows::AddService()
{
    const auto hd = header();
    if (!hd)
        return Result::Nothing;
    // The same staged right as the closing window and the journal test.
    const int state = Rights::PrintState(hd->value(QStringLiteral("prev_print_cnt")).toDouble(),
                                         hd->value(QStringLiteral("print_cnt")).toDouble());
    auto allows = [state](quint64 set) { return Rights::StageAllows(set, Rights::ServiceCharge, state); };
    if (!allows(CurrentSession().CurrentPermissions)) {
        const Confirm c = confirm(allows);
        if (c == Confirm::NoCard)
            return Result::Nothing;
        if (c != Confirm::Yes) {
            refusalNaming(Rights::StagedCaption(Rights::ServiceCharge, state), false,
                          c == Confirm::CardRefused);
            return Result::Refused;
        }
    }
    const int docId = hd->value(QStringLiteral("id")).toInt();
    try {
        // A line of the check, written with its repricing; run again, the procedure writes its one row once.
        m_ops.PostLines(docId, [&](TUnitOfWork &unit) {
            unit.Exec(QStringLiteral("execute procedure add_service_sum(:doc)"), {{"doc", docId}});
        }, RerunWhenLost());
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return Result::Refused;
    }
    const int keep = currentRow().value(QStringLiteral("id")).toInt();
    m_ops.RefreshSchInfo();
    m_ops.ReloadLines();
    if (keep > 0)
        m_ops.qrJrnRcChecks.Locate(QStringLiteral("ID"), keep);
    return Result::Done;
}

void TCheckEditRows::PrintOrder()
{
    m_ops.PrintOrders();
}

void TCheckEditRows::PrintReject()
{
    m_ops.PrintReject();
}
