/*
 * Drives the printer through a driver that takes its arguments as named properties: the code sets
 * the properties, calls a command, then looks at the result code. The receipt is built in a fixed
 * order: open, heading line, one registration per row, discount or surcharge, payments, close.
 * While rows are registered, two running totals are kept, one at list price and one as charged,
 * and their difference decides the correction. Partner slips, the cut and the cash drawer follow
 * even when the receipt was cancelled at the rows or at closing.
 */
#include "fiscal/ShtrihReceipt.h"

#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "fiscal/PartnerSlips.h"

using namespace ReceiptMath;

namespace
{

// The code belongs to the last driver command, so test it before the next command is sent.
bool failed(TDriver &drv)
{
    return drv.ResultCode() != 0;
}

void showError(TDriver &drv)
{
    ShowError(drv.ResultCodeDescription());
}

} // namespace

bool PrintReceiptShtrihM(TDriver &drv, const TCheckData &check, bool singleRow, bool toSale,
                         const TMarkOptions &mark, int currentRow)
{
    FlushPendingReceipts(mark);
    if (RefuseAlreadyPrinted(check.id, check.cashPrintCnt, singleRow))
        return false;
    // Checked before the receipt is opened here, so a refusal has nothing to cancel.
    if (!PaymentKindsKnown(check.payments)) {
        ShowError(GetMessageText(1144) + QStringLiteral(": неизвестный вид оплаты"));
        return false;
    }
    drv.SetOperatorPassword();
    drv.setProperty(QStringLiteral("CheckType"), toSale ? 0 : 2);
    drv.OpenCheck();
    if (failed(drv))
        showError(drv); // only informs: a receipt left open by an earlier run takes the lines all the same
    drv.setProperty(QStringLiteral("StringForPrinting"), GetMessageText(1104) + check.num);
    drv.PrintString();
    // Opening errors do not stop the run, so this line shows whether the printer takes text. If
    // not, the function leaves at once, without slips, cut or drawer.
    if (failed(drv)) {
        showError(drv);
        drv.CancelCheck();
        return false;
    }

    QList<TCheckRow> rows;
    // A currentRow outside the list leaves rows empty; gross then stays 0 and the receipt is
    // cancelled below.
    if (singleRow) {
        if (currentRow >= 0 && currentRow < check.rows.size())
            rows.append(check.rows[currentRow]);
    } else {
        for (const TCheckRow &r : check.rows)
            if (r.reject != 1)
                rows.append(r);
    }
    double gross = 0, net = 0;
    bool result = true;
    for (const TCheckRow &row : rows) {
        // Skipped before both totals, so partner rows do not distort the difference.
        if (row.taxGroup.trimmed().isEmpty())
            continue; // a partner's row goes on its slip
        const double portion = Portion(row.portion);
        const int tax = TaxGroupNumber(row.taxGroup);
        drv.setProperty(QStringLiteral("Price"), UnitPrice(row.originPrice, row.portion));
        // Counted in portions: a cnt of 1.5 with a portion of 0.5 registers 3.000.
        drv.setProperty(QStringLiteral("Quantity"), NumRound(row.cnt / portion, 3));
        drv.setProperty(QStringLiteral("Department"), 1);
        drv.setProperty(QStringLiteral("Tax1"), tax > 0 ? tax : 1);
        drv.setProperty(QStringLiteral("StringForPrinting"), row.name.left(40));
        // The properties stay set, so a repeat sends the same row. Answering no ends the rows and
        // leads to cancelling.
        for (;;) {
            toSale ? drv.Sale() : drv.ReturnSale();
            if (!failed(drv))
                break;
            if (!AskYesNo(GetMessageText(1126) + drv.ResultCodeDescription() + GetMessageText(1047))) {
                result = false;
                break;
            }
        }
        if (!result)
            break;
        // Taken from the properties just registered, not from the row.
        gross = NumRound(gross + drv.property(QStringLiteral("Price")).toDouble() *
                                     drv.property(QStringLiteral("Quantity")).toDouble(),
                         2);
        net = NumRound(net + NumRound(row.summa, 2), 2);
    }
    drv.setProperty(QStringLiteral("StringForPrinting"), QString());
    for (const char *s : {"Summ1", "Summ2", "Summ3", "Summ4"})
        drv.setProperty(QLatin1String(s), 0.0);

    bool closed = false;
    if (result && gross > 0) {
        // The receipt's discount or surcharge belongs to no line: no line's tax group goes with it.
        for (const char *t : {"Tax1", "Tax2", "Tax3", "Tax4"})
            drv.setProperty(QLatin1String(t), 0);
        // Gross 100.00 and net 90.00 give a discount of 10.00; net 105.00 gives -5.00, sent as a
        // surcharge of 5.00.
        const double difference = NumRound(gross - net, 2);
        if (difference > 0) {
            drv.setProperty(QStringLiteral("Summ1"), difference);
            drv.Discount();
        } else if (difference < 0) {
            drv.setProperty(QStringLiteral("Summ1"), -difference);
            drv.Charge();
        }
        // Summ1 held the correction, and the payments below add to what the properties contain.
        for (const char *s : {"Summ1", "Summ2", "Summ3", "Summ4"})
            drv.setProperty(QLatin1String(s), 0.0);
        double sent = 0;
        for (const TPayment &p : CapPayments(check.payments, net)) {
            // Kinds sharing a sum are added up: two payments of type 1, 100 and 50, give Summ1 =
            // 150.
            const char *sum = p.paymentType == 1 ? "Summ1" : p.paymentType == 3 ? "Summ4" : "Summ2";
            drv.setProperty(QLatin1String(sum), drv.property(QLatin1String(sum)).toDouble() + p.summa);
            sent += p.summa;
        }
        drv.CloseCheck();
        if (failed(drv)) {
            showError(drv);
            drv.CancelCheck();
        } else {
            closed = true;
            if (toSale)
                RecordPrintedReceipt({check.id, net, QString(), Clock().now()}, mark);
        }
    } else {
        // Reached when the operator gave up on a row or when no row added to gross, as with
        // partner rows alone.
        drv.CancelCheck();
    }
    // The partners' slips go on the receipt ribbon line by line, without a document of their own.
    const TSlipDevice ribbon{{},
                             [&drv](const QString &line) {
                                 // The driver is captured by reference, so the ribbon must not
                                 // outlive this call.
                                 drv.setProperty(QStringLiteral("StringForPrinting"), line);
                                 drv.PrintString();
                             },
                             {},
                             {}};
    PartnerSlipsAfterSale(ribbon, check, singleRow, toSale, gross, mark.printMode, 0);
    FiscalDelay(500);
    drv.setProperty(QStringLiteral("CutType"), true);
    drv.CutCheck();
    if (failed(drv))
        showError(drv);
    drv.OpenDrawer();
    // A receipt that did not close was cancelled: it is not printed.
    return result && closed;
}
