#pragma once

class TFibDatabase;

#include "core/UnitOfWork.h"

#include <QList>
#include <QString>

#include <optional>

// The shell's connection to the database and its statements. Rows are maps of lower-case column names;
// parameters are bound by name (":name"). Statements run in the open unit of work (TUnitOfWork), else each
// stands alone and is written at once. Errors throw EFIBError.
namespace ShellDb
{

using Row = DbRow;
using Params = DbParams;

bool Connected();
// (Re)connects the program's connection; throws EFIBError when it cannot.
void Connect(const QString &database, const QString &user, const QString &password, const QString &charset);
void Disconnect();
// The shell's connection (the program's default database).
TFibDatabase *Database();
// The name a workstation's program gives its connection on the server, and how many other programs connected
// under it before this one and are connected still (a second program started with a workstation id in use).
QString WorkstationProcessName(int workStationId);
int OtherProgramsOfWorkstation(int workStationId);
// Tries a login on a connection of its own, leaving the program's connection as it is. On failure,
// error holds the server's text.
bool TryLogin(const QString &database, const QString &user, const QString &password, QString *error);

inline std::optional<Row> SelectOne(const QString &sql, const Params &params = {})
{
    return Db::SelectOne(sql, params);
}
inline QList<Row> Select(const QString &sql, const Params &params = {})
{
    return Db::Select(sql, params);
}
inline void Exec(const QString &sql, const Params &params = {})
{
    Db::Exec(sql, params);
}

} // namespace ShellDb
