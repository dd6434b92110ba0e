// Rendering speed of the report engine: a 1,000-row list with a group per 50 rows, to PDF.
//   build/benchmarks/bench_reports

#include "uikit/ReportEngine.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

// Fixture fills an in-memory dataset called Sales, and this template reaches it by that name. Each
// pass builds a new TfrxReport, adds the dataset, loads the template and prepares the pages. One
// benchmark then exports to PDF and the other stops after preparing, so the gap between their
// times is roughly the cost of the export.
const char *kList = R"(<report name="Продажи за период">
  <page paper="A4" margins="10 10 10 10">
    <pageHeader height="10"><text x="0" y="0" w="190" h="8" bold="true" size="12">Продажи за период</text></pageHeader>
    <masterData dataset="Sales" height="5">
      <group condition="[Sales.&quot;GRP&quot;]">
        <groupHeader height="6"><text x="0" y="0" w="190" h="6" bold="true">Группа [Sales."GRP"]</text></groupHeader>
        <groupFooter height="6"><text x="100" y="0" w="90" h="6" align="right">Итого: [SUM(Sales."AMOUNT"):#,##0.00]</text></groupFooter>
      </group>
      <text x="0" y="0" w="20" h="5" align="right">[Line#]</text>
      <text x="22" y="0" w="100" h="5">[Sales."NAME"]</text>
      <text x="124" y="0" w="30" h="5" align="right" format="0.###">[Sales."QTY"]</text>
      <text x="156" y="0" w="34" h="5" align="right" format="#,##0.00">[Sales."AMOUNT"]</text>
      <line x1="0" y1="5" x2="190" y2="5" width="0.1"/>
    </masterData>
    <reportSummary height="8"><text x="100" y="1" w="90" h="6" align="right" bold="true">Всего: [SUM(Sales."AMOUNT"):#,##0.00]</text></reportSummary>
    <pageFooter height="6"><text x="0" y="0" w="190" h="6" align="right">Стр. [Page#] из [TotalPages#]</text></pageFooter>
  </page>
</report>)";

struct Fixture {
    // The template's fields use these column names, and addRow passes its values in this order.
    ReportMemoryDataSet sales{"Sales", {"GRP", "NAME", "QTY", "AMOUNT"}};
    Fixture(int rows)
    {
        // Integer division makes the groups: rows 0 to 49 get 0 and row 999 gets 19, so 1,000 rows
        // come already sorted into 20 groups. Quantities run from 1 to 7 and amounts from 0.25 to
        // 1200.25.
        for (int i = 0; i < rows; ++i)
            sales.addRow({i / 50, QStringLiteral("Блюдо номер %1 из меню ресторана").arg(i), 1 + i % 7,
                          (i % 97) * 12.5 + 0.25});
    }
};

void BM_Render1000RowsToPdf(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    QTemporaryDir dir;
    const QString file = dir.filePath("list.pdf");
    int pages = 0;
    for (auto _ : state) {
        TfrxReport rep;
        rep.AddDataSet(&f.sales);
        // The chain stops at the first step that fails, so lastError is read right after that
        // step.
        if (!rep.LoadFromStream(kList) || !rep.PrepareReport() || !rep.Export(file))
            state.SkipWithError(rep.lastError().toUtf8().constData());
        pages = rep.PageCount();
    }
    // The report dies with each pass, so the count is kept outside the loop and the last pass
    // supplies it.
    state.counters["pages"] = pages;
}
BENCHMARK(BM_Render1000RowsToPdf)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Prepare1000Rows(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    for (auto _ : state) {
        TfrxReport rep;
        rep.AddDataSet(&f.sales);
        rep.LoadFromStream(kList);
        rep.PrepareReport();
        benchmark::DoNotOptimize(rep.PageCount());
    }
}
BENCHMARK(BM_Prepare1000Rows)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform is read when QApplication is built, so it is set before that. A value already
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
