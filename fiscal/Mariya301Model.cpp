/*
 * Prints a check on a register that must first be in the right key position and locked, and passes
 * report and cash commands to it. PrintReceiptMariya301 opens the receipt, registers the rows,
 * closes it with the payments and then gives the register back. The total is built from the
 * amounts the register answers for its lines, not from the check, and the payments are capped to
 * it. A row takes up to two register calls, line and discount, and the object remembers a line
 * whose discount failed so that a repeat sends the discount alone. Once the lock is taken, each
 * way out of the routine releases it.
 */
#include "fiscal/Mariya301Model.h"

#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/PartnerSlips.h"
#include "fiscal/ReceiptSteps.h"

using namespace ReceiptMath;
using namespace ReceiptSteps;

TMariya301Object::TMariya301Object(TFiscalRegister &reg)
    : m_reg(reg), m_link(reg, TCodeMap::kNoAnswer, TCodeMap::noAnswerText())
{
    // Set on the register itself, not on this object; the value is the kind under which
    // CloseCheckEx and NullCheck send cash.
    m_reg.cashKind = 1;
}

bool TMariya301Object::call(const QString &member, const QVariantList &args)
{
    const TRegReply reply = m_link.call(member, args);
    m_error = reply.text;
    return reply.code == 0;
}

// For commands outside a receipt: a refusal becomes an exception, while the receipt members report
// it through their return value and lastError.
void TMariya301Object::service(const QString &member, const QVariantList &args)
{
    if (!call(member, args))
        throw EDeviceError(m_error);
}

int TMariya301Object::GetPrinterKeyPosition()
{
    return m_reg.keyPosition;
}

// Answers at once, whatever wait is asked for: 0 when the register is held elsewhere, otherwise 1
// with the lock noted in this object.
int TMariya301Object::LockPrinter(int)
{
    if (m_reg.lockedByOther)
        return 0;
    m_locked = true;
    return 1;
}

// Starts the running total afresh, since FiscalLineEx adds to it and CloseCheckEx returns it. The
// true passed to begin makes it a sale; OpenReturnCheck passes false.
int TMariya301Object::OpenCheck(const QString &)
{
    m_receiptTotal = 0;
    return call(QStringLiteral("begin"), {true, QString()}) ? 1 : 0;
}

int TMariya301Object::OpenReturnCheck(const QString &)
{
    m_receiptTotal = 0;
    return call(QStringLiteral("begin"), {false, QString()}) ? 1 : 0;
}

int TMariya301Object::FreeTextLine(int, int, int, const QString &text)
{
    return call(QStringLiteral("text"), {text}) ? 1 : 0;
}

// Registers a row in two steps that can fail separately. If the line went through but its discount
// did not, m_soldRow keeps the id and m_soldAmount the amount, so calling again with the same id
// skips the line and sends just the discount. A zero in m_soldRow means that no line is waiting,
// so a row id must not be 0.
qint64 TMariya301Object::FiscalLineEx(const QString &name, qint64 quantity, qint64 price, int fraction,
                                      int taxGroup, int, int id, int sign, double, qint64 discount)
{
    if (m_soldRow != id) {
        // For fraction 1, quantity 1500 at price 6000 is 1.5 at 60.00; for kWholeCount, quantity 3
        // at price 6000000 is 3 at 60.00.
        const double qty = fraction == 1 ? double(quantity) / 1000 : double(quantity);
        const double unitPrice = fraction == kWholeCount ? double(price) / 100000 : double(price) / 100;
        const TRegReply r = m_link.call(QStringLiteral("item"), {name, taxGroup, unitPrice, qty});
        m_error = r.text;
        if (r.code != 0)
            return -1;
        m_soldRow = id;
        // The amount comes from the register's reply, so its own rounding of the line enters the
        // total.
        m_soldAmount = Hundredths(r.values.value(0).toDouble());
    }
    qint64 amount = m_soldAmount;
    if (discount != 0) {
        // With discount 150, sign 1 sends -1.50 and raises a line of 6000 to 6150; sign -1 sends
        // 1.50 and lowers it to 5850.
        const qint64 signedDiscount = sign == 1 ? -discount : discount; // positive: a discount
        if (!call(QStringLiteral("discount"), {double(signedDiscount) / 100, taxGroup}))
            return -1;
        amount -= signedDiscount;
    }
    // The row is complete: forgetting it lets the same id be registered anew later.
    m_soldRow = 0;
    m_receiptTotal += amount;
    return amount;
}

void TMariya301Object::Longname(const QString &text)
{
    call(QStringLiteral("text"), {text});
}

// Sends the positive sums as kinds 1, 2 and 3 in the order of the parameters, and stops paying
// once the register has closed the receipt. The caller comes here only with a total above zero, so
// a result of 0 can be read as failure.
qint64 TMariya301Object::CloseCheckEx(qint64 cash, qint64 card, qint64 nonCash, int)
{
    m_soldRow = 0;
    const qint64 sums[] = {cash, card, nonCash};
    for (int kind = 0; kind < 3; ++kind)
        if (sums[kind] > 0 && m_reg.receipt() != TFiscalRegister::Receipt::None &&
            !call(QStringLiteral("pay"), {kind + 1, double(sums[kind]) / 100}))
            return 0;
    if (m_reg.receipt() != TFiscalRegister::Receipt::None)
        return 0; // paid short: the receipt stays open
    return m_receiptTotal;
}

void TMariya301Object::OpenCashBox()
{
    call(QStringLiteral("drawer"));
}

// Opens a sale without lines and closes it with a zero cash payment; if the opening fails, nothing
// is paid.
void TMariya301Object::NullCheck()
{
    if (call(QStringLiteral("begin"), {true, QString()}))
        call(QStringLiteral("pay"), {1, 0.0});
}

// Direction 1 sends a positive sum and any other value a negative one: 5000 becomes 50.00 or
// -50.00.
void TMariya301Object::MoveCash(int direction, qint64 kopecks)
{
    service(QStringLiteral("cash"), {(direction == 1 ? 1 : -1) * double(kopecks) / 100});
}
// A report over the fiscal memory's Z records by number: it reads them and closes no day.
void TMariya301Object::PeriodicalFiscalReport(int from, int to)
{
    service(QStringLiteral("reportByNumber"), {from, to});
}
void TMariya301Object::PeriodicalFiscalReportDate(QDate &from, QDate &to)
{
    service(QStringLiteral("reportByDate"), {from, to});
}
void TMariya301Object::ZReport()
{
    service(QStringLiteral("zreport"));
}
void TMariya301Object::XReport()
{
    service(QStringLiteral("xreport"));
}
void TMariya301Object::ArticleReport()
{
    service(QStringLiteral("articleReport"));
}
void TMariya301Object::DiscountReport()
{
    service(QStringLiteral("xreport"));
}
// Forgets a line still waiting for its discount; otherwise a row with the same id in the next
// receipt would be taken as already registered.
int TMariya301Object::AbortCheck()
{
    m_soldRow = 0;
    return call(QStringLiteral("cancel")) ? 1 : 0;
}
void TMariya301Object::CheckCopy()
{
    service(QStringLiteral("copy"));
}
void TMariya301Object::PrintZeroZReport()
{
    service(QStringLiteral("zeroZReport"));
}

namespace
{

// Gives 0 for a check without a client, for an unknown client and for an empty discount type
// alike.
int clientDiscountType(int clientId)
{
    if (clientId <= 0)
        return 0;
    const auto row = Db::SelectOne(
        QStringLiteral(
            "select coalesce(discount_type,0) as discount_type from dict_partners where (id=:client)"),
        {{"client", clientId}});
    return row ? row->value("discount_type").toInt() : 0;
}

QString mariyaMoney(double v)
{
    return QString::number(NumRound(v, 2), 'f', 2);
}

} // namespace

bool PrintReceiptMariya301(TMariya301Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                           const TReceiptOptions &options, int currentRow)
{
    if (!MayPrint(check, singleRow, options))
        return false;
    const int key = prn.GetPrinterKeyPosition();
    if (key != 1 && key != 5) {
        ShowError(GetMessageText(1011) + QStringLiteral(" P."));
        return false;
    }
    // From here on the printer is locked, so each return below has to unlock it first.
    if (prn.LockPrinter(1000) != 1) {
        ShowError(GetMessageText(1012));
        return false;
    }
    prn.PutToDisplay(QString(), QString());
    int opened = 0;
    if (toSale) {
        opened = prn.OpenCheck(options.operatorCode);
    } else {
        prn.SetReturnCheckNumber(1);
        opened = prn.OpenReturnCheck(options.operatorCode);
    }
    if (opened == 0) {
        ShowError(GetMessageText(1126) + QStringLiteral(": ") + prn.lastError());
        prn.UnlockPrinter();
        return false;
    }
    // A receipt left open would block the next one: it is aborted before the printer is given back.
    if (prn.FreeTextLine(1, 1, 0, GetMessageText(1104) + check.num) == 0) {
        // The message is shown before AbortCheck, whose own command replaces lastError.
        ShowError(GetMessageText(1126) + QStringLiteral(": ") + prn.lastError());
        prn.AbortCheck();
        prn.UnlockPrinter();
        return false;
    }

    const int discountType = clientDiscountType(check.clientId);
    bool rowsOk = true, discounted = false;
    qint64 deviceTotal = 0;
    double listTotal = 0;
    for (const TCheckRow &row : Rows(check, singleRow, currentRow)) {
        if (!singleRow && toSale && row.reject == 1)
            continue;
        if (row.cnt == 0 || !HasTaxGroup(row) || row.summa <= 0)
            continue;
        const QString name = row.name.trimmed();
        // The first 35 characters go with the line and the rest through Longname: a 40-character
        // name leaves 5 for the second text, followed by the article number if that is printed.
        const QString line1 = name.left(35);
        QString line2 = name.size() >= 36 ? name.mid(35) + QLatin1Char(' ') : QString();
        if (options.printArticle)
            line2 += QString::number(row.assortId);
        double percent =
            row.originPrice > 0 && row.cnt > 0 ? Percentage(row.price, row.originPrice, row.cnt) : 0;
        // Bit 3 of the group attributes (value 8) turns the row's discount off, unless the
        // client's discount type is 4. Below, percent serves only as a zero or non-zero test; the
        // amount comes from the row's sum.
        if (((row.groupAttributes >> 3) & 1) && discountType != 4)
            percent = 0;
        if (percent != 0)
            discounted = true;
        const TIntLine line = Mariya301Line(row.originPrice, row.cnt, row.groupAttributes, row.portion);
        // The discount or surcharge is the difference between the row's sum and the register's own line
        // (its price times its quantity, rounded to the cent), so the line comes to the row's sum exactly.
        const double registerQuantity = line.fraction ? double(line.quantity) / 1000 : double(line.quantity);
        const qint64 registerLine = Hundredths(NumRound(double(line.price) / 100 * registerQuantity, 2));
        int sign = -1;
        qint64 discount = 0;
        if (percent != 0) {
            // The sign and the size are passed apart: a difference of -300 gives sign -1 and
            // discount 300, which FiscalLineEx takes off the line.
            const qint64 difference = Hundredths(row.summa) - registerLine;
            sign = difference > 0 ? 1 : -1;
            discount = difference > 0 ? difference : -difference;
        }
        prn.PutToDisplay(line1,
                         QString::number(row.cnt, 'f', 2) + QStringLiteral(" * ") + mariyaMoney(row.price));
        qint64 amount = -1;
        // Each repeat passes the same row.id, which is how FiscalLineEx knows a line that was
        // already registered. When the operator declines, the amount stays negative and the whole
        // receipt is aborted.
        for (;;) {
            amount = prn.FiscalLineEx(
                line1, line.quantity, line.price, line.whole ? TMariya301Object::kWholeCount : line.fraction,
                TaxGroupNumber(row.taxGroup), 0, row.id, sign, -check.discount, discount);
            if (!line2.isEmpty())
                prn.Longname(line2);
            if (amount >= 0 || !AskRetry(QStringLiteral("Возникла ошибка при печати чека. Повторить?")))
                break;
        }
        if (amount < 0) {
            rowsOk = false;
            break;
        }
        deviceTotal += amount;
        listTotal += row.originPrice * row.cnt;
    }
    // Printed only if some row had a non-zero percent and the total at list prices differs from
    // the register's total.
    if (options.printSubTotal && discounted && NumRound(listTotal, 2) != double(deviceTotal) / 100)
        for (const QString &text : SubTotalLines(listTotal, double(deviceTotal) / 100))
            prn.FreeTextLine(0, 0, 1, text);

    bool printed = false;
    if (rowsOk && deviceTotal > 0) {
        qint64 sums[3] = {0, 0, 0}; // cash, card, non-cash and credit
        // Kind 1 goes to cash, kind 3 to card and any other kind to the third sum, so non-cash and
        // credit are added together.
        for (const TPayment &p : CapPayments(check.payments, double(deviceTotal) / 100, true))
            sums[p.paymentType == 1 ? 0 : p.paymentType == 3 ? 1 : 2] += Hundredths(p.summa);
        const qint64 result = prn.CloseCheckEx(sums[0], sums[1], sums[2], 0);
        // Covers both a refused payment and a receipt left open because it was paid short.
        if (result == 0) {
            prn.AbortCheck();
        } else {
            printed = true;
            prn.PutToDisplay(GetMessageText(1114), mariyaMoney(double(result) / 100));
            if (toSale)
                RecordSale(check, double(result) / 100, prn.lastReceiptNo(), options);
        }
    } else {
        prn.AbortCheck();
    }
    // Runs after a failed receipt too, then with a sum of 0, and before the unlock, so the
    // register is still held meanwhile.
    PartnerSlipsAfterSale(&prn, prn.model(), check, singleRow, toSale,
                          printed ? double(deviceTotal) / 100 : 0, options, currentRow);
    prn.OpenCashBox();
    prn.UnlockPrinter();
    return printed;
}
