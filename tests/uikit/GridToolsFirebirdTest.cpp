// The grid's filter, formula and search on a Firebird dataset: conditions bound as parameters, an
// aliased table, a refused condition falling back, and formula results seen by another connection.
#include "tests/uikit/GridTestSupport.h"

#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eGrCalc.h"
#include "uikit/eGrFilter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Prices add up to 640, which the formula test uses. The last row has no date, so a date
// comparison must leave it out.
const char *kGoodsSql = R"(
CREATE TABLE T_GOODS (
    ID INTEGER NOT NULL PRIMARY KEY,
    NAME VARCHAR(60) NOT NULL,
    PRICE NUMERIC(12,2),
    SOLD_FROM DATE
);
INSERT INTO T_GOODS VALUES (1, 'Эспрессо', 120, '2026-01-01');
INSERT INTO T_GOODS VALUES (2, 'Капучино', 180, '2026-02-01');
INSERT INTO T_GOODS VALUES (3, 'Американо', 150, '2026-03-01');
INSERT INTO T_GOODS VALUES (4, 'Латте', 190, NULL);
)";

// Works on fds over a real database; the in-memory ds of the base stays unused. t is declared
// before fds, so the dataset is destroyed before the database it reads.
struct GridToolsFbTest : ::testing::Test, MemGridFixture {
    TempDatabase t;
    TeFibDataSet fds;
    TGrFilterFrm *dlg = nullptr;

    void SetUp() override { t.exec(QString::fromUtf8(kGoodsSql)); }
    void TearDown() override { TGrFilterFrm::ExecHook = nullptr; }
    // Opens the grid but not the dialog: the hook is just made ready, and filter() presses F8 when
    // first called.
    void build(const QString &select)
    {
        fds.setSelectSQL(select);
        // The select alone does not say where edits go. The table and key named here let a changed
        // row be written back, and AutoCommit makes it visible to other connections.
        fds.AutoUpdateOptions.UpdateTableName = "T_GOODS";
        fds.AutoUpdateOptions.KeyFields = "ID";
        fds.AutoCommit = true;
        makeGrid();
        grid->AddColumn("ID");
        grid->AddColumn("NAME", "", 160);
        grid->AddColumn("PRICE");
        grid->AddColumn("SOLD_FROM");
        grid->SetDataSet(&fds);
        fds.Open();
        grid->Loaded();
        window.show();
        QApplication::setActiveWindow(&window);
        grid->setFocus();
        TGrFilterFrm::ExecHook = [this](TGrFilterFrm *f) {
            dlg = f;
            f->show();
        };
    }
    QStringList ids()
    {
        QStringList v;
        for (int r = 0; r < grid->DataSet()->rowCount(); ++r)
            v << grid->DataSet()->value(r, 0).toString();
        return v;
    }
    // Replaces the filter in force: the dialog is opened once and reused, so rows ticked by an
    // earlier call are unticked before the new condition is set and applied.
    void filter(const QString &field, const QString &op, const QString &value,
                const QString &upper = QString())
    {
        if (!dlg)
            QTest::keyClick(grid, Qt::Key_F8);
        ASSERT_TRUE(dlg);
        for (int r = 0; r < dlg->RowCount(); ++r)
            dlg->SetUse(r, false);
        const int r = dlg->FindRow(field);
        dlg->SetCell(r, TGrFilterFrm::ClmOper, op);
        dlg->SetCell(r, TGrFilterFrm::ClmValue, value);
        dlg->SetCell(r, TGrFilterFrm::ClmUpper, upper);
        dlg->SetUse(r, true);
        dlg->btOk->click();
    }
    // Asks over a second connection, which sees committed data only, so a change left in an open
    // transaction would not show. No row gives an invalid QVariant.
    QVariant scalar(const QString &sql)
    {
        auto other = t.connect();
        TeFIBQuery q;
        q.setDatabase(other.get());
        q.setSQL(sql);
        q.AutoCommit = true;
        q.ExecQuery();
        return q.Eof() ? QVariant() : q.Fields(0)->value();
    }
};
} // namespace

TEST_F(GridToolsFbTest, FilterConditionsRunBoundOnTheDatabase)
{
    build("select g.ID, g.NAME, g.PRICE, g.SOLD_FROM from T_GOODS g where g.ID > 0 order by g.ID");
    // The query's own g.ID > 0 becomes the base condition, so filters are added to it and a
    // refused one falls back to it.
    grid->SavedFilter = fds.MainWhereClause();
    filter("NAME", QString::fromUtf8("содержит"), QString::fromUtf8("пуч"));
    EXPECT_EQ(ids(), QStringList({"2"}));
    filter("NAME", "=", QString::fromUtf8("ам")); // a prefix, case-blind
    EXPECT_EQ(ids(), QStringList({"3"}));
    // Both bounds count: 150 and 180 lie within 150 to 185, while 120 and 190 do not.
    filter("PRICE", QString::fromUtf8("диапазон"), "150", "185");
    EXPECT_EQ(ids(), QStringList({"2", "3"}));
    // February and March are later than 15 January; the NULL date compares as unknown and is left
    // out.
    filter("SOLD_FROM", ">", "15.01.2026");
    EXPECT_EQ(ids(), QStringList({"2", "3"}));
    // The whole text is bound as one prefix, and no name begins with it. A filter that finds
    // nothing is still in force, so the flag stays set.
    filter("NAME", "=", QString::fromUtf8("x' or '1'='1"));
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_TRUE(grid->State & stIsFiltered);

    // A value the database cannot take for the column: shown, and the grid's own rows come back.
    filter("ID", "=", "abc");
    EXPECT_FALSE(boxes.shown().empty());
    EXPECT_EQ(ids(), QStringList({"1", "2", "3", "4"}));
    EXPECT_FALSE(grid->State & stIsFiltered);
    EXPECT_EQ(fds.MainWhereClause().trimmed(), grid->SavedFilter.trimmed());
}

TEST_F(GridToolsFbTest, FormulaWritesEveryRowThroughTheGrid)
{
    build("select ID, NAME, PRICE, SOLD_FROM from T_GOODS order by ID");
    // Index 2 is PRICE, the column the formula writes to.
    grid->SetSelectedIndex(2);
    QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
    grid->GrCalcFrm()->edFormula->setEditText("ROUND(@PRICE*1.2, 2)");
    QTest::keyClick(grid->GrCalcFrm()->edFormula->lineEdit(), Qt::Key_Return);
    // 640 * 1.2 = 768, read over another connection, so every row was both written and committed.
    EXPECT_EQ(scalar("select sum(PRICE) from T_GOODS").toDouble(), 768.0);
    EXPECT_EQ(grid->SelectedIndex(), 2); // the run stays on its column
    QTest::keyClick(grid->GrCalcFrm()->edFormula->lineEdit(), Qt::Key_Escape);
    grid->SumColumn();
    // The separator comes from the program's settings, so the check holds with a point or a comma.
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Сумма 768") + ProgramFormatSettings().decimalSeparator + "00");
}
