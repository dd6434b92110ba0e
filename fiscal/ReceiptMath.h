#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The arithmetic the receipt routines of every model share: how a check row becomes a quantity, a unit
// price and a line amount on the register, how a discount is expressed, how payments are capped at the
// receipt total, and the integer and text encodings some registers expect. Pure functions, no device.
namespace ReceiptMath
{

// The portion of a row: its portion size, or 1 when that is 0.
double Portion(double portionSize);
// Quantity in portions, three decimals: cnt / portion.
double Quantity(double cnt, double portionSize);
// Price of one portion at the list price, two decimals.
double UnitPrice(double originPrice, double portionSize);
// quantity x unit price, two decimals.
double LineAmount(double quantity, double unitPrice);
// The discount of a row against its list price (positive for a discount, negative for a surcharge):
// origin_price x cnt - summa, two decimals.
double LineDiscount(double originPrice, double cnt, double summa);
// The row's percentage against its list price (negative for a discount), two decimals:
// -(1 - (price x cnt) / (origin_price x cnt)) x 100. A row whose list amount rounds to 0 (cnt 0, a tiny
// amount, a free item) has no percentage rather than a division by zero.
double Percentage(double price, double originPrice, double cnt);
// The discount amount a percentage gives on a line amount: -percent x amount / 100, two decimals.
double PercentDiscount(double percent, double amount);
// A percentage with two decimals (-99.99 to 99.99) whose PercentDiscount on the amount is exactly the
// discount (positive a discount, negative a surcharge); nothing when no such percentage exists, as for
// 10.00 off 300.00, where 3.33 % gives 9.99 and 3.34 % gives 10.02.
std::optional<double> ExactPercent(double amount, double discount);

// One payment of a check as the payments dataset holds it.
struct TPayment {
    double summa = 0;
    double exchangeRate = 1;
    int paymentType = 1;
};
// The payment amounts sent to the register, in order: each in national currency (summa x rate); one that
// would take the amounts past the total is cut to the rest; the walk stops at the first amount not above 0
// (stopAtNegativeOnly: only at one below 0, as two models do).
QList<TPayment> CapPayments(const QList<TPayment> &payments, double total, bool stopAtNegativeOnly = false);
// Whether every payment kind can be sent (kinds 1 cash, 2 non-cash, 3 card, 4 deposit or credit).
bool PaymentKindsKnown(const QList<TPayment> &payments);

// An article's text for the models with 23-character lines: the first 23 characters; when the trimmed
// name is 24 characters or more, a tab and the characters from the 24th (at most 23); with an article code,
// a tab and the code.
QString ArticleText23(const QString &name, const QString &articleCode = {});

// The integer price and quantity of a row for the registers that take hundredths and thousandths.
struct TIntLine {
    qint64 price = 0;
    qint64 quantity = 0;
    int fraction = 0;   // Mariya301: 1 when the quantity is fractional
    bool whole = false; // IKS, Mariya301: a whole count, its unit price in hundred-thousandths
};
// IKS: by the goods group's attributes (bit 1 weighed, else bit 5 a whole count at its price in
// hundred-thousandths, else pieces with a correction that keeps price x quantity equal to the line's value).
TIntLine IksLine(double originPrice, double cnt, int groupAttributes);
// IKS discount in hundredths: (summa - origin_price x cnt) x 100.
qint64 IksDiscount(double summa, double originPrice, double cnt);
// Mariya301: group bit 1 or 2 weighed; else a portion size of 10 or more priced per thousand (whole when that
// is a count at a unit price in whole hundredths); else pieces.
TIntLine Mariya301Line(double originPrice, double cnt, int groupAttributes, double assortPortionSize);
// An amount in hundredths (rounded to an integer).
qint64 Hundredths(double amount);

// A number with a fixed count of decimals and "." as the separator whatever the locale.
QString DotNumber(double value, int decimals);
// The same with the locale's decimal separator.
QString LocalNumber(double value, int decimals);

// A text as the registers' code page holds it (Windows-1251); characters it lacks become '?'.
QByteArray ToCp1251(const QString &text);
QString FromCp1251(const QByteArray &bytes);

} // namespace ReceiptMath
