// The grid's formula names, column sums, formula runs and the search frame, driven by the grid's keys.
#include "tests/uikit/GridTestSupport.h"

#include "core/DbError.h"
#include "uikit/eGrCalc.h"
#include "uikit/eGrSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
// The locale's decimal comma while it lives.
struct DecimalComma {
    FormatSettings saved = ProgramFormatSettings();
    DecimalComma()
    {
        FormatSettings f = saved;
        f.decimalSeparator = u',';
        SetProgramFormatSettings(f);
    }
    ~DecimalComma() { SetProgramFormatSettings(saved); }
};

struct GridCalcTest : ::testing::Test, MemGridFixture {
    void build(int rows = 5)
    {
        standardRows(rows);
        makeGrid();
        grid->AddColumn("ID");
        grid->AddColumn("NAME");
        grid->AddColumn("PRICE");
        open();
        window.show();
        QApplication::setActiveWindow(&window);
        grid->setFocus();
    }
    ExprValue eval(const QString &text) { return EvaluateExpression(text, grid->Evaluator()); }
    std::string column(int f)
    {
        QStringList v;
        for (const auto &r : ds.rows())
            v << r[f].toString();
        return v.join(",").toStdString();
    }
    void runFormula(const QString &f)
    {
        QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
        TGrCalcFrm *frm = grid->GrCalcFrm();
        EXPECT_TRUE(frm->isVisible());
        frm->edFormula->setEditText(f);
        QTest::keyClick(frm->edFormula->lineEdit(), Qt::Key_Return);
    }
};
} // namespace

TEST_F(GridCalcTest, FormulaNamesResolveForTheCurrentRow)
{
    build();
    ds.setCurrentRow(1); // ID 2, "Row 2", 3.0
    grid->SetSelectedIndex(1);
    struct Case {
        const char *formula;
        bool number;
        QString result;
    };
    const Case cases[] = {
        {"COLUMN(1)", true, "2"}, // the indicator column counts
        {"COLUMN(2)", false, "Row 2"},     {"x", false, "Row 2"},
        {"X + '!'", false, "Row 2!"},      {"abc", false, "abc"},
        {"ROUND(2.345, 2)", true, "2.35"}, {"REPLACE('Row', 'Line')", false, "Line 2"},
        {"@PRICE * 2", true, "6"},         {"@name", false, "Row 2"},
        {"PREV_VALUE", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        const ExprValue v = eval(c.formula);
        EXPECT_EQ(v.isNumber(), c.number);
        EXPECT_EQ(v.toText(), c.result);
    }
    grid->ShowIndicator = false;
    EXPECT_EQ(eval("COLUMN(0)").toText(), "2");
    // An empty previous result on a numeric column reads as 0, so running totals start there.
    grid->SetSelectedIndex(2);
    EXPECT_EQ(eval("PREV_VALUE + X").toText(), "3");
    for (const char *bad : {"COLUMN", "REPLACE('a')", "@NOSUCH"})
        EXPECT_THROW(eval(bad), EExpression) << bad;
}

// A column's sum is shown as an amount: two decimals with the locale's separator (a third only where the
// values need it).
TEST_F(GridCalcTest, ColumnSumsOverRowsMarksAndRanges)
{
    DecimalComma comma;
    build();
    grid->SetSelectedIndex(2); // PRICE 1.5 3 4.5 6 7.5
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ShiftModifier);
    grid->SumColumn(); // a single mark
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Сумма 1,50"));
    grid->ClearMarks();
    grid->SumColumn();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Сумма 22,50"));
    EXPECT_EQ(ds.currentRow(), 4); // the pass ends on the last row visited

    // Two marks, the later row marked first: No sums the two, Yes the rows between them.
    ds.setCurrentRow(3);
    grid->MarkRec(false);
    ds.setCurrentRow(1);
    grid->MarkRec(false);
    boxes.answer(QMessageBox::No);
    grid->SumColumn();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Сумма 9,00"));
    boxes.answer(QMessageBox::Yes);
    grid->SumColumn();
    EXPECT_EQ(boxes.shown().end()[-2].text, QString::fromUtf8("Просуммировать диапазон записей?"));
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Сумма 13,50"));

    // Text and pick-list columns are refused; a column of nulls sums to 0.
    grid->ClearMarks();
    grid->SetSelectedIndex(1);
    grid->SumColumn();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Колонка должна иметь числовой тип"));
    grid->Column(2)->EditAttr = EditAttr::PickList;
    grid->SetSelectedIndex(2);
    grid->SumColumn();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Колонка должна иметь числовой тип"));
}

TEST_F(GridCalcTest, SumOfNullsAndMarksWithoutPrimaryKeyFields)
{
    DecimalComma comma;
    ds.setFields({{"KOD", TeFieldKind::Integer, "T.KOD"}, {"V", TeFieldKind::Float, "T.V"}});
    ds.addRow({10, QVariant()});
    ds.addRow({20, QVariant()});
    makeGrid();
    grid->AddColumn("KOD");
    grid->AddColumn("V");
    open();
    grid->SetSelectedIndex(1);
    grid->SumColumn();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Сумма 0,00"));
    // Marks hold KOD (the grid's key rule); the sum finds them by it.
    ds.rows(); // rows stay
    grid->SetSelectedIndex(0);
    ds.setCurrentRow(1);
    grid->MarkRec(false);
    grid->SumColumn();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Сумма 20,00"));
}

TEST_F(GridCalcTest, FormulaRunsOverMarksInOrderOrEveryRow)
{
    build();
    grid->SetSelectedIndex(2);
    // A running total: the first row's PREV_VALUE is 0.
    runFormula("PREV_VALUE + X");
    EXPECT_EQ(column(2), "1.5,4.5,9,15,22.5");
    EXPECT_EQ(grid->GrCalcFrm()->RowsVisited(), 5);

    // Three marked rows, visited in mark order.
    for (int r : {3, 0, 2}) {
        ds.setCurrentRow(r);
        grid->MarkRec(false);
    }
    grid->SetSelectedIndex(1);
    runFormula("'m' + PREV_VALUE");
    EXPECT_EQ(grid->GrCalcFrm()->RowsVisited(), 3);
    EXPECT_EQ(column(1), "mm,Row 2,mmm,m,Row 5");

    // An empty formula does nothing; a broken one is shown and writes nothing.
    grid->ClearMarks();
    runFormula("   ");
    EXPECT_EQ(column(1), "mm,Row 2,mmm,m,Row 5");
    runFormula("1 2");
    EXPECT_TRUE(boxes.lastText().contains("not appropriate"));
    EXPECT_EQ(column(1), "mm,Row 2,mmm,m,Row 5");
    // Esc closes the frame.
    QTest::keyClick(grid->GrCalcFrm()->edFormula->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(grid->GrCalcFrm()->isVisible());
}

TEST_F(GridCalcTest, FailedSavesAskToGoOnAndYesToAllStopsAsking)
{
    build();
    grid->SetSelectedIndex(1);
    ds.failPost = [](const TeMemDataSet::Row &r) {
        if (r[0].toInt() % 2 == 0)
            throw EFIBError(-803, 335544665, "violation of PRIMARY or UNIQUE KEY");
    };
    boxes.answer(QMessageBox::YesToAll);
    runFormula("'v'");
    int asked = 0;
    for (const auto &s : boxes.shown())
        asked += s.buttons.testFlag(QMessageBox::YesToAll);
    EXPECT_EQ(asked, 1); // row 2 asked; row 4 passed over
    EXPECT_EQ(column(1), "v,Row 2,v,Row 4,v");
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);

    boxes.clear();
    boxes.answer(QMessageBox::No);
    runFormula("'w'");
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_EQ(column(1), "w,Row 2,v,Row 4,v"); // No ends the run at the first failure

    // A read-only grid refuses every edit: the rows are skipped without a question.
    ds.failPost = nullptr;
    boxes.clear();
    grid->Column(1)->ReadOnly = true;
    runFormula("'z'");
    EXPECT_EQ(column(1), "w,Row 2,v,Row 4,v");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(GridCalcTest, CancelAndClosingTheWindowStopARun)
{
    build(50);
    grid->SetSelectedIndex(1);
    TGrCalcFrm *frm = grid->GrCalcFrm();
    QTimer::singleShot(0, frm, [frm] { frm->btCancel->click(); });
    runFormula("'c'");
    EXPECT_EQ(frm->RowsVisited(), 1);
    EXPECT_FALSE(frm->isVisible());

    // The grid goes away during a run: the run ends without touching it again.
    QPointer<TeDBGrid> g = grid;
    QTimer::singleShot(0, &window, [this] { delete grid; });
    runFormula("'d'");
    EXPECT_TRUE(g.isNull());
    grid = nullptr;
}

TEST_F(GridCalcTest, SearchFrameFindsOnwardsBackwardsAndByPickList)
{
    ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"},
                  {"NAME", TeFieldKind::Text, "T.NAME"},
                  {"KIND", TeFieldKind::Integer, "T.KIND"}});
    const char *names[] = {"Tea", "Coffee", "xABy", "Abbey", "Cola"};
    for (int i = 0; i < 5; ++i)
        ds.addRow({i + 1, QString::fromUtf8(names[i]), i % 3 + 1});
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME", "Наиме|нование");
    TeColumn *kind = grid->AddColumn("KIND");
    kind->EditAttr = EditAttr::PickList;
    kind->PickList = {"Hot", "Cold", "Snack"};
    open();
    window.show();
    QApplication::setActiveWindow(&window);
    grid->setFocus();
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    TGrSearchFrm *frm = grid->GrSearchFrm();
    ASSERT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->sLabel->text(), QString::fromUtf8("Наиме нование"));
    EXPECT_TRUE(frm->edText->hasFocus());
    QTest::keyClicks(frm->edText, "ab");
    QTest::keyClick(frm->edText, Qt::Key_Return); // prefix, case-blind
    EXPECT_EQ(ds.currentRow(), 3);
    EXPECT_FALSE(grid->State & stIsSearch);
    frm->cbLike->setChecked(true); // occurrences
    frm->btPrev->click();
    EXPECT_EQ(ds.currentRow(), 2);
    frm->btPrev->click(); // nothing before: stays
    EXPECT_EQ(ds.currentRow(), 2);
    frm->btNext->click();
    EXPECT_EQ(ds.currentRow(), 3);
    QTest::keyClick(frm->edText, Qt::Key_Return); // option changed: a new search from the start
    EXPECT_EQ(ds.currentRow(), 2);
    QTest::keyClick(frm->edText, Qt::Key_Return); // unchanged: the frame closes
    EXPECT_FALSE(frm->isVisible());
    EXPECT_TRUE(grid->hasFocus());

    // A pick-list text finds its stored position.
    grid->SetSelectedIndex(2);
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    frm->cbLike->setChecked(false);
    frm->edText->setText("cold");
    QTest::keyClick(frm->edText, Qt::Key_Return);
    EXPECT_EQ(ds.currentRow(), 1);
    frm->btNext->click();
    EXPECT_EQ(ds.currentRow(), 4);
    QTest::keyClick(frm->edText, Qt::Key_Escape);
    EXPECT_FALSE(frm->isVisible());
}
