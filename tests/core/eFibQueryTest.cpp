/*
 * Exercises the query and data set classes against a real temporary database: transactions,
 * parameter parsing, generated insert, update and delete statements, buffering, conditions,
 * filters and macros. The fixture creates three halls before each test, and statements given no
 * database of their own run on the process-wide default one. Where it matters what is committed, a
 * second connection stands in for another workstation and its counts are compared. Most data set
 * tests follow one order: set the SQL, then parameters or update options, then open, and close
 * before changing a parameter.
 */
#include "core/eFibQuery.h"
#include "core/UiServices.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

namespace
{

// The later expectations lean on these values. The generator stands at 100, so the first generated
// key is 101, clear of the fixed keys 1 to 3. SEATS falls back to 10 when an insert omits it, and
// the unique NAME gives a post something to fail on.
const char *kHalls = R"(
CREATE TABLE DICT_HALLS (
    ID INTEGER NOT NULL PRIMARY KEY,
    NAME VARCHAR(40) NOT NULL,
    SEATS INTEGER DEFAULT 10,
    CONSTRAINT UQ_HALL_NAME UNIQUE (NAME)
);
CREATE GENERATOR GEN_DICT_HALLS;
SET GENERATOR GEN_DICT_HALLS TO 100;
CREATE TABLE DICT_TABLES (ID INTEGER NOT NULL PRIMARY KEY, HALL_ID INTEGER, NAME VARCHAR(20));
INSERT INTO DICT_HALLS (ID, NAME, SEATS) VALUES (1, 'Бар', 12);
INSERT INTO DICT_HALLS (ID, NAME, SEATS) VALUES (2, 'Зал', 40);
INSERT INTO DICT_HALLS (ID, NAME, SEATS) VALUES (3, 'Терраса', 20);
)";

// GoogleTest builds a new fixture object for each test, so the script runs again and no test sees
// rows changed by another.
class DataSetTest : public ::testing::Test
{
protected:
    void SetUp() override { t.exec(QString::fromUtf8(kHalls)); }
    TempDatabase t;
};

TEST_F(DataSetTest, QueryAutoCommitAndAutoClose)
{
    auto other = t.connect();
    TeFIBQuery look;
    look.setDatabase(other.get());
    look.setSQL("select count(*) from dict_halls where id in (10, 11)");
    // Ends the transaction after each count, so the next call can see rows committed in between.
    look.AutoCommit = true;
    // Counts only halls 10 and 11, the two rows this test inserts, so the result climbs from 0 to
    // 1 to 2 as each becomes committed.
    auto seenByOthers = [&] {
        look.ExecQuery();
        return look.Fields(0)->asInteger();
    };

    // In a transaction given to it, without AutoCommit: the row stays readable and uncommitted.
    TeFIBQuery q;
    q.setTransaction(&t.tr());
    q.setSQL("insert into dict_halls (id, name) values (10, 'Веранда') returning id");
    q.ExecQuery();
    EXPECT_EQ(q.FieldByName("ID")->asInteger(), 10);
    EXPECT_EQ(seenByOthers(), 0);
    EXPECT_TRUE(t.tr().Active());

    // A statement given no transaction stands alone: AutoClose closes it, and its commit leaves the other
    // statement's pending row alone.
    TeFIBQuery q2;
    q2.AutoClose = true;
    q2.setSQL("select name from dict_halls where id = :id");
    // Parameters come from the SQL text, so the text has to be set before they are looked up.
    q2.ParamByName("id")->setValue(1);
    q2.ExecQuery();
    EXPECT_FALSE(q2.Open());
    EXPECT_EQ(seenByOthers(), 0);
    // An unknown name gives a null pointer, not an exception, so a caller unsure of the name must
    // test it before setting a value.
    EXPECT_EQ(q.ParamByName("nothing"), nullptr);
    QStringList names;
    // The column names remain available after AutoClose has closed the statement.
    q2.GetFieldNames(names);
    EXPECT_EQ(names, QStringList{"NAME"});

    // A standalone write is written at once; the pending one when its own transaction commits.
    TeFIBQuery q3;
    q3.setSQL("insert into dict_halls (id, name) values (11, 'Летний двор')");
    q3.ExecQuery();
    EXPECT_EQ(seenByOthers(), 1);
    t.tr().CommitRetaining();
    EXPECT_EQ(seenByOthers(), 2);
}

TEST_F(DataSetTest, FailedConnectRaisesAndNothingRuns)
{
    TFibDatabase broken;
    // No database file has this name. Assigning the database raises nothing; the error is expected
    // when the query runs.
    broken.DataBaseName = t.path() + ".none";
    TeFIBQuery q;
    q.setDatabase(&broken);
    q.setSQL("select 1 from rdb$database");
    EXPECT_THROW(q.ExecQuery(), EFIBError);
    EXPECT_FALSE(q.Open());

    // No database at all: an error, not a silent no-op.
    TFibDatabase::setDefaultDatabase(nullptr);
    TeFIBQuery none;
    none.setSQL("select 1 from rdb$database");
    EXPECT_THROW(none.ExecQuery(), EFIBError);
    // The data layer raises and shows nothing; the window that acted reports it.
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    // Starts with a value so that the null check below proves the failed call cleared it.
    QVariant v = 5;
    try {
        FibExecQuery("select 1 from rdb$database", v);
        // FAIL would return from the test here and skip restoring the default database;
        // ADD_FAILURE records the failure and goes on.
        ADD_FAILURE() << "no error without a database";
    } catch (const EFIBError &e) {
        EXPECT_EQ(e.message(), "Can not find the TDatabase component");
    }
    EXPECT_TRUE(v.isNull());
    EXPECT_TRUE(boxes.shown().empty());
    TFibDatabase::setDefaultDatabase(&t.db());
    EXPECT_EQ(FibExecQuery("select count(*) from dict_halls").toInt(), 3);
}

TEST_F(DataSetTest, RepeatedAndQuotedParameterNames)
{
    TeFIBQuery q;
    // Only :id, used twice, and :name count as parameters. The quoted ':id', the :x in the line
    // comment and the :y in the block comment are plain text. The line break matters: it ends the
    // -- comment, otherwise :name would be swallowed too.
    q.setSQL("select count(*) from dict_halls where (id = :id or seats = :id) and name <> ':id' -- :x\n"
             "and name <> /* :y */ :name");
    EXPECT_EQ(q.Params().Count(), 2);
    // The lookup ignores case, and one value fills both uses of :id. Hall 1 matches by its key, no
    // hall has 1 seat, and 'Зал' is excluded anyway, hence the count of 1.
    q.ParamByName("ID")->setValue(1);
    q.ParamByName("name")->setValue("Зал");
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0)->asInteger(), 1);
}

TEST_F(DataSetTest, BrowseInsertEditDeleteWithGeneratedStatements)
{
    TeFibDataSet ds;
    // CNT is computed by a subquery and belongs to no table column, so the generated statements
    // must leave it out when they write a hall.
    ds.setSelectSQL(
        "select h.id, h.name, h.seats, (select count(*) from dict_tables x where x.hall_id = h.id) as cnt "
        "from dict_halls h order by h.id");
    ds.AutoUpdateOptions.KeyFields = "ID";
    ds.AutoUpdateOptions.GeneratorName = "GEN_DICT_HALLS";
    ds.AutoCommit = true;
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("NAME")->asString(), "Бар");
    EXPECT_EQ(ds.FieldByName("NAME")->RelationName(), "DICT_HALLS");
    ds.Next();
    ds.Next();
    EXPECT_FALSE(ds.Eof());
    // Eof turns true only on a step past the last row, not on reaching it, and the cursor then
    // stays on that row, hall 3.
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("ID")->asInteger(), 3);

    // Insert: the generator gives the key just before the post; the default comes back by refresh.
    ds.Append();
    // isEof looks at the key, not at the position: the appended row has no ID until the post
    // fetches one.
    EXPECT_TRUE(ds.isEof());
    ds.FieldByName("NAME")->setValue("Летник");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("ID")->asInteger(), 101);
    // SEATS was never set, so the insert must omit the column: an explicit NULL would be stored as
    // NULL and the default of 10 would not apply.
    EXPECT_EQ(ds.FieldByName("SEATS")->asInteger(), 10);
    EXPECT_EQ(ds.RecordCount(), 4);

    // Edit and cancel, edit and post.
    ASSERT_TRUE(ds.Locate("NAME", "зал", TeFibDataSet::loCaseInsensitive));
    ds.Edit();
    ds.FieldByName("SEATS")->setValue(99);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("SEATS")->asInteger(), 40);
    ds.Edit();
    ds.FieldByName("SEATS")->setValue(41);
    ds.Post();
    EXPECT_EQ(FibExecQuery("select seats from dict_halls where id = 2").toInt(), 41);

    // A failed post keeps the edit open and the buffer unchanged.
    ds.Edit();
    // Hall 1 already has this name, so UQ_HALL_NAME rejects the update.
    ds.FieldByName("NAME")->setValue("Бар");
    EXPECT_THROW(ds.Post(), EFIBError);
    EXPECT_EQ(ds.State(), TeFibDataSet::dsEdit);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME")->asString(), "Зал");

    ASSERT_TRUE(ds.Locate("NAME", "Тер", TeFibDataSet::loPartialKey));
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(FibExecQuery("select count(*) from dict_halls").toInt(), 3);
    // A search without a match returns false and does not raise.
    EXPECT_FALSE(ds.Locate("NAME", "Терраса"));

    // Another connection sees the committed changes.
    auto other = t.connect();
    TeFIBQuery q;
    q.setDatabase(other.get());
    q.setSQL("select list(name, ',') from (select name from dict_halls order by id)");
    q.ExecQuery();
    // Ordered by key: 1, 2 and the generated 101; hall 3 is gone.
    EXPECT_EQ(q.Fields(0)->asString(), "Бар,Зал,Летник");
}

TEST_F(DataSetTest, ChangingARowDeletedElsewhereIsAnError)
{
    TeFibDataSet ds;
    ds.setSelectSQL("select id, name, seats from dict_halls order by id");
    ds.AutoUpdateOptions.KeyFields = "ID";
    ds.AutoCommit = true;
    ds.Open();
    // Another workstation deletes the second and third halls after this one read them.
    auto other = t.connect();
    TeFIBQuery del;
    del.setDatabase(other.get());
    // The delete has to be committed before the post below, so that the update finds no row
    // instead of meeting another transaction's pending change.
    del.AutoCommit = true;
    del.setSQL("delete from dict_halls where id in (2, 3)");
    del.ExecQuery();

    // The search runs over the rows already read, so it still finds the deleted hall.
    ASSERT_TRUE(ds.Locate("ID", 2));
    ds.Edit();
    ds.FieldByName("SEATS")->setValue(50);
    try {
        ds.Post();
        FAIL() << "the post of a vanished row passed for written";
    } catch (const EFIBError &e) {
        // For SQL, an update that touches no row is no error. The data set has to notice the zero
        // count and raise, using 100, the standard SQLCODE for no row found.
        EXPECT_EQ(e.sqlCode(), 100);
    }
    EXPECT_EQ(ds.State(), TeFibDataSet::dsEdit);
    ds.Cancel();

    ASSERT_TRUE(ds.Locate("ID", 3));
    EXPECT_THROW(ds.Delete(), EFIBError);
    EXPECT_EQ(ds.RecordCount(), 3); // the buffer still shows what the user saw
}

TEST_F(DataSetTest, CommitKeepsOpenDataSetRowsAndPosition)
{
    TeFibDataSet ds;
    ds.setSelectSQL("select * from dict_halls order by id");
    ds.Open();
    ds.Next();
    TeFIBQuery q;
    // Given no transaction, this update commits by itself, while the open data set goes on showing
    // the seats it read earlier.
    q.setSQL("update dict_halls set seats = 0");
    q.ExecQuery();
    t.tr().CommitRetaining();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("ID")->asInteger(), 2);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID")->asInteger(), 3);
    // A hard commit closes server cursors, so the reads after it can only come from the rows held
    // by the client.
    t.tr().Commit(); // a hard commit too
    EXPECT_EQ(ds.FieldByName("NAME")->asString(), "Терраса");
    ds.RefreshRow(); // starts a new transaction and re-reads the row
    EXPECT_EQ(ds.FieldByName("SEATS")->asInteger(), 0);
    ds.Prior();
    // RefreshRow re-read just the current row, so hall 2 still shows its old 40 seats although the
    // table holds 0.
    EXPECT_EQ(ds.FieldByName("SEATS")->asInteger(), 40);
}

TEST_F(DataSetTest, IsEofFollowsTheKeyField)
{
    // With no KeyFields set, the column named KOD serves as the key.
    TeFibDataSet kod;
    kod.setSelectSQL("select id as kod, name from dict_halls where id > :min");
    kod.ParamByName("min")->setValue(0);
    kod.Open();
    EXPECT_FALSE(kod.isEof());
    // The new parameter value takes effect on reopening. No hall has a key above 100, so the set
    // is empty and its key null.
    kod.Close();
    kod.ParamByName("min")->setValue(100);
    kod.Open();
    EXPECT_TRUE(kod.isEof());

    TeFibDataSet byId;
    byId.setSelectSQL("select id, name from dict_halls");
    byId.Open();
    EXPECT_FALSE(byId.isEof());
    byId.AutoUpdateOptions.KeyFields = "NOT_THERE";
    EXPECT_FALSE(byId.isEof()); // falls back to "id"

    TeFibDataSet noKey;
    // There is neither a KOD nor an ID column to judge by, so isEof stays false although the set
    // has no rows; it can't serve as an emptiness test here.
    noKey.setSelectSQL("select name from dict_halls where id > 100");
    noKey.Open();
    EXPECT_FALSE(noKey.isEof());

    // A text key that is empty is still a row; a NULL key is not.
    TeFibDataSet textKey;
    textKey.setSelectSQL(
        "select cast('' as varchar(10)) as kod, cast(null as integer) as id from dict_halls");
    textKey.Open();
    EXPECT_FALSE(textKey.isEof());
    // A KeyFields name that exists takes precedence over KOD, so the answer now comes from the
    // null ID.
    textKey.AutoUpdateOptions.KeyFields = "ID";
    EXPECT_TRUE(textKey.isEof());
}

TEST_F(DataSetTest, GetTableName)
{
    // The expected result is the first table's alias in upper case, or the table's name as written
    // when it has none. The cases check that keywords such as where, left, order and for are not
    // taken for an alias, that "from" inside column names or quotes is skipped, and that an
    // unfinished "from" gives an empty string.
    struct Case {
        const char *sql;
        const char *fromParam;
        const char *expected;
    } cases[] = {
        {"select h.id from dict_halls h order by h.name", nullptr, "H"},
        {"select id from dict_halls order by name", nullptr, "dict_halls"},
        {"select * from dict_halls, dict_tables where 1=1", nullptr, "dict_halls"},
        {"select * from dict_halls where", nullptr, "dict_halls"},
        {"select id, name from", nullptr, ""},
        {"select * from dict_halls h where h.date_from > 0", nullptr, "H"},
        {"select time_from, date_from from dict_halls", nullptr, "dict_halls"},
        {"select * from dict_halls x where name <> 'from y'", nullptr, "X"},
        {"select * @@From@", "from dict_posts p where p.id = 1", "P"},
        {"select * from dict_halls left join dict_tables t on t.hall_id = dict_halls.id", nullptr,
         "dict_halls"},
        {"select * from dict_halls h join dict_tables t on t.hall_id = h.id", nullptr, "H"},
        {"select * from dict_halls\nfor update with lock", nullptr, "dict_halls"},
    };
    for (const Case &c : cases) {
        TeFibDataSet ds;
        ds.setSelectSQL(QString::fromUtf8(c.sql));
        // Here the FROM clause itself is a macro, so the table can be found only after its value
        // has been put into the text.
        if (c.fromParam)
            ds.ParamByName("From")->setValue(QString::fromUtf8(c.fromParam));
        EXPECT_EQ(ds.GetTableName(), QString::fromUtf8(c.expected)) << c.sql;
    }
}

TEST_F(DataSetTest, ConditionsSaveStateLoadState)
{
    TeFibDataSet ds;
    ds.setSelectSQL("select id, name from dict_halls where seats > :minseats order by id");
    ds.Conditions.Add("on_name", "name starting with :prefix");
    // The third argument switches the condition on at once; on_name, added without it, starts off.
    // With minseats at 0, only seats >= 20 narrows the list, leaving halls 2 and 3.
    ds.Conditions.Add("on_big", "seats >= 20", true);
    ds.ApplyConditions();
    ds.ParamByName("minseats")->setValue(0);
    // The parameter can be set while its condition is off, and the value is still there when
    // on_name is enabled below.
    ds.ParamByName("prefix")->setValue("Т");
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Close();

    // Remembers both the condition switches and the parameter values; the changes that follow are
    // undone by LoadState.
    ds.SaveState();
    ds.Conditions.ByName("on_big").Enabled = false;
    ds.Conditions.ByName("on_name").Enabled = true;
    ds.ParamByName("minseats")->setValue(15);
    // Changed switches reach the SQL through this call. More than 15 seats and a name starting
    // with "Т" leave only hall 3.
    ds.ApplyConditions();
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("NAME")->asString(), "Терраса");
    ds.Close();

    ds.LoadState();
    EXPECT_TRUE(ds.Conditions.ByName("on_big").Enabled);
    EXPECT_FALSE(ds.Conditions.ByName("on_name").Enabled);
    EXPECT_EQ(ds.ParamByName("minseats")->asInteger(), 0);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);

    // Returns the statement's own condition without those added through Conditions.
    EXPECT_EQ(ds.MainWhereClause(), "seats > :minseats");
    ds.Close();
    ds.setOrderClause("name desc");
    // An empty clause removes the condition together with its :minseats. CancelConditions then
    // switches off on_big, so all three halls return, in descending name order.
    ds.setMainWhereClause("");
    ds.CancelConditions();
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("NAME")->asString(), "Терраса");
}

TEST_F(DataSetTest, ClientFilterAndAssign)
{
    TeFibDataSet ds;
    ds.setSelectSQL("select id, name, seats from dict_halls order by id");
    ds.Open();
    ds.OnFilterRecord = [](TeFibDataSet &d) { return d.FieldByName("SEATS")->asInteger() >= 20; };
    // Hall 1 has 12 seats and drops out. It was the current row, so the cursor moves to the first
    // one still visible, hall 2, and Locate no longer finds the hidden row.
    ds.setFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("ID")->asInteger(), 2);
    EXPECT_FALSE(ds.Locate("ID", 1));
    ds.setFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 3);

    TeFibDataSet copy;
    copy.Assign(&ds);
    EXPECT_EQ(copy.SelectSQL(), ds.SelectSQL());
    EXPECT_EQ(copy.FieldNames(), (QStringList{"ID", "NAME", "SEATS"}));
    // An object of another type is ignored and the copy keeps its earlier contents.
    QObject notADataSet;
    copy.Assign(&notADataSet);
    EXPECT_EQ(copy.SelectSQL(), ds.SelectSQL());
}

} // namespace

namespace
{

TEST_F(DataSetTest, NullParameterComparedWithEqualsMatchesNull)
{
    t.exec("insert into dict_tables (id, hall_id, name) values (1, null, 'T1');\n"
           "insert into dict_tables (id, hall_id, name) values (2, 1, 'T2');");
    TeFibDataSet ds;
    // :hall is still unset, and in SQL a comparison with NULL is never true. The data set
    // therefore has to turn this test into "is null" to find table 1, while leaving the quoted
    // ':hall' alone. Once the value is 1, the ordinary comparison finds table 2.
    ds.setSelectSQL("select id from dict_tables where hall_id = :hall and name <> ':hall' order by id");
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID")->asInteger(), 1);
    ds.Close();
    ds.ParamByName("hall")->setValue(1);
    ds.Open();
    EXPECT_EQ(ds.FieldByName("ID")->asInteger(), 2);
    // The callback reports every parameter as null, yet only a plain "=" is rewritten, with or
    // without spaces. The "=" that ends ">=" must not be mistaken for one, and "<>" stays as well.
    EXPECT_EQ(
        FibSql::nullParamsToIsNull("a >= :p and b=:p and c <> :p", [](const QString &) { return true; }),
        "a >= :p and b is null and c <> :p");
}

} // namespace

namespace
{

TEST_F(DataSetTest, MacrosAreSplicedWithTheirDefaults)
{
    TeFibDataSet ds;
    // A macro is written @@name%default@. The default of extra is empty, so nothing is inserted,
    // while order brings its own "order by id".
    ds.setSelectSQL("select id @@extra%@ from dict_halls where id = :id @@order%order by id@");
    ASSERT_NE(ds.ParamByName("extra"), nullptr);
    EXPECT_TRUE(ds.ParamByName("extra")->isMacro());
    ds.ParamByName("id")->setValue(2);
    ds.Open();
    EXPECT_EQ(ds.FieldNames(), QStringList{"ID"});
    ds.Close();
    // A macro's value becomes part of the SQL text and is not bound as data, so this one adds a
    // second column to the select list.
    ds.ParamByName("extra")->setValue(", name");
    ds.Open();
    EXPECT_EQ(ds.FieldByName("NAME")->asString(), "Зал");
}

} // namespace
