/*
 * Runs the database layer against a real temporary database: typed parameters and columns, nulls,
 * character sets, errors, transactions and generators. Each test creates its own TempDatabase
 * first, and queries given no connection or transaction run against it, so it must outlive them.
 * Where a test needs to see what another client would see, it opens a further connection with
 * t.connect() and commits before reading.
 */
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

namespace
{

// Shared by the round-trip and the null test. The round-trip insert names no columns, so its
// parameters must follow this order and number. Only ID refuses NULL, which lets the null test
// leave its other columns unset.
const char *kTypesTable = R"(
CREATE TABLE T_TYPES (
    ID INTEGER NOT NULL PRIMARY KEY,
    S SMALLINT, I INTEGER, B BIGINT, N NUMERIC(15,2), DC DECIMAL(9,3),
    F FLOAT, D DOUBLE PRECISION,
    C CHAR(5), V VARCHAR(40),
    DT DATE, TM TIME, TS TIMESTAMP,
    TXT BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY, FLAG BOOLEAN
);
)";

TEST(FibDatabase, EveryColumnTypeRoundTripsThroughParameters)
{
    TempDatabase t;
    t.exec(QString::fromLatin1(kTypesTable));
    QByteArray bin;
    // Multiplying by 7 walks through all 256 byte values, zero included, so a value cut at a zero
    // byte would show. 70000 bytes are also more than the 65535 one blob segment can hold.
    for (int i = 0; i < 70000; ++i)
        bin.append(char(i * 7));
    QString longText = QString(50000, QChar(0x0416)); // beyond one blob segment
    TeFIBQuery q;
    q.setSQL("insert into t_types values (:id, :s, :i, :b, :n, :dc, :f, :d, :c, :v, :dt, :tm, :ts, :txt, "
             ":bin, :flag)");
    q.ParamByName("id")->setValue(1);
    q.ParamByName("s")->setValue(-12);
    q.ParamByName("i")->setValue(123456);
    // Too large for 32 bits, so a narrowing on the way in or out would change it.
    q.ParamByName("b")->setValue(qint64(9000000000LL));
    q.ParamByName("n")->setValue(QStringLiteral("12.345")); // text converted by the server, rounded
    q.ParamByName("dc")->setValue(-1.5);
    // 2.5 is exact in single precision. A value such as 0.1 would come back from a FLOAT column
    // slightly different.
    q.ParamByName("f")->setValue(2.5);
    q.ParamByName("d")->setValue(1.0 / 3.0);
    q.ParamByName("c")->setValue(QStringLiteral("ab"));
    q.ParamByName("v")->setValue(QStringLiteral("Пиво 'светлое'"));
    q.ParamByName("dt")->setValue(QDate(2024, 2, 29));
    q.ParamByName("tm")->setValue(QTime(23, 59, 58, 120));
    q.ParamByName("ts")->setValue(QDateTime(QDate(2023, 12, 31), QTime(10, 20, 30)));
    q.ParamByName("txt")->setValue(longText);
    q.ParamByName("bin")->setValue(bin);
    q.ParamByName("flag")->setValue(true);
    q.AutoCommit = true;
    q.ExecQuery();

    TeFIBQuery r;
    r.setSQL("select * from t_types where id = :id");
    r.ParamByName("id")->setValue(1);
    r.ExecQuery();
    ASSERT_FALSE(r.Eof());
    EXPECT_EQ(r.FieldByName("S")->asInteger(), -12);
    EXPECT_EQ(r.FieldByName("I")->asInteger(), 123456);
    EXPECT_EQ(r.FieldByName("B")->asInt64(), 9000000000LL);
    EXPECT_DOUBLE_EQ(r.FieldByName("N")->asDouble(), 12.35);
    EXPECT_DOUBLE_EQ(r.FieldByName("DC")->asDouble(), -1.5);
    EXPECT_DOUBLE_EQ(r.FieldByName("F")->asDouble(), 2.5);
    EXPECT_DOUBLE_EQ(r.FieldByName("D")->asDouble(), 1.0 / 3.0);
    // CHAR(5) pads "ab" with blanks to five characters, and the field must give the text back
    // without them.
    EXPECT_EQ(r.FieldByName("C")->asString(), "ab");
    EXPECT_EQ(r.FieldByName("V")->asString(), QStringLiteral("Пиво 'светлое'"));
    EXPECT_EQ(r.FieldByName("DT")->asDate(), QDate(2024, 2, 29));
    EXPECT_EQ(r.FieldByName("TM")->asTime(), QTime(23, 59, 58, 120));
    EXPECT_EQ(r.FieldByName("TS")->asDateTime(), QDateTime(QDate(2023, 12, 31), QTime(10, 20, 30)));
    EXPECT_EQ(r.FieldByName("TXT")->asString(), longText);
    EXPECT_EQ(r.FieldByName("BIN")->asBytes(), bin);
    EXPECT_TRUE(r.FieldByName("FLAG")->asBoolean());

    // Column metadata: source table and column, alias, type, scale.
    TeFIBQuery m;
    m.setSQL("select t.n as amount, t.v, t.i + 1 as calc from t_types t");
    // Prepare is enough to describe the columns; the query is not executed. The scale is the
    // number of decimals negated, so NUMERIC(15,2) gives -2. The alias was written unquoted and is
    // therefore found in upper case. 37 is the number Firebird's system tables use for VARCHAR.
    m.Prepare();
    const FibColumnInfo &a = m.FieldByName("AMOUNT")->info();
    EXPECT_EQ(a.relation, "T_TYPES");
    EXPECT_EQ(a.field, "N");
    EXPECT_EQ(a.type, FibFieldType::Numeric);
    EXPECT_EQ(a.scale, -2);
    EXPECT_EQ(m.FieldByName("V")->info().type, FibFieldType::VarChar);
    EXPECT_EQ(m.FieldByName("V")->info().rdbFieldType(), 37);
    // A calculated column belongs to no table, so its relation stays empty.
    EXPECT_TRUE(m.FieldByName("CALC")->info().relation.isEmpty());
}

TEST(FibDatabase, NullsGoBothWays)
{
    TempDatabase t;
    t.exec(QString::fromLatin1(kTypesTable));
    TeFIBQuery q;
    q.setSQL("insert into t_types (id, i, v, dt, txt, flag) values (1, :i, :v, :dt, :txt, :flag)");
    q.ExecQuery(); // every parameter unset: NULL
    TeFIBQuery r;
    r.setSQL("select i, v, dt, txt, flag from t_types");
    r.ExecQuery();
    for (int i = 0; i < r.FieldCount(); ++i)
        EXPECT_TRUE(r.Fields(i)->isNull()) << i;
}

TEST(FibDatabase, CyrillicTextRoundTripsThroughWin1251AndUtf8Connections)
{
    TempDatabase t;
    t.exec("create table names (id integer, name varchar(30), memo blob sub_type text);");
    // Each character here, Ё, the quotation marks and № included, exists in WIN1251. One outside
    // that set could not pass through the first connection.
    const QString text = QStringLiteral("Шашлык «Ёжик» №5");
    for (const char *cs : {"WIN1251", "UTF8"}) {
        SCOPED_TRACE(cs);
        auto db = t.connect(QString::fromLatin1(cs));
        TeFIBQuery ins;
        ins.setDatabase(db.get());
        ins.setSQL("insert into names values (1, :n, :m)");
        ins.ParamByName("n")->setValue(text);
        ins.ParamByName("m")->setValue(text);
        // The row is read through other connections, which see it only once it is committed.
        ins.AutoCommit = true;
        ins.ExecQuery();
        // Read back through both connection character sets: the server stores UTF8 either way.
        for (const char *readCs : {"WIN1251", "UTF8"}) {
            auto rdb = t.connect(QString::fromLatin1(readCs));
            TeFIBQuery sel;
            sel.setDatabase(rdb.get());
            // Searching by the same text tests the parameter's encoding as well as the column's.
            // char_length counts characters, 16 here against 30 bytes in UTF-8, so text stored in
            // the wrong encoding would be noticed even if it read back correctly.
            sel.setSQL("select name, memo, char_length(name) from names where name = :n");
            sel.ParamByName("n")->setValue(text);
            sel.ExecQuery();
            ASSERT_FALSE(sel.Eof()) << readCs;
            EXPECT_EQ(sel.Fields(0)->asString(), text);
            EXPECT_EQ(sel.Fields(1)->asString(), text);
            EXPECT_EQ(sel.Fields(2)->asInteger(), text.size());
        }
        // Empties the table for the next character set; otherwise its reads could find the row
        // written by the previous pass.
        db->ExecuteImmediate("delete from names");
    }
}

// A refusal the database words in Russian reads as written whatever the connection's character set: the
// tills connect in WIN1251 by default, and the exchange always does.
TEST(FibDatabase, ARussianRefusalReadsAsWrittenThroughEveryConnectionCharSet)
{
    TempDatabase t;
    t.exec("create exception e_refusal 'refused';");
    const QString text = QStringLiteral("Группа «Супы» не может продаваться целым количеством");
    for (const char *cs : {"WIN1251", "UTF8"}) {
        SCOPED_TRACE(cs);
        auto db = t.connect(QString::fromLatin1(cs));
        try {
            // The block replaces the exception's stored text with the Russian one, so the words
            // travel out inside the SQL and come back inside the error. The text is pasted into a
            // quoted literal and so must not contain a single quote.
            db->ExecuteImmediate(QStringLiteral("execute block as begin exception e_refusal '%1'; end").arg(text));
            FAIL() << "no error";
        } catch (const EFIBError &e) {
            EXPECT_TRUE(e.message().contains(text)) << e.message().toStdString();
        }
    }
}

TEST(FibDatabase, UniqueViolationRaisesWithSqlCodeAndServerText)
{
    TempDatabase t;
    t.exec("create table u (id integer not null primary key, name varchar(10));");
    TeFIBQuery q;
    q.setSQL("insert into u values (:id, 'x')");
    q.ParamByName("id")->setValue(7);
    q.ExecQuery();
    try {
        // The parameter keeps its value between runs, so the second run inserts 7 again and breaks
        // the primary key.
        q.ExecQuery();
        FAIL() << "no error";
    } catch (const EFIBError &e) {
        EXPECT_EQ(e.sqlCode(), -803);
        EXPECT_EQ(e.ibErrorCode(), 335544665L); // unique key violation
        EXPECT_TRUE(e.message().contains("violation of PRIMARY or UNIQUE KEY constraint"))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("\"U\"")) << e.message().toStdString();
    }
    // A syntax error carries its own code and text.
    TeFIBQuery bad;
    bad.setSQL("selec 1 from rdb$database");
    try {
        bad.ExecQuery();
        FAIL() << "no error";
    } catch (const EFIBError &e) {
        EXPECT_EQ(e.sqlCode(), -104);
        EXPECT_TRUE(e.message().contains("Token unknown")) << e.message().toStdString();
    }
}

TEST(FibDatabase, SecondConnectionToTheSameFileInOneProcess)
{
    TempDatabase t;
    t.exec("create table c (id integer);");
    auto second = t.connect();
    TeFIBQuery w;
    w.setDatabase(second.get());
    w.setSQL("insert into c values (5)");
    w.ExecQuery();
    // The first connection cannot see the row until this transaction commits.
    second->DefaultTransaction()->Commit();
    EXPECT_EQ(FibExecQuery("select sum(id) from c").toInt(), 5);
    second->Close();
    EXPECT_FALSE(second->Connected());
    EXPECT_TRUE(t.db().Connected());
}

TEST(FibDatabase, TransactionsCommitRetainRollBack)
{
    TempDatabase t;
    t.exec("create table c (id integer);");
    TFibTransaction tr;
    // The query is given only the transaction and reaches the database through it. Nothing starts
    // the transaction explicitly: running the query does, also after the rollback.
    tr.setDefaultDatabase(&t.db());
    TeFIBQuery q;
    q.setTransaction(&tr);
    q.setSQL("insert into c values (:v)");
    q.ParamByName("v")->setValue(1);
    q.ExecQuery();
    tr.Rollback();
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(FibExecQuery("select count(*) from c").toInt(), 0);
    q.ParamByName("v")->setValue(2);
    q.ExecQuery();
    // Publishes the row but keeps the transaction open, whereas Commit below ends it. The count is
    // 1 and not 2 because the first insert was rolled back.
    tr.CommitRetaining();
    EXPECT_TRUE(tr.Active());
    EXPECT_EQ(FibExecQuery("select count(*) from c").toInt(), 1);
    tr.Commit();
    EXPECT_FALSE(tr.Active());
}

TEST(FibDatabase, GeneratorsAndCreation)
{
    TempDatabase t(TempDatabase::Schema);
    t.exec("create generator gen_test;");
    // The default step is 1, so the values run 1, then 1 + 10 = 11. The name is accepted in either
    // case.
    EXPECT_EQ(t.db().Gen_Id("gen_test"), 1);
    EXPECT_EQ(t.db().Gen_Id("GEN_TEST", 10), 11);
    // Only forward, and never far ahead at once.
    EXPECT_THROW(t.db().Gen_Id("gen_test", -10), EFIBError);
    EXPECT_THROW(t.db().Gen_Id("gen_test", 0), EFIBError);
    EXPECT_THROW(t.db().Gen_Id("gen_test", qint64(1) << 40), EFIBError);
    // 12 follows 11 directly, which proves that the refused calls did not move the generator.
    EXPECT_EQ(t.db().Gen_Id("gen_test"), 12);
    // The name has to be a plain identifier; text that carries further SQL is refused with an
    // error.
    EXPECT_THROW(t.db().Gen_Id("gen_test; drop table x"), EFIBError);
    // A file that is not there: the open raises, nothing is left connected.
    TFibDatabase missing;
    missing.DataBaseName = t.path() + ".missing";
    EXPECT_THROW(missing.Open(), EFIBError);
    EXPECT_FALSE(missing.Connected());
}

} // namespace
