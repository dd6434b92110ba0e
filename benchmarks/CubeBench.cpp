// The cube's pivot over 100,000 rows of an embedded database (two row fields, one column field, a sum)
// beside the same GROUP BY through the data layer; opening (fetch and first layout) beside them.
#include "core/FibDatabase.h"
#include "core/eFibQuery.h"
#include "uikit/eCubeData.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace
{

constexpr int kRows = 100000;

struct Bench {
    QTemporaryDir dir;
    TFibDatabase db;
    TCubeData data;
    TCubeLayout layout;
    Bench()
    {
        const QString path = dir.filePath("cube.fdb");
        TFibDatabase::CreateDatabase(path);
        db.DataBaseName = path;
        db.Open();
        TFibDatabase::setDefaultDatabase(&db);
        db.ExecuteImmediate("create table sales (hall varchar(20), waiter varchar(20), grp varchar(20), "
                            "summa numeric(15,2))");
        db.DefaultTransaction()->Commit();
        db.ExecuteImmediate(QStringLiteral("execute block as declare i integer = 0; begin "
                                           "while (i < %1) do begin "
                                           "insert into sales values ('Зал ' || mod(:i, 4), 'Официант ' || mod(:i, 25), "
                                           "'Группа ' || mod(:i, 12), mod(:i, 997) * 1.5); i = i + 1; end end")
                                .arg(kRows));
        db.DefaultTransaction()->Commit();
        layout.rows = {{"HALL"}, {"WAITER"}};
        layout.cols = {{"GRP"}};
        layout.measures = {{"SUMMA", TCubeAgg::Sum}};
        data = load();
    }
    static TCubeData load()
    {
        TeFibDataSet ds;
        ds.setSelectSQL("select hall, waiter, grp, summa from sales");
        ds.Open();
        return TCubeData::fromDataSet(ds);
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

// A new layout over the rows the cube holds.
void BM_PivotLoadedRows(benchmark::State &state)
{
    Bench &b = bench();
    for (auto _ : state) {
        TCubeResult r = CubePivot(b.data, b.layout);
        benchmark::DoNotOptimize(r.cells.data());
    }
}
BENCHMARK(BM_PivotLoadedRows)->Unit(benchmark::kMillisecond);

// The same figures from the server.
void BM_GroupByDataLayer(benchmark::State &state)
{
    bench();
    for (auto _ : state) {
        TeFibDataSet ds;
        ds.setSelectSQL("select hall, waiter, grp, sum(summa) from sales group by hall, waiter, grp");
        ds.Open();
        benchmark::DoNotOptimize(ds.rowCount());
    }
}
BENCHMARK(BM_GroupByDataLayer)->Unit(benchmark::kMillisecond);

// Opening the cube: fetch every row, then the first layout.
void BM_OpenCube(benchmark::State &state)
{
    Bench &b = bench();
    for (auto _ : state) {
        TCubeData d = Bench::load();
        TCubeResult r = CubePivot(d, b.layout);
        benchmark::DoNotOptimize(r.cells.data());
    }
}
BENCHMARK(BM_OpenCube)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
