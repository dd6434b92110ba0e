#include "shell/ShellDb.h"

#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/PrgSettings.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"

#include <algorithm>
#include <memory>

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

QString WorkstationProcessName(int workStationId)
{
    return QStringLiteral("tavernalink workstation %1").arg(workStationId);
}

int OtherProgramsOfWorkstation(int workStationId)
{
    // Only the programs that connected before this one: of two started at the same moment the later one
    // gives way, not both.
    const auto row =
        SelectOne(QStringLiteral("select count(*) as n from mon$attachments where "
                                 "mon$attachment_id<current_connection and mon$remote_process=:p"),
                  {{QStringLiteral("p"), WorkstationProcessName(workStationId)}});
    return row ? row->value(QStringLiteral("n")).toInt() : 0;
}

bool TryLogin(const QString &databaseName, const QString &user, const QString &password, QString *error)
{
    try {
        TFibDatabase probe;
        probe.DataBaseName = databaseName;
        probe.UserName = user;
        probe.Password = password;
        if (TFibDatabase *db = TFibDatabase::defaultDatabase())
            probe.CharSet = db->CharSet;
        probe.Open();
        probe.Close();
        return true;
    } catch (const EFIBError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

} // namespace ShellDb
