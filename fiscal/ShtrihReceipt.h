#pragma once

#include "fiscal/CheckData.h"
#include "fiscal/DrvFR.h"
#include "fiscal/ReceiptContract.h"

// The fiscal receipt of a check on the "ShtrihM-FR-K" printer: each line with its own price and text, the
// difference between list and charged prices as one receipt discount or surcharge, the payments as the
// four sums of the closing command. True when every line was registered and the receipt closed; a sale is
// then marked printed. A receipt whose closing fails is cancelled and gives false.
bool PrintReceiptShtrihM(TDriver &drv, const TCheckData &check, bool singleRow, bool toSale,
                         const TMarkOptions &mark, int currentRow = 0);
