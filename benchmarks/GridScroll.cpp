// A grid over a 100,000-row Firebird dataset: opening it (fetching the rows and painting the first
// page) and scrolling it page by page from the first row to the last.
//   QT_QPA_PLATFORM=offscreen build/benchmarks/bench_GridScroll
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace
{
// Measures how long a grid takes to open a large dataset and to page through it. GridWindow
// separates the work in two: its constructor builds and shows an empty grid, and open() fetches
// and paints, so a benchmark can leave the first part out of its time. The opening run also
// reports how many cell texts were read beside an estimate of the cells in view.
constexpr int kRows = 100000;

TempDatabase &database()
{
    static TempDatabase *t = [] {
        auto *db = new TempDatabase;
        // Row 14, for example, is 'C14' with PRICE 5.18, QTY 2.0 and ACTIVE 0. The loop limit is
        // written out in the SQL and must equal kRows, which BM_OpenGrid checks the row count
        // against.
        db->exec("CREATE TABLE T_ITEMS (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(12), NAME VARCHAR(60),"
                 " PRICE NUMERIC(12,2), QTY DOUBLE PRECISION, ACTIVE SMALLINT);\n"
                 "SET TERM ^ ;\n"
                 "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                 "  WHILE (I < 100000) DO BEGIN\n"
                 "    INSERT INTO T_ITEMS VALUES (:I, 'C' || :I, 'Item number ' || :I, :I * 0.37, :I / 7.0, "
                 "MOD(:I, 2));\n"
                 "    I = I + 1;\n"
                 "  END\n"
                 "END^\n"
                 "SET TERM ; ^\n");
        return db;
    }();
    return *t;
}

struct GridWindow {
    QWidget win;
    TeDBGrid *grid;
    TeFibDataSet ds;
    GridWindow()
    {
        win.resize(900, 600);
        grid = new TeDBGrid(&win);
        grid->setObjectName("BenchGrid");
        grid->iniFileName = "-";
        grid->resize(900, 600);
        grid->AddColumn("ID", "Id", 60);
        grid->AddColumn("CODE", "Code", 80);
        grid->AddColumn("NAME", "Name", 240);
        grid->AddColumn("PRICE", "Price", 90);
        grid->AddColumn("QTY", "Qty", 90);
        grid->AddColumn("ACTIVE", "On", 40)->EditAttr = EditAttr::CheckBox;
        ds.setSelectSQL("select ID, CODE, NAME, PRICE, QTY, ACTIVE from T_ITEMS order by ID");
        grid->SetDataSet(&ds);
        win.show();
        // Handles the events of showing the window now, so that they do not fall into the time of
        // open().
        QCoreApplication::processEvents();
    }
    void open()
    {
        // Reset here so that the counter covers just this opening and its painting.
        grid->TextReads = 0;
        ds.Open();
        grid->Loaded();
        grid->repaint();
    }
    int visibleCells() const
    {
        // The extra row allows for one cut off at the bottom: a height of 570 with rows of 30
        // gives 19 + 1 = 20 rows, or 120 cells over six columns.
        const int rows = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize() + 1;
        return rows * grid->ColumnCount();
    }
};

void BM_OpenGrid(benchmark::State &state)
{
    database();
    for (auto _ : state) {
        state.PauseTiming();
        GridWindow w;
        state.ResumeTiming();
        w.open();
        state.PauseTiming();
        // An incomplete fetch would look fast, so it is reported as an error.
        if (w.ds.rowCount() != kRows)
            state.SkipWithError("wrong row count");
        state.counters["cells_read"] = double(w.grid->TextReads);
        state.counters["visible_cells"] = double(w.visibleCells());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollEndToEnd(benchmark::State &state)
{
    database();
    GridWindow w;
    w.open();
    QScrollBar *bar = w.grid->verticalScrollBar();
    int pages = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter gives the pages of one pass and not of all three.
        pages = 0;
        bar->setValue(0);
        w.grid->repaint();
        while (bar->value() < bar->maximum()) {
            // Qt limits the value to the maximum, so the last step may be shorter but still ends
            // the loop: with a step of 20 and a maximum of 50 it goes 20, 40, 50.
            bar->setValue(bar->value() + bar->pageStep());
            // Paints at once; mere update requests could be merged, and pages would go by undrawn.
            w.grid->viewport()->repaint();
            ++pages;
        }
    }
    state.counters["pages"] = pages;
    state.counters["rows"] = w.ds.rowCount();
}
BENCHMARK(BM_ScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
