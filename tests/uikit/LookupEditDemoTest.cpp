// The lookup editor over the demo venue's assortment groups on a fresh embedded database, driven by
// keys and mouse: names found by their typed start, keys by digits, the choice grid, the copy of a
// tree and the reference window.
#include "tests/uikit/GridDemoSupport.h"
#include "tests/uikit/GridTestSupport.h"
#include "tests/uikit/TouchTestUtil.h"

#include "tests/support/TempDatabase.h"
#include "uikit/eChcForm.h"
#include "uikit/eDbTree.h"

#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Types a text key by key (the test library's key clicks know only ASCII).
void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

struct LookupDemoTest : ::testing::Test, MemGridFixture {
    TempDatabase t{TempDatabase::SchemaAndDemo};
    std::unique_ptr<TeFibDataSet> fds;
    int savedCase = Settings::CaseSensitive;

    LookupDemoTest() { Settings::CaseSensitive = 0; }
    ~LookupDemoTest() override { Settings::CaseSensitive = savedCase; }

    void buildGrid()
    {
        fds = std::make_unique<TeFibDataSet>();
        makeGrid("-");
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
    // The group cell of an item, opened for editing, its text selected for typing over.
    TeEdit *openGroupCell(int itemId)
    {
        for (int r = 0; r < fds->rowCount(); ++r)
            if (fds->valueAt(r, 0).toInt() == itemId)
                fds->setCurrentRow(r);
        grid->SetSelectedIndex(2);
        QTest::keyClick(grid, Qt::Key_Space);
        TeEdit *ed = grid->Column(2)->eEditor;
        EXPECT_TRUE(ed->isVisible());
        QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
        return ed;
    }
    // A lookup into the groups on a form of its own.
    TeEdit *formEditor(qint64 attr, const QString &result = "NAME")
    {
        auto *ed = new TeEdit(&window);
        ed->setObjectName("edGroup");
        ed->setGeometry(10, 10, 200, 24);
        ed->EditAttr = EditAttr::Lookup | attr;
        ed->Style = TeEdit::esEllipsis;
        ed->RefDescr.TableName = "DICT_GROUPS";
        ed->RefDescr.KeyFields = "ID";
        ed->RefDescr.ResultField = result;
        ed->Loaded();
        window.show();
        ed->setFocus();
        QCoreApplication::processEvents();
        return ed;
    }
    static TeDBGrid *choiceGrid(QWidget *modal)
    {
        auto *frm = qobject_cast<TeChoiceFrm *>(modal);
        return frm ? qobject_cast<TeDBGrid *>(frm->grid) : nullptr;
    }
    static int rowOfName(TeDBGrid *g, const QString &name)
    {
        TeGridDataSet *ds = g->DataSet();
        for (int r = 0; r < ds->rowCount(); ++r)
            if (ds->value(r, ds->fieldIndex("NAME")).toString() == name)
                return r;
        return -1;
    }
};
} // namespace

// "гор" finds the one group starting with it (Cyrillic upper-cased on both sides); its second
// result field reaches the grid column.
TEST_F(LookupDemoTest, TypedStartFindsTheOneGroup)
{
    buildGrid();
    grid->Column(2)->RefDescr.ResultField = "NAME,TAX_GROUP";
    TeEdit *ed = openGroupCell(113);
    typeText(ed, "гор");
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(scalar("select GRP_ID from DICT_ASSORTMENT where ID = 113").toInt(), 2);
    EXPECT_EQ(ed->RefDescr.KeyValue, "2");
    EXPECT_EQ(grid->Column(2)->GetResultValue(0), "А");
    EXPECT_EQ(grid->GridModel()->index(fds->currentRow(), 2).data().toString(), "Горячие блюда");
}

// "б" matches Бар and Бильярд: the choice grid opens below the cell with just those two; the row
// taken there is stored.
TEST_F(LookupDemoTest, AmbiguousStartOpensTheFilteredChoiceGrid)
{
    buildGrid();
    TeEdit *ed = openGroupCell(121);
    typeText(ed, "б");
    QStringList shown, titles;
    QPoint at;
    WhenModal([&](QWidget *m) {
        TeDBGrid *g = choiceGrid(m);
        ASSERT_NE(g, nullptr);
        at = m->pos();
        for (int r = 0; r < g->DataSet()->rowCount(); ++r)
            shown << g->DataSet()->value(r, 1).toString();
        for (int c = 0; c < g->ColumnCount(); ++c)
            titles << g->Column(c)->Title;
        QTest::keyClick(g, Qt::Key_Down);
        QTest::keyClick(g, Qt::Key_Return);
    });
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(shown, (QStringList{"Бар", "Бильярд"}));
    EXPECT_EQ(titles, (QStringList{"Код", "Наименование"})); // in words, not the field names
    EXPECT_EQ(at, ed->mapToGlobal(QPoint(0, ed->height())));
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(scalar("select GRP_ID from DICT_ASSORTMENT where ID = 121").toInt(), 6);
}

// A text that starts no name opens every row under the reference filter; a cancel keeps the
// edit open on the old value. Esc once restores key and text, a second Esc ends the edit.
TEST_F(LookupDemoTest, NoMatchShowsAllRowsAndEscRestores)
{
    buildGrid();
    grid->Column(2)->RefDescr.Filter = "ID > 1";
    TeEdit *ed = openGroupCell(101);
    typeText(ed, "яя");
    int rows = -1;
    QString where;
    WhenModal([&](QWidget *m) {
        TeDBGrid *g = choiceGrid(m);
        ASSERT_NE(g, nullptr);
        rows = g->DataSet()->rowCount();
        where = g->DataSet()->mainWhere();
        QTest::keyClick(g, Qt::Key_Escape);
    });
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(where, "ID > 1");
    QCoreApplication::processEvents(); // the Esc posted after the cancel
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->text(), "Горячие блюда");
    EXPECT_EQ(ed->RefDescr.KeyValue, "2");

    typeText(ed, "xx");
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->text(), "Горячие блюда");
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_FALSE(ed->isVisible());
    EXPECT_FALSE(grid->State & stIsEdit);
    EXPECT_EQ(scalar("select GRP_ID from DICT_ASSORTMENT where ID = 101").toInt(), 2);
}

TEST_F(LookupDemoTest, KeysByDigitsAndRestoreFromName)
{
    TeEdit *ed = formEditor(EditAttr::KeyTyping);
    // no key: no text and no query
    for (const QString &none : {QString(), QString("0")}) {
        ed->setText("x");
        ed->RefDescr.KeyValue = none;
        ed->Refresh();
        EXPECT_EQ(ed->text(), "");
        EXPECT_EQ(ed->RefDescr.KeyValue, "0");
    }
    EXPECT_EQ(ed->DisplayQueries(), 0);
    EXPECT_TRUE(ed->TestVal("4"));
    EXPECT_EQ(ed->RefDescr.KeyValue, "4");
    EXPECT_EQ(ed->text(), "Бар");
    EXPECT_EQ(ed->RestoreKeyValue("бильярд"), "6");
    EXPECT_EQ(ed->RestoreKeyValue(""), "");
    ed->ShowFirst();
    EXPECT_EQ(ed->RefDescr.KeyValue, "1");
    EXPECT_EQ(ed->text(), "Меню");

    // without key typing the digits are a name's start: none, so the choice opens; a hidden
    // editor fails the test instead
    ed->EditAttr = EditAttr::Lookup;
    int opened = 0;
    TeEdit::ExecHook = [&](QDialog *) {
        ++opened;
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(ed->TestVal("4"));
    EXPECT_EQ(opened, 1);
    ed->hide();
    EXPECT_FALSE(ed->TestVal("4"));
    EXPECT_EQ(opened, 1);
    TeEdit::ExecHook = nullptr;
    EXPECT_EQ(ed->RefDescr.KeyValue, "1");
}

// Marked rows give "k1;k2;", shown as the names joined by ", "; painting again asks the database
// only after the key changed.
TEST_F(LookupDemoTest, MarkedRowsGiveAKeyList)
{
    TeEdit *ed = formEditor(EditAttr::Multiple);
    WhenModal([&](QWidget *m) {
        TeDBGrid *g = choiceGrid(m);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->DataSet()->rowCount(), 7);
        g->DataSet()->setCurrentRow(rowOfName(g, "Бар"));
        g->MarkRec(false);
        g->DataSet()->setCurrentRow(rowOfName(g, "Бильярд"));
        g->MarkRec(false);
        qobject_cast<TeChoiceFrm *>(m)->btOk->click();
    });
    QTest::keyClick(ed, Qt::Key_F2);
    EXPECT_EQ(ed->RefDescr.KeyValue, "4;6;");
    EXPECT_EQ(ed->text(), "Бар, Бильярд");

    const int queries = ed->DisplayQueries();
    ed->repaint();
    ed->repaint();
    EXPECT_EQ(ed->DisplayQueries(), queries);
    ed->RefDescr.KeyValue = "2;3;";
    ed->repaint();
    EXPECT_EQ(ed->text(), "Горячие блюда, Напитки");
    EXPECT_EQ(ed->DisplayQueries(), queries + 2);

    // Enter on a multiple choice with text takes it as it stands
    int tests = 0, ends = 0;
    ed->OnPreTestVal = [&](TeEdit *, QVariant &) { ++tests; };
    ed->OnEndEdit = [&](TeEdit *, bool) { return ++ends > 0; };
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(tests, 0);
    EXPECT_EQ(ends, 1);
}

// A copy of the groups tree under the editor: its nodes filtered by the event, the current node
// at the start, the chosen node's id taken.
TEST_F(LookupDemoTest, ChoiceFromACopyOfTheTree)
{
    TeFibDataSet tds;
    tds.setSelectSQL("select ID, PARENT_ID, NAME from DICT_GROUPS");
    auto *tree = new TeDbTree(&window);
    tree->setGeometry(300, 10, 200, 300);
    tree->Id = 78;
    tree->FieldId = "ID";
    tree->FieldParentId = "PARENT_ID";
    tree->FieldName = "NAME";
    tree->TableName = "DICT_GROUPS";
    tree->DataSet = &tds;
    TeEdit *ed = formEditor(0);
    ed->RefDescr.RefObjId = 78;
    ed->RefDescr.KeyValue = "2";
    ed->Loaded();
    ed->Refresh();
    ASSERT_EQ(ed->RefTree(), tree);
    ed->OnRefSetFilter = [](TeEdit *, TeGridDataSet *ds) { return ds ? QString("ID <> 5") : QString(); };
    QString startedAt;
    bool fiveShown = true;
    WhenModal([&](QWidget *m) {
        auto *copy = m->findChild<TeDbTree *>("tree");
        ASSERT_NE(copy, nullptr);
        startedAt = copy->GetId();
        fiveShown = copy->FindNode("5") != nullptr;
        copy->setCurrentItem(copy->FindNode("6"));
        QTest::keyClick(copy, Qt::Key_Return);
    });
    QTest::keyClick(ed, Qt::Key_F2);
    EXPECT_EQ(startedAt, "2");
    EXPECT_FALSE(fiveShown);
    EXPECT_EQ(ed->RefDescr.KeyValue, "6");
    EXPECT_EQ(ed->text(), "Бильярд");
    EXPECT_EQ(tds.MainWhereClause(), ""); // the reference tree's own dataset is untouched
}

// With 0x80 the windows that own the reference grid and tree are shown themselves, in their
// choice state and filtered; afterwards they have their own conditions and state back.
TEST_F(LookupDemoTest, ChoiceInTheReferenceWindows)
{
    QDialog refForm;
    refForm.setObjectName("GroupsForm");
    TeFibDataSet gds;
    gds.setSelectSQL("select ID, NAME, TAX_GROUP from DICT_GROUPS where ID > 0");
    auto *g = new TeDBGrid(&refForm);
    g->setObjectName("grGroups");
    g->Id = 77;
    g->iniFileName = "-";
    g->resize(300, 200);
    g->AddColumn("ID");
    g->AddColumn("NAME", "", 150);
    g->SetDataSet(&gds);
    gds.Open();
    g->Loaded();

    TeEdit *ed = formEditor(EditAttr::RefWindow, "NAME,TAX_GROUP");
    ed->RefDescr.RefObjId = 77;
    ed->Loaded();
    ASSERT_EQ(ed->RefGrid(), g);
    typeText(ed, "б");
    bool choiceState = false;
    int rows = 0;
    WhenModal([&](QWidget *m) {
        ASSERT_EQ(m, &refForm);
        choiceState = g->State & stIsChoice;
        rows = g->DataSet()->rowCount();
        g->DataSet()->setCurrentRow(rowOfName(g, "Бильярд"));
        QTest::keyClick(g, Qt::Key_Return);
    });
    QTest::keyClick(ed, Qt::Key_F2);
    EXPECT_TRUE(choiceState);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(ed->RefDescr.KeyValue, "6");
    EXPECT_EQ(ed->text(), "Бильярд");
    EXPECT_EQ(ed->RefDescr.ResultValues, QStringList{"А"});
    EXPECT_EQ(g->State, 0);
    EXPECT_EQ(gds.MainWhereClause(), "ID > 0");
    EXPECT_EQ(g->DataSet()->rowCount(), 7);

    // the same with a window that owns a tree
    QDialog treeForm;
    TeFibDataSet tds;
    tds.setSelectSQL("select ID, PARENT_ID, NAME from DICT_GROUPS where ID < 6");
    auto *tree = new TeDbTree(&treeForm);
    tree->Id = 79;
    tree->FieldId = "ID";
    tree->FieldParentId = "PARENT_ID";
    tree->FieldName = "NAME";
    tree->TableName = "DICT_GROUPS";
    tree->DataSet = &tds;
    ed->RefDescr.RefObjId = 79;
    ed->RefDescr.KeyValue = "3";
    ed->Loaded();
    ed->Refresh();
    ASSERT_EQ(ed->RefTree(), tree);
    ed->OnRefSetFilter = [](TeEdit *, TeGridDataSet *ds) { return ds ? QString("ID <> 4") : QString(); };
    QString startedAt;
    bool fourShown = true;
    WhenModal([&](QWidget *m) {
        ASSERT_EQ(m, &treeForm);
        startedAt = tree->GetId();
        fourShown = tree->FindNode("4") != nullptr;
        tree->setCurrentItem(tree->FindNode("5"));
        QTest::keyClick(tree, Qt::Key_Return);
    });
    QTest::keyClick(ed, Qt::Key_F2);
    EXPECT_EQ(startedAt, "3");
    EXPECT_FALSE(fourShown);
    EXPECT_EQ(ed->RefDescr.KeyValue, "5");
    EXPECT_EQ(ed->text(), "Услуги");
    EXPECT_EQ(tds.MainWhereClause(), "ID < 6");
    EXPECT_FALSE(tree->EnhState & TeDbTree::tsIsChoice);
}

// The choice grid's rows by the editor's attributes and events, after "б" was typed.
TEST_F(LookupDemoTest, ChoiceGridConditionsFromAttributesAndEvents)
{
    struct Case {
        qint64 attr;
        QString prepare, event, filter;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {0, "", "", "", {"Бар", "Бильярд"}},
        {0, "ID < 5", "", "", {"Бар"}},                                       // the prepared base
        {EditAttr::TextConditionAlone, "ID < 5", "", "", {"Бар", "Бильярд"}}, // the typed start alone
        {0, "", "ID <> 4", "", {"Бильярд"}},                                  // the event's condition
        {0, "", "", "ID <> 6", {"Бар"}},                                      // the reference filter
        // no filtering: neither the typed start nor the event, but the reference filter
        {EditAttr::NoChoiceFilter,
         "",
         "ID <> 4",
         "ID > 2",
         {"Бар", "Бильярд", "Кассовые операции", "Напитки", "Услуги"}},
        // nothing starts with it under the base: every row of the base
        {0, "ID < 4", "", "", {"Горячие блюда", "Меню", "Напитки"}},
    };
    TeEdit *ed = formEditor(0);
    for (const Case &c : cases) {
        ed->EditAttr = EditAttr::Lookup | c.attr;
        ed->RefDescr.Filter = c.filter;
        ed->OnPrepareRefFilter = [&](TeEdit *, TeGridDataSet *) { return c.prepare; };
        ed->OnRefSetFilter = [&](TeEdit *, TeGridDataSet *ds) { return ds ? c.event : QString(); };
        ed->setText("б");
        ed->setModified(true);
        QStringList rows;
        TeEdit::ExecHook = [&](QDialog *dlg) {
            TeGridDataSet *ds = choiceGrid(dlg)->DataSet();
            for (int r = 0; r < ds->rowCount(); ++r)
                rows << ds->value(r, 1).toString();
            return int(QDialog::Rejected);
        };
        ed->EditButtonClick(false);
        TeEdit::ExecHook = nullptr;
        EXPECT_EQ(rows, c.rows) << c.prepare.toStdString() << " / " << c.event.toStdString();
    }
}

// A choice that the editor's test refuses puts back the value the button started from; a window
// that fails gives the reference grid back its state and condition.
TEST_F(LookupDemoTest, RefusedChoiceAndFailingReferenceWindow)
{
    TeEdit *ed = formEditor(0);
    ed->RefDescr.KeyValue = "2";
    ed->Refresh();
    ed->OnTestVal = [](TeEdit *e, const QVariant &) { return e->RefDescr.KeyValue != "5"; };
    TeEdit::ExecHook = [&](QDialog *dlg) {
        TeDBGrid *g = choiceGrid(dlg);
        g->DataSet()->setCurrentRow(rowOfName(g, "Услуги"));
        return int(QDialog::Accepted);
    };
    EXPECT_FALSE(ed->EditButtonClick(false));
    EXPECT_EQ(ed->RefDescr.KeyValue, "2");
    EXPECT_EQ(ed->text(), "Горячие блюда");

    QDialog refForm;
    TeFibDataSet gds;
    gds.setSelectSQL("select ID, NAME from DICT_GROUPS where ID > 0");
    auto *g = new TeDBGrid(&refForm);
    g->Id = 77;
    g->iniFileName = "-";
    g->AddColumn("NAME");
    g->SetDataSet(&gds);
    gds.Open();
    g->Loaded();
    g->ReadOnly = false;
    ed->EditAttr = EditAttr::Lookup | EditAttr::RefWindow | EditAttr::ReadOnlyChoice;
    ed->RefDescr.RefObjId = 77;
    ed->Loaded();
    ed->setText("б");
    ed->setModified(true);
    bool readOnlyInside = false;
    TeEdit::ExecHook = [&](QDialog *) -> int {
        readOnlyInside = g->ReadOnly;
        throw EFIBError(-901, 0, "lost connection");
    };
    EXPECT_THROW(ed->EditButtonClick(false), EFIBError);
    TeEdit::ExecHook = nullptr;
    EXPECT_TRUE(readOnlyInside);
    EXPECT_FALSE(g->ReadOnly);
    EXPECT_EQ(g->State, 0);
    EXPECT_EQ(gds.MainWhereClause(), "ID > 0");
    EXPECT_EQ(gds.RecordCount(), 7);
    EXPECT_EQ(ed->State & leEditButtonHandle, 0);
}
