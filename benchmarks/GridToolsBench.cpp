// Column sums of the grid over a 100,000-row Firebird dataset beside SELECT SUM through the data layer:
// every row, a two-mark range and 10,000 marked rows.
//   QT_QPA_PLATFORM=offscreen build/benchmarks/bench_gridtools
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace
{
// Times the grid's column sum against SELECT SUM over the same table. The table is created on the
// first call of database(), and a single Grid, built on first use, serves the three grid runs.
// Marks stay on that grid between runs, so each run clears them and sets its own before its timed
// loop. Message boxes are scripted, which lets the sums run without a user.
TempDatabase &database()
{
    static TempDatabase *t = [] {
        auto *db = new TempDatabase;
        db->exec("CREATE TABLE T_ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), PRICE DOUBLE "
                 "PRECISION);\n"
                 "SET TERM ^ ;\n"
                 "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                 "  WHILE (I < 100000) DO BEGIN\n"
                 "    INSERT INTO T_ITEMS VALUES (:I, 'Item number ' || :I, :I * 0.37);\n"
                 "    I = I + 1;\n"
                 "  END\n"
                 "END^\n"
                 "SET TERM ; ^\n");
        return db;
    }();
    return *t;
}

struct Grid {
    ScriptedMessageBoxes boxes;
    // Takes the address of boxes, which therefore has to be declared first.
    ScopedMessageBoxes scoped{&boxes};
    QWidget win;
    TeDBGrid *grid;
    TeFibDataSet ds;
    Grid()
    {
        database();
        win.resize(600, 400);
        grid = new TeDBGrid(&win);
        grid->setObjectName("BenchGrid");
        grid->iniFileName = "-";
        grid->AddColumn("ID", "Id", 60);
        grid->AddColumn("NAME", "Name", 240);
        grid->AddColumn("PRICE", "Price", 90);
        ds.setSelectSQL("select ID, NAME, PRICE from T_ITEMS order by ID");
        grid->SetDataSet(&ds);
        ds.Open();
        grid->Loaded();
        // Counted from 0, column 2 is PRICE, the one SumColumn is to add up.
        grid->SetSelectedIndex(2);
    }
    // The boxes are cleared after every sum, so an answer needed by the next one has to be given
    // again.
    void sum()
    {
        grid->SumColumn();
        boxes.clear();
    }
};

Grid &grid()
{
    static Grid *g = new Grid;
    return *g;
}

void BM_SelectSumDataLayer(benchmark::State &state)
{
    database();
    TeFIBQuery q;
    q.setSQL("select sum(PRICE) from T_ITEMS");
    for (auto _ : state) {
        q.ExecQuery();
        // Keeps the compiler from dropping the read of a result that nothing else uses.
        benchmark::DoNotOptimize(q.Fields(0)->value());
        q.Close();
    }
}
// No iteration count is fixed here, so the library repeats the loop until it has run long enough
// to measure.
BENCHMARK(BM_SelectSumDataLayer)->Unit(benchmark::kMillisecond);

void BM_SumColumnAllRows(benchmark::State &state)
{
    Grid &g = grid();
    g.grid->ClearMarks();
    for (auto _ : state)
        g.sum();
}
BENCHMARK(BM_SumColumnAllRows)->Unit(benchmark::kMillisecond);

void BM_SumColumnTwoMarkRange(benchmark::State &state)
{
    Grid &g = grid();
    g.grid->ClearMarks();
    // MarkRec works on the current row, so the row is set first. Rows 10 to 99990, both ends
    // included, are 99,981 rows, nearly the whole table.
    g.ds.setCurrentRow(10);
    g.grid->MarkRec(false);
    g.ds.setCurrentRow(99990);
    g.grid->MarkRec(false);
    for (auto _ : state) {
        // The answer must be waiting before the sum starts, because the call does not return to
        // this loop to ask for it.
        g.boxes.answer(QMessageBox::Yes);
        g.sum();
    }
}
BENCHMARK(BM_SumColumnTwoMarkRange)->Unit(benchmark::kMillisecond);

void BM_SumColumn10000Marks(benchmark::State &state)
{
    Grid &g = grid();
    g.grid->ClearMarks();
    // Rows 0, 10, 20 and so on to 99990 make 10,000 marks, set before timing begins.
    for (int r = 0; r < 100000; r += 10) {
        g.ds.setCurrentRow(r);
        g.grid->MarkRec(false);
    }
    for (auto _ : state)
        g.sum();
}
BENCHMARK(BM_SumColumn10000Marks)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Set before grid() first builds the grid.
    Settings::CanSortTable = "Yes";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
