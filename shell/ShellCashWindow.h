#pragma once

#include "core/CashWindowHost.h"

// The shell's side of the cash-operations window: its print menu runs the main window's cash commands,
// the employees' cash order prints through the report manager, and closing the work day closes the
// administrator panel.
class TShellCashWindowHost : public ICashWindowHost
{
public:
    void runCashCommand(Command command) override;
    bool printReport(int reportId, const QString &name, const QString &printer, int docId) override;
    void closeAdminPanel() override;
};
