#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "tests/uikit/TouchDbFixture.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eChcForm.h"
#include "uikit/eDbTree.h"
#include "uikit/eNodeEdit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

#include <gtest/gtest.h>

namespace
{

QVariant Scalar(const QString &sql)
{
    TeFIBQuery q;
    q.setSQL(sql);
    q.ExecQuery();
    const QVariant v = q.Eof() ? QVariant() : q.Fields(0)->value();
    q.Close();
    return v;
}

class DbTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateTouchTables(db);
        ds.setSelectSQL("select id, name, parent_id, code from tgroups order by name");
        ds.AutoUpdateOptions.KeyFields = "ID";
        ds.AutoUpdateOptions.GeneratorName = "GEN_TGROUPS";
        ds.AutoUpdateOptions.UpdateTableName = "TGROUPS";
        ds.AutoCommit = true;
        ds.Open();
        window.resize(400, 500);
        tree = new TeDbTree(&window);
        tree->setGeometry(0, 0, 400, 500);
        tree->Id = 42;
        tree->DataSet = &ds;
        tree->FieldId = "id";
        tree->FieldParentId = "parent_id";
        tree->FieldName = "name";
        tree->TableName = "tgroups";
    }
    void show()
    {
        ShowAndWait(&window);
        tree->setFocus();
    }
    void select(const QString &id)
    {
        tree->ExpandItem(id);
        ASSERT_EQ(tree->GetId(), id);
    }
    QString parentOf(int id)
    {
        const QVariant v = Scalar(QString("select parent_id from tgroups where id = %1").arg(id));
        return v.isNull() ? "NULL" : v.toString();
    }
    QStringList roots() const
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
        return out;
    }
    // Types a name into the open node frame and confirms with Enter.
    void typeInFrame(const QString &name)
    {
        TNodeFrm *f = tree->NodeFrm();
        ASSERT_TRUE(f->isVisible());
        f->edName->setText(name);
        QTest::keyClick(f->edName, Qt::Key_Return);
    }
    TempDatabase db;
    TeFibDataSet ds;
    QWidget window;
    TeDbTree *tree = nullptr;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes boxScope{&boxes};
};

} // namespace

TEST(DbTreeBuild, DirectBuildFromLevelNumbers)
{
    auto rows = [](std::initializer_list<int> levels) {
        std::vector<TreeLevelRow> r;
        for (int l : levels)
            r.push_back({l, QString::number(r.size()), {}, {}});
        return r;
    };
    EXPECT_EQ(BuildAllParents(rows({0, 1, 1, 2, 0})), (std::vector<int>{-1, 0, 0, 2, -1}));
    // a jump back to a level not on the stack skips the row
    EXPECT_EQ(BuildAllParents(rows({1, 2, 0, 1})), (std::vector<int>{-1, 0, -2, 1}));
    EXPECT_EQ(JoinNodeValues({"Супы", "", "S1"}), "Супы, S1");
}

TEST_F(DbTree, BuildsOnShowWithRootsFromNullAndZeroAndRevealsStartItem)
{
    tree->FieldName = "name,code";
    tree->start_item = "6";
    QPixmap folder(16, 16), leaf(16, 16);
    folder.fill(Qt::yellow);
    leaf.fill(Qt::green);
    tree->Images = {QIcon(folder), QIcon(leaf)};
    show();
    EXPECT_EQ(tree->FindNode("1")->icon(0).cacheKey(), tree->Images[0].cacheKey());
    EXPECT_EQ(tree->FindNode("4")->icon(0).cacheKey(), tree->Images[1].cacheKey());
    EXPECT_EQ(roots(), (QStringList{"Кухня, K", "Напитки, N"}));
    EXPECT_EQ(tree->GetId(), "6"); // revealed and selected
    EXPECT_EQ(tree->GetLevel(), 2);
    EXPECT_TRUE(tree->currentItem()->parent()->isExpanded());
    EXPECT_EQ(tree->FindNode("3")->text(0), "Горячие напитки"); // an empty code adds nothing
    EXPECT_EQ(TeDbTree::FindTreeById(42), tree);
    EXPECT_EQ(TeDbTree::FindTreeById(0), nullptr);
    TeDbTree noData;
    noData.Id = 43;
    EXPECT_EQ(TeDbTree::FindTreeById(43), nullptr);
}

TEST_F(DbTree, WindowMenuJoinsTheTreeMenu)
{
    QMenu own;
    int printed = 0;
    QAction *print = own.addAction("Печать");
    print->setObjectName("itPrint");
    QObject::connect(print, &QAction::triggered, [&] { ++printed; });
    tree->UserPopupMenu = &own;
    show();
    QAction *copy = nullptr;
    for (QAction *a : tree->PopupMenu()->actions())
        if (a->objectName() == "itPrint1")
            copy = a;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), "Печать");
    copy->trigger();
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(tree->PopupMenu()->actions()[0]->text(), "Создать новый элемент");
}

TEST_F(DbTree, ParentCycleInTheDataEndsTheBuild)
{
    db.exec("INSERT INTO TGROUPS (ID, NAME, PARENT_ID) VALUES (10, 'Петля А', 11);\n"
            "INSERT INTO TGROUPS (ID, NAME, PARENT_ID) VALUES (11, 'Петля Б', 10);\n"
            "INSERT INTO TGROUPS (ID, NAME, PARENT_ID) VALUES (0, 'Сам себе родитель', NULL);\n"
            "INSERT INTO TGROUPS (ID, NAME, PARENT_ID) VALUES (12, 'Под нулём', 0);\nCOMMIT;\n");
    show(); // returns: the build stops at the cycles
    EXPECT_EQ(roots(), (QStringList{"Кухня", "Напитки", "Под нулём"}));
    EXPECT_EQ(tree->FindNode("10"), nullptr);
}

TEST_F(DbTree, AddsRenamesAndMovesNodesByKeysAndFrame)
{
    show();
    // Insert with nothing selected: a root with an empty parent and a generated key
    tree->setCurrentItem(nullptr);
    QTest::keyClick(tree, Qt::Key_Insert);
    EXPECT_FALSE(tree->NodeFrm()->edID->isVisible()); // the key is generated
    typeInFrame("Салаты");
    const QString salads = tree->GetId();
    EXPECT_EQ(salads, "101");
    EXPECT_EQ(parentOf(101), "NULL");
    EXPECT_EQ(Scalar("select name from tgroups where id = 101").toString(), "Салаты");

    // Ctrl+Insert under Кухня: a child storing its parent's key
    select("2");
    QTest::keyClick(tree, Qt::Key_Insert, Qt::ControlModifier);
    typeInFrame("Пицца");
    EXPECT_EQ(parentOf(102), "2");
    EXPECT_EQ(tree->currentItem()->parent(), tree->FindNode("2"));
    // Insert beside it: a sibling with the same parent
    QTest::keyClick(tree, Qt::Key_Insert);
    typeInFrame("Паста");
    EXPECT_EQ(parentOf(103), "2");

    // an empty name keeps the frame open
    QTest::keyClick(tree, Qt::Key_Insert);
    typeInFrame("   ");
    EXPECT_TRUE(tree->NodeFrm()->isVisible());
    QTest::keyClick(tree->NodeFrm()->edName, Qt::Key_Escape);
    EXPECT_FALSE(tree->NodeFrm()->isVisible());

    // rename through the frame
    select("103");
    tree->BeginRename();
    EXPECT_EQ(tree->NodeFrm()->edName->text(), "Паста");
    typeInFrame("Паста и ризотто");
    EXPECT_EQ(Scalar("select name from tgroups where id = 103").toString(), "Паста и ризотто");
    EXPECT_EQ(tree->FindNode("103")->text(0), "Паста и ризотто");

    // left: a second-level item becomes a root; a root does not move
    select("103");
    tree->MoveLeft();
    EXPECT_EQ(parentOf(103), "NULL");
    EXPECT_EQ(tree->FindNode("103")->parent(), nullptr);
    tree->MoveLeft();
    EXPECT_EQ(parentOf(103), "NULL");
    // right: under the node shown above it
    select("103");
    const QString above = TeDbTree::NodeInfo(tree->itemAbove(tree->currentItem())).Id;
    tree->MoveRight();
    EXPECT_EQ(parentOf(103), above);
    EXPECT_EQ(boxes.shown().size(), 0u);
}

TEST_F(DbTree, DropRefusesOwnBranchAndReparentsOtherwise)
{
    show();
    // what a drop does once the view has found the node under the finger (none: empty space)
    auto drop = [&](const QString &dragged, QTreeWidgetItem *target) {
        select(dragged);
        tree->DropNode(tree->currentItem(), target);
    };
    // Напитки onto its own grandchild Чай: refused, nothing written
    drop("1", tree->FindNode("6"));
    EXPECT_EQ(parentOf(1), "NULL");
    EXPECT_EQ(tree->FindNode("1")->parent(), nullptr);
    ASSERT_EQ(boxes.shown().size(), 1u);
    drop("1", tree->FindNode("1"));
    EXPECT_EQ(boxes.shown().size(), 2u);
    // Супы onto Напитки
    drop("5", tree->FindNode("1"));
    EXPECT_EQ(parentOf(5), "1");
    EXPECT_EQ(tree->FindNode("5")->parent(), tree->FindNode("1"));
    // Чай outside any node: a root with a NULL parent
    drop("6", nullptr);
    EXPECT_EQ(parentOf(6), "NULL");
    EXPECT_EQ(tree->FindNode("6")->parent(), nullptr);
    // F5 rebuilds from the database to the same picture
    select("5");
    QTest::keyClick(tree, Qt::Key_F5);
    EXPECT_EQ(tree->GetId(), "5");
    EXPECT_EQ(tree->FindNode("5")->parent(), tree->FindNode("1"));
    EXPECT_EQ(roots(), (QStringList{"Кухня", "Напитки", "Чай"}));
}

TEST_F(DbTree, RowsWrittenElsewhereAreEditedAndVanishedOnesReported)
{
    show();
    // another workstation adds two groups after this window opened its dataset; F5 shows them
    db.exec("INSERT INTO TGROUPS (ID, NAME, PARENT_ID) VALUES (7, 'Десерты', 0);\n"
            "INSERT INTO TGROUPS (ID, NAME, PARENT_ID) VALUES (8, 'Салаты', 0);\nCOMMIT;\n");
    QTest::keyClick(tree, Qt::Key_F5);
    ASSERT_NE(tree->FindNode("8"), nullptr);
    // ... and deletes one of them again: a move of it is not shown as done, and it is said why
    db.exec("DELETE FROM TGROUPS WHERE ID = 8;\nCOMMIT;\n");
    select("8");
    tree->DropNode(tree->currentItem(), tree->FindNode("2"));
    EXPECT_EQ(tree->FindNode("8")->parent(), nullptr);
    EXPECT_EQ(boxes.shown().size(), 1u);
    select("8");
    tree->UpdateItem("", "Закуски");
    EXPECT_EQ(tree->FindNode("8")->text(0), "Салаты");
    EXPECT_EQ(boxes.shown().size(), 2u);

    // the other is moved and renamed in the table, not only in the view
    select("7");
    tree->DropNode(tree->currentItem(), tree->FindNode("2"));
    EXPECT_EQ(parentOf(7), "2");
    EXPECT_EQ(tree->FindNode("7")->parent(), tree->FindNode("2"));
    select("7");
    tree->UpdateItem("", "Сладкое");
    EXPECT_EQ(Scalar("select name from tgroups where id = 7").toString(), "Сладкое");
    EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST_F(DbTree, DeleteAsksAndRefusesNodesWithChildren)
{
    show();
    select("3"); // Горячие напитки holds Чай
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(Scalar("select count(*) from tgroups where id = 3").toInt(), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, MsgKind::Information); // a message, not a question
    EXPECT_TRUE(boxes.lastText().contains("Горячие напитки"));

    select("6");
    boxes.clear();
    boxes.answer(QMessageBox::Cancel); // anything but Yes keeps the row
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(Scalar("select count(*) from tgroups where id = 6").toInt(), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Удалить элемент Чай\"?");
    EXPECT_TRUE(boxes.shown()[0].buttons.testFlag(QMessageBox::Yes));

    boxes.answer(QMessageBox::Yes);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(Scalar("select count(*) from tgroups where id = 6").toInt(), 0);
    EXPECT_EQ(tree->FindNode("6"), nullptr);

    tree->ReadOnly = true;
    select("4");
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(Scalar("select count(*) from tgroups where id = 4").toInt(), 1);
}

TEST_F(DbTree, SearchFindsByStartOrAnywhereAndSelects)
{
    show();
    QTest::keyClick(tree, Qt::Key_F7);
    QTest::keyClick(tree, Qt::Key_F7);
    TTrSearchFrm *search = tree->TrSearchFrm();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(window.findChildren<TTrSearchFrm *>().size(), 1);
    EXPECT_EQ(search->windowTitle(), "Фильтр");
    search->edText->setText("гор");
    QTest::keyClick(search->edText, Qt::Key_Return);
    ASSERT_EQ(search->resListBox->count(), 1);
    EXPECT_EQ(search->resListBox->item(0)->text(), "Горячие напитки");

    search->edText->setText("напит");
    search->btOk->click();
    EXPECT_EQ(search->resListBox->count(), 1); // only Напитки starts with it
    search->cbLike->setChecked(true);
    search->btOk->click();
    EXPECT_EQ(search->resListBox->count(), 3); // anywhere in the name
    search->resListBox->setCurrentRow(search->keys_list.indexOf("4"));
    QApplication::setActiveWindow(search);
    QTest::keyClick(search->resListBox, Qt::Key_Return);
    EXPECT_EQ(tree->GetId(), "4");
    QApplication::processEvents();
    EXPECT_TRUE(tree->hasFocus()); // the user goes on in the tree

    QTest::keyClick(search->resListBox, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(tree->TrSearchFrm(), nullptr);
}

TEST_F(DbTree, ChoiceUseAnswersWithEnterAndEsc)
{
    TeChoiceFrm frm;
    auto *choice = new TeDbTree(frm.panel1);
    frm.panel1->layout()->addWidget(choice);
    choice->Assign(*tree);
    choice->DataSet = &ds;
    choice->EnhState |= TeDbTree::tsIsChoice;
    choice->start_item = "4";
    WhenModal([&](QWidget *) {
        EXPECT_EQ(choice->GetId(), "4"); // the start item is revealed and selected
        QTest::keyClick(choice, Qt::Key_Up);
        QTest::keyClick(choice, Qt::Key_Return);
    });
    EXPECT_EQ(frm.exec(), QDialog::Accepted);
    EXPECT_EQ(choice->GetName(), "Горячие напитки");
    WhenModal([&](QWidget *) { QTest::keyClick(choice, Qt::Key_Escape); });
    EXPECT_EQ(frm.exec(), QDialog::Rejected);
}
