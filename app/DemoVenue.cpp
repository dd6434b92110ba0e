#include "app/DemoVenue.h"

#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/PrgSettings.h"
#include "core/eFibQuery.h"
#include "fiscal/FiscalDevices.h"

namespace
{

// The workstation login works with the database objects through its own privileges: it gets every
// table, view, procedure, function, generator and exception the schema made.
void grantWorkstationLogin(const QString &databasePath, const QString &user)
{
    TFibDatabase db;
    db.DataBaseName = databasePath;
    db.UserName = QStringLiteral("SYSDBA");
    db.Open();
    QStringList grants;
    const struct {
        const char *select;
        const char *grant;
    } kinds[] = {
        {"select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag,0)=0",
         "grant all on \"%1\" to user %2"},
        {"select trim(rdb$procedure_name) from rdb$procedures where coalesce(rdb$system_flag,0)=0 "
         "and rdb$package_name is null",
         "grant execute on procedure \"%1\" to user %2"},
        {"select trim(rdb$function_name) from rdb$functions where coalesce(rdb$system_flag,0)=0 "
         "and rdb$package_name is null and rdb$module_name is null",
         "grant execute on function \"%1\" to user %2"},
        {"select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag,0)=0",
         "grant usage on generator \"%1\" to user %2"},
        // Triggers and procedures raise the schema's exceptions in the caller's name.
        {"select trim(rdb$exception_name) from rdb$exceptions where coalesce(rdb$system_flag,0)=0",
         "grant usage on exception \"%1\" to user %2"},
    };
    for (const auto &k : kinds) {
        TeFIBQuery q;
        q.setDatabase(&db);
        q.setSQL(QString::fromLatin1(k.select));
        q.ExecQuery();
        while (q.Open() && !q.Eof()) {
            grants << QString::fromLatin1(k.grant).arg(q.Fields(0)->asString(), user);
            q.Next();
        }
        q.Close();
    }
    for (const QString &g : grants)
        db.ExecuteImmediate(g);
    db.Close();
}

} // namespace

bool PrepareDemoWorkstation(const QString &databasePath, QString *error)
{
    TeProgramSettings sts;
    try {
        sts.Loaded();
        sts.Open();
        sts.LoadSettings();
        const bool fresh = Settings::CashPrinter.isEmpty() && Settings::OleObjectName.isEmpty();
        if (fresh) {
            // The demo's till prints on the fiscal printer simulator.
            sts.SaveParam(QStringLiteral("Printing"), QStringLiteral("PrintMode"), QStringLiteral("Fiscal"),
                          {});
            sts.SaveParam(QStringLiteral("Printing"), QStringLiteral("CashPrinter"), QStringLiteral("IKS"),
                          {});
            sts.SaveParam(QStringLiteral("Printing"), QStringLiteral("OleObjectName"), kFiscalSimulatorClass,
                          {});
            // Waiters choose a table for every new check.
            sts.SaveParam(QStringLiteral("Privilages"), QStringLiteral("NewCheckMode"),
                          QStringLiteral("TableChoice"), {});
        }
        sts.Close();
        grantWorkstationLogin(databasePath, Settings::CashUserName);
    } catch (const ESettingsStoreError &e) {
        if (error)
            *error = e.message();
        return false;
    } catch (const EFIBError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}
