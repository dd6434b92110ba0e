/*
 * Creates the program's database from SQL scripts and tells whether an existing one is complete.
 * createDatabase collects the schema, demo and final scripts and passes them to build, either on a
 * server or in a temporary file that is renamed at the end. build runs each file through
 * splitScript and applyScript, grants rights and applies the final scripts last. The row those
 * leave in sys_schema_version is what unfinishedOnServer, databaseComplete and checkDatabase look
 * for, so nothing may write it earlier.
 */
#include "core/DbBootstrap.h"

#include "core/DbError.h"
#include "core/DemoHallPlans.h"
#include "core/FibDatabase.h"
#include "core/FibSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <ibase.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace DbBootstrap
{

namespace
{

// Counts line breaks only from the last position asked for, so a whole script is scanned once.
// Calls must come with rising positions, sharing the same lastPos and lastLine; the first line is
// 1.
int lineAt(const QString &s, int pos, int &lastPos, int &lastLine)
{
    for (int i = lastPos; i < pos; ++i)
        if (s[i] == QLatin1Char('\n'))
            ++lastLine;
    lastPos = pos;
    return lastLine;
}

// True also for empty text and for a comment that is never closed. splitScript uses it to drop
// pieces that hold no statement, such as the text after the last terminator.
bool onlyComments(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        if (text[i].isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == QLatin1String("--")) {
            int j = int(text.indexOf(QLatin1Char('\n'), i));
            i = j < 0 ? n : j + 1;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            int j = int(text.indexOf(QLatin1String("*/"), i + 2));
            i = j < 0 ? n : j + 2;
        } else {
            return false;
        }
    }
    return true;
}

// Leading comments and blanks removed (so that the statement's first word can be read).
QString stripLeadingComments(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        if (text[i].isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == QLatin1String("--")) {
            int j = int(text.indexOf(QLatin1Char('\n'), i));
            i = j < 0 ? n : j + 1;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            int j = int(text.indexOf(QLatin1String("*/"), i + 2));
            i = j < 0 ? n : j + 2;
        } else {
            break;
        }
    }
    // The result is an unchanged tail of the text, so the difference in length is the statement's
    // offset, from which splitScript works out its line.
    return text.mid(i);
}

} // namespace

// Cuts the script at the current terminator and notes the line on which each statement starts. SET
// TERM is carried out here and not returned: after "SET TERM ^ ;" a procedure body may contain
// semicolons, until "SET TERM ; ^" switches back.
QList<ScriptStatement> splitScript(const QString &s)
{
    QList<ScriptStatement> out;
    QString term = QStringLiteral(";");
    const int n = int(s.size());
    int start = 0, i = 0;
    int lastPos = 0, lastLine = 1;
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    while (i < n) {
        // A terminator within text that skipNonCode steps over does not end the statement.
        if (const int past = FibSql::skipNonCode(s, i); past != i) {
            i = past;
            continue;
        }
        if (QStringView(s).mid(i).startsWith(term)) {
            // The length is taken before a SET TERM can change the terminator, because the step
            // below must pass the old one.
            const int termLen = int(term.size());
            QString text = s.mid(start, i - start);
            if (!onlyComments(text)) {
                QString body = stripLeadingComments(text);
                int line = lineAt(s, start + int(text.size() - body.size()), lastPos, lastLine);
                body = body.trimmed();
                QRegularExpressionMatch m = setTerm.match(body);
                if (m.hasMatch())
                    term = m.captured(1);
                else
                    out.append({body, line});
            }
            i += termLen;
            start = i;
            continue;
        }
        ++i;
    }
    // The last statement may lack its terminator; it is still returned.
    QString rest = s.mid(start);
    if (!onlyComments(rest)) {
        QString body = stripLeadingComments(rest);
        int line = lineAt(s, start + int(rest.size() - body.size()), lastPos, lastLine);
        out.append({body.trimmed(), line});
    }
    return out;
}

namespace
{

// Gives the leading words in upper case, past any comments: "create table t" with count 2 gives
// "CREATE TABLE". A shorter statement gives what it has.
QString firstWords(const QString &text, int count)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    return stripLeadingComments(text).section(ws, 0, count - 1).toUpper();
}

bool isDdl(const QString &text)
{
    static const QStringList ddl = {"CREATE",  "ALTER", "DROP",   "RECREATE",
                                    "DECLARE", "GRANT", "REVOKE", "COMMENT"};
    QString w = firstWords(text, 1);
    if (ddl.contains(w))
        return true;
    // Setting a generator is committed at once like a change of structure, although SET alone is
    // not in the list.
    return firstWords(text, 2) == QLatin1String("SET GENERATOR");
}

} // namespace

// Runs the statements in one transaction that is committed after each change of structure and at
// the end. A failure therefore undoes only the work since the last commit, and earlier objects
// stay; getting rid of the half-built database is left to the creating functions.
void applyScript(TFibDatabase &db, const QString &script, const QString &scriptName)
{
    const QList<ScriptStatement> statements = splitScript(script);
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    db.Open();
    tr.StartTransaction();
    for (const ScriptStatement &st : statements) {
        const QString head = firstWords(st.text, 2);
        const QString first = head.section(QLatin1Char(' '), 0, 0);
        try {
            if (first == QLatin1String("COMMIT")) {
                // The retaining forms keep the transaction open, so the next statement can run
                // without starting another.
                tr.CommitRetaining();
            } else if (first == QLatin1String("ROLLBACK")) {
                tr.RollbackRetaining();
            } else if (head == QLatin1String("SET AUTODDL") || head == QLatin1String("SET NAMES") ||
                       head == QLatin1String("SET SQL") || head == QLatin1String("SET ECHO") ||
                       head == QLatin1String("SET LIST") || head == QLatin1String("SET BAIL")) {
                // isql session settings: nothing to do here
            } else if ((head == QLatin1String("CREATE DATABASE") || first == QLatin1String("CONNECT") ||
                        head == QLatin1String("CREATE SCHEMA"))) {
                FibDetail::raise(QStringLiteral("The script must not create or connect a database"));
            } else {
                db.ExecuteImmediate(st.text, &tr);
                if (isDdl(st.text))
                    tr.CommitRetaining(); // later statements of the script see the new objects
            }
        } catch (const EFIBError &e) {
            // A failing rollback is swallowed so that the script's own error is the one reported.
            try {
                tr.Rollback();
            } catch (...) {
            }
            QString where = scriptName.isEmpty() ? QStringLiteral("line %1").arg(st.line)
                                                 : QStringLiteral("%1, line %2").arg(scriptName).arg(st.line);
            throw EFIBError(e.sqlCode(), e.ibErrorCode(), where + QLatin1String(": ") + e.message());
        }
    }
    tr.Commit();
}

void applyScriptFile(TFibDatabase &db, const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        FibDetail::raise(QStringLiteral("Cannot read the script %1: %2").arg(fileName, f.errorString()));
    applyScript(db, QString::fromUtf8(f.readAll()), QFileInfo(fileName).fileName());
}

namespace
{
QStringList sqlFiles(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    // Sorting by name sets the order in which the scripts run: "10.sql" comes before "2.sql".
    // Subdirectories are not entered, which keeps the demo and final scripts out of the schema
    // list.
    const QStringList names = d.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString &n : names)
        out << d.absoluteFilePath(n);
    return out;
}
} // namespace

QStringList schemaFiles(const QString &dbDir)
{
    return sqlFiles(dbDir);
}
QStringList demoFiles(const QString &dbDir)
{
    return sqlFiles(QDir(dbDir).filePath(QStringLiteral("demo")));
}

// TL_DB_DIR is taken as it is, without a look inside. Otherwise the first candidate that holds an
// .sql file is used; if none does, the last candidate is returned all the same, so a result does
// not prove that scripts are there.
QString defaultScriptDir()
{
    QString env = qEnvironmentVariable("TL_DB_DIR");
    if (!env.isEmpty())
        return env;
    QStringList candidates;
    // The program's directory is known only once an application object exists.
    if (QCoreApplication::instance()) {
        QString app = QCoreApplication::applicationDirPath();
        candidates << app + QLatin1String("/db") << app + QLatin1String("/../share/tavernalink/db")
                   << app + QLatin1String("/../db");
    }
#ifdef TAVERNALINK_SOURCE_DB_DIR
    candidates << QStringLiteral(TAVERNALINK_SOURCE_DB_DIR);
#endif
    for (const QString &c : candidates)
        if (QDir(c).exists() && !sqlFiles(c).isEmpty())
            return QDir(c).absolutePath();
    return candidates.isEmpty() ? QString() : candidates.last();
}

QStringList finalFiles(const QString &dbDir)
{
    return sqlFiles(QDir(dbDir).filePath(QStringLiteral("final")));
}

bool isServerName(const QString &name)
{
    // "host:/data/a.fdb" names a server, while "/data/a:b.fdb" is a local path because of its
    // leading slash. A name without a colon counts as a file.
    return name.contains(QLatin1Char(':')) && !name.startsWith(QLatin1Char('/'));
}

QString creationTempFile(const QString &path)
{
    const QFileInfo fi(path);
    // "/data/a.fdb" gives "/data/.a.fdb.creating". Staying in the same directory keeps the later
    // rename within one file system.
    return fi.absoluteDir().filePath(QLatin1Char('.') + fi.fileName() + QLatin1String(".creating"));
}

namespace
{

void report(const CreateOptions &o, const QString &step)
{
    if (o.progress)
        o.progress(step);
}

// The name must be given in upper case, as the catalogue stores names that were created without
// quotes.
bool procedureExists(TFibDatabase &db, const QString &name)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    tr.StartTransaction();
    FibStatement st(&db, &tr);
    st.prepare(QStringLiteral("select 1 from rdb$procedures where rdb$procedure_name = ?"));
    st.execute({name});
    QVector<QVariant> row;
    const bool found = st.fetch(row);
    st.free();
    tr.Commit();
    return found;
}

// Fills a new, empty database: schema (with the grants script), demo data, rights of a login of another name,
// and last the marker.
void build(const QString &name, const CreateOptions &o, const QStringList &schema, const QStringList &demo,
           const QStringList &final)
{
    // Scripts, demo pictures and grants all use this one connection. The grants call procedures
    // that the scripts create, so they can only follow them.
    TFibDatabase db;
    db.DataBaseName = name;
    db.UserName = o.adminUser;
    db.Password = o.adminPassword;
    db.CharSet = QStringLiteral("UTF8");
    db.Open();
    for (const QString &f : schema) {
        report(o, QStringLiteral("Schema: %1").arg(QFileInfo(f).fileName()));
        applyScriptFile(db, f);
    }
    for (const QString &f : demo) {
        report(o, QStringLiteral("Demo data: %1").arg(QFileInfo(f).fileName()));
        applyScriptFile(db, f);
    }
    if (!demo.isEmpty()) {
        // The demo halls' plan pictures are drawn here rather than kept as files.
        report(o, QStringLiteral("Demo data: hall plans"));
        TFibTransaction tr;
        tr.setDefaultDatabase(&db);
        tr.StartTransaction();
        {
            FibStatement st(&db, &tr);
            // One prepared statement serves both halls, with only the parameters changing. The
            // inner block ends its life before the commit.
            st.prepare(QStringLiteral("update dict_halls set photo = ? where id = ?"));
            for (int hall : {1, 2})
                st.execute({DemoHallPlanBmp(hall), hall});
        }
        tr.Commit();
    }
    // Upper case matches how the server stores an unquoted login, and makes the comparison with
    // CASHIER independent of how it was typed.
    const QString login = o.workstationLogin.trimmed().toUpper();
    auto grant = [&](const QString &procedure, const QString &user) {
        TFibTransaction tr;
        tr.setDefaultDatabase(&db);
        tr.StartTransaction();
        {
            FibStatement st(&db, &tr);
            // The login is a bound parameter, but a procedure name cannot be one, so it is put
            // into the text; it comes only from the literals below.
            st.prepare(QStringLiteral("execute procedure %1(?)").arg(procedure));
            st.execute({user});
        }
        tr.Commit();
    };
    if (!login.isEmpty() && login != QLatin1String("CASHIER") &&
        procedureExists(db, QStringLiteral("SYS_GRANT_WORKSTATION"))) {
        report(o, QStringLiteral("Rights of the workstation login %1").arg(login));
        grant(QStringLiteral("sys_grant_workstation"), login);
    }
    // A file opened in-process has one program and no server that could check an administrator's password:
    // its login keeps the administrator's part. On a server that part stays with the server's administrator.
    if (!isServerName(name) && procedureExists(db, QStringLiteral("SYS_GRANT_ADMINISTRATION"))) {
        QStringList logins{QStringLiteral("CASHIER")};
        if (!login.isEmpty() && login != QLatin1String("CASHIER"))
            logins << login;
        for (const QString &l : logins) {
            report(o, QStringLiteral("Administration rights of the workstation login %1").arg(l));
            grant(QStringLiteral("sys_grant_administration"), l);
        }
    }
    // These scripts run last: if anything above fails or the run is killed, the database stays
    // without its marker and is not taken for complete.
    for (const QString &f : final) {
        report(o, QStringLiteral("Marker: %1").arg(QFileInfo(f).fileName()));
        applyScriptFile(db, f);
    }
    db.Close();
}

// Attaches db to name as the administrator of the options; false when there is no database there yet.
bool openAsAdministrator(TFibDatabase &db, const QString &name, const CreateOptions &o)
{
    db.DataBaseName = name;
    db.UserName = o.adminUser;
    db.Password = o.adminPassword;
    try {
        db.Open();
    } catch (const EFIBError &e) {
        // Only an I/O error is read as a missing database. Others, such as a refused password, go
        // up, so that the caller does not go on to create one.
        if (e.hasCode(isc_io_error))
            return false; // nothing there yet
        throw;
    }
    return true;
}

// A database that an interrupted creation left on a server: the program's first table without the marker, or
// no table at all. Raises when the database is complete or belongs to something else.
bool unfinishedOnServer(const QString &name, const CreateOptions &o)
{
    TFibDatabase db;
    if (!openAsAdministrator(db, name, o))
        return false;
    // Each count has its own short transaction; a result without a row counts as 0.
    auto count = [&](const QString &sql) {
        TFibTransaction tr;
        tr.setDefaultDatabase(&db);
        tr.StartTransaction();
        FibStatement st(&db, &tr);
        st.prepare(sql);
        st.execute({});
        QVector<QVariant> row;
        st.fetch(row);
        st.free();
        tr.Commit();
        return row.value(0).toInt();
    };
    // The marker is its row, not its table: a run killed between the two leaves the table empty.
    const int marker =
        count(QStringLiteral(
            "select count(*) from rdb$relations where rdb$relation_name = 'SYS_SCHEMA_VERSION'")) > 0
            ? count(QStringLiteral("select count(*) from sys_schema_version"))
            : 0;
    const int ours = count(
        QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'CFG_PARAMETERS'"));
    const int tables =
        count(QStringLiteral("select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"));
    // Closed before the answer, so that this connection does not stand in the way of dropping the
    // database.
    db.Close();
    if (marker > 0)
        FibDetail::raise(QStringLiteral("The database %1 already exists").arg(name));
    // With no marker, CFG_PARAMETERS present gives true, no tables at all gives true, and tables
    // without CFG_PARAMETERS raise.
    if (ours == 0 && tables > 0)
        FibDetail::raise(
            QStringLiteral("The database %1 already exists and is not this program's; it is left as it is")
                .arg(name));
    return true;
}

} // namespace

bool databaseComplete(const QString &name, const CreateOptions &o)
{
    // A missing local file is answered without trying to attach. A server name cannot be checked
    // this way and goes on to the attach.
    if (!isServerName(name) && !QFileInfo::exists(name))
        return false;
    TFibDatabase db;
    if (!openAsAdministrator(db, name, o))
        return false;
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    tr.StartTransaction();
    FibStatement st(&db, &tr);
    bool complete = false;
    try {
        st.prepare(QStringLiteral("select first 1 version from sys_schema_version"));
        st.execute({});
        QVector<QVariant> row;
        // An empty marker table gives false, just like a missing one.
        complete = st.fetch(row);
    } catch (const EFIBError &e) {
        if (e.sqlCode() != -204) // no marker table: not complete
            throw;
    }
    st.free();
    tr.Commit();
    db.Close();
    return complete;
}

namespace
{

void createOnServer(const QString &name, const CreateOptions &o, const QStringList &schema,
                    const QStringList &demo, const QStringList &final)
{
    // Raises when a finished or foreign database has this name, so the drop below is reached only
    // for an unfinished one.
    if (unfinishedOnServer(name, o)) {
        report(o, QStringLiteral("Removing the unfinished database of an interrupted run"));
        TFibDatabase::DropDatabase(name, o.adminUser, o.adminPassword);
    }
    report(o, QStringLiteral("Creating %1").arg(name));
    // Stands outside the try block: if creation fails because the name has been taken meanwhile,
    // the handler must not drop a database this run did not make.
    TFibDatabase::CreateDatabase(name, o.adminUser, o.adminPassword);
    try {
        build(name, o, schema, demo, final);
    } catch (...) {
        // An error while dropping is swallowed, so the throw below passes on the error that
        // stopped the build.
        try {
            TFibDatabase::DropDatabase(name, o.adminUser, o.adminPassword);
        } catch (...) {
        }
        throw;
    }
}

// Builds under a temporary name and renames at the end, so the database does not appear under its
// own name until it is complete. The lock is held until the function returns and covers the
// checks, the build and the rename.
void createFile(const QString &path, const CreateOptions &o, const QStringList &schema,
                const QStringList &demo, const QStringList &final)
{
    const QFileInfo target(path);
    if (target.exists())
        FibDetail::raise(QStringLiteral("The database file %1 already exists").arg(path));
    // One creation of a file at a time; the lock of a killed run is stale (its process is gone).
    QLockFile lock(
        target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + QLatin1String(".lock")));
    // With 0 a lock does not go stale by age, so a build that takes longer than Qt's default limit
    // of 30 seconds keeps it.
    lock.setStaleLockTime(0);
    // Does not wait: a second run fails at once with a message.
    if (!lock.tryLock(0))
        FibDetail::raise(QStringLiteral("The database file %1 is being created by another run").arg(path));
    const QString temp = creationTempFile(path);
    // As the lock is held, a temporary file found here cannot belong to another running creation,
    // so it may be removed.
    if (QFileInfo::exists(temp)) {
        report(o, QStringLiteral("Removing the unfinished file of an interrupted run: %1").arg(temp));
        if (!QFile::remove(temp))
            FibDetail::raise(QStringLiteral("Cannot remove the unfinished file %1").arg(temp));
    }
    report(o, QStringLiteral("Creating %1").arg(path));
    TFibDatabase::CreateDatabase(temp, o.adminUser, o.adminPassword);
    try {
        build(temp, o, schema, demo, final);
        // Complete: only now does the database appear under its name. rename() never replaces here, the
        // target was checked under the lock.
        if (QFileInfo::exists(path))
            FibDetail::raise(QStringLiteral("The database file %1 already exists").arg(path));
        // Within one directory the rename happens in a single step. encodeName turns both paths
        // into the form the file system uses.
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
            FibDetail::raise(QStringLiteral("Cannot rename %1 to %2: %3")
                                 .arg(temp, path, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        // A half-built database is of no use and would stop the next attempt.
        QFile::remove(temp);
        throw;
    }
}

} // namespace

void createDatabase(const QString &name, const CreateOptions &o)
{
    const QString dir = o.dbDir.isEmpty() ? defaultScriptDir() : o.dbDir;
    const QStringList schema = schemaFiles(dir);
    // Without demo data the list is empty, and build then also leaves out the hall plans.
    const QStringList demo = o.withDemo ? demoFiles(dir) : QStringList();
    const QStringList final = finalFiles(dir);
    if (isServerName(name))
        createOnServer(name, o, schema, demo, final);
    else
        createFile(name, o, schema, demo, final);
}

void createDatabase(const QString &path, bool withDemo, const QString &dbDir)
{
    CreateOptions o;
    o.withDemo = withDemo;
    o.dbDir = dbDir;
    // The options not set here keep their CreateOptions defaults.
    createDatabase(path, o);
}

// Returns true when the login was created. An existing one is left alone and keeps its own
// password, so dbPassword is not compared or applied; serverAcceptsLogin can test it.
bool ensureServerLogin(const QString &name, const QString &adminUser, const QString &adminPassword,
                       const QString &login, const QString &dbPassword)
{
    const QString user = login.trimmed().toUpper();
    if (user.isEmpty())
        FibDetail::raise(QStringLiteral("The workstation login is empty"));
    TFibDatabase db;
    db.DataBaseName = name;
    db.UserName = adminUser;
    db.Password = adminPassword;
    db.Open();
    bool exists = false;
    {
        TFibTransaction tr;
        tr.setDefaultDatabase(&db);
        tr.StartTransaction();
        FibStatement st(&db, &tr);
        // Users are read from the server's security table through this database, so the database
        // must already exist and the administrator must be able to open it.
        st.prepare(QStringLiteral("select 1 from sec$users where sec$user_name = ?"));
        st.execute({user});
        QVector<QVariant> row;
        exists = st.fetch(row);
        st.free();
        tr.Commit();
    }
    if (!exists) {
        // CREATE USER takes no parameters, so both values are written into the text with their
        // quotes doubled: the password a'b becomes 'a''b'.
        QString quotedUser = user;
        quotedUser.replace(QLatin1Char('"'), QLatin1String("\"\""));
        QString literal = dbPassword;
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        // One arg call puts in both values together, so a %2 inside the name stays as typed
        // instead of being replaced by the password.
        db.ExecuteImmediate(QStringLiteral("create user \"%1\" password '%2'").arg(quotedUser, literal));
    }
    db.Close();
    return !exists;
}

// True means only that the name and password were accepted, not that the database exists or opens.
// Errors other than the two codes tested here go up to the caller.
bool serverAcceptsLogin(const QString &name, const QString &login, const QString &dbPassword)
{
    constexpr long kLoginRefused = 335544472, kIoError = 335544344;
    TFibDatabase db;
    db.DataBaseName = name;
    db.UserName = login.trimmed().toUpper();
    db.Password = dbPassword;
    try {
        db.Open();
        db.Close();
        return true;
    } catch (const EFIBError &e) {
        if (e.hasCode(kLoginRefused))
            return false;
        // The server checks the name and password before it opens the file.
        if (e.hasCode(kIoError))
            return true;
        throw;
    }
}

// Decides by the wording of the message, not by a code, so text in another language or wording is
// not recognised.
bool openedByAnotherProgram(const EFIBError &e)
{
    return e.message().contains(QLatin1String("engine instance"), Qt::CaseInsensitive) ||
           e.message().contains(QLatin1String("lock manager"), Qt::CaseInsensitive);
}

// Looks first for the marker row, then tries a table of the program to see whether this login may
// read it. It uses the caller's connection, so it tests that login's rights and not the
// administrator's.
DatabaseState checkDatabase(TFibDatabase &db)
{
    auto readable = [&](const QString &sql) {
        TFibTransaction tr;
        tr.setDefaultDatabase(&db);
        // A check must not change data, so its transactions are read-only.
        tr.readOnly = true;
        tr.StartTransaction();
        FibStatement st(&db, &tr);
        st.prepare(sql);
        st.execute({});
        QVector<QVariant> row;
        const bool any = st.fetch(row);
        st.free();
        tr.Commit();
        return any;
    };
    try {
        if (!readable(QStringLiteral("select version from sys_schema_version")))
            return DatabaseState::NoMarker;
    } catch (const EFIBError &e) {
        if (e.sqlCode() == -204)
            return DatabaseState::NoMarker;
        throw;
    }
    try {
        // The result is ignored on purpose: an empty table is fine, and only an error counts.
        readable(QStringLiteral("select first 1 id from dict_workstations"));
    } catch (const EFIBError &e) {
        // -551 is the server's code for a missing permission, -204 here for an unknown table.
        if (e.sqlCode() == -551)
            return DatabaseState::NoRights;
        if (e.sqlCode() == -204)
            return DatabaseState::NoMarker;
        throw;
    }
    return DatabaseState::Ready;
}

QString databaseStateText(DatabaseState state, const QString &user)
{
    switch (state) {
    case DatabaseState::Ready:
        // An empty text means there is nothing to tell the user.
        return {};
    case DatabaseState::NoMarker:
        return QStringLiteral("База данных создана не до конца или не является базой программы (нет отметки "
                              "о версии схемы). Создайте базу заново: tavernalink --create-database.");
    case DatabaseState::NoRights:
        return QStringLiteral("У пользователя базы данных %1 нет прав на таблицы программы. Создайте базу "
                              "заново или выдайте права процедурой sys_grant_workstation.")
            .arg(user);
    }
    // Reached only by a value outside the enum. As the switch has no default, a compiler can warn
    // when a new state lacks its text.
    return {};
}

} // namespace DbBootstrap
