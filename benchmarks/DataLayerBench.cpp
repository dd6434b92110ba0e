// Inserting and fetching 10,000 rows through the data layer, against the same work written directly
// on the Firebird client's object API.
#include "core/FibDatabase.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>

using namespace Firebird;

namespace
{

// Rows in each batch. Multiplied by the iteration count it gives the items processed, from which
// the library reports rows per second.
constexpr int kRows = 10000;

// Members are destroyed in reverse order, so db goes before dir removes the directory holding its
// file; keep dir declared first.
struct Bench {
    QTemporaryDir dir;
    TFibDatabase db;
    Bench()
    {
        QString path = dir.filePath("bench.fdb");
        TFibDatabase::CreateDatabase(path);
        db.DataBaseName = path;
        db.Open();
        db.ExecuteImmediate("create table bench (id integer not null primary key, name varchar(40), "
                            "amount numeric(15,2), created timestamp)");
        // The queries and datasets below are constructed without naming a database, so the default
        // has to be set before the first of them is used.
        TFibDatabase::setDefaultDatabase(&db);
    }
    // Each insert run writes ids 0 to 9999 again, so the table must be emptied first or the
    // primary key would reject the rows.
    void clear() { db.ExecuteImmediate("delete from bench"); }
    void fill()
    {
        clear();
        insertLayer();
    }
    void insertLayer()
    {
        // All rows in one unit of work, as the program writes a batch: outside a unit each statement
        // would commit on its own.
        TUnitOfWork unit(&db);
        // The SQL is set once and only the parameters change from row to row, matching the single
        // prepare in BM_DirectInsert.
        TeFIBQuery q;
        q.setSQL("insert into bench (id, name, amount, created) values (:id, :name, :amount, :created)");
        const QDateTime ts(QDate(2024, 5, 1), QTime(12, 0));
        for (int i = 0; i < kRows; ++i) {
            q.ParamByName("id")->setValue(i);
            q.ParamByName("name")->setValue(QStringLiteral("Позиция %1").arg(i));
            q.ParamByName("amount")->setValue(i * 1.25);
            q.ParamByName("created")->setValue(ts.addSecs(i));
            q.ExecQuery();
        }
        unit.Commit();
    }
};

// Created on first use and shared, so the layer and the direct code work on the same table through
// the same attachment.
Bench &bench()
{
    static Bench b;
    return b;
}

IMaster *master()
{
    return fb_get_master_interface();
}

struct Row {
    int id;
    QString name;
    double amount;
    QDateTime created;
};

void BM_LayerInsert(benchmark::State &state)
{
    Bench &b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.clear();
        state.ResumeTiming();
        b.insertLayer();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Writes the same rows as insertLayer() by filling the client's message buffer by hand. Clearing
// the table is kept out of the timing, while starting the transaction, preparing and committing
// are inside it.
void BM_DirectInsert(benchmark::State &state)
{
    Bench &b = bench();
    IUtil *util = master()->getUtilInterface();
    for (auto _ : state) {
        state.PauseTiming();
        b.clear();
        state.ResumeTiming();
        // This wrapper turns a failed call into an exception, which is why no result is checked
        // below.
        ThrowStatusWrapper st(master()->getStatus());
        ITransaction *tra = b.db.attachment()->startTransaction(&st, 0, nullptr);
        IStatement *stmt = b.db.attachment()->prepare(
            &st, tra, 0, "insert into bench (id, name, amount, created) values (?, ?, ?, ?)", SQL_DIALECT_V6,
            0);
        IMessageMetadata *meta = stmt->getInputMetadata(&st);
        // The buffer holds one whole parameter message. Field positions are asked from the
        // metadata, with indexes 0 to 3 following the order of the question marks: id, name,
        // amount, created.
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        unsigned off[4], nul[4];
        for (unsigned i = 0; i < 4; ++i) {
            off[i] = meta->getOffset(&st, i);
            nul[i] = meta->getNullOffset(&st, i);
        }
        const int amountScale = meta->getScale(&st, 2);
        const QDateTime ts(QDate(2024, 5, 1), QTime(12, 0));
        for (int i = 0; i < kRows; ++i) {
            // Each field has a two-byte null flag, and zero means the value is present.
            for (unsigned k = 0; k < 4; ++k)
                std::memset(&buf[nul[k]], 0, sizeof(short));
            std::memcpy(&buf[off[0]], &i, 4);
            QByteArray name = QStringLiteral("Позиция %1").arg(i).toUtf8();
            // A varchar is a two-byte length followed by the text without a terminator. The length
            // counts bytes, not characters: "Позиция 7" is 9 characters but 16 bytes in UTF-8.
            unsigned short len = static_cast<unsigned short>(name.size());
            std::memcpy(&buf[off[1]], &len, 2);
            std::memcpy(&buf[off[1] + 2], name.constData(), len);
            double amount = i * 1.25;
            // numeric(15,2) travels as a 64-bit integer with scale -2, so row 3 with 3.75 is sent
            // as 3.75 * 100 = 375. Rounding keeps a floating-point error from dropping a unit.
            qint64 scaled = qRound64(amount * std::pow(10.0, -amountScale));
            std::memcpy(&buf[off[2]], &scaled, 8);
            QDateTime t = ts.addSecs(i);
            ISC_TIMESTAMP x;
            x.timestamp_date = util->encodeDate(t.date().year(), t.date().month(), t.date().day());
            x.timestamp_time = util->encodeTime(t.time().hour(), t.time().minute(), t.time().second(), 0);
            std::memcpy(&buf[off[3]], &x, sizeof x);
            stmt->execute(&st, tra, meta, buf.data(), nullptr, nullptr);
        }
        // free() and commit() release their own interfaces when they succeed, so only the metadata
        // needs release() and the status dispose().
        meta->release();
        stmt->free(&st);
        tra->commit(&st);
        st.dispose();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The table is filled once before the loop. Each iteration uses a new dataset and ends the default
// transaction, so that commit is part of the measured time, as it is in BM_DirectFetch.
void BM_LayerFetch(benchmark::State &state)
{
    Bench &b = bench();
    b.fill();
    for (auto _ : state) {
        TeFibDataSet ds;
        ds.setSelectSQL("select id, name, amount, created from bench");
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
        b.db.DefaultTransaction()->Commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Decodes every row into Qt types and keeps them all in memory, so that the comparison covers
// conversion and storage as well as the fetch.
void BM_DirectFetch(benchmark::State &state)
{
    Bench &b = bench();
    b.fill();
    IUtil *util = master()->getUtilInterface();
    for (auto _ : state) {
        ThrowStatusWrapper st(master()->getStatus());
        ITransaction *tra = b.db.attachment()->startTransaction(&st, 0, nullptr);
        IStatement *stmt =
            b.db.attachment()->prepare(&st, tra, 0, "select id, name, amount, created from bench",
                                       SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata *meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        unsigned off[4], nul[4];
        for (unsigned i = 0; i < 4; ++i) {
            off[i] = meta->getOffset(&st, i);
            nul[i] = meta->getNullOffset(&st, i);
        }
        // Undoes the scale used on insert: scale -2 gives a divisor of 100, and a stored 375
        // becomes 3.75.
        const double div = std::pow(10.0, -meta->getScale(&st, 2));
        IResultSet *rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        std::vector<Row> rows;
        // Each successful call overwrites buf with the next row, so values are copied out before
        // the following fetch. The loop ends at the first result other than RESULT_OK, which
        // includes the end of the data.
        while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            Row r;
            std::memcpy(&r.id, &buf[off[0]], 4);
            unsigned short len;
            std::memcpy(&len, &buf[off[1]], 2);
            r.name = QString::fromUtf8(reinterpret_cast<const char *>(&buf[off[1] + 2]), len);
            qint64 a;
            std::memcpy(&a, &buf[off[2]], 8);
            r.amount = double(a) / div;
            ISC_TIMESTAMP x;
            std::memcpy(&x, &buf[off[3]], sizeof x);
            unsigned y, mo, d, h, mi, s, f;
            util->decodeDate(x.timestamp_date, &y, &mo, &d);
            util->decodeTime(x.timestamp_time, &h, &mi, &s, &f);
            // The client counts fractions in ten-thousandths of a second and QTime takes
            // milliseconds, hence the division: 5000 becomes 500 ms.
            r.created = QDateTime(QDate(y, mo, d), QTime(h, mi, s, f / 10));
            (void)nul;
            rows.push_back(std::move(r));
        }
        // The cursor is closed before its statement is freed and its transaction committed.
        rs->close(&st);
        meta->release();
        stmt->free(&st);
        tra->commit(&st);
        st.dispose();
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

// The order of registration does not affect the data: the insert runs clear the table and the
// fetch runs refill it.
BENCHMARK(BM_DirectInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerFetch)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
