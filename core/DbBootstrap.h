#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TFibDatabase;
class EFIBError;

// Creates the program's database and applies the schema scripts of db/ (isql syntax) to it.
namespace DbBootstrap
{

struct ScriptStatement {
    QString text; // without its terminator
    int line = 0; // 1-based line where the statement begins
};

// Splits an isql script into statements: ';' ends a statement unless SET TERM changed the
// terminator; terminators inside literals, quoted names and comments do not count. SET TERM itself
// is consumed; COMMIT and other statements are returned as they are.
QList<ScriptStatement> splitScript(const QString &script);

// Runs a script in one transaction (DDL is committed as it goes, as isql's autoddl does); COMMIT
// statements commit. A failing statement rolls back the rest and raises EFIBError naming the script
// and line.
void applyScript(TFibDatabase &db, const QString &script, const QString &scriptName = QString());
void applyScriptFile(TFibDatabase &db, const QString &fileName);

// The schema scripts (dir/*.sql) and the demo venue's data (dir/demo/*.sql), in file-name order.
QStringList schemaFiles(const QString &dbDir);
QStringList demoFiles(const QString &dbDir);
// The folder with the scripts: $TL_DB_DIR, else "db" beside the program or in its share folder,
// else the source tree's db/.
QString defaultScriptDir();

// The script written last when a database is made (dir/final/*.sql): the schema's marker row.
QStringList finalFiles(const QString &dbDir);

// A database name that reaches a server ("host:/path", "host/port:path", "inet://...").
bool isServerName(const QString &name);

struct CreateOptions {
    bool withDemo = false;
    QString dbDir; // empty: defaultScriptDir()
    // The account that creates the database (on a server: its administrator).
    QString adminUser = QStringLiteral("SYSDBA");
    QString adminPassword;
    // The workstation login that gets the program's rights (besides CASHIER, which the grants script names).
    QString workstationLogin;
    // Each step as it is done ("Schema: 10_core.sql"), for the command line to report.
    std::function<void(const QString &)> progress;
};

// Creates a new database (which must not exist) with the schema, the grants, when asked the demo data, and
// last the marker row. A file database is built under a temporary name beside the target and renamed into
// place only when complete; the temporary file of an interrupted run is removed by the next one. On a server
// (where nothing can be renamed) an unfinished database of an interrupted run (the program's tables without
// the marker, or no tables at all) is dropped and made again. A failure removes what it built and raises
// EFIBError.
void createDatabase(const QString &name, const CreateOptions &options);
void createDatabase(const QString &path, bool withDemo, const QString &dbDir = QString());

// Whether the database exists and carries the marker row (a creation that finished); a rerun of the creation
// command then completes only what follows the database (the workstation login, the demo working folder).
bool databaseComplete(const QString &name, const CreateOptions &options);

// On a server: makes the workstation login a user of the server with the given database password when it is
// not one yet (an existing user keeps its password). Returns true when the user was created. The name is
// written as a quoted identifier and the password as a literal with its quotes doubled (CREATE USER takes no
// parameters).
bool ensureServerLogin(const QString &name, const QString &adminUser, const QString &adminPassword,
                       const QString &login, const QString &dbPassword);

// On a server: whether it takes the login with that database password (checked before any database is
// needed: a database that is not there yet counts as taken). Raises EFIBError when the server cannot say.
bool serverAcceptsLogin(const QString &name, const QString &login, const QString &dbPassword);

// The embedded engine refused the file because another program holds it open (its engine instance).
bool openedByAnotherProgram(const EFIBError &e);

// The temporary file a creation of path builds in (removed on the next creation when a run was killed).
QString creationTempFile(const QString &path);

// What a connected database lacks for the program to work on it.
enum class DatabaseState {
    Ready,
    NoMarker, // not made by the bootstrap or not finished: no schema marker row
    NoRights  // the login cannot read the program's tables
};
DatabaseState checkDatabase(TFibDatabase &db);
// A plain message for the state (empty for Ready); user names the database login.
QString databaseStateText(DatabaseState state, const QString &user);

} // namespace DbBootstrap
