#pragma once

#include "fiscal/IksModel.h"

#include <functional>

// Goods sold on behalf of a partner stay out of the fiscal receipt; after the receipt each partner gets a
// non-fiscal slip of its rows, and a last slip tells the guest the amount to pay in all.

// How a model prints a non-fiscal document: open, one line, close. A model without documents has none.
struct TSlipDevice {
    std::function<void()> open;
    std::function<void(const QString &)> line;
    std::function<void()> close;
    // The printer's state after the slip's heading and after each of its rows, for a model that must be
    // asked: false when an error stands and the operator gave up, which ends the slips.
    std::function<bool()> status;
    explicit operator bool() const { return bool(line); }
};
// The document calls of the configured model's object (empty for a model that prints no slips).
TSlipDevice SlipDeviceOf(IFiscalPrinter *prn, const QString &model);

// The slips of a check: one per partner with rows in it (its name, the check number, its rows with
// quantity, price and discount, its sum), then the amount to pay: receiptTotal plus every partner's sum.
// Reads the partners and the check's rows from the database (EFIBError).
QList<QStringList> PartnerSlipDocuments(const TCheckData &check, double receiptTotal);
// Prints them; true when all were printed (false too when the device's status check gave up) (a database
// error shows nothing and gives false: the receipt itself is printed already).
bool PrintPartnerSlips(const TSlipDevice &device, const TCheckData &check, double receiptTotal);
// One non-fiscal line on the configured model (inside a document the caller opened).
void PrintTextLine(IFiscalPrinter *prn, const QString &model, const QString &line);
// After a sale receipt in "Fiscal" mode, when the receipt left out partners' rows: their slips. A single-row
// receipt looks at its own row (currentRow) only.
void PartnerSlipsAfterSale(IFiscalPrinter *prn, const QString &model, const TCheckData &check, bool singleRow,
                           bool toSale, double receiptTotal, const TReceiptOptions &options, int currentRow);
// The same on a device the caller gives (the serial models); printMode as in the receipt's options.
bool PartnerSlipsAfterSale(const TSlipDevice &device, const TCheckData &check, bool singleRow, bool toSale,
                           double receiptTotal, const QString &printMode, int currentRow);
