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
// What tells this running system and this process namespace from others with the same host name and address
// (tills cloned from one disk image behind one address, containers): "machine-id/boot:<boot id>/pid:[namespace]".
// The kernel's boot id differs between two running copies of one image, which share the machine id and the
// number of the first process namespace; it also changes when the machine starts again. Empty when the boot
// id or the namespace cannot be read, and then no connection is ever taken for a gone program's.
QString MachineIdentity();
QString MachineIdentityOf(const QString &machineId, const QString &bootId, const QString &pidNamespace);
// The name a workstation's program gives its connection on the server ("tavernalink workstation N on
// <MachineIdentity>"), and how many other programs connected under the workstation before this one and are
// connected still (a second program started with a workstation id in use).
QString WorkstationProcessName(int workStationId);
int OtherProgramsOfWorkstation(int workStationId);
// Ends the connections of this workstation that the server still holds for a program of this machine that
// is gone (its power lost, the program killed): connected before this one under the workstation's name
// with this machine's identity (MachineIdentity), from this machine's address and host name as the server
// sees them, by a process that no longer runs here or runs something else. Programs not proven to be of
// this machine and process namespace, and live ones, are left alone. Returns how many were ended.
int EndDeadProgramsOfWorkstation(int workStationId);
// Whether the process of that id runs this program here now (not this very process: a connection it made
// before it started is a dead one's whose process id came round again).
bool ProgramRunsHere(qint64 pid);
// Tries a login on a connection of its own, leaving the program's connection as it is. On failure,
// error holds the server's text.
bool TryLogin(const QString &database, const QString &user, const QString &password, QString *error);
// The same, telling the server's answer about the name and password from no answer at all.
enum class LoginAnswer {
    Accepted,
    Refused,    // the server says the name or the password is wrong
    NotChecked, // no server answers (stopped, gone, unreachable) or it failed before it checked
};
LoginAnswer CheckLogin(const QString &database, const QString &user, const QString &password, QString *error);
// The Firebird code of a refused name or password.
inline constexpr long kLoginRefusedCode = 335544472;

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
