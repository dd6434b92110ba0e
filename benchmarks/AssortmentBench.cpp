// The assortment window's full list of 10,000 items (five price rows each, three attributes) reopened and
// painted, beside the same select through the data layer; and the hall-map designer's save of 200 tables
// beside 200 parameterised updates in one transaction.
//   QT_QPA_PLATFORM=offscreen build/benchmarks/bench_assortment
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "dictionaries/DictAssortment.h"
#include "dictionaries/TablesMapDesign.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QTabWidget>
#include <benchmark/benchmark.h>

namespace
{
// Lower bound that both list benchmarks check their row count against. The script in database()
// writes the same 10000 as a literal in its WHILE loop, so the two numbers have to change
// together.
constexpr int Items = 10000;

// The first call builds and fills the database and later calls return the same one. Each benchmark
// calls this before its timed loop, so the filling is not measured, and before it opens a window
// or dataset that reads the rows.
TempDatabase &database()
{
    // K runs from 0 to 4, so an item's price rows are dated from 2025-01-01 to 2025-05-01 (4 * 30
    // = 120 days later) with prices 10 to 14. Tables stand 20 to a line on a 45-pixel step: I = 25
    // gives x = 10 + 5 * 45 = 235 and, by integer division, y = 10 + 1 * 45 = 55.
    static TempDatabase *t = [] {
        auto *db = new TempDatabase(TempDatabase::SchemaAndDemo);
        // 10,000 items in a leaf group, each with five price rows of the window's keys (price type 3,
        // currency 1) a month apart and a value of each of three attributes; 200 tables in hall 1
        db->exec(
            "insert into dict_attributes (id, name, attrib_type) values (101, 'Цвет', 5);\n"
            "insert into dict_attributes (id, name, attrib_type) values (102, 'Вес', 2);\n"
            "insert into dict_attributes (id, name, attrib_type) values (103, 'Код', 1);\n"
            "SET TERM ^ ;\n"
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE K INTEGER; BEGIN\n"
            "  WHILE (I < 10000) DO BEGIN\n"
            "    INSERT INTO dict_assortment (id, name, grp_id, unit_name, portion_sz)\n"
            "    VALUES (:I + 100000, 'Товар ' || :I, 2, 'шт', 1);\n"
            "    K = 0;\n"
            "    WHILE (K < 5) DO BEGIN\n"
            "      INSERT INTO dict_price_list (assort_id, type_price_id, currency_id, dat, price, "
            "portion_price)\n"
            "      VALUES (:I + 100000, 3, 1, DATEADD(:K * 30 DAY TO DATE '2025-01-01'), 10 + :K, 10 + :K);\n"
            "      K = K + 1;\n"
            "    END\n"
            "    INSERT INTO dict_assort_attr (attribute_id, assort_id, attr_value) VALUES (101, :I + "
            "100000, 'красный');\n"
            "    INSERT INTO dict_assort_attr (attribute_id, assort_id, attr_value) VALUES (102, :I + "
            "100000, :I);\n"
            "    INSERT INTO dict_assort_attr (attribute_id, assort_id, attr_value) VALUES (103, :I + "
            "100000, 'K' || :I);\n"
            "    I = I + 1;\n"
            "  END\n"
            "  I = 0;\n"
            "  WHILE (I < 200) DO BEGIN\n"
            "    INSERT INTO dict_tables (id, name, hall_id, x_coord, y_coord, width, height)\n"
            "    VALUES (:I + 1000, 'Стол ' || :I, 1, 10 + MOD(:I, 20) * 45, 10 + (:I / 20) * 45, 40, 40);\n"
            "    I = I + 1;\n"
            "  END\n"
            "END^\n"
            "SET TERM ; ^\n");
        return db;
    }();
    return *t;
}

// One window serves both list benchmarks: the first repaints it, the second takes its SQL and
// parameter values from it. It needs the QApplication and the filled database to exist already.
// The static holds a pointer, so no widget destructor runs at exit after the QApplication in
// main() has gone.
TDictAssortmentFrm &window()
{
    static TDictAssortmentFrm *f = [] {
        auto *frm = new TDictAssortmentFrm;
        frm->resize(1200, 800);
        frm->show();
        frm->pc1->setCurrentIndex(1);
        // Lets the pending show, resize and layout events run here rather than inside the first
        // timed iteration.
        QCoreApplication::processEvents();
        return frm;
    }();
    return *f;
}

void BM_AssortmentListOpenAndPaint(benchmark::State &state)
{
    database();
    TDictAssortmentFrm &f = window();
    for (auto _ : state) {
        // the window's date, price type or currency changed: both lists read again, the full one painted
        f.reopenItems();
        // repaint() paints before it returns. update() would only queue a paint event, and since
        // the loop processes no events the painting would go unmeasured.
        f.grAssortment->viewport()->repaint();
        if (f.qrAssortment->RecordCount() < Items)
            state.SkipWithError("too few rows");
    }
}
BENCHMARK(BM_AssortmentListOpenAndPaint)->Unit(benchmark::kMillisecond);

// Runs the window's own select without the window's grid, so the difference from the benchmark
// above is the cost of the interface around the query.
void BM_DataLayerAssortmentSelect(benchmark::State &state)
{
    database();
    TDictAssortmentFrm &f = window();
    TeFibDataSet ds;
    ds.setSelectSQL(f.qrAssortment->SelectSQL());
    // Set once, outside the timed loop, because the window's attribute list does not change
    // between iterations.
    ds.ParamByName("attributes")->setValue(TAssortmentService::attributesMacro(f.itemAttributes()));
    for (auto _ : state) {
        ds.Close();
        // The values come from the window's service object, so this select asks for the same date,
        // currency and price type as the window does.
        ds.ParamByName("dat")->setValue(f.service.priceDate);
        ds.ParamByName("cur")->setValue(f.service.currencyId);
        ds.ParamByName("tp")->setValue(f.service.typePriceId);
        ds.Open();
        if (ds.RecordCount() < Items)
            state.SkipWithError("too few rows");
    }
}
BENCHMARK(BM_DataLayerAssortmentSelect)->Unit(benchmark::kMillisecond);

// Gives both save benchmarks their own copy of the tables in hall 1, the hall the script fills.
// Fewer than 200 tables throws, which stops the program instead of timing a smaller save.
QList<TTableFrame> mapFrames()
{
    QList<TTableFrame> frames = TablesMapStore::placedTables(1);
    if (frames.size() < 200)
        throw std::runtime_error("too few tables");
    return frames;
}

void BM_MapSave(benchmark::State &state)
{
    database();
    QList<TTableFrame> frames = mapFrames();
    const TTableColors colors = TTableColors::defaults();
    int shift = 0;
    for (auto _ : state) {
        // shift alternates 1, 0, 1, so a table at x = 10 is saved at 11, then 10, then 11. Every
        // save carries changed coordinates, yet the tables do not drift however many iterations
        // run.
        shift = 1 - shift;
        for (TTableFrame &f : frames)
            f.bounds.moveLeft(f.bounds.left() + (shift ? 1 : -1));
        TablesMapStore::saveMap(frames, colors);
    }
}
BENCHMARK(BM_MapSave)->Unit(benchmark::kMillisecond);

void BM_DataLayerUpdates(benchmark::State &state)
{
    database();
    QList<TTableFrame> frames = mapFrames();
    int shift = 0;
    for (auto _ : state) {
        shift = 1 - shift;
        // One unit for each iteration puts the 200 updates under a single commit, which is timed
        // as part of the save.
        TUnitOfWork u;
        TeFIBQuery q;
        q.setSQL("update dict_tables set x_coord=:x, y_coord=:y, width=:w, height=:h where id=:id");
        for (TTableFrame &f : frames) {
            f.bounds.moveLeft(f.bounds.left() + (shift ? 1 : -1));
            q.ParamByName("x")->setValue(f.bounds.left());
            q.ParamByName("y")->setValue(f.bounds.top());
            q.ParamByName("w")->setValue(f.bounds.width());
            q.ParamByName("h")->setValue(f.bounds.height());
            q.ParamByName("id")->setValue(f.id);
            q.ExecQuery();
        }
        u.Commit();
    }
}
BENCHMARK(BM_DataLayerUpdates)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since the first list benchmark creates the window. It
    // also removes the Qt options from argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
