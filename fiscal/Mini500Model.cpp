/*
 * Prints a check on a register that has no separate opening call here: the first line sold opens
 * the receipt, and the sign of its quantity makes it a sale or a return. The routine registers the
 * rows, settles the difference from the check's sum with one discount on the total, and pays the
 * rest in a single step. The register calls answer only true or false, and the first failure leads
 * to an annulled receipt.
 */
#include "fiscal/Mini500Model.h"

#include "core/Rounding.h"
#include "core/UiServices.h"
#include "fiscal/ReceiptSteps.h"

using namespace ReceiptMath;

TMini500Object::TMini500Object(TFiscalRegister &reg)
    : m_reg(reg), m_link(reg, -1, QStringLiteral("Фискальный регистратор не отвечает"))
{
}

bool TMini500Object::call(const QString &member, const QVariantList &args)
{
    return m_link.call(member, args).code == 0;
}

// Only the line that opens the receipt decides its direction: -2.5 opens a return and is sent as
// 2.5, and later lines send their absolute quantity whatever their sign. The tax group is kept for
// sdis_total_.
bool TMini500Object::Sale_(int &, int, const QString &name, double quantity, double price, int taxGroup)
{
    if (m_reg.receipt() == TFiscalRegister::Receipt::None &&
        !call(QStringLiteral("begin"), {quantity >= 0, QString()}))
        return false;
    m_lastTax = taxGroup;
    return call(QStringLiteral("item"), {name, taxGroup, price, std::abs(quantity)});
}

// One amount for the whole receipt, booked under the tax group of the line sold last.
bool TMini500Object::sdis_total_(int &, int, double amount)
{
    return call(QStringLiteral("discount"), {amount, m_lastTax});
}

bool TMini500Object::Pay_(int &, int, int type)
{
    return call(QStringLiteral("payRest"), {type});
}

bool TMini500Object::Annul_(int &, int)
{
    return call(QStringLiteral("cancel"));
}

bool PrintReceiptMini500(TMini500Object &prn, const TCheckData &check, const QString &sign, bool singleRow,
                         const TReceiptOptions &options, int port, int currentRow)
{
    if (ReceiptSteps::RefusePrinted(check, singleRow, options))
        return false;
    QList<TCheckRow> rows;
    if (singleRow) {
        if (currentRow >= 0 && currentRow < check.rows.size())
            rows.append(check.rows[currentRow]);
    } else {
        rows = check.rows;
    }
    bool ok = true;
    double total = 0;
    for (const TCheckRow &row : rows) {
        if (!singleRow && sign.isEmpty() && row.reject == 1)
            continue;
        bool isNumber = false;
        // A tax group that is not a number falls back to 1.
        int tax = row.taxGroup.trimmed().toInt(&isNumber);
        if (!isNumber)
            tax = 1;
        double quantity = Quantity(row.cnt, row.portion);
        if (sign == QLatin1String("-"))
            quantity = -quantity;
        const double price = UnitPrice(row.originPrice, row.portion);
        if (!prn.Sale_(port, 9600, row.name.left(11), quantity, price, tax)) {
            ok = false;
            break;
        }
        total += NumRound(quantity * price, 2);
    }
    total = NumRound(total, 2);
    const double expected = sign == QLatin1String("-") ? -check.summa : check.summa;
    // Skipped for a single row, as check.summa covers the whole check. The operands swap so that a
    // discount is positive both ways: a sale of 100 against 95 gives 5, and a return of -100
    // against -95 also gives 5.
    if (ok && !singleRow && NumRound(expected, 2) != total)
        ok = prn.sdis_total_(port, 9600, sign == QLatin1String("-") ? expected - total : total - expected);
    // A failed sale closes nothing: paying would leave a partial receipt that cannot be annulled.
    if (ok)
        ok = prn.Pay_(port, 9600, check.sumCredit > 0 ? 2 : 0);
    if (!ok) {
        ShowError(QStringLiteral("Ошибка работы с кассовым аппаратом. Чек не распечатан."));
        prn.Annul_(port, 9600);
        return false;
    }
    // expected is negative for a return, so its absolute value is recorded.
    RecordPrintedReceipt({check.id, std::abs(expected), QString::number(prn.lastReceiptNo()), Clock().now()},
                         options.mark);
    return true;
}
