// The data grid over an in-memory dataset: display texts, marks, deletion, undo, sorting,
// layout file, column set-up, editing and the record card.
#include "tests/uikit/GridTestSupport.h"

#include "core/DbError.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "uikit/eDbGridLayout.h"
#include "uikit/eStEdit.h"

#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Adds no members of its own: the tests work on ds, grid, window, boxes and dir from
// MemGridFixture. GoogleTest builds a new object for each test, so those members carry nothing
// over, but the static hooks of TeDBGrid and TeStateEdit live outside it and are set back to
// nullptr by the tests that use them. The usual order is dataset fields and rows, makeGrid(),
// AddColumn() calls, then open().
struct GridTest : ::testing::Test, MemGridFixture {
};

// Finds a row by its key in field 0, not by position, because deletion, undo and sorting can move
// rows. The result is a copy of the first match, so it stays valid after the dataset changes.
TeMemDataSet::Row rowOf(const TeMemDataSet &ds, int id)
{
    for (const auto &r : ds.rows())
        if (r[0].toInt() == id)
            return r;
    // An empty row means the key is absent. Callers that are not sure of the row test empty()
    // before they index it.
    return {};
}
} // namespace

// Each row pairs one pick-list case in V with one number in N, so the same row index serves the
// checks of several columns. GetText() is asked again after each change of a column's settings,
// without reopening, so the text must be formed from the current settings on each call.
TEST_F(GridTest, DisplayTextsByColumnKind)
{
    ds.setFields(
        {{"V", TeFieldKind::Text, ""}, {"N", TeFieldKind::Integer, ""}, {"DT", TeFieldKind::DateTime, ""}});
    ds.addRow({"0", 0, QVariant()});
    ds.addRow({"-1", 5, QDateTime(QDate(2026, 3, 4), QTime(9, 7))});
    ds.addRow({"4", 2, QVariant()});
    ds.addRow({"x", 0, QVariant()});
    ds.addRow({"2", 0, QVariant()});
    makeGrid();
    TeColumn *pick = grid->AddColumn("V");
    pick->EditAttr = EditAttr::PickList;
    pick->PickList = {"A", "B", "C"};
    TeColumn *flags = grid->AddColumn("N");
    flags->EditAttr = EditAttr::FlagSet;
    flags->PickList = {"A", "B", "C"};
    TeColumn *dt = grid->AddColumn("DT");
    open();

    // Pick list: 0, negative, beyond the list and non-numbers show nothing; 2 shows B.
    const QStringList expectPick = {"", "", "", "", "B"};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(grid->GetText(pick, r), expectPick[r]) << r;
    // Reading the text also leaves the raw key in RefDescr.KeyValue. The loop ended on row 4,
    // whose V is "2", so that is the value found here.
    EXPECT_EQ(pick->RefDescr.KeyValue, "2");
    pick->PickList.clear(); // an empty list shows the raw value
    EXPECT_EQ(grid->GetText(pick, 3), "x");

    // Bit n of the number selects entry n of the list: 5 is 1 + 4, which gives A and C, and 2
    // gives B. Each name is followed by a comma, the last one too.
    EXPECT_EQ(grid->GetText(flags, 1), "A,C,");
    EXPECT_EQ(grid->GetText(flags, 2), "B,");
    EXPECT_EQ(grid->GetText(dt, 0), "");
    EXPECT_EQ(grid->GetText(dt, 1), "04.03.2026");
    dt->EditAttr = EditAttr::WithTime;
    EXPECT_EQ(grid->GetText(dt, 1), "04.03.2026 09:07");

    // A second column over the same field N, so one value can be shown in two ways: row 0 holds 0
    // and comes out empty, row 1 holds 5 and stays "5".
    TeColumn *zero = grid->AddColumn("N", "zero");
    zero->EditAttr = EditAttr::ZeroIsEmpty;
    EXPECT_EQ(grid->GetText(zero, 0), "");
    EXPECT_EQ(grid->GetText(zero, 1), "5");

    // The handler gets the text already formed by the column kind and changes it in place through
    // the reference, so "5" becomes "<5>".
    grid->OnClmDisplay = [](TeDBGrid *, TeColumn *, int, QString &v) { v = "<" + v + ">"; };
    EXPECT_EQ(grid->GetText(zero, 1), "<5>");
}

TEST_F(GridTest, MultiLineTitlesSetTheTitleRowHeight)
{
    standardRows();
    makeGrid();
    grid->AddColumn("ID", "Код");
    // The bar splits a caption into lines. This one has three, and the tallest caption decides the
    // height for the whole title row, so the one-line caption of ID does not matter.
    grid->AddColumn("NAME", "Наиме-|нование|товара");
    open();
    EXPECT_EQ(grid->TitleRowCount(), 3);
    // Each title line takes the text height plus 3 pixels, and 1 pixel is added once for the row.
    // With a line height of 16 that is (16 + 3) * 3 + 1 = 58.
    EXPECT_EQ(grid->horizontalHeader()->height(), (grid->HeaderLineHeight() + 3) * 3 + 1);
}

// Marks are kept as key texts, not row numbers, which is why the lists below hold "1" and "3"
// while the dataset is moved by indexes 0 and 2.
TEST_F(GridTest, MarksToggleMoveAndClear)
{
    standardRows(3);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    open();
    window.show();
    grid->setFocus();
    // Shift+Insert marks the current row and steps to the next one, so key "1" is marked and the
    // current index goes from 0 to 1.
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(grid->MarkList(), QStringList({"1"}));
    EXPECT_EQ(ds.currentRow(), 1);
    ds.setCurrentRow(2);
    EXPECT_FALSE(grid->MarkRec(true)); // the last row: marked, stays
    EXPECT_EQ(ds.currentRow(), 2);
    EXPECT_EQ(grid->MarkList(), QStringList({"1", "3"}));
    // The current row has key "3", which is second in the mark list; the position counts from 0.
    EXPECT_EQ(grid->CurentMark(), 1);

    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier); // marks present: all removed
    EXPECT_TRUE(grid->MarkList().isEmpty());
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier); // none: every row marked
    EXPECT_EQ(grid->MarkList(), QStringList({"1", "2", "3"}));

    grid->GridAttr = GridAttr::NoMarks;
    grid->ClearMarks();
    // With NoMarks set, MarkRec() returns false and the list stays empty, although three rows were
    // marked just before.
    EXPECT_TRUE(grid->MarkRec(false) == false && grid->MarkList().isEmpty());
}

// Keys that differ only in case, or only after the 255th character, are different rows.
TEST_F(GridTest, DeletingMarkedRowsActsOnExactlyTheMarkedKeys)
{
    // Both keys are 256 characters long and equal in the first 255, so a comparison cut off at 255
    // would take them for one row.
    const QString longA = QString(255, 'k') + "A";
    const QString longB = QString(255, 'k') + "B";
    ds.setFields({{"KOD", TeFieldKind::Text, "T.KOD"}, {"NAME", TeFieldKind::Text, "T.NAME"}});
    for (const QString &k : {QString("abc"), QString("ABC"), longA, longB, QString("x")})
        ds.addRow({k, "n"});
    makeGrid();
    grid->AddColumn("KOD");
    open();
    ds.setCurrentRow(1); // "ABC"
    grid->MarkRec(false);
    ds.setCurrentRow(3); // longB
    grid->MarkRec(false);
    // Rows 0 and 2 are the near twins of the two marked rows. Neither may count as marked, or the
    // deletion below would take it as well.
    EXPECT_FALSE(grid->IsMarked(0));
    EXPECT_FALSE(grid->IsMarked(2));
    // The reply has to be set up before DeleteRec(), because the question is asked and answered
    // inside that call.
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    ASSERT_EQ(ds.rows().size(), 3u);
    // Indexes 1 and 3 of the five rows are gone, so what remains is the old 0, 2 and 4 in their
    // former order.
    EXPECT_EQ(ds.rows()[0][0].toString(), "abc");
    EXPECT_EQ(ds.rows()[1][0].toString(), longA);
    EXPECT_EQ(ds.rows()[2][0].toString(), "x");
    EXPECT_TRUE(grid->MarkList().isEmpty());
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Вы хотите удалить ОТМЕЧЕННЫЕ записи?"));
}

// One run of DeleteRec() over three marked rows meets a veto, a database error and a success. A
// problem with one row must not stop the rows after it, and the undo history may hold just the row
// that really went.
TEST_F(GridTest, RefusedOrFailedDeletionLeavesNoUndoEntry)
{
    standardRows(4);
    makeGrid();
    grid->AddColumn("ID");
    open();
    for (int r : {0, 1, 2}) {
        ds.setCurrentRow(r);
        grid->MarkRec(false);
    }
    // Returning false vetoes a single row. GetPrimaryKey() tells the handler which row is meant,
    // so this relies on the row about to be deleted being the current one.
    grid->OnBeforeDelete = [this](TeDBGrid *) { return grid->GetPrimaryKey() != "1"; };
    ds.failDelete = [](const TeMemDataSet::Row &r) {
        if (r[0].toInt() == 2)
            throw EFIBError(-530, 335544466, "violation of FOREIGN KEY constraint");
    };
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    // Row 1 refused: kept, its mark dropped. Row 2 failed: kept, its mark stays, error shown.
    // Row 3 deleted: one undo entry, for row 3 only.
    EXPECT_EQ(ds.rows().size(), 3u);
    EXPECT_EQ(grid->MarkList(), QStringList({"2"}));
    ASSERT_EQ(grid->History().size(), 1u);
    EXPECT_EQ(grid->History()[0].Oper, 'D');
    EXPECT_EQ(grid->History()[0].Key, "3");
    EXPECT_TRUE(boxes.lastText().contains("violation of FOREIGN KEY constraint"));
    // Auto-commit must be on when DeleteRec() returns, also after a run in which a row failed.
    EXPECT_TRUE(ds.autoCommit());

    // Another kind of failure is shown as well and records nothing.
    ds.failDelete = [](const TeMemDataSet::Row &) { throw std::runtime_error("connection lost"); };
    // Without marks DeleteRec() works on the current row. This time the exception is not a
    // database error class, and its what() text is expected in the box unchanged.
    grid->ClearMarks();
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    EXPECT_EQ(boxes.lastText(), "connection lost");
    // The one entry is still that of row 3 from the first run.
    EXPECT_EQ(grid->History().size(), 1u);
    EXPECT_EQ(ds.rows().size(), 3u);
}

TEST_F(GridTest, DeletionCommitsEveryCommitAfterRows)
{
    standardRows(8);
    makeGrid();
    grid->AddColumn("ID");
    open();
    // Seven rows are deleted with three to a commit. Seven is not a multiple of three, so the last
    // row shows that a remainder gets its own commit at the end.
    Settings::CommitAfter = 3;
    for (int r = 0; r < 7; ++r) {
        ds.setCurrentRow(r);
        // The argument false keeps MarkRec() from stepping on, so the loop alone decides which row
        // is marked.
        grid->MarkRec(false);
    }
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    EXPECT_EQ(ds.rows().size(), 1u);
    EXPECT_EQ(ds.commits, 3); // after the 3rd, the 6th and at the end

    // With no-marks grids the single-row question is asked even with marks present.
    grid->GridAttr = GridAttr::NoMarks;
    // Cancel leaves the one remaining row in place, so just the wording of the question is tested.
    boxes.answer(QMessageBox::Cancel);
    grid->DeleteRec();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Вы хотите удалить текущую запись?"));
    EXPECT_EQ(ds.rows().size(), 1u);
}

TEST_F(GridTest, UndoRestoresDeletedInsertedAndChangedRows)
{
    standardRows(3);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    open();
    ds.setCurrentRow(1);
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    EXPECT_EQ(ds.rows().size(), 2u);
    // DoUndo() takes back the newest history entry and removes it, so the history is empty after
    // undoing the single deletion. The restored row is looked up by key because its position is
    // not part of the rule.
    grid->DoUndo();
    ASSERT_EQ(ds.rows().size(), 3u);
    EXPECT_EQ(rowOf(ds, 2)[1].toString(), "Row 2");
    EXPECT_TRUE(grid->History().empty());

    // A change, then its undo.
    ds.setCurrentRow(0);
    grid->SetSelectedIndex(1);
    // The step begun here is an insert, not a change of row 0. A silent insert shows no card: the
    // values go straight into the dataset between BegEdit() and EndEdit(), and true as the last
    // argument of EndEdit() posts them.
    ASSERT_TRUE(grid->BegEdit(emSilentInsert) == true);
    // Key 9 is not used by the three standard rows, so finding it or not shows whether the insert
    // was undone.
    ds.setValue(0, 9);
    ds.setValue(1, "Nine");
    ASSERT_TRUE(grid->EndEdit(grid, true));
    ASSERT_EQ(ds.rows().size(), 4u);
    EXPECT_EQ(grid->History().back().Oper, 'I');
    grid->DoUndo();
    EXPECT_EQ(ds.rows().size(), 3u);
    EXPECT_TRUE(rowOf(ds, 9).empty());
}

TEST_F(GridTest, UndoHistoryIsBounded)
{
    standardRows(5);
    makeGrid();
    grid->AddColumn("ID");
    open();
    // Four deletions at index 0 remove keys 1, 2, 3 and 4. With room for three entries the oldest
    // is dropped, so entry 0 is then for key 2.
    Settings::UndoSize = 3;
    for (int i = 0; i < 4; ++i) {
        ds.setCurrentRow(0);
        boxes.answer(QMessageBox::Ok);
        grid->DeleteRec();
    }
    ASSERT_EQ(grid->History().size(), 3u);
    EXPECT_EQ(grid->History()[0].Key, "2");
    // A size of 0 stops recording but does not empty the history: the fifth deletion adds nothing
    // and the three old entries stay.
    Settings::UndoSize = 0;
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    EXPECT_EQ(grid->History().size(), 3u);
}

// The first argument of SortGrid() is the column index and the second tells whether earlier sort
// columns are kept: 0 starts a new list, 1 adds to it. Asking again for a column already in the
// list turns its direction round.
TEST_F(GridTest, SortClausesFromTitleClicks)
{
    // The third value is the field's origin. C has none, which makes it a computed column, and D
    // has one but its column is barred from sorting further down.
    ds.setFields({{"A", TeFieldKind::Integer, "T.A"},
                  {"B", TeFieldKind::Integer, "T.B"},
                  {"C", TeFieldKind::Integer, ""},
                  {"D", TeFieldKind::Integer, "T.D"}});
    ds.addRow({1, 2, 3, 4});
    makeGrid();
    grid->AddColumn("A");
    grid->AddColumn("B");
    grid->AddColumn("C");
    TeColumn *d = grid->AddColumn("D");
    d->EditAttr = EditAttr::NoSortByOrigin;
    open();
    grid->SortGrid(0, 0);
    EXPECT_EQ(ds.orderClause(), "A");
    grid->SortGrid(0, 0);
    // A clause rebuilt from a toggled list starts with a space, while the first sort of a column
    // gives none. The comparisons are exact, so the space is part of the expected text.
    EXPECT_EQ(ds.orderClause(), " A desc");
    grid->SortGrid(0, 0);
    EXPECT_EQ(ds.orderClause(), " A");
    // With 1 as the second argument A stays first and B follows it. The repeated call then turns B
    // alone round and leaves A ascending.
    grid->SortGrid(1, 1);
    EXPECT_EQ(ds.orderClause(), " A, B");
    grid->SortGrid(1, 1);
    EXPECT_EQ(ds.orderClause(), " A, B desc");
    grid->SortGrid(2, 0); // computed column: its position in the select list
    EXPECT_EQ(ds.orderClause(), "3");
    // A refused sort must leave both the clause and the sort list as they were, so the list still
    // names column 2 afterwards.
    grid->SortGrid(3, 0); // refused
    EXPECT_EQ(ds.orderClause(), "3");
    ASSERT_EQ(grid->SortList().size(), 1u);
    EXPECT_EQ(grid->SortList()[0].column, 2);

    Settings::CanSortTable = "No";
    // Column -1 asks for the sort to be removed. Even that is refused while sorting is switched
    // off by the setting, and the clause stays "3".
    grid->SortGrid(-1, 0);
    EXPECT_EQ(ds.orderClause(), "3");
    Settings::CanSortTable = "Yes";
    grid->GridAttr = GridAttr::NoSort;
    grid->SortGrid(0, 0);
    EXPECT_EQ(ds.orderClause(), "3");
    grid->GridAttr = 0;
    // With both bars lifted the same call clears the clause and the sort list together.
    grid->SortGrid(-1, 0);
    EXPECT_EQ(ds.orderClause(), "");
    EXPECT_TRUE(grid->SortList().empty());
}

TEST_F(GridTest, SortListFromOrderClause)
{
    standardRows();
    // The clause is set before open(), which is when the grid reads it back into its sort list. A
    // number is a position counted from 1, so "2 desc" means column index 1, and names are matched
    // to columns.
    ds.setOrderClause("2 desc, PRICE, ID DESC");
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    grid->AddColumn("PRICE");
    open();
    ASSERT_EQ(grid->SortList().size(), 3u);
    EXPECT_EQ(grid->SortList()[0].column, 1);
    EXPECT_TRUE(grid->SortList()[0].desc);
    EXPECT_EQ(grid->SortList()[1].column, 2);
    EXPECT_FALSE(grid->SortList()[1].desc);
    EXPECT_FALSE(grid->SortList()[2].desc); // only the word in lower case counts
    // NAME descending is the leading term, so the row with the highest name comes first.
    EXPECT_EQ(ds.rows()[0][1].toString(), "Row 5");
}

TEST_F(GridTest, LayoutSurvivesARestart)
{
    standardRows();
    const QString file = dir.filePath("desk.ini");
    // Stands for one start of the program: the same columns are added in the same order with the
    // same defaults, so a difference seen after open() can come only from the layout file.
    auto build = [&] {
        makeGrid(file);
        grid->AddColumn("ID", "Код", 40);
        grid->AddColumn("NAME", "Название", 120);
        grid->AddColumn("PRICE", "Цена", 70);
        TeColumn *hidden = grid->AddColumn("DT", "Дата", 80);
        hidden->DefHide = true;
        open();
    };
    build();
    EXPECT_FALSE(grid->Column(3)->Visible);
    // The order is now PRICE, ID, NAME, DT. That is why Column(1) below is ID, and why NAME is
    // looked up by field name before its width is set.
    grid->MoveColumn(2, 0);
    grid->setColumnWidth(grid->IndexOf(grid->FindColumn("NAME")), 150);
    grid->Column(1)->Visible = false; // ID
    // Visible is just a setting on the column until ApplyColumns() carries it over to the view.
    grid->ApplyColumns();
    // The layout is written when the grid is destroyed, so deleting it is the "close" half of the
    // restart and has to come before the next build().
    delete grid;

    build();
    EXPECT_EQ(grid->Column(0)->FieldName, "PRICE");
    EXPECT_EQ(grid->Column(1)->FieldName, "ID");
    EXPECT_FALSE(grid->Column(1)->Visible);
    EXPECT_TRUE(grid->isColumnHidden(1));
    // The width was set on the view, yet the column object has it too after the restart: both
    // sides must agree.
    EXPECT_EQ(grid->FindColumn("NAME")->Width, 150);
    EXPECT_EQ(grid->columnWidth(2), 150);
    EXPECT_FALSE(grid->FindColumn("DT")->Visible);

    // A positive width in the file shows a column hidden by default; keys of removed columns
    // and unreadable order keys are ignored.
    delete grid;
    // The file is edited after the grid is gone. With a live grid, the layout written on its
    // destruction could replace these edits.
    TIniFile ini(file);
    ASSERT_TRUE(ini.exists());
    ini.writeString("Grid1_1", "It_DT", "90");
    // This key claims position 0 for a column that does not exist. If it were obeyed, PRICE would
    // lose the first place checked at the end.
    ini.writeString("Grid1_1_idx", "It_GONE_id#77", "0");
    ini.writeString("Grid1_1_idx", "It_BAD_idx", "1");
    ini.save();
    build();
    EXPECT_TRUE(grid->FindColumn("DT")->Visible);
    EXPECT_EQ(grid->FindColumn("DT")->Width, 90);
    EXPECT_EQ(grid->Column(0)->FieldName, "PRICE");
}

TEST_F(GridTest, LayoutDefaultsAndNoFile)
{
    standardRows();
    const QString file = dir.filePath("d.ini");
    {
        TIniFile ini(file);
        // The key joins the window's name, the grid's name and the column number counted from 1,
        // so _3 is PRICE. The value before the bar is the default for new rows and the part after
        // it is the display format: a new row gets 0, and 1.5 is shown as "1,50".
        ini.writeString("Defaults", "TestForm_Grid1_3", "0|0.00");
        ini.writeString("Defaults", "TestForm_Grid1_2", "date");
        ini.writeString("Grid1_1", "DefaultFilter", "and PRICE > 1");
        ini.save();
    }
    makeGrid(file);
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    grid->AddColumn("PRICE");
    open();
    EXPECT_TRUE(grid->Filtered);
    EXPECT_EQ(grid->AddFilter, "and PRICE > 1");
    // The filter goes to the dataset as an extra condition with a space in front, so it can follow
    // other text of the statement.
    EXPECT_EQ(ds.mainWhere(), " and PRICE > 1");
    EXPECT_EQ(grid->GetText(grid->Column(2), 0), "1,50");
    // Pins the current date before BegEdit(), where the defaults are worked out, so that "today"
    // is a known day.
    FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(10, 0)));
    ScopedClock sc(&clock);
    ASSERT_TRUE(grid->BegEdit(emSilentInsert));
    EXPECT_EQ(ds.currentValue(2).toDouble(), 0.0);
    EXPECT_EQ(ds.currentValue(1).toString(), "17.12.2026"); // the word "date": today as text
    // The argument false cancels the insert, so the new row is not stored before the grid is
    // deleted.
    grid->EndEdit(grid, false);

    // A default filter that could end the statement is not taken.
    delete grid;
    {
        TIniFile ini(file);
        ini.writeString("Grid1_1", "DefaultFilter", "and 1=1; delete from T");
        ini.save();
    }
    // The dataset outlives the first grid and still holds its filter. Without this line the last
    // check could not tell an old condition from a new one.
    ds.setMainWhere("");
    makeGrid(file);
    grid->AddColumn("ID");
    open();
    EXPECT_FALSE(grid->Filtered);
    EXPECT_EQ(ds.mainWhere(), "");

    // "-": nothing read or written.
    delete grid;
    makeGrid("-");
    grid->AddColumn("ID");
    open();
    delete grid;
    // Unlike the deletions above, no makeGrid() follows here, so the pointer is cleared by hand
    // and does not go on pointing at a destroyed grid.
    grid = nullptr;
    // This is the name the grid would form by itself, from the current folder and the window
    // title.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("desktop/Test window.ini")));
}

TEST_F(GridTest, LayoutFileNamedAfterTheWindowInsideTheDesktopFolder)
{
    standardRows();
    // Moves the default layout folder into the temporary directory, so the file is written there.
    // The setting is global and is put back at the end.
    setProgramFolder(dir.path());
    window.setWindowTitle("../Склад: остатки");
    makeGrid();
    // With an empty name the grid forms one itself during open().
    grid->iniFileName.clear();
    grid->AddColumn("ID");
    open();
    // The slash and the colon of the title become underscores. Left as it was, the leading "../"
    // would lead out of the desktop folder, and a colon is not allowed in Windows file names.
    EXPECT_EQ(grid->iniFileName, dir.path() + "/desktop/.._Склад_ остатки.ini");
    delete grid;
    EXPECT_TRUE(QFile::exists(dir.path() + "/desktop/.._Склад_ остатки.ini"));
    window.setWindowTitle(QString());
    makeGrid();
    grid->iniFileName.clear();
    open();
    // With no title to use, the file is named after the window's object name instead.
    EXPECT_EQ(grid->iniFileName, dir.path() + "/desktop/TestForm.ini");
    setProgramFolder(QString());
}

// The set-up dialog serves every column, also beyond the 31st.
TEST_F(GridTest, ColumnSetupCoversEveryColumn)
{
    std::vector<TeMemDataSet::Field> fields;
    TeMemDataSet::Row row;
    for (int i = 0; i < 40; ++i) {
        fields.push_back({QString("F%1").arg(i), TeFieldKind::Integer, "T.F"});
        row.push_back(i);
    }
    ds.setFields(fields);
    ds.addRow(row);
    makeGrid();
    for (int i = 0; i < 40; ++i)
        grid->AddColumn(QString("F%1").arg(i));
    open();
    int lines = 0;
    // SetupColumns() runs the dialog inside the call, so the hook that plays the user has to be in
    // place beforehand.
    TeStateEdit::ExecHook = [&](TeStateEdit *dlg) {
        lines = dlg->AttrList()->count();
        EXPECT_TRUE(dlg->LineChecked(35));
        dlg->SetLineChecked(35, false);
        dlg->SetLineChecked(3, false);
        dlg->Choose();
    };
    grid->SetupColumns();
    // The hook holds references to locals of this test and must not outlive it.
    TeStateEdit::ExecHook = nullptr;
    EXPECT_EQ(lines, 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(grid->Column(i)->Visible, i != 35 && i != 3) << i;
}

TEST_F(GridTest, BeginEditRefusals)
{
    standardRows(2);
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME");
    TeColumn *flag = grid->AddColumn("FLAG");
    flag->EditAttr = EditAttr::CheckBox;
    open();
    grid->GridAttr = GridAttr::NoEdit;
    EXPECT_FALSE(grid->BegEdit(emEditCurr));
    EXPECT_FALSE(grid->BegEdit(emSilentInsert));
    EXPECT_FALSE(grid->BegEdit(emEditAll));
    grid->GridAttr = GridAttr::NoInsert;
    EXPECT_FALSE(grid->BegEdit(emNewRow));
    // A refused BegEdit() still leaves the requested mode and the new-row flag set. Whether an
    // edit is open is told by its return value and by stIsEdit, not by EditMode.
    EXPECT_EQ(grid->EditMode, emNewRow);
    EXPECT_TRUE(grid->IsNewRow);
    grid->GridAttr = 0;
    // A check-box column changes only through the grid's own toggle.
    grid->SetSelectedIndex(2);
    EXPECT_FALSE(grid->BegEdit(emEditCurr));
    window.show();
    grid->setFocus();
    ds.setCurrentRow(0);
    grid->SetSelectedIndex(2);
    // The keys 0 and 1 write that value straight away, with no editor and no Enter. FLAG is grid
    // column 2 here but field 3 of the dataset, because PRICE has no column in this grid.
    QTest::keyClick(grid, Qt::Key_0);
    EXPECT_EQ(ds.rows()[0][3].toInt(), 0);
    QTest::keyClick(grid, Qt::Key_1);
    EXPECT_EQ(ds.rows()[0][3].toInt(), 1);
    EXPECT_EQ(grid->History().back().Oper, 'U');
    // The toggle goes through a whole edit of its own: it posts, records a 'U' entry and ends, so
    // no edit is left open.
    EXPECT_EQ(grid->EditMode, emNone);
    EXPECT_FALSE(grid->State & stIsEdit);
}

TEST_F(GridTest, InPlaceEditPostsOnEnterAndCancelsOnEscape)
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
    // The editor belongs to the column, so it can be kept in a variable and checked again after
    // the edit has ended.
    TeEdit *ed = grid->Column(1)->eEditor;
    ASSERT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->text(), "Row 2");
    ed->setText("Changed");
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_FALSE(grid->State & stIsEdit);
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(rowOf(ds, 2)[1].toString(), "Changed");
    EXPECT_TRUE(grid->State & stIsModify);

    // A number typed with a comma goes in as a number.
    grid->SetSelectedIndex(2);
    QTest::keyClick(grid, Qt::Key_Space);
    grid->Column(2)->eEditor->setText("7,25");
    QTest::keyClick(grid->Column(2)->eEditor, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(rowOf(ds, 2)[2].toDouble(), 7.25);

    // Esc on an unmodified editor cancels.
    grid->SetSelectedIndex(1);
    // The cancelled edit must leave no history entry, or the two undo steps below would not reach
    // the first change.
    QTest::keyClick(grid, Qt::Key_Space);
    QTest::keyClick(grid->Column(1)->eEditor, Qt::Key_Escape);
    EXPECT_FALSE(grid->State & stIsEdit);
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);

    // Undo gives the old values back.
    grid->DoUndo();
    grid->DoUndo();
    EXPECT_EQ(rowOf(ds, 2)[1].toString(), "Row 2");
    EXPECT_DOUBLE_EQ(rowOf(ds, 2)[2].toDouble(), 3.0);
}

// The whole conversation takes place in one open card: an OK without the required value, an OK the
// database refuses, then an OK that succeeds. A failed OK must keep both the card and the insert
// open, so that the user can correct the entry.
TEST_F(GridTest, RecordCardInsertsWithRequiredValuesAndPostFailures)
{
    standardRows(2);
    makeGrid();
    grid->PrimaryKeyFields = "ID";
    grid->AddColumn("ID");
    TeColumn *name = grid->AddColumn("NAME");
    name->EditAttr = EditAttr::Required;
    grid->AddColumn("PRICE");
    TeColumn *flag = grid->AddColumn("FLAG");
    flag->EditAttr = EditAttr::CheckBox;
    open();
    window.show();
    // Stands in for a unique key: a post with key 2 fails, and key 2 already exists in the
    // standard rows.
    ds.failPost = [](const TeMemDataSet::Row &r) {
        if (r[0].toInt() == 2)
            throw EFIBError(-803, 335544665, "violation of PRIMARY or UNIQUE KEY constraint");
    };
    int round = 0;
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        EXPECT_EQ(card->windowTitle(), QString::fromUtf8("Новая запись"));
        EXPECT_EQ(grid->Column(0)->eEditor->text(), "0"); // integer key starts at 0
        grid->Column(0)->eEditor->setText("2");
        card->ClickOk(); // NAME is required
        EXPECT_FALSE(card->result() == QDialog::Accepted);
        EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Ячейка <NAME> должна содержать значение"));
        grid->Column(1)->eEditor->setText("Card row");
        card->ClickOk(); // key 2 exists
        EXPECT_TRUE(boxes.lastText().contains("violation of PRIMARY or UNIQUE KEY constraint"));
        // The dataset stays in insert state after the failed post, so the next OK tries the same
        // row again with the new key and not a second one.
        EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Insert);
        grid->Column(0)->eEditor->setText("10");
        grid->Column(3)->FCheckBox->click();
        card->ClickOk();
        ++round;
    };
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    // The checks inside the hook prove nothing if the card is not opened, so the counter shows
    // that the hook ran to its end once.
    EXPECT_EQ(round, 1);
    const auto r = rowOf(ds, 10);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[1].toString(), "Card row");
    EXPECT_EQ(r[3].toInt(), 1);
    EXPECT_EQ(grid->GetPrimaryKey(), "10");
    EXPECT_EQ(grid->History().back().Oper, 'I');

    // Closing the card any other way cancels.
    TeDBGrid::CardExecHook = [](TeGridCardFrm *card) { card->reject(); };
    // True means that the card was opened, not that something was saved. The row count after it
    // stays at 3, the two standard rows and the one inserted before.
    EXPECT_TRUE(grid->BegEdit(emNewRow));
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_EQ(ds.state(), TeGridDataSet::DsState::Browse);
    EXPECT_EQ(ds.rows().size(), 3u);
}

TEST_F(GridTest, RecordCardLayoutColumns)
{
    // The tuple holds the number of shown editors, the expected card columns and the editors in
    // the first of them. Fourteen still fit in one column and fifteen start a second. The share is
    // rounded up: 15 over 2 gives 8, and 31 over 3 gives 11.
    for (auto [n, expectCols, expectFirst] : {std::tuple{14, 1, 14}, {15, 2, 8}, {16, 2, 8}, {31, 3, 11}}) {
        std::vector<TeMemDataSet::Field> fields;
        TeMemDataSet::Row row;
        for (int i = 0; i < n + 1; ++i) {
            fields.push_back({QString("F%1").arg(i), TeFieldKind::Text, "T.F"});
            row.push_back(QString::number(i));
        }
        TeMemDataSet local;
        // Declared before the grid, so C++ destroys the grid first and the grid does not outlive
        // its dataset.
        local.setFields(fields);
        local.addRow(row);
        TeDBGrid g(&window);
        g.iniFileName = "-";
        for (int i = 0; i < n + 1; ++i)
            g.AddColumn(QString("F%1").arg(i), QString("Column %1").arg(i), 60);
        // One of the n + 1 columns is hidden, which leaves exactly n editors for the card.
        g.Column(n / 2)->Visible = false; // a hidden column has no editor on the card
        g.ApplyColumns();
        local.open();
        g.SetDataSet(&local);
        g.Loaded();
        // Counts editors by their left edge: editors with the same x form one card column. The map
        // is sorted by x, so its first entry is the leftmost column.
        std::map<int, int> perX;
        TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
            for (int i = 0; i < n + 1; ++i)
                if (g.Column(i)->eEditor->parent() == card->panel1)
                    ++perX[g.Column(i)->eEditor->x()];
            EXPECT_GE(card->x(), 0);
            EXPECT_GE(card->y(), 0);
            card->reject();
        };
        g.BegEdit(emEditAll);
        TeDBGrid::CardExecHook = nullptr;
        // ASSERT, not EXPECT, because the next line reads the first entry and needs the map not to
        // be empty.
        ASSERT_EQ(int(perX.size()), expectCols) << n;
        EXPECT_EQ(perX.begin()->second, expectFirst) << n;
        int total = 0;
        for (auto &[x, count] : perX)
            total += count;
        EXPECT_EQ(total, n);
    }
}

TEST_F(GridTest, EndEditIsNotReentrant)
{
    standardRows(2);
    makeGrid();
    grid->AddColumn("NAME");
    open();
    bool inner = true;
    // The handler runs while the outer EndEdit() is still at work and calls it again with a
    // cancel. The inner call must be refused, or it would drop the edit that is just being stored.
    // inner starts as true, so false at the end also shows that the handler was called.
    grid->OnEndEdit = [&](TeDBGrid *g, const QString &, bool &) {
        inner = g->EndEdit(g, false);
        return true;
    };
    ASSERT_TRUE(grid->BegEdit(emSilentInsert));
    EXPECT_TRUE(grid->EndEdit(grid, true));
    EXPECT_FALSE(inner);
}

TEST_F(GridTest, PopupItemsNamesAndDispatch)
{
    standardRows(3);
    makeGrid();
    grid->setObjectName("my_grid");
    grid->AddColumn("ID");
    open();
    // Two grids with the same object name in one window. Their menu actions share a parent, so
    // their names have to be kept apart by more than the grid's name.
    TeDBGrid second(&window);
    second.setObjectName("my_grid");
    second.iniFileName = "-";
    second.Loaded();
    QStringList names;
    for (QAction *a : window.findChildren<QAction *>())
        if (a->objectName().startsWith("itg_my_grid"))
            names << a->objectName();
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()); // distinct
    QAction *mark = nullptr;
    // Searches the first grid's own menu, not the window, since the second grid has an item with
    // the same ending.
    for (QAction *a : grid->Popup()->actions())
        if (a->objectName().endsWith("_7"))
            mark = a;
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text(), QString::fromUtf8("Отметить запись"));
    mark->trigger();
    EXPECT_EQ(grid->MarkList(), QStringList({"1"}));

    // The administrator-only menu stays closed for other users.
    int opened = 0;
    // Takes the place of showing the menu and merely counts, so the right click does not wait for
    // a user.
    TeDBGrid::PopupExecHook = [&](QMenu *, const QPoint &) { ++opened; };
    window.show();
    grid->GridAttr = GridAttr::AdminPopup;
    DbUserName = "CASHIER";
    const QPoint cell = grid->visualRect(grid->GridModel()->index(0, 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell);
    EXPECT_EQ(opened, 0);
    DbUserName = "SYSDBA";
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell);
    EXPECT_EQ(opened, 1);
    TeDBGrid::PopupExecHook = nullptr;
}

TEST_F(GridTest, PopupHiddenBySettings)
{
    // Both settings are made before the grid, so they hold when its menu is put together.
    Settings::CanExportTable = "No";
    Settings::ClmSetup = 0;
    standardRows();
    makeGrid();
    open();
    auto byIndex = [&](int i) -> QAction * {
        // The underscore in front of the number is part of the match, so index 9 does not find an
        // item that ends in "_19".
        for (QAction *a : window.findChildren<QAction *>())
            if (a->objectName().endsWith("_" + QString::number(i)) && a->objectName().startsWith("itg_Grid1"))
                return a;
        return nullptr;
    };
    // isVisible() of an action is its own flag, so it can be read without opening the menu.
    EXPECT_FALSE(byIndex(9)->isVisible()); // no export right, no file written
    EXPECT_FALSE(byIndex(10)->isVisible());
    EXPECT_FALSE(byIndex(11)->isVisible());
    EXPECT_FALSE(byIndex(13)->isVisible());
}

TEST_F(GridTest, FindGridById)
{
    makeGrid();
    grid->Id = 7;
    // The second grid sits one level deeper, inside a frame, so the search cannot stop at direct
    // children of the window.
    QWidget frame(&window);
    TeDBGrid nested(&frame);
    nested.Id = 9;
    EXPECT_EQ(FindGridById(7), grid);
    EXPECT_EQ(FindGridById(9), &nested);
    // Neither grid has the id 0 or 5, and an id that is not found gives null.
    EXPECT_EQ(FindGridById(0), nullptr);
    EXPECT_EQ(FindGridById(5), nullptr);
}

TEST_F(GridTest, DrawsMarksCurrentRowAndCheckBoxes)
{
    standardRows(4);
    makeGrid();
    grid->AddColumn("ID", "Код", 60);
    TeColumn *flag = grid->AddColumn("FLAG", "Флаг", 60);
    flag->EditAttr = EditAttr::CheckBox;
    TeColumn *narrow = grid->AddColumn("FLAG", "F", 18);
    narrow->EditAttr = EditAttr::CheckBox;
    open();
    window.show();
    // Row 2 is marked and then left, so the colour of a mark and the colour of the current row are
    // seen on different rows.
    ds.setCurrentRow(2);
    grid->MarkRec(false);
    ds.setCurrentRow(0);
    // Lets pending layout and paint events finish, so the picture shows the final state.
    QCoreApplication::processEvents();
    const QImage img = grid->viewport()->grab().toImage();
    auto at = [&](int row, int col) {
        const QRect r = grid->visualRect(grid->GridModel()->index(row, col));
        // Three pixels in from the bottom right corner the background shows, clear of the grid
        // lines at the edge.
        return img.pixelColor(r.right() - 3, r.bottom() - 3);
    };
    EXPECT_EQ(at(2, 0), QColor(0x00, 0x80, 0x80)); // marked
    EXPECT_EQ(at(1, 0), QColor(Qt::white));        // plain
    EXPECT_EQ(at(0, 1), QColor(0xDA, 0xDA, 0xDA)); // current row (not the selected cell)
    const QRect tick = grid->visualRect(grid->GridModel()->index(1, 1));   // FLAG 0 for id 2
    const QRect ticked = grid->visualRect(grid->GridModel()->index(0, 1)); // FLAG 1 for id 1
    // Counts dark pixels as a sign of a tick. The exact shape is left open: an empty box may have
    // none, a ticked one more than five.
    auto darkPixels = [&](const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y).lightness() < 100;
        return n;
    };
    // The rectangle is made one pixel smaller on each side so that the cell's border lines are not
    // counted.
    EXPECT_EQ(darkPixels(tick.adjusted(1, 1, -1, -1)), 0);
    EXPECT_GT(darkPixels(ticked.adjusted(1, 1, -1, -1)), 5);

    grid->GridAttr = GridAttr::NoMarks; // marks are not drawn
    const QImage img2 = grid->viewport()->grab().toImage();
    const QRect r = grid->visualRect(grid->GridModel()->index(2, 0));
    EXPECT_EQ(img2.pixelColor(r.right() - 3, r.bottom() - 3), QColor(Qt::white));
}

// The view asks only for the cells it shows: opening a large dataset reads no more than the
// visible rows twice.
TEST_F(GridTest, OpeningReadsOnlyVisibleRows)
{
    ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"}, {"NAME", TeFieldKind::Text, "T.NAME"}});
    for (int i = 0; i < 100000; ++i)
        ds.addRow({i, QString("Item %1").arg(i)});
    makeGrid();
    grid->AddColumn("ID");
    grid->AddColumn("NAME", "Name", 200);
    window.show();
    QCoreApplication::processEvents();
    // Reads made before the dataset was opened do not count, so the counter starts again here.
    grid->TextReads = 0;
    open();
    grid->repaint();
    QCoreApplication::processEvents();
    // The division drops a row that is partly visible, hence the 1 added.
    const int visibleRows = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize() + 1;
    EXPECT_GT(grid->TextReads, 0);
    // Visible rows times two columns times two passes. A viewport of 350 pixels with rows of 20
    // gives 18 rows and a limit of 72 reads, against 200,000 cells in the dataset.
    EXPECT_LE(grid->TextReads, 2 * visibleRows * 2);
}

TEST_F(GridTest, FrozenColumnsFollowTheKeys)
{
    standardRows(3);
    makeGrid();
    for (const char *f : {"ID", "NAME", "PRICE", "FLAG", "DT"})
        grid->AddColumn(f, f, 150);
    grid->FixClmCount = 3; // the indicator and two data columns
    open();
    window.show();
    grid->setFocus();
    // FixClmCount is only the wish: at first just the indicator is fixed. End and Ctrl+Right bring
    // the data columns in, and Home and Ctrl+Left release them.
    EXPECT_EQ(grid->FixedCols(), 1);
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(grid->FixedCols(), 3);
    // The frozen part is a second table view over the grid's own model. With FixedCols() at 3 it
    // shows data columns 0 and 1 and hides those from 2 on.
    auto *frozen = grid->findChild<QTableView *>("FrozenColumns");
    ASSERT_TRUE(frozen);
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_FALSE(frozen->isColumnHidden(1));
    EXPECT_TRUE(frozen->isColumnHidden(2));
    // A Ctrl+click on a frozen cell marks its row as on any other cell.
    const QRect r = frozen->visualRect(grid->GridModel()->index(2, 1));
    QTest::mouseClick(frozen->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    EXPECT_EQ(grid->CurrentRow(), 2);
    EXPECT_EQ(grid->MarkList(), QStringList({"3"}));
    QTest::keyClick(grid, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(grid->FixedCols(), 1);
    EXPECT_FALSE(frozen->isVisible());
    QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(grid->FixedCols(), 3);
    QTest::keyClick(grid, Qt::Key_Home);
    EXPECT_EQ(grid->FixedCols(), 1);
}

TEST_F(GridTest, ReportMenuFromTemplatesAndLayoutFile)
{
    standardRows(1);
    const QString old = QDir::currentPath();
    // Report templates are looked for in the current folder, so the test moves into its temporary
    // directory and goes back at the end.
    QDir::setCurrent(dir.path());
    // Opening for writing creates empty files, and the names are all that matters. "Grid11" is the
    // grid's name and its id 1, and the text in brackets becomes the caption. "Grid12" belongs to
    // another id and must not appear in the menu.
    for (const char *f : {"Grid11.frf", "Grid11(Прайс).frf", "Grid12(Чужой).frf"})
        QFile(QString::fromUtf8(f)).open(QIODevice::WriteOnly);
    makeGrid(dir.filePath("rep.ini"));
    grid->AddColumn("ID");
    open();
    grid->SaveExtReports({"Остатки", "Продажи за день", "Лишний"});
    grid->SaveExtReports({"Остатки", "Продажи за день"}); // replaces the earlier list
    grid->BuildReportsMenu();
    QStringList captions;
    for (QAction *a : grid->ReportsMenu()->actions())
        captions << a->text();
    // Sorted because the order of the menu is not part of what is checked.
    captions.sort();
    EXPECT_EQ(captions, QStringList({"Безымянный", "Остатки", "Прайс", "Продажи за день"}));
    // The four captions come from two sources: two template files and the two external reports of
    // the second save.
    EXPECT_EQ(grid->ReportsCount(), 2);
    EXPECT_EQ(grid->ExtReportsCount(), 2);

    // A "_cfg.txt" beside the layout file supplies the external reports instead.
    TIniFile cfg(dir.filePath("rep.ini_cfg.txt"));
    cfg.writeString("Grid1_1", "RepItem_0", "Из настройки");
    cfg.save();
    // The new file takes effect when the menu is built again; its single entry then replaces the
    // two reports from the layout file.
    grid->BuildReportsMenu();
    EXPECT_EQ(grid->ExtReportsCount(), 1);
    QDir::setCurrent(old);
}

TEST_F(GridTest, ColumnAssignKeepsDefHideAndResultValuesAreBounded)
{
    makeGrid();
    TeColumn *a = grid->AddColumn("A");
    TeColumn *b = grid->AddColumn("B");
    a->EditAttr = EditAttr::Lookup;
    a->SourceField = "A_ID";
    a->RefDescr.TableName = "DICT_X";
    a->DefHide = true;
    // Assign() takes over the edit kind, the source field and the dictionary, but b keeps its own
    // DefHide, which is false.
    b->Assign(*a);
    EXPECT_EQ(b->EditAttr, EditAttr::Lookup);
    EXPECT_EQ(b->SourceField, "A_ID");
    EXPECT_EQ(b->RefDescr.TableName, "DICT_X");
    EXPECT_FALSE(b->DefHide);
    // GetResultValue() reads from the editor's RefDescr, not the column's. An index past the end,
    // here 1 with a single value, gives an empty text.
    b->eEditor->RefDescr.ResultValues = {"x"};
    EXPECT_EQ(b->GetResultValue(0), "x");
    EXPECT_EQ(b->GetResultValue(1), "");
}

TEST_F(GridTest, HintsWrapTitleClicksAndWheel)
{
    ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"}, {"NOTE", TeFieldKind::Text, "T.NOTE"}});
    ds.addRow({1, QString("<b>first</b>\r\nsecond")});
    ds.addRow({2, QString("short")});
    ds.addRow({3, QString("x")});
    makeGrid();
    grid->AddColumn("ID", "Id", 60);
    TeColumn *note = grid->AddColumn("NOTE", "Note", 300);
    open();
    window.show();
    EXPECT_EQ(grid->CellHint(1, note), ""); // fits
    note->EditAttr = EditAttr::LongText;
    // The text is escaped because a hint can be drawn as rich text: the tags in the data must show
    // as typed, and the line break turns into a tag of its own. Escaping has to come first, or
    // that tag would be escaped too.
    EXPECT_EQ(grid->CellHint(0, note), "&lt;b&gt;first&lt;/b&gt;<br>second");
    grid->OnGetHint = [](TeDBGrid *, const QString &f) { return f == "NOTE" ? QString("own") : QString(); };
    // A text from the handler takes the place of the grid's own hint.
    EXPECT_EQ(grid->CellHint(0, note), "own");

    // Text wraps only in a rectangle at least two lines high.
    auto inkRows = [](int height) {
        QImage img(60, height, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        TeDBGrid::DrawCellText(&p, img.rect(), 2, 2, "word word word word", Qt::AlignLeft);
        p.end();
        int lastInk = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128)
                    lastInk = y;
        return lastInk;
    };
    const int lineH = QFontMetrics(QApplication::font()).height();
    EXPECT_LT(inkRows(lineH + 4), lineH + 4);
    EXPECT_GT(inkRows(3 * lineH + 4), lineH + 2); // a second line was drawn

    // Shift+click on a title sets the width to 50 and does not sort; a plain click sorts.
    QHeaderView *h = grid->horizontalHeader();
    // The click lands 30 pixels inside the section, away from its edge, where a press would start
    // a resize.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(h->sectionViewportPosition(1) + 30, 5));
    EXPECT_EQ(grid->columnWidth(1), 50);
    EXPECT_EQ(ds.orderClause(), "");
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 20, 5));
    EXPECT_EQ(ds.orderClause(), "ID");

    // The wheel moves the current row.
    ds.setCurrentRow(0);
    // One wheel notch is 120 units, so -240 is two notches down and moves the current row from 0
    // to 2.
    QWheelEvent wheel(QPointF(10, 10), grid->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid->viewport(), &wheel);
    EXPECT_EQ(ds.currentRow(), 2);
}

TEST_F(GridTest, PickListAndFlagSetCellsEditThroughTheirKeys)
{
    ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"},
                  {"UNIT", TeFieldKind::Integer, "T.UNIT"},
                  {"FLAGS", TeFieldKind::Integer, "T.FLAGS"}});
    // UNIT holds a list position counted from 1, so 1 is the first unit. FLAGS holds bits, so 5 is
    // A and C.
    ds.addRow({1, 1, 5});
    makeGrid();
    grid->AddColumn("ID");
    TeColumn *unit = grid->AddColumn("UNIT");
    unit->EditAttr = EditAttr::PickList;
    unit->PickList = {"шт", "кг", "л"};
    TeColumn *flags = grid->AddColumn("FLAGS");
    flags->EditAttr = EditAttr::FlagSet;
    flags->PickList = {"A", "B", "C"};
    open();
    window.show();
    grid->setFocus();

    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_Space);
    TeEdit *ed = unit->eEditor;
    EXPECT_EQ(ed->text(), "шт");
    ed->setText("Л"); // entries match ignoring case
    QTest::keyClick(ed, Qt::Key_Return);
    // The match is the third entry, and its position counted from 1 is what gets stored, not the
    // text.
    EXPECT_EQ(ds.rows()[0][1].toInt(), 3);

    grid->SetSelectedIndex(2);
    TeStateEdit::ExecHook = [](TeStateEdit *dlg) {
        EXPECT_TRUE(dlg->LineChecked(0) && !dlg->LineChecked(1) && dlg->LineChecked(2));
        dlg->SetLineChecked(1, true);
        dlg->SetLineChecked(2, false);
        dlg->Choose();
    };
    QTest::keyClick(grid, Qt::Key_F2); // the edit opens and F2 reaches the editor
    // Lets pending events run before the hook is taken away, so that the dialog still meets it.
    QCoreApplication::processEvents();
    TeStateEdit::ExecHook = nullptr;
    EXPECT_EQ(flags->eEditor->text(), "A,B,");
    // The dialog changed just the editor's text, and it is Enter that posts it. A and B are bits 1
    // and 2, so 3 is stored.
    QTest::keyClick(flags->eEditor, Qt::Key_Return);
    EXPECT_EQ(ds.rows()[0][2].toInt(), 3);
    EXPECT_EQ(grid->GetText(flags, 0), "A,B,");
}

// The card of an existing row writes only what it shows: a hidden column keeps its value.
TEST_F(GridTest, RecordCardEditsAnExistingRowAndLeavesHiddenColumns)
{
    standardRows(3);
    makeGrid();
    grid->AddColumn("ID")->ReadOnly = true;
    grid->AddColumn("NAME");
    TeColumn *price = grid->AddColumn("PRICE");
    price->Visible = false;
    grid->ApplyColumns();
    open();
    window.show();
    grid->setFocus();
    ds.setCurrentRow(1);
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        EXPECT_EQ(card->windowTitle(), QString::fromUtf8("Карточка"));
        EXPECT_EQ(grid->Column(1)->eEditor->text(), "Row 2");
        // A hidden column still has an editor, but it is not placed on the card's panel.
        EXPECT_NE(grid->Column(2)->eEditor->parent(), card->panel1);
        grid->Column(1)->eEditor->setText("Renamed");
        card->ClickOk();
    };
    // Ctrl+Enter opens the card on the current row as an update, so the history gets a 'U' entry,
    // not an 'I'.
    QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_EQ(rowOf(ds, 2)[1].toString(), "Renamed");
    EXPECT_DOUBLE_EQ(rowOf(ds, 2)[2].toDouble(), 3.0);
    EXPECT_EQ(grid->History().back().Oper, 'U');
    EXPECT_EQ(grid->EditMode, emNone);
}
