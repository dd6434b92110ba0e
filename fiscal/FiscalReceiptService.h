#pragma once

#include "core/CheckSeams.h"
#include "fiscal/IksModel.h"

#include <functional>

// The fiscal part of the final bill: decides whether a check needs a receipt, asks what the settings ask,
// runs the routine of the configured model and records the outcome in the check. The order entry reaches
// it through the fiscal-receipt seam.
struct TFiscalDispatchSettings {
    QString printMode;        // "Standard", "Fiscal", "Double"
    QString cashPrinter;      // the model
    bool confirmEach = false; // CashPrintConfirm "Yes"
    TReceiptOptions receipt;
};
TFiscalDispatchSettings FiscalDispatchSettingsFromProgram();

// The paid rows of a check that its fiscal receipt would leave out: no tax group on the row, and not a
// partner's goods (those follow the receipt on a slip of their own). Each as "name (группа «G»): 12.00";
// empty when the check takes no receipt here (mode, model, the check's flag, printed already, a client
// excluded from receipts). Reads the database (EFIBError).
struct TRowsLeftOut {
    QStringList rows;
    double sum = 0;
};
TRowsLeftOut RowsLeftOutOfReceipt(int checkId, const TFiscalDispatchSettings &s);

class TFiscalReceiptService : public IFiscalReceipt
{
public:
    using PrinterFn = std::function<IFiscalPrinter *()>;
    using SettingsFn = std::function<TFiscalDispatchSettings()>;
    // Also tells the receipt contract how to read the register's receipt count (RegisterReceiptCounter).
    TFiscalReceiptService(PrinterFn printer, SettingsFn settings);
    ~TFiscalReceiptService() override;

    // The final bill's receipt of a whole check: Printed, NotNeeded (the check gets no receipt; when that
    // is for want of fiscal rows, for a client excluded from receipts or an empty check, its fiscal flag is
    // cleared), Failed (the final bill ends there) or Raised (the device raised an error, shown with
    // message 1144: the final bill goes on without the receipt).
    FiscalOutcome printReceipt(int checkId, double tendered, bool toSale = true) override;
    FiscalOutcome printCheck(int checkId, bool toSale);
    // The cash order of a jrn_cash row as a receipt (a sale for money taken in, a return for money paid
    // out): NotNeeded when the row is not for the register or the model prints no receipts. A printed order,
    // money paid out as well, is marked; a row printed already is refused with message 1103.
    FiscalOutcome printCashOrder(int cashId, bool toSale);
    bool MarkCheckPrinted(int checkId) override;
    // The journal's receipt for one row of a check printed already: a return receipt of the row just
    // rejected (rejected true, with the reject's reason, a dict_reject_types id) or a sale receipt of the
    // row whose reject was just removed. NotNeeded when the check was never printed, the row has no tax
    // group, the mode is "Standard" or the model takes no such receipts; Failed (the operator was told) when
    // the receipt failed or was refused (a Datecs return of a check whose sale document is not known).
    FiscalOutcome printJournalRow(int checkId, int rowId, bool rejected, int rejectTypeId = 0);
    FiscalOutcome printRow(int checkId, int rowId, bool toSale, int rejectTypeId = 0) override
    {
        return printJournalRow(checkId, rowId, !toSale, rejectTypeId);
    }

private:
    FiscalOutcome runModel(const TCheckData &check, bool toSale, const TFiscalDispatchSettings &s,
                           bool singleRow = false, int currentRow = 0, const QString &reason = {});
    void printEmptyReceipt(const TFiscalDispatchSettings &s);
    PrinterFn m_printer;
    SettingsFn m_settings;
};
