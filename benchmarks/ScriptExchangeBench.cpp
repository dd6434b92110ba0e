// Exchange scripts and data files over 100,000 rows (integer key, text, numeric, timestamp) of an embedded
// database, beside the least data-layer work of the same effect (one prepared insert, typed values, one
// transaction):
//  - the per-table export written to a script and the script run into a second table by the runner;
//  - the same rows loaded from a tab-separated text file and from a DBF file (CommitAfter 1,000).
//   build/benchmarks/bench_scripts
#include "core/eFibQuery.h"
#include "exchange/ScriptMake.h"
#include "exchange/scriptUtil.h"
#include "tests/support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <shapefil.h>

namespace
{
// 100,000 rows; TL_BENCH_ROWS sets another number for a quick run.
const int kRows =
    qEnvironmentVariableIsSet("TL_BENCH_ROWS") ? qEnvironmentVariableIntValue("TL_BENCH_ROWS") : 100000;

// Holds what the four benchmarks share: T_SRC with kRows rows, an empty T_DST, a text and a DBF
// file with the same rows, and the ini that describes them to the loaders. Each pass calls
// emptyTarget, fills T_DST in its own way, commits, and calls check. The one connection and the
// one transaction serve all these steps, so each step depends on the state in which the one before
// left the transaction.
struct ScriptBench {
    TempDatabase db;
    std::unique_ptr<TFibDatabase> conn;
    TFibTransaction tr;
    QTemporaryDir dir;
    QString textFile, dbfFile, scenario;

    ScriptBench()
    {
        // The server fills T_SRC itself, with ids from 0 to kRows - 1. Row 100 becomes "Item 100
        // O'Brien", 37.00, 00:01:40 on 1 January 2026. The apostrophe makes the exported script
        // quote its text properly, and MOD starts the time again at midnight from row 86400. SET
        // TERM is needed because the block has semicolons inside it.
        db.exec(QString("CREATE TABLE T_SRC (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), PRICE "
                        "NUMERIC(12,2), DT TIMESTAMP);\n"
                        "CREATE TABLE T_DST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), PRICE "
                        "NUMERIC(12,2), DT TIMESTAMP);\n"
                        "SET TERM ^ ;\n"
                        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                        "  WHILE (I < %1) DO BEGIN\n"
                        "    INSERT INTO T_SRC VALUES (:I, 'Item ' || :I || ' O''Brien', :I * 0.37,\n"
                        "      DATEADD(MOD(:I, 86400) SECOND TO TIMESTAMP '2026-01-01 00:00:00'));\n"
                        "    I = I + 1;\n"
                        "  END\n"
                        "END^\n"
                        "SET TERM ; ^\n")
                    .arg(kRows));
        // The same code page as the encoder that writes the data files below, so names come back
        // equal when they are compared.
        conn = db.connect(QStringLiteral("WIN1251"));
        conn->Open();
        tr.setDefaultDatabase(conn.get());
        tr.StartTransaction();

        // The data files hold the same rows.
        textFile = QDir(dir.path()).filePath(QStringLiteral("t_dst.txt"));
        dbfFile = QDir(dir.path()).filePath(QStringLiteral("t_dst.dbf"));
        scenario = QDir(dir.path()).filePath(QStringLiteral("load.ini"));
        QFile ini(scenario);
        ini.open(QIODevice::WriteOnly);
        // ImportFields lists the columns in the order in which both data files are written below.
        ini.write("[t_dst]\nImportFields=id;name;price;dt\nTableName=t_dst\n");
        ini.close();
        QFile text(textFile);
        text.open(QIODevice::WriteOnly);
        DBFHandle h = DBFCreate(QFile::encodeName(dbfFile).constData());
        // Nine digits hold ids up to 999,999,999. The timestamp goes in as text, and its 19
        // characters are exactly the length of "dd.MM.yyyy hh:mm:ss".
        DBFAddField(h, "ID", FTInteger, 9, 0);
        DBFAddField(h, "NAME", FTString, 60, 0);
        DBFAddField(h, "PRICE", FTDouble, 12, 2);
        DBFAddField(h, "DT", FTString, 19, 0);
        TeFIBQuery q;
        q.setDatabase(conn.get());
        q.setTransaction(&tr);
        q.setSQL(QStringLiteral("select id, name, price, dt from t_src order by id"));
        int rec = 0;
        QStringEncoder enc("windows-1251");
        // One read writes both files. rec is the DBF record number, which counts from 0 and moves
        // on together with the query.
        for (q.ExecQuery(); !q.Eof(); q.Next(), ++rec) {
            const QString dt = q.Fields(3)->asDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
            // Two decimals match the scale of the NUMERIC(12,2) column, so row 1 is written as
            // 0.37 and compares equal after loading.
            const QString price = QString::number(q.Fields(2)->asDouble(), 'f', 2);
            const QByteArray name = enc.encode(q.Fields(1)->asString());
            text.write(QByteArray::number(q.Fields(0)->asInteger()) + '\t' + name + '\t' + price.toLatin1() +
                       '\t' + dt.toLatin1() + "\r\n");
            DBFWriteIntegerAttribute(h, rec, 0, q.Fields(0)->asInteger());
            DBFWriteStringAttribute(h, rec, 1, name.constData());
            DBFWriteDoubleAttribute(h, rec, 2, q.Fields(2)->asDouble());
            DBFWriteStringAttribute(h, rec, 3, dt.toLatin1().constData());
        }
        q.Close();
        // Both files are closed before a loader opens them by name: closing flushes the text and
        // completes the DBF header with its record count.
        DBFClose(h);
        text.close();
        tr.Commit();
    }

    // Call with timing paused. It leaves T_DST empty and the transaction active, ready for the
    // pass to write in.
    void emptyTarget()
    {
        conn->ExecuteImmediate(QStringLiteral("delete from t_dst"));
        // check commits at its end and so does the constructor, so the transaction is normally
        // inactive here. The test keeps an active one from being started twice.
        if (!tr.Active())
            tr.StartTransaction();
        // Reading the table once collects the deleted rows before the timed work.
        TeFIBQuery q;
        q.setDatabase(conn.get());
        q.setTransaction(&tr);
        q.setSQL(QStringLiteral("select count(*) from t_dst"));
        q.ExecQuery();
        q.Close();
    }
    // Counts the target rows that equal their source row in all four columns. ID is the key of
    // both tables, so a row can match once at most, and the count reaches kRows only when every
    // source row arrived unchanged. One price that is off by 0.01 makes it 99,999 of 100,000. It
    // ends the transaction whatever the outcome.
    bool check(benchmark::State &state)
    {
        TeFIBQuery q;
        q.setDatabase(conn.get());
        q.setTransaction(&tr);
        q.setSQL(
            QStringLiteral("select count(*) from t_dst d join t_src s on s.id = d.id and s.name = d.name "
                           "and s.price = d.price and s.dt = d.dt"));
        q.ExecQuery();
        const bool whole = q.Fields(0)->asInteger() == kRows;
        if (!whole)
            state.SkipWithError("the target does not hold the source rows");
        q.Close();
        tr.Commit();
        return whole;
    }
};

ScriptBench &bench()
{
    // Built at the first call, which each benchmark makes before its loop, so the set-up is not
    // timed. It is never deleted, so no destructor runs for it at exit.
    static ScriptBench *b = new ScriptBench;
    return *b;
}

void BM_BulkInsert(benchmark::State &state)
{
    ScriptBench &b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.emptyTarget();
        TeFIBQuery src;
        src.setDatabase(b.conn.get());
        src.setTransaction(&b.tr);
        src.setSQL(QStringLiteral("select id, name, price, dt from t_src"));
        // The source query has its text by now but is executed below, so reading the rows is part
        // of the measured time.
        state.ResumeTiming();
        TeFIBQuery ins;
        ins.setDatabase(b.conn.get());
        ins.setTransaction(&b.tr);
        ins.setSQL(
            QStringLiteral("insert into t_dst (id, name, price, dt) values (:id, :name, :price, :dt)"));
        // Prepared once, so the loop has only to set four values and execute.
        ins.Prepare();
        for (src.ExecQuery(); !src.Eof(); src.Next()) {
            // Values go over by position, so the select list and the parameters must keep the same
            // order: id, name, price, dt.
            for (int i = 0; i < 4; ++i)
                ins.Params()[i]->setValue(src.Fields(i)->value());
            ins.ExecQuery();
        }
        src.Close();
        b.tr.Commit();
        state.PauseTiming();
        // After SkipWithError a range loop has to be left at once. The timer may stay paused then.
        if (!b.check(state))
            break;
        state.ResumeTiming();
    }
}

void BM_ExportAndRun(benchmark::State &state)
{
    ScriptBench &b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.emptyTarget();
        const QString script = QDir(b.dir.path()).filePath(QStringLiteral("export.sql"));
        QFile::remove(script);
        state.ResumeTiming();
        {
            QFile out(script);
            out.open(QIODevice::WriteOnly);
            TScriptMaster m(*b.conn, b.tr);
            m.ScriptName = script;
            TTableExport s;
            // The rows are read from T_SRC but the script must write to T_DST, so the result table
            // is named apart from the source.
            s.ResultTable = QStringLiteral("T_DST");
            s.UniqueFields = QStringLiteral("ID");
            m.ExportTable(out, QStringLiteral("T_SRC"), s);
        }
        QString why;
        if (!ExecSqlScriptFile(*b.conn, b.tr, script, {}, &why, 1000)) {
            state.SkipWithError(why.toStdString().c_str());
            break;
        }
        // The runner may have ended the transaction or left it open. What is still open is
        // committed here on the clock, as the plain insert's commit is.
        if (b.tr.Active())
            b.tr.Commit();
        state.PauseTiming();
        if (!b.check(state))
            break;
        state.ResumeTiming();
    }
}

// Shared body of the two file loads: dbf picks the file and the loader, while the ini, the limit
// of 1,000 and the final check are the same.
void load(benchmark::State &state, bool dbf)
{
    ScriptBench &b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.emptyTarget();
        state.ResumeTiming();
        TScriptMaster m(*b.conn, b.tr);
        QString why;
        const bool ok = dbf ? m.ScLoadDbfScript(b.dbfFile, b.scenario, {}, &why, 1000)
                            : m.ScLoadTextScript(b.textFile, b.scenario, {}, &why, 1000);
        if (!ok) {
            // The loader's error file is looked for beside the data, such as t_dst.txterr, and its
            // first 300 bytes are added to the reason shown.
            QFile err((dbf ? b.dbfFile : b.textFile) + QStringLiteral("err"));
            err.open(QIODevice::ReadOnly);
            state.SkipWithError((why + QString::fromLatin1(err.read(300))).toStdString().c_str());
            break;
        }
        if (b.tr.Active())
            b.tr.Commit();
        state.PauseTiming();
        if (!b.check(state))
            break;
        state.ResumeTiming();
    }
}

void BM_TextLoad(benchmark::State &state)
{
    load(state, false);
}
void BM_DbfLoad(benchmark::State &state)
{
    load(state, true);
}
} // namespace

// One iteration each, as a pass already moves the whole table.
BENCHMARK(BM_BulkInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportAndRun)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TextLoad)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DbfLoad)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
