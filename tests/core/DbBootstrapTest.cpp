/*
 * Tests how a database is built from SQL scripts and how its state is judged afterwards, from
 * splitting a script into statements to creating a whole venue as a local file or through a
 * private Firebird server. The common thread is the schema marker: it is written last, so a
 * database that has it is complete, and one without it counts as unfinished. Creations are broken
 * by bad scripts, by killing a child process and by removing the marker, and each time the test
 * checks what is left and whether a new creation succeeds.
 */
#include "core/DbBootstrap.h"
#include "core/GeneralUtils.h"
#include "core/eFibQuery.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace
{

// SET TERM lines change the terminator and are not returned as statements, which is why twelve
// lines of script give five entries. Terminators inside literals, quoted names and comments don't
// split, and the last statement needs none.
TEST(DbBootstrap, SplitsScriptsWithSetTermLiteralsAndComments)
{
    const QString script = QStringLiteral("-- header; with a terminator\n"
                                          "CREATE TABLE A (ID INTEGER, S VARCHAR(10) DEFAULT ';');\n"
                                          "/* block; comment */ INSERT INTO A VALUES (1, 'x;y''z');\n"
                                          "SET TERM ^ ;\n"
                                          "CREATE PROCEDURE P RETURNS (N INTEGER) AS\n"
                                          "BEGIN\n"
                                          "  N = 1; -- inside; the body\n"
                                          "  SUSPEND;\n"
                                          "END^\n"
                                          "SET TERM ; ^\n"
                                          "COMMIT;\n"
                                          "SELECT \"A;B\" FROM A\n");
    QList<DbBootstrap::ScriptStatement> s = DbBootstrap::splitScript(script);
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(s.size(), 5);
    EXPECT_EQ(s[0].text, "CREATE TABLE A (ID INTEGER, S VARCHAR(10) DEFAULT ';')");
    EXPECT_EQ(s[0].line, 2);
    EXPECT_EQ(s[1].text, "INSERT INTO A VALUES (1, 'x;y''z')");
    EXPECT_EQ(s[1].line, 3);
    EXPECT_TRUE(s[2].text.startsWith("CREATE PROCEDURE P"));
    // The semicolons of the body survive because ^ is the terminator at this point; the ^ itself
    // is cut off.
    EXPECT_TRUE(s[2].text.endsWith("SUSPEND;\nEND"));
    EXPECT_EQ(s[2].line, 5);
    EXPECT_EQ(s[3].text, "COMMIT");
    EXPECT_EQ(s[4].text, "SELECT \"A;B\" FROM A");
}

TEST(DbBootstrap, AppliesProceduresAndTriggersAndReportsTheFailingLine)
{
    TempDatabase t;
    t.exec(QStringLiteral("CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
                          "CREATE GENERATOR GEN_A;\n"
                          "SET TERM ^ ;\n"
                          "CREATE TRIGGER A_BI FOR A BEFORE INSERT AS\n"
                          "BEGIN\n"
                          "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_A, 1);\n"
                          "END^\n"
                          "CREATE PROCEDURE A_COUNT RETURNS (N INTEGER) AS\n"
                          "BEGIN\n"
                          "  SELECT COUNT(*) FROM A INTO :N;\n"
                          "  SUSPEND;\n"
                          "END^\n"
                          "SET TERM ; ^\n"
                          "INSERT INTO A (NAME) VALUES ('один');\n"
                          "INSERT INTO A (NAME) VALUES ('два');\n"));
    EXPECT_EQ(FibExecQuery("select n from a_count").toInt(), 2);
    // Neither insert gives an ID, so the trigger draws 1 and then 2 from the generator.
    EXPECT_EQ(FibExecQuery("select max(id) from a").toInt(), 2);
    try {
        t.exec("INSERT INTO A (NAME) VALUES ('три');\n\nINSERT INTO NOPE VALUES (1);\n");
        FAIL() << "no error";
    } catch (const EFIBError &e) {
        EXPECT_TRUE(e.message().startsWith("line 3: ")) << e.message().toStdString();
        EXPECT_EQ(e.sqlCode(), -204);
    }
    EXPECT_EQ(FibExecQuery("select count(*) from a").toInt(), 2); // the failing script left nothing
}

TEST(DbBootstrap, CreatesTheDatabaseWithSchemaAndDemo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("venue.fdb");
    DbBootstrap::createDatabase(path, true, TempDatabase::scriptDir());
    TFibDatabase db;
    db.DataBaseName = path;
    db.Open();
    TeFIBQuery q;
    q.setDatabase(&db);
    // The flag is 0 for tables and views that are not Firebird's own, so an empty database would
    // give 0 here.
    q.setSQL("select count(*) from rdb$relations where rdb$system_flag = 0");
    q.ExecQuery();
    EXPECT_GT(q.Fields(0)->asInteger(), 0);
    db.Close();
    // An existing database is refused rather than overwritten.
    EXPECT_THROW(DbBootstrap::createDatabase(path, false, TempDatabase::scriptDir()), EFIBError);

    // A broken script leaves no half-built file behind.
    QTemporaryDir scripts;
    QFile f(scripts.filePath("10_bad.sql"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first statement succeeds, so the failure comes when the database has already been
    // started and there is something to clear away.
    f.write("CREATE TABLE OK1 (ID INTEGER);\nCREATE TABLE BAD (;\n");
    // Closing writes the buffered text to disk before createDatabase reads the script.
    f.close();
    const QString bad = dir.filePath("bad.fdb");
    EXPECT_THROW(DbBootstrap::createDatabase(bad, false, scripts.path()), EFIBError);
    EXPECT_FALSE(QFile::exists(bad));
}

// Run by the test below in a child process: creates the database named by the environment (and is killed on
// the way).
TEST(DbBootstrapChild, CreateForParent)
{
    // The variable is set only by the parent test, so an ordinary run of all tests skips this one.
    const QString path = qEnvironmentVariable("TL_CHILD_CREATE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of KilledCreationNeverLeavesAFileUnderTheFinalName";
    DbBootstrap::createDatabase(path, false, qEnvironmentVariable("TL_CHILD_SCRIPTS"));
}

// Starts the creation again and again in a child process, kills it after a random delay and checks
// that a file under the final name, if there is one, is complete. An unkilled creation at the end
// must cope with whatever the killed ones left.
TEST(DbBootstrap, KilledCreationNeverLeavesAFileUnderTheFinalName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("venue.fdb");
    // The core schema, the grants and the marker: every kind of step of a creation, in a second or so.
    const QString scripts = dir.filePath("db");
    // QFile::copy doesn't create directories, so final must exist before the marker script is
    // copied into it.
    ASSERT_TRUE(QDir().mkpath(scripts + "/final"));
    for (const char *f : {"10_core.sql", "90_grants.sql", "final/99_schema_version.sql"})
        ASSERT_TRUE(QFile::copy(TempDatabase::scriptDir() + "/" + f, scripts + "/" + f));
    // Runs this same test program with a filter for the one child test and hands over the paths in
    // the environment. It returns a bool so that the caller can assert on it; an ASSERT inside a
    // lambda with a return value doesn't compile.
    auto child = [&](QProcess &p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TL_CHILD_CREATE", path);
        env.insert("TL_CHILD_SCRIPTS", scripts);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DbBootstrapChild.CreateForParent", "--gtest_brief=1"});
        return p.waitForStarted(10000);
    };
    // How long one creation takes, to spread the kills over all of it.
    QElapsedTimer t;
    t.start();
    {
        QProcess p;
        ASSERT_TRUE(child(p));
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0);
    }
    // Includes the start of the process, as the delays below do too, so both are measured from the
    // same point.
    const int full = int(t.elapsed());
    std::printf("one creation in a child: %d ms\n", full);
    // createDatabase refuses an existing file, so each round has to begin without one.
    ASSERT_TRUE(QFile::remove(path));

    for (int i = 0; i < 20; ++i) {
        QProcess p;
        ASSERT_TRUE(child(p));
        // The delay runs from 0 to full - 1 milliseconds: with a full creation of 1000 ms, at most
        // 999.
        QThread::msleep(QRandomGenerator::global()->bounded(full));
        p.kill();
        // The child must be gone before the file is looked at, or it could still be changing it.
        ASSERT_TRUE(p.waitForFinished(10000));
        if (QFile::exists(path)) {
            // The child got to the end first: what it left is complete.
            TFibDatabase db;
            db.DataBaseName = path;
            db.Open();
            EXPECT_EQ(DbBootstrap::checkDatabase(db), DbBootstrap::DatabaseState::Ready) << "try " << i;
            db.Close();
            ASSERT_TRUE(QFile::remove(path));
        }
    }
    // The next run clears what the killed one left and succeeds.
    QStringList steps;
    DbBootstrap::CreateOptions o;
    o.dbDir = scripts;
    o.progress = [&](const QString &s) { steps << s; };
    DbBootstrap::createDatabase(path, o);
    // The temporary file of an interrupted creation must be gone too, not only the final one be
    // present.
    EXPECT_FALSE(QFile::exists(DbBootstrap::creationTempFile(path)));
    TFibDatabase db;
    db.DataBaseName = path;
    db.Open();
    EXPECT_EQ(DbBootstrap::checkDatabase(db), DbBootstrap::DatabaseState::Ready);
    // The marker comes last, so a database that carries it has been through the other steps.
    EXPECT_TRUE(steps.last().startsWith("Marker")) << steps.join('|').toStdString();
}

TEST(DbBootstrap, DatabaseWithoutMarkerOrRightsIsNamedPlainly)
{
    using DbBootstrap::DatabaseState;
    TempDatabase t(TempDatabase::Schema);
    // Opens a further connection to the same database under another name. In the calls below the
    // returned pointer is a temporary that lives to the end of the full expression, so the
    // connection outlasts the check made on it.
    auto as = [&](const QString &user) {
        auto db = std::make_unique<TFibDatabase>();
        db->DataBaseName = t.path();
        db->UserName = user; // the embedded engine takes the name as given and applies its rights
        db->Open();
        return db;
    };
    EXPECT_EQ(DbBootstrap::checkDatabase(*as("CASHIER")), DatabaseState::Ready); // the schema's grants
    // A user without grants can't read the marker; that is reported as missing rights, not as a
    // missing marker.
    EXPECT_EQ(DbBootstrap::checkDatabase(*as("NOBODY")), DatabaseState::NoRights);
    EXPECT_TRUE(DbBootstrap::databaseStateText(DatabaseState::NoRights, "NOBODY").contains("NOBODY"));

    // Only the row goes and the table stays. The empty database below has no such table at all,
    // and both give NoMarker.
    t.exec("delete from sys_schema_version;");
    EXPECT_EQ(DbBootstrap::checkDatabase(*as("CASHIER")), DatabaseState::NoMarker);
    TempDatabase empty(TempDatabase::Empty);
    EXPECT_EQ(DbBootstrap::checkDatabase(empty.db()), DatabaseState::NoMarker);
    EXPECT_FALSE(DbBootstrap::databaseStateText(DatabaseState::NoMarker, "CASHIER").isEmpty());
}

TEST(DbBootstrap, LoginOfAnotherNameGetsTheRightsAtCreation)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("venue.fdb");
    DbBootstrap::CreateOptions o;
    o.dbDir = TempDatabase::scriptDir();
    // Given in lower case but used below as BAR_TILL: the grants have to reach the upper-case
    // name.
    o.workstationLogin = "bar_till";
    DbBootstrap::createDatabase(path, o);
    TFibDatabase db;
    db.DataBaseName = path;
    db.UserName = "BAR_TILL";
    db.Open();
    EXPECT_EQ(DbBootstrap::checkDatabase(db), DbBootstrap::DatabaseState::Ready);
    // The grant procedure is the administrator's own.
    EXPECT_THROW(db.ExecuteImmediate("execute procedure sys_grant_workstation('X')"), EFIBError);
}

// A venue on a private server: created through it with the demo, the workstation login made on the server
// with the password the program sends, and a second program that opens the file directly is told why it
// cannot.
TEST(VenueServer, CreatedThroughTheServerTheWorkstationLoginConnectsAndReads)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    const QString name = server.databaseName("venue.fdb");
    DbBootstrap::CreateOptions o;
    o.withDemo = true;
    o.dbDir = TempDatabase::scriptDir();
    o.adminUser = server.adminUser();
    o.adminPassword = server.adminPassword();
    DbBootstrap::createDatabase(name, o);
    const QString dbPassword = MakeDbPassword("cashier");
    // True means the login was made by this call; the second call finds it there and returns
    // false.
    EXPECT_TRUE(DbBootstrap::ensureServerLogin(name, o.adminUser, o.adminPassword, "cashier", dbPassword));
    EXPECT_FALSE(DbBootstrap::ensureServerLogin(name, o.adminUser, o.adminPassword, "cashier", dbPassword));

    TFibDatabase till;
    till.DataBaseName = name;
    till.UserName = "CASHIER";
    till.Password = dbPassword;
    till.Open();
    EXPECT_EQ(DbBootstrap::checkDatabase(till), DbBootstrap::DatabaseState::Ready);
    TeFIBQuery q;
    q.setDatabase(&till);
    q.setSQL("select count(*) from dict_workstations");
    q.ExecQuery();
    EXPECT_GT(q.Fields(0)->asInteger(), 0);
    q.Close();

    // The plain password is not the workstation login's.
    TFibDatabase wrong;
    wrong.DataBaseName = name;
    wrong.UserName = "CASHIER";
    wrong.Password = "cashier";
    EXPECT_THROW(wrong.Open(), EFIBError);

    // Another program opening the server's file through the embedded engine.
    TFibDatabase embedded;
    // The path on disk instead of the server's name for it, so the engine inside the program opens
    // the file itself. The till connection is still open, which keeps the file held by the server.
    embedded.DataBaseName = server.localPath("venue.fdb");
    try {
        embedded.Open();
        // ADD_FAILURE records the error and goes on, so the checks on unfinished databases still
        // run.
        ADD_FAILURE() << "opened a file the server holds";
    } catch (const EFIBError &e) {
        EXPECT_TRUE(DbBootstrap::openedByAnotherProgram(e)) << e.message().toStdString();
    }

    // Creating it again is refused; an unfinished one of an interrupted run is made again.
    EXPECT_THROW(DbBootstrap::createDatabase(name, o), EFIBError);
    const QString half = server.databaseName("half.fdb");
    // Made by hand to look like an interrupted run: it sits under its final name with one table
    // and no marker, and so must be replaced, not refused like the complete one above.
    TFibDatabase::CreateDatabase(half, o.adminUser, o.adminPassword);
    {
        TFibDatabase db;
        db.DataBaseName = half;
        db.UserName = o.adminUser;
        db.Password = o.adminPassword;
        db.Open();
        db.ExecuteImmediate("create table cfg_parameters (param_name varchar(100))");
    }
    o.withDemo = false;
    QStringList steps;
    // The callback keeps a reference to steps, so the list must live as long as o is used for
    // creating.
    o.progress = [&](const QString &s) { steps << s; };
    EXPECT_FALSE(DbBootstrap::databaseComplete(half, o));
    DbBootstrap::createDatabase(half, o);
    EXPECT_TRUE(steps.first().startsWith("Removing the unfinished")) << steps.join('|').toStdString();
    EXPECT_TRUE(DbBootstrap::databaseComplete(half, o));
    // Killed between the marker's table and its row: unfinished too, made again.
    {
        TFibDatabase db;
        db.DataBaseName = half;
        db.UserName = o.adminUser;
        db.Password = o.adminPassword;
        db.Open();
        // The table without its row must count as unfinished, so looking for the table alone would
        // not be enough.
        db.ExecuteImmediate("delete from sys_schema_version");
    }
    EXPECT_FALSE(DbBootstrap::databaseComplete(half, o));
    // Without this, first() would still return the message of the previous creation and the check
    // below would prove nothing.
    steps.clear();
    DbBootstrap::createDatabase(half, o);
    EXPECT_TRUE(steps.first().startsWith("Removing the unfinished")) << steps.join('|').toStdString();
    EXPECT_TRUE(DbBootstrap::databaseComplete(half, o));
}

} // namespace
