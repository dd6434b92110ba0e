// The demo venue's assortment in a grid window. With TL_SCREENSHOT_DIR set the window is saved
// there as grid.png (run under xvfb-run with QT_QPA_PLATFORM=xcb to see it as on a screen).
#include "tests/uikit/GridDemoSupport.h"

#include "tests/support/TempDatabase.h"

#include <QMainWindow>
#include <gtest/gtest.h>

TEST(GridScreenshot, DemoAssortmentWindow)
{
    TempDatabase t(TempDatabase::SchemaAndDemo);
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
    grid->SortGrid(1, 0); // already by name: now descending, as a click on the title does
    grid->SortGrid(1, 0);
    ds.setCurrentRow(3);
    grid->MarkRec(false);
    ds.setCurrentRow(5);
    grid->MarkRec(false);
    ds.setCurrentRow(1);
    grid->SetSelectedIndex(1);
    grid->setFocus();
    QCoreApplication::processEvents();
    const QImage img = win.grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(grid->GridModel()->rowCount(), 15);
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        img.save(out + "/grid.png");
        TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
            card->show();
            QCoreApplication::processEvents();
            card->grab().save(out + "/card.png");
            card->ClickCancel();
        };
        grid->BegEdit(emEditAll);
        TeDBGrid::CardExecHook = nullptr;
    }
}
