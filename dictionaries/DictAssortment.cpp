#include "dictionaries/DictAssortment.h"

#include "core/Rounding.h"
#include "core/UnitOfWork.h"

TItemPrices LinkPortionPrice(const QString &field, const QVariant &price, const QVariant &portionPrice,
                             double portionSz)
{
    TItemPrices r{price, portionPrice};
    if (!(portionSz > 0))
        return r; // no portion size: the two prices are independent
    const QString f = field.toUpper();
    if (f == "PORTION_PRICE") {
        if (!portionPrice.isNull())
            r.price = portionPrice.toDouble() / portionSz;
    } else if (f == "PRICE" || f == "PORTION_SZ") {
        if (!price.isNull())
            r.portionPrice = price.toDouble() * portionSz;
    }
    return r;
}

void TAssortmentService::initPriceKeys(int sessionTypePrice, int sessionCurrency)
{
    typePriceId = sessionTypePrice;
    if (typePriceId < 1) {
        const auto row = Db::SelectOne("select first 1 id from dict_types_prices order by id");
        typePriceId = row ? row->value("id").toInt() : 0;
    }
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

void TAssortmentService::writeAttribute(int attributeId, int assortId, const QString &value)
{
    Db::Exec("update or insert into dict_assort_attr (attribute_id, assort_id, attr_value)"
             " values (:attribute_id, :assort_id, :attr_value) matching (attribute_id, assort_id)",
             {{"attribute_id", attributeId}, {"assort_id", assortId}, {"attr_value", value}});
}

int TAssortmentService::attributeIdOf(const QString &column)
{
    if (!column.startsWith("ATTR_", Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int id = column.mid(5).toInt(&ok);
    return ok && id > 0 ? id : 0;
}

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

void TAssortmentService::rememberPrice(const QVariant &price, const QVariant &portionPrice)
{
    m_price = price.toDouble();
    m_portionPrice = portionPrice.toDouble();
    m_pending = true;
}

bool TAssortmentService::writePendingPrice(int assortId)
{
    if (!m_pending)
        return false;
    // dropped first: a failed write must not follow the next item that posts
    m_pending = false;
    writePrice(assortId, m_price, m_portionPrice);
    return true;
}

bool TAssortmentService::isLeafGroup(int groupId)
{
    if (groupId <= 0)
        return false;
    const QString id = QString::number(groupId);
    return !Db::SelectOne("select first 1 id from dict_groups where parent_id=" + id + " and id<>" + id);
}

QList<int> TAssortmentService::itemsOfBarcode(const QString &code)
{
    QList<int> r;
    for (const DbRow &row : Db::Select("select distinct assort_id from dict_articles where article=:code",
                                       {{"code", code.trimmed()}}))
        r.append(row.value("assort_id").toInt());
    return r;
}

void TAssortmentService::assignBarcode(int assortId, const QString &code)
{
    Db::Exec("insert into dict_articles (article, assort_id) values (:code, :assort_id)",
             {{"code", code.trimmed()}, {"assort_id", assortId}});
}
