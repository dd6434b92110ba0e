// The touch client list over 100,000 partners: a two-letter prefix typed into "Ф.И.О.", the list reopened
// and painted, beside the same select with the same conditions run through the data layer.
//   QT_QPA_PLATFORM=offscreen build/benchmarks/bench_clients
#include "core/eFibQuery.h"
#include "dictionaries/DictClients.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace
{
// Filled once, on the first call, and shared by both benchmarks. Multiples of 26 from 0 to 99996
// get the "Ив" prefix, which makes 3847 matching clients; the checks for 3800 rows below rest on
// that number.
TempDatabase &database()
{
    static TempDatabase *t = [] {
        auto *db = new TempDatabase(TempDatabase::SchemaAndDemo);
        // 100,000 clients; one in 26 begins with "Ив"
        db->exec("SET TERM ^ ;\n"
                 "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                 "  WHILE (I < 100000) DO BEGIN\n"
                 "    INSERT INTO dict_partners (id, name, attr_client, partner_type, card_key)\n"
                 "    VALUES (:I + 100000, IIF(MOD(:I, 26) = 0, 'Ив', 'Пе') || 'клиент ' || :I, 1, 3,"
                 "            '5' || :I);\n"
                 "    I = I + 1;\n"
                 "  END\n"
                 "END^\n"
                 "SET TERM ; ^\n");
        return db;
    }();
    return *t;
}

void BM_TouchListPrefix(benchmark::State &state)
{
    database();
    TDictClientsFrm f;
    f.show();
    QCoreApplication::processEvents();
    int flip = 0;
    for (auto _ : state) {
        // setText() signals a change only when the text differs, so the two spellings alternate to
        // make every iteration a new search. Neither equals the stored "Ив", so the row check
        // passes only while the search ignores case.
        f.edName->setText(flip++ % 2 ? "ИВ" : "ив");
        f.Grid()->viewport()->repaint();
        if (f.DataSet()->RecordCount() < 3800)
            state.SkipWithError("too few rows");
    }
}
BENCHMARK(BM_TouchListPrefix)->Unit(benchmark::kMillisecond);

void BM_DataLayerPrefix(benchmark::State &state)
{
    database();
    TeFibDataSet ds;
    ds.setSelectSQL(ClientList::SelectSql());
    ClientList::SetupConditions(ds);
    // The name condition is switched on before ApplyConditions(), and both come before the loop,
    // so the iterations only bind a new prefix and reopen.
    ds.Conditions.ByName("on_name").Enabled = true;
    ds.ApplyConditions();
    int flip = 0;
    for (auto _ : state) {
        ds.Close();
        ds.ParamByName("name")->setValue(flip++ % 2 ? "ИВ" : "ив");
        ds.Open();
        if (ds.RecordCount() < 3800)
            state.SkipWithError("too few rows");
    }
}
BENCHMARK(BM_DataLayerPrefix)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // BM_TouchListPrefix creates a form, and Qt allows no widget before the application object
    // exists.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
