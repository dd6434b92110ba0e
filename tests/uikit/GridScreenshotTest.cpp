// Renders a grid window to a PNG when TL_SCREENSHOT_DIR is set (for looking at it); otherwise only
// checks that a grid on a window paints its rows.
#include "GridTestSupport.h"

#include "TempDatabase.h"
#include "eFibQuery.h"

#include <QMainWindow>
#include <gtest/gtest.h>

TEST(GridScreenshot, GoodsWindow)
{
    TempDatabase t;
    t.exec(QString::fromUtf8(R"(
CREATE TABLE T_GOODS (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(10), NAME VARCHAR(60), GRP VARCHAR(30),
  PRICE NUMERIC(12,2), UNIT_ID INTEGER, ACTIVE SMALLINT, KIND INTEGER, COLOR INTEGER);
)"));
    const char *names[] = {"Эспрессо", "Капучино", "Американо", "Латте", "Раф ванильный", "Чай чёрный",
                           "Чай зелёный", "Круассан", "Чизкейк", "Морс клюквенный", "Лимонад", "Сэндвич с курицей"};
    for (int i = 0; i < 40; ++i)
        t.exec(QString("INSERT INTO T_GOODS VALUES (%1, '%2', '%3', '%4', %5, %6, %7, %8, %9);\n")
                   .arg(i + 1)
                   .arg(1000 + i)
                   .arg(QString::fromUtf8(names[i % 12]) + (i >= 12 ? QString(" %1").arg(i / 12 + 1) : QString()))
                   .arg(i % 3 ? QString::fromUtf8("Напитки") : QString::fromUtf8("Кухня"))
                   .arg(90 + i * 17.5)
                   .arg(i % 3 + 1)
                   .arg(i % 4 ? 1 : 0)
                   .arg(i % 5)
                   .arg(i % 7 ? -1 : 0x80C0FF));
    TeFibDataSet ds;
    ds.setSelectSQL("select ID, CODE, NAME, GRP, PRICE, UNIT_ID, ACTIVE, KIND, COLOR from T_GOODS order by NAME");
    QMainWindow win;
    win.setObjectName("GoodsForm");
    win.setWindowTitle(QString::fromUtf8("Ассортимент"));
    win.resize(900, 560);
    auto *grid = new TeDBGrid(&win);
    grid->setObjectName("Grid1");
    grid->iniFileName = "-";
    win.setCentralWidget(grid);
    grid->AddColumn("CODE", QString::fromUtf8("Код"), 60)->Alignment = Qt::AlignRight;
    grid->AddColumn("NAME", QString::fromUtf8("Наименование"), 220);
    grid->AddColumn("GRP", QString::fromUtf8("Группа"), 110);
    TeColumn *price = grid->AddColumn("PRICE", QString::fromUtf8("Цена,|руб."), 80);
    price->Alignment = Qt::AlignRight;
    TeColumn *unit = grid->AddColumn("UNIT_ID", QString::fromUtf8("Ед.|изм."), 60);
    unit->EditAttr = EditAttr::PickList;
    unit->PickList = {QString::fromUtf8("шт"), QString::fromUtf8("порц"), QString::fromUtf8("л")};
    TeColumn *active = grid->AddColumn("ACTIVE", QString::fromUtf8("В меню"), 60);
    active->EditAttr = EditAttr::CheckBox;
    TeColumn *kind = grid->AddColumn("KIND", QString::fromUtf8("Признаки"), 130);
    kind->EditAttr = EditAttr::FlagSet;
    kind->PickList = {QString::fromUtf8("весовой"), QString::fromUtf8("акция"), QString::fromUtf8("кухня")};
    TeColumn *color = grid->AddColumn("COLOR", QString::fromUtf8("Цвет"), 50);
    color->EditAttr = EditAttr::Colour;
    grid->FixClmCount = 3; // indicator, code and name stay in place
    grid->SetDataSet(&ds);
    ds.Open();
    grid->Loaded();
    grid->FieldProps("PRICE").DisplayFormat = "0.00";
    grid->SortGrid(1, 0);
    win.show();
    ds.setCurrentRow(4);
    grid->SetSelectedIndex(4);
    grid->MarkRec(false);
    ds.setCurrentRow(7);
    grid->MarkRec(false);
    ds.setCurrentRow(2);
    grid->setFocus();
    if (qEnvironmentVariableIsSet("TL_SCREENSHOT_FROZEN")) {
        grid->SetFixedCols(grid->FixClmCount);
        grid->SetSelectedIndex(7);
    }
    QCoreApplication::processEvents();
    const QImage img = win.grab().toImage();
    EXPECT_FALSE(img.isNull());
    EXPECT_GT(grid->TextReads, 0);
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!out.isEmpty())
        img.save(out + "/grid.png");
}
