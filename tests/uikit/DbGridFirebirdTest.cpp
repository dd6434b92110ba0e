// The grid over a Firebird dataset on a fresh embedded database: show, sort, mark, edit, post,
// delete and undo, with every change checked in the database from another connection.
#include "tests/uikit/GridTestSupport.h"

#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <QTest>
#include <gtest/gtest.h>

namespace
{
// The rows are chosen for the tests: the sale refers to goods 4, so the foreign key blocks that
// row's deletion, the check on PRICE refuses a negative price, and the generator starts at 100, so
// the first generated key is 101.
const char *kGoods = R"(
CREATE TABLE T_GOODS (
    ID INTEGER NOT NULL PRIMARY KEY,
    NAME VARCHAR(60) NOT NULL,
    PRICE NUMERIC(12,2) CHECK (PRICE >= 0),
    ACTIVE SMALLINT DEFAULT 1
);
CREATE GENERATOR GEN_T_GOODS;
SET GENERATOR GEN_T_GOODS TO 100;
CREATE TABLE T_SALES (ID INTEGER NOT NULL PRIMARY KEY, GOODS_ID INTEGER REFERENCES T_GOODS(ID));
INSERT INTO T_GOODS VALUES (1, 'Эспрессо', 120, 1);
INSERT INTO T_GOODS VALUES (2, 'Капучино', 180, 1);
INSERT INTO T_GOODS VALUES (3, 'Американо', 150, 0);
INSERT INTO T_GOODS VALUES (4, 'Латте', 190, 1);
INSERT INTO T_SALES VALUES (1, 4);
CREATE TABLE T_CODES (KOD VARCHAR(300) NOT NULL PRIMARY KEY, NAME VARCHAR(20));
)";

// The dataset is declared after the database and so is destroyed before it.
struct GridFbTest : ::testing::Test, MemGridFixture {
    TempDatabase t;
    TeFibDataSet fds;

    void SetUp() override
    {
        t.exec(QString::fromUtf8(kGoods));
        fds.setSelectSQL("select ID, NAME, PRICE, ACTIVE from T_GOODS order by ID");
        fds.AutoUpdateOptions.UpdateTableName = "T_GOODS";
        fds.AutoUpdateOptions.KeyFields = "ID";
        fds.AutoUpdateOptions.GeneratorName = "GEN_T_GOODS";
        // Changes are checked from a second connection, which sees committed data, so each post
        // and deletion has to be committed at once.
        fds.AutoCommit = true;
    }
    // Opens one grid session over the dataset, with columns 0 to 3 being ID, NAME, PRICE and
    // ACTIVE; the tests address them by these numbers. It can run again on the same layout file
    // once the previous grid is deleted and the dataset closed.
    void build(const QString &layout)
    {
        makeGrid(layout);
        grid->AddColumn("ID", "Код", 50)->ReadOnly = true; // given by the generator
        grid->AddColumn("NAME", "Наименование|товара", 160);
        TeColumn *price = grid->AddColumn("PRICE", "Цена", 80);
        price->Alignment = Qt::AlignRight;
        TeColumn *active = grid->AddColumn("ACTIVE", "Акт.", 40);
        active->EditAttr = EditAttr::CheckBox;
        grid->SetDataSet(&fds);
        fds.Open();
        grid->Loaded();
        window.show();
        grid->setFocus();
    }
    // What another workstation sees.
    QVariant scalar(const QString &sql)
    {
        // A connection of its own keeps uncommitted work of the grid's dataset out of the answer.
        // It is declared before the query, so it outlives it.
        auto other = t.connect();
        TeFIBQuery q;
        q.setDatabase(other.get());
        q.setSQL(sql);
        q.AutoCommit = true;
        q.ExecQuery();
        // No row gives a null QVariant, which reads as 0 or an empty string; to prove that a row
        // is gone, select count(*) instead.
        return q.Eof() ? QVariant() : q.Fields(0)->value();
    }
    QStringList shownNames()
    {
        QStringList out;
        for (int r = 0; r < grid->GridModel()->rowCount(); ++r)
            out << grid->GridModel()->index(r, 1).data().toString();
        return out;
    }
};
} // namespace

TEST_F(GridFbTest, ShowsSortsMarksEditsDeletesAndUndoes)
{
    build(dir.filePath("goods.ini"));
    EXPECT_EQ(shownNames(), QStringList({"Эспрессо", "Капучино", "Американо", "Латте"}));
    EXPECT_EQ(grid->GridModel()->index(0, 2).data().toString(), "120");

    // Sort by the title: names ascending, then descending.
    grid->SortGrid(1, 0);
    EXPECT_EQ(shownNames(), QStringList({"Американо", "Капучино", "Латте", "Эспрессо"}));
    grid->SortGrid(1, 0);
    EXPECT_EQ(shownNames().first(), "Эспрессо");
    ASSERT_EQ(grid->SortList().size(), 1u);
    EXPECT_TRUE(grid->SortList()[0].desc);
    // Column -1 ends the sort by name. The edits below take row 1 to be ID 2, which holds in the
    // select's ID order; with names descending that row would be "Латте", ID 4.
    grid->SortGrid(-1, 0);
    EXPECT_EQ(shownNames().first(), "Эспрессо");

    // Edit in place: the new name reaches the database.
    fds.setCurrentRow(1);
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_Space);
    TeEdit *ed = grid->Column(1)->eEditor;
    ASSERT_TRUE(ed->isVisible());
    ed->setText("Капучино большой");
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(scalar("select NAME from T_GOODS where ID = 2").toString(), "Капучино большой");

    // Check box toggled by key.
    grid->SetSelectedIndex(3);
    // Row 2 starts with ACTIVE = 1, so the 0 key has a visible effect, posted without a further
    // key.
    QTest::keyClick(grid, Qt::Key_0);
    EXPECT_EQ(scalar("select ACTIVE from T_GOODS where ID = 2").toInt(), 0);

    // Mark rows 1 and 4; row 4 is referenced, so its deletion fails and keeps its mark.
    fds.setCurrentRow(0);
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ShiftModifier);
    fds.setCurrentRow(3);
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ShiftModifier);
    // Marks are kept as key values, not row numbers, so they still name the right rows after
    // others are deleted.
    EXPECT_EQ(grid->MarkList(), QStringList({"1", "4"}));
    // The answer is queued first because the Delete key asks its question before keyClick returns.
    boxes.answer(QMessageBox::Ok);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(scalar("select count(*) from T_GOODS where ID = 1").toInt(), 0);
    // The marked rows succeed or fail separately: row 1 stays deleted although row 4 was refused.
    EXPECT_EQ(scalar("select count(*) from T_GOODS where ID = 4").toInt(), 1);
    EXPECT_EQ(grid->MarkList(), QStringList({"4"}));
    EXPECT_TRUE(boxes.lastText().contains("FOREIGN KEY", Qt::CaseInsensitive))
        << boxes.lastText().toStdString();

    // Undo, newest first: the deletion of row 1, then the check box, then the name.
    ASSERT_EQ(grid->History().size(), 3u);
    // The three entries are the name, the check box and the deletion of row 1; the refused
    // deletion of row 4 added none.
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select NAME from T_GOODS where ID = 1").toString(), "Эспрессо");
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select ACTIVE from T_GOODS where ID = 2").toInt(), 1);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select NAME from T_GOODS where ID = 2").toString(), "Капучино");
    EXPECT_TRUE(grid->History().empty());
}

TEST_F(GridFbTest, RecordCardInsertPostsAndUndoDeletes)
{
    build(dir.filePath("goods.ini"));
    fds.setCurrentRow(0);
    // The hook plays the user while the card is open: it fills the column editors and presses the
    // button. It is static and its lambda captures locals by reference, so it must be reset before
    // the test ends.
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->Column(1)->eEditor->setText("Раф");
        grid->Column(2)->eEditor->setText("210,5");
        card->ClickOk();
    };
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_EQ(scalar("select count(*) from T_GOODS where NAME = 'Раф' and PRICE = 210.5").toInt(), 1);
    const QString key = grid->GetPrimaryKey();
    EXPECT_EQ(key, "101"); // from the generator
    EXPECT_EQ(grid->GridModel()->rowCount(), 5);
    EXPECT_EQ(grid->GridModel()->index(fds.currentRow(), 1).data().toString(), "Раф");

    // A refused post leaves the card open and the dataset inserting.
    fds.setCurrentRow(0);
    bool refused = false;
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        grid->Column(1)->eEditor->setText("Дубль");
        grid->Column(2)->eEditor->setText("-5"); // refused by the table's check
        card->ClickOk();
        // Both states are read inside the hook, before Cancel closes the card and returns the
        // dataset to browsing.
        refused = card->result() != QDialog::Accepted && fds.State() == TeFibDataSet::dsInsert;
        card->ClickCancel();
    };
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_TRUE(refused);
    EXPECT_EQ(fds.State(), TeFibDataSet::dsBrowse);
    EXPECT_EQ(grid->GridModel()->rowCount(), 5);

    // The cancelled card left nothing to undo, so a single Ctrl+Z reaches the insertion of 101,
    // though another row was made current since.
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select count(*) from T_GOODS where ID = 101").toInt(), 0);
    EXPECT_EQ(grid->GridModel()->rowCount(), 4);
}

TEST_F(GridFbTest, MarksOfKeysDifferingInCaseDeleteOnlyTheMarkedRow)
{
    t.exec("INSERT INTO T_CODES VALUES ('abc', 'small');\n"
           "INSERT INTO T_CODES VALUES ('ABC', 'capital');\n");
    TeFibDataSet codes;
    codes.setSelectSQL("select KOD, NAME from T_CODES order by KOD");
    codes.AutoUpdateOptions.UpdateTableName = "T_CODES";
    codes.AutoUpdateOptions.KeyFields = "KOD";
    makeGrid("-");
    grid->AddColumn("KOD");
    grid->AddColumn("NAME");
    grid->SetDataSet(&codes);
    codes.Open();
    grid->Loaded();
    // The lookup must respect case too: landing on "ABC" would mark and delete the wrong row.
    ASSERT_TRUE(codes.Locate("KOD", "abc"));
    grid->MarkRec(false);
    boxes.answer(QMessageBox::Ok);
    grid->DeleteRec();
    EXPECT_EQ(scalar("select count(*) from T_CODES where KOD = 'ABC'").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from T_CODES where KOD = 'abc'").toInt(), 0);
}

TEST_F(GridFbTest, LayoutSurvivesARestart)
{
    const QString file = dir.filePath("restart.ini");
    build(file);
    // From here column 0 is NAME and column 1 is ID, so the width set next belongs to NAME; ACTIVE
    // keeps number 3.
    grid->MoveColumn(1, 0);
    grid->setColumnWidth(0, 222);
    grid->Column(3)->Visible = false;
    grid->ApplyColumns();
    // Deleting the grid stands for closing the program. The second build adds the columns in their
    // default order, so the order, width and hidden column checked below come from the file.
    delete grid;
    fds.Close();
    build(file);
    EXPECT_EQ(grid->Column(0)->FieldName, "NAME");
    EXPECT_EQ(grid->columnWidth(0), 222);
    EXPECT_TRUE(grid->isColumnHidden(3));
}

// A name longer than its column is refused with the column's title before the server cuts it with
// "string right truncation"; the row stays in edit and nothing is written.
TEST_F(GridFbTest, TextLongerThanItsColumnIsRefusedNamingTheColumn)
{
    build(dir.filePath("goods-long.ini"));
    fds.setCurrentRow(0);
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_Space);
    TeEdit *ed = grid->Column(1)->eEditor;
    ASSERT_TRUE(ed->isVisible());
    const int max = grid->DataSet()->fieldMaxChars(grid->DataSet()->fieldIndex("NAME"));
    ASSERT_GT(max, 0);
    ed->setText(QString(max + 1, u'Я'));
    // Clears earlier messages so that the text checked next comes from this post.
    boxes.clear();
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_TRUE(boxes.lastText().startsWith("Поле «Наименование товара»: не больше"))
        << boxes.lastText().toStdString();
    EXPECT_EQ(scalar("select NAME from T_GOODS where ID = 1").toString(), "Эспрессо");
    // The editor is still open after the refusal, so the same one is reused. Exactly max
    // characters must pass: the limit is inclusive and counts characters, not bytes, as a Cyrillic
    // letter takes two in UTF-8.
    ed->setText(QString(max, u'Я'));
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(scalar("select char_length(NAME) from T_GOODS where ID = 1").toInt(), max);
}
