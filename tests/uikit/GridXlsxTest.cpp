// The grid's plain spreadsheet export, read back by an independent reader (openpyxl).
#include "tests/uikit/GridTestSupport.h"

#include "uikit/eXlsWriter.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// What openpyxl reads: per cell "ref|type|value|bold", the title fill and the column widths.
QString readBack(const QString &file)
{
    const char *script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(ws.title)
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            print("%s|%s|%s|%s" % (c.coordinate, type(c.value).__name__, c.value, c.font.b))
print("fill|" + str(ws["A1"].fill.fgColor.rgb))
print("width|%.1f|%.1f" % (ws.column_dimensions["A"].width, ws.column_dimensions["B"].width))
)";
    QProcess p;
    // The reader comes from the Debian package, so the system interpreter runs it.
    p.start("/usr/bin/python3", {"-c", QString::fromUtf8(script), file});
    if (!p.waitForFinished(30000))
        return "timeout";
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}
} // namespace

TEST(GridXlsx, PlainExportHasTitlesWidthsAndNumbers)
{
    MemGridFixture fx;
    fx.ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"},
                     {"NAME", TeFieldKind::Text, "T.NAME"},
                     {"PRICE", TeFieldKind::Float, "T.PRICE"},
                     {"KIND", TeFieldKind::Integer, "T.KIND"},
                     {"HIDDEN", TeFieldKind::Text, "T.HIDDEN"}});
    fx.ds.addRow({1, "=1+2", 12.5, 2, "h"});
    fx.ds.addRow({2, QString::fromUtf8("Стол #5"), QVariant(), 1, "h"});
    fx.makeGrid();
    fx.grid->AddColumn("ID", QString::fromUtf8("Код"), 40);
    fx.grid->AddColumn("NAME", QString::fromUtf8("Наиме|нование"), 150);
    fx.grid->AddColumn("PRICE", QString::fromUtf8("Цена"), 70);
    TeColumn *kind = fx.grid->AddColumn("KIND", QString::fromUtf8("Вид"), 60);
    kind->EditAttr = EditAttr::PickList;
    kind->PickList = {"Hot", "Cold"};
    fx.grid->AddColumn("HIDDEN", "H", 20); // 24 pixels or narrower: not exported
    fx.open();
    QString written;
    TeDBGrid::SaveDialogHook = [&](TeGridSaveDialog *d) {
        d->selectFile(fx.dir.filePath("out.XLS"));
        return true;
    };
    TeDBGrid::OpenFileHook = [&](const QString &f) { written = f; };
    for (QAction *a : fx.grid->Popup()->actions())
        if (a->objectName().endsWith("_9"))
            a->trigger();
    TeDBGrid::SaveDialogHook = nullptr;
    TeDBGrid::OpenFileHook = nullptr;
    ASSERT_EQ(written, fx.dir.filePath("out.xlsx"));
    const QString got = readBack(written);
    for (const char *expected : {"Grid1\n", "A1|str|Код|True", "B1|str|Наиме нование|True",
                                 "C2|float|12.5|False", "B2|str|=1+2|False", "D2|str|Cold|False",
                                 "B3|str|Стол #5|False", "A2|str|1|False", "fill|FF800000"})
        EXPECT_TRUE(got.contains(QString::fromUtf8(expected))) << expected << "\n" << got.toStdString();
    EXPECT_FALSE(got.contains("E1|")) << got.toStdString();
    // Widths follow the grid's pixels: 150 pixels are about 20.7 characters.
    const QStringList w = got.section("width|", 1).trimmed().split('|');
    ASSERT_EQ(w.size(), 2);
    EXPECT_GT(w[1].toDouble(), w[0].toDouble() * 2.5);
}

TEST(GridXlsx, ReportTargetAndUnwritableFile)
{
    ReportPreparedPages pages;
    PreparedPage pg;
    pg.size = QSizeF(210, 297);
    PreparedObject a, b;
    a.text = QString::fromUtf8("Итого");
    a.rect = QRectF(10, 10, 30, 5);
    b.text = "\"1;5\"";
    b.rect = QRectF(50, 10, 30, 5);
    pg.objects = {a, b};
    pages.pages.push_back(pg);
    QTemporaryDir dir;
    QString err;
    ASSERT_TRUE(ReportExportXlsx(pages, dir.filePath("r.xls"), &err)) << err.toStdString();
    const QString got = readBack(dir.filePath("r.xlsx"));
    EXPECT_TRUE(got.contains(QString::fromUtf8("A1|str|Итого"))) << got.toStdString();
    EXPECT_TRUE(got.contains("B1|str|\"1;5\"")) << got.toStdString();
    EXPECT_FALSE(ReportExportXlsx(pages, dir.filePath("no/such/dir/r.xlsx"), &err));
    EXPECT_FALSE(err.isEmpty());
}
