// The grid's tools over the demo assortment: the filter dialog with a condition applied, the formula
// and search frames with their caption tabs. With TL_SCREENSHOT_DIR set the pictures are saved there.
#include "tests/uikit/GridDemoSupport.h"

#include "core/UiServices.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eGrCalc.h"
#include "uikit/eGrFilter.h"
#include "uikit/eGrImport.h"
#include "uikit/eGrSearch.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

TEST(GridToolsScreenshot, FilterDialogAndFramesOverTheAssortment)
{
    // Locals are destroyed in reverse order: the window with its grid goes first, then the dataset
    // the grid reads, and the database last.
    TempDatabase t(TempDatabase::SchemaAndDemo);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TeFibDataSet ds;
    QMainWindow win;
    win.setObjectName("AssortmentForm");
    win.setWindowTitle(QString::fromUtf8("Ассортимент"));
    win.resize(720, 400);
    auto *grid = new TeDBGrid(&win);
    grid->setObjectName("Grid1");
    grid->iniFileName = "-";
    win.setCentralWidget(grid);
    SetupAssortmentGrid(grid, ds);
    ds.Open();
    grid->Loaded();
    win.show();
    QApplication::setActiveWindow(&win);
    grid->setFocus();
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    // The unfiltered row count is the yardstick for the filter: fewer rows after OK, the same
    // number again after Cancel.
    const int all = grid->DataSet()->rowCount();

    // The filter dialog: names holding "чай" (any letter case).
    TGrFilterFrm *dlg = nullptr;
    // The hook only shows the dialog and returns, so the key click below comes back with the
    // dialog still open and the test drives it through dlg.
    TGrFilterFrm::ExecHook = [&](TGrFilterFrm *f) {
        dlg = f;
        f->show();
    };
    QTest::keyClick(grid, Qt::Key_F8);
    // The hook is static and holds references to locals of this test. It is cleared before the
    // assertion, because a failing ASSERT returns at once and would leave it set for later tests.
    TGrFilterFrm::ExecHook = nullptr;
    ASSERT_TRUE(dlg);
    const int name = dlg->FindRow("NAME");
    ASSERT_GE(name, 0);
    dlg->SetCell(name, TGrFilterFrm::ClmOper, QString::fromUtf8("содержит"));
    dlg->SetCell(name, TGrFilterFrm::ClmValue, QString::fromUtf8("ЧАЙ"));
    dlg->SetUse(name, true);
    dlg->btOk->click();
    EXPECT_TRUE(grid->State & stIsFiltered);
    // The two bounds together rule out a condition that matches nothing and one that is ignored.
    EXPECT_GT(grid->DataSet()->rowCount(), 0);
    EXPECT_LT(grid->DataSet()->rowCount(), all);
    // Pending layout and paint events are delivered before the pictures are taken.
    QCoreApplication::processEvents();
    if (!out.isEmpty()) {
        dlg->grab().save(out + "/filter.png");
        win.grab().save(out + "/filtered.png");
    }
    // OK left the dialog open with the filter applied; this button brings all the rows back.
    dlg->btCancel->click();
    EXPECT_EQ(grid->DataSet()->rowCount(), all);
    dlg->close();

    // The formula frame below the titles, with its tab.
    grid->SetSelectedIndex(5);
    QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
    grid->GrCalcFrm()->edFormula->setEditText("ROUND(@PRICE*1.2, 2)");
    QCoreApplication::processEvents();
    // The label is found once by its object name, and the same pointer serves the search frame
    // below, which only changes its text.
    auto *tab = grid->findChild<QLabel *>("FrameTab");
    ASSERT_TRUE(tab && tab->isVisible());
    EXPECT_EQ(tab->text(), QString::fromUtf8("Расчет колонки"));
    if (!out.isEmpty())
        win.grab().save(out + "/formula.png");
    QTest::keyClick(grid->GrCalcFrm()->edFormula->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(tab->isVisible());

    // The search frame at the bottom.
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    grid->GrSearchFrm()->edText->setText(QString::fromUtf8("ко"));
    QTest::keyClick(grid->GrSearchFrm()->edText, Qt::Key_Return);
    // Two typed letters must move the current row to a name that starts with them, whatever their
    // case.
    EXPECT_TRUE(grid->DataSet()
                    ->fieldText(grid->CurrentRow(), 1)
                    .startsWith(QString::fromUtf8("Ко"), Qt::CaseInsensitive));
    EXPECT_EQ(tab->text(), QString::fromUtf8("Поиск"));
    QCoreApplication::processEvents();
    if (!out.isEmpty())
        win.grab().save(out + "/search.png");

    // The import dialog with a mapping in progress.
    TGrImportFrm *imp = nullptr;
    TGrImportFrm::ExecHook = [&](TGrImportFrm *f) {
        imp = f;
        f->show();
    };
    grid->LoadMaster();
    TGrImportFrm::ExecHook = nullptr;
    ASSERT_TRUE(imp);
    ASSERT_GE(imp->FindRow("NAME"), 0);
    imp->SetCell(imp->FindRow("NAME"), TGrImportFrm::ClmXls, "B");
    // NAME must be in the dialog's list, while PRICE is mapped only if it is found; a negative row
    // means it is not listed.
    if (const int price = imp->FindRow("PRICE"); price >= 0) {
        imp->SetCell(price, TGrImportFrm::ClmXls, "C");
        imp->SetCell(price, TGrImportFrm::ClmExpr, "");
    }
    QCoreApplication::processEvents();
    if (!out.isEmpty())
        imp->grab().save(out + "/grid-import.png");
    imp->close();
}
