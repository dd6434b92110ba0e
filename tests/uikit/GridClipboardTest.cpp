// Rows copied to the clipboard and pasted back: the text's escapes, which rows, refusals and, on a
// database, a paste stopped part-way leaving the table as it was.
#include "tests/uikit/GridTestSupport.h"

#include "core/DbError.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// The rows are picked for their characters: the first NAME holds quotes, "#" and Cyrillic letters,
// the second "<", "&" and "^", the third nothing special. A test has to call build() itself before
// it touches the grid.
struct GridClipboardTest : ::testing::Test, MemGridFixture {
    void build()
    {
        ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"},
                      {"NAME", TeFieldKind::Text, "T.NAME"},
                      {"KIND", TeFieldKind::Integer, "T.KIND"}});
        ds.addRow({1, QString::fromUtf8("Стол #5 \"угловой\""), 1});
        ds.addRow({2, "a < b & c ^ d", 2});
        ds.addRow({3, "plain", 1});
        makeGrid();
        grid->AddColumn("ID");
        grid->AddColumn("NAME");
        TeColumn *kind = grid->AddColumn("KIND");
        // The pick list counts from 1: KIND 1 reads as "Hot" and 2 as "Cold". The copied text
        // carries the word, so a paste has to turn it back into the number.
        kind->EditAttr = EditAttr::PickList;
        kind->PickList = {"Hot", "Cold"};
        open();
        window.show();
        // The tests send Ctrl+C and Ctrl+V to the grid as key events, so the window is shown and
        // the grid focused first.
        grid->setFocus();
    }
    // Gives NAME/KIND pairs in sorted order, so the place where a paste inserts its rows does not
    // matter, while a doubled row still shows. ID is left out, and a null KIND leaves nothing
    // after the slash.
    std::string names()
    {
        QStringList v;
        for (const auto &r : ds.rows())
            v << r[1].toString() + "/" + r[2].toString();
        v.sort();
        return v.join('|').toStdString();
    }
};
} // namespace

TEST_F(GridClipboardTest, CopiedRowsPasteBackWithEveryCharacter)
{
    build();
    // Two marks: Yes copies the range, No the two rows.
    grid->ClearMarks();
    // The marks sit on the last and first rows with an unmarked one between, so the two answers
    // give different counts: 3 rows for the range, 2 for the marks.
    ds.setCurrentRow(2);
    grid->MarkRec(false);
    ds.setCurrentRow(0);
    grid->MarkRec(false);
    boxes.answer(QMessageBox::No);
    grid->CopyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text().count("<row>"), 2);
    boxes.answer(QMessageBox::Yes);
    grid->CopyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text().count("<row>"), 3);
    EXPECT_FALSE(
        QGuiApplication::clipboard()->text().contains("</row>\r\n\r\n")); // marked rows: no blank line
    // Without marks the same command takes the whole set and asks nothing, which the empty box
    // list at the end confirms.
    grid->ClearMarks();
    boxes.clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith("<grid name=\"Grid1\">\r\n<row>\r\n<col name=\"ID\" value=\"1\"></col>\r\n"));
    EXPECT_TRUE(text.contains("value=\"a &lt; b &amp; c ^ d\""));
    EXPECT_TRUE(text.contains("value=\"Cold\""));
    EXPECT_TRUE(text.endsWith("</row>\r\n\r\n</grid>"));
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    // Three rows became six: "Cold" came back as 2 and the entities as plain characters.
    EXPECT_EQ(names(), QString::fromUtf8("a < b & c ^ d/2|a < b & c ^ d/2|plain/1|plain/1|"
                                         "Стол #5 \"угловой\"/1|Стол #5 \"угловой\"/1")
                           .toStdString());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(GridClipboardTest, ForeignBrokenAndRefusedPastes)
{
    build();
    // Goes through the system clipboard and the grid's key handling, as a user would.
    auto paste = [&](const QString &t) {
        QGuiApplication::clipboard()->setText(t);
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    };
    const std::string before = names();
    // Another grid's name in the heading, or text that is no grid at all, is passed over without a
    // message.
    paste("<grid name=\"Other\">\r\n<row>\r\n<col name=\"NAME\" value=\"x\"></col>\r\n</row>\r\n</grid>");
    paste("just some text");
    EXPECT_TRUE(boxes.shown().empty());
    // The bare "<" inside the attribute makes this malformed XML, though the grid name is right.
    paste("<grid name=\"Grid1\">\r\n<row>\r\n<col name=\"NAME\" value=\"a < b\"></col>\r\n</row>\r\n</grid>");
    EXPECT_EQ(boxes.shown().size(), 1u); // a broken text: an error, nothing pasted
    EXPECT_EQ(names(), before);

    // A row the database refuses: the user is asked and stops.
    boxes.clear();
    // Refuses NAME "n" alone; the row "m" after it would post. Unchanged names after the answer No
    // therefore show that the paste ended at the refusal and did not go on to "m".
    ds.failPost = [](const TeMemDataSet::Row &r) {
        if (r[1].toString() == "n")
            throw EFIBError(-803, 335544665, "violation of PRIMARY or UNIQUE KEY");
    };
    boxes.answer(QMessageBox::No);
    paste("<grid name=\"Grid1\"><row><col name=\"NAME\" value=\"n\"></col><col name=\"KIND\" value=\"Warm\">"
          "</col></row><row><col name=\"NAME\" value=\"m\"></col></row></grid>");
    EXPECT_EQ(names(), before);
    // One box for the whole paste: "Warm", which is not in the pick list, raises no message of its
    // own.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().contains("violation of PRIMARY"));
    EXPECT_TRUE(boxes.lastText().endsWith(QString::fromUtf8("Продолжить?")));
    ds.failPost = nullptr;

    // A grid that takes no new rows refuses the paste with a message.
    boxes.clear();
    grid->GridAttr = GridAttr::NoInsert;
    paste("<grid name=\"Grid1\"><row><col name=\"NAME\" value=\"q\"></col><col name=\"UNKNOWN\" value=\"1\">"
          "</col></row></grid>");
    EXPECT_EQ(names(), before);
    EXPECT_EQ(boxes.shown().size(), 1u);
    // The same text is pasted again with inserting allowed, so the refusal above came from the
    // attribute and not from the unknown column.
    grid->GridAttr = 0;
    boxes.clear();
    paste("<grid name=\"Grid1\"><row><col name=\"NAME\" value=\"q\"></col><col name=\"UNKNOWN\" value=\"1\">"
          "</col></row></grid>");
    // Three rows plus "q". The column UNKNOWN is skipped, and KIND, absent from the text, stays
    // empty: hence "q/".
    EXPECT_EQ(ds.rows().size(), 4u);
    EXPECT_NE(names().find("plain/1|q/|"), std::string::npos);
}

TEST(GridClipboardFbTest, PasteStoppedPartWayLeavesTheTableAsItWas)
{
    TempDatabase t;
    // The generator starts well above key 1, so the pasted rows, which carry no ID, get keys that
    // cannot meet the existing one.
    t.exec("CREATE TABLE T_G (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL);"
           "CREATE GENERATOR GEN_T_G; SET GENERATOR GEN_T_G TO 10;"
           "INSERT INTO T_G VALUES (1, 'one');");
    MemGridFixture fx;
    TeFibDataSet fds;
    fds.setSelectSQL("select ID, NAME from T_G order by ID");
    fds.AutoUpdateOptions.UpdateTableName = "T_G";
    fds.AutoUpdateOptions.KeyFields = "ID";
    fds.AutoUpdateOptions.GeneratorName = "GEN_T_G";
    fds.AutoCommit = true;
    fx.makeGrid();
    fx.grid->AddColumn("ID")->ReadOnly = true;
    fx.grid->AddColumn("NAME");
    fx.grid->PrimaryKeyFields = "ID";
    fx.grid->SetDataSet(&fds);
    fds.Open();
    fx.grid->Loaded();
    // Counts over a second connection, which sees committed rows and not the open work of the
    // grid's own transaction. The connection is declared before the query so that it outlives it.
    auto count = [&] {
        auto other = t.connect();
        TeFIBQuery q;
        q.setDatabase(other.get());
        q.setSQL("select count(*) from T_G");
        q.AutoCommit = true;
        q.ExecQuery();
        return q.Fields(0)->value().toInt();
    };
    // The second row is too long for the column: the database refuses it and the user stops.
    fx.boxes.answer(QMessageBox::No);
    // "two" fits and comes first, the 40 characters after it do not fit VARCHAR(20). Stopping at
    // the second row must leave no trace of the first in the table, the dataset or the grid's
    // history.
    EXPECT_FALSE(
        fx.grid->PasteRowsXml("<grid name=\"Grid1\"><row><col name=\"NAME\" value=\"two\"></col></row>"
                              "<row><col name=\"NAME\" value=\"" +
                              QString(40, 'x') + "\"></col></row></grid>"));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(fx.grid->DataSet()->rowCount(), 1);
    EXPECT_TRUE(fx.grid->History().empty());
    // Answered Yes, the good rows are written.
    fx.boxes.clear();
    fx.boxes.answer(QMessageBox::Yes);
    // Yes skips the refused row and goes on; the paste then counts as done and returns true.
    EXPECT_TRUE(
        fx.grid->PasteRowsXml("<grid name=\"Grid1\"><row><col name=\"NAME\" value=\"two\"></col></row>"
                              "<row><col name=\"NAME\" value=\"" +
                              QString(40, 'x') + "\"></col></row></grid>"));
    EXPECT_EQ(count(), 2);
}
