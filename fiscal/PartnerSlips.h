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
    explicit operator bool() const { return bool(line); }
};
// The document calls of the configured model's object (empty for a model that prints no slips).
TSlipDevice SlipDeviceOf(IFiscalPrinter *prn, const QString &model);

// The slips of a check: one per partner with rows in it (its name, the check number, its rows with
// quantity, price and discount, its sum), then the amount to pay: receiptTotal plus every partner's sum.
// Reads the partners and the check's rows from the database (EFIBError).
QList<QStringList> PartnerSlipDocuments(const TCheckData &check, double receiptTotal);
// Prints them; true when all were printed (a database error shows nothing and gives false: the receipt
// itself is printed already).
bool PrintPartnerSlips(const TSlipDevice &device, const TCheckData &check, double receiptTotal);
// One non-fiscal line on the configured model (inside a document the caller opened).
void PrintTextLine(IFiscalPrinter *prn, const QString &model, const QString &line);
// After a sale receipt in "Fiscal" mode, when the receipt left out partners' rows: their slips.
void PartnerSlipsAfterSale(IFiscalPrinter *prn, const QString &model, const TCheckData &check, bool singleRow,
                           bool toSale, double receiptTotal, const TReceiptOptions &options);
