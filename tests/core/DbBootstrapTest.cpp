#include "core/DbBootstrap.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace
{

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
    ASSERT_EQ(s.size(), 5);
    EXPECT_EQ(s[0].text, "CREATE TABLE A (ID INTEGER, S VARCHAR(10) DEFAULT ';')");
    EXPECT_EQ(s[0].line, 2);
    EXPECT_EQ(s[1].text, "INSERT INTO A VALUES (1, 'x;y''z')");
    EXPECT_EQ(s[1].line, 3);
    EXPECT_TRUE(s[2].text.startsWith("CREATE PROCEDURE P"));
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
    q.setSQL("select count(*) from rdb$relations where rdb$system_flag = 0");
    q.ExecQuery();
    EXPECT_GT(q.Fields(0)->asInteger(), 0);
    db.Close();
    EXPECT_THROW(DbBootstrap::createDatabase(path, false, TempDatabase::scriptDir()), EFIBError);

    // A broken script leaves no half-built file behind.
    QTemporaryDir scripts;
    QFile f(scripts.filePath("10_bad.sql"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("CREATE TABLE OK1 (ID INTEGER);\nCREATE TABLE BAD (;\n");
    f.close();
    const QString bad = dir.filePath("bad.fdb");
    EXPECT_THROW(DbBootstrap::createDatabase(bad, false, scripts.path()), EFIBError);
    EXPECT_FALSE(QFile::exists(bad));
}

} // namespace
