/*
 * Keeps the goods on sale: a window that lists items by group and as a whole, and a service that
 * reads and writes their prices, attributes, barcodes and groups. A cell edit passes through
 * endEdit, which links the two prices and holds them, with the attributes, until the dataset
 * posts; the post then writes them in one unit with the item's row. Imported rows are checked
 * before they are written and get their prices and attributes after. Prices depend on the date,
 * price type and currency in the service, which reopenItems takes from the window's editors.
 * Composition cards are printed through a small report interface.
 */
#include "dictionaries/DictAssortment.h"

#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "dictionaries/AssortPhoto.h"
#include "dictionaries/DictAssortmentPanels.h"
#include "dictionaries/DictFrame.h"
#include "dictionaries/GroupAttr.h"
#include "fiscal/CheckData.h"
#include "uikit/ReadCodeBar.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbTree.h"
#include "uikit/eEdit.h"
#include "uikit/eMenu.h"
#include "uikit/eReports.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>

#include <cmath>
#include <utility>

// Works out one price from the other; the field just edited decides the direction. With a portion
// size of 0.05, a price of 100 gives a portion price of 5, and a portion price of 5 gives 100
// back. When the edited price is null the other one stays as it was, and a field name not handled
// here changes nothing.
TItemPrices LinkPortionPrice(const QString &field, const QVariant &price, const QVariant &portionPrice,
                             double portionSz)
{
    TItemPrices r{price, portionPrice};
    // The negated test also turns away NaN, so the divisions below have a positive divisor.
    if (!(portionSz > 0))
        return r; // no portion size: the two prices are independent
    const QString f = field.toUpper();
    if (f == "PORTION_PRICE") {
        if (!portionPrice.isNull())
            r.price = portionPrice.toDouble() / portionSz;
    } else if (f == "PRICE" || f == "PORTION_SZ") {
        if (!price.isNull())
            r.portionPrice = price.toDouble() * portionSz;
    } else if (f == "ALL") {
        // a row typed as a whole in the record card: the price left empty follows the one typed
        const auto empty = [](const QVariant &v) { return v.isNull() || v.toDouble() == 0; };
        // Empty includes 0 here. With both prices filled in, neither branch runs and both stay as
        // typed.
        if (!empty(price) && empty(portionPrice))
            r.portionPrice = price.toDouble() * portionSz;
        else if (empty(price) && !empty(portionPrice))
            r.price = portionPrice.toDouble() / portionSz;
    }
    return r;
}

// A session key below 1 means none is set, and the lowest id in the table is taken instead, or 0
// when the table is empty. baseTypePriceId keeps this starting type for menuGapText, while
// typePriceId later follows the window's editor.
void TAssortmentService::initPriceKeys(int sessionTypePrice, int sessionCurrency)
{
    typePriceId = sessionTypePrice;
    if (typePriceId < 1) {
        const auto row = Db::SelectOne("select first 1 id from dict_types_prices order by id");
        typePriceId = row ? row->value("id").toInt() : 0;
    }
    baseTypePriceId = typePriceId;
    currencyId = sessionCurrency;
    if (currencyId < 1) {
        const auto row = Db::SelectOne("select first 1 id from dict_currency order by id");
        currencyId = row ? row->value("id").toInt() : 0;
    }
}

QList<TItemAttribute> TAssortmentService::attributes()
{
    QList<TItemAttribute> r;
    for (const DbRow &row : Db::Select("select id, name, attrib_type from dict_attributes order by id"))
        r.append({row.value("id").toInt(), row.value("name").toString(), row.value("attrib_type").toInt()});
    return r;
}

// Builds one subselect per attribute. Each begins with a comma, so the text can follow the query's
// fixed columns directly and an empty list adds nothing. Attribute 7 becomes the column attr_7, a
// name that attributeIdOf turns back into 7. The query must call the item table a.
QString TAssortmentService::attributesMacro(const QList<TItemAttribute> &attrs)
{
    QString macro;
    for (const TItemAttribute &a : attrs) {
        const QString id = QString::number(a.id);
        macro += ", (select attr_value from dict_assort_attr where assort_id=a.id and attribute_id=" + id +
                 ") as attr_" + id;
    }
    return macro;
}

QStringList TAssortmentService::attributeValues(int attributeId)
{
    QStringList r;
    for (const DbRow &row : Db::Select("select attr_value from dict_attrib_values where attribute_id=" +
                                       QString::number(attributeId) + " order by id"))
        r.append(row.value("attr_value").toString());
    return r;
}

// There is one row per attribute and item: writing again replaces the value, so a repeat after a
// lost connection leaves the same result.
void TAssortmentService::writeAttribute(int attributeId, int assortId, const QString &value)
{
    Db::Exec("update or insert into dict_assort_attr (attribute_id, assort_id, attr_value)"
             " values (:attribute_id, :assort_id, :attr_value) matching (attribute_id, assort_id)",
             {{"attribute_id", attributeId}, {"assort_id", assortId}, {"attr_value", value}});
}

// Returns 0 for any column that is not an attribute's. "ATTR_12" gives 12, while "ATTRIBUTES", a
// column of the item itself, does not match the prefix because its fifth character is not an
// underscore.
int TAssortmentService::attributeIdOf(const QString &column)
{
    if (!column.startsWith("ATTR_", Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int id = column.mid(5).toInt(&ok);
    return ok && id > 0 ? id : 0;
}

// The latest price dated on or before priceDate applies: with prices from 1 March and 1 May, a
// date in April finds the March one. No result means the item has no such row, which is not the
// same as a row holding null.
std::optional<TItemPrices> TAssortmentService::currentPrice(int assortId) const
{
    const auto row = Db::SelectOne("select first 1 price, portion_price from dict_price_list"
                                   " where assort_id=:assort_id and dat<=:dat and currency_id=:currency_id"
                                   " and type_price_id=:type_price_id order by dat desc",
                                   {{"assort_id", assortId},
                                    {"dat", priceDate},
                                    {"currency_id", currencyId},
                                    {"type_price_id", typePriceId}});
    if (!row)
        return std::nullopt;
    return TItemPrices{row->value("price"), row->value("portion_price")};
}

// Keeps one row per date, item, currency and price type. Writing twice for the same date replaces
// the price; writing for a later date adds a row and leaves the earlier price in the history.
void TAssortmentService::writePrice(int assortId, double price, double portionPrice) const
{
    Db::Exec("update or insert into dict_price_list (dat, assort_id, currency_id, type_price_id, price,"
             " portion_price) values (:dat, :assort_id, :currency_id, :type_price_id, :price, :portion_price)"
             " matching (dat, assort_id, currency_id, type_price_id)",
             {{"dat", priceDate},
              {"assort_id", assortId},
              {"currency_id", currencyId},
              {"type_price_id", typePriceId},
              {"price", NumRound(price, 5)},
              {"portion_price", NumRound(portionPrice, 5)}});
}

// Holds the prices until the item's row posts. A further edit before that replaces them, so the
// last one counts.
void TAssortmentService::rememberPrice(const QVariant &price, const QVariant &portionPrice)
{
    m_price = price.toDouble();
    m_portionPrice = portionPrice.toDouble();
    m_pending = true;
}

// Returns whether there was a price to write. The flag is down afterwards even if the write threw,
// so a caller that may run again has to raise it, as OnPostWrite does.
bool TAssortmentService::writePendingPrice(int assortId)
{
    if (!m_pending)
        return false;
    // dropped first: a failed write must not follow the next item that posts
    m_pending = false;
    writePrice(assortId, m_price, m_portionPrice);
    return true;
}

// Writes the prices of one imported row and returns whether a price row was written. The item's
// own row must already be stored, because the portion size may be read from it or set in it. A row
// with neither price is left alone, and a price that is not a number throws, with the text named
// in the message.
bool TAssortmentService::writeIncomingPrice(int assortId, const QVariantMap &values)
{
    const auto given = [&](const char *field) {
        const QVariant v = values.value(field);
        return v.isValid() && !v.isNull() && !v.toString().trimmed().isEmpty();
    };
    const auto number = [&](const char *field) {
        const QString text = values.value(field).toString().trimmed();
        bool ok = false;
        // A decimal comma is accepted: "12,50" is read as 12.5.
        const double v = QString(text).replace(',', '.').toDouble(&ok);
        if (!ok)
            throw EAppError(ErrorKind::BadInput, QStringLiteral("цена \"%1\" не число.").arg(text));
        return v;
    };
    const bool hasPrice = given("PRICE"), hasPortion = given("PORTION_PRICE");
    if (!hasPrice && !hasPortion)
        return false;
    // What the item's row shows now stands for the cell the row does not give.
    const std::optional<TItemPrices> shown = currentPrice(assortId);
    double portionSz = 0;
    // The row's own portion size wins; the stored one is read only when the cell is missing or
    // empty.
    if (given("PORTION_SZ")) {
        portionSz = QString(values.value("PORTION_SZ").toString()).replace(',', '.').toDouble();
    } else if (const auto row =
                   Db::SelectOne("select portion_sz from dict_assortment where id=:id", {{"id", assortId}})) {
        portionSz = row->value("portion_sz").toDouble();
        // An item the workbook brings with an empty portion size is sold by the piece, as one made in the
        // record card: its portion price then follows its price.
        if (row->value("portion_sz").isNull() && !shown) {
            Db::Exec("update dict_assortment set portion_sz=1 where id=:id", {{"id", assortId}});
            portionSz = 1;
        }
    }
    // From here each price is the row's value, else the one shown now, else null.
    QVariant price = hasPrice ? QVariant(number("PRICE")) : (shown ? shown->price : QVariant());
    QVariant portion =
        hasPortion ? QVariant(number("PORTION_PRICE")) : (shown ? shown->portionPrice : QVariant());
    // A row that gives the prices the item already shows writes nothing: a workbook read back unchanged
    // adds no price rows.
    const auto differs = [](const QVariant &given, const QVariant &now) {
        // Compares at the five decimals that writePrice stores, so 10.000001 against 10 is no
        // change.
        return now.isNull() || NumRound(given.toDouble(), 5) != NumRound(now.toDouble(), 5);
    };
    // Say the size is 0.5 and the item shows 100 and 50. A row with 120 and 50 changes only the
    // price, so the portion price is worked out as 60. A row with 120 and 55 changes both, and
    // both are written as given. When the item has no price yet, each given cell counts as
    // changed.
    const bool priceChanged = hasPrice && (!shown || differs(price, shown->price));
    const bool portionChanged = hasPortion && (!shown || differs(portion, shown->portionPrice));
    if (shown && !priceChanged && !portionChanged)
        return false;
    // As in the record card: the price typed over follows into the other one; a cell that still holds what
    // the item shows was not typed over (a workbook exported with both prices, then one of them changed), so
    // the portion price never stays behind a new price. Both typed over are taken as given.
    TItemPrices p{price, portion};
    if (!(priceChanged && portionChanged))
        p = LinkPortionPrice(priceChanged ? "PRICE" : "PORTION_PRICE", price, portion, portionSz);
    rememberPrice(p.price, p.portionPrice);
    return writePendingPrice(assortId);
}

// Returns the group's name only when no workstation is linked to it. An empty text means it is
// linked or does not exist.
QString TAssortmentService::groupOnNoWorkstation(int groupId)
{
    const auto row = Db::SelectOne("select g.name from dict_groups g where g.id=:g and not exists("
                                   "select 1 from dict_ws_groups w where w.grp_id=g.id)",
                                   {{"g", groupId}});
    return row ? row->value("name").toString().trimmed() : QString();
}

QStringList TAssortmentService::groupsWithoutPrinting()
{
    // The department a line's ticket goes to is the group's print department, else its write-off one.
    // The group of cash operations prints no tickets: it is never named here, also where it was once linked.
    QStringList r;
    // A link is listed when the department that coalesce picks is not a partner marked
    // attr_department=1, which includes having no department at all. Groups with subgroups are
    // left out; the c.id<>g.id test keeps a group stored as its own parent from counting as its
    // own subgroup. A line reads like «Кофе» (Бар, Касса), with the workstations in brackets.
    for (const DbRow &row :
         Db::Select("select g.name, list(trim(w.name), ', ') as ws from dict_ws_groups wg "
                    "join dict_groups g on g.id=wg.grp_id join dict_workstations w on w.id=wg.ws_id "
                    "where g.id<>" + QString::number(CashOperationsGroupId()) + " and not exists(select 1 from dict_partners p where "
                    "p.id=coalesce(wg.print_to_depart_id, wg.department_id) and p.attr_department=1) "
                    "and not exists(select 1 from dict_groups c where c.parent_id=g.id and c.id<>g.id) "
                    "group by g.name order by g.name"))
        r << QStringLiteral("«%1» (%2)")
                 .arg(row.value("name").toString().trimmed(), row.value("ws").toString());
    return r;
}

// Only the first character counts after trimming. Without the parameter the result is empty, and
// the callers then have no group to offer.
QString TAssortmentService::defaultTaxGroup()
{
    const auto row =
        Db::SelectOne("select param_value from cfg_parameters where param_name = 'DEFAULT TAX GROUP'");
    return row ? row->value("param_value").toString().trimmed().left(1) : QString();
}

// Returns a name only for a group whose tax group is null or blank and which has no partner_id; in
// any other case, an unknown id included, the text is empty.
QString TAssortmentService::groupWithoutTaxGroup(int groupId)
{
    const auto row = Db::SelectOne("select name from dict_groups where id = :g "
                                   "and trim(coalesce(tax_group, '')) = '' and partner_id is null",
                                   {{"g", groupId}});
    return row ? row->value("name").toString().trimmed() : QString();
}

void TAssortmentService::setTaxGroup(int groupId, const QString &taxGroup)
{
    // The update gives the same result when repeated, so the unit may simply run again after a
    // lost connection.
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec("update dict_groups set tax_group = :t where id = :g", {{"t", taxGroup}, {"g", groupId}});
        },
        RerunWhenLost());
}

// Items may be edited by group only in a group without subgroups. A group stored as its own parent
// still counts as a leaf, and an id of 0 or less, meaning no group is chosen, does not.
bool TAssortmentService::isLeafGroup(int groupId)
{
    if (groupId <= 0)
        return false;
    const QString id = QString::number(groupId);
    return !Db::SelectOne("select first 1 id from dict_groups where parent_id=" + id + " and id<>" + id);
}

// Says why an imported row may not be taken in; an empty text lets it through. The article is
// checked first and for known items too, while the price is asked only of items the table does not
// hold yet.
QString TAssortmentService::incomingItemRefusal(const QVariantMap &values)
{
    const QString name = values.value("NAME").toString().trimmed();
    const QString article = values.value("ARTICLE").toString().trimmed();
    if (!article.isEmpty()) {
        const QVariant id = values.value("ID");
        // A row without an ID passes null, so any holder of the article counts. With an ID, the
        // item's own row is left out, otherwise importing an item again would clash with its own
        // article.
        const auto other = Db::SelectOne("select first 1 name from dict_assortment where article=:a"
                                         " and (cast(:id as integer) is null or id<>:id)",
                                         {{"a", article}, {"id", id.toString().isEmpty() ? QVariant() : id}});
        if (other)
            return QStringLiteral("артикул \"%1\" уже есть у товара \"%2\"; товар \"%3\" не добавлен.")
                .arg(article, other->value("name").toString().trimmed(), name);
    }
    // A new item without a price (or at 0) reaches the waiter's menu at nothing; an item the table holds
    // keeps its price when the row gives none.
    const QString id = values.value("ID").toString().trimmed();
    // An ID the table does not hold falls through to the price check, as a new item would.
    if (!id.isEmpty() &&
        Db::SelectOne("select first 1 1 from dict_assortment where id=:id", {{"id", id.toLongLong()}}))
        return QString();
    // An empty cell may come in as 0; a price below zero is a price (a deposit given back).
    const auto priced = [&](const char *field) {
        // A text that is not a number reads as 0 and so counts as no price.
        return QString(values.value(field).toString()).replace(',', '.').trimmed().toDouble() != 0;
    };
    if (!priced("PRICE") && !priced("PORTION_PRICE"))
        return QStringLiteral("у товара \"%1\" нет цены; товар не добавлен.").arg(name);
    return QString();
}

// Warns of an item that the till would refuse to sell because each tap orders a fractional portion
// in a group sold in whole quantities. An empty text means there is nothing against it, which is
// also the answer when the group or the portion size is missing.
QString TAssortmentService::saleRefusal(int groupId, const QVariant &portionSz, const QString &name)
{
    const double size = QString(portionSz.toString()).replace(',', '.').trimmed().toDouble();
    // A size counts as whole when it lies within rounding to three decimals: 2 and 1.0004 pass,
    // while 0.5 goes on to the group check.
    if (groupId <= 0 || !(size > 0) || NumRound(size - std::round(size), 3) == 0)
        return QString();
    const auto group = Db::SelectOne("select name, coalesce(attributes, 0) as attributes from dict_groups "
                                     "where id=:g",
                                     {{"g", groupId}});
    if (!group)
        return QString();
    // Bit 5: sold in whole quantities; a ticket (bit 10) or a time extension (bit 13) is ordered one at a
    // time whatever its portion size.
    const quint64 attrs = quint64(group->value("attributes").toLongLong());
    // Attributes of 32 have only bit 5 set, so a portion of 0.5 is refused. 1056 is 32 + 1024,
    // bits 5 and 10, and passes.
    if (!((attrs >> 5) & 1u) || ((attrs >> 10) & 1u) || ((attrs >> 13) & 1u))
        return QString();
    return QStringLiteral(
               "Товар «%1» нельзя будет продать: группа «%2» продается целым количеством, а каждое "
               "нажатие на товар заказывает размер порции %3. Укажите целый размер порции или "
               "снимите у группы «Продажа целым количеством».")
        .arg(name.trimmed(), group->value("name").toString().trimmed(),
             QLocale(QLocale::Russian).toString(size));
}

// Checks the price type the window started with, not the one chosen in its editor, and looks at
// today rather than at the price list date. An item priced only from tomorrow, or only in another
// price type, is therefore still reported.
QString TAssortmentService::menuGapText(int assortId, const QString &name) const
{
    if (assortId <= 0 || baseTypePriceId <= 0)
        return QString();
    const auto row = Db::SelectOne(
        "select tp.name, (select first 1 1 from dict_price_list p where p.assort_id=:a and "
        "p.type_price_id=tp.id "
        "and p.currency_id=:cur and p.dat<=current_date) as priced from dict_types_prices tp where tp.id=:tp",
        {{"a", assortId}, {"cur", currencyId}, {"tp", baseTypePriceId}});
    if (!row || !row->value("priced").isNull())
        return QString();
    return QStringLiteral("«%1» не будет в меню днем: нет цены «%2»")
        .arg(name.trimmed(), row->value("name").toString().trimmed());
}

void TAssortmentService::assignBarcode(int assortId, const QString &code)
{
    // A lost commit reply: the code is assigned when the item has it.
    const DbParams p{{"code", code.trimmed()}, {"assort_id", assortId}};
    // An insert, unlike the update-or-insert writes above, cannot just be run again. The check
    // looks for this very pair of code and item, so the same code on another item is not taken for
    // a finished write.
    UnitRetry retry;
    retry.alreadyDone = [&] {
        return Db::SelectOne("select first 1 1 as found from dict_articles where article=:code and "
                             "assort_id=:assort_id",
                             p)
            .has_value();
    };
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec("insert into dict_articles (article, assort_id) values (:code, :assort_id)", p);
        },
        retry);
}

// When set, answers for the group parameters and photo windows in place of running them.
std::function<int(QDialog *)> TDictAssortmentFrm::ExecHook;
// When set, picks among the items that share a barcode in place of the popup list.
std::function<int(const QStringList &, QPoint)> TDictAssortmentFrm::ChooseItem;

namespace
{
// Uses the same conditions as currentPrice, so the list shows the price that an import compares
// with. The column name serves as both the field read and the alias.
QString priceColumn(const char *column)
{
    return QStringLiteral("(select first 1 p.%1 from dict_price_list p where p.assort_id=a.id and p.dat<=:dat"
                          " and p.currency_id=:cur and p.type_price_id=:tp order by p.dat desc) as %1")
        .arg(column);
}

// The price types a time rule switches the tills to (a rule that still holds on the window's date and on some
// weekday) in which the item has no price of the window's currency by that date: from the rule's hour on, the
// till refuses such an item, so the list names them.
QString missingTimedPricesColumn()
{
    // The column lists the names of the price types concerned and is null when none is missing. A
    // rule with no weekdays set, or one that ended before :dat, is not counted.
    return QStringLiteral(
        "(select list(tp.name, ', ') from dict_types_prices tp where tp.id in (select r.type_price_id from "
        "dict_time_discounts r where r.type_price_id is not null and coalesce(r.days_of_week,0)<>0 and "
        "(r.date_stop is null or r.date_stop>=:dat)) and not exists(select * from dict_price_list p where "
        "p.assort_id=a.id and p.type_price_id=tp.id and p.currency_id=:cur and p.dat<=:dat)) "
        "as no_timed_price");
}
// A new item whose portion size was left empty is sold by the piece: size 1, so that its portion price
// follows its price in every price type it gets one (an empty size would leave the portion price at 0).
void newItemPortion(TeFibDataSet &ds)
{
    if (ds.State() == TeFibDataSet::dsInsert && ds.FieldByName("PORTION_SZ")->value().isNull())
        ds.FieldByName("PORTION_SZ")->setValue(1);
}
} // namespace

// Builds and connects the controls but opens no dataset: that waits for the first showEvent. The
// datasets are made first because the tree, the grids and the signal handlers refer to them.
TDictAssortmentFrm::TDictAssortmentFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName("DictAssortmentFrm");
    setWindowTitle("Ассортимент");
    resize(1000, 600);
    qrDictGroups = new TeFibDataSet(this);
    qrDictGroups->setObjectName("qrDictGroups");
    qrDictGroups->setSelectSQL(
        "select id, name, parent_id, currency_id, attributes, max_whole_modif,"
        " max_weight_modif, tax_group, partner_id, uid, icon from dict_groups order by name");
    qrDictGroups->AutoUpdateOptions.UpdateTableName = "DICT_GROUPS";
    qrDictGroups->AutoUpdateOptions.KeyFields = "ID";
    qrDictGroups->AutoUpdateOptions.GeneratorName = "GEN_ID_DICT_GROUPS";
    qrDictGroups->AutoCommit = true;
    // A new group starts with the venue's tax group, so that its items reach the fiscal receipt.
    qrDictGroups->BeforePost = [](TeFibDataSet &ds) {
        if (ds.State() == TeFibDataSet::dsInsert &&
            ds.FieldByName("TAX_GROUP")->value().toString().trimmed().isEmpty())
            ds.FieldByName("TAX_GROUP")->setValue(TAssortmentService::defaultTaxGroup());
    };
    qrDictAssort = makeItems("qrDictAssort", "a.grp_id=:grp");
    qrAssortment = makeItems("qrAssortment", QString());
    ReadCodeBar = new TReadCodeBar(this);
    // Called when several items share a barcode; returns the choice made in the list.
    ReadCodeBar->chooser = [this](const QStringList &names, int x, int y) {
        if (ChooseItem)
            return ChooseItem(names, QPoint(x, y));
        return ShowPopupList(names, x, y, 0, ReadCodeBar->MenuColor, &ReadCodeBar->MenuFont);
    };

    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    root->addLayout(top);
    top->addWidget(new QLabel("Дата прайс-листа", this));
    edDat = new QDateEdit(QDate::currentDate(), this);
    edDat->setObjectName("edDat");
    edDat->setCalendarPopup(true);
    edDat->setDisplayFormat("dd.MM.yyyy");
    top->addWidget(edDat);
    auto lookup = [&](TeEdit *&ed, const char *name, const QString &label, const char *table, int picker) {
        top->addWidget(new QLabel(label, this));
        ed = new TeEdit(this);
        ed->setObjectName(name);
        ed->EditAttr = EditAttr::Lookup | EditAttr::RefWindow;
        ed->Style = TeEdit::esEllipsis;
        ed->RefDescr.TableName = table;
        ed->RefDescr.KeyFields = "ID";
        ed->RefDescr.ResultField = "NAME";
        ed->RefDescr.RefObjId = picker;
        top->addWidget(ed);
    };
    lookup(edTypePrice, "edTypePrice", "Категория цены", "DICT_TYPES_PRICES", 13);
    lookup(edCurrency, "edCurrency", "Валюта", "DICT_CURRENCY", 10);
    // The room the buttons leave goes to the price type, so its name shows whole; a currency's is short.
    top->setStretchFactor(edTypePrice, 1);
    edTypePrice->setMinimumWidth(edTypePrice->fontMetrics().horizontalAdvance(QStringLiteral("Основная ...")) + 30);
    btGrpParams = new QPushButton("Параметры\nгруппы", this);
    btGrpParams->setObjectName("btGrpParams");
    btPhoto = new QPushButton("Фото\nтовара", this);
    btPhoto->setObjectName("btPhoto");
    btCalc = new QPushButton("Состав", this);
    btCalc->setObjectName("btCalc");
    btCalc->setCheckable(true);
    btHistory = new QPushButton("Информация\nпо товару", this);
    btHistory->setObjectName("btHistory");
    btHistory->setCheckable(true);
    btClose = new QPushButton("Закрыть", this);
    btClose->setObjectName("btClose");
    for (QPushButton *b : {btGrpParams, btPhoto, btCalc, btHistory, btClose})
        top->addWidget(b);

    // the panels lie under the item lists, so they are always under the list of the active tab
    auto *body = new QSplitter(Qt::Vertical, this);
    body->setObjectName("spBody");
    root->addWidget(body, 1);
    pc1 = new QTabWidget(body);
    pc1->setObjectName("pc1");
    // The panels ask for the item through a callback instead of holding a dataset, so they follow
    // the user from one tab to the other.
    pnHistory = new TAssortDetailPanel([this] { return currentItem(); }, body);
    pnCalc = new TAssortCompositionPanel([this] { return currentItem(); }, body);
    pnHistory->hide();
    pnCalc->hide();
    body->setStretchFactor(0, 4);
    body->setStretchFactor(1, 2);
    body->setStretchFactor(2, 2);
    btCalcByGroup = pnCalc->btCalcByGroup;
    btCalcByAssort = pnCalc->btCalcByAssort;
    auto *tsByGroup = new QSplitter(this);
    tsByGroup->setObjectName("tsByGroup");
    auto *plGroups = new QWidget(tsByGroup);
    auto *groupsLay = new QVBoxLayout(plGroups);
    groupsLay->setContentsMargins(0, 0, 0, 0);
    trGroups = new TeDbTree(plGroups);
    groupsLay->addWidget(trGroups, 1);
    lbNoPrint = new QLabel(plGroups);
    lbNoPrint->setObjectName("lbNoPrint");
    lbNoPrint->setWordWrap(true);
    lbNoPrint->setStyleSheet("color: #a01010;");
    lbNoPrint->hide();
    groupsLay->addWidget(lbNoPrint);
    trGroups->setObjectName("trGroups");
    trGroups->Id = 4;
    trGroups->TableName = "DICT_GROUPS";
    trGroups->FieldId = "ID";
    trGroups->FieldParentId = "PARENT_ID";
    trGroups->FieldName = "NAME";
    trGroups->DataSet = qrDictGroups;
    grDictAssort = new TeDBGrid(tsByGroup);
    grDictAssort->setObjectName("grDictAssort");
    grDictAssort->Id = 23;
    tsByGroup->setStretchFactor(1, 3);
    pc1->addTab(tsByGroup, "По группам");
    grAssortment = new TeDBGrid(this);
    grAssortment->setObjectName("grAssortment");
    grAssortment->Id = 1;
    pc1->addTab(grAssortment, "Весь список");

    // a new item of the by-group list belongs to the chosen group
    qrDictAssort->BeforePost = [this](TeFibDataSet &ds) {
        if (ds.State() == TeFibDataSet::dsInsert)
            ds.FieldByName("GRP_ID")->setValue(trGroups->GetIntId());
        newItemPortion(ds);
    };
    qrAssortment->BeforePost = newItemPortion;
    connect(trGroups, &QTreeWidget::currentItemChanged, this, [this] { groupChosen(); });
    // Each tab has its own dataset, so changes made on one are not seen on the other until it is
    // refreshed. Connecting after the tabs are added keeps the first addTab, which also changes
    // the current tab, from refreshing a list that is not open yet.
    connect(pc1, &QTabWidget::currentChanged, this, [this] {
        try {
            activeItems()->FullRefresh();
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
        itemChanged();
    });
    for (TeFibDataSet *ds : {qrDictAssort, qrAssortment}) {
        // reopenItems opens both lists, but only the one on the active tab may move the tree and
        // the panels.
        auto follow = [this, ds] {
            if (ds == activeItems())
                itemChanged();
        };
        connect(ds, &TeFibDataSet::currentRowChanged, this, follow);
        connect(ds, &TeFibDataSet::opened, this, follow);
    }
    connect(btHistory, &QPushButton::toggled, this, [this](bool on) {
        pnHistory->setVisible(on);
        if (on)
            itemChanged();
    });
    connect(btCalc, &QPushButton::toggled, this, [this](bool on) {
        pnCalc->setVisible(on);
        if (on)
            itemChanged();
    });
    connect(edDat, &QDateEdit::dateChanged, this, [this] { reopenItems(); });
    // Waits for the end of the editing, so the lists are not queried again for each character
    // typed.
    for (TeEdit *ed : {edTypePrice, edCurrency})
        connect(ed, &QLineEdit::editingFinished, this, [this] { reopenItems(); });
    connect(btGrpParams, &QPushButton::clicked, this, &TDictAssortmentFrm::btGrpParamsClick);
    connect(btPhoto, &QPushButton::clicked, this, &TDictAssortmentFrm::btPhotoClick);
    connect(btCalcByGroup, &QPushButton::clicked, this, &TDictAssortmentFrm::btCalcByGroupClick);
    connect(btCalcByAssort, &QPushButton::clicked, this, &TDictAssortmentFrm::btCalcByAssortClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    Loaded();
}

TDictAssortmentFrm::~TDictAssortmentFrm() = default;

// Builds one of the two item lists: with a condition, one group's items by name; without it, all
// items by group and name. Only fields of DICT_ASSORTMENT are saved with the row. The prices and
// attributes come from subselects, so OnPostWrite has to store them in their own tables. The
// @@attributes%@ mark takes the text of attributesMacro, which showEvent sets before the first
// opening.
TeFibDataSet *TDictAssortmentFrm::makeItems(const QString &name, const QString &condition)
{
    auto *ds = new TeFibDataSet(this);
    ds->setObjectName(name);
    QString sql = "select a.id, a.name, a.grp_id, g.name as grp_name, a.unit_name, a.article, a.notes,"
                  " a.attributes, a.make_time, a.channel, a.portion_sz, a.time_interval, " +
                  priceColumn("price") + ", " + priceColumn("portion_price") + ", " +
                  missingTimedPricesColumn() +
                  " @@attributes%@ from dict_assortment a left join dict_groups g on g.id=a.grp_id";
    if (!condition.isEmpty())
        sql += " where " + condition + " order by a.name";
    else
        sql += " order by g.name, a.name";
    ds->setSelectSQL(sql);
    ds->AutoUpdateOptions.UpdateTableName = "DICT_ASSORTMENT";
    ds->AutoUpdateOptions.KeyFields = "ID";
    ds->AutoUpdateOptions.GeneratorName = "GEN_ID_DICT_ASSORTMENT";
    ds->AutoCommit = true;
    // the pending price and attributes belong to the row being edited: a new edit or a cancel drops them
    auto drop = [this](TeFibDataSet &) {
        service.dropPendingPrice();
        m_pendingAttrs.clear();
    };
    ds->BeforeEdit = drop;
    ds->BeforeInsert = drop;
    ds->AfterCancel = drop;
    // The item's row, its attributes and its price are written in one unit: the post's. A failed write
    // leaves none of them and the row stays in edit with its price and attributes still pending; the write
    // may run again after a lost connection, so the price stays pending until the post is through.
    ds->OnPostWrite = [this](TeFibDataSet &d) {
        const int id = d.FieldByName("ID")->value().toInt();
        // Written in the order of editing, so when the same attribute was changed twice the later
        // value stays.
        for (const auto &a : std::as_const(m_pendingAttrs))
            TAssortmentService::writeAttribute(a.first, id, a.second);
        if (!service.pricePending())
            return;
        // writePendingPrice lowers the flag itself. It is raised again whether the write succeeds
        // or throws: a rerun then writes the price again, and AfterPost can see that there was
        // one.
        try {
            service.writePendingPrice(id);
        } catch (...) {
            service.restorePendingPrice();
            throw;
        }
        service.restorePendingPrice();
    };
    ds->AfterPost = [this](TeFibDataSet &d) {
        // Read before it is dropped: it decides whether the row is read again, which shows the
        // price as the price list now gives it.
        const bool priced = service.pricePending();
        service.dropPendingPrice();
        m_pendingAttrs.clear();
        try {
            if (priced)
                d.RefreshRow();
            // An item of a group no workstation sells never reaches a waiter: say where to link it.
            const int grp = d.FieldByName("GRP_ID")->value().toInt();
            // The hint comes once per group for as long as the window object lives. The group is
            // marked before the message opens, so a post made meanwhile does not ask again.
            if (grp > 0 && !m_hintedGroups.contains(grp)) {
                const QString group = TAssortmentService::groupOnNoWorkstation(grp);
                if (!group.isEmpty()) {
                    m_hintedGroups.insert(grp);
                    MessageBoxes().show(
                        MsgKind::Information,
                        QStringLiteral("Группа \"%1\" не подключена ни к одной рабочей станции: "
                                       "ее товары не появятся в меню официанта. Подключите ее в "
                                       "окне \"Отделы\" кнопкой \"Настройка групп\".")
                            .arg(group),
                        windowTitle(), QMessageBox::Ok, QMessageBox::Ok);
                }
            }
            if (grp > 0 && !m_taxAskedGroups.contains(grp))
                askTaxGroup(grp);
            // An item the tills' own price type has no price for is left out of their menu: said at once,
            // or once for a whole paste.
            const QString gap = service.menuGapText(d.FieldByName("ID")->value().toInt(),
                                                    d.FieldByName("NAME")->value().toString());
            TeDBGrid *grid = &d == qrDictAssort ? grDictAssort : grAssortment;
            // In a paste the gaps are collected here and shown together by OnIncomingRowsDone,
            // instead of one message per row.
            if (!gap.isEmpty() && grid->EditMode == emSilentInsert)
                m_menuGaps << gap;
            else if (!gap.isEmpty())
                MessageBoxes().show(MsgKind::Information, gap + QLatin1Char('.'), windowTitle(),
                                    QMessageBox::Ok, QMessageBox::Ok);
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
    };
    return ds;
}

// Called after an item posts. A group is marked as asked only once it is found without a tax
// group, so the question comes once, whatever the answer; a group that has one is checked again at
// the next post. Without a default tax group there is nothing to offer, and the message only
// points to the group's parameters. Database errors pass to AfterPost, which shows them.
void TDictAssortmentFrm::askTaxGroup(int grp)
{
    // An item of a group without a tax group would be paid in full but left out of the fiscal receipt.
    const QString group = TAssortmentService::groupWithoutTaxGroup(grp);
    if (group.isEmpty())
        return;
    m_taxAskedGroups.insert(grp);
    const QString tax = TAssortmentService::defaultTaxGroup();
    const QString lost = QStringLiteral("У группы \"%1\" не указана налоговая группа: ее товары не попадут в "
                                        "фискальный чек.")
                             .arg(group);
    if (tax.isEmpty()) {
        MessageBoxes().show(MsgKind::Warning,
                            lost + QStringLiteral(" Укажите ее кнопкой \"Параметры группы\"."), windowTitle(),
                            QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (MessageBoxes().show(
            MsgKind::Question, lost + QStringLiteral(" Указать налоговую группу \"%1\"?").arg(tax),
            windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    TAssortmentService::setTaxGroup(grp, tax);
}

// Describes the columns of one item grid and attaches its edit and import handlers. withGroup is
// set for the whole list, which shows the group as a column; the by-group list takes it from the
// tree. The attributes must be loaded into m_attrs before this runs, since each becomes a column.
void TDictAssortmentFrm::setupItemGrid(TeDBGrid *grid, TeFibDataSet *ds, bool withGroup)
{
    QVector<TDictColumn> cols;
    auto col = [&](const char *field, const QString &title, qint64 attr = 0, int width = 90) {
        TDictColumn c;
        c.field = field;
        c.title = title;
        c.editAttr = attr;
        c.width = width;
        cols.append(c);
        // The pointer is good only until the next call: appending may move the whole vector.
        // Callers finish with one column before adding another.
        return &cols.last();
    };
    col("NAME", "Наименование", EditAttr::Required, 240);
    if (withGroup) {
        TDictColumn *g = col("GRP_NAME", "Группа", EditAttr::Lookup, 150);
        g->sourceField = "GRP_ID";
        g->refTable = "DICT_GROUPS";
        g->refObjId = 4;
    }
    col("UNIT_NAME", "Ед.", EditAttr::Required, 50);
    col("ARTICLE", "Артикул");
    col("PRICE", "Цена", EditAttr::Number)->displayFormat = "#######0.00###";
    // An empty portion cell is empty, not 0: a new item's empty portion size becomes 1 and an empty portion
    // price follows the price.
    col("PORTION_PRICE", "Цена за|порцию", EditAttr::Number | EditAttr::EmptyIsNull)->displayFormat =
        "#######0.00###";
    col("PORTION_SZ", "Размер|порции", EditAttr::Number | EditAttr::EmptyIsNull, 70);
    col("NO_TIMED_PRICE", "Нет цены|по времени", 0, 110)->readOnly = true;
    col("MAKE_TIME", "Время|приготовления", EditAttr::Number, 90);
    col("NOTES", "Примечания", 0, 160);
    col("ATTRIBUTES", "Обязательность|модификатора", EditAttr::CheckBox, 100)->visible = false;
    col("CHANNEL", "Номер канала|коммутатора", EditAttr::Number, 90)->visible = false;
    col("TIME_INTERVAL", "Интервал|времени (мин)", EditAttr::Number, 90)->visible = false;
    for (const TItemAttribute &a : std::as_const(m_attrs)) {
        qint64 kind = 0;
        QStringList values;
        // Types other than 2 to 5 keep kind 0 and are edited as plain text. If the values of a
        // type 5 attribute cannot be read, the column still appears, with an empty pick list.
        if (a.type == 2)
            kind = EditAttr::Number;
        else if (a.type == 3)
            kind = EditAttr::CalendarDate;
        else if (a.type == 4)
            kind = EditAttr::CheckBox;
        else if (a.type == 5) {
            kind = EditAttr::PickList;
            try {
                values = TAssortmentService::attributeValues(a.id);
            } catch (const EAppError &e) {
                ShowAppError(e);
            }
        }
        TDictColumn *c = col(a.column().toUtf8().constData(), a.name, kind, 120);
        c->field = a.column();
        c->pickList = values;
    }
    SetupDictGrid(grid, ds, cols);
    grid->OnCheckIncomingRow = [this, withGroup](TeDBGrid *, const QVariantMap &values) {
        const QString refusal = TAssortmentService::incomingItemRefusal(values);
        if (!refusal.isEmpty() || !values.contains("PORTION_SZ"))
            return refusal;
        // The condition groups as (row has a group, or whole list) ? row : tree. A group given in
        // the row wins, and the whole list does not fall back on the tree, whose selection belongs
        // to the other tab.
        const int grp = values.value("GRP_ID").toInt() > 0 || withGroup ? values.value("GRP_ID").toInt()
                                                                        : trGroups->GetIntId();
        const QString unsellable =
            TAssortmentService::saleRefusal(grp, values.value("PORTION_SZ"), values.value("NAME").toString());
        return unsellable.isEmpty() ? QString() : unsellable + QStringLiteral(" Товар не добавлен.");
    };
    // An imported row's prices go to the price list of the window's date, price type and currency, and its
    // attribute cells to the item's attributes, in the import's unit with the item's row.
    grid->IncomingExtraFields = QStringList{"PRICE", "PORTION_PRICE"};
    for (const TItemAttribute &a : std::as_const(m_attrs))
        grid->IncomingExtraFields << a.column();
    grid->OnIncomingRowWritten = [this](TeDBGrid *, const QVariant &key, const QVariantMap &values) {
        const int id = key.toInt();
        // Only attributes the row carries are written; a column missing from the workbook leaves
        // the item's value alone.
        for (const TItemAttribute &a : std::as_const(m_attrs))
            if (values.contains(a.column()))
                TAssortmentService::writeAttribute(a.id, id, values.value(a.column()).toString());
        service.writeIncomingPrice(id, values);
        // The name is read from the table because a row for an existing item may come without it.
        const auto name = Db::SelectOne("select name from dict_assortment where id=:id", {{"id", id}});
        const QString gap = service.menuGapText(id, name ? name->value("name").toString() : QString());
        if (!gap.isEmpty())
            m_menuGaps << gap;
    };
    grid->OnIncomingRowsDone = [this](TeDBGrid *, bool written) {
        // Emptied even when nothing was written, so the gaps of a failed import do not appear in
        // the next one's message.
        const QStringList gaps = std::exchange(m_menuGaps, {});
        if (written && !gaps.isEmpty())
            MessageBoxes().show(MsgKind::Information,
                                QStringLiteral("Проверьте цены:\n- ") + gaps.join(QStringLiteral("\n- ")),
                                windowTitle(), QMessageBox::Ok, QMessageBox::Ok);
    };
    grid->OnEndEdit = [this](TeDBGrid *g, const QString &field, bool &modified) {
        return endEdit(g, field, modified);
    };
    if (!withGroup)
        grid->OnBegEdit = [this](TeDBGrid *, const QString &) {
            const int grp = trGroups->GetIntId();
            bool leaf = false;
            try {
                leaf = TAssortmentService::isLeafGroup(grp);
            } catch (const EAppError &e) {
                ShowAppError(e);
                return false;
            }
            if (!leaf && grp > 0)
                MessageBoxes().show(MsgKind::Warning, GetMessageText(1160), windowTitle(), QMessageBox::Ok,
                                    QMessageBox::Ok);
            return leaf;
        };
}

// Runs when a cell, or with the field "ALL" a whole row from the record card, has been edited.
// Returning false keeps the edit open. Nothing is written to the database here: the prices and
// attributes are held until the row posts, and dropped if the edit is cancelled.
bool TDictAssortmentFrm::endEdit(TeDBGrid *grid, const QString &field, bool modified)
{
    TeFibDataSet *ds = grid == grDictAssort ? qrDictAssort : qrAssortment;
    const QString f = field.toUpper();
    try {
        // An item every tap on which the till would refuse is not stored: the reason is shown, the edit
        // stays open.
        if (modified) {
            // A row being inserted in the by-group list has not yet been given its group, so the
            // tree's group is checked. In the other cases the row's own GRP_ID counts.
            const bool newInGroup = grid == grDictAssort && ds->State() == TeFibDataSet::dsInsert;
            const int grp = newInGroup ? trGroups->GetIntId() : ds->FieldByName("GRP_ID")->value().toInt();
            const QString unsellable = TAssortmentService::saleRefusal(
                grp, ds->FieldByName("PORTION_SZ")->value(), ds->FieldByName("NAME")->value().toString());
            if (!unsellable.isEmpty()) {
                MessageBoxes().show(MsgKind::Warning, unsellable, windowTitle(), QMessageBox::Ok,
                                    QMessageBox::Ok);
                return false;
            }
        }
        if (f == "PRICE" || f == "PORTION_PRICE" || f == "PORTION_SZ" || f == "ALL") {
            // Has to come before the linking. A new item with an empty size gets 1 here, so a
            // typed price of 80 gives a portion price of 80; with the size still empty, the
            // portion price would stay empty.
            newItemPortion(*ds);
            const TItemPrices p = LinkPortionPrice(f, ds->FieldByName("PRICE")->value(),
                                                   ds->FieldByName("PORTION_PRICE")->value(),
                                                   ds->FieldByName("PORTION_SZ")->value().toDouble());
            ds->FieldByName("PRICE")->setValue(p.price);
            ds->FieldByName("PORTION_PRICE")->setValue(p.portionPrice);
            service.rememberPrice(p.price, p.portionPrice);
        }
        const int attr = TAssortmentService::attributeIdOf(f);
        if (attr > 0) {
            const QString value = ds->FieldByName(f)->value().toString();
            m_pendingAttrs.append({attr, value}); // written with the item's row when it posts
        }
        // The record card hands over the whole row without saying what changed, so every attribute
        // is queued.
        if (f == "ALL")
            for (const TItemAttribute &a : std::as_const(m_attrs))
                m_pendingAttrs.append({a.id, ds->FieldByName(a.column())->value().toString()});
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    return true;
}

// Depends on the order in which the constructor adds the tabs: the by-group list must stay the
// first.
bool TDictAssortmentFrm::byGroup() const
{
    return pc1->currentIndex() == 0;
}

TeDBGrid *TDictAssortmentFrm::activeGrid() const
{
    return byGroup() ? grDictAssort : grAssortment;
}

TeFibDataSet *TDictAssortmentFrm::activeItems() const
{
    return byGroup() ? qrDictAssort : qrAssortment;
}

// Returns 0 when there is no stored item to work with: list closed, list empty, or a row being
// inserted, which may have no id yet.
int TDictAssortmentFrm::currentItem() const
{
    const TeFibDataSet *ds = activeItems();
    if (!ds->Active() || ds->IsEmpty() || ds->State() == TeFibDataSet::dsInsert)
        return 0;
    return ds->FieldByName("ID")->value().toInt();
}

// Brings the tree and the panels into line with the current item. It runs on each row change, on
// opening a list, on switching tabs and when a panel is shown; an item of 0 is passed on too, so
// the panels do not keep showing the previous one.
void TDictAssortmentFrm::itemChanged()
{
    const int item = currentItem();
    if (byGroup() && item > 0) {
        // an item of another group (the list serving as a picker): the tree shows its group
        const int grp = qrDictAssort->FieldByName("GRP_ID")->value().toInt();
        if (grp > 0 && grp != trGroups->GetIntId()) {
            QWidget *focused = focusWidget();
            // While the flag is up groupChosen ignores the tree's change. Without it the by-group
            // list would be reopened for that group and lose the very row being followed. The
            // focus is put back afterwards, in case expanding the tree moved it.
            m_followingItem = true;
            trGroups->ExpandItem(QString::number(grp));
            m_followingItem = false;
            if (focused)
                focused->setFocus();
        }
    }
    // the barcodes follow the item always; the price history, units and composition only while shown
    pnHistory->reopen(item);
    if (!pnCalc->isHidden())
        pnCalc->reopen(item);
}

// Shows a standing note under the tree, not a message box, because it is checked each time the
// window is shown or activated.
void TDictAssortmentFrm::showGroupsWithoutPrinting()
{
    QStringList groups;
    try {
        groups = TAssortmentService::groupsWithoutPrinting();
    } catch (const EAppError &e) {
        // Only a hint: the window works on without it, and the next activation tries again.
        WriteDebug(QStringLiteral("groups without a print department: ") + e.message());
        return;
    }
    lbNoPrint->setText(QStringLiteral("Нет подразделения печати, заказы не печатаются: ") +
                       groups.join(QStringLiteral(", ")) +
                       QStringLiteral(". Укажите его в окне \"Отделы\" кнопкой \"Настройка групп\"."));
    lbNoPrint->setVisible(!groups.isEmpty());
}

void TDictAssortmentFrm::changeEvent(QEvent *e)
{
    TeForm::changeEvent(e);
    // The workstations' groups may have been set up in another window meanwhile.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && m_shown)
        showGroupsWithoutPrinting();
}

// Lets go of the panels' data while the window is hidden; the next showEvent fills them again
// through itemChanged.
void TDictAssortmentFrm::hideEvent(QHideEvent *e)
{
    pnHistory->closeData();
    pnCalc->closeData();
    TeForm::hideEvent(e);
}

// The first show does the set-up, and its order matters: the attributes are read first, as both
// the queries and the grid columns are built from them, then come the grids, the price keys and
// the group tree, and last reopenItems, which needs all of these. Later shows only refresh the
// print note and the panels.
void TDictAssortmentFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    ReadCodeBar->Init();
    showGroupsWithoutPrinting();
    if (m_shown) {
        itemChanged(); // the panels' rows were let go when the window was hidden
        return;
    }
    m_shown = true;
    // the attribute columns are read once, on the first show (the window is made before the log-on); a new
    // attribute shows after a restart
    try {
        m_attrs = TAssortmentService::attributes();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Both queries need the attribute columns before they open, or the grids would have columns
    // with no field behind them.
    for (TeFibDataSet *ds : {qrDictAssort, qrAssortment})
        ds->ParamByName("attributes")->setValue(TAssortmentService::attributesMacro(m_attrs));
    setupItemGrid(grDictAssort, qrDictAssort, false);
    setupItemGrid(grAssortment, qrAssortment, true);
    grDictAssort->Loaded();
    grAssortment->Loaded();
    pnHistory->loaded();
    pnCalc->loaded();
    try {
        service.initPriceKeys(CurrentSession().TypePriceID, CurrentSession().CurrencyID);
        // The keys go into the editors, not just the service, because reopenItems reads them back
        // from there.
        edTypePrice->RefDescr.KeyValue = QString::number(service.typePriceId);
        edTypePrice->Refresh();
        edCurrency->RefDescr.KeyValue = QString::number(service.currencyId);
        edCurrency->Refresh();
        qrDictGroups->Open();
        trGroups->BuildTree();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    reopenItems();
}

// Copies the date, price type and currency from the editors into the service and opens both lists
// with them. New prices are written for the same three values, so what is typed lands in the price
// list on screen. A key that is empty or not a number becomes 0.
void TDictAssortmentFrm::reopenItems()
{
    service.priceDate = edDat->date();
    service.typePriceId = edTypePrice->RefDescr.KeyValue.toInt();
    service.currencyId = edCurrency->RefDescr.KeyValue.toInt();
    try {
        for (TeFibDataSet *ds : {qrDictAssort, qrAssortment}) {
            // Closed first, so that the new parameter values take effect on opening.
            ds->Close();
            ds->ParamByName("dat")->setValue(service.priceDate);
            ds->ParamByName("cur")->setValue(service.currencyId);
            ds->ParamByName("tp")->setValue(service.typePriceId);
            if (ds == qrDictAssort)
                ds->ParamByName("grp")->setValue(trGroups->GetIntId());
            ds->Open();
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Reopens only the by-group list, as the whole list does not depend on the tree. The date and
// price parameters keep the values reopenItems gave them.
void TDictAssortmentFrm::groupChosen()
{
    if (m_followingItem)
        return;
    try {
        qrDictAssort->Close();
        qrDictAssort->ParamByName("grp")->setValue(trGroups->GetIntId());
        qrDictAssort->Open();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TDictAssortmentFrm::btGrpParamsClick()
{
    const int grp = trGroups->GetIntId();
    // The parameters window works on the current row of the groups dataset, so that row has to be
    // the tree's group first.
    if (grp <= 0 || !qrDictGroups->Locate("ID", grp))
        return;
    // The group's tax group may have been set since the tree was read (a new item's question).
    try {
        qrDictGroups->RefreshRow();
    } catch (const EAppError &e) {
        ShowAppError(e);
        return;
    }
    TGroupAttrFrm frm(qrDictGroups, this);
    ExecHook ? ExecHook(&frm) : frm.exec();
}

void TDictAssortmentFrm::btPhotoClick()
{
    TeFibDataSet *ds = activeItems();
    if (!ds->Active() || ds->IsEmpty())
        return;
    const int id = ds->FieldByName("ID")->value().toInt();
    // A row that has not been stored has no id for a photo to belong to.
    if (id <= 0)
        return;
    TAssortPhotoFrm frm(id, this);
    ExecHook ? ExecHook(&frm) : frm.exec();
}

// Prints the composition cards of a group: the tree's on the first tab, the current item's on the
// whole list. Returns false when there is no group, the report is missing or an error was shown.
bool TDictAssortmentFrm::btCalcByGroupClick()
{
    int grp = 0;
    if (byGroup())
        grp = trGroups->GetIntId();
    else if (qrAssortment->Active() && !qrAssortment->IsEmpty())
        grp = qrAssortment->FieldByName("GRP_ID")->value().toInt();
    try {
        return grp > 0 && CalcCards::print(reports ? *reports : ReportManagerCalcCards(), "grp_id", grp);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    return false;
}

bool TDictAssortmentFrm::btCalcByAssortClick()
{
    QList<int> marked;
    // Marks whose key is not a positive number are skipped. When none is left, assortList falls
    // back on the current item.
    for (const QString &key : activeGrid()->MarkList())
        if (key.toInt() > 0)
            marked.append(key.toInt());
    TeFibDataSet *ds = activeItems();
    const int current = ds->Active() && !ds->IsEmpty() ? ds->FieldByName("ID")->value().toInt() : 0;
    try {
        return CalcCards::print(reports ? *reports : ReportManagerCalcCards(), "assort_list",
                                CalcCards::assortList(marked, current));
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    return false;
}

// Handles a scanned barcode. A known code moves the whole list to its item; an unknown one is
// offered to the current item. Returns true only when the item was found in the list or the code
// was assigned, and false when the user closes the choice or declines.
bool TDictAssortmentFrm::BarcodeHandle(const QString &code)
{
    const QString c = code.trimmed();
    if (c.isEmpty())
        return false;
    try {
        // when several items share the code, the user picks one from a list by the item grid
        TeDBGrid *g = activeGrid();
        const int rowH = g->RowHeight > 0 ? g->RowHeight : g->fontMetrics().height() + 4;
        // The list of items opens 50 pixels in and two rows down from the grid's corner: with rows
        // of 24 pixels, at (50, 48) in the grid, turned into screen coordinates.
        const QPoint at = g->mapToGlobal(QPoint(50, 2 * rowH));
        ReadCodeBar->MenuX = at.x();
        ReadCodeBar->MenuY = at.y();
        ReadCodeBar->MenuColor = g->palette().color(QPalette::Base);
        ReadCodeBar->MenuFont = g->font();
        ReadCodeBar->Decode(c);
        if (ReadCodeBar->ChoiceDismissed)
            return false;
        if (ReadCodeBar->CodeExist) {
            // The item may belong to any group, so it is looked for in the whole list. Switching
            // tabs refreshes that list before Locate runs.
            pc1->setCurrentIndex(1);
            return qrAssortment->Locate("ID", ReadCodeBar->CodeTov);
        }
        TeFibDataSet *ds = activeItems();
        if (!ds->Active() || ds->IsEmpty())
            return false;
        const int id = ds->FieldByName("ID")->value().toInt();
        const QString text = GetMessageText(1138).replace("%s", ds->FieldByName("NAME")->value().toString());
        if (MessageBoxes().show(MsgKind::Question, text, windowTitle(), QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Yes) != QMessageBox::Yes)
            return false;
        TAssortmentService::assignBarcode(id, c);
        return true;
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    return false;
}

namespace
{
// Passes each call on to the shared reports form. The form is fetched at the time of the call, so
// creating this object does not need it.
class TManagerCalcCards : public ICalcCardReports
{
public:
    int ReportByName(const QString &name) override { return ReportsFrm()->ReportByName(name); }
    TfrxReport *Prepare(int repId) override { return ReportsFrm()->Prepare(nullptr, repId); }
    void InitParamByName(TfrxReport *rep, const QString &name, const QVariant &value) override
    {
        ReportsFrm()->InitParamByName(rep, name, value);
    }
    bool MakeReport(TfrxReport *rep, int toDo, bool askParams) override
    {
        return ReportsFrm()->MakeReport(rep, toDo, askParams);
    }
};
} // namespace

// The object is made on first use and lasts until the program ends, so the reference may be kept.
// The window's reports pointer, when set, is used instead.
ICalcCardReports &ReportManagerCalcCards()
{
    static TManagerCalcCards manager;
    return manager;
}

namespace CalcCards
{
// Marked items take precedence over the current one. Marks 5 and 9 give "5;9;" with the quotes as
// part of the text, and no marks with current item 7 give "7;". With neither, the text is empty
// and print refuses it.
QString assortList(const QList<int> &marked, int current)
{
    QString list;
    for (int id : marked)
        list += QString::number(id) + ';';
    if (list.isEmpty() && current > 0)
        list = QString::number(current) + ';';
    return list.isEmpty() ? QString() : '"' + list + '"';
}

bool print(ICalcCardReports &reports, const QString &param, const QVariant &value)
{
    // Refuses an empty value or 0 before looking for the report, so nothing is printed without a
    // group or an item.
    if (value.isNull() || value.toString().isEmpty() || value.toString() == "0")
        return false;
    // The report is looked up by a name held in the message texts, so changing that text breaks
    // the link. An id of 0 means there is no such report.
    const int id = reports.ReportByName(GetMessageText(1162));
    TfrxReport *rep = id ? reports.Prepare(id) : nullptr;
    if (!rep)
        return false;
    reports.InitParamByName(rep, param, value);
    return reports.MakeReport(rep, 1, true);
}
} // namespace CalcCards
