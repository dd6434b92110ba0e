/*
 * Carries the shared steps around a receipt: the checks before it opens, the choice of rows, the
 * operator's question after a failed call and the record after the register confirms. A routine
 * asks MayPrint or RefusePrinted first and calls RecordSale only once the receipt is confirmed.
 * The printed state lives in the pending receipts and the check's header, not here.
 */
#include "fiscal/ReceiptSteps.h"

#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

namespace ReceiptSteps
{

QList<TCheckRow> Rows(const TCheckData &check, bool singleRow, int currentRow)
{
    if (!singleRow)
        return check.rows;
    QList<TCheckRow> rows;
    // A position outside the check gives an empty list, so the receipt walks no rows.
    if (currentRow >= 0 && currentRow < check.rows.size())
        rows.append(check.rows[currentRow]);
    return rows;
}

bool RefusePrinted(const TCheckData &check, bool singleRow, const TReceiptOptions &options)
{
    // The check in hand was read before its pending receipt (if any) was written to its header.
    const bool wasPending = !ClosingInProgress(check.id) && PendingReceipts().contains(check.id);
    FlushPendingReceipts(options.mark);
    return RefuseAlreadyPrinted(check.id, wasPending ? 1 : check.cashPrintCnt, singleRow);
}

bool MayPrint(const TCheckData &check, bool singleRow, const TReceiptOptions &options)
{
    // Comes first because it also flushes the pending records, even when the payment test then
    // refuses the receipt.
    if (RefusePrinted(check, singleRow, options))
        return false;
    if (!ReceiptMath::PaymentKindsKnown(check.payments)) {
        ShowError(GetMessageText(1144) + QStringLiteral(": неизвестный вид оплаты"));
        return false;
    }
    return true;
}

bool AskRetry(const QString &text)
{
    // Any answer other than Yes counts as No, which makes WithRetry run its onNo step.
    return MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

bool HasTaxGroup(const TCheckRow &row)
{
    return !row.taxGroup.trimmed().isEmpty();
}

// The mark's result is not passed on to the caller.
void RecordSale(const TCheckData &check, double total, int receiptNo, const TReceiptOptions &options)
{
    RecordPrintedReceipt({check.id, NumRound(total, 2), QString::number(receiptNo), Clock().now()},
                         options.mark);
}

double TodaysListPrice(int assortId, double cnt, const TReceiptOptions &options, double fallback)
{
    // The date outranks the quantity threshold: among prices of the newest date the highest
    // min_cnt not above cnt wins. With thresholds 0 and 10 on one date, cnt 12 takes the second.
    const auto row =
        Db::SelectOne(QStringLiteral("select first 1 price from dict_price_list where (assort_id=:assort)and"
                                     "(type_price_id=:type_price)and(currency_id=:currency)and(dat<=:dat)and"
                                     "(coalesce(min_cnt,0)<=:cnt) order by dat desc,min_cnt desc"),
                      {{"assort", assortId},
                       {"type_price", options.typePriceId},
                       {"currency", options.currencyId},
                       {"dat", Clock().now().date()},
                       {"cnt", cnt}});
    return row ? row->value("price").toDouble() : fallback;
}

QStringList SubTotalLines(double listTotal, double deviceTotal)
{
    QStringList lines{GetMessageText(1106) + QString::number(NumRound(listTotal, 2), 'f', 2)};
    // Equal totals take this branch and print a surcharge of 0.00. A list total of 100 and a
    // device total of 90 print a discount of 10.00.
    if (deviceTotal >= listTotal)
        lines << QStringLiteral("наценка: ") + QString::number(NumRound(deviceTotal - listTotal, 2), 'f', 2);
    else
        lines << GetMessageText(1105) + QString::number(NumRound(listTotal - deviceTotal, 2), 'f', 2);
    return lines;
}

} // namespace ReceiptSteps
