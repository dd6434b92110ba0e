/*
 * Decides whether a row may move between the source and the target check, and carries out the move
 * as one unit of work. setSource comes first; the target is then set by NewTargetCheck or by the
 * caller, and MoveRow needs both ids. MoveRow tests the request on unlocked data, then locks the
 * row and compares it with what was tested before changing anything. Notices raised while the unit
 * runs are held by TMessagesAfterCommit and shown after it has ended. Both checks are recalculated
 * inside the same unit, so rows and totals are committed together.
 */
#include "sales/SplitCheckService.h"

#include <algorithm>

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "sales/CheckOperations.h"

#include <cmath>
#include <optional>

namespace
{

// Offers a lone Cancel button, which TMessagesAfterCommit::show counts as a notice. While such a
// holder is installed the refusal is therefore kept back, not shown, and MoveRow has to release
// the holder before refusing.
void splitRefuse(int msg)
{
    MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Cancel,
                        QMessageBox::Cancel);
}

void splitRefuseText(const QString &text)
{
    MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Cancel, QMessageBox::Cancel);
}

// The pad's quantity: empty is 0 (the whole row); nullopt when the text is not a number.
std::optional<double> splitQuantity(const QString &text)
{
    const QString t = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return 0.0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    // Three decimals, the same rounding MoveRow gives the row's quantity, so the two can be
    // compared directly.
    return NumRound(v, 3);
}

// What makes a check closed to a move: its print counters and the amount paid. The comparison
// covers all three fields, and MoveRow uses it to notice a change between its first tests and the
// lock.
struct SplitCheckState {
    double printCnt = 0, prevPrintCnt = 0, paid = 0;
    bool operator==(const SplitCheckState &) const = default;
};

// Payments are added up after multiplying each by its exchange rate, so amounts in different
// currencies count together. A check that isn't found gives zeros throughout.
SplitCheckState splitCheckState(int id)
{
    const auto row = Db::SelectOne(
        QStringLiteral("select coalesce(hd.print_cnt,0) as print_cnt, "
                       "coalesce(hd.prev_print_cnt,0) as prev_print_cnt, "
                       "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
                       "where p.doc_id=hd.id) as paid from jrn_hd_checks hd where hd.id=:id"),
        {{"id", id}});
    SplitCheckState s;
    if (row) {
        s.printCnt = row->value(QStringLiteral("print_cnt")).toDouble();
        s.prevPrintCnt = row->value(QStringLiteral("prev_print_cnt")).toDouble();
        s.paid = row->value(QStringLiteral("paid")).toDouble();
    }
    return s;
}

} // namespace

// Puts itself in place of the current message service and remembers that one. Holders that overlap
// must be released in reverse order, or an outer service would be restored too early.
TMessagesAfterCommit::TMessagesAfterCommit() : m_previous(&MessageBoxes())
{
    setMessageBoxService(this);
}

// Covers the ways out that don't call release(), such as an exception nobody here catches: the
// former service is restored and the held notices are still shown.
TMessagesAfterCommit::~TMessagesAfterCommit()
{
    release();
}

QMessageBox::StandardButton TMessagesAfterCommit::show(MsgKind kind, const QString &text,
                                                       const QString &caption,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    // With one button or none there is nothing to decide, so the message can wait. A question has
    // to be answered before the caller can go on and is passed through at once.
    const bool notice = buttons == QMessageBox::Ok || buttons == QMessageBox::Cancel || buttons == 0;
    if (m_released || !notice)
        return m_previous->show(kind, text, caption, buttons, defaultButton);
    m_held << Held{kind, text, caption, buttons, defaultButton};
    // The caller gets its answer before the user has seen the notice: the default button, or Ok
    // when there is none.
    return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
}

void TMessagesAfterCommit::release()
{
    if (m_released)
        return;
    // The flag and the former service are set before anything is shown, so a message raised
    // meanwhile goes straight out, and a second release(), for instance from the destructor, does
    // nothing.
    m_released = true;
    setMessageBoxService(m_previous);
    // A unit run again after a conflict says the same things again: each notice is shown once.
    QList<Held> shown;
    for (const Held &h : std::as_const(m_held)) {
        const bool again = std::any_of(shown.cbegin(), shown.cend(), [&h](const Held &o) {
            return o.kind == h.kind && o.text == h.text && o.caption == h.caption;
        });
        if (again)
            continue;
        shown << h;
        m_previous->show(h.kind, h.text, h.caption, h.buttons, h.defaultButton);
    }
    m_held.clear();
}

TSplitCheckService::TSplitCheckService(TCheckOperations &ops) : m_ops(ops) {}

// Calls the optional hook with the point reached: -1 before the unit of work, 1 to 6 inside it, 0
// after it has succeeded. Steps 3 and 4 occur only when a whole row moves.
void TSplitCheckService::step(int n)
{
    if (afterStatement)
        afterStatement(n);
}

// When the check isn't found, both the id and the employee are reset to 0. targetCondition then
// matches nothing and MoveRow refuses.
bool TSplitCheckService::setSource(int checkId)
{
    const auto hd = Db::SelectOne(QStringLiteral("select employee_id from jrn_hd_checks where id=:id"),
                                  {{"id", checkId}});
    sourceId = hd ? checkId : 0;
    sourceEmployeeId = hd ? hd->value(QStringLiteral("employee_id")).toInt() : 0;
    return hd.has_value();
}

// Builds the condition for checks that may receive rows: same work day, not printed, of document
// type 0 and not the source itself. The query using it must name jrn_hd_checks as hd and pass on
// the parameters added here.
QString TSplitCheckService::targetCondition(DbParams &params) const
{
    const TSession &s = CurrentSession();
    // A condition that is never true gives an empty list without a special case in the callers,
    // and it needs no parameters.
    if (sourceId <= 0)
        return QStringLiteral("1=0");
    QString where = QStringLiteral("(hd.work_day_id=:split_wd)and(coalesce(hd.print_cnt,0)=0)"
                                   "and(hd.id<>:split_src)and(coalesce(hd.doc_type,0)=0)");
    params.insert(QStringLiteral("split_wd"), s.WorkDayID);
    params.insert(QStringLiteral("split_src"), sourceId);
    // Without the right to change others' checks, the choice is limited to checks of the source's
    // employee and of the current one.
    if (!Rights::Has(s.CurrentPermissions, Rights::OthersChecksModify)) {
        where += QStringLiteral("and(hd.employee_id in (:split_emp1, :split_emp2))");
        params.insert(QStringLiteral("split_emp1"), sourceEmployeeId);
        params.insert(QStringLiteral("split_emp2"), s.CurrentEmployeeID);
    }
    return where;
}

QList<DbRow> TSplitCheckService::TargetChoices() const
{
    DbParams params;
    const QString where = targetCondition(params);
    return Db::Select(QStringLiteral("select hd.id, hd.num, t.name as table_name, e.name as employee_name, "
                                     "hd.summa from jrn_hd_checks hd "
                                     "left join dict_tables t on t.id=hd.table_id "
                                     "left join dict_partners e on e.id=hd.employee_id where ") +
                          where + QStringLiteral(" order by hd.num"),
                      params);
}

int TSplitCheckService::NewTargetCheck()
{
    const TSession &s = CurrentSession();
    // The part split off stays the waiter's sale: the new check is the source check's employee's.
    const int owner = sourceEmployeeId > 0 ? sourceEmployeeId : s.CurrentEmployeeID;
    // Declared outside the unit because the lookup after a lost commit reply needs the key that
    // the unit took.
    int id = 0;
    try {
        // A lost commit reply: the check is looked up by the key it took before the insert.
        RunUnitOfWork(
            [&](TUnitOfWork &unit) {
                id = int(unit.NextId(QStringLiteral("GEN_ID_JRN_HD_CHECKS")));
                // Price type, currency and wallet are written as null when the session has none,
                // so no 0 is stored as if it were an id.
                unit.Exec(
                    QStringLiteral("insert into jrn_hd_checks (id, work_day_id, employee_id, type_price_id, "
                                   "currency_id, fiscal, ws_id, wallet_id, num, doc_type) values (:id, :wd, "
                                   ":emp, :tp, :cur, :fiscal, :ws, :wallet, :num, 0)"),
                    {{"id", id},
                     {"wd", s.WorkDayID},
                     {"emp", owner},
                     {"tp", s.TypePriceID > 0 ? QVariant(s.TypePriceID) : QVariant()},
                     {"cur", s.CurrencyID > 0 ? QVariant(s.CurrencyID) : QVariant()},
                     {"fiscal", Settings::PrintToCash},
                     {"ws", Settings::WorkStationID},
                     {"wallet", s.WalletID > 0 ? QVariant(s.WalletID) : QVariant()},
                     {"num", m_ops.NextCheckNum(s.WorkDayID, owner, Settings::WorkStationID)}});
                // Runs while the new check has no rows yet, as the update requires, and in the
                // same unit, so the check doesn't appear without its discount basis.
                adoptDiscountBasis(id);
            },
            FoundByKey(QStringLiteral("jrn_hd_checks"), id));
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return 0;
    }
    // Reached only on success; after a database error the earlier target stays in force.
    targetId = id;
    return id;
}

// Copies the source's discounts, client and card to a check that is still empty. The condition on
// jrn_rc_checks leaves a check that already has rows as it is. It opens no unit of its own, so
// both callers run it inside one.
void TSplitCheckService::adoptDiscountBasis(int checkId)
{
    if (sourceId <= 0 || checkId <= 0 || checkId == sourceId)
        return;
    Db::Exec(QStringLiteral(
                 "update jrn_hd_checks t set "
                 "discount=(select s.discount from jrn_hd_checks s where s.id=:src), "
                 "auto_discount=(select s.auto_discount from jrn_hd_checks s where s.id=:src), "
                 "no_discount=(select s.no_discount from jrn_hd_checks s where s.id=:src), "
                 "client_id=(select s.client_id from jrn_hd_checks s where s.id=:src), "
                 "card_key=(select s.card_key from jrn_hd_checks s where s.id=:src) "
                 "where t.id=:id and not exists(select 1 from jrn_rc_checks r where r.doc_id=t.id)"),
             {{"src", sourceId}, {"id", checkId}});
}

void TSplitCheckService::AdoptDiscountBasis(int checkId)
{
    try {
        // Running this again after a lost commit reply does no harm: the update just copies the
        // source's values once more.
        RunUnitOfWork([&](TUnitOfWork &) { adoptDiscountBasis(checkId); }, RerunWhenLost());
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}

// Answers Nothing without a message when there is nothing sensible to move, Refused after telling
// the user why, and Done once the move is committed. An empty or zero quantity means the whole
// row.
TSplitCheckService::Result TSplitCheckService::MoveRow(int rowId, const QString &qtyText)
{
    const TSession &s = CurrentSession();
    if (sourceId <= 0 || targetId <= 0) {
        splitRefuse(1031);
        return Result::Refused;
    }
    const auto row =
        Db::SelectOne(QStringLiteral("select * from jrn_rc_checks where id=:id"), {{"id", rowId}});
    if (!row)
        return Result::Nothing;
    const int ownDoc = row->value(QStringLiteral("doc_id")).toInt();
    // The grid may be out of date: a row that meanwhile belongs to a third check is left alone.
    if (ownDoc != sourceId && ownDoc != targetId)
        return Result::Nothing;
    const int toDoc = ownDoc == sourceId ? targetId : sourceId;

    const auto typed = splitQuantity(qtyText);
    if (!typed)
        return Result::Nothing;
    double qty = *typed;
    const double cnt = NumRound(row->value(QStringLiteral("cnt")).toDouble(), 3);
    // A negative quantity would grow the source and put a negative row on the other check.
    if (qty < 0) {
        splitRefuseText(QStringLiteral("Количество должно быть больше нуля."));
        return Result::Refused;
    }
    // With 2 on the row, typing 3 is refused, while typing 2 moves the row whole.
    if (cnt < qty) {
        splitRefuse(1097);
        return Result::Refused;
    }
    if (qty == 0)
        qty = cnt;
    // Still zero here means that the row itself holds a quantity of 0.
    if (!(qty > 0))
        return Result::Nothing;
    // A running timed service is billed for its whole time when stopped: two running parts would bill it
    // twice, so it moves only as a whole row.
    const bool running = !row->value(QStringLiteral("time_start")).isNull() &&
                         row->value(QStringLiteral("time_stop")).isNull();
    if (running && qty != cnt) {
        splitRefuseText(QStringLiteral("Работающую услугу можно перенести только целиком."));
        return Result::Refused;
    }

    // Kept for the second comparison under the lock, besides the tests that follow.
    const SplitCheckState own = splitCheckState(ownDoc), other = splitCheckState(toDoc);
    if (own.paid > 0 || other.paid > 0) {
        splitRefuse(1152);
        return Result::Refused;
    }
    const quint64 rights = s.CurrentPermissions;
    const bool sent = row->value(QStringLiteral("to_print")).toInt() <= 0;
    // Once either check has been printed, the move needs the stage3 right and a row with nothing
    // left in to_print. For example, print_cnt 1 on the source and 0 on the target refuses a row
    // with to_print 1 even to a holder of that right. The preliminary print is judged separately
    // with stage2, and both answers must be yes.
    const bool finalOk = (Rights::Has(rights, Rights::SplitCheck.stage3) && sent) ||
                         (own.printCnt <= 0 && other.printCnt <= 0);
    const bool prevOk =
        Rights::Has(rights, Rights::SplitCheck.stage2) || (own.prevPrintCnt <= 0 && other.prevPrintCnt <= 0);
    if (!finalOk || !prevOk) {
        splitRefuse(1098);
        return Result::Refused;
    }

    // Rounding removes binary remainders: 0.3 less 0.1 gives 0.2, not 0.19999999999999998. The
    // test for 0 that decides whether the row is deleted depends on it.
    const double rest = NumRound(cnt - qty, 3);
    const double price = row->value(QStringLiteral("price")).toDouble();
    step(-1);
    // Notices of the repricing wait until the move committed or failed.
    TMessagesAfterCommit later;
    // A local exception type, so that a changed row leaves the unit of work by a throw and is
    // still told apart from a database error.
    struct RowChanged {
    };
    // A lost commit reply: the move is looked up by the key of the moved part, taken before its insert, or
    // (a part that joined a row of the other check) by that row holding the part; not found, the move runs
    // again from the row as it stands.
    int newId = 0;
    // Stays at -1 while the part gets a row of its own; otherwise it is the quantity the joined
    // row held before the part was added.
    double joinedCnt = -1;
    UnitRetry retry = FoundByKey(QStringLiteral("jrn_rc_checks"), newId);
    // Taken out before alreadyDone is replaced, otherwise the new function would end up calling
    // itself.
    const auto byKey = retry.alreadyDone;
    retry.alreadyDone = [&] {
        // The key alone proves nothing for a joined row, which existed before the move. Its
        // quantity does: if it held 2 and the part is 0.5, the move counts as done when it now
        // holds 2.5.
        if (joinedCnt < 0)
            return byKey();
        const auto now = Db::SelectOne(QStringLiteral("select cnt from jrn_rc_checks where id=:id"), {{"id", newId}});
        return now && NumRound(now->value(QStringLiteral("cnt")).toDouble(), 3) == NumRound(joinedCnt + qty, 3);
    };
    try {
        RunUnitOfWork(
            [&](TUnitOfWork &unit) {
                // The unit may run more than once, and a new run may insert where the last one
                // joined, so nothing may be left over from the earlier attempt.
                newId = 0;
                joinedCnt = -1;
                // The row is locked for the move and must still be as it was tested: a quantity changed or a
                // row moved at another workstation meanwhile would otherwise be overwritten.
                const auto current =
                    unit.SelectOne(QStringLiteral("select doc_id, cnt from jrn_rc_checks where id=:id "
                                                  "with lock"),
                                   {{"id", rowId}});
                // A payment or a print on either check since the first tests ends the move as
                // well, because the refusals above were judged on the earlier state.
                if (!current || current->value(QStringLiteral("doc_id")).toInt() != ownDoc ||
                    NumRound(current->value(QStringLiteral("cnt")).toDouble(), 3) != cnt ||
                    !(splitCheckState(ownDoc) == own) || !(splitCheckState(toDoc) == other))
                    throw RowChanged();
                // With 3 on the row, 0.5 moved and a price of 45.50, this leaves 2.5 and 113.75. A
                // row moved whole is set to 0 here and deleted further down.
                unit.Exec(QStringLiteral("update jrn_rc_checks set cnt=:cnt, summa=:summa where id=:id"),
                          {{"cnt", rest}, {"summa", NumRound(price * rest, 2)}, {"id", rowId}});
                step(1);
                // The moved part keeps the price it was ordered at and its discount basis (the list price it
                // was charged from): a guest's bill never changes because it is split, even when another price
                // type came into force meanwhile. Where the other check holds the same line at the same
                // price (a part moved back), the part joins it.
                const auto joinTo = unit.SelectOne(
                    QStringLiteral(
                        "select first 1 t.id from jrn_rc_checks t join jrn_rc_checks s on s.id=:id "
                        "where t.doc_id=:doc and t.id<>s.id and t.assort_id=s.assort_id "
                        "and t.origin_price=s.origin_price and t.price=s.price "
                        "and t.type_price_id is not distinct from s.type_price_id "
                        "and t.department_id is not distinct from s.department_id "
                        "and t.print_to_depart_id is not distinct from s.print_to_depart_id "
                        "and t.tax_group is not distinct from s.tax_group "
                        "and t.employee_id is not distinct from s.employee_id "
                        "and t.notes is not distinct from s.notes "
                        "and coalesce(t.to_print,0)=coalesce(s.to_print,0) "
                        "and coalesce(t.print_cnt,0)=coalesce(s.print_cnt,0) "
                        "and coalesce(t.reject,0)=0 and coalesce(s.reject,0)=0 "
                        "and t.time_start is null and s.time_start is null "
                        "and t.time_stop is null and s.time_stop is null "
                        "and not exists(select 1 from jrn_ingr_repl m where m.rec_id in (t.id, s.id)) "
                        "order by t.id"),
                    {{"id", rowId}, {"doc", toDoc}});
                // In the search above, two nulls count as equal for the columns compared with "is
                // not distinct from". Rejected rows, timed rows and rows with entries in
                // jrn_ingr_repl, on either side, don't join, and of several matches the lowest id
                // is taken.
                if (joinTo) {
                    // The search took no lock, so the row found is locked and read again before
                    // its quantity is relied on. If it has gone in between, the move is given up.
                    const auto held = unit.SelectOne(
                        QStringLiteral("select cnt from jrn_rc_checks where id=:id with lock"),
                        {{"id", joinTo->value(QStringLiteral("id"))}});
                    if (!held)
                        throw RowChanged();
                    newId = joinTo->value(QStringLiteral("id")).toInt();
                    joinedCnt = NumRound(held->value(QStringLiteral("cnt")).toDouble(), 3);
                    // Both expressions see the old cnt, so the part is added once in each: 2 plus
                    // 0.5 at a price of 10 gives 2.5 and 25.00. The sum is worked out from the
                    // whole quantity, so rounded part sums don't pile up.
                    unit.Exec(QStringLiteral("update jrn_rc_checks set cnt=cnt+:cnt, "
                                             "summa=round(price*(cnt+:cnt),2) where id=:id"),
                              {{"cnt", qty}, {"id", newId}});
                } else {
                    // The insert below copies the row by a select and takes only the id, the
                    // check, the quantity and the sum from parameters. The earlier update of cnt
                    // and summa therefore doesn't affect the new row.
                    newId = int(unit.NextId(QStringLiteral("GEN_ID_JRN_RC_CHECKS")));
                    // The moved part keeps who served it and its note.
                    unit.Exec(QStringLiteral(
                                  "insert into jrn_rc_checks (id, doc_id, assort_id, department_id, "
                                  "print_to_depart_id, type_price_id, to_print, print_cnt, print_time, reject, "
                                  "reject_type_id, time_start, time_stop, time_stop_plan, tax_group, "
                                  "employee_id, notes, cnt, origin_price, price, discount, summa) "
                                  "select :new_id, :doc, assort_id, department_id, print_to_depart_id, "
                                  "type_price_id, to_print, print_cnt, print_time, reject, reject_type_id, "
                                  "time_start, time_stop, time_stop_plan, tax_group, employee_id, notes, "
                                  ":cnt, origin_price, price, discount, :summa from jrn_rc_checks where id=:id"),
                              {{"new_id", newId},
                               {"doc", toDoc},
                               {"cnt", qty},
                               {"summa", NumRound(qty * price, 2)},
                               {"id", rowId}});
                }
                step(2);
                // After a partial move the modifiers stay with the remaining row.
                if (rest == 0) {
                    // The whole row moved: its modifiers and notes for the kitchen go with it (a row that
                    // joined another has none).
                    unit.Exec(QStringLiteral("update jrn_ingr_repl set rec_id=:new_id where rec_id=:id"),
                              {{"new_id", newId}, {"id", rowId}});
                    step(3);
                    // Comes after the modifiers have been given their new rec_id, so none is left
                    // pointing at a deleted row.
                    unit.Exec(QStringLiteral("delete from jrn_rc_checks where id=:id"), {{"id", rowId}});
                    step(4);
                }
                // Both checks changed, so both are recalculated before the commit; an error in
                // either gives up the whole move.
                m_ops.RecalcInUnit(ownDoc, QVariant());
                step(5);
                m_ops.RecalcInUnit(toDoc, QVariant());
                step(6);
            },
            retry);
    } catch (const RowChanged &) {
        // Released first, so earlier notices appear before this one and the refusal is shown
        // directly, not held.
        later.release();
        splitRefuseText(QStringLiteral("Строка счета изменена на другом рабочем месте. Повторите."));
        return Result::Refused;
    } catch (const EFIBError &e) {
        later.release();
        ShowDbError(e);
        return Result::Refused;
    }
    step(0);
    // The unit has ended by now, so no notice keeps the rows locked while the user reads it.
    later.release();
    return Result::Done;
}
