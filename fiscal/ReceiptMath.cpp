/*
 * Turns check rows, payments and texts into the numbers and bytes a register takes. Quantity
 * divides by the same portion that UnitPrice multiplies by, so LineAmount of the two comes back to
 * the row's value apart from rounding. Percentages run both ways: PercentDiscount goes from a
 * percentage to money, and ExactPercent searches back by testing candidates with PercentDiscount
 * itself. The integer encodings share one rounding helper and the two text conversions share one
 * code page table. The functions keep nothing between calls, so their order does not matter.
 */
#include "fiscal/ReceiptMath.h"

#include "core/Rounding.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ReceiptMath
{

double Portion(double portionSize)
{
    return portionSize == 0 ? 1.0 : portionSize;
}

// With cnt 500, a portion of 100 and a list price of 0.125, the quantity is 5, UnitPrice gives
// 12.50 and LineAmount 62.50, the same as 0.125 x 500.
double Quantity(double cnt, double portionSize)
{
    return NumRound(cnt / Portion(portionSize), 3);
}

double UnitPrice(double originPrice, double portionSize)
{
    return NumRound(originPrice * Portion(portionSize), 2);
}

double LineAmount(double quantity, double unitPrice)
{
    return NumRound(quantity * unitPrice, 2);
}

double LineDiscount(double originPrice, double cnt, double summa)
{
    return NumRound(originPrice * cnt - summa, 2);
}

// A price of 9 against a list price of 10 for cnt 2 compares 18 with 20 and gives -10.
double Percentage(double price, double originPrice, double cnt)
{
    if (originPrice <= 0)
        return 0;
    // The divisor is tested after rounding, because a positive price times a tiny count can still
    // round to 0.
    const double list = NumRound(originPrice * cnt, 2);
    if (list == 0)
        return 0;
    const double percent = -NumRound((1 - NumRound(price * cnt, 2) / list) * 100, 2);
    return percent == 0 ? 0 : percent; // no "-0" on the tape
}

double PercentDiscount(double percent, double amount)
{
    const double discount = NumRound(-percent * amount / 100, 2);
    return discount == 0 ? 0 : discount;
}

std::optional<double> ExactPercent(double amount, double discount)
{
    // Both sides of the later equality test come from NumRound with two decimals, which is what
    // makes comparing doubles with == workable here.
    const double target = NumRound(discount, 2);
    if (target == 0)
        return 0.0;
    if (amount <= 0)
        return std::nullopt;
    // The percentage nearest the exact one, then its neighbours a hundredth apart: on an amount of a
    // hundred or less a hundredth of a percent moves the discount by at most a cent, so one of them hits.
    const qint64 nearest = std::llround(-target / amount * 10000);
    // The nearest value is tried first, so the smallest deviation wins. For 10.00 off 80.00
    // nearest is -1250, and -12.50 % gives back 10.00 at once.
    for (qint64 step : {0, -1, 1, -2, 2}) {
        const qint64 hundredths = nearest + step;
        // Keeps the result strictly between -100 and 100. A full discount of 300.00 on 300.00
        // therefore finds nothing: -10000 is skipped and 99.99 % gives only 299.97.
        if (hundredths <= -10000 || hundredths >= 10000)
            continue;
        const double percent = double(hundredths) / 100;
        if (PercentDiscount(percent, amount) == target)
            return percent;
    }
    return std::nullopt;
}

QList<TPayment> CapPayments(const QList<TPayment> &given, double total, bool stopAtNegativeOnly)
{
    // A payment taken back later stands as one of the opposite amount: the register is told what each kind
    // came to, not the payment and its reversal.
    QList<TPayment> payments = given;
    // Payments are merged by kind only when one of them is negative; otherwise two payments of one
    // kind stay two entries. Merged amounts are already in national currency, hence the rate 1.0.
    if (std::any_of(given.cbegin(), given.cend(), [](const TPayment &p) { return p.summa * p.exchangeRate < 0; })) {
        payments.clear();
        for (const TPayment &p : given) {
            auto same = std::find_if(payments.begin(), payments.end(),
                                     [&](const TPayment &q) { return q.paymentType == p.paymentType; });
            if (same == payments.end())
                payments.append({p.summa * p.exchangeRate, 1.0, p.paymentType});
            else
                same->summa += p.summa * p.exchangeRate;
        }
        // A kind that cancelled out must go, since its zero would stop the walk below before later
        // kinds. Cash 100, cash -100 and card 80 leave just the card's 80.
        payments.erase(std::remove_if(payments.begin(), payments.end(),
                                      [](const TPayment &p) { return std::abs(p.summa) < 0.005; }),
                       payments.end());
    }
    QList<TPayment> sent;
    double paid = 0;
    for (const TPayment &p : payments) {
        double amount = p.summa * p.exchangeRate;
        // With a total of 100, payments of 70 and 50 are sent as 70 and 30. Once the total is
        // reached the next amount becomes 0, which ends the walk unless stopAtNegativeOnly lets
        // zeros through.
        if (paid + amount > total)
            amount = total - paid;
        if (stopAtNegativeOnly ? amount < 0 : amount <= 0)
            break;
        paid += amount;
        sent.append({amount, 1.0, p.paymentType});
    }
    return sent;
}

bool PaymentKindsKnown(const QList<TPayment> &payments)
{
    for (const TPayment &p : payments)
        if (p.paymentType < 1 || p.paymentType > 4)
            return false;
    return true;
}

QString ArticleText23(const QString &name, const QString &articleCode)
{
    QString text = name.left(23);
    // The trimmed length decides whether there is a second part, but the cut is made in the
    // untrimmed name, so trailing spaces alone add no second part while leading ones still take up
    // places.
    if (name.trimmed().size() >= 24)
        text += QChar(9) + name.mid(23, 23);
    if (!articleCode.isEmpty())
        text += QChar(9) + articleCode;
    return text;
}

// Bits count from 0: bit 1 has the value 2, bit 5 the value 32.
static bool bit(int attributes, int n)
{
    return (attributes >> n) & 1;
}

static qint64 round0(double x)
{
    return qint64(std::llround(NumRound(x, 0)));
}

TIntLine IksLine(double originPrice, double cnt, int groupAttributes)
{
    TIntLine line;
    if (bit(groupAttributes, 1)) {
        line.price = round0(originPrice * 100);
        line.quantity = round0(cnt * 1000);
    } else if (bit(groupAttributes, 5)) {
        // The count goes unscaled and the price carries the extra three digits, so price x
        // quantity has the same scale as in the other branches. The whole flag tells the caller
        // which scale applies.
        line.price = round0(originPrice * 100000);
        line.quantity = round0(cnt);
        line.whole = true;
    } else {
        line.price = round0(originPrice * 100);
        line.quantity = round0(cnt * 1000);
        // The line's value in the scale of price x quantity. For 0.333 x 3 the pair 33 and 3000
        // makes 99000 against 99900, so the line becomes one piece at 100 hundredths.
        const qint64 value = round0(originPrice * cnt * 100000);
        if (value != line.price * line.quantity) {
            line.price = round0(double(value) / 1000);
            line.quantity = 1000;
        }
    }
    return line;
}

// The sign is the opposite of LineDiscount: 90 paid for a list amount of 100 gives -1000.
qint64 IksDiscount(double summa, double originPrice, double cnt)
{
    return round0((summa - originPrice * cnt) * 100);
}

TIntLine Mariya301Line(double originPrice, double cnt, int groupAttributes, double assortPortionSize)
{
    TIntLine line;
    line.price = round0(originPrice * 100);
    if (bit(groupAttributes, 1) || bit(groupAttributes, 2)) {
        line.quantity = round0(cnt * 1000);
        line.fraction = 1;
    } else if (assortPortionSize >= 10) {
        // The price of a thousand units in hundredths, with the count read as thousandths of that
        // thousand: 0.125 becomes 12500, and 500 units make 0.5 x 125.00 = 62.50.
        line.price = round0(originPrice * 100000);
        line.quantity = round0(cnt);
        line.fraction = 1;
        // The register prints the count at its unit price when that price is whole hundredths; a finer one
        // (a portion's price shared out over its units) stays a thousand units at their price, so that the
        // tape's count times its price is still the line.
        line.whole = line.price % 1000 == 0;
    } else {
        line.quantity = round0(cnt);
    }
    return line;
}

qint64 Hundredths(double amount)
{
    return round0(amount * 100);
}

QString DotNumber(double value, int decimals)
{
    // A small negative such as -0.001 would print as "-0.00" with two decimals; a rounded zero is
    // replaced by a plain 0.0.
    const double rounded = NumRound(value, decimals);
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
}

QString LocalNumber(double value, int decimals)
{
    QString text = DotNumber(value, decimals);
    const QString sep = QLocale().decimalPoint();
    if (sep != QLatin1String("."))
        text.replace(QLatin1Char('.'), sep);
    return text;
}

// Windows-1251 above 0x7F: written out so that the result does not depend on the ICU data of the system.
static const char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

static char16_t cp1251Char(unsigned char b)
{
    if (b < 0x80)
        return b;
    // The bytes 0xC0 to 0xFF map in one unbroken run to U+0410 to U+044F, so the table needs to
    // cover only 0x80 to 0xBF.
    if (b >= 0xC0)
        return char16_t(0x0410 + (b - 0xC0));
    return kCp1251High[b - 0x80];
}

// Appends one byte per UTF-16 unit, so the length never changes and fixed-width lines stay
// aligned; a character stored as a surrogate pair becomes two question marks.
QByteArray ToCp1251(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
        } else if (u >= 0x0410 && u <= 0x044F) {
            out.append(char(0xC0 + (u - 0x0410)));
        } else {
            char found = '?';
            for (int i = 0; i < 64; ++i)
                if (kCp1251High[i] == u) {
                    found = char(0x80 + i);
                    break;
                }
            out.append(found);
        }
    }
    return out;
}

QString FromCp1251(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    // The cast to unsigned char matters where char is signed: without it a byte from 0x80 up would
    // become negative when widened.
    for (char b : bytes)
        out.append(QChar(cp1251Char(static_cast<unsigned char>(b))));
    return out;
}

} // namespace ReceiptMath
