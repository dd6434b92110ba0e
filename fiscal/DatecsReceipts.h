#pragma once

#include "fiscal/CheckData.h"
#include "fiscal/DatecsLibraries.h"
#include "fiscal/ReceiptContract.h"

#include <functional>
#include <optional>

// The receipts of the three Datecs models. The printers sell by article: every check row is an article
// numbered by the row's id, programmed with its text, tax group and price before it is sold.
struct TDatecsReceiptOptions {
    bool printArticle = false;       // PrintArticle "Yes": the item code ends the article text
    bool printSubTotal = false;      // PrintSubTotal "Yes"
    bool waitForPriceChange = false; // WaitForPriceChange "Yes": prices of the price type of the hour
    // The list price of an item for a quantity (WaitForPriceChange); nothing when the list has none.
    std::function<std::optional<double>(int assortId, double cnt)> listPrice;
    TMarkOptions mark;
    // The till (DatecsFP3530T) or operator (DatecsFP77) number: 0 reads the check's employee.
    int employee = 0;
    // A return receipt: the sale it reverses and why. The printers open a return only for a known sale: a
    // return without it is refused before the printer is touched.
    std::optional<TDatecsStorno> storno;
};
TDatecsReceiptOptions DatecsReceiptOptionsFromSettings();

struct TSlipDevice;
// The partner slips' documents on a Datecs model (none on "DatecsFP77").
TSlipDevice DatecsSlipDevice(TDatecsDevice &dev);

// Each prints the whole check (singleRow false) or its row at currentRow as a sale (toSale) or a return;
// true when the receipt was closed without an error standing (a sale is then marked printed, and a whole
// check's sale keeps the identity of its document for later returns: AttachFiscalDocument).
bool PrintReceiptDatecsFP3530T(TDatecsDevice &dev, const TCheckData &check, bool singleRow, bool toSale,
                               const TDatecsReceiptOptions &options, int currentRow = 0);
bool PrintReceiptDatecsFP77(TDatecsDevice &dev, const TCheckData &check, bool singleRow, bool toSale,
                            const TDatecsReceiptOptions &options, int currentRow = 0);
bool PrintReceiptDatecsFP3141T(TDatecsDevice &dev, const TCheckData &check, bool singleRow, bool toSale,
                               const TDatecsReceiptOptions &options, int currentRow = 0);
