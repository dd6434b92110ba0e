#include "app/DemoVenue.h"

#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/PrgSettings.h"
#include "core/eFibQuery.h"
#include "fiscal/FiscalDevices.h"

bool PrepareDemoWorkstation(const QString &, QString *error)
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
