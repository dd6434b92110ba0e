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
    // Prints the catalogue report of that name with its "doc_id"; false when there is no such report.
    virtual bool printReport(const QString &name, int docId)
    {
        (void)name;
        (void)docId;
        return false;
    }
    virtual void closeAdminPanel() {}
};

ICashWindowHost &CashWindowHost();
void RegisterCashWindowHost(ICashWindowHost *host); // nullptr restores the stand-in
