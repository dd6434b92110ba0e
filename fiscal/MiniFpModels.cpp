/*
 * Two register models turn their own members into calls on the register's channel, and a receipt
 * function for each takes a check through them. MiniFP's members return nothing and leave an error
 * number and text to be read after the call; MiniFP4's receipt members return success, while its
 * cash and report members throw. Both receipts go the same way: number line, rows with their
 * discounts, payments, record, slips, drawer. They differ at the ends: MiniFP holds the opening
 * back until the first line and is closed by EndChk, while MiniFP4 opens with its first comment or
 * item and is closed by payment.
 */
#include "fiscal/MiniFpModels.h"

#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "fiscal/FiscalErrorTexts.h"
#include "fiscal/PartnerSlips.h"
#include "fiscal/ReceiptSteps.h"

#include <QLocale>

using namespace ReceiptMath;
using namespace ReceiptSteps;

namespace
{

QDate dateOf(const QString &text)
{
    // fromString puts two-digit years into the 1900s, so "150324" is read as 1924 and moved to
    // 2024, while "150375" stays 1975. Text in neither layout is tried in the system locale's
    // short format; if that fails too, the date is invalid.
    for (const QString &f : {QStringLiteral("ddMMyy"), QStringLiteral("dd.MM.yyyy")}) {
        QDate d = QDate::fromString(text, f);
        if (d.isValid())
            return d.year() < 1970 ? d.addYears(100) : d;
    }
    return QLocale().toDate(text, QLocale::ShortFormat);
}

} // namespace

// ---- MiniFP ----

TMiniFpObject::TMiniFpObject(TFiscalRegister &reg)
    : m_reg(reg), m_link(reg, TCodeMap::kNoAnswer, TCodeMap::noAnswerText())
{
    // Agrees with index 0, which the receipt sends for payment type 1.
    m_reg.cashKind = 0;
}

void TMiniFpObject::clear()
{
    // A procedure such as BegChk may finish without reaching the register; without this reset an
    // earlier failure would be read as its own.
    m_err = 0;
    m_text.clear();
}

bool TMiniFpObject::call(const QString &member, const QVariantList &args)
{
    const TRegReply reply = m_link.call(member, args);
    m_err = reply.code;
    m_text = reply.text;
    return m_err == 0;
}

// m_opening is 1 while a sale waits to be opened, 2 for a return and 0 when nothing waits. It is
// reset only after the register has accepted the opening, so a retried item tries to open the
// receipt again.
bool TMiniFpObject::ensureOpen(const QString &firstLine)
{
    if (m_opening == 0)
        return true;
    const bool sale = m_opening == 1;
    if (!call(QStringLiteral("begin"), {sale, firstLine}))
        return false;
    m_opening = 0;
    return true;
}

void TMiniFpObject::OutScr(int, const QString &)
{
    clear();
}

void TMiniFpObject::ExecProcFP(const QString &proc, int, const QString &text, const QString &)
{
    clear();
    // Nothing is sent to the register yet: BegReturn may still turn the receipt into a return, and
    // the first text has to go along with the opening.
    if (proc == QLatin1String("BegChk")) {
        if (m_reg.receipt() != TFiscalRegister::Receipt::None) {
            m_err = TFiscalRegister::ReceiptOpen;
            m_text = QStringLiteral("Чек уже открыт");
        } else {
            m_opening = 1;
        }
    } else if (proc == QLatin1String("BegReturn")) {
        // Works only while the opening is waiting; once the receipt has been opened its direction
        // is fixed and this does nothing.
        if (m_opening)
            m_opening = 2;
    } else if (proc == QLatin1String("TextComment")) {
        // Text that opens the receipt travels as its first line, so it must not be sent a second
        // time.
        if (m_opening)
            ensureOpen(text);
        else
            call(QStringLiteral("text"), {text});
    } else if (proc == QLatin1String("EndChk")) {
        if (m_opening)
            m_opening = 0; // nothing was sold (a cash deposit): no receipt to close
        else
            call(QStringLiteral("close"));
    } else if (proc == QLatin1String("VoidChk")) {
        // The waiting opening is dropped as well, or the next item would open the receipt that was
        // just voided.
        m_opening = 0;
        call(QStringLiteral("cancel"));
    } else if (proc == QLatin1String("OpenSafe")) {
        call(QStringLiteral("drawer"));
    } else if (proc == QLatin1String("OpenComment")) {
        call(QStringLiteral("openText"));
    } else if (proc == QLatin1String("CloseComment")) {
        call(QStringLiteral("closeText"));
    } else if (proc == QLatin1String("CopyChk")) {
        call(QStringLiteral("copy"));
    } else if (proc == QLatin1String("PrintReport")) {
        // 10 the X report, 20 the article report; the others close the day.
        if (text == QLatin1String("20"))
            call(QStringLiteral("articleReport"));
        else
            call(text == QLatin1String("10") ? QStringLiteral("xreport") : QStringLiteral("zreport"));
    } else if (proc == QLatin1String("FMReport")) {
        // Fields 1 and 2 hold the dates, with or without quotes; field 0 is not read.
        const QStringList f = text.split(QLatin1Char(','));
        auto date = [&](int i) { return dateOf(f.value(i).remove(QLatin1Char('"'))); };
        call(QStringLiteral("reportByDate"), {date(1), date(2)});
    } else if (proc != QLatin1String("SmenBegin")) {
        // Other names go to the register unchanged and its reply decides. SmenBegin is left out:
        // it does nothing and counts as success.
        call(proc);
    }
}

void TMiniFpObject::FullnameProd(int, double price, double quantity, int, int, int taxGroup,
                                 const QString &name, const QString &, const QString &)
{
    clear();
    if (!ensureOpen())
        return;
    m_lastTax = taxGroup;
    call(QStringLiteral("item"), {name, taxGroup, price, quantity});
}

void TMiniFpObject::NacSkd(int type, double amount, int)
{
    // Type 5 is a surcharge and goes out negative, other types as a discount. The tax group is
    // that of the last item, so this has to follow the FullnameProd it belongs to.
    call(QStringLiteral("discount"), {type == 5 ? -amount : amount, m_lastTax});
}

void TMiniFpObject::Oplata(int index, double amount)
{
    call(QStringLiteral("pay"), {index, amount});
}

void TMiniFpObject::PrintComment(const QString &line)
{
    call(QStringLiteral("text"), {line});
}

void TMiniFpObject::InOut(int, double amount)
{
    m_opening = 0;
    call(QStringLiteral("cash"), {amount});
}

bool PrintReceiptMiniFP(TMiniFpObject &prn, const TCheckData &check, bool singleRow, bool toSale,
                        const TReceiptOptions &options, int currentRow)
{
    static const QString none;
    prn.OutScr(0, none);
    if (!MayPrint(check, singleRow, options))
        return false;
    // The members return nothing, so this must be asked right after a call, before the next one
    // replaces the error.
    auto failed = [&] { return prn.IDLastErr() != 0; };
    // A function rather than a ready text, so that it carries the error standing at the moment the
    // question is asked.
    auto question = [&] {
        return GetMessageText(1126) + prn.TxtLastErr() + QStringLiteral(". ") + GetMessageText(1047);
    };
    auto voidReceipt = [&] { prn.ExecProcFP(QStringLiteral("VoidChk"), 0, none, none); };

    prn.ExecProcFP(QStringLiteral("BegChk"), 0, none, none);
    if (!toSale && !failed())
        prn.ExecProcFP(QStringLiteral("BegReturn"), 0, none, none);
    if (failed())
        ShowError(prn.TxtLastErr());
    // This is the call that really opens the receipt, with the check's number as its first line.
    // If the opening is refused it stays waiting, and the first row tries again without the
    // number.
    prn.ExecProcFP(QStringLiteral("TextComment"), 1, GetMessageText(1104) + check.num, none);
    if (failed())
        ShowError(prn.TxtLastErr());

    double total = 0;
    for (const TCheckRow &row : Rows(check, singleRow, currentRow)) {
        if (!singleRow && row.reject == 1)
            continue;
        if (!HasTaxGroup(row))
            continue;
        const double quantity = Quantity(row.cnt, row.portion),
                     price = UnitPrice(row.originPrice, row.portion);
        // Against the register's own line (quantity x unit price, rounded): the line then comes to the row's
        // sum to the cent whatever the portions' rounding.
        const double discount = NumRound(LineAmount(quantity, price) - row.summa, 2);
        const int tax = TaxGroupNumber(row.taxGroup);
        if (!WithRetry(
                [&] {
                    prn.FullnameProd(row.id, price, quantity, 1, 1, tax, row.name.left(46), none, none);
                    return !failed();
                },
                question, voidReceipt))
            return false;
        // A quantity of 3 at 3.33 makes 9.99 on the register: a row sum of 9.00 sends 0.99 as type
        // 4, a row sum of 10.00 sends 0.01 as type 5.
        if (discount != 0) {
            prn.NacSkd(discount > 0 ? 4 : 5, std::abs(discount), 0);
            if (failed())
                ShowError(prn.TxtLastErr());
        }
        total += LineAmount(quantity, price) - discount;
    }
    total = NumRound(total, 2);
    static const int index[] = {0, 2, 1, 2};
    for (const TPayment &p : CapPayments(check.payments, total))
        if (!WithRetry(
                [&] {
                    // paymentType must be 1 to 4, as it indexes the table directly; types 2 and 4
                    // share index 2.
                    prn.Oplata(index[p.paymentType - 1], p.summa);
                    return !failed();
                },
                question, voidReceipt))
            return false;
    // This model is closed by a command of its own, so the closing can fail after all payments
    // went through. The sale is recorded only once it has succeeded.
    if (!WithRetry(
            [&] {
                prn.ExecProcFP(QStringLiteral("EndChk"), 0, none, none);
                return !failed();
            },
            question, voidReceipt))
        return false;
    if (toSale)
        RecordSale(check, total, prn.lastReceiptNo(), options);
    PartnerSlipsAfterSale(&prn, prn.model(), check, singleRow, toSale, total, options, currentRow);
    prn.ExecProcFP(QStringLiteral("OpenSafe"), 0, none, none);
    return true;
}

// ---- MiniFP4 ----

namespace
{
// Paper out 2, a receipt open 44, none open 39, bad arguments 401, a short payment 16, a broken line 501;
// no answer 502.
const TCodeMap kMiniFp4Codes{{0, 2, 44, 39, 401, 16, 501, 16, 16}, 502};
} // namespace

TMiniFp4Object::TMiniFp4Object(TFiscalRegister &reg)
    : m_reg(reg), m_link(reg, TCodeMap::kNoAnswer, TCodeMap::noAnswerText())
{
    // Agrees with index 3, which the receipt sends for payment type 1.
    m_reg.cashKind = 3;
}

bool TMiniFp4Object::call(const QString &member, const QVariantList &args)
{
    // m_err keeps the model's own number, the kind ErrorTextMiniFP4 is given, not the channel's
    // code.
    m_err = kMiniFp4Codes.map(m_link.call(member, args).code);
    return m_err == 0;
}

// Used by the members that return nothing: a failure becomes an EDeviceError with the register's
// text, so callers of the cash and report members must be ready to catch it.
void TMiniFp4Object::service(const QString &member, const QVariantList &args)
{
    if (!call(member, args))
        throw EDeviceError(ErrorTextMiniFP4(GetLastErr_()).trimmed());
}

// Nothing is displayed; the call succeeds and clears the last error.
bool TMiniFp4Object::Indicator_(int &, int, const QString &)
{
    m_err = 0;
    return true;
}

bool TMiniFp4Object::Comment_(int &, const QString &text, int kind)
{
    // kind counts only when this opens the receipt: 0 a sale, any other value a return. In an open
    // receipt the text is simply added.
    if (m_reg.receipt() == TFiscalRegister::Receipt::None)
        return call(QStringLiteral("begin"), {kind == 0, text});
    return call(QStringLiteral("text"), {text});
}

bool TMiniFp4Object::item(bool sale, const QString &name, double quantity, double price, int taxGroup)
{
    // Asks the register itself whether a receipt is open, so a retry after a successful opening
    // and a failed item does not open it twice. The direction is set at the opening: inside an
    // open receipt Sale_ and Disburse_ do the same.
    if (m_reg.receipt() == TFiscalRegister::Receipt::None &&
        !call(QStringLiteral("begin"), {sale, QString()}))
        return false;
    m_lastTax = taxGroup;
    return call(QStringLiteral("item"), {name, taxGroup, price, quantity});
}

bool TMiniFp4Object::Sale_(int &, const QString &, const QString &name, double quantity, double price,
                           int taxGroup, bool)
{
    return item(true, name, quantity, price, taxGroup);
}

bool TMiniFp4Object::Disburse_(int &, const QString &, const QString &name, double quantity, double price,
                               int taxGroup, bool)
{
    return item(false, name, quantity, price, taxGroup);
}

bool TMiniFp4Object::DiscountMarkUp_(int &, const QString &type, int, int, double amount, bool,
                                     const QString &)
{
    // "M" is a surcharge and goes out negative; other types count as a discount. It applies to the
    // tax group of the last item.
    return call(QStringLiteral("discount"), {type == QLatin1String("M") ? -amount : amount, m_lastTax});
}

bool TMiniFp4Object::Pay_(int &, double amount, int index, const QString &, bool, double &change)
{
    // Calls m_link directly because the change is in the reply's values, which call() drops. The
    // change is not let below zero and is 0 when the payment failed.
    const TRegReply reply = m_link.call(QStringLiteral("pay"), {index, amount});
    m_err = kMiniFp4Codes.map(reply.code);
    change = m_err == 0 ? std::max(0.0, reply.values.value(0).toDouble()) : 0;
    return m_err == 0;
}

bool TMiniFp4Object::Pay_(int &port, double amount, int index, bool flag, double &change)
{
    return Pay_(port, amount, index, QString(), flag, change);
}

bool TMiniFp4Object::OpenBox_(int &)
{
    return call(QStringLiteral("drawer"));
}

void TMiniFp4Object::Avans_(int &, double amount)
{
    service(QStringLiteral("cash"), {amount});
}
void TMiniFp4Object::Incass_(int &, double amount)
{
    // A withdrawal is the deposit of Avans_ with the sign turned: 50 is passed as -50.
    service(QStringLiteral("cash"), {-amount});
}
void TMiniFp4Object::PeriodicRepShort_(int &, const QString &from, const QString &to)
{
    service(QStringLiteral("reportByDate"), {dateOf(from), dateOf(to)});
}
void TMiniFp4Object::PeriodicReport_(int &port, const QString &from, const QString &to)
{
    // Both periodic members print the same report.
    PeriodicRepShort_(port, from, to);
}
void TMiniFp4Object::DayClrReport_(int &)
{
    service(QStringLiteral("zreport"));
}
void TMiniFp4Object::DayReport_(int &)
{
    service(QStringLiteral("xreport"));
}
void TMiniFp4Object::ArtReport_(int &, const QString &, const QString &)
{
    service(QStringLiteral("articleReport"));
}
bool TMiniFp4Object::AnnulCheck_(int &)
{
    return call(QStringLiteral("cancel"));
}

bool PrintReceiptMiniFP4(TMiniFp4Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                         const TReceiptOptions &options, int currentRow)
{
    // The members take the port by reference, so they need a variable of their own and not the
    // constant option.
    int port = options.port;
    prn.Indicator_(port, 0, QString());
    prn.Indicator_(port, 1, QString());
    if (!MayPrint(check, singleRow, options))
        return false;
    auto question = [&] {
        return GetMessageText(1126) + ErrorTextMiniFP4(prn.GetLastErr_()) + GetMessageText(1047);
    };
    auto annul = [&] { prn.AnnulCheck_(port); };

    // Normally opens the receipt, as a sale or a return. A failure is shown but does not stop the
    // printing, since the first item opens the receipt if none is open.
    if (!prn.Comment_(port, GetMessageText(1104) + check.num, toSale ? 0 : 1))
        ShowError(ErrorTextMiniFP4(prn.GetLastErr_()));
    double total = 0;
    for (const TCheckRow &row : Rows(check, singleRow, currentRow)) {
        if (!singleRow && row.reject == 1)
            continue;
        // A row whose tax group gives number 0 is not printed and does not enter the total.
        const int tax = TaxGroupNumber(row.taxGroup);
        if (tax == 0)
            continue;
        const double quantity = Quantity(row.cnt, row.portion),
                     price = UnitPrice(row.originPrice, row.portion);
        const QString code = QString::number(row.id), name = row.name.left(50);
        if (!WithRetry(
                [&] {
                    return toSale ? prn.Sale_(port, code, name, quantity, price, tax, true)
                                  : prn.Disburse_(port, code, name, quantity, price, tax, true);
                },
                question, annul))
            return false;
        const double discount = NumRound(LineAmount(quantity, price) - row.summa, 2); // as MiniFP's
        if (discount != 0) {
            const QString type = discount > 0 ? QStringLiteral("D") : QStringLiteral("M");
            // printerAttr picks the form of the member; of the arguments, the type and the amount
            // decide what the register is told.
            const bool done =
                options.printerAttr
                    ? prn.DiscountMarkUp_(port, type, 83, 71, std::abs(discount), false, QString())
                    : prn.DiscountMarkUp_(port, type, 83, 71, std::abs(discount), false);
            if (!done)
                ShowError(ErrorTextMiniFP4(prn.GetLastErr_()));
        }
        // Comes to the row's sum, so the payments are measured against what the register has
        // counted.
        total += LineAmount(quantity, price) - discount;
    }
    total = NumRound(total, 2);
    static const int index[] = {3, 2, 0, 2};
    for (const TPayment &p : CapPayments(check.payments, total)) {
        double change = 0;
        const int i = index[p.paymentType - 1];
        // Both forms of Pay_ end in the same register call, the shorter one filling in an empty
        // text. Payment types 1 to 4 become indexes 3, 2, 0 and 2.
        if (!WithRetry(
                [&] {
                    return options.printerAttr ? prn.Pay_(port, p.summa, i, true, change)
                                               : prn.Pay_(port, p.summa, i, QString(), false, change);
                },
                question, annul))
            return false;
    }
    // Payments short of the total leave the receipt open: it is not printed.
    if (prn.receiptOpen()) {
        ShowError(GetMessageText(1126) + QStringLiteral(": оплата меньше суммы чека"));
        prn.AnnulCheck_(port);
        return false;
    }
    // Reached only when the payments have closed the receipt. A return is not recorded here, but
    // it still goes through the slips and opens the drawer.
    if (toSale)
        RecordSale(check, total, prn.lastReceiptNo(), options);
    PartnerSlipsAfterSale(&prn, prn.model(), check, singleRow, toSale, total, options, currentRow);
    prn.OpenBox_(port);
    return true;
}
