// Posts with their pay rules and workstations with their groups, on the demo venue.
#include "tests/dictionaries/DictTestSupport.h"

#include "core/PrgSettings.h"
#include "dictionaries/DictPosts.h"
#include "dictionaries/DictWorkstations.h"
#include "uikit/eDbGrid.h"

#include <QPushButton>
#include <QRadioButton>

namespace
{
// A workstation that records what the dictionaries ask of it.
struct FakeHost : IWorkstationHost {
    bool ready = false;
    bool initOk = true;
    int inits = 0;
    int saved = 0;
    bool wsReady() const override { return ready; }
    bool InitWSParams() override
    {
        ++inits;
        if (initOk)
            ready = true;
        return initOk;
    }
    bool saveWorkStationId(int id) override
    {
        saved = id;
        Settings::WorkStationID = id;
        return true;
    }
};

struct PostsWorkstationsTest : DictFixture {
    FakeHost host;
    int savedWs = Settings::WorkStationID;
    PostsWorkstationsTest() { setWorkstationHost(&host); }
    ~PostsWorkstationsTest() override
    {
        setWorkstationHost(nullptr);
        Settings::WorkStationID = savedWs;
    }
    int rows(TeFibDataSet *ds) { return ds->RecordCount(); }
};

// "Действующие" hides a rule that stopped yesterday and shows one stopping today or never; "Все" shows all.
// A posted rule belongs to the window's post whatever the row held, and both pay types store 3.
TEST_F(PostsWorkstationsTest, PayRulesFilterAndPost)
{
    t.exec("insert into dict_post_payments (post_id, date_start, date_stop, pay_prc, pay_type)"
           " values (3, '2020-01-01', current_date - 1, 5, 1);"
           "insert into dict_post_payments (post_id, date_start, date_stop, pay_prc, pay_type)"
           " values (3, '2020-01-01', current_date, 6, 1);"
           "insert into dict_post_payments (post_id, date_start, pay_prc, pay_type) values (3, '2020-01-01', "
           "7, 2);"
           "insert into dict_post_payments (post_id, date_start, pay_prc, pay_type) values (2, '2020-01-01', "
           "8, 2);");
    TPostPaymentsFrm f(3);
    f.show();
    settle();
    EXPECT_EQ(rows(f.DataSet()), 2);
    f.rbAll->setChecked(true);
    EXPECT_EQ(rows(f.DataSet()), 3);
    f.rbActive->setChecked(true);
    EXPECT_EQ(rows(f.DataSet()), 2);

    TeFibDataSet *ds = f.DataSet();
    ds->Append();
    ds->FieldByName("POST_ID")->setValue(1);
    ds->FieldByName("DATE_START")->setValue(QDate(2026, 1, 1));
    ds->FieldByName("PAY_PRC")->setValue(2.5);
    ds->FieldByName("PAY_TYPE")->setValue(3);
    ds->Post();
    EXPECT_EQ(scalar("select post_id || ';' || pay_type from dict_post_payments where pay_prc = 2.5")
                  .toString()
                  .toStdString(),
              "3;3");
}

// Both buttons need RightDictionaries (else 1022) and do nothing on an empty list.
TEST_F(PostsWorkstationsTest, PostButtonsNeedTheRight)
{
    TDictPostsFrm f;
    f.show();
    settle();
    CurrentPermissions = Rights::Bit(Rights::Admin);
    f.btPaymentsClick();
    f.btCardClick();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text.toStdString(), "Вы не имеете прав на эту операцию");
    EXPECT_EQ(boxes.shown()[1].text.toStdString(), "Вы не имеете прав на эту операцию");
    boxes.clear();
    t.exec("delete from dict_partners where post_id is not null; delete from dict_posts;");
    f.close();
    f.show();
    settle();
    f.btPaymentsClick();
    f.btCardClick();
    EXPECT_TRUE(boxes.shown().empty());
}

// An unbound copy asks 1136 on the first post; Yes binds it; a later post of the row only reloads; a post of
// another row reloads nothing. A failing reload is reported.
TEST_F(PostsWorkstationsTest, PostingAWorkstationBindsTheCopy)
{
    TDictWorkstationsFrm f;
    f.show();
    settle();
    TeFibDataSet *ds = f.DataSet();
    ds->Append();
    ds->FieldByName("NAME")->setValue("Бар 2");
    ds->FieldByName("WALLET_ID")->setValue(1);
    ds->FieldByName("CURRENCY_ID")->setValue(1);
    ds->FieldByName("TYPE_PRICE_ID")->setValue(3);
    boxes.answer(QMessageBox::Yes);
    ds->Post();
    const int id = ds->FieldByName("ID")->asInteger();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText().toStdString(), "Установить этот отдел как текущий?");
    EXPECT_EQ(host.saved, id);
    EXPECT_EQ(host.inits, 1);
    EXPECT_TRUE(host.ready);

    boxes.clear();
    ds->Edit();
    ds->FieldByName("NAME")->setValue("Бар 3");
    ds->Post();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(host.inits, 2);

    ASSERT_TRUE(ds->Locate("ID", 1));
    ds->Edit();
    ds->FieldByName("NAME")->setValue("Касса первая");
    ds->Post();
    EXPECT_EQ(host.inits, 2);

    // "No" leaves an unbound copy as it was; a failing reload after "Yes" says so
    host.ready = false;
    host.saved = 0;
    boxes.answer(QMessageBox::No);
    ds->Edit();
    ds->Post();
    EXPECT_EQ(host.saved, 0);
    host.initOk = false;
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    ds->Edit();
    ds->Post();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].kind, MsgKind::Error);
}

// The fill adds every missing group, or those under the chosen group; twice adds nothing. The group of cash
// operations (the one holding the cash orders' item) is no menu group: it is never added.
TEST_F(PostsWorkstationsTest, FillingTheGroups)
{
    const int groups = scalar("select count(*) from dict_groups where name <> 'Кассовые операции'").toInt();
    const int under2 = scalar("select count(*) from dict_groups g"
                              " where exists(select 1 from check_parent_group(2, g.id) c where c.ok > 0)")
                           .toInt();
    ASSERT_GT(under2, 0);
    ASSERT_LT(under2, groups);
    EXPECT_EQ(FillWorkstationGroups(100, 2), under2);
    EXPECT_EQ(FillWorkstationGroups(100, 2), 0);
    EXPECT_EQ(FillWorkstationGroups(100, 0), groups - under2);
    EXPECT_EQ(FillWorkstationGroups(100, 0), 0);
    EXPECT_EQ(scalar("select count(*) from dict_ws_groups where ws_id = 100").toInt(), groups);
    EXPECT_EQ(scalar("select count(*) from dict_ws_groups w join dict_groups g on g.id = w.grp_id "
                     "where g.name = 'Кассовые операции'")
                  .toInt(),
              0);

    // through the window: the button fills and the list shows the rows
    TDictWsGroupsFrm frm(101);
    frm.show();
    settle();
    frm.btCardClick();
    EXPECT_EQ(frm.DataSet()->RecordCount(), groups);
}

// Without RightDictionaries the grid is read-only and neither sub-window button shows.
TEST_F(PostsWorkstationsTest, WorkstationButtonsHiddenWithoutTheRight)
{
    for (bool right : {false, true}) {
        CurrentPermissions = right ? Rights::Bit(Rights::Dictionaries) : 0;
        TDictWorkstationsFrm f;
        f.show();
        settle();
        EXPECT_EQ(f.Grid()->ReadOnly, !right);
        EXPECT_EQ(f.btGroups->isVisible(), right);
        EXPECT_EQ(f.btQuickMenu->isVisible(), right);
    }
}
} // namespace

#include "dictionaries/DictModifiers.h"

namespace
{
// The written-off modifiers: a new replacement row shows its item's unit and is stored with its group.
TEST_F(PostsWorkstationsTest, ModifiersWrittenOff)
{
    TDictModifiersFrm f;
    f.show();
    settle();
    EXPECT_TRUE(f.qrNormRepl->Active());
    const int item =
        scalar("select first 1 id from dict_assortment where unit_name is not null order by id").toInt();
    f.qrNormRepl->Append();
    f.qrNormRepl->FieldByName("INGR_ID")->setValue(item);
    f.showUnitOfItem();
    EXPECT_EQ(f.qrNormRepl->FieldByName("UNIT_NAME")->asString(),
              scalar("select unit_name from dict_assortment where id = " + QString::number(item)).toString());
    f.qrNormRepl->FieldByName("GRP_ID")->setValue(2);
    f.qrNormRepl->FieldByName("NORM")->setValue(0.05);
    f.qrNormRepl->Post();
    EXPECT_EQ(scalar("select count(*) from dict_norm_replacement where grp_id = 2 and ingr_id = " +
                     QString::number(item))
                  .toInt(),
              1);
}
} // namespace
