#include "app/DemoVenue.h"

#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/eFibQuery.h"
#include "exchange/TranspScript.h"
#include "fiscal/FiscalDevices.h"

#include <QDir>
#include <QFile>

namespace
{

// The workstation login works with the database objects through its own privileges: it gets every
// table, view, procedure, function and generator the schema made.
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

// The demo's transport script: the outbox is copied into a dated folder of "exchange" and packed into a CAB
// beside it. Paths are relative to the program folder, as a venue's scripts are.
void writeDemoTransportScript()
{
    QDir().mkpath(ProgramFile(QStringLiteral("outbox")));
    QDir().mkpath(ProgramFile(QStringLiteral("exchange")));
    QFile sample(ProgramFile(QStringLiteral("outbox/checks.txt")));
    if (!sample.exists() && sample.open(QIODevice::WriteOnly))
        sample.write("Demo venue: closed checks waiting for the central office.\n");
    TScriptRow copy;
    copy.num = 10;
    copy.id = 1;
    copy.Type = 1;
    copy.Src_Path = QStringLiteral("outbox\\*.*");
    copy.Dst_Path = QStringLiteral("exchange\\[date]\\");
    copy.Attr = 1;
    TScriptRow pack;
    pack.num = 20;
    pack.id = 2;
    pack.Type = 2;
    pack.Src_Path = QStringLiteral("outbox\\*.*");
    pack.Arc_Name = QStringLiteral("exchange\\[date]\\outbox_[time].cab");
    QString error;
    WriteScriptTable(ProgramFile(QStringLiteral("demo_transport.dbf")), {copy, pack}, &error);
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
            sts.SaveParam(QStringLiteral("System"), QStringLiteral("ImportOperation"),
                          QStringLiteral("demo_transport.dbf"), {});
            writeDemoTransportScript();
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
