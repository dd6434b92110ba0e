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

class TFiscalReceiptService : public IFiscalReceipt
{
public:
    using PrinterFn = std::function<IFiscalPrinter *()>;
    using SettingsFn = std::function<TFiscalDispatchSettings()>;
    TFiscalReceiptService(PrinterFn printer, SettingsFn settings);

    // The final bill's receipt of a whole check: Printed, NotNeeded (the check gets no receipt; when that
    // is for want of fiscal rows, for a client excluded from receipts or an empty check, its fiscal flag is
    // cleared) or Failed (the final bill ends there).
    FiscalOutcome printReceipt(int checkId, double tendered) override;
    FiscalOutcome printCheck(int checkId, bool toSale);
    bool MarkCheckPrinted(int checkId) override;
    // The journal's receipt of one row: the models that serve it print it whatever the check's own receipt
    // was; a Datecs model without its library and the models without receipts print nothing (NotNeeded).
    FiscalOutcome printRow(int checkId, int rowId, bool toSale) override;

private:
    // singleRow: the index of the one row to print, -1 for the whole check.
    FiscalOutcome runModel(const TCheckData &check, bool toSale, const TFiscalDispatchSettings &s,
                           int singleRow = -1);
    PrinterFn m_printer;
    SettingsFn m_settings;
};
