/*
 * Runs SQL script files and checks what they leave behind: committed rows, an error file and an
 * answer file. The fixture writes a script in windows-1251, runs it in a transaction on a second
 * connection and reads the rows through the first, so uncommitted work is not seen. Many tests
 * pair a parent row in t with a child row in c to show that a [start_tran] block is applied whole
 * or not at all. The last two tests belong together: one starts this program again as a child
 * process, the other runs in that child and ends it in mid-script.
 */
#include "exchange/scriptUtil.h"
#include "core/UnitOfWork.h"
#include "tests/support/TempDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace
{
// One byte a character, matching the WIN1251 character set of the connection that runs the script.
QByteArray Cp1251(const QString &s)
{
    return QStringEncoder("windows-1251").encode(s);
}

// Decodes the error and answer files, which the runner writes in the same code page as the script.
QString FromCp1251(const QByteArray &b)
{
    return QStringDecoder("windows-1251").decode(b);
}

// A database with a parent and a child table, a second connection in the transport's code page, and the
// step's transaction on it (read committed, record version, no wait).
class ScriptRunner : public ::testing::Test
{
protected:
    // The tables are created before the second connection opens. The transaction is started here
    // because run() hands it over already active.
    ScriptRunner()
    {
        tdb.exec(QStringLiteral("create table t (id integer not null primary key, s varchar(80));\n"
                                "create table c (id integer not null primary key, t_id integer not null "
                                "references t (id), s varchar(80));\n"));
        conn = tdb.connect(QStringLiteral("WIN1251"));
        conn->Open();
        tr.setDefaultDatabase(conn.get());
        // Without waiting, a lock conflict comes back at once as an error instead of hanging the
        // test.
        tr.wait = false;
        tr.StartTransaction();
    }
    // A test may end with work still pending; it is dropped here, while the connection is still
    // open.
    ~ScriptRunner() override
    {
        if (tr.Active())
            tr.Rollback();
    }

    QString write(const QString &text, const QString &name = QStringLiteral("pack.sql"))
    {
        return writeBytes(Cp1251(text), name);
    }
    // A second call with the same name replaces the earlier script. The local QFile closes when
    // the function returns, so the bytes are on disk before the runner opens the path.
    QString writeBytes(const QByteArray &bytes, const QString &name = QStringLiteral("pack.sql"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // The reason is cleared first, so failure speaks of this run alone. commitAfter is the number
    // of statements gathered before a commit outside blocks.
    bool run(const QString &path, int commitAfter = 1, const TProgressHandle &progress = {})
    {
        failure.clear();
        return ExecSqlScriptFile(*conn, tr, path, progress, &failure, commitAfter);
    }
    // Rows as other workstations see them (committed only).
    QStringList rows(const QString &table = QStringLiteral("t"))
    {
        QStringList out;
        for (const DbRow &r : Db::Select(QStringLiteral("select id, s from %1 order by id").arg(table)))
            out << QStringLiteral("%1:%2").arg(r.value("id").toInt()).arg(r.value("s").toString());
        return out;
    }
    // Tied to the default name pack.sql: the runner puts pack.err and pack.ans beside the script.
    // A missing file reads as empty text here, so tests that need to know whether it exists ask
    // hasErr().
    QString err() const
    {
        QFile f(dir.filePath(QStringLiteral("pack.err")));
        return f.open(QIODevice::ReadOnly) ? FromCp1251(f.readAll()) : QString();
    }
    bool hasErr() const { return QFile::exists(dir.filePath(QStringLiteral("pack.err"))); }
    QString ans() const
    {
        QFile f(dir.filePath(QStringLiteral("pack.ans")));
        return f.open(QIODevice::ReadOnly) ? FromCp1251(f.readAll()) : QString();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // transaction goes before the connection it points to, and that connection before the
    // database. dir is built from tmp and must come after it.
    TempDatabase tdb;
    std::unique_ptr<TFibDatabase> conn;
    TFibTransaction tr;
    QTemporaryDir tmp;
    QDir dir{tmp.path()};
    QString failure;
};

// The argument is the parent id that the child row refers to. With 1 the block is sound; with 99
// the second insert breaks the foreign key after the first has succeeded.
const QString kRecord = QStringLiteral("[start_tran]\n"
                                       "insert into t (id, s) values (1, \"parent\");\n"
                                       "insert into c (id, t_id, s) values (10, %1, \"child\");\n"
                                       "[commit]\n"
                                       "{t=1}\n");
} // namespace

TEST_F(ScriptRunner, CommitsEveryCommitAfterStatementsAndAtTheEnd)
{
    const QString path = write(QStringLiteral("insert into t values (1, \"a\");\n"
                                              "insert into t values (2, \"b\");\n"
                                              "insert into t values (3, \"c\");\n"));
    // The progress call comes after a statement and after the commit that it may have caused. With
    // 1 the other connection sees 1, 2, 3 rows. With 2 it sees none after the first statement, two
    // after the second and still two after the third, which only the commit at the end of the file
    // brings in.
    for (const auto &[every, seen] : {std::pair{1, QList<int>{1, 2, 3}}, std::pair{2, QList<int>{0, 2, 2}}}) {
        // The same script runs twice, so its primary keys must be free again.
        Db::Exec(QStringLiteral("delete from t"));
        QList<int> visible;
        ASSERT_TRUE(run(path, every, [&](const QString &name, qint64 done, qint64 all) {
            EXPECT_EQ(name, QStringLiteral("pack.sql"));
            EXPECT_LE(done, all);
            visible << rows().size();
            return true;
        })) << failure.toStdString();
        EXPECT_EQ(visible, seen) << "CommitAfter " << every;
        EXPECT_EQ(rows().size(), 3);
        EXPECT_FALSE(hasErr());
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pack.ans"))));
    }
}

TEST_F(ScriptRunner, RecordBlockIsAppliedWholeOrNotAtAll)
{
    // The child refers to a parent that does not exist: the block's first insert goes too.
    EXPECT_FALSE(run(write(kRecord.arg(99))));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("c")).isEmpty());
    // The number counts statements and not lines of the file: the tag [start_tran] is left out, so
    // the child insert on the third line is number 2.
    EXPECT_TRUE(err().startsWith(QStringLiteral("/*строка 2 - "))) << err().toStdString();
    // The failed statement is written as it stood in the script, with its double quotes, not in
    // the converted form sent to the database.
    EXPECT_TRUE(
        err().contains(QStringLiteral("insert into c (id, t_id, s) values (10, 99, \"child\");\r\n")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pack.ans"))));

    EXPECT_TRUE(run(write(kRecord.arg(1)))) << failure.toStdString();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("1:parent")});
    EXPECT_EQ(rows(QStringLiteral("c")), QStringList{QStringLiteral("10:child")});
    // The first run left a pack.err; a run without errors must leave none, or an old failure would
    // look like a new one.
    EXPECT_FALSE(hasErr());
    EXPECT_EQ(ans(), QStringLiteral("t=1;\r\n"));
}

TEST_F(ScriptRunner, StatementsBeforeAFailingBlockStay)
{
    // Pending statements are committed at the block's start, so the block's rollback takes only itself.
    EXPECT_FALSE(run(write(QStringLiteral("insert into t values (5, \"before\");\n") + kRecord.arg(99) +
                           QStringLiteral("insert into t values (6, \"after\");\n")),
                     10));
    // With commitAfter 10 the first insert is still pending when the block begins. Without a
    // commit at that point, the rollback of the block would take row 5 as well.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("5:before")}); // the run stops at the failed block
    EXPECT_TRUE(err().startsWith(QStringLiteral("/*строка 3 - ")));
}

TEST_F(ScriptRunner, ValuesReachTheDatabaseAsWritten)
{
    // The values hold what a careless splitter or converter would trip over: terminators and tag
    // brackets inside quotes, an apostrophe, doubled double quotes, a colon that could pass for a
    // parameter, and text that looks like the end of the statement. The only change expected is
    // that a doubled double quote becomes a single one.
    const QStringList values = {QStringLiteral("a;b{c}[d]"),
                                QStringLiteral("O'Brien"),
                                QStringLiteral("say \"\"hi\"\""),
                                QStringLiteral("x:y :p"),
                                QStringLiteral("'); delete from t; --"),
                                QStringLiteral("Счёт №5")};
    const QStringList stored = {QStringLiteral("a;b{c}[d]"),
                                QStringLiteral("O'Brien"),
                                QStringLiteral("say \"hi\""),
                                QStringLiteral("x:y :p"),
                                QStringLiteral("'); delete from t; --"),
                                QStringLiteral("Счёт №5")};
    QString text;
    for (int i = 0; i < values.size(); ++i)
        text += QStringLiteral("insert into t values (%1, \"%2\");\n").arg(i + 1).arg(values[i]);
    ASSERT_TRUE(run(write(text))) << failure.toStdString() << err().toStdString();
    QStringList want;
    for (int i = 0; i < stored.size(); ++i)
        want << QStringLiteral("%1:%2").arg(i + 1).arg(stored[i]);
    EXPECT_EQ(rows(), want);
    // What the makers write comes back the same way.
    EXPECT_EQ(ConvertScriptLiterals(QStringLiteral("x = ") + ScriptQuote(QStringLiteral("a\"b'c"))),
              QStringLiteral("x = 'a\"b''c'"));
    // Text already in single quotes passes unchanged, including the double quotes inside it.
    EXPECT_EQ(ConvertScriptLiterals(QStringLiteral("x = 'keep \"this\"'")),
              QStringLiteral("x = 'keep \"this\"'"));
}

TEST_F(ScriptRunner, TerminatorChangesTagsAndEmptyStatements)
{
    // While ^ is the terminator, the semicolons inside the procedure body do not split it, and :i
    // stays part of the body. The unknown tag is passed over without an error.
    const QString path = write(QStringLiteral("insert into t values (1, \"a\");\n"
                                              "SET TERM ^;\n"
                                              "create procedure p_add (i integer) as\n"
                                              "begin\n"
                                              "  insert into t values (:i, 'p');\n"
                                              "  insert into t values (:i + 1, 'p');\n"
                                              "end^\n"
                                              "set term ;^\n"
                                              "[whatever]\n"
                                              "commit;\n"
                                              "execute procedure p_add(10);\n"
                                              "insert into t values (2, \"b\");;\n"
                                              "insert into t values (3, \"c\");\n"));
    EXPECT_FALSE(run(path));
    // Row 3 comes after the failed empty statement and is still there: a failure outside a block
    // does not stop the run, unlike one inside a block. Rows 10 and 11 are the two inserts of
    // p_add(10).
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1:a"), QStringLiteral("2:b"), QStringLiteral("3:c"),
                                   QStringLiteral("10:p"), QStringLiteral("11:p")}));
    // Only the empty statement between the two terminators failed; SET TERM and COMMIT are counted.
    EXPECT_EQ(err().count(QStringLiteral("/*строка")), 1);
    // The count goes: insert 1, SET TERM 2, create procedure 3, set term 4, commit 5, execute 6,
    // insert 7, empty statement 8. The tag [whatever] has no number.
    EXPECT_TRUE(err().startsWith(QStringLiteral("/*строка 8 - "))) << err().toStdString();
}

TEST_F(ScriptRunner, DamagedFilesChangeNothing)
{
    const QString good = QStringLiteral("insert into t values (1, \"a\");\n");
    // Each text begins with a sound insert. As that row must not appear either, the damage has to
    // be found before the first statement is executed.
    const QStringList damaged = {
        good + QStringLiteral("insert into t values (2, \"b);\n"),                // quoted run cut short
        good + QStringLiteral("{t=2\n"),                                          // answer block cut short
        good + QStringLiteral("[start_tran\ninsert into t values (2, \"b\");\n"), // tag cut short
        good + QStringLiteral("SET TERM ;\n"),                                    // terminator missing
    };
    for (const QString &text : damaged) {
        EXPECT_FALSE(run(write(text))) << text.toStdString();
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_TRUE(rows().isEmpty()) << text.toStdString();
        EXPECT_TRUE(hasErr());
    }
    EXPECT_FALSE(run(dir.filePath(QStringLiteral("gone.sql"))));
    EXPECT_TRUE(failure.contains(QStringLiteral("не найден")));
}

// A last statement without its terminator is not run, a block without its [commit] tag is rolled back with
// the answers given inside it; neither is an error, and what came before stays.
TEST_F(ScriptRunner, TextAfterTheLastTerminatorAndAnOpenBlockAreLeftOut)
{
    // The answer t=1 stands outside any block and must survive whatever tail follows it.
    const QString good = QStringLiteral("insert into t values (1, \"a\");\n{t=1}\n");
    const QStringList tails = {
        QStringLiteral("insert into t values (2, \"b\")\n"),
        QStringLiteral("[start_tran]\ninsert into t values (2, \"b\");\n{t=2}\n"),
        QStringLiteral("[start_tran]\ninsert into t values (2, \"b\");\ninsert into c values (20, 2, \"c\")"),
    };
    for (const QString &tail : tails) {
        // Clearing t alone is enough, because no tail may leave a row in c that refers to it.
        Db::Exec(QStringLiteral("delete from t"));
        EXPECT_TRUE(run(write(good + tail))) << tail.toStdString() << failure.toStdString();
        EXPECT_EQ(rows(), QStringList{QStringLiteral("1:a")}) << tail.toStdString();
        EXPECT_TRUE(rows(QStringLiteral("c")).isEmpty());
        EXPECT_FALSE(hasErr()) << tail.toStdString();
        EXPECT_EQ(ans(), QStringLiteral("t=1;\r\n")) << tail.toStdString();
    }
}

// Double quotes name a table or a column where only a name can stand; everywhere else they hold a value.
TEST_F(ScriptRunner, DoubleQuotedNamesStayNames)
{
    tdb.exec(QStringLiteral(
        "create table \"Mixed\" (\"Id\" integer not null primary key, \"Name\" varchar(20));\n"));
    tr.Commit();
    tr.StartTransaction();
    // "Id" is a column in the list of the second insert and a value after values; in the update,
    // "Name" left of the equals sign is a column and "uno" right of it a value. Row 3 is added and
    // deleted again, which leaves 1:uno and 2:Id. The last insert stores the text Mixed, although
    // a table has that name.
    ASSERT_TRUE(run(write(QStringLiteral(
        "insert into \"Mixed\" (\"Id\", \"Name\") values (1, \"one\");\n"
        "insert into \"Mixed\"(\"Id\",\"Name\")values(2, \"Id\");\n"
        "update \"Mixed\" set \"Name\" = \"uno\" where \"Id\" = 1 and \"Name\" is not null;\n"
        "update or insert into \"Mixed\" (\"Id\", \"Name\") values (3, \"three\") matching (\"Id\");\n"
        "delete from \"Mixed\" m where m.\"Id\" = 3;\n"
        "insert into t values (1, \"Mixed\");\n"))))
        << failure.toStdString() << err().toStdString();
    QStringList mixed;
    for (const DbRow &r :
         Db::Select(QStringLiteral("select \"Id\" as id, \"Name\" as n from \"Mixed\" order by 1")))
        mixed << QStringLiteral("%1:%2").arg(r.value("id").toInt()).arg(r.value("n").toString());
    EXPECT_EQ(mixed, (QStringList{QStringLiteral("1:uno"), QStringLiteral("2:Id")}));
    EXPECT_EQ(rows(), QStringList{QStringLiteral("1:Mixed")});
}

TEST_F(ScriptRunner, AFailedCommitReportsItsStatements)
{
    // The database refuses a commit that would leave a row named "boom".
    tdb.exec(QStringLiteral("create exception e_boom 'boom';\n"
                            "set term ^;\n"
                            "create trigger t_commit on transaction commit as\n"
                            "begin\n"
                            "  if (exists(select 1 from t where s = 'boom')) then exception e_boom;\n"
                            "end^\n"
                            "set term ;^\n"));
    // An attachment reads the database's triggers when it connects.
    tr.Rollback();
    conn->Close();
    conn->Open();
    tr.StartTransaction();
    EXPECT_FALSE(run(write(QStringLiteral("insert into t values (1, \"a\");\n"
                                          "insert into t values (2, \"boom\");\n"
                                          "insert into t values (3, \"c\");\n"
                                          "insert into t values (4, \"d\");\n")),
                     2));
    // With commitAfter 2 the statements commit in pairs. The commit of 1 and 2 is refused because
    // of "boom", so the sound row 1 is lost too and both statements are reported. The run then
    // goes on, and the pair 3 and 4 is committed.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("3:c"), QStringLiteral("4:d")}));
    EXPECT_EQ(err().count(QStringLiteral("/*строка")), 2);
    EXPECT_TRUE(err().contains(QStringLiteral("/*строка 1 - ")));
    EXPECT_TRUE(err().contains(QStringLiteral("/*строка 2 - ")));
}

TEST_F(ScriptRunner, AFileCutAnywhereLeavesEveryRecordWholeOrAbsent)
{
    QString text;
    // The parent's value holds a semicolon and braces in quotes, so some cuts can fall inside a
    // quoted run. Record 2, for example, has parent 2 and child 20.
    for (int r = 1; r <= 3; ++r)
        text += QStringLiteral("[start_tran]\ninsert into t values (%1, \"p;{%1}\");\n"
                               "insert into c values (%2, %1, \"c\");\n[commit]\n{t=%1}\n")
                    .arg(r)
                    .arg(r * 10);
    const QByteArray bytes = Cp1251(text);
    // A fixed seed gives the same cuts on each run, so a failure can be repeated.
    std::mt19937 rng(30);
    std::vector<int> cuts;
    for (int i = 0; i < 24; ++i)
        cuts.push_back(int(rng() % bytes.size()));
    // The uncut file goes last, because the check after the loop expects its three records. The
    // random cuts run from 0 to one byte less than the full size.
    cuts.push_back(int(bytes.size()));
    for (int cut : cuts) {
        // Children go first; the foreign key would refuse to delete a parent still in use.
        Db::Exec(QStringLiteral("delete from c"));
        Db::Exec(QStringLiteral("delete from t"));
        // The result is ignored: a cut file may be refused as damaged or accepted with its open
        // tail left out. What counts is that parents and children stay equal in number.
        run(writeBytes(bytes.left(cut)));
        const int parents = int(rows().size());
        EXPECT_EQ(parents, rows(QStringLiteral("c")).size()) << "cut at " << cut;
    }
    EXPECT_EQ(rows().size(), 3);
    // Random bytes never crash the splitter.
    for (int i = 0; i < 200; ++i) {
        QByteArray junk(int(rng() % 64), '\0');
        // The 17 characters are mostly quotes, brackets, terminators and letters of SET TERM, so
        // that short random texts reach the splitter's special cases often.
        for (char &ch : junk)
            ch = "\"{}[];^ SETRMaxz\n"[rng() % 17];
        ParseSqlScript(junk);
    }
}

// Bytes changed at random anywhere in a file: a clear answer and never a crash.
TEST_F(ScriptRunner, MutatedFilesNeverCrash)
{
    QString text;
    for (int r = 1; r <= 3; ++r)
        text += QStringLiteral("[start_tran]\ninsert into t values (%1, \"p\");\n"
                               "insert into c values (%2, %1, \"c\");\n[commit]\n")
                    .arg(r)
                    .arg(r * 10);
    const QByteArray bytes = Cp1251(text);
    std::mt19937 rng(31);
    for (int i = 0; i < 40; ++i) {
        QByteArray mutated = bytes;
        // Between one and four bytes are changed. Odd cases take any byte value; even cases take
        // one of nine characters that matter to the splitter, the written \0 being the ninth.
        for (int n = int(rng() % 4) + 1; n > 0; --n)
            mutated[int(rng() % mutated.size())] = i % 2 ? char(rng() % 256) : "\"{}[];^\n\0"[rng() % 9];
        Db::Exec(QStringLiteral("delete from c"));
        Db::Exec(QStringLiteral("delete from t"));
        // Success is allowed, since a changed byte inside a value can leave a valid script. A
        // refusal must come with a reason.
        if (!run(writeBytes(mutated))) {
            EXPECT_FALSE(failure.isEmpty()) << "case " << i;
        }
        // The references hold and the step's transaction is left usable for the next file.
        EXPECT_LE(rows(QStringLiteral("c")).size(), 3) << "case " << i;
        // Even after a failed block or a refused commit the runner must hand back a started
        // transaction; the next round of this loop uses the same one.
        EXPECT_TRUE(tr.Active()) << "case " << i;
    }
}

TEST(ScriptRunnerKilled, EveryRecordStaysWholeOrAbsent)
{
    TempDatabase tdb;
    tdb.exec(QStringLiteral("create table t (id integer not null primary key, s varchar(80));\n"
                            "create table c (id integer not null primary key, t_id integer not null "
                            "references t (id), s varchar(80));\n"));
    QTemporaryDir tmp;
    QString text;
    for (int r = 1; r <= 6; ++r)
        text += QStringLiteral("[start_tran]\ninsert into t values (%1, \"p\");\n"
                               "insert into c values (%2, %1, \"c\");\n[commit]\n")
                    .arg(r)
                    .arg(r * 10);
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("pack.sql"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Cp1251(text));
    f.close();
    // The child dies after the given progress call (three a record: two inserts and the commit tag), inside a
    // record for these numbers.
    for (int stop : {1, 5, 7}) {
        // This process lets go of the database while the child works on it, and opens it again to
        // read what the child left.
        tdb.db().Close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TL_SCRIPT_CHILD_DB"), tdb.path());
        env.insert(QStringLiteral("TL_SCRIPT_CHILD_FILE"), path);
        env.insert(QStringLiteral("TL_SCRIPT_CHILD_STOP"), QString::number(stop));
        child.setProcessEnvironment(env);
        // Starts this same test program with a filter that selects the child test alone; the
        // environment variables carry the database, the script and the stop.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ScriptRunnerChild.*")});
        ASSERT_TRUE(child.waitForFinished(120000));
        // The code 77 shows that the child ended at the chosen call. Any other code means that it
        // failed or got through the script, and the row counts would then prove nothing.
        EXPECT_EQ(child.exitCode(), 77) << child.readAllStandardOutput().toStdString();
        tdb.db().Open();
        const int parents = Db::Select(QStringLiteral("select id from t")).size();
        EXPECT_EQ(parents, Db::Select(QStringLiteral("select id from c")).size()) << "stop " << stop;
        // Whole division gives the records already committed: stop 1 gives 0, stop 5 gives 1
        // (inside record 2), stop 7 gives 2 (after the first insert of record 3).
        EXPECT_EQ(parents, stop / 3) << "stop " << stop;
        Db::Exec(QStringLiteral("delete from c"));
        Db::Exec(QStringLiteral("delete from t"));
    }
}

// Runs only inside the child process of the test above.
TEST(ScriptRunnerChild, RunAndDie)
{
    // The variable is set by the parent test alone, so in an ordinary run of all tests this one is
    // skipped.
    const QString path = qEnvironmentVariable("TL_SCRIPT_CHILD_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "run by ScriptRunnerKilled.EveryRecordStaysWholeOrAbsent";
    const int stop = qEnvironmentVariableIntValue("TL_SCRIPT_CHILD_STOP");
    TFibDatabase db;
    db.DataBaseName = path;
    db.CharSet = QStringLiteral("WIN1251");
    db.Open();
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    tr.StartTransaction();
    int seen = 0;
    ExecSqlScriptFile(db, tr, qEnvironmentVariable("TL_SCRIPT_CHILD_FILE"),
                      [&](const QString &, qint64, qint64) {
                          // _Exit ends the process without running destructors, so neither the
                          // transaction nor the connection is closed in an orderly way, much as
                          // when a program is killed.
                          if (++seen == stop)
                              std::_Exit(77);
                          return true;
                      });
    // Reached only when the script makes fewer progress calls than stop; the parent then sees an
    // exit code other than 77.
    FAIL() << "the script ended before the stop";
}
