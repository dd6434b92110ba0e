/*
 * Runs the grid's printing from the F9 key down to the texts on the prepared pages. Template files
 * in the current folder link the parts: F9 acts on how many it finds, the print master writes,
 * renames and deletes them, and a report loads one and fills it from the grid's dataset. A
 * template names that dataset, so the dataset's object name must be set before anything prints.
 * Results are checked by collecting the page texts and by looking at which files exist.
 */
#include "tests/uikit/GridTestSupport.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/ReportPreview.h"
#include "uikit/eGrPrintMaster.h"
#include "uikit/frxReportList.h"

#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// The grid's templates lie in the working folder: each test works in a folder of its own.
struct GridPrint : ::testing::Test, MemGridFixture {
    // Taken at construction, before SetUp() changes the folder. TearDown() goes back there before
    // the temporary folder is destroyed with the fixture, so the process does not stand in a
    // removed folder.
    QString oldDir = QDir::currentPath();
    void SetUp() override
    {
        QDir::setCurrent(dir.path());
        standardRows(6);
        makeGrid();
        grid->AddColumn("ID", "Код", 40);
        grid->AddColumn("NAME", "Наименование", 160);
        grid->AddColumn("PRICE", "Цена", 80);
        TeColumn *flag = grid->AddColumn("FLAG", "Признак", 80);
        flag->EditAttr = EditAttr::PickList;
        // FLAG holds 1 or 0 and list places count from one: 1 prints as "Да", while 0 has no entry
        // and prints as 0.
        flag->PickList = QStringList{"Да", "Нет"};
        open();
        ShowAndWait(&window);
        grid->setFocus();
    }
    void TearDown() override { QDir::setCurrent(oldDir); }
    // Replaces the file's content. The file is closed when f goes out of scope, so the text is on
    // disk before the next key press looks for it.
    static void write(const QString &file, const QString &text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // The dataset is called frxTestDs here, "frx" before the object name "TestDs". The second text
    // is empty and has only tag 4: FLAG is the fourth column, and the grid supplies its text while
    // printing.
    static QString rowsTemplate()
    {
        return "<report name=\"t\"><page paper=\"A4\"><masterData dataset=\"frxTestDs\" height=\"5\">"
               "<text x=\"0\" y=\"0\" w=\"50\" h=\"5\">[frxTestDs.\"NAME\"]</text>"
               "<text x=\"50\" y=\"0\" w=\"20\" h=\"5\" tag=\"4\"></text>"
               "</masterData></page></report>";
    }
    std::vector<QString> previewTexts(TfrxReport *rep)
    {
        std::vector<QString> out;
        for (const auto &page : rep->PreparedPages().pages)
            for (const auto &o : page.objects)
                out.push_back(o.text);
        return out;
    }
};

TEST_F(GridPrint, F9WithNoneOneAndTwoTemplates)
{
    ds.setObjectName("TestDs");
    // none: the print master opens
    bool masterShown = false;
    // Must be set up before F9, because the key press does not return while the modal window is
    // open. Closing the window from the callback lets the test go on.
    WhenModal([&](QWidget *w) {
        masterShown = qobject_cast<TeGrPrinterFrm *>(w) != nullptr;
        w->close();
    });
    QTest::keyClick(grid, Qt::Key_F9);
    EXPECT_TRUE(masterShown);
    EXPECT_EQ(grid->GrPrinter(), nullptr);

    // one (the unnamed template, found through its fallback name): it runs at once, pick-list texts print
    write("Grid11.frf", rowsTemplate());
    QTest::keyClick(grid, Qt::Key_F9);
    ASSERT_EQ(grid->ReportList()->Count(), 1);
    TfrxReport *rep = grid->ReportList()->GetReport(0);
    ASSERT_TRUE(rep->Preview());
    const auto texts = previewTexts(rep);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Row 1"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Да"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "0"), texts.end()); // outside the list: as it stands
    rep->ClosePreview();
    // The report is released through the event loop, not inside ClosePreview(). Up to 50 rounds
    // are allowed, and the loop ends as soon as the list is empty.
    for (int i = 0; i < 50 && grid->ReportList()->Count(); ++i)
        QApplication::processEvents();
    EXPECT_EQ(grid->ReportList()->Count(), 0); // a closed preview releases its report

    // two: the menu is offered
    write("Grid11(Продажи).frf", rowsTemplate());
    QStringList offered;
    TeDBGrid::PopupExecHook = [&](QMenu *m, const QPoint &) {
        for (QAction *a : m->actions())
            offered << a->text();
    };
    QTest::keyClick(grid, Qt::Key_F9);
    // The hook refers to the local offered list, so it is removed right after use. It chose no
    // item, which is why no report is running below.
    TeDBGrid::PopupExecHook = nullptr;
    EXPECT_EQ(offered.size(), 2);
    EXPECT_TRUE(offered.contains("Продажи"));
    EXPECT_EQ(grid->ReportList()->Count(), 0);

    // a template that cannot be read is released at once
    write("Grid11(Сломан).frf", "<report><page>");
    // The menu is built anew to take in the file just written; then only the broken template is
    // started.
    grid->BuildReportsMenu();
    for (QAction *a : grid->ReportsMenu()->actions())
        if (a->text() == "Сломан")
            grid->ReportItemClick(a);
    EXPECT_EQ(grid->ReportList()->Count(), 0);
    EXPECT_FALSE(boxes.shown().empty());
}

TEST_F(GridPrint, PrintMasterBuildsRenamesAndDeletes)
{
    ds.setObjectName("TestDs");
    EXPECT_EQ(GridTemplateFile(grid, "Sales"), "Grid11(Sales).frf");
    // A master of the test's own, not opened through F9, so no modal loop runs and its click
    // handlers can be called directly.
    TeGrPrinterFrm master(grid);
    master.Init(grid);
    ASSERT_EQ(master.grid1->rowCount(), 4);
    // Three entries are there beforehand, so the new template is the fourth and gets the 4 in
    // "Безымянный4".
    master.rpList->addItem("a");
    master.rpList->addItem("b");
    master.rpList->addItem("c");
    master.btNewClick();
    // toggling with the first row ticked unticks every row
    master.setPrinted(0, true);
    master.plPrintClick();
    EXPECT_EQ(master.grid1->item(0, 1)->checkState(), Qt::Unchecked);
    // The second toggle ticks every row again, so the template built below has all the columns.
    master.plPrintClick();
    // Row 2 is PRICE. Six rows of i * 1.5 add up to 1.5 * 21 = 31.5, printed as "31,50".
    master.setOption(2, TeGrPrinterFrm::optSum);
    master.btReadyClick();
    ASSERT_EQ(master.rpList->count(), 4);
    EXPECT_EQ(master.rpList->currentItem()->text(), "Безымянный4");
    ASSERT_TRUE(QFile::exists("Grid11(Безымянный4).frf"));

    // the built template runs: rows, pick-list texts, the sum of prices and the row count
    TfrxReport rep;
    rep.AddDataSet(grid->ReportDataSet());
    // This report is not started by the grid, so the dataset and the handler that puts in
    // pick-list texts are connected by hand, before the report is prepared.
    rep.OnBeforePrint = [&](const ReportObject &o, PreparedObject &p) { grid->BeforePrint(o, p); };
    ASSERT_TRUE(rep.LoadFromFile("Grid11(Безымянный4).frf")) << rep.lastError().toStdString();
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    const auto texts = previewTexts(&rep);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Row 6"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "0"), texts.end()); // outside the list: as it stands
    EXPECT_NE(std::find(texts.begin(), texts.end(), "31,50"), texts.end()) << "sum of 1.5 .. 9";
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Строк 6"), texts.end());

    // rename keeps the file in the working folder; delete removes it
    EXPECT_FALSE(master.RenameSelected("../x"));
    EXPECT_FALSE(master.RenameSelected("a/b"));
    EXPECT_FALSE(master.RenameSelected(""));
    EXPECT_TRUE(master.RenameSelected("Цены"));
    EXPECT_TRUE(QFile::exists("Grid11(Цены).frf"));
    EXPECT_FALSE(QFile::exists("Grid11(Безымянный4).frf"));
    // Deleting asks first, so the answer has to be ready before the click.
    boxes.answer(QMessageBox::Yes);
    master.btDelClick();
    EXPECT_FALSE(QFile::exists("Grid11(Цены).frf"));
    EXPECT_EQ(master.rpList->count(), 3);

    // a preview shows the template
    master.btReadyClick();
    master.btPreviewClick();
    ASSERT_EQ(grid->ReportList()->Count(), 1);
    TfrxReport *shown = grid->ReportList()->GetReport(0);
    ASSERT_TRUE(shown->Preview());
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    // The picture is taken only when a folder is given; the checks do not depend on it.
    if (!shots.isEmpty()) {
        shown->Preview()->resize(900, 600);
        shown->Preview()->grab().save(QDir(shots).filePath("grid-print-master-preview.png"));
    }
    shown->ClosePreview();
}

} // namespace
