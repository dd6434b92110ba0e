/*
 * Describes each simple dictionary window as plain data: the SQL, the table it updates, the
 * columns, a few flags and sometimes a hook that runs before a row is posted. A chain of
 * comparisons on the global name fills one descriptor, and whatever a branch leaves unset keeps
 * its default. TDictFrm then uses the result in two steps: its constructor takes the SQL, columns
 * and hook, and each show applies the main condition and the flags. Nothing is shared between
 * calls, so a caller may alter its copy freely.
 */
#include "dictionaries/DictDescriptors.h"

#include "core/eFibQuery.h"
#include "uikit/eEdit.h"

namespace
{
TDictColumn col(const QString &field, const QString &title, qint64 attr = 0, int width = 240)
{
    return DictColumn(field, title, attr, width);
}

// The column displays field, a name brought in by the select's join, while source names the field
// that holds the id. For example, GRP_NAME is displayed and GRP_ID is its source. The picker
// number ends up in RefObjId, and SetupDictGrid adds the RefWindow attribute only when it is not
// 0. The width is fixed at 180.
TDictColumn lookup(const QString &field, const QString &title, const QString &source, const QString &table,
                   int picker, bool required = false)
{
    return DictLookup(field, title, source, table, picker, required ? EditAttr::Required : 0, 180);
}

// A field missing from the select is skipped silently, so a hook that relies on this needs its
// field in selectSql.
void setInt(TeFibDataSet &ds, const char *field, int v)
{
    if (TFibField *f = ds.FindField(QLatin1String(field)))
        f->setValue(v);
}

constexpr qint64 Req = EditAttr::Required;
} // namespace

// Kept in step with the branches of DictDescriptor by hand: a name listed here without a branch
// there would yield a descriptor with an empty class name.
QStringList SimpleDictionaryNames()
{
    return {"DictRejectTypesFrm", "DictPartnersFrm", "DictClientCategFrm", "DictDepartmentsFrm",
            "DictCurrencyFrm",    "DictRatesFrm",    "DictWalletsFrm",     "DictBudgetItemsFrm",
            "DictHallsFrm",       "DictTablesFrm",   "DictTypePricesFrm",  "DictAssortFrm",
            "DictModifiersFrm"};
}

// Names are compared with exact case. The class name is the global name with a T in front, which
// the TDictFrm constructor cuts off again for the object name: "DictCurrencyFrm" becomes
// "TDictCurrencyFrm" and then "DictCurrencyFrm" once more.
TDictDescriptor DictDescriptor(const QString &g)
{
    TDictDescriptor d;
    d.globalName = g;
    d.className = QLatin1Char('T') + g;
    if (g == QLatin1String("DictRejectTypesFrm")) {
        d.caption = "Причины отказов";
        d.controlName = "grDictRejectTypes";
        d.pickerId = 9;
        d.selectSql = "select id, name, attributes, use4hotel from dict_reject_types order by name";
        // Applied by showEvent only when the window is not opened for a choice. A null use4hotel
        // does not equal 0 in SQL, so such a row is left out of the list.
        d.mainCondition = "use4hotel=0";
        d.updateTable = "DICT_REJECT_TYPES";
        d.generator = "GEN_ID_DICT_REJECT_TYPES";
        d.columns = {col("NAME", "Название", Req),
                     col("ATTRIBUTES", "Со списанием", EditAttr::CheckBox, 110)};
        d.rightsReadOnly = d.bigFont = d.modalCancel = true;
        // Runs for edited rows as well as new ones. Writing 0 rather than leaving null keeps the
        // row within the main condition above; the field is in the select for this purpose
        // although it has no column.
        d.beforePost = [](TeFibDataSet &ds) { setInt(ds, "USE4HOTEL", 0); };
    } else if (g == QLatin1String("DictPartnersFrm")) {
        d.caption = "Справочник организаций";
        d.controlName = "grPartners";
        d.pickerId = 19;
        // Only the name becomes a grid column. The remaining fields are fetched because the card
        // window works on this same data set and the statements below take them as parameters.
        d.selectSql =
            "select id, name, address, contacts, notes, okpo, bank_details, attr_org from dict_partners"
            " where attr_org=1 order by name";
        d.updateTable = "DICT_PARTNERS";
        d.generator = "GEN_ID_DICT_PARTNERS";
        // The literal 1 for attr_org makes the new row match the select's where clause; without it
        // the organization would vanish from the list at the next opening.
        d.insertSql =
            "insert into dict_partners (id, name, address, contacts, notes, okpo, bank_details, attr_org)"
            " values (:id, :name, :address, :contacts, :notes, :okpo, :bank_details, 1)";
        d.updateSql =
            "update dict_partners set name=:name, address=:address, contacts=:contacts, notes=:notes,"
            " okpo=:okpo, bank_details=:bank_details, attr_org=1 where id=:old_id";
        d.columns = {col("NAME", "Название", Req, 360)};
        d.rightsReadOnly = d.bigFont = true;
    } else if (g == QLatin1String("DictClientCategFrm")) {
        d.caption = "Справочник категорий клиентов";
        d.controlName = "trClients";
        d.pickerId = 17;
        // Categories carry bit 0 of attributes (set here on insert, and by the schema on parents), so a new
        // category is listed before its first client.
        d.selectSql = "select id, parent_id, name, attr_client, attributes from dict_partners"
                      " where attr_client=1 and (bin_and(coalesce(attributes,0),1)=1 or exists(select 1 from"
                      " dict_partners c where c.parent_id=dict_partners.id)) order by name";
        d.updateTable = "DICT_PARTNERS";
        d.generator = "GEN_ID_DICT_PARTNERS";
        // Makes TDictFrm build a tree on ID, PARENT_ID and NAME instead of a grid, which is why
        // this branch gives no columns.
        d.tree = true;
        d.okAlways = true;
        // Sets both marks the select looks for. The OR changes bit 0 alone and keeps the others:
        // attributes 4 becomes 5, and 5 stays 5.
        d.beforePost = [](TeFibDataSet &ds) {
            setInt(ds, "ATTR_CLIENT", 1);
            if (TFibField *f = ds.FindField("ATTRIBUTES"))
                f->setValue(f->asInteger() | 1);
        };
    } else if (g == QLatin1String("DictDepartmentsFrm")) {
        d.caption = "Справочник подразделений";
        d.controlName = "grDepartments";
        d.pickerId = 3;
        d.selectSql = "select id, name, notes from dict_partners where attr_department=1 order by name";
        d.updateTable = "DICT_PARTNERS";
        d.generator = "GEN_ID_DICT_PARTNERS";
        // Departments share dict_partners with organizations and clients, so the insert must set
        // attr_department to 1 for the select to find the row. The update leaves the marks alone.
        d.insertSql = "insert into dict_partners (id, name, notes, partner_type, attr_department)"
                      " values (:id, :name, :notes, 1, 1)";
        d.updateSql = "update dict_partners set name=:name, notes=:notes where id=:old_id";
        d.columns = {col("NAME", "Название подразделения", Req, 360)};
        d.rightsReadOnly = d.bigFont = true;
    } else if (g == QLatin1String("DictModifiersFrm")) {
        d.caption = "Справочник модификаторов";
        d.controlName = "grModifiers";
        d.pickerId = 11;
        // The left join keeps modifiers that have no group; their GRP_NAME is null. An inner join
        // would hide them.
        d.selectSql = "select m.id, m.name, m.grp_id, g.name as grp_name from dict_modifiers m"
                      " left join dict_groups g on g.id=m.grp_id order by m.name";
        d.updateTable = "DICT_MODIFIERS";
        d.generator = "GEN_ID_DICT_MODIFIERS";
        d.columns = {col("NAME", "Название", Req), lookup("GRP_NAME", "Группа", "GRP_ID", "DICT_GROUPS", 4)};
        // Hides the OK button even in a choice, because showEvent tests hasOk before anything
        // else.
        d.hasOk = false;
    } else if (g == QLatin1String("DictCurrencyFrm")) {
        d.caption = "Справочник валют";
        d.controlName = "grCurrency";
        d.pickerId = 10;
        d.selectSql = "select id, name, cash, attr_national from dict_currency order by name";
        d.updateTable = "DICT_CURRENCY";
        d.generator = "GEN_ID_DICT_CURRENCY";
        d.columns = {col("NAME", "Название", Req), col("CASH", "Принимать|наличные", EditAttr::CheckBox, 100),
                     col("ATTR_NATIONAL", "Нац.", EditAttr::CheckBox, 60)};
        d.rightsReadOnly = d.bigFont = true;
    } else if (g == QLatin1String("DictRatesFrm")) {
        d.caption = "Курсы валют";
        d.controlName = "grRates";
        // The currency table is joined twice, once for each side of the rate, so the two names
        // need their own aliases to serve as separate columns. The newest rates come first.
        d.selectSql =
            "select r.id, r.dat, r.currency_from_id, r.currency_to_id, r.rate, cf.name as from_name,"
            " ct.name as to_name from dict_exchange_rate r"
            " left join dict_currency cf on cf.id=r.currency_from_id"
            " left join dict_currency ct on ct.id=r.currency_to_id order by r.dat desc";
        d.updateTable = "DICT_EXCHANGE_RATE";
        d.generator = "GEN_ID_DICT_EXCHANGE_RATE";
        TDictColumn rate = col("RATE", "Курс", 0, 100);
        // Shows two to four decimals: 1.5 appears as 1.50 and 1.2345 in full.
        rate.displayFormat = "#####0.00##";
        // The second currency passes picker 0, so it keeps its source field and table but does not
        // get the RefWindow attribute that picker 10 gives the first.
        d.columns = {col("DAT", "Дата", Req | EditAttr::CalendarDate, 110),
                     lookup("FROM_NAME", "Валюта", "CURRENCY_FROM_ID", "DICT_CURRENCY", 10, true),
                     lookup("TO_NAME", "К валюте", "CURRENCY_TO_ID", "DICT_CURRENCY", 0, true), rate};
        d.hasOk = false;
    } else if (g == QLatin1String("DictWalletsFrm")) {
        d.caption = "Справочник касс, кошельков";
        d.controlName = "grWallets";
        d.pickerId = 14;
        d.selectSql = "select id, name, payment_type, service_prc from dict_wallets order by name";
        d.updateTable = "DICT_WALLETS";
        d.generator = "GEN_ID_DICT_WALLETS";
        TDictColumn pt = col("PAYMENT_TYPE", "Тип оплат", Req | EditAttr::PickList, 130);
        pt.pickList = QStringList{"Наличный", "Безналичный"};
        TDictColumn prc = col("SERVICE_PRC", "% в обслуживание", 0, 120);
        prc.displayFormat = "#####0.00";
        d.columns = {col("NAME", "Название", Req), pt, prc};
        d.rightsReadOnly = true;
    } else if (g == QLatin1String("DictBudgetItemsFrm")) {
        d.caption = "Статьи расходов и доходов";
        d.controlName = "grDictBudgetItems";
        d.pickerId = 16;
        d.selectSql = "select id, name, calc_attr from dict_budget_items order by name";
        d.updateTable = "DICT_BUDGET_ITEMS";
        d.generator = "GEN_ID_DICT_BUDGET_ITEMS";
        TDictColumn ca = col("CALC_ATTR", "Взаиморасчеты|с", EditAttr::PickList, 140);
        ca.pickList = QStringList{"поставщиками", "клиентами", "сотрудниками"};
        d.columns = {col("NAME", "Название", Req), ca};
        d.rightsReadOnly = d.bigFont = d.modalCancel = true;
    } else if (g == QLatin1String("DictHallsFrm")) {
        d.caption = "Справочник залов";
        d.controlName = "grDictHalls";
        d.pickerId = 6;
        d.selectSql = "select id, name, photo, type_price_id from dict_halls order by name";
        d.updateTable = "DICT_HALLS";
        d.generator = "GEN_ID_DICT_HALLS";
        d.columns = {col("NAME", "Название", Req)};
    } else if (g == QLatin1String("DictTablesFrm")) {
        d.caption = "Столики";
        d.controlName = "grDictTables";
        d.pickerId = 15;
        d.selectSql = "select id, name, x_coord, y_coord, width, height, hall_id, assort_id from dict_tables"
                      " order by name";
        d.updateTable = "DICT_TABLES";
        d.columns = {col("NAME", "Номер", 0, 120)};
        // A read-only grid makes editable() false whatever rights the user has. This branch names
        // no generator, and the coordinates, size and hall are fetched without being shown.
        d.readOnlyGrid = d.modalCancel = true;
    } else if (g == QLatin1String("DictTypePricesFrm")) {
        d.caption = "Справочник категорий цен";
        d.controlName = "grTypePrices";
        d.pickerId = 13;
        d.selectSql = "select id, name, use4hotel, use4shorttime from dict_types_prices order by name";
        // Unlike the reject types' condition, this one counts null as 0, so price types whose mark
        // was never filled in are listed too.
        d.mainCondition = "coalesce(use4hotel,0)=0";
        d.updateTable = "DICT_TYPES_PRICES";
        // price types have no sequence of their own: they share the currencies'
        d.generator = "GEN_ID_DICT_CURRENCY";
        TDictColumn hotel = col("USE4HOTEL", "Для|отеля", EditAttr::CheckBox, 70);
        TDictColumn shortTime = col("USE4SHORTTIME", "Для|shorttime", EditAttr::CheckBox, 70);
        // Must come before the list below is built, since the list takes copies. The columns are
        // still added to the grid, only hidden.
        hotel.visible = shortTime.visible = false;
        d.columns = {col("NAME", "Название", Req), hotel, shortTime};
        d.rightsReadOnly = d.bigFont = true;
    } else if (g == QLatin1String("DictAssortFrm")) {
        d.caption = "Справочник товаров";
        d.controlName = "grDictAssort";
        d.pickerId = 18;
        d.selectSql =
            "select a.id, a.article, a.name, a.unit_name, a.grp_id, g.name as grp_name"
            " from dict_assortment a left join dict_groups g on g.id=a.grp_id order by g.name, a.name";
        d.updateTable = "DICT_ASSORTMENT";
        // The group is a plain column with no source field, so it is just text from the join. The
        // rows are sorted by group first, then by name.
        d.columns = {col("ARTICLE", "Артикул", 0, 90), col("NAME", "Название", 0, 260),
                     col("GRP_NAME", "Группа", 0, 160)};
        d.readOnlyGrid = d.modalCancel = true;
    } else {
        // The empty class name is how a caller recognizes an unknown name; globalName still holds
        // what was asked for.
        d.className.clear();
    }
    return d;
}
