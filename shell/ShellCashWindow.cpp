#include "shell/ShellCashWindow.h"

#include "core/DebugLog.h"
#include "shell/CashPrompts.h"
#include "shell/Monitoring.h"
#include "shell/ShellReports.h"

void TShellCashWindowHost::runCashCommand(Command command)
{
    TCashPromptsUi prompts;
    TShellReports reports;
    const std::unique_ptr<TCashCommands> cmd = MakeShellCashCommands(prompts, &reports);
    switch (command) {
    case Command::ReceiptCopy:
        cmd->PrintReceiptCopy();
        break;
    case Command::CancelReceipt:
        cmd->CalcelCheck();
        break;
    case Command::ZReport:
        cmd->CashZReport();
        break;
    case Command::XReport:
        cmd->CashXReport();
        break;
    case Command::ReportByDate:
        cmd->CashReportByDate();
        break;
    case Command::MemoryByDate:
        cmd->CashMemoryByDate();
        break;
    case Command::ServiceInput:
        cmd->CashServiceInput();
        break;
    case Command::ArticleReport:
        cmd->ArticleReport();
        break;
    case Command::NullZReport:
        cmd->NullZReport();
        break;
    }
}

bool TShellCashWindowHost::printReport(const QString &name, int docId)
{
    TShellReports reports;
    const int id = reports.ReportByName(name);
    if (id <= 0 || !reports.Prepare(id))
        return false;
    reports.InitParamByName(QStringLiteral("doc_id"), docId);
    reports.MakeReport(2, false);
    return true;
}

void TShellCashWindowHost::closeAdminPanel()
{
    if (MonitoringFrm)
        MonitoringFrm->close();
}
