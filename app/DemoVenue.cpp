#include "app/DemoVenue.h"

#include "core/DbBootstrap.h"
#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/eFibQuery.h"
#include "exchange/TranspScript.h"
#include "fiscal/FiscalDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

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

// The demo's exchange script: the assortment groups go from the demo database into a copy of it beside it
// ("demo_copy.fdb", made here while the new database is closed). Only for a database file of this machine:
// a server's file cannot be copied from here.
void writeDemoExchangeScript(const QString &databasePath)
{
    if (DbBootstrap::isServerName(databasePath))
        return;
    const QFileInfo db(databasePath);
    const QString copy = db.absoluteDir().filePath(QStringLiteral("demo_copy.fdb"));
    if (!QFile::exists(copy) && !QFile::copy(db.absoluteFilePath(), copy))
        return;
    const QString login = Settings::CashUserName.trimmed().isEmpty() ? QStringLiteral("CASHIER")
                                                                     : Settings::CashUserName.trimmed();
    QString error;
    WriteDemoExchangeScript(ProgramFolder(), db.absoluteFilePath(), copy, login, &error);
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
            // Its checks go to the register: "печатать фискальный чек" is ticked on every new check.
            sts.SaveParam(QStringLiteral("Printing"), QStringLiteral("PrintToCash"), QStringLiteral("1"), {});
            sts.SaveParam(QStringLiteral("System"), QStringLiteral("ImportOperation"),
                          QStringLiteral("demo_transport.dbf"), {});
            writeDemoTransportScript();
            sts.SaveParam(QStringLiteral("System"), QStringLiteral("ExportOperation"),
                          QStringLiteral("demo_exchange.dbf"), {});
            writeDemoExchangeScript(databasePath);
            // Waiters choose a table for every new check.
            sts.SaveParam(QStringLiteral("Privilages"), QStringLiteral("NewCheckMode"),
                          QStringLiteral("TableChoice"), {});
        }
        sts.Close();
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
