// Eight workstations writing check rows through one server: rows per second on separate checks (no
// conflicts), on one check (every row's trigger updates the same header: conflicts, retried), and the same
// rows through one connection. Starts its own loopback server (scripts/firebird-test-server.sh).
//
//     build/benchmarks/bench_server [seconds per case, default 5]

#include "core/DbError.h"
#include "core/UnitOfWork.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TempDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

// main prepares a database with work day 7 and checks 1 to 8, copies it to the server's folder and
// calls run once per case. In run each writer thread opens a connection of its own here, then adds
// rows in units of work until the stop flag is set, counting into atomics that all the threads
// share. The cases follow one another on the same file, so later ones start with the rows of the
// earlier ones.
std::unique_ptr<TFibDatabase> connect()
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    auto db = std::make_unique<TFibDatabase>();
    db->DataBaseName = server.databaseName("bench.fdb");
    db->UserName = server.adminUser();
    db->Password = server.adminPassword();
    db->Open();
    return db;
}

// runs counts executions of the unit's body, rows the units that succeeded and reported those
// given up. What remains is the retries: 130 runs, 100 rows and 2 reported mean 28.
struct Result {
    int rows = 0, runs = 0, reported = 0;
    double seconds = 0;
};

// writers threads for `seconds`; checkOf(writer) names the check a writer adds rows to.
Result run(int writers, double seconds, const std::function<int(int)> &checkOf)
{
    std::atomic<int> rows{0}, runs{0}, reported{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    QElapsedTimer t;
    t.start();
    // w is captured by value because the loop changes it. The rest is by reference, which holds
    // because every thread is joined before run returns.
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            auto db = connect();
            while (!stop) {
                // Drawn outside the unit, so a retry inserts the row under the same id.
                const qint64 key = db->Gen_Id("GEN_ID_JRN_RC_CHECKS");
                try {
                    RunUnitOfWork(
                        [&](TUnitOfWork &u) {
                            // Counted inside the body, which runs again at each retry.
                            ++runs;
                            u.Exec(
                                "insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, "
                                "summa) values (:id, :doc, 5, 1, 10, 10, 10)",
                                {{"id", key}, {"doc", checkOf(w)}});
                        },
                        {}, db.get());
                    ++rows;
                } catch (const EAppError &) {
                    // The row is given up and the writer goes on with a new key.
                    ++reported;
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
    // A writer sees the flag after finishing its current unit. The time is therefore read after
    // the joins, so that these last rows are divided by the time they really took.
    stop = true;
    for (auto &th : threads)
        th.join();
    return {rows.load(), runs.load(), reported.load(), t.elapsed() / 1000.0};
}

void print(const char *name, const Result &r)
{
    std::printf("| %s | %d | %.0f | %d | %d |\n", name, r.rows, r.rows / r.seconds,
                r.runs - r.rows - r.reported, r.reported);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    FirebirdTestServer &server = FirebirdTestServer::instance();
    if (!server.running()) {
        std::fprintf(stderr, "no server: %s\n", server.error().toLocal8Bit().constData());
        return 1;
    }
    {
        // The schema and its rows are built in a temporary database, which is closed before its
        // file is copied for the server to open.
        TempDatabase t(TempDatabase::Schema);
        QString checks =
            "insert into jrn_work_days (id, wallet_id, date_start) values (7, 1, '2026-03-01');\n";
        // Eight checks, because writer w, counted from 0, uses check w + 1.
        for (int i = 1; i <= 8; ++i)
            checks +=
                QStringLiteral("insert into jrn_hd_checks (id, work_day_id, summa) values (%1, 7, 0);\n")
                    .arg(i);
        t.exec(checks);
        t.db().Close();
        QFile::copy(t.path(), server.localPath("bench.fdb"));
    }
    std::printf("| case | rows | rows/s | retries | reported |\n|---|---|---|---|---|\n");
    print("1 connection", run(1, seconds, [](int) { return 1; }));
    print("8 writers, 8 checks", run(8, seconds, [](int w) { return w + 1; }));
    print("8 writers, 1 check", run(8, seconds, [](int) { return 1; }));
    return 0;
}
