/*
 * Carries out what the cash window asks of the shell: cash commands, report printing and closing
 * the administrator panel. Each command gets a fresh command object with its own prompts and
 * reports, so nothing is kept between calls. Printing uses the shared report manager if there is
 * one, otherwise a temporary one connected for that call.
 */
#include "shell/ShellCashWindow.h"

#include "core/DebugLog.h"
#include "shell/CashPrompts.h"
#include "shell/Monitoring.h"
#include "shell/ShellReports.h"
#include "uikit/ReportExpr.h"
#include "uikit/eReports.h"

#include <memory>

void TShellCashWindowHost::runCashCommand(Command command)
{
    // Declared before the command object that uses them, so they are destroyed after it.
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

bool TShellCashWindowHost::printReport(int reportId, const QString &name, const QString &printer, int docId)
{
    TReportsFrm *manager = ReportsFrm();
    // Held at function level because the report is still used through this manager in Execute
    // below.
    std::unique_ptr<TReportsFrm> own;
    if (!manager) {
        own = std::make_unique<TReportsFrm>();
        own->Connect();
        manager = own.get();
    }
    // A positive id wins over the name; if neither gives a positive id, nothing is prepared and
    // the result is false.
    const int id = reportId > 0 ? reportId : manager->ReportByName(name);
    TfrxReport *report = id > 0 ? manager->Prepare(nullptr, id) : nullptr;
    if (!report)
        return false;
    manager->InitParamByName(report, QStringLiteral("doc_id"), docId);
    // An empty printer name leaves the report's own printer setting.
    if (!printer.isEmpty())
        report->PrinterName = printer;
    // The manager releases the report after printing; a failed statement has been shown. A print the
    // printer did not take is told in the cash window, as a kitchen ticket's is.
    try {
        return manager->Execute(report, 2);
    } catch (const EAppError &e) {
        ShowReportError(e);
        return false;
    }
}

void TShellCashWindowHost::closeAdminPanel()
{
    if (MonitoringFrm)
        MonitoringFrm->close();
}
