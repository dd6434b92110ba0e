// The administrator's files as reached on the screen: a command, its file dialog, a name typed into it and
// Enter, on a desktop with a window manager.
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "tests/support/Desktop.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/GridTestSupport.h"
#include "uikit/eDbTree.h"
#include "uikit/eReports.h"
#include "uikit/eReportsRm3.h"
#include "uikit/eXlsReader.h"

#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
using RD = DesktopDriver;

// Types a whole path into the open file dialog and presses Enter.
void typeIntoFileDialog(DesktopDriver &d, const QString &path)
{
    ASSERT_TRUE(d.waitFor([] { return qobject_cast<QFileDialog *>(RD::activeModal()) != nullptr; }))
        << "no file dialog";
    ASSERT_TRUE(d.waitFor([] {
        QWidget *edit = RD::child(RD::activeModal(), QStringLiteral("fileNameEdit"));
        return edit && edit->hasFocus();
    }));
    d.key("ctrl+a");
    d.typeText(path);
    d.key("Return");
    ASSERT_TRUE(d.waitFor([] { return qobject_cast<QFileDialog *>(RD::activeModal()) == nullptr; }))
        << "the file dialog stayed open";
}

// Opens the file dialog of a tool button, types a whole path into it and presses Enter.
void answerFileDialog(DesktopDriver &d, QWidget *button, const QString &path)
{
    ASSERT_TRUE(d.click([button] { return button; }));
    typeIntoFileDialog(d, path);
}

QVariant parentOf(TFibDatabase &db, const QString &name)
{
    TeFIBQuery q;
    q.setDatabase(&db);
    q.setSQL("select coalesce(parentid, 0) from rep_items where name = :name");
    q.ParamByName("name")->setValue(name);
    q.ExecQuery();
    const QVariant v = q.Eof() ? QVariant() : q.Fields(0)->value();
    q.Close();
    return v;
}

} // namespace

// "Экспорт отчета" writes the file under the name typed in its dialog (the extension put on); "Импорт отчета"
// with a report selected puts the imported one at the catalogue's root, beside the folders, never under the
// selected report; with a folder selected, into that folder.
TEST(ReportsOnDesktop, ExportTakesTheTypedNameAndImportGoesWhereAsked)
{
    if (!RunOnDesktop("ReportsOnDesktop.ExportTakesTheTypedNameAndImportGoesWhereAsked", QSize(1280, 1024)))
        return;
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped{&boxes};
    TReportsFrm frm;
    frm.Connect(&db.db());
    frm.show();
    QTemporaryDir dir;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        ASSERT_TRUE(d.waitFor([&] { return frm.isVisible() && frm.trItems; }));
        d.gui([&] { frm.trItems->ExpandItem(QStringLiteral("7")); }); // Цены по группам
        ASSERT_EQ(d.gui<int>([&] { return frm.SelectedId(); }), 7);

        answerFileDialog(d, frm.Export_bt, dir.filePath(QStringLiteral("myclients")));
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("myclients.rm3"))))
            << QDir(dir.path()).entryList(QDir::Files).join(", ").toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

        // a report of the administrator's own, imported while "Цены по группам" is selected
        TRm3Report copy;
        copy.queries.push_back({0, QStringLiteral("Clients"), QStringLiteral("select name from dict_partners")});
        for (const char *name : {"clients-copy.rm3", "clients-two.rm3"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Rm3Write(copy));
        }
        // goes beside it, into its folder "Отчеты", where the panel's report menu finds it
        answerFileDialog(d, frm.Import_bt, dir.filePath(QStringLiteral("clients-copy.rm3")));
        EXPECT_EQ(parentOf(db.db(), QStringLiteral("clients-copy")), QVariant(6))
            << "imported under " << parentOf(db.db(), QStringLiteral("clients-copy")).toInt();

        // a folder selected: the report goes into it
        d.gui([&] { frm.trItems->ExpandItem(QStringLiteral("6")); }); // Отчеты
        answerFileDialog(d, frm.Import_bt, dir.filePath(QStringLiteral("clients-two.rm3")));
        EXPECT_EQ(parentOf(db.db(), QStringLiteral("clients-two")), QVariant(6));
    });
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
}

// "Сохранить таблицу" with a row marked saves that row only: the save dialog says so before, and the message
// after it names the rows saved of how many and the file.
TEST(GridOnDesktop, SavingMarkedRowsSaysSo)
{
    if (!RunOnDesktop("GridOnDesktop.SavingMarkedRowsSaysSo", QSize(1280, 1024)))
        return;
    MemGridFixture fx;
    fx.standardRows(5);
    fx.makeGrid();
    fx.grid->AddColumn("ID", "Код", 60);
    fx.grid->AddColumn("NAME", "Название", 200);
    fx.open();
    fx.ds.setCurrentRow(2);
    fx.grid->MarkRec(false);
    ASSERT_EQ(fx.grid->MarkList().size(), 1);
    QString opened;
    TeDBGrid::OpenFileHook = [&](const QString &f) { opened = f; };
    fx.window.show();
    const QString file = fx.dir.filePath("rows.xlsx");
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        ASSERT_TRUE(d.click([&] { return fx.grid->viewport(); }, QPoint(300, 200)));
        d.key("F12");
        ASSERT_TRUE(d.tapMenuItem(QStringLiteral("Сохранить таблицу"))) << "F12 opened no menu";
        ASSERT_TRUE(d.waitFor([] { return qobject_cast<QFileDialog *>(RD::activeModal()) != nullptr; }));
        EXPECT_EQ(d.gui<QString>([] {
            auto *note = RD::activeModal()->findChild<QLabel *>("lbMarkedRows");
            return note && note->isVisible() ? note->text() : QString();
        }),
                  "Сохраняются только отмеченные строки (1). Чтобы сохранить всю таблицу, снимите отметки.");
        typeIntoFileDialog(d, file);
    });
    TeDBGrid::OpenFileHook = nullptr;
    EXPECT_EQ(opened, file);
    EXPECT_EQ(fx.boxes.lastText(), "Сохранены только отмеченные строки: 1 из 5.\n" + file);
    const TWorkbookSheet s = ReadWorkbook(file).sheets.at(0);
    EXPECT_EQ(s.cell(1, 1), QVariant(QString("Row 3")));
    EXPECT_FALSE(s.cell(2, 1).isValid());
}
