// A grid over the demo venue's assortment on a fresh embedded database, driven by keys and mouse:
// it shows, sorts, marks, edits, posts, deletes and undoes rows, and its layout survives a restart.
#include "tests/uikit/GridDemoSupport.h"
#include "tests/uikit/GridTestSupport.h"

#include "tests/support/TempDatabase.h"

#include <QTest>
#include <gtest/gtest.h>

namespace
{
struct DemoGridTest : ::testing::Test, MemGridFixture {
    TempDatabase t{TempDatabase::SchemaAndDemo};
    std::unique_ptr<TeFibDataSet> fds;

    void build(const QString &layout)
    {
        fds = std::make_unique<TeFibDataSet>();
        makeGrid(layout);
        SetupAssortmentGrid(grid, *fds);
        fds->Open();
        grid->Loaded();
        window.show();
        grid->setFocus();
        QCoreApplication::processEvents();
    }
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
    QString cell(int row, int col) { return grid->GridModel()->index(row, col).data().toString(); }
    void clickTitle(int col)
    {
        QHeaderView *h = grid->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(col) + 20, 5));
    }
    int rowOfKey(const QString &key)
    {
        for (int r = 0; r < grid->GridModel()->rowCount(); ++r)
            if (cell(r, 0) == key)
                return r;
        return -1;
    }
};
} // namespace

TEST_F(DemoGridTest, AssortmentShowSortMarkEditPostDeleteUndo)
{
    build(dir.filePath("assortment.ini"));
    ASSERT_EQ(grid->GridModel()->rowCount(), 15);
    EXPECT_EQ(cell(0, 1), "Бильярдный стол");
    EXPECT_EQ(cell(0, 2), "Бильярд");
    EXPECT_EQ(cell(0, 5), "2,00");

    // A click on the title of the name column sorts by it, a second click descending; the group
    // column sorts by its own text.
    clickTitle(1);
    EXPECT_EQ(cell(0, 1), "Бильярдный стол");
    clickTitle(1);
    EXPECT_EQ(cell(0, 1), "Чай черный");
    EXPECT_TRUE(grid->SortList()[0].desc);
    clickTitle(2);
    EXPECT_EQ(cell(0, 2), "Бар");
    ASSERT_EQ(grid->SortList().size(), 1u);
    EXPECT_EQ(grid->SortList()[0].column, 2);

    // Edit a name in place.
    const int borsch = rowOfKey("101");
    fds->setCurrentRow(borsch);
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_Space);
    TeEdit *ed = grid->Column(1)->eEditor;
    ASSERT_TRUE(ed->isVisible());
    ed->selectAll();
    ed->insert("Борщ украинский"); // as typed
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(scalar("select NAME from DICT_ASSORTMENT where ID = 101").toString(), "Борщ украинский");
    EXPECT_EQ(cell(fds->currentRow(), 1), "Борщ украинский");

    // A new item through the record card: the key comes from the generator.
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        EXPECT_EQ(card->windowTitle(), "Новая запись");
        grid->Column(1)->eEditor->setText("Пельмени");
        grid->Column(3)->eEditor->setText("порц");
        grid->Column(4)->eEditor->setText("1");
        card->ClickOk();
    };
    QTest::keyClick(grid, Qt::Key_Insert);
    TeDBGrid::CardExecHook = nullptr;
    const QString newKey = grid->GetPrimaryKey();
    EXPECT_NE(newKey, "0");
    EXPECT_EQ(
        scalar("select count(*) from DICT_ASSORTMENT where NAME = 'Пельмени' and ID = " + newKey).toInt(), 1);
    EXPECT_EQ(grid->GridModel()->rowCount(), 16);

    // Mark two items and delete them.
    fds->setCurrentRow(rowOfKey("131"));
    QTest::keyClick(grid, Qt::Key_Insert, Qt::ShiftModifier);
    fds->setCurrentRow(rowOfKey("133"));
    const QRect c = grid->visualRect(grid->GridModel()->index(fds->currentRow(), 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, c.center());
    EXPECT_EQ(grid->MarkList(), QStringList({"131", "133"}));
    boxes.answer(QMessageBox::Ok);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(scalar("select count(*) from DICT_ASSORTMENT where ID in (131, 133)").toInt(), 0);
    EXPECT_EQ(grid->GridModel()->rowCount(), 14);
    EXPECT_TRUE(grid->MarkList().isEmpty());

    // Undo everything, newest first.
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select count(*) from DICT_ASSORTMENT where ID in (131, 133)").toInt(), 2);
    EXPECT_EQ(scalar("select NAME from DICT_ASSORTMENT where ID = 133").toString(), "Возврат депозита");
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select count(*) from DICT_ASSORTMENT where NAME = 'Пельмени'").toInt(), 0);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select NAME from DICT_ASSORTMENT where ID = 101").toString(), "Борщ");
    EXPECT_TRUE(grid->History().empty());
    EXPECT_TRUE(boxes.shown().size() == 1); // only the deletion question
}

TEST_F(DemoGridTest, LayoutSurvivesARestart)
{
    const QString file = dir.filePath("assortment.ini");
    build(file);
    QHeaderView *h = grid->horizontalHeader();
    h->resizeSection(1, 300);
    h->moveSection(2, 0); // the user drags the group column to the front
    grid->Column(4)->Visible = false;
    grid->ApplyColumns();
    delete grid;
    fds.reset();

    build(file);
    EXPECT_EQ(grid->Column(0)->FieldName, "GRP_NAME");
    EXPECT_EQ(grid->Column(1)->FieldName, "ID");
    EXPECT_EQ(grid->Column(2)->FieldName, "NAME");
    EXPECT_EQ(grid->columnWidth(2), 300);
    EXPECT_TRUE(grid->isColumnHidden(4));
    EXPECT_EQ(cell(0, 0), "Бильярд");
}
