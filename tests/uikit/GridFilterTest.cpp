// The grid's filter dialog: conditions, their application and fallback, the client-side condition and
// named filters, driven through the grid's F8 key.
#include "tests/uikit/GridTestSupport.h"

#include "core/DbError.h"
#include "core/IniFile.h"
#include "uikit/eGrFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Fixture for the filter dialog. build() fills the dataset, opens the grid and presses F8; the
// hook keeps the dialog that comes up in dlg, and the tests then work on its cells and buttons
// directly.
struct GridFilterTest : ::testing::Test, MemGridFixture {
    TGrFilterFrm *dlg = nullptr;
    // Call this first in a test, since dlg is null until it has run. It returns void because
    // ASSERT_TRUE may only be used in a void function.
    void build()
    {
        ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"},
                      {"NAME", TeFieldKind::Text, "T.NAME"},
                      {"PRICE", TeFieldKind::Float, "T.PRICE"},
                      {"CALC", TeFieldKind::Text, ""}, // a computed column: no table column behind it
                      {"NOTE", TeFieldKind::Text, "T.NOTE"}});
        const char *names[] = {"Tea", "Cabbage", "O'Brien", "Abc", "Cola"};
        // CALC follows the zero-based index, not the ID: i = 1 and 3 give "odd", so IDs 2 and 4
        // are "odd" and IDs 1, 3 and 5 are "even". The client-side test relies on this split.
        // Prices run from 10 to 50.
        for (int i = 0; i < 5; ++i)
            ds.addRow({i + 1, QString::fromUtf8(names[i]), (i + 1) * 10.0, i % 2 ? "odd" : "even", "n"});
        makeGrid();
        grid->AddColumn("ID");
        // The bar in this caption is expected as a space in the dialog's title column.
        grid->AddColumn("NAME", "Наиме|нование");
        grid->AddColumn("PRICE");
        grid->AddColumn("CALC");
        grid->AddColumn("NOTE")->Width = 0; // hidden
        open();
        window.show();
        grid->setFocus();
        // Set before F8 is pressed. The hook shows the dialog without waiting for it, so
        // keyClick() returns and the test can go on while the dialog stays open.
        TGrFilterFrm::ExecHook = [this](TGrFilterFrm *f) {
            dlg = f;
            f->show();
        };
        QTest::keyClick(grid, Qt::Key_F8);
        ASSERT_TRUE(dlg);
    }
    // The hooks are static and outlive the test object, while ExecHook holds this. Left set, it
    // would write dlg into a destroyed fixture when a later test opens the dialog.
    void TearDown() override
    {
        TGrFilterFrm::ExecHook = nullptr;
        TGrFilterFrm::ChooseHook = nullptr;
        TGrFilterFrm::InputHook = nullptr;
    }
    // Fills one row and ticks it. Other rows keep their ticks, so calls add up to a joined
    // condition; call clearUse() first where just one condition is wanted.
    void set(const QString &field, const QString &op, const QString &value, const QString &upper = QString())
    {
        const int r = dlg->FindRow(field);
        ASSERT_GE(r, 0);
        dlg->SetCell(r, TGrFilterFrm::ClmOper, op);
        dlg->SetCell(r, TGrFilterFrm::ClmValue, value);
        dlg->SetCell(r, TGrFilterFrm::ClmUpper, upper);
        dlg->SetUse(r, true);
    }
    void clearUse()
    {
        for (int r = 0; r < dlg->RowCount(); ++r)
            dlg->SetUse(r, false);
    }
    // Reads the rows the dataset shows at the moment, so a client-side filter shortens the list:
    // "2,4" instead of "1,2,3,4,5".
    std::string ids()
    {
        QStringList v;
        for (int r = 0; r < ds.rowCount(); ++r)
            v << ds.value(r, 0).toString();
        return v.join(',').toStdString();
    }
};
} // namespace

// Nothing is applied here: BuildWhere() is read straight after the rows are set. The typed text is
// expected in params, with just the :FLT_n names in the statement.
TEST_F(GridFilterTest, ConditionsAreBuiltWithBoundValues)
{
    build();
    ASSERT_EQ(dlg->RowCount(), 4); // the hidden column is not listed
    EXPECT_EQ(dlg->CellText(1, TGrFilterFrm::ClmTitle), QString::fromUtf8("Наиме нование"));
    EXPECT_EQ(dlg->CellText(1, TGrFilterFrm::ClmOper), "=");
    struct Case {
        const char *field, *op, *value, *upper;
        const char *where;
        // An invalid p1 marks a case with one bound value, and the check of the second parameter
        // is then skipped.
        QVariant p0, p1;
    };
    // Text is compared in upper case, so "ab" is bound as "%AB%", and "=" on a text field means a
    // prefix: "ca" becomes starting with "CA". Numbers are bound in the field's type, "2" as an
    // integer. Text that is no number stays text, and it is still bound, not written into the
    // statement.
    const Case cases[] = {
        {"NAME", "содержит", "ab", "", "upper(T.NAME) like :FLT_0", "%AB%", {}},
        {"NAME", "=", "ca", "", "upper(T.NAME) starting with :FLT_0", "CA", {}},
        {"ID", "=", "2", "", "T.ID = :FLT_0", qlonglong(2), {}},
        {"PRICE", "диапазон", "10", "30", "T.PRICE between :FLT_0 and :FLT_1", 10.0, 30.0},
        {"ID", ">=", "x'; drop table t", "", "T.ID >= :FLT_0", "x'; drop table t", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field + std::string(" ") + c.op);
        clearUse();
        set(c.field, QString::fromUtf8(c.op), c.value, c.upper);
        const auto b = dlg->BuildWhere();
        EXPECT_EQ(b.where, QString::fromUtf8(c.where));
        // Stops the test on an empty list before params[0] is read.
        ASSERT_GE(b.params.size(), 1u);
        EXPECT_EQ(b.params[0].second, c.p0);
        if (c.p1.isValid()) {
            EXPECT_EQ(b.params[1].second, c.p1);
        }
        // These fields all have a table column behind them, so nothing is left for the client-side
        // filter.
        EXPECT_TRUE(b.extFilter.isEmpty());
    }
    // The grid's own condition is kept: the added one is joined to it.
    grid->SavedFilter = "T.ID > 0";
    clearUse();
    set("ID", "<", "4");
    set("NAME", "=", "c");
    // Parameters are numbered over the ticked rows from the top: ID is FLT_0, NAME is FLT_1. The
    // leading " and (" lets the text follow SavedFilter directly; the cases above, run without a
    // SavedFilter, have no such joiner.
    EXPECT_EQ(dlg->BuildWhere().where, " and (T.ID < :FLT_0 and upper(T.NAME) starting with :FLT_1)");
    // A pick-list condition typed or loaded as text compares the text's place in the list.
    grid->SavedFilter.clear();
    TeColumn *name = grid->Column(1);
    name->EditAttr = EditAttr::PickList;
    name->PickList = {"Tea", "Cola"};
    clearUse();
    set("NAME", "=", "cola");
    // With the stored key gone, BuildWhere() has to find the value from the text. "cola" matches
    // "Cola" regardless of case, the second entry, and places count from one, hence "2".
    dlg->RowData(dlg->FindRow("NAME")).keyValue.clear();
    EXPECT_EQ(dlg->BuildWhere().params[0].second, "2");
    // NAME is still ticked; as a plain column again it is an ordinary condition beside the bad
    // operator.
    name->EditAttr = 0;
    // An operator not in the list goes into no statement.
    set("ID", "; delete", "1");
    EXPECT_THROW(dlg->BuildWhere(), EAppError);
}

TEST_F(GridFilterTest, ApplyingSetsTheConditionAndARefusedOneFallsBack)
{
    build();
    grid->SavedFilter = "T.ID > 0";
    set("NAME", QString::fromUtf8("содержит"), "ab");
    dlg->btOk->click();
    // The two spaces are right: one joins the parts, the other is the first character of
    // AddFilter.
    EXPECT_EQ(ds.mainWhere(), "T.ID > 0  and (upper(T.NAME) like :FLT_0)");
    EXPECT_EQ(grid->AddFilter, " and (upper(T.NAME) like :FLT_0)");
    EXPECT_TRUE(grid->State & stIsFiltered);
    EXPECT_TRUE(dlg->isVisible()); // the dialog stays open

    // The database refuses: the error is shown and the grid's own condition comes back.
    ds.failOpen = [](const QString &where) {
        // Refuses just the conditions that carry a filter parameter, so reopening with SavedFilter
        // alone succeeds and the dataset ends up active.
        if (where.contains("FLT_"))
            throw EFIBError(-104, 335544569, "Dynamic SQL Error");
    };
    dlg->btOk->click();
    EXPECT_FALSE(boxes.shown().empty());
    EXPECT_EQ(ds.mainWhere(), "T.ID > 0");
    // AddFilter and the state flag have to go together with the refused condition, or the grid
    // would claim a filter its rows do not have.
    EXPECT_TRUE(grid->AddFilter.isEmpty());
    EXPECT_FALSE(grid->State & stIsFiltered);
    EXPECT_TRUE(ds.isActive());

    // Cancel clears the added condition.
    ds.failOpen = nullptr;
    dlg->btOk->click();
    dlg->btCancel->click();
    EXPECT_EQ(ds.mainWhere(), "T.ID > 0");
    EXPECT_FALSE(grid->State & stIsFiltered);
}

// Opened again while the grid stays filtered, the dialog shows the filter in force; after "Отменить фильтр" it
// opens empty. Its column titles are shown whole.
TEST_F(GridFilterTest, ReopenedOnTheFilteredGridShowsItsFilter)
{
    build();
    for (int c = 0; c < 5; ++c) {
        const QString title = dlg->Grid1->horizontalHeaderItem(c)->text();
        EXPECT_GE(dlg->Grid1->columnWidth(c), dlg->Grid1->horizontalHeader()->fontMetrics().horizontalAdvance(title))
            << title.toStdString();
    }
    set("NAME", QString::fromUtf8("содержит"), "ab");
    dlg->btOk->click();
    dlg->close();
    // Closing clears the grid's pointer, so the next F8 makes a new dialog, and what it shows must
    // come from the grid and not from old cells.
    ASSERT_EQ(grid->FilterFrm, nullptr);
    EXPECT_TRUE(grid->State & stIsFiltered);
    // Cleared so that the ASSERT_TRUE after F8 proves the hook ran again.
    dlg = nullptr;
    QTest::keyClick(grid, Qt::Key_F8);
    ASSERT_TRUE(dlg);
    const int r = dlg->FindRow("NAME");
    EXPECT_TRUE(dlg->Use(r));
    EXPECT_EQ(dlg->CellText(r, TGrFilterFrm::ClmOper), QString::fromUtf8("содержит"));
    EXPECT_EQ(dlg->CellText(r, TGrFilterFrm::ClmValue), "ab");
    dlg->btCancel->click();
    dlg->close();
    dlg = nullptr;
    QTest::keyClick(grid, Qt::Key_F8);
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(dlg->Use(dlg->FindRow("NAME")));
    EXPECT_TRUE(dlg->CellText(dlg->FindRow("NAME"), TGrFilterFrm::ClmValue).isEmpty());
}

// CALC has an empty table column, so its condition cannot go to the database. It goes to
// extFilter, which works on the rows already fetched.
TEST_F(GridFilterTest, ClientSideConditionEndsWithTheDialog)
{
    build();
    set("CALC", "=", "odd");
    set("NAME", "=", "O'Brien"); // a table condition beside it; the quote is data
    const auto b = dlg->BuildWhere();
    // Only the CALC part is here; NAME belongs to the where text. Values are written in as quoted,
    // upper-cased literals, not bound.
    EXPECT_EQ(b.extFilter, "(UPPER(@CALC) = 'ODD')");
    clearUse();
    set("CALC", "=", "odd");
    dlg->btOk->click();
    EXPECT_EQ(ids(), "2,4");
    EXPECT_TRUE(grid->AddFilter.isEmpty());
    clearUse();
    set("CALC", QString::fromUtf8("содержит"), "E'N");
    // A quote inside the literal is doubled, so E'N becomes '%E''N%' and does not end the string
    // early.
    EXPECT_EQ(dlg->BuildWhere().extFilter, "(LIKE(UPPER(@CALC), '%E''N%'))");
    set("CALC", QString::fromUtf8("содержит"), "VE");
    dlg->btOk->click();
    EXPECT_EQ(ids(), "1,3,5");
    dlg->close();
    EXPECT_EQ(grid->FilterFrm, nullptr);
    // All five rows are back: unlike a table condition, which stays in force after the dialog
    // closes, this one ends with it.
    EXPECT_EQ(ds.rowCount(), 5);
}

TEST_F(GridFilterTest, NamedFiltersSaveEscapedAndLoadIntoAChangedGrid)
{
    build();
    set("NAME", QString::fromUtf8("содержит"), "a#b;c\\d");
    set("ID", QString::fromUtf8("диапазон"), "1", "3");
    // The hook returns a place counted from one, so the list's size picks its last entry.
    TGrFilterFrm::ChooseHook = [](const QStringList &l) { return int(l.size()); }; // "Новый"
    TGrFilterFrm::InputHook = [](QString &n) {
        n = QString::fromUtf8("Мой");
        return true;
    };
    dlg->btSave->click();
    // Opened after btSave has written the file, so the save() further down keeps this filter
    // beside "old".
    TIniFile ini(grid->iniFileName);
    const QString stored = ini.readString("Grid1_1_Filters", QString::fromUtf8("Мой"), QString());
    // A row is five fields parted by # and ended by a semicolon: field, operator, value, upper
    // bound, tick. A backslash goes before #, semicolon and backslash inside a value. Rows follow
    // the dialog's order, so ID comes first though NAME was set first.
    EXPECT_TRUE(stored.startsWith(QString::fromUtf8("ID#диапазон#1#3#1;NAME#содержит#a\\#b\\;c\\\\d##1;")));
    EXPECT_EQ(dlg->filters.saveChoices.last(), QString::fromUtf8("Новый"));
    dlg->close();

    // An old-format filter: a group of four fields is skipped, the hidden column gets a row, a field
    // the grid no longer has is left out.
    ini.writeString("Grid1_1_Filters", "old",
                    QString::fromUtf8("PRICE#>#5#;NOTE#=#n##1;GONE#=#x##1;ID#<#9##0;"));
    ASSERT_TRUE(ini.save());
    TGrFilterFrm::ChooseHook = [](const QStringList &l) { return int(l.indexOf("old") + 1); };
    QTest::keyClick(grid, Qt::Key_F8);
    ASSERT_EQ(dlg->filters.names, QStringList({QString::fromUtf8("Мой"), "old"}));
    dlg->btLoad->click();
    EXPECT_EQ(dlg->RowCount(), 5);
    const int note = dlg->FindRow("NOTE");
    EXPECT_EQ(note, 4);
    EXPECT_TRUE(dlg->Use(note));
    // "PRICE#>#5#" splits into four fields, the last one empty, so the group is passed over and
    // PRICE stays unticked.
    EXPECT_FALSE(dlg->Use(dlg->FindRow("PRICE")));
    // The group's last field is 0: the value is loaded although the row is not ticked.
    EXPECT_EQ(dlg->CellText(dlg->FindRow("ID"), TGrFilterFrm::ClmValue), "9");

    // Place 1 is the filter saved first; its escaped characters must come back as they were typed.
    TGrFilterFrm::ChooseHook = [](const QStringList &) { return 1; };
    dlg->btLoad->click();
    const int name = dlg->FindRow("NAME");
    EXPECT_EQ(dlg->CellText(name, TGrFilterFrm::ClmValue), "a#b;c\\d");
    EXPECT_EQ(dlg->CellText(dlg->FindRow("ID"), TGrFilterFrm::ClmUpper), "3");

    // No names: the list is empty.
    grid->iniFileName = dir.filePath("none.ini");
    dlg->close();
    QTest::keyClick(grid, Qt::Key_F8);
    dlg->btLoad->click();
    EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Список фильтров пуст."));
}

TEST_F(GridFilterTest, OperatorAndValueEditorsOverTheTable)
{
    build();
    // Qt gives keyboard focus only to widgets of the active window, and the editors below need it.
    QApplication::setActiveWindow(dlg);
    const int name = dlg->FindRow("NAME");
    dlg->Grid1->setCurrentCell(name, TGrFilterFrm::ClmOper);
    ASSERT_TRUE(dlg->cbOpt->isVisible());
    dlg->cbOpt->setCurrentIndex(5);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it itself.
    emit dlg->cbOpt->activated(5);
    EXPECT_EQ(dlg->CellText(name, TGrFilterFrm::ClmOper), QString::fromUtf8("содержит"));
    // Picking an operator ticks the row without a separate click.
    EXPECT_TRUE(dlg->Use(name));
    dlg->Grid1->setCurrentCell(name, TGrFilterFrm::ClmValue);
    ASSERT_TRUE(dlg->edit1->isVisible());
    dlg->edit1->setText("ola");
    // Return moves the text into the cell and hides the editor, so OK finds the value there.
    QTest::keyClick(dlg->edit1, Qt::Key_Return);
    EXPECT_EQ(dlg->CellText(name, TGrFilterFrm::ClmValue), "ola");
    EXPECT_FALSE(dlg->edit1->isVisible());
    dlg->btOk->click();
    EXPECT_EQ(ds.mainWhere(), "upper(T.NAME) like :FLT_0");
}
