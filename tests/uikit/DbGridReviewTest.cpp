// The data grid: leaving an in-place edit with the mouse, the grid's own copy command, and
// edits the database refuses to begin.
#include "tests/uikit/GridTestSupport.h"

#include "core/DbError.h"
#include "core/IniFile.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
struct GridReviewTest : ::testing::Test, MemGridFixture {
};

QVariant valueOf(const TeMemDataSet &ds, int id, int field)
{
    for (const auto &r : ds.rows())
        if (r[0].toInt() == id)
            return r[field];
    return {};
}

// A grid whose copy command puts a known text on the clipboard.
class CopyingGrid : public TeDBGrid
{
public:
    using TeDBGrid::TeDBGrid;
    void CopyToClipboard() override { QGuiApplication::clipboard()->setText("rows copied by the grid"); }
};
} // namespace

// Typing in the cell and then clicking another cell keeps what was typed, as Enter would; a value
// the column's test refuses keeps the edit open instead of posting the row unchanged.
TEST_F(GridReviewTest, ClickOutsideTheInPlaceEditorStoresTheTypedValue)
{
    standardRows(3);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    grid->AddColumn("PRICE");
    open();
    window.show();
    grid->setFocus();
    ds.setCurrentRow(1);
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(grid->State & stIsEdit);
    TeEdit *ed = grid->Column(1)->eEditor;
    ed->selectAll();
    QTest::keyClicks(ed, "Typed");
    ASSERT_TRUE(ed->isModified());
    const QRect other = grid->visualRect(grid->model()->index(0, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, other.center());
    EXPECT_FALSE(grid->State & stIsEdit);
    EXPECT_EQ(valueOf(ds, 2, 1).toString(), "Typed");
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);
    ASSERT_EQ(grid->History().size(), 1u);

    // A refused value: the edit stays open with the typed text, nothing is posted or recorded.
    grid->OnTestVal = [](TeDBGrid *, const QString &, const QVariant &v) { return v.toString() != "Bad"; };
    ds.setCurrentRow(1);
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(grid->State & stIsEdit);
    ed->selectAll();
    QTest::keyClicks(ed, "Bad");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(0, 2)).center());
    EXPECT_TRUE(grid->State & stIsEdit);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(valueOf(ds, 2, 1).toString(), "Typed");
    EXPECT_EQ(grid->History().size(), 1u);

    // Unmodified: a click cancels, and records nothing.
    QTest::keyClick(ed, Qt::Key_Escape); // restores the text
    ASSERT_FALSE(ed->isModified());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(0, 2)).center());
    EXPECT_FALSE(grid->State & stIsEdit);
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);
    EXPECT_EQ(grid->History().size(), 1u);
}

// Ctrl+C is the grid's own copy of rows: the view underneath must not replace the clipboard with
// the text of the current cell afterwards.
TEST_F(GridReviewTest, CtrlCLeavesTheGridsOwnCopyOnTheClipboard)
{
    standardRows(3);
    grid = new CopyingGrid(&window);
    grid->setObjectName("Grid1");
    grid->Id = 1;
    grid->iniFileName = "-";
    grid->resize(580, 380);
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    open();
    window.show();
    grid->setFocus();
    ds.setCurrentRow(1);
    grid->SetSelectedIndex(1);
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "rows copied by the grid");
}

// The current row is read again before it is deleted; when that fails (the row went, the
// connection dropped) the error is shown like a refused delete and nothing escapes or is recorded.
TEST_F(GridReviewTest, RowThatCannotBeReadAgainIsNotDeleted)
{
    standardRows(3);
    makeGrid();
    grid->AddColumn("ID");
    open();
    ds.setCurrentRow(1);
    ds.failRefresh = [] { throw EFIBError(-901, 335544335, "record not found for user"); };
    boxes.answer(QMessageBox::Ok);
    EXPECT_NO_THROW(grid->DeleteRec());
    EXPECT_EQ(ds.rows().size(), 3u);
    EXPECT_TRUE(grid->History().empty());
    EXPECT_TRUE(boxes.lastText().contains("record not found for user"));
    EXPECT_TRUE(ds.autoCommit());

    ds.failRefresh = nullptr;
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    EXPECT_EQ(ds.rows().size(), 2u);
    EXPECT_EQ(grid->History().size(), 1u);
}

// A new row whose default the database refuses begins no edit and leaves no half-made row behind.
TEST_F(GridReviewTest, RefusedNewRowDefaultLeavesNoRowBeingInserted)
{
    standardRows(2);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    open();
    grid->FieldProps("NAME").DefaultExpression = "x";
    ds.failSetValue = [](int, const QVariant &) {
        throw EFIBError(-413, 335544334, "conversion error from string");
    };
    EXPECT_FALSE(grid->BegEdit(emNewRow));
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Вы не имеете прав для модификации таблицы"));
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);
    EXPECT_EQ(ds.rowCount(), 2);
    EXPECT_FALSE(grid->State & stIsEdit);

    ds.failSetValue = nullptr;
    TeDBGrid::CardExecHook = [](TeGridCardFrm *card) { card->ClickCancel(); };
    EXPECT_TRUE(grid->BegEdit(emNewRow));
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);
}

// Re-reading the data by F5, by a title click or by a menu command on a lost connection shows the
// database error; nothing escapes from the event handler.
TEST_F(GridReviewTest, DatabaseErrorsOfGridCommandsAreShown)
{
    standardRows(3);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    open();
    window.show();
    grid->setFocus();
    const auto lost = [](const QString &) {
        throw EFIBError(-902, 335544726, "Error reading data from the connection");
    };
    ds.failOpen = lost;
    boxes.answer(QMessageBox::Cancel);
    EXPECT_NO_THROW(QTest::keyClick(grid, Qt::Key_F5));
    EXPECT_TRUE(boxes.lastText().contains("Связь с базой данных потеряна")) << boxes.lastText().toStdString();

    ds.failOpen = nullptr;
    ds.open(); // open again; its next re-read fails
    ds.failOpen = lost;
    boxes.answer(QMessageBox::Cancel);
    EXPECT_NO_THROW(grid->TitlePress(1, QPoint(20, 5), 80, Qt::NoModifier));
    EXPECT_EQ(boxes.shown().size(), 2u);

    QAction *clear = nullptr;
    for (QAction *a : window.findChildren<QAction *>())
        if (a->objectName().startsWith("itg_Grid1") && a->objectName().endsWith("_41"))
            clear = a;
    ASSERT_TRUE(clear);
    ds.failOpen = nullptr;
    ds.open();
    ds.failOpen = lost;
    boxes.answer(QMessageBox::Cancel);
    EXPECT_NO_THROW(clear->trigger());
    EXPECT_EQ(boxes.shown().size(), 3u);
}

// A check-box toggle the database refuses is shown and taken back: the grid is not left in an edit
// that no editor can end, and the next toggle works.
TEST_F(GridReviewTest, RefusedCheckBoxToggleIsTakenBack)
{
    standardRows(2);
    makeGrid();
    grid->AddColumn("ID");
    TeColumn *flag = grid->AddColumn("FLAG");
    flag->EditAttr = EditAttr::CheckBox;
    open();
    window.show();
    grid->setFocus();
    ds.setCurrentRow(0);
    grid->SetSelectedIndex(1);
    const QVariant before = valueOf(ds, 1, 3);
    ASSERT_EQ(before.toInt(), 1);
    ds.failPost = [](const TeMemDataSet::Row &) {
        throw EFIBError(-901, 335544345, "lock conflict on no wait transaction");
    };
    boxes.answer(QMessageBox::Cancel);
    QTest::keyClick(grid, Qt::Key_0);
    EXPECT_TRUE(boxes.lastText().contains("другое рабочее место")) << boxes.lastText().toStdString();
    EXPECT_FALSE(grid->State & stIsEdit);
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);
    EXPECT_EQ(valueOf(ds, 1, 3), before);
    EXPECT_TRUE(grid->History().empty());

    ds.failPost = nullptr;
    QTest::keyClick(grid, Qt::Key_0);
    EXPECT_EQ(valueOf(ds, 1, 3).toInt(), 0);
    EXPECT_EQ(grid->History().size(), 1u);
}

// Widths in the layout file are read as numbers with the column's own width as the default: one
// that is not a number keeps the column as built, with no message.
TEST_F(GridReviewTest, WidthThatIsNotANumberKeepsTheColumnsOwn)
{
    standardRows(2);
    const QString file = dir.filePath("w.ini");
    {
        TIniFile ini(file);
        ini.writeString("Grid1_1", "It_ID", "wide");
        ini.writeString("Grid1_1", "It_NAME", "120");
        ini.save();
    }
    makeGrid(file);
    grid->AddColumn("ID", "Код", 70);
    grid->AddColumn("NAME", "Имя", 90);
    open();
    EXPECT_EQ(grid->Column(0)->Width, 70);
    EXPECT_TRUE(grid->Column(0)->Visible);
    EXPECT_EQ(grid->Column(1)->Width, 120);
    EXPECT_TRUE(boxes.shown().empty());
}

// A second edit asked for while one is open (a double click during a silent insert) is refused
// without changing the open edit's mode: the insert still ends as an insert.
TEST_F(GridReviewTest, RefusedSecondEditKeepsTheOpenEditsMode)
{
    standardRows(2);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    open();
    ASSERT_TRUE(grid->BegEdit(emSilentInsert));
    ds.setValue(0, 7);
    ds.setValue(1, "New");
    EXPECT_FALSE(grid->BegEdit(emEditCurr));
    EXPECT_EQ(grid->EditMode, emSilentInsert);
    EXPECT_TRUE(grid->IsNewRow);
    ASSERT_TRUE(grid->EndEdit(grid, true));
    EXPECT_EQ(ds.rowCount(), 3);
    ASSERT_EQ(grid->History().size(), 1u);
    EXPECT_EQ(grid->History()[0].Oper, 'I');
    EXPECT_EQ(grid->History()[0].Key, "7");
}

// A single press that stays in the current column is a click, also when it moves to another row
// and also after a Ctrl+press has marked the row.
TEST_F(GridReviewTest, PressInTheSameColumnIsAClickOnAnyRow)
{
    standardRows(4);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    open();
    window.show();
    int clicks = 0;
    grid->OnClick = [&](TeDBGrid *) { ++clicks; };
    ds.setCurrentRow(0);
    grid->SetSelectedIndex(1);
    auto centre = [&](int row, int col) { return grid->visualRect(grid->model()->index(row, col)).center(); };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centre(2, 1));
    EXPECT_EQ(ds.currentRow(), 2);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(3, 1));
    EXPECT_EQ(grid->MarkList(), QStringList({"4"}));
    EXPECT_EQ(clicks, 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centre(3, 0)); // another column
    EXPECT_EQ(clicks, 2);
}
