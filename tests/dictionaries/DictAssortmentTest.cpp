#include "dictionaries/DictAssortment.h"
#include "tests/dictionaries/DictTestSupport.h"

TEST(AssortmentPrices, PortionLink)
{
    struct Case {
        const char *field;
        QVariant price, portion;
        double size;
        QVariant wantPrice, wantPortion;
    };
    const Case cases[] = {
        {"PRICE", 100.0, QVariant(), 0.5, 100.0, 50.0},
        {"PORTION_PRICE", 100.0, 80.0, 0.5, 160.0, 80.0},
        {"portion_sz", 30.0, 1.0, 2.0, 30.0, 60.0},
        {"PRICE", 100.0, 80.0, 0.0, 100.0, 80.0},           // no portion size: independent
        {"PORTION_PRICE", 100.0, 7.0, -1.0, 100.0, 7.0},    // nor a negative one
        {"NAME", 100.0, 80.0, 0.5, 100.0, 80.0},            // other columns change nothing
        {"PRICE", QVariant(), 80.0, 0.5, QVariant(), 80.0}, // an emptied price leaves the portion price
    };
    for (const Case &c : cases) {
        const TItemPrices r = LinkPortionPrice(c.field, c.price, c.portion, c.size);
        EXPECT_EQ(r.price, c.wantPrice) << c.field << " " << c.size;
        EXPECT_EQ(r.portionPrice, c.wantPortion) << c.field << " " << c.size;
    }
}

TEST(AssortmentAttributes, MacroAndColumnNames)
{
    EXPECT_EQ(TAssortmentService::attributesMacro({}), "");
    EXPECT_EQ(
        TAssortmentService::attributesMacro({{7, "Цвет", 5}, {12, "Вес", 2}}),
        ", (select attr_value from dict_assort_attr where assort_id=a.id and attribute_id=7) as attr_7"
        ", (select attr_value from dict_assort_attr where assort_id=a.id and attribute_id=12) as attr_12");
    EXPECT_EQ(TAssortmentService::attributeIdOf("ATTR_12"), 12);
    EXPECT_EQ(TAssortmentService::attributeIdOf("attr_3"), 3);
    for (const char *other : {"PRICE", "ATTR_", "ATTR_x", "ATTR_-4", "ATTR_1;drop"})
        EXPECT_EQ(TAssortmentService::attributeIdOf(other), 0) << other;
}

struct AssortmentTest : DictFixture {
    TAssortmentService s;
    AssortmentTest() { s.initPriceKeys(3, 1); }
    int priceRows(int assortId)
    {
        return scalar("select count(*) from dict_price_list where assort_id = " + QString::number(assortId))
            .toInt();
    }
};

// A price on a past date inserts that date's row, twice leaves one row, and the lists see it only from
// that date on; the pending price is written once, for the item that posted, and a drop forgets it.
TEST_F(AssortmentTest, PriceRowsAndPendingPrice)
{
    ASSERT_EQ(s.typePriceId, 3);
    ASSERT_EQ(s.currencyId, 1);
    const int before = priceRows(101);
    s.priceDate = QDate(2025, 3, 1);
    s.writePrice(101, 90.1234567, 45.0000049);
    s.writePrice(101, 91, 45.5);
    EXPECT_EQ(priceRows(101), before + 1);
    auto p = s.currentPrice(101);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->price.toDouble(), 91);
    s.writePrice(101, 90.1234567, 45.0000049);
    p = s.currentPrice(101);
    EXPECT_DOUBLE_EQ(p->price.toDouble(), 90.12346);
    EXPECT_DOUBLE_EQ(p->portionPrice.toDouble(), 45.0);
    s.priceDate = QDate(2025, 2, 28);
    EXPECT_DOUBLE_EQ(s.currentPrice(101)->price.toDouble(), 85);
    s.priceDate = QDate(2023, 12, 31);
    EXPECT_FALSE(s.currentPrice(101));

    s.priceDate = QDate(2026, 1, 1);
    EXPECT_FALSE(s.writePendingPrice(102));
    s.rememberPrice(100.0, 50.0);
    s.dropPendingPrice(); // the edit was cancelled or its post failed
    EXPECT_FALSE(s.writePendingPrice(103));
    EXPECT_DOUBLE_EQ(s.currentPrice(103)->price.toDouble(), 150);
    s.rememberPrice(100.0, 50.0);
    EXPECT_TRUE(s.writePendingPrice(102));
    EXPECT_FALSE(s.writePendingPrice(103));
    EXPECT_DOUBLE_EQ(s.currentPrice(102)->price.toDouble(), 100);
    EXPECT_DOUBLE_EQ(s.currentPrice(103)->price.toDouble(), 150);
}

TEST_F(AssortmentTest, LeafGroupsAttributesAndBarcodes)
{
    EXPECT_FALSE(TAssortmentService::isLeafGroup(1));
    EXPECT_TRUE(TAssortmentService::isLeafGroup(2));
    EXPECT_FALSE(TAssortmentService::isLeafGroup(0));

    t.exec("insert into dict_attributes (id, name, attrib_type) values (7, 'Цвет', 5);"
           "insert into dict_attrib_values (attribute_id, attr_value) values (7, 'красный');"
           "insert into dict_attrib_values (attribute_id, attr_value) values (7, 'зелёный');");
    const auto attrs = TAssortmentService::attributes();
    ASSERT_EQ(attrs.size(), 1);
    EXPECT_EQ(attrs[0].column(), "ATTR_7");
    EXPECT_EQ(attrs[0].type, 5);
    EXPECT_EQ(TAssortmentService::attributeValues(7), QStringList({"красный", "зелёный"}));
    TAssortmentService::writeAttribute(7, 101, "красный");
    TAssortmentService::writeAttribute(7, 101, "O'Neil; --");
    EXPECT_EQ(scalar("select count(*) || attr_value from dict_assort_attr where assort_id = 101 group by "
                     "attr_value")
                  .toString(),
              "1O'Neil; --");
    EXPECT_EQ(scalar("select attr_7 from (select a.id" + TAssortmentService::attributesMacro(attrs) +
                     " from dict_assortment a) where id = 101")
                  .toString(),
              "O'Neil; --");

    EXPECT_EQ(TAssortmentService::itemsOfBarcode(" 4820000000011 "), QList<int>{111});
    EXPECT_TRUE(TAssortmentService::itemsOfBarcode("1' or '1'='1").isEmpty());
    TAssortmentService::assignBarcode(102, "4820000009999");
    EXPECT_EQ(TAssortmentService::itemsOfBarcode("4820000009999"), QList<int>{102});
}
