#include "core/GeneralUtils.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eCube.h"
#include "uikit/eReports.h"

#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace
{

TCubeData sales()
{
    TCubeData d;
    d.fields = {"HALL", "WAITER", "DAT", "SUMMA"};
    d.columns.resize(4);
    auto add = [&](const char *hall, const char *waiter, QDate dat, QVariant sum) {
        d.columns[0].push_back(QString::fromUtf8(hall));
        d.columns[1].push_back(QString::fromUtf8(waiter));
        d.columns[2].push_back(dat);
        d.columns[3].push_back(sum);
        ++d.rowCount;
    };
    add("Зал", "Анна", QDate(2024, 1, 5), 100.0);
    add("Зал", "Анна", QDate(2024, 2, 5), 50.0);
    add("Зал", "Борис", QDate(2024, 1, 7), 30.0);
    add("Терраса", "Анна", QDate(2024, 4, 1), 20.0);
    add("Терраса", "Борис", QDate(2024, 4, 2), QVariant()); // no amount: counted out of the sum
    return d;
}

TEST(CubePivot, RowsColumnsMeasuresAndTotals)
{
    TCubeLayout l;
    l.rows = {{"HALL"}, {"WAITER"}};
    l.cols = {{"DAT", TDatePart::Quarter}};
    l.measures = {{"SUMMA", TCubeAgg::Sum}, {"SUMMA", TCubeAgg::Count}};
    const TCubeResult r = CubePivot(sales(), l);
    ASSERT_EQ(r.rowCount(), 4);
    EXPECT_EQ(r.rowKeys[0], QStringList({"Зал", "Анна"}));
    EXPECT_EQ(r.rowKeys[3], QStringList({"Терраса", "Борис"}));
    ASSERT_EQ(r.colCount(), 2);
    EXPECT_EQ(r.colKeys[0], QStringList({"1 кв. 2024"}));
    EXPECT_EQ(r.colKeys[1], QStringList({"2 кв. 2024"}));
    EXPECT_DOUBLE_EQ(r.value(0, 0).toDouble(), 150);
    EXPECT_EQ(r.value(0, 0, 1).toInt(), 2);
    EXPECT_FALSE(r.value(0, 1).isValid());           // nothing fell there
    EXPECT_FALSE(r.value(3, 1).isValid());           // a row without an amount
    EXPECT_DOUBLE_EQ(r.value(0, 2).toDouble(), 150); // row total
    EXPECT_DOUBLE_EQ(r.value(4, 0).toDouble(), 180); // column total
    EXPECT_DOUBLE_EQ(r.value(4, 2).toDouble(), 200); // grand total
    EXPECT_EQ(r.value(4, 2, 1).toInt(), 4);
}

TEST(CubePivot, AggregatesDatePartsAndFilters)
{
    struct Case {
        TCubeAgg agg;
        double grand;
    } cases[] = {{TCubeAgg::Avg, 50}, {TCubeAgg::Min, 20}, {TCubeAgg::Max, 100}};
    for (const Case &c : cases) {
        TCubeLayout l;
        l.measures = {{"SUMMA", c.agg}};
        EXPECT_DOUBLE_EQ(CubePivot(sales(), l).value(1, 1).toDouble(), c.grand) << int(c.agg);
    }
    TCubeLayout l;
    l.rows = {{"DAT", TDatePart::Month}};
    l.measures = {{"SUMMA"}};
    l.filters["HALL"] = {"Зал"};
    const TCubeResult r = CubePivot(sales(), l);
    ASSERT_EQ(r.rowCount(), 2);
    EXPECT_EQ(r.rowKeys[0], QStringList({"01.2024"}));
    EXPECT_DOUBLE_EQ(r.value(0, 0).toDouble(), 130);
    EXPECT_DOUBLE_EQ(r.value(2, 0).toDouble(), 180);

    // the layout travels as JSON; a field the data lacks is left out
    TCubeLayout back = TCubeLayout::fromJson(l.toJson());
    EXPECT_EQ(back.toJson(), l.toJson());
    back.rows.push_back({"NO_SUCH"});
    EXPECT_EQ(CubePivot(sales(), back).rowCount(), 2);
    EXPECT_TRUE(TCubeLayout::fromJson("not json").rows.empty());
}

class CubeWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetShortDateFormat("dd.MM.yyyy");
        frm.Connect(&db.db());
    }
    FixedClock clock{QDateTime(QDate(2026, 12, 17), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TReportsFrm frm;

    // Runs check on the cube when it shows, then closes it whatever the check found, so a failed assertion
    // fails the test instead of leaving the cube open.
    void WhenCube(std::function<void(TfmCube *)> check)
    {
        WhenModal([check](QWidget *w) {
            auto *cube = qobject_cast<TfmCube *>(w);
            ASSERT_TRUE(cube);
            struct Close {
                TfmCube *c;
                ~Close() { c->reject(); }
            } close{cube};
            check(cube);
        });
    }
};

TEST_F(CubeWindow, SchemesCaptionsAndTheChart)
{
    const int qry = Db::SelectOne("select id from rep_queries where rep_item_id = 7")->value("id").toInt();
    TCubeLayout l;
    l.rows = {{"GRP"}};
    l.cols = {{"UNIT_NAME"}};
    l.measures = {{"PRICE"}};
    Db::Exec("insert into rep_slices (id, name, slice, item) values (1, 'По группам', :s, 7)",
             {{"s", l.toJson()}});
    Db::Exec("insert into rep_slices (id, name, slice, item) values (2, 'Пустая', null, 7)");
    // the demo names all four fields; here the name's caption is empty and the unit has no row
    Db::Exec("update rep_qry_columns set clm_name = '' where fld_name = 'NAME' and qry_id = :q", {{"q", qry}});
    Db::Exec("delete from rep_qry_columns where fld_name = 'UNIT_NAME' and qry_id = :q", {{"q", qry}});

    bool checked = false;
    WhenCube([&](TfmCube *cube) {
        // the first scheme is applied; captions name the fields; a field with an empty caption is left out
        EXPECT_EQ(cube->lsRows->count(), 2);
        EXPECT_EQ(cube->lsRows->item(0)->text(), "Группа");
        ASSERT_EQ(cube->result().rowCount(), 6); // the demo's groups with items, in order
        EXPECT_EQ(cube->result().rowKeys[0], QStringList({"Бар"}));
        EXPECT_EQ(cube->fcGrid1->verticalHeaderItem(0)->text(), "Бар");
        cube->resize(1004, 730);
        const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            cube->grab().save(QDir(dir).filePath("cube-cross-table.png"));
        cube->pages->setCurrentIndex(1);
        QApplication::processEvents();
        EXPECT_FALSE(cube->fcChart1->chart()->series().isEmpty());
        if (!dir.isEmpty())
            cube->grab().save(QDir(dir).filePath("cube-chart.png"));
        cube->pages->setCurrentIndex(0);

        // every field available on request
        cube->cbAllFields->setChecked(true);
        EXPECT_EQ(cube->lsRows->count(), 4);

        // the second scheme has no layout: the cube shows none
        cube->qrSlices->Next();
        EXPECT_EQ(cube->result().measureCount, 0);
        // a layout saved into it, then moving back and forth reloads each
        cube->lsMeasures->item(3)->setCheckState(Qt::Checked);
        cube->fcGrid1SaveScheme();
        cube->qrSlices->First();
        EXPECT_EQ(cube->result().rowCount(), 6);
        cube->qrSlices->Next();
        EXPECT_EQ(cube->result().measureCount, 1);
        EXPECT_EQ(cube->result().rowCount(), 1);

        // field descriptions: each field once, however often asked
        cube->btCreaColumnsClick();
        cube->btCreaColumnsClick();
        checked = true;
    });
    EXPECT_TRUE(frm.MakeCube(7));
    EXPECT_TRUE(checked);
    EXPECT_EQ(Db::SelectOne("select count(*) as n from rep_qry_columns where qry_id = :q", {{"q", qry}})
                  ->value("n")
                  .toInt(),
              4)
        << boxes.lastText().toStdString();
    EXPECT_TRUE(Db::SelectOne("select slice from rep_slices where id = 2")
                    ->value("slice")
                    .toByteArray()
                    .contains("measures"));
    EXPECT_EQ(frm.reportList().Count(), 0);
}

// The demo's price list in the cube: the fields by their captions, and an axis without fields shows its
// values once, as the total.
TEST_F(CubeWindow, DemoCaptionsAndOneTotal)
{
    TCubeLayout l;
    l.rows = {{"GRP"}};
    l.measures = {{"PRICE"}};
    Db::Exec("insert into rep_slices (id, name, slice, item) values (1, 'По группам', :s, 7)", {{"s", l.toJson()}});
    bool checked = false;
    WhenCube([&](TfmCube *cube) {
        QStringList captions;
        for (int i = 0; i < cube->lsRows->count(); ++i)
            captions << cube->lsRows->item(i)->text();
        EXPECT_EQ(captions, QStringList({"Группа", "Наименование", "Ед.", "Цена"}));
        QTableWidget *g = cube->fcGrid1;
        ASSERT_EQ(g->columnCount(), 1);
        EXPECT_EQ(g->horizontalHeaderItem(0)->text(), "Цена");
        ASSERT_EQ(g->rowCount(), 7); // the six groups with items and their total
        EXPECT_EQ(g->verticalHeaderItem(6)->text(), "Итого");
        // without row fields either: one cell, the grand total
        cube->lsRows->item(0)->setCheckState(Qt::Unchecked);
        ASSERT_EQ(g->rowCount(), 1);
        ASSERT_EQ(g->columnCount(), 1);
        EXPECT_EQ(g->verticalHeaderItem(0)->text(), "Итого");
        EXPECT_FALSE(g->item(0, 0)->text().isEmpty());
        checked = true;
    });
    EXPECT_TRUE(frm.MakeCube(7));
    EXPECT_TRUE(checked);
}

} // namespace
