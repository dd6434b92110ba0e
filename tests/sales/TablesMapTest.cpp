#include "sales/TablesMap.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "tests/support/TempDatabase.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// The hall map window offscreen on the demo venue (main hall 1: tables 1 to 6; terrace 2: tables 7 to 10).

namespace
{

struct MapWindow : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(18, 0))};
    ScopedClock scopedClock{&clock};
    const QDate today{2026, 12, 16};

    void SetUp() override
    {
        Settings::ResetSettingValues();
        Settings::TableChoiceMode = QStringLiteral("Graphic");
        CurrentSession() = TSession();
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
                 {{"d", QDateTime(today, QTime(8, 0))}});
        CurrentSession().WorkDayID = 7;
        CurrentSession().WorkDayStartAt = QDateTime(today, QTime(8, 0));
        // Table 1 busy (Ковалев Олег), table 2 reserved at 19:30.
        Db::Exec(
            QStringLiteral("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, "
                           "employee_id, table_id) values (501, 0, '1', 7, 1, 1, 22, 1)"));
        Db::Exec(
            QStringLiteral("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, "
                           "employee_id, table_id, open_time) values (502, 1, 'Заказ', 7, 1, 1, 22, 2, :at)"),
            {{"at", QDateTime(today, QTime(19, 30))}});
    }
    void TearDown() override
    {
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    static TeShape *shape(TTablesMapFrm &f, int id)
    {
        for (TeShape *s : f.shapes())
            if (s->Tag == id)
                return s;
        return nullptr;
    }
};

} // namespace

TEST_F(MapWindow, FirstHallDrawsOneShapePerTableInItsStateColour)
{
    Settings::HallID = QStringLiteral("1");
    TTablesMapFrm f;
    f.TablesMapMode = 0;
    f.FormShow();
    EXPECT_TRUE(f.hallButtons().isEmpty());
    EXPECT_EQ(f.CurrentHall, "1");
    ASSERT_EQ(f.shapes().size(), 6);
    EXPECT_EQ(shape(f, 1)->brush, QColor(255, 0, 0));
    EXPECT_EQ(shape(f, 1)->pen, QColor(191, 0, 0));
    EXPECT_TRUE(shape(f, 1)->caption.startsWith(QStringLiteral("1\r\nКов")));
    EXPECT_EQ(shape(f, 2)->brush, QColor(0, 0, 255));
    EXPECT_EQ(shape(f, 2)->times, QStringList{"19:30"});
    EXPECT_EQ(shape(f, 3)->brush, QColor(0, 128, 0));
    EXPECT_EQ(shape(f, 3)->caption, "3");
    EXPECT_EQ(shape(f, 5)->geometry(), QRect(160, 180, 120, 80));

    // Drawing again replaces the shapes; a tap on a free table chooses it.
    f.ShowTables(1);
    EXPECT_EQ(f.shapes().size(), 6);
    f.show();
    QTest::mouseClick(shape(f, 3), Qt::LeftButton);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.TableID, 3);
    EXPECT_EQ(f.TableName, "3");
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        f.grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QStringLiteral("/hall-map-main.png"));
}

TEST_F(MapWindow, HallListShowsTheListedHallButtonsAndDrawsNothingUntilOneIsPressed)
{
    Settings::HallID = QStringLiteral("2;1");
    TTablesMapFrm f;
    f.FormShow();
    ASSERT_EQ(f.hallButtons().size(), 2);
    EXPECT_TRUE(f.shapes().isEmpty());
    f.hallButtons().at(1)->click(); // the terrace
    EXPECT_EQ(f.CurrentHall, "2");
    EXPECT_EQ(f.shapes().size(), 4);
}

TEST_F(MapWindow, ACardReadInTheSearchNamesTheClientsChecks)
{
    Settings::HallID = QStringLiteral("1");
    TTablesMapFrm f;
    f.TablesMapMode = 2;
    f.FormShow();
    ASSERT_TRUE(RouteCardToWindow(&f, QStringLiteral("2000001")));
    EXPECT_EQ(f.searchClient.id, 31);
    f.btOkClick();
    EXPECT_EQ(f.searchCondition, QStringLiteral("client_id = 31"));
    ASSERT_TRUE(RouteCardToWindow(&f, QStringLiteral("NOPE")));
    EXPECT_EQ(f.searchClient.id, 0);
}
