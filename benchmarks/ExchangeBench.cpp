// Dictionaries of 100,000 rows downloaded from the server stand-in on loopback and applied, against a bulk
// insert of the same rows through the data layer.
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "exchange/SockSync.h"
#include "tests/exchange/sim/SyncSimulator.h"
#include "tests/support/TempDatabase.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

namespace
{
// Compares loading 100,000-row dictionaries through the exchange client with inserting as many
// rows by hand. The runs share one Bench, built on the first call of bench(), which fills the
// simulator's tables, gives the keyed table its old rows and closes its own connection. Each
// download run then makes a new client on the same database file, requests a table, applies it and
// commits. The bulk insert opens the file itself and replaces the price list inside one unit of
// work.
constexpr int kRows = 100000;

struct Bench {
    QTemporaryDir dir;
    TempDatabase db{TempDatabase::Schema};
    SyncSimulator sim;
    ScriptedMessageBoxes boxes;
    Bench()
    {
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        setProgramFolder(dir.path());
        // The service gets a pointer to a member, so the Bench must outlive whatever shows a
        // message; as a static it lasts until the program ends.
        setMessageBoxService(&boxes);
        sim.start();
        QList<SyncSimulator::Row> prices, items;
        for (int i = 1; i <= kRows; ++i) {
            // Values travel as text, and the price has a decimal comma: row 12345 gives 345 and
            // 45, sent as "345,45".
            prices.append({{"id", QString::number(i)},
                           {"assort_id", QString::number(i)},
                           {"type_price_id", "1"},
                           {"currency_id", "1"},
                           {"dat", "2024-03-05"},
                           {"price", QStringLiteral("%1,%2").arg(i % 1000).arg(i % 100)}});
            items.append({{"id", QString::number(i)},
                          {"name", QStringLiteral("Товар %1").arg(i)},
                          {"grp_id", "null"}});
        }
        sim.setTable(QStringLiteral("dict_price_list"), prices);
        sim.setTable(QStringLiteral("dict_assortment"), items);
        // The keyed table holds every row already: the application updates them all.
        TUnitOfWork uow(&db.db());
        TeFIBQuery q;
        q.setDatabase(&db.db());
        q.setSQL(QStringLiteral("insert into dict_assortment (id, name) values (:id, :name)"));
        // The ids 1 to kRows are those of the simulator's rows, while the names differ, so the
        // keyed run finds a changed name for each id.
        for (int i = 1; i <= kRows; ++i) {
            q.ParamByName(QStringLiteral("id"))->setValue(i);
            q.ParamByName(QStringLiteral("name"))->setValue(QStringLiteral("Старое имя %1").arg(i));
            q.ExecQuery();
        }
        uow.Commit();
        // The rows are committed and this connection is closed before a client opens the same file
        // by its path.
        db.db().Close();
    }
    std::unique_ptr<TSockSync> client()
    {
        auto c = std::make_unique<TSockSync>();
        c->RemoteIP = QStringLiteral("127.0.0.1");
        c->Port = sim.port();
        c->EmployeeID = QStringLiteral("1");
        c->DbName = db.path();
        c->Init();
        return c;
    }
    // A keyed table passes "id" as its key and false as the last argument; a replaced one passes
    // an empty key and true. Nothing in this program catches the exceptions, so a failed step ends
    // it instead of yielding a time.
    void downloadAndApply(const QString &table, bool keyed)
    {
        auto c = client();
        if (!c->SendRequest(QStringLiteral("get_table"), table, QString()))
            throw std::runtime_error("download failed");
        // Declared after the client, so it is destroyed first, while the client whose database it
        // uses still exists.
        TUnitOfWork uow(c->Db());
        if (!c->UpdateTable(table, keyed ? QStringLiteral("id") : QString(), !keyed) || c->LastOutcome.failed)
            throw std::runtime_error("application failed");
        uow.Commit();
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

void BM_ReplacedDictionaryDownloadedAndApplied(benchmark::State &state)
{
    for (auto _ : state)
        bench().downloadAndApply(QStringLiteral("dict_price_list"), false);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BulkInsertThroughTheDataLayer(benchmark::State &state)
{
    for (auto _ : state) {
        TFibDatabase db;
        db.DataBaseName = bench().db.path();
        db.Open();
        TUnitOfWork uow(&db);
        // Clears what an earlier run left, in the same unit of work as the inserts.
        uow.Exec(QStringLiteral("delete from dict_price_list"));
        TeFIBQuery q;
        q.setDatabase(&db);
        q.setSQL(QStringLiteral(
            "insert into dict_price_list (id, assort_id, type_price_id, currency_id, dat, price) "
            "values (:id, :assort_id, :type_price_id, :currency_id, :dat, :price)"));
        const QDate dat(2024, 3, 5);
        for (int i = 1; i <= kRows; ++i) {
            q.ParamByName(QStringLiteral("id"))->setValue(i);
            q.ParamByName(QStringLiteral("assort_id"))->setValue(i);
            q.ParamByName(QStringLiteral("type_price_id"))->setValue(1);
            q.ParamByName(QStringLiteral("currency_id"))->setValue(1);
            q.ParamByName(QStringLiteral("dat"))->setValue(dat);
            // Row 12345 gives 345 + 45 / 100.0 = 345.45; dividing by 100.0 keeps the fraction that
            // integer division would drop.
            q.ParamByName(QStringLiteral("price"))->setValue(i % 1000 + (i % 100) / 100.0);
            q.ExecQuery();
        }
        uow.Commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_KeyedDictionaryDownloadedAndApplied(benchmark::State &state)
{
    for (auto _ : state)
        bench().downloadAndApply(QStringLiteral("dict_assortment"), true);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_ReplacedDictionaryDownloadedAndApplied)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BulkInsertThroughTheDataLayer)->Unit(benchmark::kMillisecond)->Iterations(1);
// One pass only: a second would find the names already replaced by the downloaded ones.
BENCHMARK(BM_KeyedDictionaryDownloadedAndApplied)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
