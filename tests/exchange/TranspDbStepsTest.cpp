/*
 * Runs load steps (type 12) and script-making steps (type 13) against temporary databases and
 * checks which children were called, which rows arrived and what was shown or logged. The fixture
 * replaces the handlers of types 50 and 51 with recorders that append to one shared list. A test
 * sets its files, mask, scenario or child result first, because run() reads them while it builds
 * the rows. Tests that chain a making step with a loading step build their rows themselves, and
 * the last test loads its rows from a generated demo script.
 */
#include "TransportFixtures.h"

#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// A load step (row 1) over the script files of a folder, with a success child (type 50) and a failure child
// (type 51) that record the file they were given.
class LoadDbScriptStep : public ::testing::Test
{
protected:
    // The recorders capture this, so they write into the fixture's own list and read
    // successChildResult at call time; a test can still change that flag after construction.
    LoadDbScriptStep()
    {
        tdb.exec(QStringLiteral("create table t (id integer not null primary key, s varchar(20));\n"));
        for (int type : {50, 51})
            t.tm.Steps[type] = [this, type](TTranspManager &, const QString &src, const QString &) {
                calls << QStringLiteral("%1:%2").arg(
                    type == 50 ? QStringLiteral("ok") : QStringLiteral("fail"), QFileInfo(src).fileName());
                return type == 51 || successChildResult;
            };
        t.tm.LogType = QStringLiteral("replace");
        t.tm.LogFolder = tmp.path();
    }

    // The text goes through Latin-1, so characters outside that set would be lost; scripts written
    // here have to stay within it.
    void script(const QString &name, const QString &text) { WriteFile(dir.filePath(name), text.toLatin1()); }
    // An empty argument selects the fixture's database. The step's row has id 1 and parent 0, and
    // both children name 1 as their parent.
    bool run(const QString &database = QString())
    {
        TScriptRow load = Row(1, 1, 0, 0, 12);
        load.Src_Path = dir.filePath(mask);
        load.Arc_Name = scenario;
        load.Dst_Path = database.isEmpty() ? tdb.path() : database;
        load.User_Name = QStringLiteral("SYSDBA");
        t.tm.Init();
        t.tm.ScriptDataSet().SetRows({load, child(2, 0, 50), child(3, 1, 51)});
        return t.tm.ExecuteScript();
    }
    // Action 0 makes the row a success child and action 1 a failure child. %SourceFile1 becomes
    // the file the parent step was handling, which is how the recorders learn its name.
    static TScriptRow child(int id, int action, int type)
    {
        TScriptRow r = Row(1, id, 1, action, type);
        r.Src_Path = QStringLiteral("%SourceFile1");
        return r;
    }
    QStringList rows()
    {
        QStringList out;
        for (const DbRow &r : Db::Select(QStringLiteral("select id from t order by id")))
            out << r.value("id").toString();
        return out;
    }

    TempDatabase tdb;
    // files has to come before dir: members are initialised in declaration order, and dir takes
    // its path from files.
    QTemporaryDir tmp, files;
    QDir dir{files.path()};
    TTestManager t;
    QStringList calls;
    bool successChildResult = true;
    QString mask = QStringLiteral("*.sql");
    QString scenario; // with one, the files are data files loaded by it
};
} // namespace

TEST_F(LoadDbScriptStep, LoadsEveryFileAndRunsTheChildrenOfEach)
{
    script(QStringLiteral("a.sql"), QStringLiteral("insert into t values (1, \"a\");\n{a}"));
    // With its closing parenthesis absent, this script fails between two good ones and shows that
    // the loop goes on: c.sql still loads, and the step as a whole still succeeds.
    script(QStringLiteral("b.sql"), QStringLiteral("insert into t values (2, \"b\";\n"));
    script(QStringLiteral("c.sql"), QStringLiteral("insert into t values (3, \"c\");\n"));
    EXPECT_TRUE(run());
    calls.sort();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("fail:b.sql"), QStringLiteral("ok:a.sql"),
                                  QStringLiteral("ok:c.sql")}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("b.err"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a.ans"))));
    EXPECT_TRUE(t.view.texts.filter(QStringLiteral("Loading a.sql: ")).size() >= 1)
        << t.view.texts.join('\n').toStdString();
    // The step writes only its own result line to the log.
    const QStringList log = QString::fromUtf8(ReadAll(QDir(tmp.path()).filePath(QStringLiteral("tm.log"))))
                                .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("operation - 1 - success")));
}

// With a scenario the step loads data files: a damaged one fails alone.
TEST_F(LoadDbScriptStep, DataFilesLoadThroughTheScenario)
{
    // The scenario lies in the same folder as the data, and this mask keeps load.ini out of the
    // files to be loaded.
    mask = QStringLiteral("*.txt");
    scenario = dir.filePath(QStringLiteral("load.ini"));
    WriteFile(scenario, "[t]\nImportFields=id;s\nTableName=t\nUniqueFields=id\n");
    WriteFile(dir.filePath(QStringLiteral("t.txt")), "5\tfive\n6\tsix\n");
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end. It counts the 8 bytes written here plus the literal's own closing zero.
    WriteFile(dir.filePath(QStringLiteral("t-bad.txt")), QByteArray("7\tse\0en\n", 9));
    EXPECT_TRUE(run());
    calls.sort();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("fail:t-bad.txt"), QStringLiteral("ok:t.txt")}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("5"), QStringLiteral("6")}));
    EXPECT_FALSE(t.view.texts.filter(QStringLiteral("t-bad.txt: t-bad.txt не текстовый файл")).isEmpty())
        << t.view.texts.join('\n').toStdString();
}

TEST_F(LoadDbScriptStep, NoMatchingFileSucceedsWithoutChildren)
{
    EXPECT_TRUE(run());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(LoadDbScriptStep, AFailingSuccessChildStopsTheLoop)
{
    // gen_id gives each script its own key, so whichever file is read first, a duplicate key
    // cannot be what ends the loop.
    for (const char *name : {"a.sql", "b.sql", "c.sql"})
        script(QString::fromLatin1(name), QStringLiteral("insert into t values (gen_id(g, 1), \"x\");\n"));
    tdb.exec(QStringLiteral("create generator g;\n"));
    successChildResult = false;
    EXPECT_TRUE(run());
    // The first file loads, its success child returns false, and the failure child then runs for
    // that same file. The other two are not tried, hence two calls and one row.
    ASSERT_EQ(calls.size(), 2) << calls.join(' ').toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("ok:")));
    EXPECT_EQ(calls[1], QStringLiteral("fail:") + calls[0].mid(3));
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(LoadDbScriptStep, AnUnreachableDatabaseEndsTheRunWithoutChildren)
{
    script(QStringLiteral("a.sql"), QStringLiteral("insert into t values (1, \"a\");\n"));
    // The folder exists but missing.fdb does not, so the connection fails before a script can run.
    // Unlike a bad script, this aborts the manager and calls neither child.
    EXPECT_FALSE(run(tmp.filePath(QStringLiteral("missing.fdb"))));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(t.tm.Aborted());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(LoadDbScriptStep, AMadeScriptIsLoadedIntoAnotherDatabase)
{
    TempDatabase target;
    target.exec(QStringLiteral("create table t (id integer not null primary key, s varchar(20));\n"));
    // The values hold an apostrophe, double quotes, a semicolon and braces, so they arrive
    // unchanged only if the written script quotes them properly.
    tdb.exec(
        QStringLiteral("insert into t values (1, 'O''Brien \"x\"');\ninsert into t values (2, 'b;{}');\n"));
    WriteFile(dir.filePath(QStringLiteral("scenario.ini")),
              "[System]\nPreprocess=delete from t\n[T]\nUniqueFields=id\n");
    // Step 13 writes the script from the first database; its success child (step 12) loads it into the
    // second.
    TScriptRow make = Row(1, 1, 0, 0, 13);
    make.Src_Path = dir.filePath(QStringLiteral("out_[date]"));
    // For a making step Dst_Path names the database that is read; for the loading step below it
    // names the one that is written.
    make.Dst_Path = tdb.path();
    make.Arc_Name = dir.filePath(QStringLiteral("scenario.ini"));
    make.User_Name = QStringLiteral("SYSDBA");
    TScriptRow load = Row(1, 2, 1, 0, 12);
    load.Src_Path = QStringLiteral("%SourceFile1");
    load.Dst_Path = target.path();
    load.User_Name = QStringLiteral("SYSDBA");
    t.tm.ScriptDataSet().SetRows({make, load, child(3, 1, 51)});
    EXPECT_TRUE(t.tm.ExecuteScript()) << t.view.texts.join('\n').toStdString();
    EXPECT_TRUE(calls.isEmpty()) << calls.join(' ').toStdString();
    QStringList got;
    for (const DbRow &r : Db::Select(QStringLiteral("select id, s from t order by id")))
        got << r.value("s").toString();
    EXPECT_EQ(got, (QStringList{QStringLiteral("O'Brien \"x\""), QStringLiteral("b;{}")}));
    // With a data flow the step fails and runs its failure child.
    make.Port = 5;
    t.tm.ScriptDataSet().SetRows({make, child(3, 1, 51)});
    EXPECT_FALSE(t.tm.ExecuteScript());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("fail:out_")));
}

TEST_F(LoadDbScriptStep, AMakeStepWithAPortExportsThatDataFlow)
{
    TempDatabase flows{TempDatabase::Schema};
    // The fixture's table starts with rows 1 and 2. Loading the exported script runs this flow's
    // delete there, which leaves row 2.
    flows.exec(
        QStringLiteral("insert into cfg_repl_data_flows (id, prev_oper) values (5, 'delete from t where id "
                       "= 1');\n"));
    tdb.exec(QStringLiteral("insert into t values (1, 'x');\ninsert into t values (2, 'y');\n"));
    // Step 13 exports data flow 5 of the first database; its success child loads the script into the second.
    TScriptRow make = Row(1, 1, 0, 0, 13);
    make.Src_Path = dir.filePath(QStringLiteral("flow_[date]"));
    make.Dst_Path = flows.path();
    make.Port = 5;
    make.User_Name = QStringLiteral("SYSDBA");
    TScriptRow load = Row(1, 2, 1, 0, 12);
    load.Src_Path = QStringLiteral("%SourceFile1");
    load.Dst_Path = tdb.path();
    load.User_Name = QStringLiteral("SYSDBA");
    t.tm.ScriptDataSet().SetRows({make, load, child(3, 1, 51)});
    EXPECT_TRUE(t.tm.ExecuteScript()) << t.view.texts.join('\n').toStdString();
    EXPECT_TRUE(calls.isEmpty()) << calls.join(' ').toStdString();
    // Two temporary databases exist here and Db::Select takes no database, so the check opens its
    // own connection to tdb.
    auto c = tdb.connect();
    c->Open();
    TFibTransaction tr;
    tr.setDefaultDatabase(c.get());
    tr.StartTransaction();
    TeFIBQuery q;
    q.setDatabase(c.get());
    q.setTransaction(&tr);
    q.setSQL(QStringLiteral("select list(id) from t"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0)->asString(), QStringLiteral("2"));
    q.Close();
    tr.Commit();
    // A flow that is not configured runs the failure child.
    make.Port = 6;
    t.tm.ScriptDataSet().SetRows({make, child(3, 1, 51)});
    EXPECT_FALSE(t.tm.ExecuteScript());
    EXPECT_EQ(calls.size(), 1);
}

namespace
{
// Turns each group into one string, ordered by id, so that two databases can be checked with a
// plain list comparison. The query is closed before its transaction is committed.
QStringList Groups(TFibDatabase &db)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    tr.StartTransaction();
    TeFIBQuery q;
    q.setDatabase(&db);
    q.setTransaction(&tr);
    q.setSQL(QStringLiteral("select id, name, parent_id, attributes from dict_groups order by id"));
    QStringList out;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(q.Fields(0)->asString(), q.Fields(1)->asString(), q.Fields(2)->asString(),
                        q.Fields(3)->asString());
    q.Close();
    tr.Commit();
    return out;
}
} // namespace

// The demo venue's exchange script, as the demo set-up writes it: the groups of the demo database, one added
// and one renamed since the copy was made, reach the copy; the log holds both steps.
TEST(DemoExchangeScript, SendsTheGroupsIntoTheCopy)
{
    TempDatabase source{TempDatabase::SchemaAndDemo};
    // Made in the source alone, these changes make the two databases differ before the run;
    // otherwise the final comparison would hold without anything being sent.
    source.exec(
        QStringLiteral("insert into dict_groups (id, name, parent_id) values (900, 'Десерты \"дня\"', 1);\n"
                       "update dict_groups set name = 'Бар; {бар}' where id = 3;\n"));
    TempDatabase copy{TempDatabase::SchemaAndDemo};
    QTemporaryDir folder;
    QString error;
    ASSERT_TRUE(
        WriteDemoExchangeScript(folder.path(), source.path(), copy.path(), QStringLiteral("CASHIER"), &error))
        << error.toStdString();

    TTestManager t;
    t.tm.LogType = QStringLiteral("replace");
    t.tm.LogFolder = folder.path();
    t.tm.Init();
    ASSERT_TRUE(
        t.tm.ScriptDataSet().Load(QDir(folder.path()).filePath(QStringLiteral("demo_exchange.dbf")), &error))
        << error.toStdString();
    EXPECT_TRUE(t.tm.ExecuteScript()) << t.view.texts.join('\n').toStdString();
    EXPECT_FALSE(t.view.lines.filter(QStringLiteral("Loading groups_")).isEmpty())
        << t.view.lines.join('\n').toStdString();

    auto from = source.connect(), to = copy.connect();
    from->Open();
    to->Open();
    const QStringList sent = Groups(*from);
    // The insert gave no attributes, yet the row reads back with 0 in that place. This also proves
    // that the added group is in the source list before the two lists are compared.
    EXPECT_TRUE(sent.contains(QStringLiteral("900|Десерты \"дня\"|1|0"))) << sent.join('\n').toStdString();
    EXPECT_EQ(Groups(*to), sent);

    const QString log = QString::fromUtf8(ReadAll(QDir(folder.path()).filePath(QStringLiteral("tm.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral("make db-script; operation - 10 - success")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("loading db-script; operation - 20 - success")))
        << log.toStdString();
}
