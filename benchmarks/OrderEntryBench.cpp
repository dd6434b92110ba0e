// 1,000 items added one by one to one check of the demo venue: through the order entry's check operations
// (every guard, the price, the line, the discounts, the list and header refreshed), and the least work of the
// same effect written on the data layer (price look-up, insert, set_discount, commit, statements prepared).
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "sales/CheckOperations.h"
#include "tests/support/TempDatabase.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace
{

// Both benchmarks build a fresh Venue with timing paused, so they start from the same demo data
// and the same global session values, and the clock runs just for the loop that adds the rows. The
// service path opens its check with DefaultState and NewCheck, then calls InsertRow per item and
// counts the rows at the end. The data layer path writes the check header by hand, then runs three
// prepared statements and a commit per item. Both drop the Venue with timing paused again.
constexpr int kItems = 1000;
const int kAssort[] = {101, 102, 103, 104, 111, 112, 113, 114, 121, 122};

struct Venue {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    Venue()
    {
        // The service is handed a pointer to a member. The destructor body clears it before the
        // members are destroyed, so the global never points at a dead object.
        setMessageBoxService(&boxes);
        Settings::WorkStationID = 1;
        Settings::NewCheckMode = QStringLiteral("TableChoice");
        TSession &s = CurrentSession();
        s.CurrentEmployeeID = 22;
        s.CurrentPermissions = 4294984265ull;
        s.WalletID = 1;
        s.CurrencyID = 1;
        s.TypePriceID = 3;
        // The work day row and WorkDayID must agree. The hand-written check header further down
        // names day 7 as well.
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, wallet_id) values (7, 1)"));
        s.WorkDayID = 7;
    }
    ~Venue() { setMessageBoxService(nullptr); }
};

void BM_ServiceAdds1000Items(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto venue = std::make_unique<Venue>();
        TCheckOperations ops;
        // The order screen's handler of message 1025, which its own adds must not set off.
        QObject::connect(&ops, &TCheckOperations::refreshCheck, &ops, &TCheckOperations::OnRefreshCheck);
        // Answers the table choice without a dialog, and must be set before NewCheck. Table 2 is
        // also what the hand-written header uses.
        ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        ops.DefaultState();
        ops.NewCheck();
        state.ResumeTiming();
        for (int i = 0; i < kItems; ++i) {
            TCheckOperations::AddItem item;
            // The ten ids repeat in turn, so 1,000 items add each of them 100 times.
            item.assortId = kAssort[i % 10];
            ops.InsertRow(item);
        }
        state.PauseTiming();
        if (ops.qrJrnRcChecks.RecordCount() != kItems)
            state.SkipWithError("not every item was added");
        venue.reset();
        state.ResumeTiming();
    }
}

void BM_DataLayerAdds1000Items(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto venue = std::make_unique<Venue>();
        Db::Exec(
            QStringLiteral("insert into jrn_hd_checks (id, work_day_id, ws_id, employee_id, type_price_id, "
                           "num, table_id) values (1, 7, 1, 22, 3, '100220001', 2)"));
        TeFIBQuery price, insert, discount;
        price.setSQL(QStringLiteral("select first 1 price from dict_price_list where assort_id=:a and "
                                    "type_price_id=3 and currency_id=1 and dat<=current_date "
                                    "order by dat desc, min_cnt desc"));
        // One value of p fills origin_price, price and summa, which agree because cnt is 1: a
        // price of 25 gives a sum of 25.
        insert.setSQL(
            QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, origin_price, price, cnt, "
                           "summa, to_print) values (1, :a, :p, :p, 1, :p, 1)"));
        discount.setSQL(QStringLiteral("execute procedure set_discount(1, 0, 3)"));
        state.ResumeTiming();
        for (int i = 0; i < kItems; ++i) {
            // A unit per item means 1,000 commits in the timed loop, not one at the end.
            TUnitOfWork unit;
            price.ParamByName(QStringLiteral("a"))->setValue(kAssort[i % 10]);
            price.ExecQuery();
            const double p = price.Fields(0)->value().toDouble();
            // The cursor is closed before the same statement is executed for the next item.
            price.Close();
            insert.ParamByName(QStringLiteral("a"))->setValue(kAssort[i % 10]);
            insert.ParamByName(QStringLiteral("p"))->setValue(p);
            insert.ExecQuery();
            discount.ExecQuery();
            unit.Commit();
        }
        state.PauseTiming();
        venue.reset();
        state.ResumeTiming();
    }
}

} // namespace

// One iteration already adds 1,000 items, so the milliseconds shown read as microseconds per item.
BENCHMARK(BM_DataLayerAdds1000Items)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ServiceAdds1000Items)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
