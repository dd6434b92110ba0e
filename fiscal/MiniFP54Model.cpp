/*
 * Text commands such as "pay;0;10.00;" are cut into fields, checked and turned into calls on the
 * register's channel, and the answer or an error number is written back into the same buffer.
 * t400me does the cutting, execute runs one command and act translates the reply codes; the
 * receipt functions below are clients that send such commands. Both sides depend on the object's
 * session state: a port must be opened and a cashier registered before articles, sales or payments
 * are accepted. A receipt runs in a fixed order: session, articles, opening, lines, payments,
 * slips, port closed.
 */
#include "fiscal/MiniFP54Model.h"

#include "core/LocaleText.h"
#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "fiscal/FiscalErrorTexts.h"
#include "fiscal/PartnerSlips.h"
#include "fiscal/ReceiptSteps.h"

#include <QHash>

using namespace ReceiptMath;
using namespace ReceiptSteps;

namespace
{

// The register's codes: no paper 97, a command refused 14, a bad parameter 21, a broken line 8, an
// unknown command 3, a badly programmed article 23; no answer 308.
const TCodeMap kMiniFp54Codes{{0, 97, 14, 14, 21, 14, 8, 3, 23}, 308};
// Apart from kMaxFields, which limits the length of a command, these are errors decided here
// rather than by the register. They share one number space with the codes of kMiniFp54Codes,
// because ErrorTextMiniFP54 is given either kind.
enum : int {
    kNoCommand = 3,
    kTooMuchData = 4,
    kTooLittleData = 5,
    kBadParameter = 21,
    kNoArticle = 27,
    kPortClosed = 305,
    kNoCashier = 15,
    kMaxFields = 101,
};

// Tax groups are letters on this register; a digit stands for its number.
int taxOfLetter(const QString &letter)
{
    // "2" gives 2 and Latin "A" gives 65, its Unicode number. Empty or longer text gives -1, which
    // add_plu refuses.
    if (letter.size() != 1)
        return -1;
    const QChar c = letter[0];
    return c.isDigit() ? c.digitValue() : int(c.unicode());
}
// The inverse of taxOfLetter. The two must stay in step: the receipt compares this letter with the
// row's own to decide whether an article has to be programmed again.
QString letterOfTax(int tax)
{
    return tax >= 0 && tax < 10 ? QString::number(tax) : QString(QChar(tax));
}

bool number(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

// Any other layout gives an invalid date, which is how execute_report tells a date from an access
// code.
QDate slashDate(const QString &text)
{
    return QDate::fromString(text, u"dd/MM/yyyy");
}

} // namespace

QString MiniFP54Field(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // A forbidden character becomes a space instead of being dropped, so the length stays the
    // same: "Tea;green" becomes "Tea green".
    for (const QChar c : text)
        out += c == QLatin1Char(';') || c.unicode() < 32 || c.unicode() == 127 ? QLatin1Char(' ') : c;
    return out;
}

TMiniFp54Object::TMiniFp54Object(TFiscalRegister &reg, const QString &accessCode)
    : m_reg(reg), m_link(reg, TCodeMap::kNoAnswer, TCodeMap::noAnswerText()), m_accessCode(accessCode)
{
    // Agrees with the code "0" that the receipt sends for payment type 1.
    m_reg.cashKind = 0;
}

// Only the translated code survives. A command that needs the reply's values, such as
// get_plu_info, has to call m_link directly and map the code itself.
int TMiniFp54Object::act(const QString &member, const QVariantList &args)
{
    return kMiniFp54Codes.map(m_link.call(member, args).code);
}

// The order of the branches is the rule of the session: open_port works at any time, the next
// commands need an open port, and those below the cashier check need a registered cashier too. An
// unknown word is therefore reported as such only after both checks. An empty list with *error at
// 0 means done, with nothing to report.
QStringList TMiniFp54Object::execute(const QStringList &f, int *error)
{
    *error = 0;
    const QString &word = f.value(0);
    // count leaves out the command word: need(2) passes for "pay;0;10.00;", which arrives as three
    // fields. Like num, it sets *error itself, so the branches just return.
    auto need = [&](int count) {
        if (f.size() < count + 1) {
            *error = kTooLittleData;
            return false;
        }
        return true;
    };
    auto num = [&](int i, double *v) {
        if (!number(f.value(i), v)) {
            *error = kBadParameter;
            return false;
        }
        return true;
    };
    double a = 0, b = 0;
    if (word == QLatin1String("open_port")) {
        if (need(2) && num(1, &a) && num(2, &b))
            m_portOpen = true;
        return {};
    }
    if (!m_portOpen) {
        *error = kPortClosed;
        return {};
    }
    if (word == QLatin1String("close_port")) {
        // The registration ends with the port, so the next session has to register the cashier
        // again.
        m_portOpen = m_cashier = false;
        return {};
    }
    if (word == QLatin1String("cashier_registration")) {
        m_cashier = true;
        return {};
    }
    // Stands above the cashier check because SendCommand cancels in a session without a
    // registration.
    if (word == QLatin1String("cancel_receipt")) {
        *error = act(QStringLiteral("cancel"));
        return {};
    }
    if (!m_cashier) {
        *error = kNoCashier;
        return {};
    }
    if (word == QLatin1String("get_plu_info")) {
        if (!need(1) || !num(1, &a))
            return {};
        const TRegReply r = m_link.call(QStringLiteral("getArticle"), {int(a)});
        if (r.code != 0) {
            *error = kMiniFp54Codes.map(r.code);
            return {};
        }
        if (!r.values.value(0).toBool()) {
            *error = kNoArticle;
            return {};
        }
        // The receipt reads this layout back: 1 is the tax letter, 7 the price with two decimals,
        // 9 the name. Positions that are not filled in stay "0".
        QStringList answer(10, QStringLiteral("0"));
        answer[0] = f[1];
        answer[1] = letterOfTax(r.values.value(2).toInt());
        answer[7] = DotNumber(r.values.value(3).toDouble(), 2);
        answer[8].clear();
        answer[9] = r.values.value(1).toString();
        return answer;
    }
    if (word == QLatin1String("add_plu")) { // number; tax; whole; 0;1;1;1; price; ; name; 0.000
        if (!need(11) || !num(1, &a) || !num(8, &b))
            return {};
        // A price of zero is accepted, an article number of zero is not.
        const int tax = taxOfLetter(f[2]);
        if (tax < 0 || a <= 0 || b < 0) {
            *error = kBadParameter;
            return {};
        }
        *error = act(QStringLiteral("setArticle"), {int(a), tax, b, f[10]});
        return {};
    }
    if (word == QLatin1String("open_receipt")) {
        if (need(1) && num(1, &a))
            *error = act(QStringLiteral("begin"), {a == 0, QString()});
        return {};
    }
    if (word == QLatin1String("comment")) {
        if (need(7))
            *error = act(QStringLiteral("text"), {f[7]});
        return {};
    }
    if (word == QLatin1String("sale_plu")) { // 0;0;0; quantity; number
        if (!need(5) || !num(4, &a) || !num(5, &b))
            return {};
        // discount_surcharge carries no tax group, so the group of the article sold last is kept
        // for it.
        m_lastTax = m_reg.articles().value(int(b)).taxGroup;
        *error = act(QStringLiteral("sellArticle"), {int(b), a, -1.0});
        return {};
    }
    if (word == QLatin1String("discount_surcharge")) { // 0;0; 0 surcharge or 1 discount; amount
        // The channel takes a discount as a positive amount and a surcharge as a negative one:
        // "discount_surcharge;0;0;0;2.50;" passes -2.5.
        if (need(4) && num(3, &a) && num(4, &b))
            *error = act(QStringLiteral("discount"), {a == 1 ? b : -b, m_lastTax});
        return {};
    }
    if (word == QLatin1String("pay")) {
        if (need(2) && num(1, &a) && num(2, &b))
            *error = act(QStringLiteral("pay"), {int(a), b});
        return {};
    }
    if (word == QLatin1String("open_cash_box")) {
        *error = act(QStringLiteral("drawer"));
        return {};
    }
    if (word == QLatin1String("execute_X_report")) {
        if (f.size() > 1 && !f[1].isEmpty() && f[1] != m_accessCode)
            *error = 56; // a wrong password
        else
            *error = act(QStringLiteral("xreport"));
        return {};
    }
    if (word == QLatin1String("execute_report")) { // code; access code; from; to
        if (!need(1))
            return {};
        // Field 2 may be empty, the access code or already the first date; other text is answered
        // with 56.
        if (f.size() > 2 && !f[2].isEmpty() && f[2] != m_accessCode && !slashDate(f[2]).isValid()) {
            *error = 56;
            return {};
        }
        if (f[1] == QLatin1String("Z1")) {
            *error = act(QStringLiteral("zreport"));
            return {};
        }
        // Collecting from field 2 on serves both forms, with and without the access code. The
        // first two valid dates bound the period.
        QStringList dates;
        for (int i = 2; i < f.size(); ++i)
            if (slashDate(f[i]).isValid())
                dates << f[i];
        if (dates.size() < 2) {
            *error = kTooLittleData;
            return {};
        }
        *error = act(QStringLiteral("reportByDate"), {slashDate(dates[0]), slashDate(dates[1])});
        return {};
    }
    if (word == QLatin1String("in_out")) { // [0;0;0;] kind; amount
        // Six pieces or more mean the long form, with the kind at 4; otherwise it is at 1. Kind 1
        // turns the sign: "in_out;1;50.00;" passes -50.
        const int k = f.size() >= 6 ? 4 : 1;
        if (need(k + 1) && num(k, &a) && num(k + 1, &b))
            *error = act(QStringLiteral("cash"), {a == 1 ? -b : b});
        return {};
    }
    if (word == QLatin1String("print_empty_receipt")) {
        *error = act(QStringLiteral("begin"), {true, QString()});
        if (*error == 0)
            *error = act(QStringLiteral("pay"), {0, 0.0});
        return {};
    }
    if (word == QLatin1String("print_receipt_copy")) {
        *error = act(QStringLiteral("copy"));
        return {};
    }
    *error = kNoCommand;
    return {};
}

bool TMiniFp54Object::t400me(QByteArray &command)
{
    // The split leaves an empty piece after the closing ";". Just one is removed, so an empty last
    // parameter still counts as a field.
    QStringList fields = FromCp1251(command).split(QLatin1Char(';'));
    if (fields.size() > 1 && fields.last().isEmpty())
        fields.removeLast(); // the closing ";"
    int error = 0;
    QStringList answer;
    if (fields.size() > kMaxFields)
        error = kTooMuchData;
    else
        answer = execute(fields, &error);
    // The buffer is overwritten on success and on failure, so a caller that may repeat the command
    // must keep its own copy.
    command =
        error ? QByteArray::number(error) : ToCp1251(answer.isEmpty() ? QString() : answer.join(';') + ';');
    return error == 0;
}

int TMiniFp54Object::SendCommand(const QString &command)
{
    auto send = [this](const QByteArray &text) {
        QByteArray bytes = text;
        if (t400me(bytes))
            return 0;
        // A failure must not look like 0: an answer that is not a nonzero number is reported as
        // kNoCommand.
        bool ok = false;
        const int code = bytes.toInt(&ok);
        return ok && code ? code : int(kNoCommand);
    };
    // A service command runs in its own session: the port, the cashier (not for a cancellation), the
    // command, the port closed again.
    const bool session = !m_portOpen;
    int code = 0;
    if (session) {
        code = send(ToCp1251(QStringLiteral("open_port;%1;%2;").arg(m_port).arg(m_speed)));
        if (code == 0 && !command.startsWith(QLatin1String("cancel_receipt;")))
            code = send("cashier_registration;1;0;");
    }
    if (code == 0)
        code = send(ToCp1251(command));
    // Sent after a failure too. Its own result is dropped so that the caller gets the code of the
    // step that went wrong.
    if (session)
        send("close_port;");
    return code;
}

QString TMiniFp54Object::ErrorText(int code)
{
    return ErrorTextMiniFP54(QByteArray::number(code));
}

bool SendCommandMiniFP54(TMiniFp54Object &prn, const QByteArray &command)
{
    for (;;) {
        QByteArray answer = command;
        if (prn.t400me(answer))
            return true;
        const QString text = ErrorTextMiniFP54(answer) + QStringLiteral("\r\n") +
                             GetLocaleText(QStringLiteral("PrintCash"), 10, QStringLiteral(" Повторить?"));
        if (!AskRetry(text)) {
            // Cancels the receipt but leaves the port open; closing it is up to the caller.
            QByteArray cancel("cancel_receipt;");
            prn.t400me(cancel);
            return false;
        }
    }
}

namespace
{

// A command the receipt cannot go on without: its failure is shown.
bool sendOrShow(TMiniFp54Object &prn, const QByteArray &command)
{
    // No retry and no cancellation: the receipt uses this up to its opening, when there is nothing
    // to cancel yet.
    QByteArray answer = command;
    if (prn.t400me(answer))
        return true;
    ShowError(ErrorTextMiniFP54(answer));
    return false;
}

void closePort(TMiniFp54Object &prn)
{
    QByteArray c("close_port;");
    prn.t400me(c);
}

bool openSession(TMiniFp54Object &prn, const TReceiptOptions &options)
{
    if (!sendOrShow(prn, ToCp1251(QStringLiteral("open_port;%1;%2;").arg(options.port).arg(options.speed))))
        return false;
    if (!sendOrShow(prn, "cashier_registration;1;0;")) {
        // Otherwise the port would stay open, and SendCommand would take it for a running session
        // and skip the registration.
        closePort(prn);
        return false;
    }
    return true;
}

} // namespace

bool PrintReceiptMiniFP54(TMiniFp54Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                          const TReceiptOptions &options, int currentRow)
{
    if (!MayPrint(check, singleRow, options))
        return false;
    if (!openSession(prn, options))
        return false;
    // Ends the session but cancels nothing: once the receipt is open, SendCommandMiniFP54 or the
    // short payment branch has done that before.
    auto fail = [&] {
        closePort(prn);
        return false;
    };
    const QList<TCheckRow> rows = Rows(check, singleRow, currentRow);
    // A row printed by itself goes through even with reject at 1. Both passes below must use this
    // same test.
    auto wanted = [&](const TCheckRow &row) { return singleRow || row.reject != 1; };

    // Every row the sale pass sells is programmed first (an article never programmed cannot be sold).
    QHash<int, double> listUnitPrice; // the price an article was given from today's price list
    for (const TCheckRow &row : rows) {
        if (!wanted(row) || !HasTaxGroup(row))
            continue;
        const double portion = Portion(row.portion);
        const double price =
            options.waitForPriceChange
                ? NumRound(TodaysListPrice(row.assortId, row.cnt, options, row.originPrice) * portion, 2)
                : UnitPrice(row.originPrice, row.portion);
        if (options.waitForPriceChange)
            listUnitPrice.insert(row.id, price);
        // Cut and cleaned before the comparison, which must see the text add_plu would send;
        // otherwise a name over 48 characters would never match and would be programmed for each
        // receipt.
        const QString name = MiniFP54Field(row.name.left(48));
        const QString letter = MiniFP54Field(row.taxGroup.trimmed().left(1));
        const QString number = QString::number(row.id);
        QByteArray info = ToCp1251(QStringLiteral("get_plu_info;") + number + QLatin1Char(';'));
        bool program = !prn.t400me(info);
        if (!program) {
            const QStringList answer = FromCp1251(info).split(QLatin1Char(';')).mid(0, 101);
            program = answer.value(9) != name || answer.value(1) != letter ||
                      NumRound(answer.value(7).toDouble(), 2) != price;
        }
        if (program) {
            // Bit 5 of groupAttributes turns this field off: 32 gives "0", 0 gives "1".
            const QString whole = (row.groupAttributes >> 5) & 1 ? QStringLiteral("0") : QStringLiteral("1");
            const QString cmd = QStringLiteral("add_plu;") + number + QLatin1Char(';') + letter +
                                QLatin1Char(';') + whole + QStringLiteral(";0;1;1;1;") + DotNumber(price, 2) +
                                QStringLiteral(";;") + name + QStringLiteral(";0.000;");
            if (!sendOrShow(prn, ToCp1251(cmd)))
                return fail();
        }
    }
    if (!sendOrShow(prn, toSale ? QByteArray("open_receipt;0;") : QByteArray("open_receipt;1;")))
        return fail();
    const QString numberText =
        GetLocaleText(QStringLiteral("PrintCash"), 9, QStringLiteral("Номер: ")) + check.num;
    // The text is field 7 and has no closing ";". It still arrives whole, since t400me drops a
    // last piece only when it is empty.
    if (!SendCommandMiniFP54(prn,
                             ToCp1251(QStringLiteral("comment;1;0;0;0;0;1;") + MiniFP54Field(numberText))))
        return fail();

    double total = 0;
    for (const TCheckRow &row : rows) {
        if (!wanted(row) || !HasTaxGroup(row))
            continue;
        // In the portions the article was programmed in: other units would register a fraction of the sale.
        const double portion = Portion(row.portion);
        const double quantity = NumRound(row.cnt / portion, 3);
        double unitPrice = NumRound(row.originPrice * portion, 2);
        const double listAmount = std::abs(row.originPrice * row.cnt);
        // Negative for a discount: origin price 10.00, price 9.00 and cnt 2 give (1 - 18/20) *
        // -100 = -10. Only the sign and the difference from zero are used later; the amount sent
        // comes from the row's sum.
        double percent = row.originPrice > 0 && listAmount > 0
                             ? (1 - std::abs(row.price * row.cnt) / listAmount) * -100
                             : 0;
        // The register sells an article at the price it was programmed with: when today's list gave
        // another one, the line goes in at that price and the percentage brings it to the row's own amount
        // (otherwise the register's total and the payments part and the receipt cannot close).
        const auto listed = listUnitPrice.constFind(row.id);
        if (listed != listUnitPrice.cend() && *listed != unitPrice && Portion(row.portion) == portion) {
            unitPrice = *listed;
            // The same row with a list price of 12.00 and a portion of 1 gives 18 against 24, so
            // -25: the line is 24.00 and the discount sent is 6.00.
            const double listLine = std::abs(quantity * unitPrice);
            percent = listLine > 0 ? (1 - std::abs(row.price * row.cnt) / listLine) * -100 : 0;
        }
        const double line = NumRound(std::abs(quantity * unitPrice), 2);
        // The row's own sum: a percentage applied to the register's line would miss it by a cent.
        const double withDiscount = percent != 0 ? NumRound(std::abs(row.summa), 2) : line;
        total += withDiscount;
        if (!SendCommandMiniFP54(prn,
                                 ToCp1251(QStringLiteral("sale_plu;0;0;0;") + DotNumber(quantity, 3) +
                                          QLatin1Char(';') + QString::number(row.id) + QLatin1Char(';'))))
            return fail();
        if (percent != 0 &&
            !SendCommandMiniFP54(
                prn, ToCp1251(QStringLiteral("discount_surcharge;0;0;") +
                              (percent > 0 ? QStringLiteral("0") : QStringLiteral("1")) + QLatin1Char(';') +
                              DotNumber(std::abs(withDiscount - line), 2) + QLatin1Char(';'))))
            return fail();
    }
    total = NumRound(total, 2);
    static const char *const codes[] = {"0", "1", "2", "1"};
    // paymentType indexes codes directly and must be 1 to 4; types 2 and 4 both go out as "1". No
    // closing command follows, because paying the full total closes the receipt.
    for (const TPayment &p : CapPayments(check.payments, total))
        if (!SendCommandMiniFP54(prn,
                                 ToCp1251(QStringLiteral("pay;") + QLatin1String(codes[p.paymentType - 1]) +
                                          QLatin1Char(';') + DotNumber(p.summa, 2) + QLatin1Char(';'))))
            return fail();
    // Payments short of the total leave the receipt open: it is not printed.
    if (prn.receiptOpen()) {
        ShowError(GetMessageText(1126) + QStringLiteral(": оплата меньше суммы чека"));
        QByteArray cancel("cancel_receipt;");
        prn.t400me(cancel);
        return fail();
    }
    if (toSale)
        RecordSale(check, total, prn.lastReceiptNo(), options);
    // The slips get the same printer object, so they come before the port is closed. The receipt
    // is complete by now, and a drawer that fails to open does not change the result.
    PartnerSlipsAfterSale(&prn, prn.model(), check, singleRow, toSale, total, options, currentRow);
    QByteArray box("open_cash_box;");
    prn.t400me(box);
    closePort(prn);
    return true;
}

bool PrintEmptyReceiptMiniFP54(TMiniFp54Object &prn, const TReceiptOptions &options)
{
    if (!openSession(prn, options))
        return false;
    const bool done = sendOrShow(prn, "print_empty_receipt;");
    closePort(prn);
    return done;
}
