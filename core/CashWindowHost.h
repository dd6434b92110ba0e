#pragma once

#include <QString>

// What the cash-operations window (fiscal room) needs of the shell above it: the main window's fiscal
// service commands, a report printed by name, and closing the administrator panel. app/ registers the
// shell's; the stand-in does nothing.
class ICashWindowHost
{
public:
    enum class Command {
        ReceiptCopy,
        CancelReceipt,
        NullZReport,
        ZReport,
        XReport,
        ReportByDate,
        MemoryByDate,
        ServiceInput,
        ArticleReport
    };
    virtual ~ICashWindowHost() = default;
    virtual void runCashCommand(Command command) { (void)command; }
    // Prints a catalogue report with its "doc_id" on a printer (empty: the system's default): the report
    // reportId, or when that is 0 the report of that name. False when nothing was printed (no such report,
    // a statement of the report failed, or the printer did not take the job: each shown).
    virtual bool printReport(int reportId, const QString &name, const QString &printer, int docId)
    {
        (void)reportId;
        (void)name;
        (void)printer;
        (void)docId;
        return false;
    }
    virtual void closeAdminPanel() {}
};

ICashWindowHost &CashWindowHost();
void RegisterCashWindowHost(ICashWindowHost *host); // nullptr restores the stand-in
