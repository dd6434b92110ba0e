/*
 * Drives the dialog that edits translated texts against a small store filled by the fixture. The
 * owner widget's object name picks the window texts in one grid, and the second constructor
 * argument picks the module whose messages fill the other. The tests select cells, type and press
 * keys as a user would, then compare the grids or read the row back with SQL. The last test
 * reaches the dialog through the registered editor and closes it from a timer.
 */
#include "tests/core/LocaleStoreFixture.h"

#include "core/eForms.h"
#include "uikit/lcEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace
{

// Collects one column from top to bottom, so a comparison checks row order as well as content.
// Each cell must hold an item, since item() returns null for an unset one.
QStringList column(QTableWidget *grid, int c)
{
    QStringList values;
    for (int r = 0; r < grid->rowCount(); ++r)
        values << grid->item(r, c)->text();
    return values;
}

} // namespace

class LocaleEditor : public LocaleStoreTest
{
protected:
    void SetUp() override
    {
        LocaleStoreTest::SetUp();
        createStore({"en"});
        // The second row spells the module in lower case and must still be listed for PassFrm; the
        // OtherFrm row must not.
        exec("insert into en (module, string_nm, text, origin, object_type) values "
             "('PassFrm', 'lbName_Caption', 'b', 'Имя', 'QLabel'), "
             "('passfrm', 'btOk_Caption', 'c', 'Да', 'QPushButton'), "
             "('PassFrm', 'lbCode_Caption', 'a', 'Код', 'QLabel'), "
             "('OtherFrm', 'lbX_Caption', 'x', 'Икс', 'QLabel')");
        // Number 0 and the system module are there to be left out: for Tavernalink only 1007 and
        // 1002 are expected.
        exec("insert into en (module, string_id, text, origin) values "
             "('Tavernalink', 1007, 'Quit?', 'Выйти?'), ('Tavernalink', 1002, 'version', 'версия'), "
             "('Tavernalink', 0, 'zero', 'ноль'), ('system', 3, 'Search', 'Поиск')");
        SetLocaleLanguage("en");
        OpenLocaleStore(false);
        // No stored module ends in _1, so the window's texts are found only if that suffix is
        // disregarded.
        owner.setObjectName("PassFrm_1");
    }
    QWidget owner;
};

TEST_F(LocaleEditor, ListsTheWindowsTextsAndTheApplicationsMessages)
{
    TLocaleEditFrm e(&owner, "Tavernalink");
    EXPECT_EQ(column(e.grResources, 1), QStringList({"b", "c", "a"}));
    // One entry per distinct object type: three rows, two of them QLabel, give 2.
    EXPECT_EQ(e.edObjTypes->count(), 2);
    EXPECT_EQ(column(e.grInterfaceMsg, 0), QStringList({"1007", "1002"}));

    e.edObjTypes->setCurrentIndex(e.edObjTypes->findText("QLabel"));
    e.fillResources();
    EXPECT_EQ(column(e.grResources, 1), QStringList({"b", "a"}));

    // Grid 0 holds the window texts, grid 1 the messages. The first press sorts ascending, the
    // second descending, and the QLabel filter stays on, so "c" remains absent.
    e.pressSort(0, "text");
    EXPECT_EQ(column(e.grResources, 1), QStringList({"a", "b"}));
    e.pressSort(0, "text");
    EXPECT_EQ(e.sortDirection(0), "desc");
    EXPECT_EQ(column(e.grResources, 1), QStringList({"b", "a"}));
    // Sorting by rowid reports no direction, so the "desc" of the previous sort must not carry
    // over.
    e.pressSort(0, "rowid");
    EXPECT_EQ(e.sortColumn(0), "rowid");
    EXPECT_EQ(e.sortDirection(0), "");
    e.pressSort(1, "origin");
    EXPECT_EQ(column(e.grInterfaceMsg, 2), QStringList({"Выйти?", "версия"})); // binary order: capitals first
    e.pressSort(1, "origin");
    EXPECT_EQ(column(e.grInterfaceMsg, 2), QStringList({"версия", "Выйти?"}));

    QWidget empty;
    empty.setObjectName("EmptyFrm");
    TLocaleEditFrm none(&empty, "Nothing");
    EXPECT_EQ(none.grResources->rowCount(), 0);
    EXPECT_EQ(none.grInterfaceMsg->rowCount(), 0);
    EXPECT_EQ(none.edObjTypes->count(), 0);
}

TEST_F(LocaleEditor, EnterSavesAndLeavingTheCellDropsTheText)
{
    TLocaleEditFrm e(&owner, "Tavernalink");
    // isVisible() is false for a child of a hidden window, so the dialog must be shown before the
    // editors are checked.
    e.show();
    QTableWidget *grid = e.grResources;
    grid->setCurrentCell(0, 1);
    ASSERT_TRUE(e.edit1->isVisible());
    // With everything selected, the typed keys replace the old "b" instead of adding to it.
    e.edit1->selectAll();
    QTest::keyClicks(e.edit1, "Name");
    QTest::keyClick(e.edit1, Qt::Key_Return);
    EXPECT_FALSE(e.edit1->isVisible());
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(exec("select text from en where string_nm='lbName_Caption'")[0][0].toString(), "Name");

    // Typed, then another cell chosen: nothing saved.
    grid->setCurrentCell(1, 1);
    e.edit1->setText("typed");
    grid->setCurrentCell(2, 0);
    EXPECT_FALSE(e.edit1->isVisible());
    EXPECT_EQ(exec("select text from en where string_nm='btOk_Caption'")[0][0].toString(), "c");

    // Escape drops; Down saves and moves on.
    grid->setCurrentCell(1, 1);
    e.edit1->setText("typed");
    QTest::keyClick(e.edit1, Qt::Key_Escape);
    EXPECT_EQ(exec("select text from en where string_nm='btOk_Caption'")[0][0].toString(), "c");
    grid->setCurrentCell(1, 1);
    e.edit1->setText("OK");
    // Row 1 is being edited, so Down must leave row 2 current.
    QTest::keyClick(e.edit1, Qt::Key_Down);
    EXPECT_EQ(exec("select text from en where string_nm='btOk_Caption'")[0][0].toString(), "OK");
    EXPECT_EQ(grid->currentRow(), 2);

    // The messages page saves by module and number.
    e.grInterfaceMsg->setCurrentCell(1, 1);
    // Rows come in insertion order, so row 1 is message 1002.
    e.edit2->setText("Version");
    QTest::keyClick(e.edit2, Qt::Key_Enter);
    EXPECT_EQ(exec("select text from en where module='Tavernalink' and string_id=1002")[0][0].toString(),
              "Version");
    EXPECT_EQ(exec("select text from en where module='system' and string_id=3")[0][0].toString(), "Search");
}

TEST_F(LocaleEditor, AMessageListedUnderTheModuleInOtherLetterCaseIsSaved)
{
    // The page lists the module's rows ignoring letter case; what it lists, it must also save.
    exec("update en set module = 'TAVERNALINK' where string_id = 1002");
    TLocaleEditFrm e(&owner, "Tavernalink");
    e.show();
    // indexOf gives -1 for an unlisted message; the assertion then ends the test before a row is
    // selected.
    const int row = column(e.grInterfaceMsg, 0).indexOf("1002");
    ASSERT_GE(row, 0);
    e.grInterfaceMsg->setCurrentCell(row, 1);
    e.edit2->setText("Version");
    QTest::keyClick(e.edit2, Qt::Key_Return);
    EXPECT_EQ(exec("select text from en where string_id = 1002")[0][0].toString(), "Version");
}

TEST_F(LocaleEditor, TheProgramsWindowsOpenItOnceRegistered)
{
    RegisterResourcesEditor();
    TeForm form;
    form.setObjectName("PassFrm");
    form.show();
    QString shownFor;
    // DoResourcesEdit blocks while the modal dialog is open, so the check is queued beforehand and
    // runs inside the dialog's own event loop; reject() lets the call return.
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TLocaleEditFrm *>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        shownFor = editor->OwnerForm()->objectName();
        editor->reject();
    });
    form.DoResourcesEdit();
    // The registration outlives this test's objects, so it is cleared here.
    SetResourcesEditor(nullptr);
    EXPECT_EQ(shownFor, "PassFrm");
}
