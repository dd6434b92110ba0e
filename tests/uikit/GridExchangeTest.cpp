// The grid's exchange export with a linked grid, both imports, the error workbook and the table the
// imports write to, on an embedded database.
#include "tests/uikit/GridTestSupport.h"

#include "core/ProgramLog.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eGrImport.h"
#include "uikit/eGridImport.h"
#include "uikit/eXlsWriter.h"

#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// The triggers fill ID when it is null and otherwise keep the given key, so imported keys survive
// and generated ones start at 1001; the tests tell new rows by ID > 1000. The data covers the
// awkward cases: a group code with a quote in it, notes with "#" and ";", an empty note, null
// KIND, group and price, and a client (2) without visits.
const char *kTables = R"(
CREATE TABLE T_GROUPS (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(10) NOT NULL UNIQUE, NAME VARCHAR(40));
CREATE TABLE T_CLIENTS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL, KIND INTEGER,
    GROUP_ID INTEGER, NOTE VARCHAR(60), PRICE NUMERIC(12,2));
CREATE TABLE T_VISITS (ID INTEGER NOT NULL PRIMARY KEY, CLIENT_ID INTEGER NOT NULL, AMOUNT NUMERIC(12,2),
    VISIT_DATE DATE);
CREATE GENERATOR G_TEST_ID;
SET GENERATOR G_TEST_ID TO 1000;
SET TERM ^ ;
CREATE TRIGGER T_CLIENTS_BI FOR T_CLIENTS BEFORE INSERT AS BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_TEST_ID, 1); END^
CREATE TRIGGER T_VISITS_BI FOR T_VISITS BEFORE INSERT AS BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_TEST_ID, 1); END^
CREATE TRIGGER T_GROUPS_BI FOR T_GROUPS BEFORE INSERT AS BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_TEST_ID, 1); END^
SET TERM ; ^
INSERT INTO T_GROUPS VALUES (1, 'G1', 'Группа 1');
INSERT INTO T_GROUPS VALUES (2, 'G''2', 'Группа 2');
INSERT INTO T_CLIENTS VALUES (1, 'Иванов', 1, 1, 'Стол #5', 10.5);
INSERT INTO T_CLIENTS VALUES (2, 'Петров', 0, 2, '', NULL);
INSERT INTO T_CLIENTS VALUES (3, 'Сидоров', NULL, NULL, 'a;b', 3);
INSERT INTO T_VISITS VALUES (11, 1, 100, '2026-03-01');
INSERT INTO T_VISITS VALUES (12, 1, 250.5, '2026-03-02');
INSERT INTO T_VISITS VALUES (13, 3, 70, NULL);
)";

// What openpyxl reads: per cell "sheet!ref|value|strike".
QString readExchangeBack(const QString &file)
{
    // Empty cells are not printed, so a test can show that a cell is blank by the absence of its
    // reference.
    const char *script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                print("%s!%s|%s|%s" % (ws.title, c.coordinate, c.value, bool(c.font.strike)))
)";
    QProcess p;
    // With -c the argument after the script is sys.argv[1], here the workbook.
    p.start("/usr/bin/python3", {"-c", QString::fromUtf8(script), file});
    if (!p.waitForFinished(30000))
        return "timeout";
    // Error output is joined in, so a script that fails shows its traceback in the failed
    // expectation rather than an empty text.
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// Two linked grids on one database: clients in "grid" and their visits in "child". The database is
// declared before the datasets, so it is destroyed after them.
struct GridExchangeTest : ::testing::Test, MemGridFixture {
    TempDatabase t;
    TeFibDataSet clients, visits;
    TeDBGrid *child = nullptr;

    void SetUp() override
    {
        t.exec(QString::fromUtf8(kTables));
        clients.setSelectSQL("select c.ID, c.NAME, c.KIND, c.GROUP_ID, g.NAME as GROUP_NAME, c.NOTE, c.PRICE "
                             "from T_CLIENTS c left join T_GROUPS g on g.ID = c.GROUP_ID order by c.ID");
        clients.AutoUpdateOptions.UpdateTableName = "T_CLIENTS";
        clients.AutoUpdateOptions.KeyFields = "ID";
        // CLIENT_ID is selected but gets no column in the child grid; the export still writes it
        // under "#CLIENT_ID", and the import needs it to tie a visit to its client.
        visits.setSelectSQL("select ID, CLIENT_ID, AMOUNT, VISIT_DATE from T_VISITS where CLIENT_ID = :CID "
                            "order by ID");
        visits.AutoUpdateOptions.UpdateTableName = "T_VISITS";
        visits.AutoUpdateOptions.KeyFields = "ID";
        makeGrid();
        // Id and tooltip together make the sheet name, here "Клиенты_7".
        grid->Id = 7;
        grid->setToolTip(QString::fromUtf8("Клиенты"));
        // Refers to the child grid by its Id, set below.
        grid->LinkedGridsId = "8;";
        grid->AddColumn("ID", QString::fromUtf8("Код"), 40);
        grid->AddColumn("NAME", QString::fromUtf8("Имя"), 120);
        TeColumn *kind = grid->AddColumn("KIND", QString::fromUtf8("Вид"), 60);
        kind->EditAttr = EditAttr::PickList;
        kind->PickList = {"Hot", "Cold"};
        TeColumn *grp = grid->AddColumn("GROUP_NAME", QString::fromUtf8("Группа"), 90);
        grp->EditAttr = EditAttr::Lookup;
        // The cell shows the group's NAME and the row stores GROUP_ID. CODE is the natural key: an
        // exchange file carries it in place of the number, so that a reference still holds where
        // the groups have other IDs.
        grp->SourceField = "GROUP_ID";
        grp->RefDescr.TableName = "T_GROUPS";
        grp->RefDescr.KeyFields = "ID";
        grp->RefDescr.SecondaryKeys = "CODE";
        grp->RefDescr.ResultField = "NAME";
        grid->AddColumn("NOTE", QString::fromUtf8("При|мечание"), 100);
        grid->AddColumn("PRICE", QString::fromUtf8("Цена"), 60);
        grid->SetDataSet(&clients);
        // Owned by the window as its Qt parent, so the fixture has no delete for it.
        child = new TeDBGrid(&window);
        child->setObjectName("Visits");
        child->iniFileName = dir.filePath("visits.ini");
        child->setToolTip(QString::fromUtf8("Визиты"));
        child->Id = 8;
        child->AddColumn("ID");
        child->AddColumn("AMOUNT");
        child->AddColumn("VISIT_DATE");
        child->SetDataSet(&visits);
        // "@" stands for the key of the parent row, so an imported visit takes the key that its
        // client has in this database.
        child->OnGetFixedClmValue = [](TeDBGrid *, const QString &field, const QVariant &v) {
            return field == "CLIENT_ID" ? QVariant("@") : v;
        };
        // The visits follow the current client.
        QObject::connect(&clients, &TeFibDataSet::currentRowChanged, &visits,
                         [this](int) { followClient(); });
        // followClient() is called by hand as well, so visits is open before Loaded() whether or
        // not opening clients has sent the signal.
        clients.Open();
        followClient();
        grid->Loaded();
        child->Loaded();
        window.show();
    }
    // The hook is static and would carry a file of this test's folder into the next test.
    void TearDown() override { TeDBGrid::OpenWorkbookHook = nullptr; }
    // The parameter is changed while visits is closed and takes effect with the new Open(). With
    // no client to follow, -1 matches no visit, so the dataset is open but empty instead of
    // closed.
    void followClient()
    {
        visits.Close();
        visits.ParamByName("CID")->setValue(
            clients.Active() && clients.rowCount() > 0 ? clients.FieldByName("ID")->value() : QVariant(-1));
        visits.Open();
    }
    // Reads over a second connection, so a test sees what was committed and not what the grid
    // holds. A row becomes its cells joined by "|", with "-" for null; an empty text stays empty,
    // which keeps the two apart.
    QStringList rows(const QString &sql)
    {
        auto other = t.connect();
        TeFIBQuery q;
        q.setDatabase(other.get());
        q.setSQL(sql);
        q.AutoCommit = true;
        q.ExecQuery();
        QStringList out;
        while (q.Open() && !q.Eof()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << (q.Fields(i)->isNull() ? "-" : q.Fields(i)->asString());
            out << cells.join('|');
            q.Next();
        }
        return out;
    }
    // Answers the file question through the hook, which copies the name because it stays set after
    // the call. An empty mapping runs the exchange import, which reads field names from the
    // sheet's titles; a filled one runs the template import by column letters.
    void importFile(const QString &file, const std::vector<TImportClm> &mapping = {})
    {
        TeDBGrid::OpenWorkbookHook = [file](TeDBGrid *) { return file; };
        grid->LoadGrid(mapping);
    }
};
} // namespace

TEST_F(GridExchangeTest, OriginTableIsTheMainFromOfTheSelect)
{
    TeFibDataSet ds;
    TeDBGrid g;
    g.iniFileName = dir.filePath("origin.ini");
    g.SetDataSet(&ds);
    // The cases set traps for a search for the word "from": a field called DATE_FROM, a subselect
    // in the where clause, and a subselect with its own from ahead of the main one. An unquoted
    // lower-case name comes back in capitals, as the database stores it.
    const struct {
        const char *select;
        const char *table;
    } cases[] = {
        {"select ID, DATE_FROM from T_A where DATE_FROM > :d", "T_A"},
        {"select a.ID from T_A a where a.ID in (select ID from T_B)", "T_A"},
        {"select (select max(X) from T_C) as M, ID from T_A join T_D on T_D.ID = T_A.ID", "T_A"},
        {"select ID from t_lower order by ID", "T_LOWER"},
    };
    for (const auto &c : cases) {
        // The dataset is attached once and its text changed under the grid, so a table name kept
        // from an earlier case would fail the last one.
        ds.setSelectSQL(c.select);
        EXPECT_EQ(g.GetOriginTableName(), QString(c.table)) << c.select;
    }
}

TEST_F(GridExchangeTest, ExchangeExportWithLinkedGridRoundTrips)
{
    const QString file = dir.filePath("exchange.xlsx");
    TeDBGrid::SaveDialogHook = [&](TeGridSaveDialog *d) {
        // The chosen name ends in .txt, but an exchange export is a workbook, so the file is
        // expected as exchange.xlsx.
        d->selectFile(dir.filePath("exchange.txt"));
        d->DataExchange = true;
        // Brings the sheet of the linked visits into the same file.
        d->CopyLinks = true;
        return true;
    };
    QString opened;
    TeDBGrid::OpenFileHook = [&](const QString &f) { opened = f; };
    grid->SaveGrid();
    // Both hooks capture locals by reference, so they are taken off before those go out of scope.
    TeDBGrid::SaveDialogHook = nullptr;
    TeDBGrid::OpenFileHook = nullptr;
    EXPECT_TRUE(opened.isEmpty()); // an exchange workbook is not opened
    ASSERT_TRUE(QFile::exists(file));
    const QString got = readExchangeBack(file);
    // Titles are "title#field"; GROUP_ID and CLIENT_ID, which no column shows directly, have an
    // empty title. Values with a key are "key#text", as in 1#Hot, and a natural key is quoted as
    // in SQL, so G'2 is written 'G''2'. The links go both ways: client 1 in row 2 has two visits,
    // hence A2:D3, and the first of them points back to A2:A2; client 3 in row 4 has the single
    // visit in row 4 of the other sheet.
    for (const char *expected :
         {"Клиенты_7!A1|Код#ID|", "Клиенты_7!D1|#GROUP_ID|", "Клиенты_7!E1|При мечание#NOTE|",
          "Клиенты_7!C2|1#Hot|", "Клиенты_7!D3|'G''2'#Группа 2|", "Клиенты_7!E2|Стол #5|",
          "Клиенты_7!F2|10.5|", "Клиенты_7!G2|'Визиты_8'!A2:D3|", "Клиенты_7!G4|'Визиты_8'!A4:D4|",
          "Визиты_8!B1|#CLIENT_ID|", "Визиты_8!E2|'Клиенты_7'!A2:A2|", "Визиты_8!E4|'Клиенты_7'!A4:A4|"})
        EXPECT_TRUE(got.contains(QString::fromUtf8(expected))) << expected << "\n" << got.toStdString();
    EXPECT_FALSE(got.contains("Клиенты_7!G3|")) << got.toStdString(); // a client without visits links nowhere

    // Into empty tables, with the groups renumbered: the natural keys find them again.
    const QStringList clientsBefore =
        rows("select ID, NAME, KIND, GROUP_ID, NOTE, PRICE from T_CLIENTS order by ID");
    const QStringList visitsBefore =
        rows("select ID, CLIENT_ID, AMOUNT, VISIT_DATE from T_VISITS order by ID");
    // The groups are kept but moved from 1 and 2 to 101 and 102, so a group number copied straight
    // from the old table would point at nothing.
    t.exec("DELETE FROM T_VISITS; DELETE FROM T_CLIENTS; UPDATE T_GROUPS SET ID = ID + 100;");
    clients.FullRefresh();
    importFile(file);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    QStringList expected;
    // GROUP_ID is the one value that should differ: 1 becomes 101, 2 becomes 102 and null stays
    // "-". The client keys are unchanged, so the visits are compared as they were.
    for (const QString &r : clientsBefore) {
        QStringList cells = r.split('|');
        if (cells[3] != "-")
            cells[3] = QString::number(cells[3].toInt() + 100);
        expected << cells.join('|');
    }
    EXPECT_EQ(rows("select ID, NAME, KIND, GROUP_ID, NOTE, PRICE from T_CLIENTS order by ID"), expected);
    EXPECT_EQ(rows("select ID, CLIENT_ID, AMOUNT, VISIT_DATE from T_VISITS order by ID"), visitsBefore);
    EXPECT_EQ(grid->DataSet()->rowCount(), 3); // the grid shows what was imported
}

TEST_F(GridExchangeTest, NewRowsTakeNewKeysAndChildrenFollowTheirParents)
{
    // An exchange workbook from another database: keys left empty, a group that is missing here.
    const QString file = dir.filePath("foreign.xlsx");
    {
        TXlsxWriter w(file);
        const int p = w.addSheet(QString::fromUtf8("Клиенты_7"));
        // The grid number is what follows the last underscore; the rest of the sheet name may
        // differ from the grid's title.
        const int c = w.addSheet(QString::fromUtf8("Визиты_more_8"));
        const char *head[] = {"#ID", "#NAME", "#GROUP_ID", "#NOTE"};
        for (int i = 0; i < 4; ++i)
            w.text(p, 0, i, head[i]);
        w.text(p, 1, 1, QString::fromUtf8("Новый"));
        // The natural key is quoted, so the semicolon inside it is part of the code. T_GROUPS has
        // no such code, and the import creates the group.
        w.text(p, 1, 2, QString::fromUtf8("'G;3'#Группа 3"));
        w.text(p, 1, 3, QString::fromUtf8("Стол #7"));
        w.text(p, 2, 1, QString::fromUtf8("Второй"));
        w.text(p, 2, 2, "'G1'#");
        w.text(p, 3, 0, "2"); // an existing key: updated
        w.text(p, 3, 1, QString::fromUtf8("Петров-2"));
        const char *chead[] = {"#ID", "#CLIENT_ID", "#AMOUNT"};
        for (int i = 0; i < 3; ++i)
            w.text(c, 0, i, chead[i]);
        w.text(c, 1, 2, "5,5");
        // The links are crossed: the first visit belongs to the client in row 3, the second to the
        // one in row 2, so taking parents in order would swap them. They are also the sole tie
        // between the sheets, as the #CLIENT_ID column is left empty.
        w.link(c, 1, 3, QString::fromUtf8("'Клиенты_7'!A3:A3"));
        w.text(c, 2, 2, "7");
        w.link(c, 2, 3, QString::fromUtf8("'Клиенты_7'!A2:A2"));
        ASSERT_TRUE(w.close());
    }
    // Called without a mapping, the import goes by sheet names and titles. Check() has to come
    // before Run(); it is the step that throws on a workbook that cannot be taken.
    TGridImport imp(grid, ReadWorkbook(file));
    imp.Check();
    imp.Run();
    EXPECT_FALSE(imp.HasErrors()) << imp.RowError(0, 1).toStdString() << imp.RowError(1, 1).toStdString();
    // The keys given to new rows are written back into the workbook held in memory, in its ID
    // column, and are read here to find those rows.
    const QString k1 = imp.Workbook().sheets[0].cell(1, 0).toString();
    const QString k2 = imp.Workbook().sheets[0].cell(2, 0).toString();
    EXPECT_GT(k1.toInt(), 1000);
    EXPECT_GT(k2.toInt(), 1000);
    EXPECT_EQ(rows("select NAME, NOTE from T_CLIENTS where ID = " + k1),
              QStringList({QString::fromUtf8("Новый|Стол #7")}));
    // The new group got its CODE from the key part; the text after "#" was not stored as its NAME,
    // which is null.
    EXPECT_EQ(
        rows("select g.CODE, g.NAME from T_CLIENTS c join T_GROUPS g on g.ID = c.GROUP_ID where c.ID = " +
             k1),
        QStringList({QString::fromUtf8("G;3|-")}));
    // The key 'G1' with no text after "#" is enough to find group 1.
    EXPECT_EQ(rows("select GROUP_ID from T_CLIENTS where ID = " + k2), QStringList({"1"}));
    EXPECT_EQ(rows("select NAME from T_CLIENTS where ID = 2"), QStringList({QString::fromUtf8("Петров-2")}));
    // By amount the 5.5 comes first and belongs to the second client, the 7 to the first. The text
    // "5,5" was read with a decimal comma.
    EXPECT_EQ(rows("select CLIENT_ID, AMOUNT from T_VISITS where ID > 1000 order by AMOUNT"),
              QStringList({k2 + "|5.5", k1 + "|7"}));
}

TEST_F(GridExchangeTest, TemplateImportMarksRefusedRowsAndCommitsInBatches)
{
    TeColumn *grp = grid->FindColumn("GROUP_NAME");
    // Without a natural key the group is looked up by its NAME, the result field: "Группа 2" gives
    // 2 and "Нет такой" gives null.
    grp->RefDescr.SecondaryKeys.clear();
    const QString file = dir.filePath("prices.xlsx");
    {
        TXlsxWriter w(file);
        const int s = w.addSheet("Prices");
        w.text(s, 0, 0, "Name");
        // NAME holds 20 characters and row 7 brings 30, so the database refuses that row and takes
        // the other twelve.
        for (int r = 1; r <= 13; ++r) {
            w.text(s, r, 0, r == 7 ? QString(30, 'x') : QString("Client %1").arg(r)); // row 7: too long
            w.text(s, r, 1, QString::fromUtf8(r % 2 ? "Группа 2" : "Нет такой"));
            w.text(s, r, 2, QString::fromUtf8("Стол #%1").arg(r));
            w.number(s, r, 3, r + 0.25);
        }
        ASSERT_TRUE(w.close());
    }
    // An entry is the field, the column letters, a formula and the context of a lookup. The whole
    // list serves the import through the grid further down, where KIND names no column and ID
    // names one past the data.
    const std::vector<TImportClm> mapping = {{"NAME", "A", "", 0}, {"GROUP_NAME", "B", "", 0},
                                             {"NOTE", "c", "", 0}, {"PRICE", "D", "", 0},
                                             {"KIND", "", "", 0},  {"ID", "ZZ", "", 0}};
    // A lower-case column letter is accepted. KIND has both a column and the formula "1", and the
    // formula wins: the rows get 1 and not the name from column A.
    TGridImport imp(grid, ReadWorkbook(file),
                    {mapping[0], mapping[1], mapping[2], mapping[3], {"KIND", "A", "1", 0}});
    imp.CommitAfter = 5;
    imp.Check();
    imp.Run();
    EXPECT_EQ(imp.Loaded(), 12);
    EXPECT_EQ(imp.Failed(), 1);
    // Batches count the rows loaded, not the rows read. Row 7 is refused and left out, so the
    // second batch closes at 10 loaded rows, which is row 11 of the sheet, and the last two rows
    // close at 12.
    EXPECT_EQ(imp.CommitPoints(), (std::vector<int>{5, 10, 12}));
    EXPECT_FALSE(imp.RowError(0, 7).isEmpty());
    // Twelve rows with one distinct KIND, which is 1. The fixture's own clients have other names
    // and do not count.
    EXPECT_EQ(
        rows("select count(*), count(distinct KIND), min(KIND) from T_CLIENTS where NAME starting 'Client'"),
        QStringList({"12|1|1"}));
    // Odd rows name the existing group and even ones the missing one, so Client 1 has group 2 and
    // Client 2 has none; the price is the row number plus 0.25.
    EXPECT_EQ(rows("select NOTE, GROUP_ID, PRICE from T_CLIENTS where NAME in ('Client 1', 'Client 2') order "
                   "by NAME"),
              QStringList({QString::fromUtf8("Стол #1|2|1.25"), QString::fromUtf8("Стол #2|-|2.25")}));
    // The new keys go after the last used column; the refused row is struck out and annotated.
    EXPECT_GT(imp.Workbook().sheets[0].cell(1, 4).toString().toInt(), 1000);
    const QString err = TGridImport::ErrorFileName(file);
    EXPECT_EQ(err, dir.filePath("prices_err.xlsx"));
    ASSERT_TRUE(imp.SaveErrors(err));
    const QString got = readExchangeBack(err);
    // A8 is row 7 counted from zero, the refused one; A9 below it is not struck. The annotation
    // stands in E8, the column that holds the new key in accepted rows.
    EXPECT_TRUE(got.contains("Prices!A8|" + QString(30, 'x') + "|True")) << got.toStdString();
    EXPECT_TRUE(got.contains("Prices!A9|Client 8|False")) << got.toStdString();
    EXPECT_TRUE(got.contains(QRegularExpression("Prices!E8\\|.+\\|False"))) << got.toStdString();

    // Through the grid: the question of the refused rows, answered Yes, writes "<name>_err.xlsx" and names it;
    // the question and its answer are in the program log.
    QFile::remove(err);
    Settings::CommitAfter = 0;
    QTemporaryDir logDir;
    SetProgramLogFolder(logDir.path());
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    importFile(file, mapping);
    // The log is moved off the temporary folder before that folder is removed with logDir.
    SetProgramLogFolder(QString());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QString::fromUtf8("Данные загружены не полностью")));
    EXPECT_EQ(boxes.shown()[1].text,
              QString::fromUtf8("Результат загрузки сохранен в файл:\n") + QFileInfo(err).absoluteFilePath());
    // The earlier copy was deleted before this import, so the file found here was written by it.
    EXPECT_TRUE(QFile::exists(err));
    QFile log(QDir(logDir.path()).filePath("tavernalink.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QString::fromUtf8("Данные загружены не полностью. Сохранить результат в файл? - "
                                                "ответ: Да")));
}

TEST_F(GridExchangeTest, RefusedWorkbooksAndGridsImportNothing)
{
    // Taken before the refusals; the same count at the end shows that none of them added a client.
    const QString before = rows("select count(*) from T_CLIENTS").join(',');
    // A sheet whose number part is no number refuses the whole workbook, its first sheet too.
    TWorkbook wb;
    wb.sheets.push_back({QString::fromUtf8("Клиенты_7"), {{"#NAME"}, {QString::fromUtf8("Новый")}}});
    wb.sheets.push_back({QString::fromUtf8("Визиты_x"), {{"#AMOUNT"}, {1.0}}});
    {
        TGridImport imp(grid, wb);
        EXPECT_THROW(imp.Check(), EAppError);
    }
    // A sheet exported plainly (titles without field names) says how to export it for loading.
    {
        TWorkbook plain;
        plain.sheets.push_back(
            {QString::fromUtf8("Клиенты"),
             {{QString::fromUtf8("Код"), QString::fromUtf8("Имя")}, {1.0, QString::fromUtf8("Новый")}}});
        TGridImport imp(grid, plain);
        try {
            imp.Check();
            ADD_FAILURE() << "a plain sheet was taken";
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8("\"Экспорт для обмена данными\"")))
                << e.message().toStdString();
        }
    }
    // A damaged file: a clear message naming it.
    const QString bad = dir.filePath("broken.xlsx");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Begins with the signature of a zip archive, which an .xlsx file is, so a look at the first
    // bytes alone would accept it.
    f.write("PK\x03\x04 not really a workbook");
    f.close();
    // The error must arrive as a message box; an exception leaving LoadGrid() would end the test
    // here.
    importFile(bad);
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_TRUE(boxes.lastText().contains("broken.xlsx")) << boxes.lastText().toStdString();
    // A grid that takes neither new nor changed rows, and one that takes no new rows.
    boxes.clear();
    grid->ReadOnly = true;
    // Fails the test if it is called: a read-only grid must refuse before it asks for a file.
    TeDBGrid::OpenWorkbookHook = [](TeDBGrid *) -> QString {
        ADD_FAILURE() << "no file is asked for";
        return QString();
    };
    grid->LoadGrid({});
    EXPECT_FALSE(boxes.shown().empty());
    grid->ReadOnly = false;
    // New rows are refused here while changed ones are still taken, so one workbook can show both
    // outcomes.
    grid->GridAttr = GridAttr::NoInsert;
    wb.sheets.pop_back();
    // #ID is added as the second column. The first row gets an empty key, is therefore new, and is
    // refused; the added row has key 3 and updates the existing client.
    wb.sheets[0].rows[0].push_back(QString("#ID"));
    wb.sheets[0].rows[1].push_back(QVariant());
    wb.sheets[0].rows.push_back({QString::fromUtf8("Сидоров-2"), 3.0});
    TGridImport imp(grid, wb);
    imp.Check();
    imp.Run();
    EXPECT_EQ(imp.Failed(), 1);
    EXPECT_FALSE(imp.RowError(0, 1).isEmpty());
    EXPECT_EQ(rows("select count(*) from T_CLIENTS").join(','), before);
    EXPECT_EQ(rows("select NAME from T_CLIENTS where ID = 3"), QStringList({QString::fromUtf8("Сидоров-2")}));
}

TEST_F(GridExchangeTest, ImportDialogMapsColumnsAndKeepsTemplates)
{
    TGrImportFrm *dlg = nullptr;
    // Stands in for the dialog's own run: it keeps the pointer and shows the window, so control
    // returns to the test.
    TGrImportFrm::ExecHook = [&](TGrImportFrm *f) {
        dlg = f;
        f->show();
    };
    // The dialog is opened by its action, known by an object name that starts with "itg_Grid1" and
    // by the number in its data.
    for (QAction *a : window.findChildren<QAction *>())
        if (a->objectName().startsWith("itg_Grid1") && a->data().toInt() == 61)
            a->trigger();
    TGrImportFrm::ExecHook = nullptr;
    ASSERT_TRUE(dlg);
    // One row for each column of the clients grid.
    ASSERT_EQ(dlg->RowCount(), 6);
    EXPECT_EQ(dlg->CellText(dlg->FindRow("NOTE"), TGrImportFrm::ClmTitle), QString::fromUtf8("При мечание"));
    EXPECT_EQ(dlg->CellText(0, TGrImportFrm::ClmContext), QString::fromUtf8("значение"));

    // Typed on the spreadsheet column: the letter opens the list's editor and stays in the cell.
    QApplication::setActiveWindow(dlg);
    const int name = dlg->FindRow("NAME");
    dlg->Grid1->setFocus();
    dlg->Grid1->setCurrentCell(name, TGrImportFrm::ClmXls);
    QTest::keyClicks(QApplication::focusWidget(), "a");
    // focusWidget() is asked again for the Return key, because the editor opened by the letter may
    // have taken the focus from the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text back on the next turn of the loop
    EXPECT_EQ(dlg->CellText(name, TGrImportFrm::ClmXls), "A");

    const int price = dlg->FindRow("PRICE");
    dlg->SetCell(price, TGrImportFrm::ClmXls, "C");
    // The formula holds the three characters the template format uses itself: "#" between parts,
    // ";" after an entry and the backslash that escapes them.
    dlg->SetCell(price, TGrImportFrm::ClmExpr, "x#y;z\\");
    dlg->SetCell(dlg->FindRow("GROUP_NAME"), TGrImportFrm::ClmContext, TGrImportFrm::ContextText(2));
    EXPECT_EQ(dlg->TemplateValue(),
              "ID###0;NAME#A##0;KIND###0;GROUP_NAME###2;NOTE###0;PRICE#C#x\\#y\\;z\\\\#0;");
    // The rows without a spreadsheet column are not imported, whatever their formula.
    dlg->SetCell(dlg->FindRow("KIND"), TGrImportFrm::ClmExpr, "1");
    const std::vector<TImportClm> m = dlg->Mapping();
    // NAME and PRICE have a column, hence two entries in the order of the rows.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].FieldName, "PRICE");
    // The mapping carries the formula as typed, without the escapes of the template.
    EXPECT_EQ(m[1].Expr, "x#y;z\\");

    // Saving under a new name, then loading it back over changed cells.
    TGrImportFrm::ChooseHook = [](const QStringList &l) { return int(l.size()); };
    // The choice hook above counts entries from 1 and picks the last, which is the one for a new
    // template; this hook supplies its name.
    TGrImportFrm::InputHook = [](QString &n) {
        n = QString::fromUtf8("Прайс");
        return true;
    };
    dlg->btSave->click();
    TGrImportFrm::InputHook = [](QString &) { return false; };
    dlg->btSave->click(); // "Новый", then the name question cancelled: nothing changes
    EXPECT_EQ(dlg->templates.names, QStringList({QString::fromUtf8("Прайс")}));
    // Cleared so that the formula seen after loading must come from the stored template.
    dlg->SetCell(price, TGrImportFrm::ClmExpr, QString());
    // Entry 1 is the template saved above, the first in the list.
    TGrImportFrm::ChooseHook = [](const QStringList &) { return 1; };
    dlg->btLoad->click();
    EXPECT_EQ(dlg->CellText(price, TGrImportFrm::ClmExpr), "x#y;z\\");
    // Contexts 7 and "abc" are not known and fall back to the plain value, the field NOSUCH is
    // ignored, and "ID#G" has two of the four parts and is dropped, so ID keeps no column. A
    // complete entry replaces the whole row: PRICE gets column D and context 1 and loses its
    // formula.
    dlg->LoadTemplateValue("PRICE#D##1;KIND#B##7;NOTE#E##abc;NOSUCH#F##0;ID#G;");
    EXPECT_EQ(dlg->CellText(price, TGrImportFrm::ClmXls), "D");
    EXPECT_EQ(dlg->CellText(price, TGrImportFrm::ClmExpr), "");
    EXPECT_EQ(dlg->CellText(price, TGrImportFrm::ClmContext), QString::fromUtf8("ссылка"));
    EXPECT_EQ(dlg->CellText(dlg->FindRow("KIND"), TGrImportFrm::ClmContext), QString::fromUtf8("значение"));
    EXPECT_EQ(dlg->CellText(dlg->FindRow("NOTE"), TGrImportFrm::ClmContext), QString::fromUtf8("значение"));
    EXPECT_EQ(dlg->CellText(dlg->FindRow("ID"), TGrImportFrm::ClmXls), "");
    TGrImportFrm::ChooseHook = nullptr;
    TGrImportFrm::InputHook = nullptr;

    // The import button hands the mapping to the grid.
    const QString file = dir.filePath("names.xlsx");
    {
        TXlsxWriter w(file);
        const int s = w.addSheet("S");
        w.text(s, 0, 0, "Name");
        w.text(s, 1, 0, QString::fromUtf8("Из шаблона"));
        w.text(s, 1, 3, "12,5");
        ASSERT_TRUE(w.close());
    }
    // After this NAME still reads from column A and PRICE from D; the rows whose column is cleared
    // drop out of the mapping.
    for (int r = 0; r < dlg->RowCount(); ++r)
        if (r != name && r != price)
            dlg->SetCell(r, TGrImportFrm::ClmXls, QString());
    // The template above left PRICE at context 1; 0 takes the cell as a plain value.
    dlg->SetCell(price, TGrImportFrm::ClmContext, TGrImportFrm::ContextText(0));
    TeDBGrid::OpenWorkbookHook = [file](TeDBGrid *) { return file; };
    dlg->btOk->click();
    EXPECT_EQ(rows(QString::fromUtf8("select PRICE from T_CLIENTS where NAME = 'Из шаблона'")),
              QStringList({"12.5"}));
    dlg->close();
}

TEST_F(GridExchangeTest, ForeignWorkbooksImportThroughATemplate)
{
    const QString xlsx = dir.filePath("supplier.xlsx"), xls = dir.filePath("supplier.xls");
    // The files come from other libraries, not from TXlsxWriter, in both the new and the old
    // format. One amount is a number and the other a text with a decimal comma; the .xls keeps its
    // dates as numbers under a date format.
    QProcess p;
    p.start("/usr/bin/python3", {"-c", R"(
import sys, datetime, openpyxl, xlwt
rows = [["Клиент", "Сумма", "Дата"], [2, 15.5, datetime.date(2026, 4, 1)], [3, "7,25", datetime.date(2026, 4, 2)]]
wb = openpyxl.Workbook()
ws = wb.active
for r in rows:
    ws.append(r)
wb.save(sys.argv[1])
old = xlwt.Workbook(encoding="utf-8")
s = old.add_sheet("Лист1")
for i, r in enumerate(rows):
    for c, v in enumerate(r):
        s.write(i, c, v, xlwt.easyxf(num_format_str="DD.MM.YYYY") if c == 2 and i else xlwt.Style.default_style)
old.save(sys.argv[2])
)",
                                 xlsx, xls});
    // waitForFinished() is also true for a script that ended with an error, hence the exit code.
    ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    const std::vector<TImportClm> mapping = {
        {"CLIENT_ID", "A", "", 0}, {"AMOUNT", "B", "", 0}, {"VISIT_DATE", "C", "", 0}};
    child->OnGetFixedClmValue = nullptr; // the parent link ("@") is the exchange import's
    for (const QString &file : {xlsx, xls}) {
        TeDBGrid::OpenWorkbookHook = [file](TeDBGrid *) { return file; };
        // The child grid is loaded on its own here, so CLIENT_ID comes from column A of the file.
        child->LoadGrid(mapping);
        EXPECT_TRUE(boxes.shown().empty()) << file.toStdString() << " " << boxes.lastText().toStdString();
    }
    // Two rows from each file: the same data arrives twice, with the .xlsx rows first as their
    // keys are lower.
    EXPECT_EQ(
        rows("select CLIENT_ID, AMOUNT, VISIT_DATE from T_VISITS where ID > 1000 order by ID"),
        QStringList({"2|15.5|2026-04-01", "3|7.25|2026-04-02", "2|15.5|2026-04-01", "3|7.25|2026-04-02"}));
}

TEST_F(GridExchangeTest, EscDuringAnExportAsksAndKeepsWhatWasWritten)
{
    const QString file = dir.filePath("stopped.xlsx");
    // Covers both kinds of export with both answers under one file name, so a later run also has
    // to replace what the earlier one left.
    for (const bool plain : {false, true}) {
        for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
            boxes.clear();
            boxes.answer(answer);
            // Posted, not sent: the event waits in the queue until the export handles events while
            // it runs, whereas a sent one would be delivered before the export began. The queue
            // owns the event and deletes it.
            QCoreApplication::postEvent(grid,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            // A stopped export still returns true and leaves a file that can be read back.
            ASSERT_TRUE(plain ? grid->ExportXlsx(file) : grid->ExportExchange(file, false));
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.lastText(), QString::fromUtf8("Отменить операцию?"));
            // Yes: the title and the first row stay; No: every row.
            EXPECT_EQ(ReadWorkbook(file).sheets[0].rows.size(), answer == QMessageBox::Yes ? 2u : 4u)
                << plain << answer;
        }
    }
}

TEST_F(GridExchangeTest, MatchColumnsRestrictTheUpdate)
{
    // PasteKey makes NOTE a match column: the note in the file must equal the one in the table,
    // and the right key alone no longer selects a row for update. The |= keeps the column's other
    // attributes.
    grid->FindColumn("NOTE")->EditAttr |= EditAttr::PasteKey;
    TWorkbook wb;
    // Client 1 has the note "Стол #5" and the file repeats it; client 2 has an empty note and the
    // file says "other".
    wb.sheets.push_back({QString::fromUtf8("Клиенты_7"),
                         {{QString("#ID"), QString("#NAME"), QString("#NOTE")},
                          {1.0, QString::fromUtf8("Иванов-2"), QString::fromUtf8("Стол #5")},
                          {2.0, QString::fromUtf8("Петров-2"), QString("other")}}});
    TGridImport imp(grid, wb);
    imp.Check();
    imp.Run();
    // Row 1 matches its note and is updated; row 2 matches nothing, so it is inserted, and its key is taken.
    EXPECT_EQ(rows("select NAME from T_CLIENTS where ID in (1, 2) order by ID"),
              QStringList({QString::fromUtf8("Иванов-2"), QString::fromUtf8("Петров")}));
    // Errors are kept by sheet and row, both counted from zero with the titles as row 0, so the
    // refused insert does not touch the result of the row before it.
    EXPECT_TRUE(imp.RowError(0, 1).isEmpty());
    EXPECT_FALSE(imp.RowError(0, 2).isEmpty());
}

TEST_F(GridExchangeTest, LookupCellsHoldingKeysFindOrCreateTheReferencedRow)
{
    // Context 1: the cell holds the key, a missing row gives an empty reference. Context 2: a missing
    // row is created first (by its key and the text after "#", or by its natural keys), and a row the
    // database refuses to create leaves the reference empty while the row itself is still imported.
    t.exec("CREATE TABLE T_KINDS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL);\n"
           "INSERT INTO T_KINDS VALUES (1, 'Один');\n");
    TeColumn *grp = grid->FindColumn("GROUP_NAME");
    struct Case {
        bool naturalKeys; // T_GROUPS by CODE, else T_KINDS by ID
        int context;
        const char *cell;
        const char *reference; // the row's GROUP_ID, or the CODE of the group it names
    };
    // In T_KINDS key 1 exists and is used as it is, 77 under context 1 stays empty, and 55 under
    // context 2 is created. The name for 57 has 24 characters where the column takes 20, so
    // creating it fails. The order matters for G9: the context 1 case must run before the context
    // 2 case creates the group, or it would find it.
    const Case cases[] = {
        {false, 1, "1", "1"},
        {false, 1, "77#Семь", "-"},
        {false, 2, "1#Другое", "1"},
        {false, 2, "55#Новый", "55"},
        {false, 2, "57#Слишком длинное название", "-"},
        {true, 1, "'G''2'", "G'2"},
        {true, 1, "G9#Девятая", "-"},
        {true, 2, "'G''2'", "G'2"},
        {true, 2, "G9#Девятая", "G9"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.cell);
        // GROUP_ID has no foreign key, so it can hold a T_KINDS key as well, and one client column
        // serves both tables.
        grp->RefDescr.TableName = c.naturalKeys ? "T_GROUPS" : "T_KINDS";
        grp->RefDescr.SecondaryKeys = c.naturalKeys ? "CODE" : "";
        const QString name = QString("K%1").arg(i);
        TWorkbook wb;
        wb.sheets.push_back({"S", {{QString("Name"), QString("Group")}, {name, QString::fromUtf8(c.cell)}}});
        TGridImport imp(grid, wb, {{"NAME", "A", "", 0}, {"GROUP_NAME", "B", "", c.context}});
        imp.Check();
        imp.Run();
        // Holds for the 57 case too: a reference that could not be created does not fail the
        // client row.
        EXPECT_EQ(imp.Loaded(), 1) << imp.RowError(0, 1).toStdString();
        // A group created by code takes its ID from the generator, so the check reads the CODE
        // through a join; being a left join, it still returns the client when GROUP_ID is null,
        // and rows() shows that as "-".
        const QString sql = c.naturalKeys ? "select g.CODE from T_CLIENTS c left join T_GROUPS g on g.ID = "
                                            "c.GROUP_ID where c.NAME = '%1'"
                                          : "select GROUP_ID from T_CLIENTS where NAME = '%1'";
        EXPECT_EQ(rows(sql.arg(name)), QStringList{QString::fromUtf8(c.reference)});
    }
    // Created where asked and nowhere else; an existing row keeps its own text.
    EXPECT_EQ(rows("select ID, NAME from T_KINDS order by ID"),
              QStringList({QString::fromUtf8("1|Один"), QString::fromUtf8("55|Новый")}));
    // Two cases name G9 and the group exists once: the second created it, the first did not.
    EXPECT_EQ(rows("select count(*) from T_GROUPS where CODE = 'G9'"), QStringList{"1"});
}
