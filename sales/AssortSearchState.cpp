/*
 * Turns a typed name or article into conditions on the order screen's list and reopens it. Both
 * searches go through the same steps: prepare closes the list and sets the common conditions, the
 * search sets its own, and run applies them, fills the parameters and opens the list at its first
 * row. The article search borrows the "on_id" condition, so Restore has to run before the list is
 * used by id again.
 */
#include "sales/AssortSearchState.h"

#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "sales/CheckOperations.h"

namespace AssortSearch
{

namespace
{

// Used both when the condition is first added and when Restore puts it back, so the two texts
// cannot drift apart.
const QString kAssortById = QStringLiteral("id=:assort");

// A parameter the statement does not have is skipped. With an empty search text, for example, the
// text condition is off and nothing here names :search_text.
void setParam(TeFibDataSet &list, const QString &name, const QVariant &value)
{
    if (TFibParam *p = list.ParamByName(name))
        p->setValue(value);
}

void run(TeFibDataSet &list, const QString &text, int typePrice, int currency, int wsId)
{
    // The conditions come first, since they bring parameters such as :search_text and :ws_id into
    // the statement; the values are set after that and before the list opens.
    list.ApplyConditions();
    setParam(list, QStringLiteral("search_text"), text);
    setParam(list, QStringLiteral("type_price"), typePrice);
    // The price shown is the one a line is charged now (a time rule may switch the price type).
    setParam(list, QStringLiteral("price_type"), PriceTypeInForce(Clock().now()));
    setParam(list, QStringLiteral("currency"), currency);
    setParam(list, QStringLiteral("ws_id"), wsId);
    list.Open();
    list.First();
}

void prepare(TeFibDataSet &list)
{
    EnsureConditions(list);
    list.Close();
    list.Conditions.ByName(QStringLiteral("on_id")).Enabled = false;
    // The group and quick menu filters go off so that the search covers all groups of the
    // workstation, not just the one being browsed.
    list.Conditions.ByName(QStringLiteral("on_grp_id")).Enabled = false;
    list.Conditions.ByName(QStringLiteral("on_quick_menu")).Enabled = false;
    list.Conditions.ByName(QStringLiteral("on_ws_id")).Enabled = true;
}

} // namespace

void EnsureConditions(TeFibDataSet &list)
{
    if (!list.Conditions.FindByName(QStringLiteral("on_name")))
        list.Conditions.Add(QStringLiteral("on_name"), QString());
    if (!list.Conditions.FindByName(QStringLiteral("on_id")))
        list.Conditions.Add(QStringLiteral("on_id"), kAssortById);
    if (!list.Conditions.FindByName(QStringLiteral("on_grp_id")))
        list.Conditions.Add(QStringLiteral("on_grp_id"), QStringLiteral("t.grp_id=:grp"));
    if (!list.Conditions.FindByName(QStringLiteral("on_quick_menu")))
        list.Conditions.Add(QStringLiteral("on_quick_menu"), QString());
    if (!list.Conditions.FindByName(QStringLiteral("on_ws_id")))
        list.Conditions.Add(QStringLiteral("on_ws_id"),
                            QStringLiteral("exists(select * from dict_ws_groups where grp_id=t.grp_id and "
                                           "ws_id=:ws_id)"));
}

void SearchByName(TeFibDataSet &list, const QString &text, bool from1st, int typePrice, int currency,
                  int wsId)
{
    prepare(list);
    // "tea" finds "Green tea" when from1st is false; with from1st the name has to begin with it,
    // as "Tea, black" does.
    TFibCondition &onName = list.Conditions.ByName(QStringLiteral("on_name"));
    // "starting with" and position() take the text as it is: no pattern characters.
    onName.Value =
        from1st ? QStringLiteral("upper(t.name) starting with upper(cast(:search_text as varchar(100)))")
                : QStringLiteral("position(upper(cast(:search_text as varchar(100))) in upper(t.name)) > 0");
    onName.Enabled = !text.isEmpty();
    run(list, text, typePrice, currency, wsId);
}

void SearchByCode(TeFibDataSet &list, const QString &text, bool from1st, int typePrice, int currency,
                  int wsId)
{
    prepare(list);
    // The name condition goes off because both searches use :search_text, and an earlier name
    // search may have left it on.
    list.Conditions.ByName(QStringLiteral("on_name")).Enabled = false;
    TFibCondition &onId = list.Conditions.ByName(QStringLiteral("on_id"));
    onId.Value = from1st ? QStringLiteral("t.article starting with cast(:search_text as varchar(100))")
                         : QStringLiteral("position(cast(:search_text as varchar(100)) in t.article) > 0");
    onId.Enabled = !text.isEmpty();
    run(list, text, typePrice, currency, wsId);
}

void Restore(TeFibDataSet &list)
{
    EnsureConditions(list);
    list.Close();
    list.Conditions.ByName(QStringLiteral("on_name")).Enabled = false;
    list.Conditions.ByName(QStringLiteral("on_ws_id")).Enabled = false;
    TFibCondition &onId = list.Conditions.ByName(QStringLiteral("on_id"));
    onId.Enabled = false;
    // The code search may have left an article test here. The text goes back even though the
    // condition is off, so that whoever enables it next selects by id.
    onId.Value = kAssortById;
    list.ApplyConditions();
    list.Open();
}

} // namespace AssortSearch
