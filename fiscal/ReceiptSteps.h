#pragma once

#include "fiscal/IksModel.h"

// Steps the receipt routines of the automation-object models share.
namespace ReceiptSteps
{

// The rows a receipt walks: the whole check, or in single-row mode only the row at currentRow.
QList<TCheckRow> Rows(const TCheckData &check, bool singleRow, int currentRow);
// Before a receipt: pending marks are written and a check printed already (its header marked, or a receipt
// pending for it when it was read) is refused with 1103. True when refused.
bool RefusePrinted(const TCheckData &check, bool singleRow, const TReceiptOptions &options);
// Before a receipt: pending marks are written, a check printed already is refused (1103) and a payment
// kind the models have no index for refuses the receipt before it opens. True when the receipt may go on.
bool MayPrint(const TCheckData &check, bool singleRow, const TReceiptOptions &options);
// The operator's Yes/No question after a failed call; true on Yes.
bool AskRetry(const QString &text);
// Whether a row has a tax group (the rows the fiscal models register).
bool HasTaxGroup(const TCheckRow &row);
// A sale receipt the register confirmed is recorded (pending record, then the mark).
void RecordSale(const TCheckData &check, double total, int receiptNo, const TReceiptOptions &options);
// The list price of an item today (WaitForPriceChange): the newest price of the price type and currency
// that applies to the quantity; fallback when the list has none.
double TodaysListPrice(int assortId, double cnt, const TReceiptOptions &options, double fallback);
// The subtotal lines of a discounted check ("ИТОГО: ", then "наценка: " or "скидка: ").
QStringList SubTotalLines(double listTotal, double deviceTotal);

} // namespace ReceiptSteps

namespace ReceiptSteps
{
// Runs call() until it succeeds or the operator declines the question text() asks; on No, onNo() (the
// receipt is voided on the register) and false.
template <class Call, class Text, class OnNo> bool WithRetry(Call call, Text text, OnNo onNo)
{
    for (;;) {
        if (call())
            return true;
        if (!AskRetry(text())) {
            onNo();
            return false;
        }
    }
}
// The register's refusal codes (TFiscalRegister::Error) as a model's own error codes.
struct TCodeMap {
    int codes[9];                        // by register error 0..8
    int noAnswer;                        // the model's code when the register does not answer
    static constexpr int kNoAnswer = 99; // what the objects' links answer when the register is silent
    // The text the objects' links give with kNoAnswer.
    static QString noAnswerText() { return QStringLiteral("Фискальный регистратор не отвечает"); }
    int map(int registerCode) const
    {
        if (registerCode == kNoAnswer)
            return noAnswer;
        return registerCode >= 0 && registerCode < 9 ? codes[registerCode] : codes[7];
    }
};
} // namespace ReceiptSteps
