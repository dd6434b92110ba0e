// Painting of the data grid: cells are rendered off-screen and their pixels checked. With
// TL_SCREENSHOT_DIR set the grids are also saved there (grid-draw.png and others).
#include "tests/uikit/GridTestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace
{
struct GridDrawTest : ::testing::Test, MemGridFixture {
    QImage render(const QString &name = "grid-draw")
    {
        window.show();
        QCoreApplication::processEvents();
        const QImage img = grid->grab().toImage();
        const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
        if (!out.isEmpty())
            img.save(out + "/" + name + ".png");
        return img;
    }
    // A point of a data cell, in grid coordinates, clear of its text: near the right edge.
    QPoint cellPoint(int row, int col) const
    {
        const QRect r = grid->visualRect(grid->GridModel()->index(row, col));
        return grid->viewport()->mapTo(grid, QPoint(r.right() - 3, r.center().y()));
    }
};
} // namespace

TEST_F(GridDrawTest, CellColoursMarksCheckBoxesAndNulls)
{
    ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"},
                  {"NAME", TeFieldKind::Text, "T.NAME"},
                  {"PRICE", TeFieldKind::Float, "T.PRICE"},
                  {"FLAG", TeFieldKind::Integer, "T.FLAG"},
                  {"CLR", TeFieldKind::Text, "T.CLR"},
                  {"DT", TeFieldKind::DateTime, "T.DT"}});
    ds.addRow({1, "Суп", 12.5, 1, "255", QDateTime(QDate(2026, 3, 4), QTime(9, 7))});
    ds.addRow({2, QVariant(), QVariant(), QVariant(), "-1", QVariant()});
    ds.addRow({3, "Чай", 0.0, 0, QVariant(), QDateTime(QDate(2026, 3, 5), QTime(23, 59))});
    ds.addRow({4, "Кофе", 1234.5, 1, "65280", QDateTime(QDate(2026, 3, 6), QTime(0, 0))});
    makeGrid();
    grid->AddColumn("ID", "Код");
    grid->AddColumn("NAME", "Наиме-|нование");
    grid->AddColumn("PRICE", "Цена");
    TeColumn *flag = grid->AddColumn("FLAG", "Флаг");
    flag->EditAttr = EditAttr::CheckBox;
    TeColumn *clr = grid->AddColumn("CLR", "Цвет");
    clr->EditAttr = EditAttr::Colour;
    TeColumn *dt = grid->AddColumn("DT", "Дата");
    dt->EditAttr = EditAttr::WithTime;
    grid->FieldProps("PRICE").DisplayFormat = "#,##0.00";
    grid->FixClmCount = 2;
    open();
    grid->Filtered = true;
    grid->SortGrid(1, 0);
    ds.setCurrentRow(3);
    grid->MarkRec(false);
    ds.setCurrentRow(0);

    // Texts of NULL values are empty in every kind of column but the colour one.
    for (int c = 1; c < 6; ++c) {
        if (c != 4) {
            EXPECT_EQ(grid->GetText(grid->Column(c), 0), "") << c;
        }
    }

    const QImage img = render();
    ASSERT_FALSE(img.isNull());
    // Sorted by name, the NULL name first. The current row is grey, a marked row takes the mark
    // colours, the others the column colour.
    EXPECT_EQ(QColor(img.pixel(cellPoint(0, 2))), QColor(0xDA, 0xDA, 0xDA));
    EXPECT_EQ(QColor(img.pixel(cellPoint(3, 1))), QColor(0x00, 0x80, 0x80));
    EXPECT_EQ(QColor(img.pixel(cellPoint(1, 1))), QColor(Qt::white));
    // A colour cell is filled with its colour (a Windows colour number: red in the low byte).
    EXPECT_EQ(QColor(img.pixel(cellPoint(2, 4))), QColor(255, 0, 0));
    EXPECT_EQ(QColor(img.pixel(cellPoint(1, 4))), QColor(0, 255, 0));
    EXPECT_EQ(QColor(img.pixel(cellPoint(0, 4))), QColor(0xDA, 0xDA, 0xDA)); // "-" as text
    // The top-left corner carries the filter mark "F": some dark pixels on the fixed colour.
    auto *corner = grid->findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(corner);
    ASSERT_TRUE(corner->isVisible());
    int dark = 0;
    const QRect cr = corner->geometry();
    for (int y = cr.top(); y <= cr.bottom(); ++y)
        for (int x = cr.left(); x <= cr.right(); ++x)
            dark += qGray(img.pixel(x, y)) < 100;
    EXPECT_GT(dark, 3) << cr.x() << "," << cr.y() << " " << cr.width() << "x" << cr.height();
}

TEST_F(GridDrawTest, FloatDisplayFormats)
{
    const FormatSettings saved = ProgramFormatSettings();
    FormatSettings fs = saved;
    fs.decimalSeparator = ',';
    fs.thousandSeparator = ' ';
    SetProgramFormatSettings(fs);
    ds.setFields({{"V", TeFieldKind::Float, ""}});
    for (double v : {1234.5, 2.0, 0.5, -0.001, 0.0, -1234567.125})
        ds.addRow({v});
    makeGrid();
    TeColumn *c = grid->AddColumn("V");
    open();
    const struct {
        QString format;
        QStringList texts;
    } cases[] = {
        {"0.00", {"1234,50", "2,00", "0,50", "0,00", "0,00", "-1234567,13"}},
        {"#,##0.00", {"1 234,50", "2,00", "0,50", "0,00", "0,00", "-1 234 567,13"}},
        {"0.##", {"1234,5", "2", "0,5", "0", "0", "-1234567,13"}},
        {"#.##", {"1234,5", "2", ",5", "", "", "-1234567,13"}},
        {"#,##0", {"1 235", "2", "1", "0", "0", "-1 234 567"}},
        {"0.0#", {"1234,5", "2,0", "0,5", "0,0", "0,0", "-1234567,13"}},
    };
    for (const auto &k : cases) {
        grid->FieldProps("V").DisplayFormat = k.format;
        for (int r = 0; r < int(k.texts.size()); ++r)
            EXPECT_EQ(grid->GetText(c, r), k.texts[r]) << k.format.toStdString() << " row " << r;
    }
    SetProgramFormatSettings(saved);
}

TEST_F(GridDrawTest, FrozenColumnStaysAtTheLeftWhenScrolled)
{
    standardRows();
    makeGrid();
    grid->resize(260, 200);
    TeColumn *id = grid->AddColumn("ID", "Код|ключ");
    for (const char *f : {"NAME", "PRICE", "FLAG", "DT", "NAME", "PRICE"})
        grid->AddColumn(f, f)->Width = 90;
    grid->FixClmCount = 2;
    open();
    id->Color = QColor(255, 255, 0);
    grid->SortGrid(0, 0);
    grid->SortGrid(0, 0);
    ds.setCurrentRow(2);
    grid->SetSelectedIndex(5);
    grid->SetFixedCols(grid->FixClmCount); // as a move of the current cell past the key does
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    const QImage img = render("grid-frozen");
    // The key column still shows at the left edge, right of the indicator, in its own colour.
    const int x = grid->verticalHeader()->width() + grid->frameWidth() + 5;
    const int y = cellPoint(0, 5).y();
    EXPECT_EQ(QColor(img.pixel(x, y)), QColor(255, 255, 0));
}

TEST_F(GridDrawTest, EmptyClosedAndInsertingDataSetsPaint)
{
    standardRows(0);
    makeGrid();
    TeColumn *flag = grid->AddColumn("FLAG", "Флаг");
    flag->EditAttr = EditAttr::CheckBox;
    TeColumn *pick = grid->AddColumn("ID", "Выбор");
    pick->EditAttr = EditAttr::PickList;
    pick->PickList = {"A", "B"};
    grid->AddColumn("PRICE", "Цена");
    open();
    EXPECT_FALSE(render().isNull()); // no rows
    ds.insert();                     // a new row of NULLs, marked by the insert glyph
    EXPECT_EQ(grid->GetText(pick, 0), "");
    EXPECT_EQ(grid->GetText(grid->Column(2), 0), "");
    EXPECT_FALSE(render("grid-insert").isNull());
    ds.cancel();
    ds.close();
    EXPECT_FALSE(render().isNull());
}

TEST_F(GridDrawTest, SortMarksOnlyOnTitlesWiderThan25)
{
    standardRows();
    makeGrid();
    grid->AddColumn("NAME", "Наименование товара длинное")->Width = 90;
    grid->AddColumn("PRICE", " ")->Width = 25;
    grid->AddColumn("ID", " ")->Width = 26;
    open();
    grid->SortGrid(0, 0);
    grid->SortGrid(1, 1); // added to the sort columns
    grid->SortGrid(2, 1);
    const QImage img = render("grid-sort");
    QHeaderView *h = grid->horizontalHeader();
    // Dark pixels in the mark's box (9 x 6 at 25 pixels left of the right edge, 1 below the top).
    auto darkInMark = [&](int col, int below = 128) {
        const int right = h->pos().x() + h->sectionViewportPosition(col) + h->sectionSize(col) - 1;
        const int top = h->pos().y();
        int dark = 0;
        for (int y = top + 1; y < top + 8; ++y)
            for (int x = right - 25; x < right - 15; ++x)
                dark += qGray(img.pixel(x, y)) < below;
        return dark;
    };
    EXPECT_GT(darkInMark(0), 5);
    EXPECT_EQ(darkInMark(0, 40), 0); // the mark is grey; the black caption is cleared under it
    EXPECT_EQ(darkInMark(1), 0);
    EXPECT_GT(darkInMark(2), 5);
}

TEST_F(GridDrawTest, TextsOfAGridWithoutDataSet)
{
    makeGrid();
    TeColumn *lookup = grid->AddColumn("NAME", "Имя");
    lookup->EditAttr = EditAttr::Lookup;
    lookup->SourceField = "ID";
    TeColumn *pick = grid->AddColumn("ID", "Выбор");
    pick->EditAttr = EditAttr::PickList;
    pick->PickList = {"A"};
    EXPECT_EQ(grid->GetText(lookup, 0), "");
    EXPECT_EQ(lookup->RefDescr.KeyValue, "0");
    EXPECT_EQ(grid->GetText(pick, 0), "");
    EXPECT_FALSE(render().isNull());
}
