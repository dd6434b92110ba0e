// The grid's formula run and its spreadsheet exchange over 100,000 rows of an embedded database, beside
// the least data-layer work that gives the same result:
//  - ROUND(@PRICE*1.2, 2) written over every row against the same UPDATE, one transaction each;
//  - an exchange export of six columns (key, text, integer, numeric, date, pick list) and its import into
//    an empty table (CommitAfter 1,000) against inserting the same rows through TeFIBQuery in one
//    transaction.
//   QT_QPA_PLATFORM=offscreen build/benchmarks/bench_gridexchange
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"
#include "uikit/eGrCalc.h"
#include "uikit/eGridImport.h"
#include "uikit/eXlsReader.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

namespace
{
// Times grid operations beside plain statements that do the same work. Three tables with equal
// columns are built once: T_SRC is read, T_DST is emptied before each insert or import, and T_CALC
// takes both price updates. GridOn puts a window, a grid and a dataset over one of them, and
// Answers installs scripted message boxes for the length of a run. The export leaves a workbook in
// a temporary folder for the import, which writes it itself when it is absent.
constexpr int kRows = 100000;

// Built by the lambda on the first call and held by pointer until the process ends. The data-layer
// runs and GridOn call it before their first statement, so the tables exist whichever benchmark
// runs first.
TempDatabase &database()
{
    static TempDatabase *t = [] {
        auto *db = new TempDatabase;
        const char *columns =
            "(ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), QTY INTEGER, PRICE NUMERIC(12,2), "
            "DT DATE, KIND INTEGER)";
        // SET TERM changes the terminator so that the semicolons inside the block do not end it.
        // Row 100, for example, gets QTY 0, PRICE 37.00, DT 2026-04-11 and KIND 1. T_CALC is
        // copied last, once T_SRC is full.
        db->exec(QString("CREATE TABLE T_SRC %1;\nCREATE TABLE T_DST %1;\nCREATE TABLE T_CALC %1;\n"
                         "SET TERM ^ ;\n"
                         "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                         "  WHILE (I < %2) DO BEGIN\n"
                         "    INSERT INTO T_SRC VALUES (:I, 'Item number ' || :I, MOD(:I, 50), :I * 0.37,\n"
                         "      DATEADD(MOD(:I, 365) DAY TO DATE '2026-01-01'), MOD(:I, 3));\n"
                         "    I = I + 1;\n"
                         "  END\n"
                         "END^\n"
                         "SET TERM ; ^\n"
                         "INSERT INTO T_CALC SELECT * FROM T_SRC;\n")
                     .arg(columns)
                     .arg(kRows));
        return db;
    }();
    return *t;
}

// The window owns the grid as its Qt parent, so the raw pointer is not deleted here.
struct GridOn {
    QWidget win;
    TeDBGrid *grid;
    TeFibDataSet ds;
    explicit GridOn(const QString &table)
    {
        database();
        win.resize(700, 400);
        grid = new TeDBGrid(&win);
        grid->setObjectName("Bench" + table);
        grid->Id = 1;
        grid->iniFileName = "-";
        grid->AddColumn("ID", "Id", 60);
        grid->AddColumn("NAME", "Name", 200);
        grid->AddColumn("QTY", "Qty", 60);
        grid->AddColumn("PRICE", "Price", 80);
        grid->AddColumn("DT", "Date", 80);
        TeColumn *kind = grid->AddColumn("KIND", "Kind", 80);
        kind->EditAttr = EditAttr::PickList;
        // The generated KIND is 0, 1 or 2, so the list needs three entries.
        kind->PickList = {"Hot", "Cold", "Bar"};
        ds.setSelectSQL(QString("select ID, NAME, QTY, PRICE, DT, KIND from %1 order by ID").arg(table));
        ds.AutoUpdateOptions.UpdateTableName = table;
        // ID is the primary key in all three tables, so it identifies exactly one row for an
        // update.
        ds.AutoUpdateOptions.KeyFields = "ID";
        grid->SetDataSet(&ds);
        ds.Open();
        grid->Loaded();
    }
};

// The boxes are declared before the scope that takes their address, so they are also destroyed
// after it.
struct Answers {
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped{&boxes};
};

QTemporaryDir &dir()
{
    // Static, so the folder and its workbook survive from the export run to the import run; Qt
    // removes them when the program exits.
    static QTemporaryDir d;
    return d;
}

QString exported()
{
    return dir().filePath("exchange.xlsx");
}

void BM_UpdateDataLayer(benchmark::State &state)
{
    database();
    for (auto _ : state) {
        TUnitOfWork unit;
        // Each iteration starts from the last one's result: 37.00 becomes 44.40, then 53.28, then
        // 63.94. The number of rows written stays the same.
        unit.Exec("update T_CALC set PRICE = round(PRICE * 1.2, 2)");
        unit.Commit();
    }
}
BENCHMARK(BM_UpdateDataLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FormulaRun(benchmark::State &state)
{
    Answers a;
    GridOn g("T_CALC");
    g.win.show();
    g.grid->setFocus();
    // Counted from 0, column 3 is PRICE, the column the formula is meant for.
    g.grid->SetSelectedIndex(3);
    for (auto _ : state) {
        TUnitOfWork unit;
        // Ctrl+E has to come first, because the next lines type into the formula form it brings
        // up. Return starts the calculation, and the unit is committed before Escape is sent.
        QTest::keyClick(g.grid, Qt::Key_E, Qt::ControlModifier);
        g.grid->GrCalcFrm()->edFormula->setEditText("ROUND(@PRICE*1.2, 2)");
        QTest::keyClick(g.grid->GrCalcFrm()->edFormula->lineEdit(), Qt::Key_Return);
        unit.Commit();
        QTest::keyClick(g.grid->GrCalcFrm()->edFormula->lineEdit(), Qt::Key_Escape);
    }
    state.counters["rows"] = g.grid->DataSet()->rowCount();
}
BENCHMARK(BM_FormulaRun)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InsertDataLayer(benchmark::State &state)
{
    database();
    // The rows as the export reads them, held in memory.
    std::vector<QVector<QVariant>> rows;
    {
        TeFIBQuery q;
        q.setSQL("select ID, NAME, QTY, PRICE, DT, KIND from T_SRC order by ID");
        q.ExecQuery();
        while (q.Open() && !q.Eof()) {
            // The rows are kept in memory so that reading T_SRC stays out of the insert times.
            rows.push_back(q.currentRow());
            q.Next();
        }
        q.Close();
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the second iteration would insert the same IDs again and break the primary
        // key. It runs with the timer paused.
        Db::Exec("delete from T_DST");
        state.ResumeTiming();
        TUnitOfWork unit;
        TeFIBQuery q;
        q.setSQL("insert into T_DST (ID, NAME, QTY, PRICE, DT, KIND) values (:ID, :NAME, :QTY, :PRICE, :DT, "
                 ":KIND)");
        for (const auto &r : rows) {
            // Parameters are filled by position, so the select list and the VALUES list must keep
            // the same order, and the 6 must match their length.
            for (int i = 0; i < 6; ++i)
                q.Params()[i]->setValue(r[i]);
            q.ExecQuery();
        }
        unit.Commit();
    }
}
BENCHMARK(BM_InsertDataLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExchangeExport(benchmark::State &state)
{
    Answers a;
    GridOn g("T_SRC");
    for (auto _ : state) {
        QString error;
        // Every iteration writes to the same path, and the last workbook stays there for the
        // import.
        if (!g.grid->ExportExchange(exported(), false, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
}
BENCHMARK(BM_ExchangeExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExchangeImport(benchmark::State &state)
{
    Answers a;
    // The file is absent when the import is run alone, as the folder is new for each process. This
    // preparation happens before the timed loop.
    if (!QFile::exists(exported())) {
        GridOn src("T_SRC");
        src.grid->ExportExchange(exported(), false);
    }
    GridOn g("T_DST");
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Db::Exec("delete from T_DST");
        // The grid is reloaded after the delete so that it no longer holds the previous
        // iteration's rows.
        g.grid->RefreshData();
        state.ResumeTiming();
        // The workbook is read after the timer resumes, so parsing it counts as part of the
        // import.
        TGridImport imp(g.grid, ReadWorkbook(exported()));
        imp.CommitAfter = 1000;
        imp.Check();
        imp.Run();
        // Summed over the iterations: 2 failures in each of three would be reported as 6. The row
        // count below is that of the last import alone.
        failed += imp.Failed();
    }
    state.counters["failed"] = failed;
    state.counters["rows"] = g.grid->DataSet()->rowCount();
}
BENCHMARK(BM_ExchangeImport)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    // An unset or empty variable becomes offscreen, and any other value is kept. Qt chooses its
    // platform when QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    Settings::CanSortTable = "Yes";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
