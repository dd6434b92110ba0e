#include "core/eFibQuery.h"
#include "tests/uikit/TouchDbFixture.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eDbButtonPanel.h"

#include <gtest/gtest.h>

namespace
{

class TouchMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateTouchTables(db);
        window.resize(900, 300);
        panel = new TeDbButtonPanel(&window);
        panel->setObjectName("GroupsPanel");
        panel->setGeometry(0, 0, 2 * 48 + 48 + 5 * 120 + 2, 70);
        panel->SetCtrlButtonsSize(48);
        panel->SetFixedBtnCount(true);
        panel->TableName = "tgroups";
        panel->IdFld = "id";
        panel->NameFld = "name";
        panel->ParentIdFld = "parent_id";
        panel->OnClick = [this](QObject *, int i) {
            events << QString("click:%1").arg(panel->GetKeyValue(i));
        };
        panel->OnNewRow = [this](QObject *, const QString &id) { events << "row:" + id; };
        panel->Loaded();
        panel->SetVisibleCount(5);
        ShowAndWait(&window);
    }
    QStringList captions() const
    {
        QStringList out;
        for (int i = 0; i < panel->ButtonCount(); ++i)
            out << panel->GetButton(i)->text();
        return out;
    }
    void touch(int i)
    {
        TouchTap(panel->GetButton(i));
        QApplication::processEvents(); // the panel's own move is queued after the click
    }
    TempDatabase db;
    QWidget window;
    TeDbButtonPanel *panel = nullptr;
    QStringList events;
};

} // namespace

TEST_F(TouchMenu, WalksGroupsLevelByLevelToAnItem)
{
    panel->Build("");
    EXPECT_EQ(panel->ParentId(), "0");                        // an empty parent id is the top level
    EXPECT_EQ(captions(), (QStringList{"Кухня", "Напитки"})); // NULL and 0 parents are both top level
    EXPECT_FALSE(panel->HomeButton()->isEnabled());
    EXPECT_FALSE(panel->LevelUpButton()->isEnabled());
    EXPECT_EQ(events, QStringList{"row:2"});
    EXPECT_EQ(SkinSection(panel->GetButton(0)), "SPEEDBUTTON");

    events.clear();
    touch(1); // Напитки: has subgroups, opens them after the window's click handler
    EXPECT_EQ(events, (QStringList{"click:1", "row:3"}));
    EXPECT_EQ(captions(), (QStringList{"Горячие напитки", "Холодные напитки"}));
    EXPECT_TRUE(panel->HomeButton()->isEnabled());
    EXPECT_TRUE(panel->LevelUpButton()->isEnabled());

    events.clear();
    touch(1); // Холодные напитки: no subgroups, so it is the chosen row
    EXPECT_EQ(events, (QStringList{"click:4", "row:4"}));
    EXPECT_EQ(panel->CurrentId, "4");
    EXPECT_EQ(captions().size(), 2);

    touch(0); // Горячие напитки -> Чай
    EXPECT_EQ(captions(), QStringList{"Чай"});
    TouchTap(panel->LevelUpButton());
    EXPECT_EQ(captions(), (QStringList{"Горячие напитки", "Холодные напитки"}));
    TouchTap(panel->HomeButton());
    EXPECT_EQ(panel->ParentId(), "0");
    EXPECT_EQ(captions(), (QStringList{"Кухня", "Напитки"}));

    // home and level-up share the height of one line of buttons, whatever the number of lines
    panel->SetColumns(2);
    panel->resize(panel->width(), 140);
    EXPECT_EQ(panel->HomeButton()->geometry(), QRect(0, 0, 48, 35));
    EXPECT_EQ(panel->LevelUpButton()->geometry(), QRect(0, 35, 48, 35));
    panel->SetColumns(1);
    panel->resize(panel->width(), 70);

    // from outside: the level of a row is opened with that row current
    events.clear();
    panel->SetCurrentItem("6");
    EXPECT_EQ(panel->ParentId(), "3");
    EXPECT_EQ(panel->GetCurrentId(), "6");
    EXPECT_EQ(events.last(), "row:6");
}

TEST_F(TouchMenu, EmptyLevelAndStaleClickAreHarmless)
{
    panel->Build("999");
    EXPECT_EQ(panel->ButtonCount(), 0);
    EXPECT_FALSE(panel->PrevArrow()->isEnabled());
    EXPECT_FALSE(panel->NextArrow()->isEnabled());
    EXPECT_TRUE(events.isEmpty());

    // the window's click handler rebuilds the panel before the panel's own move runs: the
    // touched position no longer holds the touched row, so that move is dropped
    panel->Build("0");
    panel->OnClick = [this](QObject *, int) { panel->Build("1"); };
    events.clear();
    touch(0); // Кухня, replaced by the level of Напитки before the queued move
    EXPECT_EQ(events, QStringList{"row:3"});
    EXPECT_EQ(panel->ParentId(), "1");
}

TEST_F(TouchMenu, FlatListPagesByWholePagesWithExtraColumns)
{
    panel->SetOneLevel(true);
    panel->TableName = "tgoods";
    panel->ParentIdFld = "price,unit_name";
    panel->SetColumns(2);
    panel->resize(panel->width(), 140);
    panel->OnGetText = [](QObject *, const QString &fld, const QString &txt) {
        return fld == "price" ? txt + " грн" : txt;
    };
    panel->Build("0");
    EXPECT_EQ(panel->ItemsCount, 23);
    EXPECT_EQ(panel->ButtonCount(), 10);
    EXPECT_EQ(panel->GetButton(0)->text(), "Товар 01\r\n 11,5 грн порц");
    EXPECT_FALSE(panel->HomeButton()->isVisible());
    std::vector<int> starts{panel->FirstItem};
    while (panel->NextArrow()->isEnabled()) {
        TouchTap(panel->NextArrow());
        starts.push_back(panel->FirstItem);
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(panel->ButtonCount(), 3);
    EXPECT_EQ(panel->GetKeyValue(2), "23");
    EXPECT_EQ(panel->GetKeyValue(3), "");
    TouchTap(panel->PrevArrow());
    EXPECT_EQ(panel->FirstItem, 10);
}

TEST_F(TouchMenu, DatasetModeShowsTheWindowsRows)
{
    TeFibDataSet goods;
    goods.setSelectSQL("select id, name, grp_id from tgoods where grp_id = 6 order by id");
    goods.Open();
    panel->SetOneLevel(true);
    panel->Dataset = &goods;
    panel->ParentIdFld.clear();
    panel->Build("0");
    EXPECT_EQ(captions(), (QStringList{"Товар 01", "Товар 02", "Товар 03"}));
    events.clear();
    touch(2);
    EXPECT_EQ(events, (QStringList{"click:3", "row:3"}));
    panel->SetCurrentItem("2");
    EXPECT_EQ(goods.FieldByName("id")->asString(), "2");
}
