#include "sales/TablesMap.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eEdit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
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
    // The demo hall's plan picture, drawn when the demo was made, lies under the shapes.
    ASSERT_FALSE(f.img->pixmap().isNull());
    EXPECT_EQ(f.img->pixmap().size(), QSize(520, 340));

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
    // On the terrace: Т1 busy, Т2 reserved at 20:00.
    Db::Exec(QStringLiteral("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, "
                            "employee_id, table_id) values (511, 0, '3', 7, 1, 1, 22, 7)"));
    Db::Exec(
        QStringLiteral("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, "
                       "employee_id, table_id, open_time) values (512, 1, 'Заказ', 7, 1, 1, 22, 8, :at)"),
        {{"at", QDateTime(today, QTime(20, 0))}});
    TTablesMapFrm f;
    f.TablesMapMode = 1; // reservations: the calendar and the reservation times
    f.FormShow();
    f.show();
    ASSERT_EQ(f.hallButtons().size(), 2);
    EXPECT_TRUE(f.shapes().isEmpty());
    EXPECT_EQ(f.hallButtons().at(1)->text(), QStringLiteral("Терраса"));
    QTest::mouseClick(f.hallButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(f.CurrentHall, QStringLiteral("2"));
    EXPECT_EQ(f.shapes().size(), 4);
    EXPECT_EQ(f.img->pixmap().size(), QSize(460, 180));
    EXPECT_EQ(shape(f, 7)->brush, QColor(255, 0, 0));
    EXPECT_EQ(shape(f, 8)->brush, QColor(0, 0, 255));
    EXPECT_EQ(shape(f, 8)->times, QStringList{"20:00"});
    EXPECT_TRUE(f.calendar1->isVisible());
    EXPECT_FALSE(f.btOk->isVisible());
    EXPECT_EQ(shape(f, 9)->brush, QColor(0, 128, 0));
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        f.grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QStringLiteral("/hall-map-terrace.png"));
}

// The narrow table list of one showing leaves no size behind: the graphic map shown next shows its plan whole,
// and the list beside the reservations' calendar keeps its lines whole.
TEST_F(MapWindow, EachViewTakesItsOwnSize)
{
    Settings::HallID = QStringLiteral("1");
    Settings::TableChoiceMode.clear();
    {
        TTablesMapFrm list;
        list.TablesMapMode = 0;
        list.FormShow();
        list.show();
        QCoreApplication::processEvents();
    }
    Settings::TableChoiceMode = QStringLiteral("Graphic");
    TTablesMapFrm f;
    f.TablesMapMode = 0;
    f.FormShow();
    f.show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(f.img->pixmap().isNull());
    EXPECT_GE(f.width(), qMin(AvailableScreenArea(&f).width() - 8, 1024)); // as wide as the screen allows
    EXPECT_GE(f.plMap->viewport()->width(), f.img->width());
    EXPECT_GE(f.plMap->viewport()->height(), f.img->height());
    f.close();

    Settings::TableChoiceMode.clear();
    TTablesMapFrm r;
    r.TablesMapMode = 1;
    r.FormShow();
    r.show();
    QCoreApplication::processEvents();
    ASSERT_GT(r.grDictTables->count(), 0);
    const QFontMetrics fm(r.grDictTables->font());
    for (int i = 0; i < r.grDictTables->count(); ++i)
        EXPECT_LE(fm.horizontalAdvance(r.grDictTables->item(i)->text()), r.grDictTables->viewport()->width())
            << r.grDictTables->item(i)->text().toStdString();
}

namespace
{
// A keyboard-wedge reader that types the given card while the window waits.
struct WedgeReader : IWorkstationHost {
    QString card;
    int waits = 0;
    QString GetCardInfo(QWidget *, int) override
    {
        ++waits;
        return card;
    }
};
} // namespace

TEST_F(MapWindow, SearchPanelFindsTheClientOrTheTableAndFiltersTheChecks)
{
    Settings::HallID = QStringLiteral("1");
    Db::Exec(QStringLiteral("update dict_partners set temp_key = '77' where id = 32"));
    Db::Exec(QStringLiteral("update jrn_hd_checks set client_id = 31 where id = 501"));
    Db::Exec(QStringLiteral("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, "
                            "employee_id, table_id, client_id) values (503, 0, '2', 7, 1, 1, 22, 3, 32)"));
    CurrentSession().CurrentEmployeeID = 22;
    TCheckOperations ops;
    ops.DefaultState();
    ASSERT_EQ(ops.qrJrnHdChecks.RecordCount(), 3);
    WedgeReader reader;
    setWorkstationHost(&reader);
    TTablesMapFrm f;
    f.TablesMapMode = 2;
    f.searchTarget = &ops.qrJrnHdChecks;
    f.FormShow();
    f.show();
    EXPECT_TRUE(f.plSearch->isVisible());
    EXPECT_FALSE(f.calendar1->isVisible());

    // Neither a client nor a table: "Выбрать" leaves the window open.
    f.btOk->click();
    EXPECT_EQ(f.result(), 0);

    // A card number typed on the pad is looked up without waiting for a reader.
    QTest::mouseClick(f.edCardNum, Qt::LeftButton);
    for (const QString key : {"2", "0", "0", "0", "0", "0", "9", "<-", "1"})
        for (QPushButton *b : f.plDigits->findChildren<QPushButton *>())
            if (b->text() == key)
                b->click();
    EXPECT_EQ(f.edCardNum->text(), "2000001");
    f.btCard->click();
    EXPECT_EQ(reader.waits, 0);
    EXPECT_EQ(f.edClient->GetKeyValue(), "31");
    EXPECT_EQ(f.edClient->text(), QStringLiteral("Иванова Мария"));

    // The key button waits for the reader; an unknown key clears the client.
    reader.card = QStringLiteral("NOPE");
    f.btTempKey->click();
    EXPECT_EQ(reader.waits, 1);
    EXPECT_EQ(f.edClient->GetKeyValue(), "0");
    reader.card = QStringLiteral("77");
    f.btTempKey->click();
    EXPECT_EQ(f.edClient->GetKeyValue(), "32");
    EXPECT_EQ(f.edtempKey->text(), "77");
    EXPECT_EQ(f.edCardNum->text(), "2000002");

    // Without a discount right "клиент" opens no list.
    f.btClient->click();
    EXPECT_EQ(f.edClient->GetKeyValue(), "32");

    // A tap on table 1 puts it into the search; both give the client's checks or the table's.
    QTest::mouseClick(shape(f, 1), Qt::LeftButton);
    EXPECT_EQ(f.edTable->GetKeyValue(), "1");
    EXPECT_EQ(f.edTable->text(), "1");
    f.btOk->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.searchCondition, QStringLiteral("(hd.client_id = 32 or hd.table_id = 1)"));
    EXPECT_EQ(ops.qrJrnHdChecks.RecordCount(), 2);

    // A card from the serial reader names the client alone; on the map "стол номер" clears the table.
    ASSERT_TRUE(RouteCardToWindow(&f, QStringLiteral("2000001")));
    EXPECT_EQ(f.searchClient.id, 31);
    f.btTable->click();
    EXPECT_EQ(f.edTable->GetKeyValue(), "0");
    f.setResult(0);
    f.btOk->click();
    EXPECT_EQ(f.searchCondition, QStringLiteral("hd.client_id = 31"));
    ASSERT_EQ(ops.qrJrnHdChecks.RecordCount(), 1);
    EXPECT_EQ(ops.qrJrnHdChecks.FieldByName(QStringLiteral("ID"))->value().toInt(), 501);
    setWorkstationHost(nullptr);
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        f.grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QStringLiteral("/hall-map-search.png"));
}
