/*
 * Runs table exports and data flow exports against pairs of temporary databases and judges them by
 * what the receiving side holds after running the produced script. One fixture exports a single
 * table through open transactions whose work is rolled back at the end. The other puts tables
 * under a change log, configures a flow and commits at each step, because its helpers read through
 * connections of their own. Both let the sender and receiver differ on purpose, so a value or
 * reference that was copied wrongly shows up as a differing row. Script text is compared directly
 * where the form of a statement matters.
 */
#include "exchange/ScriptMake.h"
#include "core/Errors.h"
#include "core/eFibQuery.h"
#include "exchange/ChangeLog.h"
#include "exchange/scriptUtil.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDatabase.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// sc_flag and note are there to be left out of the export: insert() fills them on the sending
// side, and the receiver must still show them empty.
const char *kTable = "create table goods (kod integer not null primary key, name varchar(60), "
                     "amount numeric(15,2), moment timestamp, sc_flag integer, note blob sub_type text);\n";

// A sending and a receiving database with the same table, each with a connection in the transport's code
// page and a transaction of its own.
class TableExport : public ::testing::Test
{
protected:
    // The table is created through the databases themselves before either side opens its
    // long-lived transaction. Each transaction is given its connection before it is started.
    TableExport()
    {
        src.exec(QString::fromLatin1(kTable));
        dst.exec(QString::fromLatin1(kTable));
        for (auto *p : {&srcSide, &dstSide}) {
            p->conn = (p == &srcSide ? src : dst).connect(QStringLiteral("WIN1251"));
            p->conn->Open();
            p->tr.setDefaultDatabase(p->conn.get());
            p->tr.StartTransaction();
        }
    }
    // A script that was run may already have ended the receiver's transaction, so each is rolled
    // back only if still active. The rollback also discards the rows that insert() left
    // uncommitted.
    ~TableExport() override
    {
        for (auto *p : {&srcSide, &dstSide})
            if (p->tr.Active())
                p->tr.Rollback();
    }

    // The name is bound as a parameter, so quotes and semicolons reach the table unchanged. The
    // amount is pasted into the statement's text and must therefore be a valid numeric literal.
    // The row stays uncommitted, which is enough because exportTo() reads through the same
    // transaction.
    void insert(int kod, const QString &name, const QString &amount = QStringLiteral("1.50"))
    {
        TeFIBQuery q;
        q.setDatabase(srcSide.conn.get());
        q.setTransaction(&srcSide.tr);
        // A date written with dots is read day first, so this is 5 March 2024, as rows() prints it
        // again.
        q.setSQL(QStringLiteral("insert into goods values (:k, :n, %1, '05.03.2024 10:20:30', 7, 'memo')")
                     .arg(amount));
        q.ParamByName(QStringLiteral("k"))->setValue(kod);
        q.ParamByName(QStringLiteral("n"))->setValue(name);
        q.ExecQuery();
    }
    // The file is closed when f goes out of scope, so its content is on disk before the returned
    // path reaches load(). A second call with the default name truncates the first script.
    QString exportTo(const TTableExport &s, const QString &name = QStringLiteral("out.sql"))
    {
        const QString path = QDir(tmp.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        TScriptMaster m(*srcSide.conn, srcSide.tr);
        // The stream alone does not tell the exporter where it is writing. Exports that make a
        // file for each record need this path to place them beside the script.
        m.ScriptName = path;
        m.ExportTable(f, QStringLiteral("goods"), s);
        return path;
    }
    // Runs the script in the receiver's open transaction, which rows() then reads, so no commit is
    // needed between the two. The reason for a failure is printed with the expectation.
    bool load(const QString &path)
    {
        QString why;
        const bool ok = ExecSqlScriptFile(*dstSide.conn, dstSide.tr, path, {}, &why, 1);
        EXPECT_TRUE(ok) << why.toStdString();
        return ok;
    }
    // Turns the table into one text per row, ordered by key so that two databases can be compared
    // as lists. Only the name tells null from empty text; a null sc_flag or note reads as nothing
    // between the bars, as in "1|plain|0.05|05.03.2024 10:20:30||".
    static QStringList rows(TFibDatabase &db, TFibTransaction &tr)
    {
        TeFIBQuery q;
        q.setDatabase(&db);
        q.setTransaction(&tr);
        q.setSQL(QStringLiteral("select kod, name, amount, moment, sc_flag, note from goods order by kod"));
        q.ExecQuery();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(q.Fields(0)->asString(),
                            q.Fields(1)->isNull() ? QStringLiteral("<null>") : q.Fields(1)->asString(),
                            QString::number(q.Fields(2)->asDouble(), 'f', 2),
                            q.Fields(3)->asDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                            q.Fields(4)->asString(), q.Fields(5)->asString());
        return out;
    }

    // The transaction is declared after the connection, so it is destroyed first, while its
    // connection still exists.
    struct Side {
        std::unique_ptr<TFibDatabase> conn;
        TFibTransaction tr;
    };
    // Declared before the sides so that the connections are gone by the time the databases are
    // destroyed.
    TempDatabase src, dst;
    Side srcSide, dstSide;
    QTemporaryDir tmp;
};
} // namespace

// The names contain the characters that delimit strings, statements and blocks in a script, plus
// Cyrillic text and a colon that looks like a parameter. If one of them were taken as syntax, a
// row would be changed, lost or deleted and the lists would differ.
TEST_F(TableExport, HostileValuesRoundTripExactly)
{
    const QStringList names = {QStringLiteral("plain"),
                               QStringLiteral("say \"hi\""),
                               QStringLiteral("O'Brien; drop table goods"),
                               QStringLiteral("}{a;b[c]"),
                               QStringLiteral("\"; delete from goods; --"),
                               QStringLiteral("Борщ №1 :p")};
    // Keys run from 1 to 6. Even indexes carry 0.05 and odd ones -12345.67, so a small fraction
    // and a negative amount both make the trip.
    for (int i = 0; i < names.size(); ++i)
        insert(i + 1, names[i], i % 2 ? QStringLiteral("-12345.67") : QStringLiteral("0.05"));
    insert(99, QString());
    TTableExport s;
    ASSERT_TRUE(load(exportTo(s)));
    // The expected rows are the sender's own, edited for what the export changes. A row ending in
    // "10:20:30|7|memo" becomes one ending in "10:20:30||". Key 99 sorts last, which is why last()
    // finds the row with the empty name.
    QStringList want = rows(*srcSide.conn, srcSide.tr);
    // "SC_" and blob columns stay behind.
    for (QString &r : want)
        r.replace(QStringLiteral("|7|memo"), QStringLiteral("||"));
    // An empty text travels as null.
    want.last().replace(QStringLiteral("99||"), QStringLiteral("99|<null>|"));
    EXPECT_EQ(rows(*dstSide.conn, dstSide.tr), want);
}

// The first export gives the receiver the row. The sender then changes both name and amount, but
// only name is listed for updating, so the receiver must show the new name beside the old 1.50.
TEST_F(TableExport, UpdatesSetTheChosenColumnsByKey)
{
    insert(1, QStringLiteral("old"));
    ASSERT_TRUE(load(exportTo({})));
    TeFIBQuery q;
    q.setDatabase(srcSide.conn.get());
    q.setTransaction(&srcSide.tr);
    q.setSQL(QStringLiteral("update goods set name = 'new \"one\"', amount = 9 where kod = 1"));
    q.ExecQuery();
    TTableExport s;
    // The receiver already holds key 1, so an insert would break its primary key; this setting
    // leaves only the update.
    s.TableProperties = QStringLiteral("no_insert");
    s.UpdateFields = QStringLiteral("name");
    s.ExportConditions = QStringLiteral(";kod = 1");
    ASSERT_TRUE(load(exportTo(s)));
    EXPECT_EQ(rows(*dstSide.conn, dstSide.tr),
              QStringList{QStringLiteral("1|new \"one\"|1.50|05.03.2024 10:20:30||")});
}

// With separate transactions a record gets a script of its own, named after its unique field. Here
// that field holds path and statement characters, and only its letters survive: "../../evil/x"
// gives evilx.sql and "a}; delete from goods; {" gives adeletefromgoods.sql.
TEST_F(TableExport, RecordFilesStayInTheScriptFolderAndCarryCleanAnswers)
{
    insert(1, QStringLiteral("../../evil/x"));
    insert(2, QStringLiteral("a}; delete from goods; {"));
    TTableExport s;
    s.UniqueFields = QStringLiteral("name");
    s.TransactionType = QStringLiteral("separate");
    s.AnswerOperation = QStringLiteral("update goods set sent = 1 where kod = :kod;");
    // A subfolder is used so that a file written one level too high would be seen in the temporary
    // folder itself.
    QDir().mkpath(QDir(tmp.path()).filePath(QStringLiteral("sub")));
    exportTo(s, QStringLiteral("sub/out.sql"));
    const QStringList files = QDir(QDir(tmp.path()).filePath(QStringLiteral("sub")))
                                  .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("adeletefromgoods.sql"), QStringLiteral("evilx.sql"),
                                  QStringLiteral("out.sql")}));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{});
    const QString rec = QDir(tmp.path()).filePath(QStringLiteral("sub/evilx.sql"));
    // Only the first record's script is run, so the receiver ends with one row although two
    // records were exported.
    ASSERT_TRUE(load(rec));
    QFile ans(QDir(tmp.path()).filePath(QStringLiteral("sub/evilx.ans")));
    ASSERT_TRUE(ans.open(QIODevice::ReadOnly));
    // The parameter :kod has been replaced by the record's key, 1. The table goods has no column
    // sent, so the answer is only compared as text.
    EXPECT_EQ(ans.readAll(), QByteArray("update goods set sent = 1 where kod = 1 ;\r\n"));
    EXPECT_EQ(rows(*dstSide.conn, dstSide.tr).size(), 1);
}

TEST_F(TableExport, UnknownNamesAndUnwritableValuesAreRefused)
{
    // These characters have no place in windows-1251, the code page of the exporting connection.
    // The row matters to the last case below, where the settings and the table name are valid and
    // only the data can be refused.
    src.exec(QStringLiteral("insert into goods (kod, name) values (1, '日本');\n"));
    // Expects an EAppError whose full text contains the given words. An export that succeeds is
    // reported as a failure, and an exception of another type leaves the lambda and fails the
    // test. The output goes to memory since nothing reads it.
    const auto refused = [&](const TTableExport &s, const QString &table, const QString &says) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TScriptMaster m(*srcSide.conn, srcSide.tr);
        try {
            m.ExportTable(buf, table, s);
            ADD_FAILURE() << "exported " << table.toStdString();
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.fullText().contains(says)) << e.fullText().toStdString();
        }
    };
    TTableExport bad;
    // Two valid columns stand before the unknown one, so the refusal has to name the offending
    // entry. It is reported in upper case although it was given in lower case.
    bad.IncludeFields = QStringLiteral("kod;name;rdb$x");
    refused(bad, QStringLiteral("goods"), QStringLiteral("RDB$X"));
    refused({}, QStringLiteral("no_such"), QStringLiteral("NO_SUCH"));
    TTableExport hostile;
    // The result table's name becomes part of the statement's text, where it cannot be quoted as a
    // value can, so anything but a plain table name has to be refused.
    hostile.ResultTable = QStringLiteral("goods(kod)values(1);delete from goods;insert into goods");
    refused(hostile, QStringLiteral("goods"), QStringLiteral("не имя таблицы"));
    refused({}, QStringLiteral("goods"), QStringLiteral("Выгрузка таблицы GOODS"));
}

namespace
{
// A sending database with the schema (data flows, history, change log) and a receiving one with the same
// tables, where the groups carry other identifiers: references travel by the groups' codes.
class DataFlowExport : public ::testing::Test
{
protected:
    // The groups are inserted before the tables go under the change log, so they leave no entries
    // there and the numbering in the tests starts with each test's own changes. Group codes 1 and
    // 2 have ids 1 and 2 in the sender but 500 and 600 in the receiver, so an id copied as it
    // stands would match no group.
    DataFlowExport()
    {
        const QString tables = QStringLiteral(
            "create table grp (id integer not null primary key, kod integer, name varchar(40));\n"
            "create table item (kod integer not null primary key, grp_id integer, name varchar(60), "
            "price numeric(15,2), sc_mark integer, photo blob);\n"
            "create table note (kod integer, txt varchar(20));\n"
            "create table other (kod integer not null primary key);\n");
        src.exec(tables);
        dst.exec(tables);
        dst.exec(QStringLiteral(
            "insert into grp values (500, 1, 'g1');\ninsert into grp values (600, 2, 'g2');\n"));
        src.exec(
            QStringLiteral("insert into grp values (1, 1, 'g1');\ninsert into grp values (2, 2, 'g2');\n"));
        conn = src.connect(QStringLiteral("WIN1251"));
        conn->Open();
        for (const char *t : {"grp", "item", "note", "other"})
            PutTableUnderChangeLog(*conn, QString::fromLatin1(t));
        // Running it again changes nothing.
        PutTableUnderChangeLog(*conn, QStringLiteral("item"));
        // The flow covers GRP, ITEM and NOTE but not OTHER, which is logged all the same. Its
        // opening statement matches no row, so it changes nothing and serves as a recognisable
        // first line of the script. GRP_ID is described as a reference to GRP.ID to be found by
        // KOD, and NOTE, which has no primary key, is given KOD as its key.
        src.exec(QStringLiteral(
            "insert into cfg_repl_data_flows (id, prev_oper, post_oper, attr) values (1, 'update grp set "
            "name = name where 1 = 0', '', 0);\n"
            "insert into cfg_repl_tables (dataflow_id, table_name, attr, where_case) values (1, 'GRP', 0, "
            "null);\n"
            "insert into cfg_repl_tables (dataflow_id, table_name, attr, where_case) values (1, 'ITEM', 16, "
            "'price >= 0');\n"
            "insert into cfg_repl_tables (dataflow_id, table_name, attr) values (1, 'NOTE', 0);\n"
            "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr) values (1, 'GRP', "
            "'KOD', 1);\n"
            "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr) values (1, 'GRP', "
            "'NAME', 0);\n"
            "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr, fk_table_name, "
            "fk_id_field, "
            "fk_2id_fields) values (1, 'ITEM', 'GRP_ID', 0, 'GRP', 'ID', 'KOD');\n"
            "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr) values (1, 'NOTE', "
            "'KOD', 1);\n"));
    }

    // Exports the flow, runs the script on the receiving side; answers the script's text.
    QString exportAndRun(int stopId = -1)
    {
        TFibTransaction tr;
        tr.setDefaultDatabase(conn.get());
        tr.StartTransaction();
        TScriptMaster m(*conn, tr);
        // Each run gets a new name, flow1, flow2 and so on, so a script from an earlier run is
        // never read by mistake. The name is passed without an extension and the exporter adds
        // ".sql".
        const QString path = QDir(tmp.path()).filePath(QStringLiteral("flow%1").arg(++runs));
        EXPECT_TRUE(m.ScCreateDbScript(path, 1, QString(), QString(), -1, stopId))
            << m.last_error.toStdString();
        // Committed before anything else is checked, because history() reads through another
        // connection and would not see an open transaction's record.
        tr.Commit();
        QFile f(path + QStringLiteral(".sql"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        // Latin-1 maps each byte to one character, which suits the ASCII fragments the tests
        // search for; Cyrillic text would not be readable in this result.
        const QString text = QString::fromLatin1(f.readAll());
        auto d = dst.connect(QStringLiteral("WIN1251"));
        d->Open();
        TFibTransaction dtr;
        dtr.setDefaultDatabase(d.get());
        dtr.StartTransaction();
        QString why;
        EXPECT_TRUE(ExecSqlScriptFile(*d, dtr, f.fileName(), {}, &why, 1)) << why.toStdString();
        if (dtr.Active())
            dtr.Commit();
        return text;
    }
    // The rows of a select, columns joined by "|".
    static QStringList flowRows(TempDatabase &db, const QString &sql)
    {
        // Reads over a fresh connection, so it shows committed data only. Null columns come out as
        // empty text.
        TFibTransaction tr;
        auto c = db.connect();
        c->Open();
        tr.setDefaultDatabase(c.get());
        tr.StartTransaction();
        TeFIBQuery q;
        q.setDatabase(c.get());
        q.setTransaction(&tr);
        q.setSQL(sql);
        QStringList out;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            QStringList cols;
            for (int i = 0; i < q.FieldCount(); ++i)
                cols << q.Fields(i)->asString();
            out << cols.join(QLatin1Char('|'));
        }
        // The connection was declared after the transaction and so is destroyed before it. The
        // query is closed and the transaction ended by hand while the connection is still open.
        q.Close();
        tr.Commit();
        return out;
    }
    // Shows the group's code in place of its id, since the ids differ between the databases and
    // the codes do not. The left join keeps items that have no group.
    static QStringList items(TempDatabase &db)
    {
        return flowRows(db, QStringLiteral("select i.kod, g.kod, i.name, i.price from item i left join grp g "
                                           "on g.id = i.grp_id order by i.kod"));
    }
    // Gives the number of recorded exports and the highest log entry they reached, as in "2|10".
    // With no records the maximum is null and the text is "0|".
    QString history()
    {
        return flowRows(src, QStringLiteral("select count(*), max(repl_id) from cfg_repl_history")).value(0);
    }

    // Both databases are declared before conn, so the connection closes before the sender is
    // destroyed.
    TempDatabase src{TempDatabase::Schema};
    TempDatabase dst;
    std::unique_ptr<TFibDatabase> conn;
    QTemporaryDir tmp;
    int runs = 0;
};
} // namespace

// Item 12 is created and deleted within one period, item 10 is changed after its insert, and item
// 20 fails the flow's condition on price. Replaying the entries out of order would leave a stale
// name or a row that should be gone.
TEST_F(DataFlowExport, ChangesReachTheReceiverInTheOrderTheyWereMade)
{
    // Nine changes in logged tables: four inserts, one update and one delete on item, one insert
    // into other, and an insert and an update on note. They give the expected "1|9", so entries
    // that are not exported still move the recorded number forward.
    src.exec(QStringLiteral(
        "insert into item (kod, grp_id, name, price, sc_mark, photo) values (10, 1, 'tea \"green\"', 1.50, "
        "3, null);\n"
        "insert into item (kod, grp_id, name, price, sc_mark, photo) values (11, 2, 'O''Brien; }', 2.00, 0, "
        "null);\n"
        "insert into item (kod, grp_id, name, price, sc_mark, photo) values (12, null, 'gone', 1, 0, null);\n"
        "update item set name = 'tea', grp_id = 2 where kod = 10;\n"
        "delete from item where kod = 12;\n"
        "insert into item (kod, grp_id, name, price, sc_mark, photo) values (20, 1, 'secret', -1, 0, null);\n"
        "insert into other (kod) values (1);\n"
        "insert into note (kod, txt) values (null, 'a');\n"
        "update note set txt = 'b' where kod is null;\n"));
    const QString first = exportAndRun();
    EXPECT_FALSE(first.contains(QLatin1String("OTHER"))) << first.toStdString(); // not in the flow
    EXPECT_FALSE(first.contains(QLatin1String("secret")));                       // outside where_case
    // Comparing with "= null" matches no row, so a null key has to be written as a test for null.
    // Without it the note would keep 'a' or appear twice.
    EXPECT_TRUE(first.contains(QLatin1String("where (KOD is null)"))) << first.toStdString();
    // The receiver looks up the id itself: code 2 becomes 600 there, while the sender's own id is
    // 2.
    EXPECT_TRUE(first.contains(QLatin1String("(select ID from GRP where (KOD=2))"))) << first.toStdString();
    QStringList want = items(src);
    // Item 20 has the highest key and the list is ordered by key, so it is the last one.
    want.removeLast(); // the row outside where_case stays behind
    EXPECT_EQ(items(dst), want);
    EXPECT_EQ(flowRows(dst, QStringLiteral("select kod, txt from note")), QStringList{QStringLiteral("|b")});
    EXPECT_EQ(history(), QStringLiteral("1|9"));

    // The next export sends only what changed since; an update of a row the receiver lacks creates it.
    dst.exec(QStringLiteral("delete from item where kod = 11;\n"));
    // This is log entry 10. The receiver has just lost item 11, so a plain update would change
    // nothing; the script has to use a statement that inserts when the row is missing.
    src.exec(QStringLiteral("update item set price = 3 where kod = 11;\n"));
    EXPECT_TRUE(
        exportAndRun().startsWith(QLatin1String("update grp set name = name where 1 = 0;\r\nupdate or "
                                                "insert into ITEM(")));
    want = items(src);
    want.removeLast();
    EXPECT_EQ(items(dst), want);
    EXPECT_EQ(history(), QStringLiteral("2|10"));
    // Nothing new: the same entry number again. Explicit bounds leave the history as it is.
    exportAndRun();
    EXPECT_EQ(history(), QStringLiteral("3|10"));
    exportAndRun(10);
    EXPECT_EQ(history(), QStringLiteral("3|10"));
}

// Covers two kinds of failure: a flow with no description returns false, fills last_error and
// creates no file, while a log entry with an impossible table name throws.
TEST_F(DataFlowExport, AFlowThatIsNotConfiguredOrAMissingLogFails)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(conn.get());
    tr.StartTransaction();
    TScriptMaster m(*conn, tr);
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("none"));
    EXPECT_FALSE(m.ScCreateDbScript(path, 9));
    EXPECT_EQ(m.last_error, QStringLiteral("Не найдено описание потока данных 9"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".sql")));
    tr.Commit();
    // A log entry naming a table that is not the database's is refused, the history untouched.
    src.exec(QStringLiteral(
        "insert into log_operations (table_name, oper) values ('ITEM; drop table x', 'I');\n"));
    // A new transaction is begun after the bad entry was added, so that the export reads it.
    tr.StartTransaction();
    EXPECT_THROW(m.ScCreateDbScript(path, 1), EAppError);
    tr.Rollback();
    EXPECT_EQ(history(), QStringLiteral("0|"));
}

namespace
{
// Answers the parameter dialog of a report as a user would, or cancels it.
struct ScriptedReportParams : IReportParams {
    QStringList answers;
    QStringList asked;
    // The report is noted before the outcome is decided, so a cancelled dialog is counted too. An
    // empty list of answers stands for cancelling and gives -1; otherwise the number of answers is
    // returned.
    int AskParams(const QString &report, QStringList &out) override
    {
        asked << report;
        out = answers;
        return answers.isEmpty() ? -1 : int(answers.size());
    }
};
} // namespace

// Exports the groups changed in a period with their items as children, then follows the statements
// run in the sender, the answers meant for it, and the way one period ends where the next begins.
TEST_F(DataFlowExport, ScenarioExportOfChangesWithChildrenReferencesAndFollowUps)
{
    dst.exec(QStringLiteral("delete from grp;\ncreate sequence g;\nalter sequence g restart with 699;\n"));
    // The groups were inserted before logging began, so their insert date is set by hand to bring
    // them into the period starting on 01.01.2000. Of the items, only 11, priced 0.5, will fall
    // below the minimum price of 1.
    src.exec(QStringLiteral(
        "insert into item (kod, grp_id, name, price) values (10, 1, 'a', 5);\n"
        "insert into item (kod, grp_id, name, price) values (11, 2, 'b', 0.5);\n"
        "insert into item (kod, grp_id, name, price) values (15, 2, 'c', 3);\n"
        "insert into note (kod, txt) values (1, 'x');\n"
        "update grp set log_insert_date = current_timestamp;\n"
        // A data flow's history is the flow's own: it never moves a scenario export's period.
        "insert into cfg_repl_history (dat, date_stop, dataflow_id) values (dateadd(1 day to "
        "current_timestamp), "
        "dateadd(1 day to current_timestamp), 1);\n"
        "insert into cfg_parameters (param_name, param_value) values ('LAST_EXPORT_DATE', '01.01.2000');\n"));
    const QString scenario = QDir(tmp.path()).filePath(QStringLiteral("scenario.ini"));
    QFile ini(scenario);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // In the child section :id comes from the group being exported and :minprice from the dialog.
    // The default expression replaces the price, so 5 and 3 both arrive as 7. The star in :*kod
    // takes the value from the parent row: item 15 belongs to group 2, and its answer says kod =
    // 2.
    ini.write("[System]\nSyncType=repl\nParamOper=prices\nOptions=NO_FINALIZE\n"
              "[GRP->ITEM]\nUniqueFields=kod\nExcludeFields=log_insert_date;log_update_date\nTransactionType="
              "separate\nExportConditions=grp_id = :id and "
              "price >= :minprice\nForeignFields=grp_id:grp:id:kod\nDefaultExpressions=price=7\n"
              "AnswerOperation=update grp set name = 'sent' where kod = :*kod;\n"
              "[GRP]\nUniqueFields=kod\nExcludeFields=log_insert_date;log_update_date\nDefaultExpressions=id="
              "gen_id(g, 1)\n"
              "PostRecOperations=update item set sc_mark = 1 where grp_id = :id\nPostTblOperations=delete "
              "from note\n");
    ini.close();
    ScriptedReportParams params;
    SetReportParams(&params);
    // SetReportParams keeps a pointer to the local params. The guard is declared after it and so
    // is destroyed first, clearing the pointer even when an ASSERT leaves the test early.
    struct TUnset {
        ~TUnset() { SetReportParams(nullptr); }
    } unset;
    auto make = [&](const QString &name) {
        TFibTransaction tr;
        tr.setDefaultDatabase(conn.get());
        tr.StartTransaction();
        TScriptMaster m(*conn, tr);
        const bool made = m.ScCreateScript(QDir(tmp.path()).filePath(name), scenario);
        tr.Commit();
        QFile f(QDir(tmp.path()).filePath(name + QStringLiteral(".sql")));
        return made && f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll())
                                                   : QStringLiteral("<none>");
    };
    // A cancelled dialog writes nothing.
    EXPECT_EQ(make(QStringLiteral("cancelled")), QStringLiteral("<none>"));
    params.answers = QStringList{QStringLiteral("MINPRICE:1")};
    const QString first = make(QStringLiteral("first"));
    EXPECT_EQ(params.asked, (QStringList{QStringLiteral("prices"), QStringLiteral("prices")}));
    // The children went to files of their own, named by their key; the groups' ids are the receiver's.
    EXPECT_FALSE(first.contains(QLatin1String("ITEM"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QLatin1String("values(GEN_ID(G, 1),1,\"g1\")"))) << first.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(tmp.path()).filePath(QStringLiteral("11.sql"))));
    // Item 11 is marked although it was not exported, because the statement run after each group
    // selects by grp_id alone and knows nothing of the minimum price.
    EXPECT_EQ(flowRows(src, QStringLiteral("select kod, sc_mark from item order by kod")),
              (QStringList{QStringLiteral("10|1"), QStringLiteral("11|1"), QStringLiteral("15|1")}));
    EXPECT_EQ(flowRows(src, QStringLiteral("select count(*) from note")), QStringList{QStringLiteral("0")});
    auto run = [&](const QString &name) {
        auto d = dst.connect(QStringLiteral("WIN1251"));
        d->Open();
        TFibTransaction dtr;
        dtr.setDefaultDatabase(d.get());
        dtr.StartTransaction();
        QString why;
        EXPECT_TRUE(ExecSqlScriptFile(*d, dtr, QDir(tmp.path()).filePath(name), {}, &why, 1))
            << why.toStdString();
        if (dtr.Active())
            dtr.Commit();
    };
    // The groups must be loaded first: the item scripts look up the group's id by its code, and
    // the receiver's groups were deleted at the start.
    for (const char *f : {"first.sql", "10.sql", "15.sql"})
        run(QString::fromLatin1(f));
    // The restarted sequence gives the groups ids 700 and 701 in the receiver. The inner join
    // would drop an item whose reference was not resolved, so two rows also prove both lookups.
    EXPECT_EQ(
        flowRows(dst, QStringLiteral("select g.id, g.kod, i.kod, i.price from item i join grp g on g.id = "
                                     "i.grp_id order by i.kod")),
        (QStringList{QStringLiteral("700|1|10|7"), QStringLiteral("701|2|15|7")}));
    QFile answer(QDir(tmp.path()).filePath(QStringLiteral("15.ans")));
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    EXPECT_EQ(answer.readAll().toStdString(), "update grp set name = 'sent' where kod = 2 ;\r\n");

    // NO_FINALIZE: the same period again, nothing recorded.
    EXPECT_EQ(make(QStringLiteral("again")), first);
    // The single record is the one put in by hand for the data flow; it has no entry number, so
    // the maximum stays empty.
    EXPECT_EQ(history(), QStringLiteral("1|"));

    // Recorded now; the next period holds only the group changed since, as an update by its key.
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Without NO_FINALIZE this run is recorded, and without ParamOper no dialog is asked for. The
    // id is now excluded, so an update cannot give a group a new one.
    ini.write("[System]\nSyncType=REPL\n[GRP->ITEM]\nUniqueFields=kod\n[GRP]\nUniqueFields="
              "kod\nExcludeFields=id;log_insert_date;log_update_date\n");
    ini.close();
    make(QStringLiteral("recorded"));
    EXPECT_EQ(history(), QStringLiteral("2|"));
    src.exec(QStringLiteral("update grp set name = 'G \"2\"' where kod = 2;\n"));
    // Quotes inside a value are doubled, so G "2" is written as "G ""2""". Group 1 has not changed
    // since the recorded export and is absent.
    EXPECT_EQ(make(QStringLiteral("next")).toStdString(),
              "update GRP set KOD=2,NAME=\"G \"\"2\"\"\" where (KOD=2);\r\n");
}

// A flow's tables exported whole: each group's items follow it, with the settings of their own rows.
TEST_F(DataFlowExport, TablesOfAFlowExportWithTheirChildren)
{
    // The items are crossed with the groups, item 10 in group 2 and item 11 in group 1, so a
    // script ordered by item key would differ from one where items follow their group. The price
    // is not among the flow's fields and must not appear in the script.
    src.exec(QStringLiteral(
        "insert into item (kod, grp_id, name, price) values (10, 2, 'a', 5);\n"
        "insert into item (kod, grp_id, name, price) values (11, 1, 'b', 6);\n"
        "insert into cfg_repl_data_flows (id, attr) values (2, 1);\n"
        "insert into cfg_repl_tables (dataflow_id, table_name, attr, export_type, ord) values (2, 'GRP', 2, "
        "3, "
        "1);\n"
        "insert into cfg_repl_tables (dataflow_id, table_name, export_type, parent_table, where_case, "
        "post_rec_oper) values (2, 'ITEM', 3, 'GRP', 'grp_id = :id', 'update item set sc_mark = :kod where "
        "kod "
        "= :kod');\n"
        "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr) values (2, 'GRP', 'KOD', "
        "1);\n"
        "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr) values (2, 'GRP', 'NAME', "
        "0);\n"
        "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr) values (2, 'ITEM', 'KOD', "
        "1);\n"
        "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr, fk_table_name, fk_id_field, "
        "fk_2id_fields) values (2, 'ITEM', 'GRP_ID', 0, 'GRP', 'ID', 'KOD');\n"
        "insert into cfg_repl_fields (dataflow_id, table_name, field_name, attr, def_value) values (2, "
        "'ITEM', "
        "'NAME', 0, 'x');\n"));
    TFibTransaction tr;
    tr.setDefaultDatabase(conn.get());
    tr.StartTransaction();
    TScriptMaster m(*conn, tr);
    // This path already ends in ".sql" and is used as it stands, with no second extension added.
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("whole.sql"));
    ASSERT_TRUE(m.ScCreateDbScript(path, 2));
    tr.Commit();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The change log holds only the two item inserts, and the items are not tables of this flow's log.
    EXPECT_EQ(f.readAll().toStdString(),
              "insert into GRP(KOD,NAME)values(1,\"g1\");\r\n"
              "insert into ITEM(KOD,GRP_ID,NAME)values(11,(select ID from GRP where (KOD=1)),\"x\");\r\n"
              "insert into GRP(KOD,NAME)values(2,\"g2\");\r\n"
              "insert into ITEM(KOD,GRP_ID,NAME)values(10,(select ID from GRP where (KOD=2)),\"x\");\r\n");
    // The mark equals the item's own key. Had :kod been taken from the parent, items 10 and 11
    // would show 2 and 1.
    EXPECT_EQ(flowRows(src, QStringLiteral("select kod, sc_mark from item order by kod")),
              (QStringList{QStringLiteral("10|10"), QStringLiteral("11|11")}));
    EXPECT_EQ(history(), QStringLiteral("0|")); // bit 0 of the flow: not recorded
}
