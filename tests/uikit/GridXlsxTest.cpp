// The grid's plain spreadsheet export, read back by an independent reader (openpyxl).
#include "tests/uikit/GridTestSupport.h"

#include "core/GeneralUtils.h"
#include "core/PrgSettings.h"
#include "uikit/eXlsWriter.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// What openpyxl reads: per cell "ref|type|value|bold", the title fill and the column widths.
QString readBack(const QString &file)
{
    // Empty cells print nothing, so a missing "E1|" line in the output means that the cell holds
    // no value.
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
    // A reader that cannot be started ends here as well. The word returned matches none of the
    // expected lines, so the caller's checks fail and print it.
    if (!p.waitForFinished(30000))
        return "timeout";
    // Standard error is appended so that a Python traceback shows up in the message of the failing
    // check.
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
    // The name looks like a formula on purpose: it has to come back as the text "=1+2", not as a
    // calculated 3.
    fx.ds.addRow({1, "=1+2", 12.5, 2, "h"});
    fx.ds.addRow({2, QString::fromUtf8("Стол #5"), QVariant(), 1, "h"});
    fx.makeGrid();
    fx.grid->AddColumn("ID", QString::fromUtf8("Код"), 40);
    // The bar inside a title becomes a space in the exported heading, so B1 reads "Наиме нование".
    fx.grid->AddColumn("NAME", QString::fromUtf8("Наиме|нование"), 150);
    fx.grid->AddColumn("PRICE", QString::fromUtf8("Цена"), 70);
    TeColumn *kind = fx.grid->AddColumn("KIND", QString::fromUtf8("Вид"), 60);
    kind->EditAttr = EditAttr::PickList;
    // The cell gets the list's word, not the stored number. Entries count from one: the 2 in the
    // first row comes out as "Cold".
    kind->PickList = {"Hot", "Cold"};
    fx.grid->AddColumn("HIDDEN", "H", 20); // 24 pixels or narrower: not exported
    fx.open();
    QString written;
    TeDBGrid::SaveDialogHook = [&](TeGridSaveDialog *d) {
        // The chosen name ends in .XLS, yet the file reported as written must be out.xlsx: the
        // extension is replaced, not added to.
        d->selectFile(fx.dir.filePath("out.XLS"));
        return true;
    };
    TeDBGrid::OpenFileHook = [&](const QString &f) { written = f; };
    // The export command is recognised by the end of its object name, which does not depend on the
    // caption.
    for (QAction *a : fx.grid->Popup()->actions())
        if (a->objectName().endsWith("_9"))
            a->trigger();
    TeDBGrid::SaveDialogHook = nullptr;
    TeDBGrid::OpenFileHook = nullptr;
    ASSERT_EQ(written, fx.dir.filePath("out.xlsx"));
    const QString got = readBack(written);
    // The integer ID arrives as the text "1" while the price arrives as the number 12.5. Titles
    // are bold and data cells are not.
    for (const char *expected : {"Grid1\n", "A1|str|Код|True", "B1|str|Наиме нование|True",
                                 "C2|float|12.5|False", "B2|str|=1+2|False", "D2|str|Cold|False",
                                 "B3|str|Стол #5|False", "A2|str|1|False", "fill|FF800000"})
        EXPECT_TRUE(got.contains(QString::fromUtf8(expected))) << expected << "\n" << got.toStdString();
    EXPECT_FALSE(got.contains("E1|")) << got.toStdString();
    // Widths follow the grid's pixels: 150 pixels are about 20.7 characters.
    const QStringList w = got.section("width|", 1).trimmed().split('|');
    ASSERT_EQ(w.size(), 2);
    // The ratio is checked, not exact widths: 150 pixels against 40 is 3.75 times, and 2.5 leaves
    // some slack.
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
    // Quotes and a semicolon must reach the cell unchanged. Both objects stand at the same height,
    // so they share row 1 and go to A and B from left to right.
    b.text = "\"1;5\"";
    b.rect = QRectF(50, 10, 30, 5);
    pg.objects = {a, b};
    pages.pages.push_back(pg);
    QTemporaryDir dir;
    QString err;
    ASSERT_TRUE(ReportExportXlsx(pages, dir.filePath("r.xls"), &err)) << err.toStdString();
    // The export was asked for r.xls but the workbook is read from r.xlsx, so the report target
    // replaces the extension too.
    const QString got = readBack(dir.filePath("r.xlsx"));
    EXPECT_TRUE(got.contains(QString::fromUtf8("A1|str|Итого"))) << got.toStdString();
    EXPECT_TRUE(got.contains("B1|str|\"1;5\"")) << got.toStdString();
    // A directory that does not exist makes the export return false and leave a reason in err.
    EXPECT_FALSE(ReportExportXlsx(pages, dir.filePath("no/such/dir/r.xlsx"), &err));
    EXPECT_FALSE(err.isEmpty());
}

// Amounts of a report, as the program shows them, become numbers; codes, dates and counts in words stay text.
TEST(GridXlsx, ReportAmountsAreNumbers)
{
    const FormatSettings saved = ProgramFormatSettings();
    FormatSettings ru = saved;
    ru.decimalSeparator = u',';
    ru.thousandSeparator = QChar(0xA0);
    // Amounts are recognised by the program's own separators. With a decimal comma and a no-break
    // space for thousands, "1 250,50" becomes the number 1250.5.
    SetProgramFormatSettings(ru);
    ReportPreparedPages pages;
    PreparedPage pg;
    pg.size = QSizeF(210, 297);
    // The first three are amounts. The long code has no decimal part, the date has dots, one text
    // has words and the last has two commas; these four stay text.
    const QStringList texts{"65,00", "-1,00", QString::fromUtf8("1\u00A0250,50"), "4820000000011", "17.12.2026",
                            QString::fromUtf8("Позиций: 2"), "1,2,3"};
    for (int i = 0; i < texts.size(); ++i) {
        PreparedObject o;
        o.text = texts[i];
        // Objects are 20 wide and start 25 apart, so they never overlap and each gets a column of
        // its own. The seventh runs from 160 to 180, still inside the 210 page.
        o.rect = QRectF(10 + 25 * i, 10, 20, 5);
        pg.objects.push_back(o);
    }
    pages.pages.push_back(pg);
    QTemporaryDir dir;
    QString err;
    ASSERT_TRUE(ReportExportXlsx(pages, dir.filePath("r.xlsx"), &err)) << err.toStdString();
    SetProgramFormatSettings(saved);
    const QString got = readBack(dir.filePath("r.xlsx"));
    // openpyxl reads a whole number as int, so "65,00" is expected as int 65 and only the amount
    // with a fraction as float.
    for (const char *expected : {"A1|int|65|", "B1|int|-1|", "C1|float|1250.5", "D1|str|4820000000011",
                                 "E1|str|17.12.2026", "F1|str|Позиций: 2", "G1|str|1,2,3"})
        EXPECT_TRUE(got.contains(QString::fromUtf8(expected))) << expected << "\n" << got.toStdString();
}

// Through the real save dialog: a name typed with another extension becomes the workbook's name before the
// overwrite question, so the file that question names is the file written; without the export right the grid
// offers no save at all.
TEST(GridXlsx, TheConfirmedFileIsTheOneWrittenAndOnlyWithTheExportRight)
{
    MemGridFixture fx;
    fx.ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"}});
    fx.ds.addRow({1});
    fx.makeGrid();
    fx.grid->AddColumn("ID", QString::fromUtf8("Код"), 40);
    fx.open();
    const QString xls = fx.dir.filePath("report.xls"), xlsx = fx.dir.filePath("report.xlsx");
    // Both files exist beforehand. The target has to exist for the overwrite question to appear,
    // and the known content shows afterwards which file was touched.
    for (const QString &f : {xls, xlsx}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("old");
    }
    QString question, written;
    TeDBGrid::OpenFileHook = [&](const QString &f) { written = f; };
    // trigger() below blocks while the save dialog is open, so the steps are queued first and run
    // inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        TeGridSaveDialog *dlg = nullptr;
        // The dialog may not be visible yet when the timer fires, so it is polled for while events
        // keep running.
        QTest::qWaitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<TeGridSaveDialog *>(w); d && d->isVisible())
                    dlg = d;
            return dlg != nullptr;
        });
        ASSERT_TRUE(dlg);
        // The name is typed without a path, so the dialog has to stand in the test's directory.
        dlg->setDirectory(fx.dir.path());
        auto *name = dlg->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("report.xls");
        // The same trick one level deeper: Return opens the overwrite question and blocks in it,
        // so the answer has to be queued before the key is sent.
        QTimer::singleShot(0, [&] {
            QMessageBox *box = nullptr;
            QTest::qWaitFor([&] {
                box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box != nullptr;
            });
            ASSERT_TRUE(box);
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(name, Qt::Key_Return);
    });
    QAction *save = nullptr;
    for (QAction *a : fx.grid->Popup()->actions())
        if (a->objectName().endsWith("_9"))
            save = a;
    ASSERT_TRUE(save);
    save->trigger();
    TeDBGrid::OpenFileHook = nullptr;
    EXPECT_TRUE(question.contains("report.xlsx")) << question.toStdString();
    EXPECT_EQ(written, xlsx);
    QFile kept(xls);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file whose name was typed is left as it was; only the one named in the question is
    // replaced.
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    // The old content was three bytes long, so a larger file proves that the workbook was written
    // over it.
    EXPECT_GT(QFileInfo(xlsx).size(), 3);

    // No export right: the item is hidden and the command writes nothing.
    MemGridFixture fx2;
    const QString saved = Settings::CanExportTable;
    Settings::CanExportTable = "No";
    fx2.ds.setFields({{"ID", TeFieldKind::Integer, "T.ID"}});
    fx2.ds.addRow({1});
    fx2.makeGrid();
    fx2.open();
    bool asked = false;
    // The assignment is also the return value: the hook notes that a dialog was asked for and
    // accepts it.
    TeDBGrid::SaveDialogHook = [&](TeGridSaveDialog *) { return asked = true; };
    for (QAction *a : fx2.grid->Popup()->actions())
        if (a->objectName().endsWith("_9")) {
            EXPECT_FALSE(a->isVisible());
            // The hidden command is triggered directly as well. The flag must stay false, so it
            // has to stop before the save dialog.
            a->trigger();
        }
    TeDBGrid::SaveDialogHook = nullptr;
    Settings::CanExportTable = saved;
    EXPECT_FALSE(asked);
}
