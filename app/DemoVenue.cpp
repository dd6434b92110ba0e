#include "DemoVenue.h"

#include "FiscalDevices.h"
#include "IniFile.h"
#include "PrgSettings.h"
#include "ProgramFolder.h"

#include <QFileInfo>

bool PrepareDemoWorkstation(const QString &databasePath, QString *error)
{
    TIniFile ini(ProgramFile(QStringLiteral("config.ini")));
    if (ini.readString(QStringLiteral("System"), QStringLiteral("DataBaseName"), QString()).isEmpty()) {
        ini.writeString(QStringLiteral("System"), QStringLiteral("DataBaseName"),
                        QFileInfo(databasePath).absoluteFilePath());
        if (!ini.save()) {
            if (error)
                *error = QStringLiteral("Не удалось записать ") + ini.fileName();
            return false;
        }
    }
    TeProgramSettings sts;
    try {
        sts.Loaded();
        sts.Open();
        sts.LoadSettings();
        const bool fresh = Settings::CashPrinter.isEmpty() && Settings::OleObjectName.isEmpty();
        if (fresh) {
            // The demo's till prints on the fiscal printer simulator.
            sts.SaveParam(QStringLiteral("Printing"), QStringLiteral("PrintMode"), QStringLiteral("Fiscal"), {});
            sts.SaveParam(QStringLiteral("Printing"), QStringLiteral("CashPrinter"), QStringLiteral("IKS"), {});
            sts.SaveParam(QStringLiteral("Printing"), QStringLiteral("OleObjectName"), kFiscalSimulatorClass, {});
        }
        sts.Close();
    } catch (const ESettingsStoreError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}
