/*
 * Prints a check on a register as a fiscal receipt and passes service commands to the same
 * register, turning integer hundredths and thousandths into the doubles its calls take. Each
 * command sent leaves its outcome in a failure flag and an error text; the receipt steps read them
 * afterwards, while the service commands throw. PrintReceiptIKS goes from the begin call through
 * the rows to the payments, and a failed step is repeated for as long as the operator agrees.
 * Success is judged by the register having closed the receipt; otherwise the receipt is cancelled.
 */
#include "fiscal/IksModel.h"

#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "fiscal/ReceiptSteps.h"

using namespace ReceiptMath;

TIksObject::TIksObject(TFiscalRegister &reg)
    : m_reg(reg), m_link(reg, 100, QStringLiteral("Фискальный регистратор не отвечает"))
{
}

void TIksObject::call(const QString &member, const QVariantList &args)
{
    // The next command overwrites both the flag and the text, so they describe the latest one
    // only: read them before sending anything else.
    const TRegReply reply = m_link.call(member, args);
    m_failed = reply.code != 0;
    m_error = reply.text;
}

void TIksObject::serviceCall(const QString &member, const QVariantList &args)
{
    call(member, args);
    if (m_failed)
        throw EDeviceError(m_error);
}

void TIksObject::DisplayLine(const QString &text, bool, bool)
{
    call(QStringLiteral("display"), {text});
}

void TIksObject::BeginReceipt()
{
    call(QStringLiteral("begin"), {true, HeadText});
}

void TIksObject::BeginRefundReceipt()
{
    call(QStringLiteral("begin"), {false, HeadText});
}

// The sale flag is not used: whether the line is sold or returned was settled by the begin call.
// The tax group is kept because PrintDiscountEx receives none. With thousandths, price 6000 and
// quantity 1500 go out as 60.00 and 1.5; without, price 6000000 and quantity 3 go out as 60.00 and
// 3.
void TIksObject::item(bool, const QString &name, int taxGroup, qint64 price, bool thousandths,
                      qint64 quantity)
{
    m_lastTax = taxGroup;
    call(QStringLiteral("item"), {name, taxGroup, thousandths ? double(price) / 100 : double(price) / 100000,
                                  thousandths ? double(quantity) / 1000 : double(quantity)});
}

void TIksObject::PrintRecItem(const QString &name, int taxGroup, qint64 price, bool thousandths,
                              qint64 quantity, int)
{
    item(true, name, taxGroup, price, thousandths, quantity);
}

void TIksObject::PrintRecRefund(const QString &name, int taxGroup, qint64 price, bool thousandths,
                                qint64 quantity, int)
{
    item(false, name, taxGroup, price, thousandths, quantity);
}

// Must come right after the line it belongs to, whose tax group it reuses. The sign carries the
// kind: amount 150 goes out as 1.50 for type 2 and as -1.50 for type 3.
void TIksObject::PrintDiscountEx(int type, qint64 amount, const QString &)
{
    const double value = double(amount) / 100;
    call(QStringLiteral("discount"), {type == 3 ? -value : value, m_lastTax});
}

void TIksObject::Payment(int index, double amount, const QString &)
{
    call(QStringLiteral("pay"), {index, amount});
}

void TIksObject::OpenDrawer()
{
    call(QStringLiteral("drawer"));
}

bool TIksObject::receiptOpen()
{
    return m_reg.receipt() != TFiscalRegister::Receipt::None;
}

// Sends nothing to the register; it clears the failure flag of an earlier command and leaves the
// error text and both arguments as they were.
void TIksObject::OpenEx(int &, int &)
{
    m_failed = false;
}
void TIksObject::RegisterCashier(int, int, const QString &) {}
void TIksObject::UnRegisterCashier(int, int) {}
void TIksObject::Close() {}

// Both texts must be in the form ddMMyyyy; any other form yields an invalid QDate, which is passed
// on as it is.
void TIksObject::PrintZReportByDate(const QString &from, const QString &to, int)
{
    const QDate f = QDate::fromString(from, u"ddMMyyyy"), t = QDate::fromString(to, u"ddMMyyyy");
    serviceCall(QStringLiteral("reportByDate"), {f, t});
}

void TIksObject::CashIn(int kopecks)
{
    serviceCall(QStringLiteral("cash"), {double(kopecks) / 100});
}
// Uses the same register member as CashIn, and the sign gives the direction: 12345 goes out as
// -123.45.
void TIksObject::CashOut(int kopecks)
{
    serviceCall(QStringLiteral("cash"), {-double(kopecks) / 100});
}
void TIksObject::PrintZReport(int)
{
    serviceCall(QStringLiteral("zreport"));
}
void TIksObject::PrintXReport(int)
{
    serviceCall(QStringLiteral("xreport"));
}
void TIksObject::PrintArtZReport(int)
{
    serviceCall(QStringLiteral("articleReport"));
}
// Goes through call, not serviceCall, so a refused cancel does not throw during the clean-up of a
// receipt.
void TIksObject::Reset()
{
    call(QStringLiteral("cancel"));
}
void TIksObject::PrintReceiptCopy()
{
    serviceCall(QStringLiteral("copy"));
}

namespace
{

// Repeats a call while it fails and the operator answers Yes; false (after Reset) on No.
template <class Call> bool withRetry(TIksObject &prn, Call call)
{
    for (;;) {
        call();
        if (!prn.Failed())
            return true;
        // Built before Reset, whose own command replaces ErrorMessage.
        const QString text =
            GetMessageText(1126) + prn.ErrorMessage() + QStringLiteral(". ") + GetMessageText(1047);
        if (MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Yes) != QMessageBox::Yes) {
            prn.Reset();
            return false;
        }
    }
}

// The payment index of the model for a payment kind (1 cash, 2 non-cash, 3 card, 4 credit).
int iksPaymentIndex(int kind)
{
    static const int index[] = {3, 2, 0, 1};
    return index[kind - 1];
}

} // namespace

bool PrintReceiptIKS(TIksObject &prn, const TCheckData &check, bool singleRow, bool toSale,
                     const TReceiptOptions &options, int currentRow)
{
    prn.DisplayLine(QString(), true, false);
    if (!ReceiptSteps::MayPrint(check, singleRow, options))
        return false;

    prn.HeadText = (toSale ? QStringLiteral("Чек номер: ") : QStringLiteral("Возврат по чеку: ")) + check.num;
    bool ok = withRetry(prn, [&] { toSale ? prn.BeginReceipt() : prn.BeginRefundReceipt(); });

    double total = 0;
    QList<TCheckRow> rows;
    if (singleRow) {
        // An index outside the check leaves the list empty instead of reading past its end.
        if (currentRow >= 0 && currentRow < check.rows.size())
            rows.append(check.rows[currentRow]);
    } else {
        rows = check.rows;
    }
    for (const TCheckRow &row : rows) {
        if (!ok)
            break;
        // Rows with reject 1 are left out only when a whole check is sold; a return or a single
        // chosen row still prints them.
        if (!singleRow && toSale && row.reject == 1)
            continue;
        if (row.taxGroup.trimmed().isEmpty())
            continue;
        QString name = row.name.left(50);
        if (options.printArticle)
            name = row.name.left(40) + QLatin1Char(' ') + QString::number(row.assortId);
        const int tax = TaxGroupNumber(row.taxGroup);
        const qint64 discount = IksDiscount(row.summa, row.originPrice, row.cnt);
        const TIntLine line = IksLine(row.originPrice, row.cnt, row.groupAttributes);
        // The line and its discount are separate calls: a failed discount is repeated alone, so that a Yes
        // never registers the line a second time.
        // A whole-number line goes as its count at a unit price in hundred-thousandths: the register is told
        // so, and prints "1.000 x 60.00", never a thousandth at a thousand times the price.
        ok = withRetry(prn, [&] {
            toSale ? prn.PrintRecItem(name, tax, line.price, !line.whole, line.quantity, row.id)
                   : prn.PrintRecRefund(name, tax, line.price, !line.whole, line.quantity, row.id);
        });
        if (ok && discount != 0)
            ok = withRetry(prn, [&] {
                // A positive value is a surcharge, a negative one a discount, and the amount is
                // passed without its sign: -150 becomes type 2 with 150.
                if (discount >= 1)
                    prn.PrintDiscountEx(3, discount, QString());
                else
                    prn.PrintDiscountEx(2, -discount, QString());
            });
        // Rounded line by line, so that the total is a sum of whole hundredths: 0.333 at 2.50 adds
        // 0.83, not 0.8325.
        total += NumRound(row.price * row.cnt, 2);
    }
    total = NumRound(total, 2);
    if (ok)
        for (const TPayment &p : CapPayments(check.payments, total, true)) {
            if (p.summa == 0)
                continue; // nothing to pay (the total was reached): the register has closed the receipt
            ok = withRetry(prn, [&] { prn.Payment(iksPaymentIndex(p.paymentType), p.summa, QString()); });
            if (!ok)
                break;
        }
    // A run of successful calls is not enough: a receipt paid short is still open on the register,
    // so it counts as not printed and is cancelled below.
    const bool printed = ok && !prn.receiptOpen();
    if (printed) {
        // The amount to pay on the customer display; a display error changes nothing.
        prn.DisplayLine(QStringLiteral("К оплате: ") + QString::number(total, 'f', 2), true, false);
        if (toSale)
            RecordPrintedReceipt({check.id, total, QString::number(prn.lastReceiptNo()), Clock().now()},
                                 options.mark);
        prn.OpenDrawer();
    } else {
        prn.Reset();
    }
    // prn outlives this receipt, and the begin calls send whatever HeadText holds.
    prn.HeadText.clear();
    return printed;
}
