/*
 * Runs the assortment search by name and by article against a real temporary database and compares
 * the ids left in the list. The fixture adds items that differ in letter case, hold quotes or SQL
 * wildcards, or lie in a group the workstation does not sell. Each search changes the list's named
 * conditions and reopens it, and Restore has to undo that.
 */
#include "sales/AssortSearchState.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// The search over a list shaped like the order screen's assortment list, on the demo venue (workstation 1
// sells groups 2 to 6; group 7 below belongs to no workstation).

namespace
{

struct Search : ::testing::Test {
    // Declared before the list, so the list is destroyed while its database still exists.
    TempDatabase db{TempDatabase::SchemaAndDemo};
    TeFibDataSet list;

    void SetUp() override
    {
        db.exec(QStringLiteral(
            "insert into dict_groups (id, name, parent_id, attributes) values (7, 'Склад', 1, 0);\n"
            "insert into dict_assortment (id, name, grp_id, article) values (201, 'Салат \"Цезарь\"', 2, "
            "'AB-1');\n"
            "insert into dict_assortment (id, name, grp_id, article) values (202, 'Скидка 10%', 5, 'ab-2');\n"
            "insert into dict_assortment (id, name, grp_id, article) values (203, 'Сок_яблочный', 3, "
            "'X_1');\n"
            "insert into dict_assortment (id, name, grp_id, article) values (204, 'Борщ складской', 7, "
            "'AB-3');\n"
            "insert into dict_assortment (id, name, grp_id, article) values (205, 'O''Brien', 4, 'Q''1');\n"
            "update dict_assortment set article = 'BR-101' where id = 101;\n"));
        list.setSelectSQL(
            QStringLiteral("select t.id, t.name, t.article from dict_assortment t order by t.name"));
        // Added switched on, as in a list narrowed to one group. A search has to turn it off, or
        // items of other groups would never be found.
        list.Conditions.Add(QStringLiteral("on_grp_id"), QStringLiteral("t.grp_id=:grp"), true);
        list.Conditions.Add(QStringLiteral("on_id"), QStringLiteral("id=:assort"));
    }
    QList<int> ids()
    {
        // Reads column 0, so id must stay first in the select above. The list is ordered by name,
        // hence the sort before comparing.
        QList<int> out;
        for (int r = 0; r < list.rowCount(); ++r)
            out << list.valueAt(r, 0).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST_F(Search, NameInAnyCaseArticleCaseSensitiveTextLiteral)
{
    // Names match in any case, articles only in their own: AB finds 201 and ab finds 202. The
    // percent sign and underscore are ordinary characters, so each finds one item, not all. With
    // from1st the match must be at the start: орщ then finds nothing, бор finds 101.
    struct Case {
        bool byCode;
        const char *text;
        bool from1st;
        QList<int> expected;
    } cases[] = {
        {false, "БОРЩ", false, {101}}, // the warehouse's borscht is not sold here
        {false, "орщ", false, {101}},      {false, "орщ", true, {}},    {false, "бор", true, {101}},
        {false, "СОК", false, {114, 203}}, {false, "\"", false, {201}}, {false, "%", false, {202}},
        {false, "_", false, {203}},        {false, "O'", true, {205}},  {true, "AB", true, {201}},
        {true, "ab", true, {202}},         {true, "B-", false, {201}},  {true, "-1", false, {101, 201}},
        {true, "_", false, {203}},         {true, "'", false, {205}},
    };
    // All cases share one list, so a search must also drop the previous one's condition: after the
    // name O', article AB finds 201 only if the name filter is gone.
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.byCode)
            AssortSearch::SearchByCode(list, text, c.from1st, 3, 1, 1);
        else
            AssortSearch::SearchByName(list, text, c.from1st, 3, 1, 1);
        QList<int> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids(), expected) << c.text << " code " << c.byCode << " from1st " << c.from1st;
        EXPECT_FALSE(list.Conditions.ByName("on_grp_id").Enabled);
    }
    // An empty name lists every item of the workstation's groups.
    AssortSearch::SearchByName(list, QString(), false, 3, 1, 1);
    // The workstation limit holds even without a text to look for.
    EXPECT_FALSE(ids().contains(204));
    EXPECT_TRUE(ids().contains(101));
}

TEST_F(Search, CloseRestoresTheList)
{
    AssortSearch::SearchByCode(list, QStringLiteral("AB"), false, 3, 1, 1);
    AssortSearch::Restore(list);
    EXPECT_FALSE(list.Conditions.ByName("on_name").Enabled);
    EXPECT_FALSE(list.Conditions.ByName("on_ws_id").Enabled);
    EXPECT_FALSE(list.Conditions.ByName("on_grp_id").Enabled);
    EXPECT_FALSE(list.Conditions.ByName("on_id").Enabled);
    // Being switched off is not enough: the condition must also carry the text given in SetUp.
    EXPECT_EQ(list.Conditions.ByName("on_id").Value, "id=:assort");
    EXPECT_TRUE(list.Active());
    // The list is left open and unfiltered, so the item of the unsold group 7 shows again.
    EXPECT_TRUE(ids().contains(204));
}
