#include "shell/ShellDb.h"

#include "core/DbError.h"
#include "core/DbLink.h"
#include "core/DebugLog.h"
#include "core/FibDatabase.h"
#include "core/PrgSettings.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace ShellDb
{

namespace
{

// The program's connection: the process's default database, created on first use.
TFibDatabase &database()
{
    static std::unique_ptr<TFibDatabase> own;
    if (!TFibDatabase::defaultDatabase()) {
        if (!own)
            own = std::make_unique<TFibDatabase>();
        TFibDatabase::setDefaultDatabase(own.get());
    }
    return *TFibDatabase::defaultDatabase();
}

QString connectionCharSet(const QString &codePage)
{
    const QString c = codePage.trimmed().toUpper();
    return c.isEmpty() ? QStringLiteral("WIN1251") : c;
}

} // namespace

bool Connected()
{
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    return db && db->Connected();
}

TFibDatabase *Database()
{
    return &database();
}

void Connect(const QString &databaseName, const QString &user, const QString &password,
             const QString &charset)
{
    TFibDatabase &db = database();
    if (db.Connected())
        db.Close();
    db.DataBaseName = databaseName;
    db.UserName = user;
    db.Password = password;
    db.CharSet = connectionCharSet(charset);
    db.replyTimeoutMs = std::max(0, Settings::DbReplyTimeout) * 1000;
    TUnitOfWork::setLockTimeout(Settings::DbLockTimeout);
    db.ProcessName = WorkstationProcessName(Settings::WorkStationID);
    db.OpenAgain();
}

void Disconnect()
{
    if (TFibDatabase *db = TFibDatabase::defaultDatabase(); db && db->Connected())
        db->Close();
}

QString MachineIdentityOf(const QString &machineId, const QString &bootId, const QString &pidNamespace)
{
    // The boot id is what two running copies of one disk image (same machine id, same first namespace)
    // never share; without it nothing is proved.
    if (bootId.isEmpty() || pidNamespace.isEmpty())
        return QString();
    return (machineId.isEmpty() ? QString() : machineId + QLatin1Char('/')) + QStringLiteral("boot:") + bootId +
           QLatin1Char('/') + pidNamespace;
}

QString MachineIdentity()
{
    static const QString identity = [] {
        const auto firstLine = [](const char *path) {
            QFile f(QString::fromLatin1(path));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine(128)).trimmed() : QString();
        };
        QString machine;
        for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            machine = firstLine(path);
            if (!machine.isEmpty())
                break;
        }
        char ns[128] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        return MachineIdentityOf(machine, firstLine("/proc/sys/kernel/random/boot_id"),
                                 n > 0 ? QString::fromLatin1(ns, int(n)) : QString());
    }();
    return identity;
}

namespace
{
QString processBase(int workStationId)
{
    return QStringLiteral("tavernalink workstation %1").arg(workStationId);
}
// The connections named for the workstation, with or without a machine (programs of earlier versions).
const QString kOfWorkstation =
    QStringLiteral("(a.mon$remote_process=:p or a.mon$remote_process starting with :machine)");
DbParams workstationParams(int workStationId)
{
    return {{QStringLiteral("p"), processBase(workStationId)},
            {QStringLiteral("machine"), processBase(workStationId) + QStringLiteral(" on ")}};
}
} // namespace

QString WorkstationProcessName(int workStationId)
{
    const QString machine = MachineIdentity();
    return machine.isEmpty() ? processBase(workStationId)
                             : processBase(workStationId) + QStringLiteral(" on ") + machine;
}

int OtherProgramsOfWorkstation(int workStationId)
{
    // Only the programs that connected before this one: of two started at the same moment the later one
    // gives way, not both.
    const auto row = SelectOne(QStringLiteral("select count(*) as n from mon$attachments a where "
                                              "a.mon$attachment_id<current_connection and ") +
                                   kOfWorkstation,
                               workstationParams(workStationId));
    return row ? row->value(QStringLiteral("n")).toInt() : 0;
}

namespace
{

// The name and state of a process from /proc/<pid>/stat ("pid (name) S ..."); false when it cannot be read.
bool readProcessStat(const QString &pid, QByteArray &name, char &state)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = f.read(512);
    const qsizetype open = s.indexOf('('), close = s.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= s.size())
        return false;
    name = s.mid(open + 1, close - open - 1);
    state = s.at(close + 2);
    return true;
}

// The host part of "address/port" as the server gives a remote address.
QString hostPart(const QString &address)
{
    const QString a = address.trimmed();
    const qsizetype slash = a.lastIndexOf(u'/');
    return slash > 0 ? a.left(slash) : a;
}

} // namespace

bool ProgramRunsHere(qint64 pid)
{
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    // A process of another user exists too when it may not be signalled.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QByteArray name, ownName;
    char state = 0, ownState = 0;
    if (!readProcessStat(QString::number(pid), name, state))
        return true; // hidden from this user: taken as a live program
    if (state == 'Z' || state == 'X')
        return false;
    return !readProcessStat(QStringLiteral("self"), ownName, ownState) || name == ownName;
}

int EndDeadProgramsOfWorkstation(int workStationId)
{
    // A login sees (and may end) only its own connections; the server's administrator sees all.
    const QList<Row> rows = Select(
        QStringLiteral("select a.mon$attachment_id as id, a.mon$remote_pid as pid, a.mon$remote_address as "
                       "address, a.mon$remote_host as host, a.mon$remote_process as process, "
                       "me.mon$remote_address as my_address, me.mon$remote_host as my_host from "
                       "mon$attachments a join mon$attachments me on me.mon$attachment_id=current_connection "
                       "where a.mon$attachment_id<current_connection and ") +
            kOfWorkstation,
        workstationParams(workStationId));
    const QString own = WorkstationProcessName(workStationId);
    int ended = 0;
    for (const Row &r : rows) {
        // Only a program proven to be of this running system (machine and boot) and of this process
        // namespace: its process id means here what it meant there. A till cloned from this one's disk image,
        // a container behind the same address, a program of this machine before it started again, or one that
        // did not say where it ran is left alone (and this one is refused as for a live one).
        if (MachineIdentity().isEmpty() || r.value(QStringLiteral("process")).toString().trimmed() != own)
            continue;
        const QString host = r.value(QStringLiteral("host")).toString().trimmed();
        const QString myHost = r.value(QStringLiteral("my_host")).toString().trimmed();
        const QString address = hostPart(r.value(QStringLiteral("address")).toString());
        // Another machine's program cannot be looked at from here: it stays until the server drops it.
        if (address.isEmpty() || address != hostPart(r.value(QStringLiteral("my_address")).toString()) ||
            (!host.isEmpty() && !myHost.isEmpty() && host.compare(myHost, Qt::CaseInsensitive) != 0))
            continue;
        const qint64 pid = r.value(QStringLiteral("pid")).toLongLong();
        if (ProgramRunsHere(pid))
            continue;
        const qint64 id = r.value(QStringLiteral("id")).toLongLong();
        try {
            Exec(QStringLiteral("delete from mon$attachments where mon$attachment_id=") +
                 QString::number(id));
            WriteDebug(QStringLiteral("workstation %1: the connection %2 of the gone process %3 ended")
                           .arg(workStationId)
                           .arg(id)
                           .arg(pid));
            ++ended;
        } catch (const EFIBError &e) {
            WriteDebug(QStringLiteral("workstation %1: the connection %2 of the gone process %3 stays: %4")
                           .arg(workStationId)
                           .arg(id)
                           .arg(pid)
                           .arg(e.message()));
        }
    }
    return ended;
}

LoginAnswer CheckLogin(const QString &databaseName, const QString &user, const QString &password,
                       QString *error)
{
    // A stopped server accepts the connection and never answers: it is asked with a bound first.
    if (const DbLink::ServerAddress addr = DbLink::parseDatabaseName(databaseName);
        addr.remote() && !DbLink::ServerAnswers(addr, 2000)) {
        if (error)
            *error = QStringLiteral("Сервер базы данных %1 не отвечает.").arg(addr.host);
        return LoginAnswer::NotChecked;
    }
    try {
        TFibDatabase probe;
        probe.DataBaseName = databaseName;
        probe.UserName = user;
        probe.Password = password;
        if (TFibDatabase *db = TFibDatabase::defaultDatabase())
            probe.CharSet = db->CharSet;
        probe.Open();
        probe.Close();
        return LoginAnswer::Accepted;
    } catch (const EFIBError &e) {
        if (error)
            *error = e.message();
        return e.hasCode(kLoginRefusedCode) ? LoginAnswer::Refused : LoginAnswer::NotChecked;
    }
}

bool TryLogin(const QString &databaseName, const QString &user, const QString &password, QString *error)
{
    return CheckLogin(databaseName, user, password, error) == LoginAnswer::Accepted;
}

} // namespace ShellDb
