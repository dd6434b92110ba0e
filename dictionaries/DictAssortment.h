#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The price of an item and its portion price move together while the portion size is above 0.
struct TItemPrices {
    QVariant price, portionPrice;
};
// The prices after `field` ("PRICE", "PORTION_PRICE" or "PORTION_SZ", any case) was edited.
TItemPrices LinkPortionPrice(const QString &field, const QVariant &price, const QVariant &portionPrice,
                             double portionSz);

// One user attribute of the items: it adds the column ATTR_<id> to the item lists.
struct TItemAttribute {
    int id = 0;
    QString name;
    int type = 0; // 2 number, 3 date, 4 check box, 5 pick list, other text
    QString column() const { return "ATTR_" + QString::number(id); }
};

// The assortment window's work without widgets: the price list of the window's date, price type and
// currency, the pending price of the row being edited, the user attributes and the barcodes.
class TAssortmentService
{
public:
    QDate priceDate = QDate::currentDate();
    int typePriceId = 0;
    int currencyId = 0;

    // The session's price type and currency, or the first ones when the session has none.
    void initPriceKeys(int sessionTypePrice, int sessionCurrency);

    static QList<TItemAttribute> attributes();
    // The select-list text of the attribute columns (the item lists' @@attributes@ macro): built from the
    // integer ids only.
    static QString attributesMacro(const QList<TItemAttribute> &attrs);
    static QStringList attributeValues(int attributeId);
    // Stores the text of an attribute cell for an item (one row per item and attribute).
    static void writeAttribute(int attributeId, int assortId, const QString &value);
    // The attribute id of a column named ATTR_<id>; 0 for other columns.
    static int attributeIdOf(const QString &column);

    // The price and portion price of the newest row for the window's keys not after its date.
    std::optional<TItemPrices> currentPrice(int assortId) const;
    // Inserts or replaces the price row of the window's date, price type and currency.
    void writePrice(int assortId, double price, double portionPrice) const;

    // The pending price belongs to the row being edited: remembered when a price cell's edit ends, written
    // after that row posted, dropped when its post fails or its edit is cancelled.
    void rememberPrice(const QVariant &price, const QVariant &portionPrice);
    bool pricePending() const { return m_pending; }
    void dropPendingPrice() { m_pending = false; }
    // Writes the pending price for the posted item; false when nothing was pending.
    bool writePendingPrice(int assortId);

    // Items can be added only to a group without sub-groups.
    static bool isLeafGroup(int groupId);

    // The items carrying a barcode (empty when none).
    static QList<int> itemsOfBarcode(const QString &code);
    static void assignBarcode(int assortId, const QString &code);

private:
    bool m_pending = false;
    double m_price = 0, m_portionPrice = 0;
};
