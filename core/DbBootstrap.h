#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TFibDatabase;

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

// Creates a new database at path (which must not exist) with the schema and, when asked, the demo
// data. A failure removes the half-built file and raises EFIBError.
void createDatabase(const QString &path, bool withDemo, const QString &dbDir = QString());

} // namespace DbBootstrap
