#include "shell/DemoTill.h"

#include "core/PrgSettings.h"
#include "fiscal/FiscalDevices.h"

bool SaveDemoTillSettings(TeProgramSettings &sts)
{
    struct Value {
        const char *section, *name;
        QString value;
    };
    const Value values[] = {
        // The till prints on the fiscal printer simulator.
        {"Printing", "PrintMode", QStringLiteral("Fiscal")},
        {"Printing", "OleObjectName", kFiscalSimulatorClass},
        // Its checks go to the register: "печатать фискальный чек" is ticked on every new check.
        {"Printing", "PrintToCash", QStringLiteral("1")},
        // Waiters choose a table for every new check.
        {"Privilages", "NewCheckMode", QStringLiteral("TableChoice")},
        // "Контроль текущей смены" = "запрос": a bill with lines not yet sent to the kitchen or the bar
        // asks before it prints.
        {"Privilages", "WorkSchCtrlMode", QStringLiteral("1")},
        {"Printing", "CashPrinter", QStringLiteral("IKS")},
    };
    for (const Value &v : values)
        if (!sts.SaveParam(QLatin1String(v.section), QLatin1String(v.name), v.value, {}))
            return false;
    return true;
}
