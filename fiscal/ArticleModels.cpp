/*
 * Drives two fiscal registers that sell by programmed article, and prints a whole receipt on each.
 * The wrapper methods turn a call into a named register command and map the answer to the model's
 * own error codes: the FPU550 object keeps the last code for its caller to ask for, while most
 * Elite777 methods return it. Both print functions program the articles first, then open the
 * receipt, send lines and payments, close it and record a sale. Each object also remembers an
 * article whose line went in but whose discount did not, so that a repeat sends only the discount.
 */
#include "fiscal/ArticleModels.h"

#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "fiscal/FiscalErrorTexts.h"
#include "fiscal/PartnerSlips.h"
#include "fiscal/ReceiptSteps.h"

using namespace ReceiptMath;
using namespace ReceiptSteps;

namespace
{

// Paper out, a receipt open, none open, bad arguments, a short payment, a broken line, an unknown
// command, an article refused; then no answer.
const TCodeMap kFpu550Codes{{0, 12, 16, 29, -1, 31, 7, -1, 34}, 100};
// Same positions as in the table above. Code 13 stands for both a receipt open and none open, so
// the error text cannot tell these two apart.
const TCodeMap kElite777Codes{{0, 16, 13, 13, -1, 27, 7, -1, 25}, 100};

QDate ddmmyy(const QString &text)
{
    // Qt reads a two-digit year as 19xx, so years before 1970 move up a century: "010124" becomes
    // 2024, while "010175" stays 1975. Text that does not parse gives an invalid date, which is
    // passed on unchanged.
    const QDate d = QDate::fromString(text, u"ddMMyy");
    return d.isValid() && d.year() < 1970 ? d.addYears(100) : d;
}

// A number as the drivers write it into their text properties.
QString numberText(double v)
{
    return QString::number(v, 'f', 2);
}
double numberOf(const QString &text)
{
    // Accepts a comma or a point as the decimal sign; text that is no number counts as 0.
    return text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

} // namespace

// ---- FPU550 ----

TFpu550Object::TFpu550Object(TFiscalRegister &reg)
    : m_reg(reg), m_link(reg, TCodeMap::kNoAnswer, TCodeMap::noAnswerText())
{
    m_reg.cashKind = 1;
}

bool TFpu550Object::call(const QString &member, const QVariantList &args)
{
    // The mapped code stays in m_err until the next command overwrites it. The void receipt
    // methods report a failure only this way, so a caller has to look at it before sending
    // anything else.
    m_err = kFpu550Codes.map(m_link.call(member, args).code);
    return m_err == 0;
}

void TFpu550Object::service(const QString &member, const QVariantList &args)
{
    // Reports and cash movements have no retry dialogue here, so their failure goes to the caller
    // as an exception with the model's text.
    if (!call(member, args))
        throw EDeviceError(ErrorTextFPU550(m_err));
}

void TFpu550Object::GetArticle(int number)
{
    const TRegReply r = m_link.call(QStringLiteral("getArticle"), {number});
    m_err = kFpu550Codes.map(r.code);
    // The receipt code reads s1 as programmed ("P") or not ("F"), s10 as the name, s4 as the price
    // and s5 as the sales since the last Z report. A failed read fills them as for an unknown
    // article; only m_err tells the two apart.
    const bool known = r.code == 0 && r.values.value(0).toBool();
    s1 = known ? QStringLiteral("P") : QStringLiteral("F");
    s10 = known ? r.values.value(1).toString() : QString();
    s4 = numberText(known ? r.values.value(3).toDouble() : 0);
    s5 = numberText(known ? r.values.value(4).toDouble() : 0);
}

void TFpu550Object::SetArticle(int number, int taxGroup, int, double price, const QString &,
                               const QString &name)
{
    call(QStringLiteral("setArticle"), {number, taxGroup, price, name});
}

void TFpu550Object::ChangeArticlePrice(const QString &, int number, double price)
{
    call(QStringLiteral("articlePrice"), {number, price});
}

namespace
{
// The receipt's heading names the employee the register was given (none for 0).
QString employeeLine(int employee)
{
    return employee > 0 ? QStringLiteral("КАССИР %1").arg(employee) : QString();
}
} // namespace

void TFpu550Object::OpenFiscalReceipt(int, const QString &, int employee)
{
    call(QStringLiteral("begin"), {true, employeeLine(employee)});
}

void TFpu550Object::OpenReturnReceipt(int, const QString &, int employee)
{
    call(QStringLiteral("begin"), {false, employeeLine(employee)});
}

void TFpu550Object::PrintFiscalText(const QString &text)
{
    call(QStringLiteral("text"), {text});
}

void TFpu550Object::RegistrAndDisplayItem(int number, double quantity, double, double markup)
{
    // Selling and discounting are two commands. If the discount fails, m_soldArticle keeps the
    // number, and a repeated call for the same article skips the sale and sends the discount
    // alone.
    if (m_soldArticle != number) {
        if (!call(QStringLiteral("sellArticle"), {number, quantity, -1.0}))
            return;
        m_soldArticle = number;
    }
    // The sign turns round here: a markup of -1.50 is sent as a discount of 1.50.
    if (markup != 0) {
        if (!call(QStringLiteral("discount"), {-markup, m_reg.articles().value(number).taxGroup}))
            return;
    }
    // Cleared once the line is complete, otherwise a second row with the same article would be
    // taken as already sold.
    m_soldArticle = 0;
}

void TFpu550Object::Total(const QString &, int index, double amount)
{
    call(QStringLiteral("pay"), {index, amount});
}

void TFpu550Object::CloseFiscalReceipt()
{
    call(QStringLiteral("close"));
}

void TFpu550Object::CancelReceipt()
{
    // A half-sent line goes with its receipt; kept, the number would suppress the first sale of
    // that article on the next one.
    m_soldArticle = 0;
    call(QStringLiteral("cancel"));
}

void TFpu550Object::GetStatus(bool)
{
    const TRegReply r = m_link.call(QStringLiteral("status"));
    m_err = kFpu550Codes.map(r.code);
    // The total is 0 when the status could not be read, so it means something only while the last
    // error is 0.
    statusTotal = r.code == 0 ? r.values.value(2).toDouble() : 0;
}

void TFpu550Object::InOut(double amount)
{
    service(QStringLiteral("cash"), {amount});
}
void TFpu550Object::PrintRepByDate(const QString &, const QString &from, const QString &to)
{
    service(QStringLiteral("reportByDate"), {ddmmyy(from), ddmmyy(to)});
}
void TFpu550Object::PrintRepByDateFull(const QString &password, const QString &from, const QString &to)
{
    PrintRepByDate(password, from, to);
}
void TFpu550Object::ZReport(const QString &)
{
    service(QStringLiteral("zreport"));
}
void TFpu550Object::XReport(const QString &)
{
    service(QStringLiteral("xreport"));
}
void TFpu550Object::PrintRepByArt(const QString &, int)
{
    service(QStringLiteral("articleReport"));
}

namespace
{

// The portion of the article pass and of Elite777's sale pass: 1 when 0; of FPU550's sale pass: 1 below 1.
// The portion the article was programmed in (1 for none): a line sold in other units than the article's
// price would register a fraction of the sale.
double salePortionFpu550(double portion)
{
    return Portion(portion);
}

} // namespace

// Prints one receipt, or only currentRow when singleRow is set, and returns true once the register
// has closed it. Stops before the opening leave nothing to undo; later failures cancel the receipt
// before returning false. Only a closed sale is recorded, with the total summed from the lines
// sent.
bool PrintReceiptFPU550(TFpu550Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                        const TReceiptOptions &options, int currentRow)
{
    prn.ClearDisplay();
    if (!MayPrint(check, singleRow, options))
        return false;
    const QList<TCheckRow> rows = Rows(check, singleRow, currentRow);
    // A row printed on its own is taken even if it is marked as rejected; in a whole receipt such
    // rows are left out.
    auto wanted = [&](const TCheckRow &row) { return singleRow || row.reject != 1; };
    auto sold = [](const TCheckRow &row) { return HasTaxGroup(row) && row.summa > 0; };

    // Articles first: a price changed on an article sold since the last Z report stops the receipt
    // before it opens.
    for (const TCheckRow &row : rows) {
        if (!wanted(row))
            continue;
        prn.GetArticle(row.id);
        if (!sold(row))
            continue;
        const QString name =
            ArticleText23(row.name, options.printArticle ? QString::number(row.assortId) : QString());
        const double portion = Portion(row.portion);
        // When price changes are waited for, the article gets today's list price, not the row's;
        // the sale pass then turns the difference into a discount.
        const double price =
            options.waitForPriceChange
                ? NumRound(TodaysListPrice(row.assortId, row.cnt, options, row.originPrice) * portion, 2)
                : UnitPrice(row.originPrice, row.portion);
        const bool noSales = NumRound(numberOf(prn.s5), 2) == 0;
        // A new name is written only while the article has no sales. With s5 at "0.00" a changed
        // name reprograms name and price together; with "12.00" the old name stays, and a changed
        // price stops the receipt.
        const bool program = prn.s1 == QLatin1String("F") || (prn.s10 != name && noSales);
        if (program) {
            prn.SetArticle(row.id, TaxGroupNumber(row.taxGroup), 1, price, options.operatorPassword, name);
        } else if (NumRound(numberOf(prn.s4), 2) != price) {
            if (!noSales) {
                ShowError(QStringLiteral("У товара %1 изменилась цена без выполнения Z-отчета.").arg(name));
                return false;
            }
            prn.ChangeArticlePrice(options.operatorPassword, row.id, price);
        }
        // Yes goes on with the next row and does not send this article again.
        if (prn.LastError() != 0 &&
            !AskRetry(ErrorTextFPU550(prn.LastError()) + QStringLiteral(" Продолжить?")))
            return false;
    }

    auto question = [&] { return ErrorTextFPU550(prn.LastError()) + GetMessageText(1047); };
    auto cancel = [&] { prn.CancelReceipt(); };
    if (toSale)
        prn.OpenFiscalReceipt(1, options.operatorPassword, check.employeeId);
    else
        prn.OpenReturnReceipt(1, options.operatorPassword, check.employeeId);
    // Only the text line is inside the repeated step, so a repeat does not open a second receipt.
    if (!WithRetry(
            [&] {
                prn.PrintFiscalText(GetMessageText(1104) + check.num);
                return prn.LastError() == 0;
            },
            question, cancel))
        return false;

    double deviceTotal = 0, listTotal = 0;
    bool discounted = false;
    for (const TCheckRow &row : rows) {
        if (!wanted(row))
            continue;
        const double portion = salePortionFpu550(row.portion);
        double percent = Percentage(row.price, row.originPrice, row.cnt);
        double unitPrice = UnitPrice(row.originPrice, portion);
        if (options.waitForPriceChange) {
            prn.GetArticle(row.id);
            const double programmed = numberOf(prn.s4);
            const double listAmount = NumRound(programmed * row.cnt, 2);
            // The programmed price may differ from the row's. With 10.00 programmed and 2 pieces
            // charged at 9.00, the list amount is 20.00 and percent becomes -10. A list amount of
            // 0 is left out because it is the divisor.
            if (programmed != unitPrice && listAmount != 0) {
                percent = -NumRound((1 - NumRound(row.price * portion * row.cnt, 2) / listAmount) * 100, 2);
                unitPrice = programmed;
            }
        }
        if (percent != 0)
            discounted = true;
        if (!sold(row))
            continue;
        const double quantity = Quantity(row.cnt, portion);
        const double amount = LineAmount(quantity, unitPrice);
        // The exact difference to the row's sum, not a percentage of the line rounded on its own.
        const double discount = percent != 0 ? NumRound(amount - row.summa, 2) : 0.0;
        // Yes after a failed line reads the register's status first: a line whose answer was lost may be on
        // the receipt already, and sent again it would be registered twice. The receipt's total on the
        // register tells what of the line went in; only the rest is sent again.
        const double before = NumRound(deviceTotal, 2);
        for (;;) {
            prn.RegistrAndDisplayItem(row.id, quantity, 0, -discount);
            if (prn.LastError() == 0)
                break;
            // The status has to be read successfully before its total is compared; until then the
            // question returns, and No cancels the receipt.
            do {
                if (!AskRetry(question())) {
                    cancel();
                    return false;
                }
                prn.GetStatus(false);
            } while (prn.LastError() != 0);
            // Example: 10.00 before the line, amount 5.00, discount 1.00. A total of 14.00 means
            // the line is complete, 15.00 that only the discount is missing, 10.00 that nothing
            // arrived. Another total cannot be explained by this line, so the receipt is
            // cancelled.
            const double onRegister = NumRound(prn.statusTotal, 2);
            if (onRegister == NumRound(before + amount - discount, 2)) {
                prn.SetArticleOnReceipt(0);
                break;
            }
            if (discount != 0 && onRegister == NumRound(before + amount, 2)) {
                prn.SetArticleOnReceipt(row.id);
            } else if (onRegister == before) {
                prn.SetArticleOnReceipt(0);
            } else {
                ShowError(
                    QStringLiteral("Сумма чека на регистраторе (%1) не сходится со строками, отправленными "
                                   "на него (%2). Чек аннулирован.")
                        .arg(QString::number(onRegister, 'f', 2), QString::number(before, 'f', 2)));
                cancel();
                return false;
            }
        }
        deviceTotal += amount - discount;
        listTotal += amount;
    }
    deviceTotal = NumRound(deviceTotal, 2);
    // The subtotal is printed only if the rounded totals before and after discounts really differ.
    if (options.printSubTotal && discounted && NumRound(listTotal, 2) != deviceTotal)
        for (const QString &line : SubTotalLines(listTotal, deviceTotal))
            prn.PrintFiscalText(line);

    // Maps payment types 1 to 4 to the register's index; types 2 and 4 share index 2. A type
    // outside that range has no entry.
    static const int index[] = {1, 2, 4, 2};
    for (const TPayment &p : CapPayments(check.payments, deviceTotal))
        prn.Total(QString(), index[p.paymentType - 1], p.summa);
    // A standing error is asked about; Yes reads the status again, No leaves the decision to the end.
    auto settle = [&] {
        while (prn.LastError() != 0 && AskRetry(question()))
            prn.GetStatus(false);
    };
    settle();
    prn.CloseFiscalReceipt();
    // Neither a payment nor the close is sent again here. If only the answer to the close was
    // lost, a good status read clears the error and the receipt still counts as printed.
    settle();
    // Printed only when no error stands and the register has closed the receipt.
    if (prn.LastError() != 0 || prn.receiptOpen()) {
        prn.CancelReceipt();
        return false;
    }
    if (toSale)
        RecordSale(check, deviceTotal, prn.lastReceiptNo(), options);
    PartnerSlipsAfterSale(&prn, prn.model(), check, singleRow, toSale, deviceTotal, options, currentRow);
    prn.OpenDrawerEx(20);
    return true;
}

// ---- Elite777 ----

TElite777Object::TElite777Object(TFiscalRegister &reg)
    : m_reg(reg), m_link(reg, TCodeMap::kNoAnswer, TCodeMap::noAnswerText())
{
    m_reg.cashKind = 1;
}

int TElite777Object::call(const QString &member, const QVariantList &args)
{
    return kElite777Codes.map(m_link.call(member, args).code);
}

void TElite777Object::service(const QString &member, const QVariantList &args)
{
    if (const int err = call(member, args))
        throw EDeviceError(ErrorTextElite777(err));
}

int TElite777Object::GetArticle(int number)
{
    const TRegReply r = m_link.call(QStringLiteral("getArticle"), {number});
    // Holds the programmed name, or nothing when the article is unknown or the read failed; the
    // receipt code compares it to decide whether to program.
    s7 = r.code == 0 && r.values.value(0).toBool() ? r.values.value(1).toString() : QString();
    return kElite777Codes.map(r.code);
}

int TElite777Object::SetArticle(int taxGroup, int number, double price, const QString &name)
{
    return call(QStringLiteral("setArticle"), {number, taxGroup, price, name});
}

int TElite777Object::OpenFiscalReceipt(int, const QString &, bool isReturn)
{
    // The command takes true for a sale, so the return flag is inverted.
    return call(QStringLiteral("begin"), {!isReturn, QString()});
}

int TElite777Object::PrintFiscalText(const QString &text)
{
    return call(QStringLiteral("text"), {text});
}

int TElite777Object::RegisterItem(int number, double quantity, double percent, double amount)
{
    // Same memory as on FPU550: after a failed discount the repeat skips the sale. Here the line's
    // amount is sent along with the quantity.
    if (m_soldArticle != number) {
        if (const int err = call(QStringLiteral("sellArticle"), {number, quantity, amount}))
            return err;
        m_soldArticle = number;
    }
    const double discount = PercentDiscount(percent, amount);
    if (discount != 0)
        if (const int err =
                call(QStringLiteral("discount"), {discount, m_reg.articles().value(number).taxGroup}))
            return err;
    m_soldArticle = 0;
    return 0;
}

int TElite777Object::Total(const QString &, double amount, int index)
{
    return call(QStringLiteral("pay"), {index, amount});
}

int TElite777Object::CloseFiscalReceipt()
{
    // Cleared before the command, so the number is forgotten even if closing fails.
    m_soldArticle = 0;
    return call(QStringLiteral("close"));
}

void TElite777Object::InOut(double amount)
{
    service(QStringLiteral("cash"), {amount});
}
void TElite777Object::PrintTaxReport(const QString &from, const QString &to)
{
    service(QStringLiteral("reportByDate"), {ddmmyy(from), ddmmyy(to)});
}
void TElite777Object::ZReport()
{
    service(QStringLiteral("zreport"));
}
void TElite777Object::XReport()
{
    service(QStringLiteral("xreport"));
}
void TElite777Object::PrintRepByArt(int)
{
    service(QStringLiteral("articleReport"));
}

// Prints one receipt in the same order of phases as FPU550, but steps return their code and the
// heading, lines, payments and close each run through retry. The register's total is not read
// back; a repeated line relies on the article number kept in RegisterItem.
bool PrintReceiptElite777(TElite777Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                          const TReceiptOptions &options, int currentRow)
{
    prn.ClearDisplay();
    if (!MayPrint(check, singleRow, options))
        return false;
    const QList<TCheckRow> rows = Rows(check, singleRow, currentRow);
    auto wanted = [&](const TCheckRow &row) { return singleRow || row.reject != 1; };

    // Every row the sale pass sells is programmed (an article never programmed cannot be sold).
    for (const TCheckRow &row : rows) {
        if (!wanted(row))
            continue;
        prn.GetArticle(row.id);
        if (!HasTaxGroup(row))
            continue;
        const QString name = row.name.left(48);
        // Only the name is compared, cut to 48 characters as it is when programmed. A changed
        // price alone does not reprogram the article, since each sale carries its own amount.
        if (prn.s7 != name)
            if (const int err = prn.SetArticle(TaxGroupNumber(row.taxGroup), row.id,
                                               UnitPrice(row.originPrice, row.portion), name)) {
                ShowError(GetMessageText(1126) + ErrorTextElite777(err));
                return false;
            }
    }

    // Shared by the lambdas below: retry stores the latest code here and question builds its text
    // from it, so both must refer to this one variable.
    int err = 0;
    auto question = [&] { return GetMessageText(1126) + ErrorTextElite777(err) + GetMessageText(1047); };
    auto cancel = [&] { prn.CancelReceipt(); };
    auto retry = [&](auto call) {
        return WithRetry(
            [&] {
                err = call();
                return err == 0;
            },
            question, cancel);
    };
    prn.OpenFiscalReceipt(1, options.operatorPassword, !toSale);
    if (!retry([&] { return prn.PrintFiscalText(GetMessageText(1104) + check.num); }))
        return false;

    double deviceTotal = 0, listTotal = 0;
    bool discounted = false;
    for (const TCheckRow &row : rows) {
        // Unlike on FPU550, a row with a tax group is sent even when its sum is 0.
        if (!wanted(row) || !HasTaxGroup(row))
            continue;
        const double percent = Percentage(row.price, row.originPrice, row.cnt);
        if (percent != 0)
            discounted = true;
        const double quantity = Quantity(row.cnt, row.portion);
        double amount = LineAmount(quantity, UnitPrice(row.originPrice, row.portion));
        // The register takes a percentage with two decimals and rounds the discount per line: the one that
        // gives the row's sum exactly, else the line at its charged sum without a discount.
        double sentPercent = 0;
        if (percent != 0 || amount != NumRound(row.summa, 2)) {
            // An amount of 20.00 and a sum of 18.00 fit 10 percent exactly. With 1000.00 and
            // 999.95 no two-decimal percentage gives 0.05, as 0.01 percent is already 0.10, so the
            // line goes in at 999.95 without a discount.
            if (const auto exact = ExactPercent(amount, amount - row.summa))
                sentPercent = *exact;
            else
                amount = NumRound(row.summa, 2);
        }
        // The same calculation as in RegisterItem, with the same arguments, so the running total
        // follows the discount actually sent.
        const double discount = PercentDiscount(sentPercent, amount);
        if (!retry([&] { return prn.RegisterItem(row.id, quantity, sentPercent, amount); }))
            return false;
        deviceTotal += amount - discount;
        listTotal += amount;
    }
    deviceTotal = NumRound(deviceTotal, 2);
    if (options.printSubTotal && discounted && NumRound(listTotal, 2) != deviceTotal)
        for (const QString &line : SubTotalLines(listTotal, deviceTotal))
            prn.PrintFiscalText(line);
    static const int index[] = {1, 2, 4, 2};
    // Payments are capped against the total of the lines sent, not the sum in the check. Total
    // takes the amount before the index here, the reverse of FPU550.
    for (const TPayment &p : CapPayments(check.payments, deviceTotal))
        if (!retry([&] { return prn.Total(QString(), p.summa, index[p.paymentType - 1]); }))
            return false;
    if (!retry([&] { return prn.CloseFiscalReceipt(); }))
        return false;
    // Reached only after a successful close; nothing below changes the result, so slips and drawer
    // do not turn a printed receipt into a failed one.
    if (toSale)
        RecordSale(check, deviceTotal, prn.lastReceiptNo(), options);
    PartnerSlipsAfterSale(&prn, prn.model(), check, singleRow, toSale, deviceTotal, options, currentRow);
    prn.OpenDrawer();
    return true;
}
