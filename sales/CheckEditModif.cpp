/*
 * Keeps four lists in step with one check row and writes the modifications chosen from them to
 * jrn_ingr_repl. Bind has to run first: it stores the row's id, item and quantity, which supply
 * the parameters of the lists and the values the later steps work with. An adding, changing or
 * deleting step first asks Modifiable, takes its data from the current line of a list, writes in a
 * unit of work of its own and then re-reads the row's modifications. A step that finds nothing to
 * act on returns Nothing, while one that breaks a limit tells the waiter and returns Refused.
 */
#include "sales/CheckEditModif.h"

#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

namespace
{

// Gives a null value for a closed or empty list, for no current line and for an unknown field, so
// callers can test isNull or convert to 0 without checking the list first.
QVariant current(const TeFibDataSet &ds, const char *field)
{
    if (!ds.Active() || ds.IsEmpty() || ds.currentRow() < 0)
        return {};
    const TFibField *f = ds.FindField(QLatin1String(field));
    return f ? f->value() : QVariant();
}

void modifInfo(int msg)
{
    MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Cancel,
                        QMessageBox::Cancel);
}

} // namespace

TCheckEditModif::TCheckEditModif()
{
    qrModify.setSelectSQL(QStringLiteral(
        "select m.id, m.name, m.grp_id from dict_modifiers m where (m.grp_id is null) or "
        "((select first 1 ok from check_parent_group(m.grp_id, (select grp_id from dict_assortment "
        "where id=:assort)))>0) order by m.name"));
    qrAdditions.setSelectSQL(QStringLiteral(
        "select r.id, r.ingr_id, a.name, r.norm, a.portion_sz from dict_norm_replacement r "
        "join dict_assortment a on a.id=r.ingr_id where (select first 1 ok from check_parent_group(r.grp_id, "
        "(select grp_id from dict_assortment where id=:assort)))>0 order by a.name"));
    // The kind of a modification is told by which ids are null: neither set shows the notes alone,
    // calc_id set shows "old -> new >>> norm", and assort_id alone shows an addition, such as "+
    // Cheese >>> 0.05". Each part is coalesced because one null would turn the whole concatenated
    // text into null.
    qrJrnIngrRepl.setSelectSQL(QStringLiteral(
        "select r.id, iif(r.calc_id is null and r.assort_id is null, r.notes, "
        "iif(r.calc_id is not null, coalesce((select a.name from jrn_rc_calc c join dict_assortment a "
        "on a.id=c.assort_id where c.id=r.calc_id),'') || ' -> ', '+ ') || "
        "coalesce((select a.name from dict_assortment a where a.id=r.assort_id),'') || ' >>> ' || "
        "coalesce(cast(cast(r.norm as numeric(10,2)) as varchar(20)),'')) as descr, "
        "r.calc_id, r.assort_id, r.notes, r.norm, r.rec_id from jrn_ingr_repl r where r.rec_id=:rec_id "
        "order by r.id"));
    // The order is by the fourth selected column, ingr_name, so inserting a column before it
    // changes the sorting.
    qrViewIngrOut.setSelectSQL(QStringLiteral(
        "select c.id, c.ingr_id, c.norm, a.name as ingr_name, c.orig_assort, c.orig_norm, c.unit_name, "
        "c.ingr_cnt, o.name as orig_name from get_1st_level_calc(:dat, :assort, :cnt, :rec_id, 0) c "
        "left join dict_assortment a on a.id=c.ingr_id left join dict_assortment o on o.id=c.orig_assort "
        "order by 4"));
}

void TCheckEditModif::reopen(TeFibDataSet &ds)
{
    ds.Close();
    // A parameter the query does not have is skipped, which lets one set of values serve all four
    // lists.
    auto set = [&ds](const char *name, const QVariant &v) {
        if (TFibParam *p = ds.ParamByName(QLatin1String(name)))
            p->setValue(v);
    };
    set("assort", m_assortId);
    set("rec_id", m_recId);
    set("cnt", m_cnt);
    set("dat", Clock().now().date());
    ds.Open();
    ds.First();
}

void TCheckEditModif::Bind(int recId)
{
    // Cleared before the read, so that an id of 0 or a row no longer stored leaves nothing bound;
    // the lists are still re-opened, and Modifiable then answers false.
    m_recId = 0;
    m_assortId = QVariant();
    m_cnt = 0;
    if (recId > 0) {
        if (const auto row = Db::SelectOne(
                QStringLiteral("select assort_id, cnt from jrn_rc_checks where id=:id"), {{"id", recId}})) {
            m_recId = recId;
            m_assortId = row->value(QStringLiteral("assort_id"));
            // AddAddition scales its limit by this stored quantity, so a changed quantity counts
            // only after the next Bind.
            m_cnt = row->value(QStringLiteral("cnt")).toDouble();
        }
    }
    for (TeFibDataSet *ds : {&qrModify, &qrAdditions, &qrJrnIngrRepl, &qrViewIngrOut})
        reopen(*ds);
}

bool TCheckEditModif::Modifiable() const
{
    if (m_recId <= 0)
        return false;
    // Read from the database at each call, because to_print may change after Bind. A missing row
    // or a null to_print counts as not modifiable.
    const auto row =
        Db::SelectOne(QStringLiteral("select to_print from jrn_rc_checks where id=:id"), {{"id", m_recId}});
    return row && row->value(QStringLiteral("to_print")).toInt() == 1;
}

// The caller sets the kind of modification by what it leaves null: notes alone for a modifier or a
// note, assortId and norm for an addition, calcId as well for a replacement.
void TCheckEditModif::insert(const QVariant &calcId, const QVariant &assortId, const QVariant &notes,
                             const QVariant &norm)
{
    TUnitOfWork unit;
    // The id is drawn before the insert so that the new line can be found again once the list has
    // been re-read.
    const QVariant id = unit.NextId(QStringLiteral("GEN_ID_JRN_INGR_REPL"));
    unit.Exec(QStringLiteral("insert into jrn_ingr_repl (id, rec_id, calc_id, assort_id, notes, norm) "
                             "values (:id, :rec, :calc, :assort, :notes, :norm)"),
              {{"id", id},
               {"rec", m_recId},
               {"calc", calcId},
               {"assort", assortId},
               {"notes", notes},
               {"norm", norm}});
    unit.Commit();
    qrJrnIngrRepl.FullRefresh();
    qrJrnIngrRepl.Locate(QStringLiteral("ID"), id);
}

TCheckEditModif::Result TCheckEditModif::AddModifier()
{
    if (qrModify.IsEmpty() || !Modifiable())
        return Result::Nothing;
    insert(QVariant(), QVariant(), current(qrModify, "NAME"), QVariant());
    return Result::Done;
}

TCheckEditModif::Result TCheckEditModif::AddAddition()
{
    if (qrAdditions.IsEmpty() || !Modifiable())
        return Result::Nothing;
    const double additionSize = current(qrAdditions, "PORTION_SZ").toDouble();
    // Additions with a portion size of exactly 1 are counted as whole pieces and the others by
    // weight, each kind against its own maximum of the item's group.
    const bool whole = additionSize == 1;
    const auto group = Db::SelectOne(
        QStringLiteral("select g.max_whole_modif, g.max_weight_modif, a.portion_sz from dict_assortment a "
                       "join dict_groups g on g.id=a.grp_id where a.id=:a"),
        {{"a", m_assortId}});
    // Stays 0 when the item or its group is not found, and a null maximum also gives 0, so an
    // addition with a positive size is then refused.
    double limit = 0;
    if (group) {
        limit = group->value(whole ? QStringLiteral("max_whole_modif") : QStringLiteral("max_weight_modif"))
                    .toDouble();
        // The group's maximum is multiplied by the row's quantity and divided by the item's
        // portion size: a maximum of 0.3 with quantity 2 and portion 0.5 gives 0.3 * 2 / 0.5 =
        // 1.2. A quantity or portion that is not positive leaves out its step, which also avoids
        // dividing by zero.
        if (m_cnt > 0)
            limit *= m_cnt;
        const double portion = group->value(QStringLiteral("portion_sz")).toDouble();
        if (portion > 0)
            limit /= portion;
    }
    // Only additions of the same kind count: the join drops notes and modifiers, which have no
    // assort_id, and the null calc_id drops ingredient replacements.
    const auto used = Db::SelectOne(
        QStringLiteral("select coalesce(sum(r.norm),0) as n from jrn_ingr_repl r join dict_assortment a on "
                       "a.id=r.assort_id where r.rec_id=:rec and r.calc_id is null and "
                       "iif(a.portion_sz=1,1,0)=:whole"),
        {{"rec", m_recId}, {"whole", whole ? 1 : 0}});
    const double sum = used ? used->value(QStringLiteral("n")).toDouble() : 0;
    // Both sides are rounded to three decimals so that floating-point remainders do not refuse an
    // addition that just fits; reaching the limit exactly is allowed.
    if (NumRound(sum + additionSize, 3) > NumRound(limit, 3)) {
        modifInfo(1030);
        return Result::Refused;
    }
    insert(QVariant(), current(qrAdditions, "INGR_ID"), QVariant(), current(qrAdditions, "NORM"));
    return Result::Done;
}

bool TCheckEditModif::CanEditCurrent() const
{
    if (qrJrnIngrRepl.IsEmpty() || !Modifiable())
        return false;
    // Modifiers and notes are both stored as plain text without ids, so they cannot be told apart
    // here and both can be edited.
    return current(qrJrnIngrRepl, "CALC_ID").isNull() && current(qrJrnIngrRepl, "ASSORT_ID").isNull();
}

TCheckEditModif::Result TCheckEditModif::AddNote(const QString &text)
{
    if (!Modifiable() || text.isEmpty())
        return Result::Nothing;
    insert(QVariant(), QVariant(), text, QVariant());
    return Result::Done;
}

TCheckEditModif::Result TCheckEditModif::UpdateNote(const QString &text)
{
    if (!CanEditCurrent())
        return Result::Nothing;
    // Kept before the refresh, which re-reads the list, so that the same line can be made current
    // again.
    const QVariant id = current(qrJrnIngrRepl, "ID");
    TUnitOfWork unit;
    unit.Exec(QStringLiteral("update jrn_ingr_repl set notes=:n where id=:id"), {{"n", text}, {"id", id}});
    unit.Commit();
    qrJrnIngrRepl.FullRefresh();
    qrJrnIngrRepl.Locate(QStringLiteral("ID"), id);
    return Result::Done;
}

TCheckEditModif::Result TCheckEditModif::DeleteCurrent()
{
    if (qrJrnIngrRepl.IsEmpty() || !Modifiable())
        return Result::Nothing;
    TUnitOfWork unit;
    unit.Exec(QStringLiteral("delete from jrn_ingr_repl where id=:id"),
              {{"id", current(qrJrnIngrRepl, "ID")}});
    unit.Commit();
    qrJrnIngrRepl.FullRefresh();
    return Result::Done;
}

TCheckEditModif::Result TCheckEditModif::ReplaceIngredient()
{
    // A row gone to the kitchen keeps its recipe, as it keeps every other modification.
    if (!Modifiable())
        return Result::Nothing;
    const QVariant ingr = current(qrViewIngrOut, "INGR_ID");
    if (ingr.isNull())
        return Result::Nothing;
    // Looks up the ingredient in the item's latest calculation as of today and lists the
    // replacements recorded for that calculation line.
    const auto choices = Db::Select(
        QStringLiteral(
            "select c.id as calc_id, r.ingr_id, r.norm, a.name from dict_norm_replacement r "
            "join jrn_rc_calc c on c.id=r.rec_id "
            "left join dict_assortment a on a.id=coalesce(r.ingr_repl, r.ingr_id) "
            "where c.ingr_id=:ingr and c.doc_id=(select first 1 id from get_last_calc(:dat, :assort)) "
            "order by a.name, r.id"),
        {{"ingr", ingr}, {"dat", Clock().now().date()}, {"assort", m_assortId}});
    if (choices.isEmpty() || choices.first().value(QStringLiteral("calc_id")).toInt() == 0)
        return Result::Nothing;
    const QVariant calcId = choices.first().value(QStringLiteral("calc_id"));
    // A calculation line is replaced at most once per check row, tested with the first choice's
    // calc_id before the waiter is asked to choose; the earlier replacement has to be deleted
    // first.
    if (Db::SelectOne(
            QStringLiteral("select first 1 id from jrn_ingr_repl where rec_id=:rec and calc_id=:calc"),
            {{"rec", m_recId}, {"calc", calcId}})) {
        modifInfo(1025);
        return Result::Refused;
    }
    // A single replacement is taken without asking. With several, a missing chooseFromList counts
    // as a cancelled choice, and the index is checked before it is used.
    int chosen = 0;
    if (choices.size() > 1) {
        QStringList names;
        for (const DbRow &c : choices)
            names << c.value(QStringLiteral("name")).toString();
        chosen = chooseFromList ? chooseFromList(names) : -1;
        if (chosen < 0 || chosen >= choices.size())
            return Result::Nothing;
    }
    const DbRow &c = choices.at(chosen);
    // With both calc_id and assort_id set, the line reads as a replacement: it does not count
    // towards the additions' limit and cannot be edited as a note.
    insert(c.value(QStringLiteral("calc_id")), c.value(QStringLiteral("ingr_id")), QVariant(),
           c.value(QStringLiteral("norm")));
    return Result::Done;
}
