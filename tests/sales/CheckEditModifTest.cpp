#include "sales/CheckEditModif.h"
#include "core/Messages.h"
#include "tests/sales/SalesDemo.h"

// Modifications of a borscht row (item 101, group 2 "Горячие блюда" under 1 "Меню": at most 3 whole and 0.5
// weight additions a portion); sour cream (104, a whole piece) is its addition.

namespace
{

struct Modif : Demo {
    TCheckEditModif m;
    int row = 0;

    int borscht(double cnt)
    {
        add(101, cnt);
        row = scalar(QStringLiteral("select max(id) from jrn_rc_checks")).toInt();
        m.Bind(row);
        return row;
    }
    QStringList column(TeFibDataSet &ds, const char *field)
    {
        QStringList out;
        for (int i = 0; i < ds.rowCount(); ++i) {
            ds.setCurrentRow(i);
            out << ds.FieldByName(QLatin1String(field))->value().toString();
        }
        return out;
    }
    void pickAddition(const QString &name)
    {
        ASSERT_TRUE(m.qrAdditions.Locate(QStringLiteral("NAME"), name));
    }
    // A weighed addition of the hot dishes.
    void sauce(double portion)
    {
        Db::Exec(QStringLiteral("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) "
                                "values (105, 'Соус', 2, 'кг', :p)"),
                 {{"p", portion}});
        Db::Exec(QStringLiteral(
                     "insert into dict_norm_replacement (id, ingr_id, norm, grp_id) values (2, 105, :p, 2)"),
                 {{"p", portion}});
        m.Bind(row);
    }
};

} // namespace

TEST_F(Modif, ListsFitTheItemsGroupAndItsAncestors)
{
    Db::Exec(QStringLiteral("insert into dict_modifiers (id, name, grp_id) values (6, 'Подать позже', 1)"));
    openCheck();
    borscht(1);
    EXPECT_EQ(column(m.qrModify, "NAME"),
              QStringList({"Без лука", "Подать позже", "С собой", "Хорошо прожарить"}));
    EXPECT_EQ(column(m.qrAdditions, "NAME"), QStringList({"Сметана"}));
    // Coffee's group (3) has its own modifier and no additions; the ungrouped one is always there.
    add(111);
    m.Bind(scalar(QStringLiteral("select max(id) from jrn_rc_checks")).toInt());
    EXPECT_EQ(column(m.qrModify, "NAME"), QStringList({"Без сахара", "Подать позже", "С собой"}));
    EXPECT_TRUE(m.qrAdditions.IsEmpty());
}

TEST_F(Modif, AdditionLimits)
{
    openCheck();
    // No limit: nothing may be added to a row of two.
    Db::Exec(QStringLiteral("update dict_groups set max_whole_modif=null where id=2"));
    borscht(2);
    pickAddition("Сметана");
    EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1030));
    // Three a portion on a row of two: six pass, the seventh is refused.
    Db::Exec(QStringLiteral("update dict_groups set max_whole_modif=3 where id=2"));
    for (int i = 0; i < 6; ++i) {
        pickAddition("Сметана");
        EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Done) << i;
    }
    boxes.clear();
    pickAddition("Сметана");
    EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1030));
    EXPECT_EQ(m.qrJrnIngrRepl.rowCount(), 6);
    // Weighed additions count apart, against 0.5 a portion: 1.0 on this row.
    sauce(0.25);
    for (int i = 0; i < 4; ++i) {
        pickAddition("Соус");
        EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Done) << i;
    }
    pickAddition("Соус");
    EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Refused);
}

TEST_F(Modif, LimitAndSumEqualToTheThirdDecimalPass)
{
    openCheck();
    borscht(1);
    sauce(0.5004);
    pickAddition("Соус");
    EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Done);
    pickAddition("Соус");
    EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Refused);
}

TEST_F(Modif, DescriptionsNotesAndTheSentRow)
{
    // The borscht's recipe: sour cream and dumplings; sour cream may be replaced by coffee or cappuccino.
    Db::Exec(QStringLiteral("insert into jrn_hd_calc (id, dat, assort_id) values (1, '2024-01-01', 101)"));
    Db::Exec(
        QStringLiteral("insert into jrn_rc_calc (id, doc_id, assort_id, norm) values (1, 1, 104, 0.03)"));
    Db::Exec(QStringLiteral("insert into jrn_rc_calc (id, doc_id, assort_id, norm) values (2, 1, 102, 0.1)"));
    Db::Exec(QStringLiteral(
        "insert into dict_norm_replacement (id, ingr_id, norm, rec_id) values (3, 111, 0.04, 1)"));
    Db::Exec(QStringLiteral(
        "insert into dict_norm_replacement (id, ingr_id, norm, rec_id) values (4, 112, 0.05, 1)"));
    openCheck();
    borscht(1);
    ASSERT_TRUE(m.qrModify.Locate(QStringLiteral("NAME"), QStringLiteral("Без лука")));
    EXPECT_EQ(m.AddModifier(), TCheckEditModif::Result::Done);
    pickAddition("Сметана");
    EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Done);
    EXPECT_EQ(m.AddNote(QStringLiteral("поострее")), TCheckEditModif::Result::Done);

    EXPECT_EQ(column(m.qrViewIngrOut, "INGR_NAME"), QStringList({"Вареники с картофелем", "Сметана"}));
    ASSERT_TRUE(m.qrViewIngrOut.Locate(QStringLiteral("INGR_ID"), 104));
    QStringList offered;
    m.chooseFromList = [&](const QStringList &names) {
        offered = names;
        return -1;
    };
    EXPECT_EQ(m.ReplaceIngredient(), TCheckEditModif::Result::Nothing); // no choice made
    m.chooseFromList = [&](const QStringList &names) {
        offered = names;
        return 1;
    };
    EXPECT_EQ(m.ReplaceIngredient(), TCheckEditModif::Result::Done);
    EXPECT_EQ(offered, QStringList({"Капучино", "Кофе американо"}));
    EXPECT_EQ(column(m.qrJrnIngrRepl, "DESCR"), QStringList({"Без лука", "+ Сметана >>> 1.00", "поострее",
                                                             "Сметана -> Кофе американо >>> 0.04"}));
    boxes.clear();
    EXPECT_EQ(m.ReplaceIngredient(), TCheckEditModif::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1025));

    // Only a modifier or note is edited; an addition or replacement is only deleted.
    for (int i = 0; i < m.qrJrnIngrRepl.rowCount(); ++i) {
        m.qrJrnIngrRepl.setCurrentRow(i);
        EXPECT_EQ(m.CanEditCurrent(), i == 0 || i == 2) << i;
    }
    m.qrJrnIngrRepl.setCurrentRow(1);
    EXPECT_EQ(m.UpdateNote(QStringLiteral("x")), TCheckEditModif::Result::Nothing);
    m.qrJrnIngrRepl.setCurrentRow(2);
    EXPECT_EQ(m.UpdateNote(QStringLiteral("очень остро")), TCheckEditModif::Result::Done);
    EXPECT_EQ(m.qrJrnIngrRepl.FieldByName("DESCR")->value().toString(), "очень остро");

    // Once sent to the kitchen nothing changes, the replacement included.
    Db::Exec(QStringLiteral("delete from jrn_ingr_repl where calc_id is not null"));
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0, print_cnt=1 where id=:id"), {{"id", row}});
    m.Bind(row);
    const int before = m.qrJrnIngrRepl.rowCount();
    m.qrJrnIngrRepl.setCurrentRow(0);
    EXPECT_FALSE(m.CanEditCurrent());
    EXPECT_EQ(m.AddModifier(), TCheckEditModif::Result::Nothing);
    EXPECT_EQ(m.AddAddition(), TCheckEditModif::Result::Nothing);
    EXPECT_EQ(m.AddNote(QStringLiteral("ещё")), TCheckEditModif::Result::Nothing);
    EXPECT_EQ(m.UpdateNote(QStringLiteral("ещё")), TCheckEditModif::Result::Nothing);
    EXPECT_EQ(m.DeleteCurrent(), TCheckEditModif::Result::Nothing);
    ASSERT_TRUE(m.qrViewIngrOut.Locate(QStringLiteral("INGR_ID"), 104));
    EXPECT_EQ(m.ReplaceIngredient(), TCheckEditModif::Result::Nothing);
    EXPECT_EQ(scalar("select count(*) from jrn_ingr_repl where rec_id=:r", {{"r", row}}).toInt(), before);
    // Back in the to-print state, a deletion of any kind goes.
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=1 where id=:id"), {{"id", row}});
    m.qrJrnIngrRepl.setCurrentRow(1);
    EXPECT_EQ(m.DeleteCurrent(), TCheckEditModif::Result::Done);
    EXPECT_EQ(m.qrJrnIngrRepl.rowCount(), before - 1);
}
